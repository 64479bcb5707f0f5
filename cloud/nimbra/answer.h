// Reading the service's answers. Answers are untrusted: the text is bounded in
// size, parsed with a nesting limit, and every member a request reads must be
// there with the expected kind; a missing or mistyped member fails the whole
// request (KIRO_ERR_FAILED) instead of reading as zero or empty text.
#pragma once

#include "secret.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbra {

constexpr size_t kMaxAnswerBytes = 4 * 1024 * 1024;
constexpr int kMaxAnswerDepth = 16;

// Parses a JSON text within the size and depth limits; any root kind.
bool parse_json(std::string_view text, Json::Value& root);

// Wipes the text of member `name` of `object` in place (credentials the
// caller gets once and nobody else keeps).
void wipe_member(const Json::Value& object, const char* name);

// Parses one answer: false when the text is too long, nested too deep, no
// JSON, its root no object, or its "code" missing or no 32-bit integer.
bool parse_answer(std::string_view text, Json::Value& root, int32_t& code);

// Reads members of one JSON object into fixed records. The first member that
// is missing or of another kind makes ok() false for good; later reads then
// write nothing.
class Fields {
public:
    explicit Fields(const Json::Value& object);
    bool ok() const { return ok_; }
    // Marks the read as failed (a rule of the caller did not hold).
    void fail() { ok_ = false; }

    // A text, cut to the field (size - 1 bytes and a zero).
    void text(const char* name, char* field, size_t size);
    template <size_t N>
    void text(const char* name, char (&field)[N]) {
        text(name, field, N);
    }
    // A whole number that fits 32 bits (7 and 7.0 alike).
    void i32(const char* name, int32_t& out);
    // Any number in the range of 32 bits, truncated toward zero (12.9 gives 12).
    void i32_truncated(const char* name, int32_t& out);
    void real(const char* name, double& out);
    // A text kept as it is (no field to cut to).
    std::string string(const char* name);
    // A text that is a credential: copied once into wiping memory.
    Secret secret(const char* name);
    // Members that are themselves an array or an object; a null value when missing.
    const Json::Value& array(const char* name);
    const Json::Value& object(const char* name);

private:
    const Json::Value* member(const char* name);
    const Json::Value& object_;
    bool ok_;
};

}  // namespace nimbra
