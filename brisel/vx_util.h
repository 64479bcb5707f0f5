// Small helpers shared by every unit of the library: the millisecond clock, the
// parameter texts of the *Ex exports, literal addresses and the library settings.
#pragma once

#include <cstdint>
#include <string>

namespace brisel {

// Monotonic milliseconds; never 0, so 0 can mean "not set".
uint64_t vx_tick();

// The value of `key` in a parameter text: the key is found case-insensitively
// (first occurrence), the value starts one separator character behind it and runs to
// the next ';'. Text values are cut to `max` bytes (at a character boundary). False
// when the key is missing.
bool vx_param_text(const char* text, const char* key, std::string* value, size_t max = 63);
// A number of the parameter text: decimal, or hexadecimal after "0x"/"0X"; -1 when the
// key is missing or the value is no number.
long long vx_param_int(const char* text, const char* key);

// An IPv4 address written as four decimal numbers, in host order; false for anything
// else. Host names are never looked up.
bool vx_parse_ipv4(const char* text, uint32_t* host_order);
std::string vx_ipv4_text(uint32_t host_order);

// The binary family's 48-character obfuscation key (setting "ScrambleKey").
std::string vx_scramble_key();
bool vx_set_scramble_key(const char* key);

}  // namespace brisel
