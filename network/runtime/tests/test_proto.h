// A small length-prefixed packet protocol for the runtime's tests: a 4-byte
// big-endian length of the whole packet, then the body. Messages are
// std::string objects.
#pragma once

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "vx_hlio.h"

namespace testproto {

// Gives the whole packet's length once it is buffered, 0 while bytes are still missing, and -1 for
// a length below 4 or above 200000. The length counts its own 4 bytes: the body "abc" travels as
// 7, so six buffered bytes give 0.
inline int check(const char* start, const char* end) {
    if (end - start < 4) return 0;
    uint32_t len;
    std::memcpy(&len, start, 4);
    len = ntohl(len);
    if (len < 4 || len > 200000) return -1;
    return end - start >= long(len) ? int(len) : 0;
}

// Leaves the body where it is: w[2] points into the caller's buffer, w[3] is its size. Needs a
// packet check() accepted, otherwise the size could go negative.
inline int parse(const char* start, const char* end, vx_packet* record) {
    record->w[2] = reinterpret_cast<intptr_t>(start + 4);
    record->w[3] = end - start - 4;
    return 0;
}

// A negative body_len writes length 0, which check() answers with -1.
inline int build_head(void*, int body_len, char* area, int size) {
    if (size < 4) return -1;
    uint32_t len = htonl(uint32_t(body_len < 0 ? 0 : body_len + 4));
    std::memcpy(area, &len, 4);
    return 4;
}

// Copies the body, so the message outlives the receive buffer; destroy() frees it.
inline void* decode(intptr_t w3, intptr_t w4, intptr_t) {
    return new std::string(reinterpret_cast<const char*>(w3), size_t(w4));
}

inline int encode(void* message, char* area, int size) {
    auto* s = static_cast<std::string*>(message);
    if (int(s->size()) > size) return -1;
    std::memcpy(area, s->data(), s->size());
    return int(s->size());
}

inline void destroy(void* message, int) { delete static_cast<std::string*>(message); }

inline const vx_packet_proto packet_proto = {check, parse, build_head};
inline const vx_msg_proto msg_proto = {decode, encode, destroy};

inline std::string frame(const std::string& body) {
    uint32_t len = htonl(uint32_t(body.size() + 4));
    return std::string(reinterpret_cast<const char*>(&len), 4) + body;
}

}  // namespace testproto
