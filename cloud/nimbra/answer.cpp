/*
 * Turns the service's JSON text into a tree and copies checked members out of it. parse_answer
 * builds on parse_json and picks out the code; a Fields object then reads one JSON object member
 * by member. Failure is sticky, so a caller can read a whole record in a row and test ok() once at
 * the end. Fields and the values it returns by reference point into the tree, so the root must
 * outlive them.
 */
#include "answer.h"

#include "base/secret_wipe.h"
#include "base/text_cut.h"

#include <cmath>
#include <limits>
#include <memory>

namespace nimbra {

namespace {

// A static value, so array() and object() can return a reference on failure; its size is 0, so
// loops over it do not run.
const Json::Value& null_value() {
    static const Json::Value null;
    return null;
}

}  // namespace

bool parse_json(std::string_view text, Json::Value& root) {
    if (text.empty() || text.size() > kMaxAnswerBytes) return false;
    Json::CharReaderBuilder builder;
    // strictMode writes a stackLimit of its own, so the line that sets ours has to come after it.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["stackLimit"] = kMaxAnswerDepth;
    // Readers are made per parse: two threads never share one.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        // The reader throws when the nesting limit is passed.
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void wipe_member(const Json::Value& object, const char* name) {
    // find() accepts only an object or null, so other kinds must leave here.
    if (!object.isObject()) return;
    const Json::Value* v = object.find(name, name + std::char_traits<char>::length(name));
    const char* begin = nullptr;
    const char* end = nullptr;
    // getString points into the tree's own buffer, so the wipe hits the stored text and not a
    // copy. Read the member before calling this.
    if (v != nullptr && v->isString() && v->getString(&begin, &end))
        base::wipe(const_cast<char*>(begin), static_cast<size_t>(end - begin));
}

bool parse_answer(std::string_view text, Json::Value& root, int32_t& code) {
    if (!parse_json(text, root) || !root.isObject()) return false;
    static constexpr char kCode[] = "code";
    const Json::Value* c = root.find(kCode, kCode + sizeof kCode - 1);
    // 2147483648 or the text "0" is refused, and code then keeps the caller's value.
    if (c == nullptr || !c->isInt()) return false;
    code = c->asInt();
    return true;
}

Fields::Fields(const Json::Value& object) : object_(object), ok_(object.isObject()) {}

const Json::Value* Fields::member(const char* name) {
    if (!ok_) return nullptr;
    const Json::Value* v = object_.find(name, name + std::char_traits<char>::length(name));
    // find() tells a missing member from an explicit null, which operator[] would not.
    if (v == nullptr) ok_ = false;
    return v;
}

void Fields::text(const char* name, char* field, size_t size) {
    const Json::Value* v = member(name);
    if (v == nullptr) return;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!v->isString() || !v->getString(&begin, &end)) {
        ok_ = false;
        return;
    }
    base::copy_text(field, size, begin, static_cast<size_t>(end - begin));
}

void Fields::i32(const char* name, int32_t& out) {
    const Json::Value* v = member(name);
    if (v == nullptr) return;
    if (!v->isInt()) {
        ok_ = false;
        return;
    }
    out = v->asInt();
}

void Fields::i32_truncated(const char* name, int32_t& out) {
    const Json::Value* v = member(name);
    if (v == nullptr) return;
    if (!v->isNumeric() || v->isBool()) {
        ok_ = false;
        return;
    }
    // Truncating first lets 2147483647.9 pass as 2147483647, while 2147483648 fails.
    const double d = std::trunc(v->asDouble());
    // The negated test also catches NaN; casting a value out of range would be undefined.
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) {
        ok_ = false;
        return;
    }
    out = static_cast<int32_t>(d);
}

void Fields::real(const char* name, double& out) {
    const Json::Value* v = member(name);
    if (v == nullptr) return;
    if (!v->isNumeric() || v->isBool()) {
        ok_ = false;
        return;
    }
    out = v->asDouble();
}

std::string Fields::string(const char* name) {
    const Json::Value* v = member(name);
    if (v == nullptr) return {};
    if (!v->isString()) {
        ok_ = false;
        return {};
    }
    return v->asString();
}

Secret Fields::secret(const char* name) {
    const Json::Value* v = member(name);
    const char* begin = nullptr;
    const char* end = nullptr;
    if (v == nullptr) return {};
    if (!v->isString() || !v->getString(&begin, &end)) {
        ok_ = false;
        return {};
    }
    // Built straight from the tree's buffer, with no std::string in between; the tree's own copy
    // stays until wipe_member.
    return Secret(begin, end);
}

const Json::Value& Fields::array(const char* name) {
    const Json::Value* v = member(name);
    if (v == nullptr) return null_value();
    if (!v->isArray()) {
        ok_ = false;
        return null_value();
    }
    return *v;
}

const Json::Value& Fields::object(const char* name) {
    const Json::Value* v = member(name);
    if (v == nullptr) return null_value();
    if (!v->isObject()) {
        ok_ = false;
        return null_value();
    }
    return *v;
}

}  // namespace nimbra
