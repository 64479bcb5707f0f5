// The protobuf reference the codec tests compare against: protoc and
// python3-protobuf (tests/pb_check.py) decoding our bytes, or encoding a
// message for our decoders, from the same .proto files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stravik_test {

// The JSON object {"fields": {...}, "missing": [...]} of python's decoding
// (bytes fields base64, 64-bit numbers as text, as json_format writes them).
std::string pb_decode(const std::string& proto_file, const std::string& message,
                      const uint8_t* data, size_t size);
// Bytes of python's encoding of the JSON object `json` (required fields may be missing).
std::vector<uint8_t> pb_encode(const std::string& proto_file, const std::string& message,
                               const std::string& json);

}  // namespace stravik_test
