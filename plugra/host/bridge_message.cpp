#include "bridge_message.h"

#include <json/json.h>

#include <memory>

#include "base/text_cut.h"

namespace plugra::bridge {

namespace {

constexpr int64_t kMaxId = (int64_t(1) << 53) - 1;  // exact in a page's numbers

// Whole numbers only: 1.0 and 1e3 are not integers here.
bool is_integer(const Json::Value& j) {
    return j.type() == Json::intValue || j.type() == Json::uintValue;
}

// The value of an integer, or nothing when it is outside int64.
std::optional<int64_t> integer(const Json::Value& j) {
    if (j.type() == Json::intValue) return j.asInt64();
    if (j.type() == Json::uintValue && j.asUInt64() <= uint64_t(INT64_MAX))
        return int64_t(j.asUInt64());
    return std::nullopt;
}

std::string write(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

Json::Value to_json(const Variant& v) {
    if (auto* s = std::get_if<std::string>(&v)) return Json::Value(*s);
    if (auto* i = std::get_if<int32_t>(&v)) return Json::Value(*i);
    if (auto* b = std::get_if<bool>(&v)) return Json::Value(*b);
    return Json::Value(Json::nullValue);
}

// A JSON value as an argument; an error text when it is none of the automation values.
std::string from_json(const Json::Value& j, Variant* out) {
    if (j.isBool()) {
        *out = j.asBool();
    } else if (j.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        j.getString(&begin, &end);
        const size_t len = size_t(end - begin);
        if (len > 0 && !base::utf8_well_formed(begin, len))
            return "text is not UTF-8 or holds a zero";
        *out = std::string(begin, len);
    } else if (is_integer(j)) {
        const std::optional<int64_t> v = integer(j);
        if (!v || *v < INT32_MIN || *v > INT32_MAX) return "integer out of range";
        *out = int32_t(*v);
    } else {
        return "arguments are texts, integers or booleans";
    }
    return {};
}

const DispMember* member_of(const Json::Value& j, std::string* error) {
    const DispMember* m = nullptr;
    if (j.isString()) {
        m = find_member(j.asString());
        if (!m) *error = "unknown member " + j.asString().substr(0, 64);
    } else if (is_integer(j)) {
        const std::optional<int64_t> id = integer(j);
        m = id && *id >= INT32_MIN && *id <= INT32_MAX ? find_member(int(*id)) : nullptr;
        if (!m) *error = "unknown dispatch id";
    } else {
        *error = "a member is a name or a dispatch id";
    }
    return m;
}

Json::Value types(const std::vector<VT>& params) {
    Json::Value a(Json::arrayValue);
    for (VT t : params) a.append(vt_name(t));
    return a;
}

}  // namespace

ReadResult read_request(std::string_view text) {
    ReadResult r;
    const bool too_long = text.size() > kMaxMessage;
    if (text.size() > kMaxWireMessage) {
        r.error = "message too long";
        return r;
    }
    Json::CharReaderBuilder b;
    b["strictRoot"] = true;
    b["allowComments"] = false;
    b["rejectDupKeys"] = true;
    b["failIfExtra"] = true;
    b["allowSpecialFloats"] = false;
    b["stackLimit"] = 32;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value root;
    std::string errs;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errs);
    } catch (const Json::Exception&) {
        // Nesting past the depth limit is reported by a throw, not a result.
        parsed = false;
    }
    if (!parsed || !root.isObject()) {
        r.error = too_long ? "message too long" : "malformed message: a JSON object is expected";
        return r;
    }
    const Json::Value& obj = root;  // reads never add members
    const std::optional<int64_t> id = is_integer(obj["id"]) ? integer(obj["id"]) : std::nullopt;
    const bool id_ok = id && *id >= 0 && *id <= kMaxId;
    if (too_long) {
        // Answered with its id when it has one, so the page's call ends.
        if (id_ok) r.id = *id;
        r.error = "message too long";
        return r;
    }
    if (!id_ok) {
        r.error = "a request needs an \"id\": a whole number from 0";
        return r;
    }
    r.id = *id;
    Request q;
    q.id = *r.id;
    int verbs = 0;
    const char* verb = nullptr;
    for (const char* v : {"call", "get", "put"})
        if (obj.isMember(v)) {
            ++verbs;
            verb = v;
        }
    if (verbs != 1) {
        r.error = "a request has exactly one of \"call\", \"get\", \"put\"";
        return r;
    }
    const std::string_view vs = verb;
    q.kind = vs == "call" ? Kind::Call : vs == "get" ? Kind::Get : Kind::Put;
    for (const std::string& key : obj.getMemberNames()) {
        const bool allowed = key == "id" || key == verb ||
                             (q.kind == Kind::Call && key == "args") ||
                             (q.kind == Kind::Put && key == "value");
        if (!allowed) {
            r.error = "unexpected field \"" + key.substr(0, 32) + "\"";
            return r;
        }
    }
    q.member = member_of(obj[verb], &r.error);
    if (!q.member) return r;
    const bool property = q.member->kind == MemberKind::Property;
    if (property != (q.kind != Kind::Call)) {
        r.error = std::string(q.member->name) +
                  (property ? " is a property: get or put it" : " is a method: call it");
        return r;
    }
    if (q.kind == Kind::Call && obj.isMember("args")) {
        const Json::Value& args = obj["args"];
        if (!args.isArray()) {
            r.error = "\"args\" is an array";
            return r;
        }
        if (args.size() > 16) {
            r.error = "too many arguments";
            return r;
        }
        for (Json::ArrayIndex i = 0; i < args.size(); ++i) {
            Variant v;
            std::string e = from_json(args[i], &v);
            if (!e.empty()) {
                r.error = "argument " + std::to_string(i + 1) + ": " + e;
                return r;
            }
            q.args.push_back(std::move(v));
        }
    } else if (q.kind == Kind::Put) {
        if (!obj.isMember("value")) {
            r.error = "a put needs a \"value\"";
            return r;
        }
        Variant v;
        std::string e = from_json(obj["value"], &v);
        if (!e.empty()) {
            r.error = "value: " + e;
            return r;
        }
        q.args.push_back(std::move(v));
    }
    r.error = check_arguments(*q.member, q.args);
    if (r.error.empty()) r.request = std::move(q);
    return r;
}

std::string write_result(int64_t id, const Variant& value) {
    Json::Value v(Json::objectValue);
    v["id"] = Json::Int64(id);
    v["result"] = to_json(value);
    return write(v);
}

std::string write_error(std::optional<int64_t> id, const std::string& text) {
    Json::Value v(Json::objectValue);
    v["id"] = id ? Json::Value(Json::Int64(*id)) : Json::Value(Json::nullValue);
    v["error"] = text;
    return write(v);
}

std::string write_event(const DispEvent& ev, const Variant& arg) {
    Json::Value v(Json::objectValue);
    v["event"] = ev.name;
    v["dispid"] = ev.dispid;
    v["args"] = Json::Value(Json::arrayValue);
    if (!ev.params.empty()) v["args"].append(to_json(arg));
    return write(v);
}

std::string write_hello() {
    Json::Value members(Json::arrayValue), events(Json::arrayValue);
    for (const DispMember& m : plugra::members()) {
        Json::Value e(Json::objectValue);
        e["dispid"] = m.dispid;
        e["name"] = m.name;
        e["kind"] = m.kind == MemberKind::Property ? "property" : "method";
        e["params"] = types(m.params);
        e["result"] = vt_name(m.result);
        members.append(e);
    }
    for (const DispEvent& ev : plugra::events()) {
        Json::Value e(Json::objectValue);
        e["dispid"] = ev.dispid;
        e["name"] = ev.name;
        e["params"] = types(ev.params);
        events.append(e);
    }
    Json::Value v(Json::objectValue);
    v["hello"]["members"] = members;
    v["hello"]["events"] = events;
    return write(v);
}

}  // namespace plugra::bridge
