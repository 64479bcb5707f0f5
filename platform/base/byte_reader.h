// Reading words from untrusted bytes. The byte order is always in the name:
// be* for network order (RTP, RTSP interleaving, the own protocol's header),
// le* for the records devices write in their own order (frame headers,
// picture files). Never read a word through a cast or a plain memcpy.
//
// The free loads read exactly the bytes they name; the caller has checked the
// length. ByteReader checks it itself: a read past the end yields 0 and leaves
// the reader failed for good, so a parser reads a whole record and checks ok()
// once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

inline uint16_t be16(const void* at) {
    const uint8_t* p = static_cast<const uint8_t*>(at);
    return uint16_t(uint16_t(p[0]) << 8 | p[1]);
}
inline uint32_t be24(const void* at) {
    const uint8_t* p = static_cast<const uint8_t*>(at);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
inline uint32_t be32(const void* at) {
    const uint8_t* p = static_cast<const uint8_t*>(at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t be64(const void* at) {
    const uint8_t* p = static_cast<const uint8_t*>(at);
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}
inline uint16_t le16(const void* at) {
    const uint8_t* p = static_cast<const uint8_t*>(at);
    return uint16_t(p[0] | uint16_t(p[1]) << 8);
}
inline uint32_t le32(const void* at) {
    const uint8_t* p = static_cast<const uint8_t*>(at);
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t le64(const void* at) {
    const uint8_t* p = static_cast<const uint8_t*>(at);
    return le32(p) | uint64_t(le32(p + 4)) << 32;
}

// The matching stores, for the few places that write a wire word.
inline void put_be16(void* at, uint16_t v) {
    uint8_t* p = static_cast<uint8_t*>(at);
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void put_be32(void* at, uint32_t v) {
    uint8_t* p = static_cast<uint8_t*>(at);
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void put_le16(void* at, uint16_t v) {
    uint8_t* p = static_cast<uint8_t*>(at);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_le32(void* at, uint32_t v) {
    uint8_t* p = static_cast<uint8_t*>(at);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// A cursor over size bytes at data; it never reads outside them.
class ByteReader {
public:
    ByteReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

    // False once any read or skip ran past the end.
    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }

    uint8_t u8() { return take(1) ? data_[pos_ - 1] : 0; }
    uint16_t be16() { return take(2) ? base::be16(data_ + pos_ - 2) : 0; }
    uint32_t be24() { return take(3) ? base::be24(data_ + pos_ - 3) : 0; }
    uint32_t be32() { return take(4) ? base::be32(data_ + pos_ - 4) : 0; }
    uint64_t be64() { return take(8) ? base::be64(data_ + pos_ - 8) : 0; }
    uint16_t le16() { return take(2) ? base::le16(data_ + pos_ - 2) : 0; }
    uint32_t le32() { return take(4) ? base::le32(data_ + pos_ - 4) : 0; }
    uint64_t le64() { return take(8) ? base::le64(data_ + pos_ - 8) : 0; }

    // The next n bytes, or nullptr (and failed) when fewer remain.
    const uint8_t* bytes(size_t n) { return take(n) ? data_ + pos_ - n : nullptr; }
    bool skip(size_t n) { return take(n); }
    // A reader over the next n bytes, which this one steps over; an empty,
    // failed reader when fewer remain.
    ByteReader sub(size_t n) {
        const uint8_t* p = bytes(n);
        ByteReader r(p, p ? n : 0);
        r.ok_ = p != nullptr;
        return r;
    }

private:
    bool take(size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            pos_ = size_;
            return false;
        }
        pos_ += n;
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace base
