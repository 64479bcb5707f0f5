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

// JSON's whitespace.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past the string that starts at text[*at] (a quote); false when it does not end. Its bytes
// between the quotes, escapes as written, in *raw.
bool skip_string(std::string_view text, size_t* at, std::string_view* raw) {
    const size_t start = ++*at;
    while (*at < text.size()) {
        if (text[*at] == '\\') {
            *at += 2;
        } else if (text[*at] == '"') {
            *raw = text.substr(start, (*at)++ - start);
            return true;
        } else {
            ++*at;
        }
    }
    return false;
}

// Past the value that starts at text[*at]: a string, an object or array (its brackets counted,
// without a limit on their depth, the strings inside skipped), or a bare word; false when it
// does not end. A bare word is given in *word.
bool skip_value(std::string_view text, size_t* at, std::string_view* word) {
    std::string_view raw;
    const char c = text[*at];
    if (c == '"') return skip_string(text, at, &raw);
    if (c == '{' || c == '[') {
        size_t depth = 0;
        while (*at < text.size()) {
            const char d = text[*at];
            if (d == '"') {
                if (!skip_string(text, at, &raw)) return false;
                continue;
            }
            ++*at;
            if (d == '{' || d == '[') ++depth;
            if ((d == '}' || d == ']') && --depth == 0) return true;
        }
        return false;
    }
    const size_t start = *at;
    while (*at < text.size() && !space(text[*at]) && text[*at] != ',' && text[*at] != '}' &&
           text[*at] != ']')
        ++*at;
    *word = text.substr(start, *at - start);
    return *at > start;
}

// A request's id as JSON writes a whole number from 0 (no sign, fraction or exponent).
std::optional<int64_t> id_word(std::string_view w) {
    if (w.empty() || w.size() > 16 || (w[0] == '0' && w.size() > 1)) return std::nullopt;
    int64_t v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v <= kMaxId ? std::optional(v) : std::nullopt;
}

// The first escape of a text that names half a UTF-16 surrogate pair (a high one not followed
// by a low one, or a low one alone), as written; "" when there is none. JSON's grammar lets a
// string hold one, though it is no character.
std::string_view half_surrogate(std::string_view text) {
    auto unit = [&](size_t at) -> int {  // the code unit of the escape \uXXXX at `at`, or -1
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
        int v = 0;
        for (size_t k = at + 2; k < at + 6; ++k) {
            const char c = text[k];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    };
    bool in_string = false;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            in_string = !in_string;
        } else if (in_string && c == '\\') {
            const int u = unit(at);
            if (u >= 0xDC00 && u <= 0xDFFF) return text.substr(at, 6);
            if (u >= 0xD800 && u <= 0xDBFF) {
                const int low = unit(at + 6);
                if (low < 0xDC00 || low > 0xDFFF) return text.substr(at, 6);
                at += 6;  // the pair's second half
            }
            ++at;  // the escaped character (a \uXXXX's digits are no quote or backslash)
        }
    }
    return {};
}

Json::Value types(const std::vector<VT>& params) {
    Json::Value a(Json::arrayValue);
    for (VT t : params) a.append(vt_name(t));
    return a;
}

}  // namespace

std::optional<int64_t> skim_id(std::string_view text) {
    size_t at = 0;
    auto skip_space = [&] {
        while (at < text.size() && space(text[at])) ++at;
        return at < text.size();
    };
    if (!skip_space() || text[at] != '{') return std::nullopt;
    ++at;
    std::optional<int64_t> id;
    bool named = false;  // an "id" member was met, whatever its value
    while (skip_space() && text[at] == '"') {
        std::string_view key, word;
        if (!skip_string(text, &at, &key) || !skip_space() || text[at] != ':') break;
        ++at;
        if (!skip_space()) break;
        const bool is_id = key == "id";
        if (is_id && named) return std::nullopt;  // two: neither is the request's
        if (!skip_value(text, &at, &word)) break;
        if (is_id) {
            named = true;
            id = id_word(word);
        }
        if (!skip_space() || text[at] != ',') break;
        ++at;
    }
    return id;
}

namespace {

// A message refused before it was read as a request is answered with the id when the id can
// be read, so that the page's call ends.
ReadResult refused(std::string_view text, std::string error) {
    ReadResult r;
    r.id = skim_id(text);
    r.error = std::move(error);
    return r;
}

// Why a message that fits the wire is refused before it is parsed; "" when it is not.
std::string unparsable(std::string_view text) {
    if (text.size() > kMaxMessage) return "message too long";
    if (const std::string_view half = half_surrogate(text); !half.empty())
        return "a text holds half of a surrogate pair (" + std::string(half) +
               "), which is no character: texts are cut at a character's end";
    return {};
}

// False unless the text is one JSON object, strictly written, and no deeper than the limit.
bool parse_object(std::string_view text, Json::Value* root) {
    Json::CharReaderBuilder b;
    b["strictRoot"] = true;
    b["allowComments"] = false;
    b["rejectDupKeys"] = true;
    b["failIfExtra"] = true;
    b["allowSpecialFloats"] = false;
    b["stackLimit"] = 32;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::string errs;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), root, &errs);
    } catch (const Json::Exception&) {
        // Nesting past the depth limit is reported by a throw, not a result.
        parsed = false;
    }
    return parsed && root->isObject();
}

// The request's one verb ("call", "get" or "put") in q->kind, and no fields but the id, the
// verb and the verb's own; the verb, or nullptr with *error set.
const char* read_verb(const Json::Value& obj, Request* q, std::string* error) {
    int verbs = 0;
    const char* verb = nullptr;
    for (const char* v : {"call", "get", "put"})
        if (obj.isMember(v)) {
            ++verbs;
            verb = v;
        }
    if (verbs != 1) {
        *error = "a request has exactly one of \"call\", \"get\", \"put\"";
        return nullptr;
    }
    const std::string_view vs = verb;
    q->kind = vs == "call" ? Kind::Call : vs == "get" ? Kind::Get : Kind::Put;
    for (const std::string& key : obj.getMemberNames()) {
        const bool allowed = key == "id" || key == verb ||
                             (q->kind == Kind::Call && key == "args") ||
                             (q->kind == Kind::Put && key == "value");
        if (!allowed) {
            *error = "unexpected field \"" + key.substr(0, 32) + "\"";
            return nullptr;
        }
    }
    return verb;
}

// A call's "args" or a put's "value" into q->args; the error text, "" when they are read.
std::string read_arguments(const Json::Value& obj, Request* q) {
    if (q->kind == Kind::Call && obj.isMember("args")) {
        const Json::Value& args = obj["args"];
        if (!args.isArray()) return "\"args\" is an array";
        if (args.size() > 16) return "too many arguments";
        for (Json::ArrayIndex i = 0; i < args.size(); ++i) {
            Variant v;
            std::string e = from_json(args[i], &v);
            if (!e.empty()) return "argument " + std::to_string(i + 1) + ": " + e;
            q->args.push_back(std::move(v));
        }
    } else if (q->kind == Kind::Put) {
        if (!obj.isMember("value")) return "a put needs a \"value\"";
        Variant v;
        std::string e = from_json(obj["value"], &v);
        if (!e.empty()) return "value: " + e;
        q->args.push_back(std::move(v));
    }
    return {};
}

}  // namespace

ReadResult read_request(std::string_view text) {
    ReadResult r;
    if (text.size() > kMaxWireMessage) {
        r.error = "message too long";
        return r;
    }
    if (std::string why = unparsable(text); !why.empty()) return refused(text, std::move(why));
    Json::Value root;
    if (!parse_object(text, &root))
        return refused(text, "malformed message: a JSON object is expected");
    const Json::Value& obj = root;  // reads never add members
    const std::optional<int64_t> id = is_integer(obj["id"]) ? integer(obj["id"]) : std::nullopt;
    if (!id || *id < 0 || *id > kMaxId) {
        r.error = "a request needs an \"id\": a whole number from 0";
        return r;
    }
    r.id = *id;
    Request q;
    q.id = *r.id;
    const char* verb = read_verb(obj, &q, &r.error);
    if (!verb) return r;
    q.member = member_of(obj[verb], &r.error);
    if (!q.member) return r;
    const bool property = q.member->kind == MemberKind::Property;
    if (property != (q.kind != Kind::Call)) {
        r.error = std::string(q.member->name) +
                  (property ? " is a property: get or put it" : " is a method: call it");
        return r;
    }
    r.error = read_arguments(obj, &q);
    if (!r.error.empty()) return r;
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
