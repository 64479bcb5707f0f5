// Request texts: one JSON object with "cmd", "request_id", "body", "page" and
// "page_size" in this order, written without white space. Members of "body"
// keep the order they are added in (the service reads them in order), so the
// text is written here rather than through a JSON library's sorted objects.
// Every text value is escaped (RFC 8259), so no value can add members.
#pragma once

#include "secret.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace nimbra {

class JsonObject {
public:
    JsonObject();
    JsonObject& text(const char* name, std::string_view value);
    JsonObject& number(const char* name, int64_t value);
    // A number written with no decimals, rounded to the nearest whole number.
    JsonObject& whole(const char* name, double value);
    JsonObject& texts(const char* name, const std::vector<std::string_view>& values);
    JsonObject& object(const char* name, const JsonObject& value);
    // The closed object text.
    Secret str() const;

private:
    void key(const char* name);
    Secret text_;  // open: "{" and the members so far
};

// The whole request text.
Secret envelope(const char* cmd, int request_id, const JsonObject& body, int page, int page_size);

// A caller's text argument; a null text is the empty text.
inline std::string_view arg(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

// The integer a decimal text denotes: optional sign and leading digits; no
// digits (or a null text) give 0; values beyond int32 are clamped.
int32_t decimal(const char* text);

// The escaped JSON string of `value`, quotes included, appended to `out`.
void append_json_string(Secret& out, std::string_view value);

}  // namespace nimbra
