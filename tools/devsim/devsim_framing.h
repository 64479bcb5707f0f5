// What the simulators share of the own protocol: writing framed messages (the
// client's own framing: 16-byte head, zero-terminated XML text padded to 4) on a
// socket, and reading a request's body record and text fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "pt_msg.h"

namespace devsim {

// Blocking send of a whole buffer on a (possibly non-blocking) socket.
bool send_all(int fd, const char* p, size_t n);
// Encodes msg with seq, sends it and frees it; false when it could not be sent.
bool send_message(int fd, uint32_t seq, xml_msg* msg);
// Encodes msg with seq as its framed bytes and frees it; empty when it does not encode.
std::string encode_message(uint32_t seq, xml_msg* msg);
// Sends a given text as a message body (texts the codecs would never write).
bool send_message_text(int fd, uint32_t seq, const std::string& text);

// The request's body as a T: zeros where the body is shorter, the rest cut.
template <class T>
T record_of(const xml_msg* m) {
    T r{};
    if (m->payload) memcpy(&r, m->payload, std::min<size_t>(sizeof r, m->payload_size));
    return r;
}

// A fixed text field up to its first zero byte.
inline std::string text_of(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// The size of the answer's body record of a message (0: header only or unknown).
uint32_t answer_size(int32_t id, int32_t gset);

}  // namespace devsim
