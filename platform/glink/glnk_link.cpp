/*
 * Turns a session's byte channels into numbered messages and back. Send encodes and writes under
 * the lock; Receive gathers a header, checks it, then gathers the body, keeping partial progress
 * per channel between calls. Each channel counts its own sequence in each direction, starting at
 * 1.
 */
#include "glnk_link.h"

#include <chrono>

namespace glnk {

bool Link::Send(int channel, uint16_t type, const void* body, size_t size) {
    if (channel < 0 || channel >= kChannels) return false;
    std::lock_guard<std::mutex> g(write_lock_);
    if (closed_) return false;
    std::vector<uint8_t> m = encode(framing_, type, next_seq_[channel], body, size);
    if (transport_->Write(session_, channel, m.data(), m.size(), 5000) != int(m.size()))
        return false;
    // A number is used up only by a complete write, as the reader accepts no gap: after 1 it takes
    // 2 and nothing else.
    ++next_seq_[channel];
    return true;
}

Link::Result Link::Receive(int channel, int slice_ms, uint16_t* type, std::vector<uint8_t>* body) {
    if (channel < 0 || channel >= kChannels) return kRefused;
    ReadState& s = read_[channel];
    if (!s.in_body) {
        int n =
            transport_->Read(session_, channel, s.head + s.have, kHeaderSize - s.have, slice_ms);
        if (n < 0) return kEnded;
        s.have += size_t(n);
        if (s.have < kHeaderSize) return kIdle;
        int parsed = parse_header(framing_, s.head, &s.header);
        // An unknown type has no fixed size to check against, so its length is bounded here before
        // the body is allocated.
        s.unknown = parsed == kUnknownType && s.header.length <= kMaxUnknownBody;
        if (parsed != kHeaderOk && !s.unknown) return kRefused;
        if (s.header.seq != s.expect) return kRefused;
        s.in_body = true;
        s.have = 0;
        s.body.assign(s.header.length, 0);
        // The header may have used up the slice, so the body takes what is ready now and a later
        // call waits for the rest.
        slice_ms = 0;
    }
    if (s.have < s.body.size()) {
        int n = transport_->Read(session_, channel, s.body.data() + s.have, s.body.size() - s.have,
                                 slice_ms);
        if (n < 0) return kEnded;
        s.have += size_t(n);
        if (s.have < s.body.size()) return kIdle;
    }
    *type = s.header.type;
    body->swap(s.body);
    s.body.clear();
    s.in_body = false;
    s.have = 0;
    ++s.expect;
    return s.unknown ? kUnknown : kMessage;
}

Link::Result Link::ReceiveWithin(int channel, int total_ms, uint16_t* type,
                                 std::vector<uint8_t>* body) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(total_ms);
    for (;;) {
        Result r = Receive(channel, 100, type, body);
        // The limit is checked after each slice, so at least one read is made even with total_ms
        // 0, and the wait can overrun by about one slice.
        if (r != kIdle || std::chrono::steady_clock::now() >= until) return r;
    }
}

void Link::Close() {
    std::lock_guard<std::mutex> g(write_lock_);
    if (closed_) return;
    closed_ = true;
    transport_->Close(session_);
}

}  // namespace glnk
