/*
 * Builds the JSON text of a request in strings whose memory is wiped when it is given back. The
 * adding methods of JsonObject first have key() write the comma, the name and the colon, then
 * append their value and return the object, so the order of the calls is the order of the members.
 * The text stays open: str() closes a copy, which lets an object take more members afterwards.
 * envelope() nests a finished body between the command and the paging in this way. decimal() works
 * on its own and turns a caller's text into a number.
 */
#include "request.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace nimbra {

void append_json_string(Secret& out, std::string_view value) {
    out += '"';
    for (const char c : value) {
        // Where char is signed, the bytes of UTF-8 text beyond ASCII are negative; compared as
        // unsigned they are not mistaken for control characters and pass unchanged.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (u < 0x20) {
                    // Holds a backslash, "u", four digits and the ending zero: seven bytes.
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", u);
                    out += esc;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

JsonObject::JsonObject() : text_("{") {}

void JsonObject::key(const char* name) {
    // A length above 1 means a member already follows the opening brace, so a comma is due.
    if (text_.size() > 1) text_ += ',';
    append_json_string(text_, name);
    text_ += ':';
}

JsonObject& JsonObject::text(const char* name, std::string_view value) {
    key(name);
    append_json_string(text_, value);
    return *this;
}

JsonObject& JsonObject::number(const char* name, int64_t value) {
    key(name);
    // std::string and Secret have different allocators and do not append to each other directly,
    // hence the c_str().
    text_ += std::to_string(value).c_str();
    return *this;
}

JsonObject& JsonObject::whole(const char* name, double value) {
    key(name);
    if (!std::isfinite(value)) value = 0;  // JSON has no infinities
    // The largest finite double has 309 digits before the point, so the text fits with its sign
    // and ending zero.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", value);
    text_ += buf;
    return *this;
}

JsonObject& JsonObject::texts(const char* name, const std::vector<std::string_view>& values) {
    key(name);
    text_ += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) text_ += ',';
        append_json_string(text_, values[i]);
    }
    text_ += ']';
    return *this;
}

JsonObject& JsonObject::object(const char* name, const JsonObject& value) {
    key(name);
    text_ += value.str();
    return *this;
}

Secret JsonObject::str() const { return text_ + "}"; }

Secret envelope(const char* cmd, int request_id, const JsonObject& body, int page, int page_size) {
    JsonObject env;
    env.text("cmd", cmd).number("request_id", request_id).object("body", body);
    env.number("page", page).number("page_size", page_size);
    return env.str();
}

int32_t decimal(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    bool negative = false;
    // Steps over one sign and notes whether it was a minus; a second sign is no digit and ends the
    // number at 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Stops before `v` can overflow 64 bits. The limit is one above the int32 maximum because
        // 2147483648 is needed to read "-2147483648" exactly; larger values are clamped below.
        if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) break;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace nimbra
