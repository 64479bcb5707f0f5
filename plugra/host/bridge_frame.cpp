/*
 * Turns the masked byte stream of a page into whole messages and control events, and builds the
 * unmasked frames that go back. Bytes enter through feed, and next is then called until it answers
 * More, since one feed may complete several events. Between calls the reader keeps the unread
 * bytes, the read offset and the message being joined from fragments. A close frame or a failure
 * sets ended_, after which feed drops its input and next answers More.
 */
#include "bridge_frame.h"

#include "base/byte_reader.h"
#include "base/text_cut.h"

namespace plugra::bridge {

namespace {

// UTF-8 as RFC 3629 has it; unlike a text field, a WebSocket text may hold a zero.
bool utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // A length of 0 means that no valid character starts here; going on would loop forever, as
        // i would not advance.
        const size_t n = base::utf8_char(s.data() + i, s.size() - i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The codes a close frame may carry (RFC 6455 7.4): those defined for endpoints to send, the
// registered ones and the ranges left to libraries and applications.
bool sendable_code(uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

}  // namespace

void FrameReader::feed(std::string_view bytes) {
    if (ended_) return;
    // The part already read is dropped only once it fills about half the buffer, so many small
    // frames do not each shift all the bytes behind them.
    if (at_ > 0 && at_ >= in_.size() / 2) {
        in_.erase(0, at_);
        at_ = 0;
    }
    in_.append(bytes);
}

FrameEvent FrameReader::fail(uint16_t code, std::string why) {
    ended_ = true;
    // at_ may now lie past the end of the emptied buffer; ended_ keeps next from slicing there.
    in_.clear();
    message_.clear();
    FrameEvent e;
    e.kind = FrameEvent::Fail;
    e.code = code;
    e.why = std::move(why);
    return e;
}

FrameEvent FrameReader::next() {
    while (!ended_) {
        const std::string_view in = std::string_view(in_).substr(at_);
        if (in.size() < 2) return {};
        const uint8_t b0 = uint8_t(in[0]), b1 = uint8_t(in[1]);
        const bool fin = b0 & 0x80;
        const uint8_t opcode = b0 & 0x0f;
        if (b0 & 0x70) return fail(kCloseProtocolError, "reserved bits set, no extension agreed");
        const bool control = opcode >= kOpClose;
        if (opcode != kOpContinuation && opcode != kOpText && opcode != kOpBinary &&
            opcode != kOpClose && opcode != kOpPing && opcode != kOpPong)
            return fail(kCloseProtocolError, "unknown opcode " + std::to_string(opcode));
        if (!(b1 & 0x80)) return fail(kCloseProtocolError, "a frame of the page is not masked");
        const uint8_t len7 = b1 & 0x7f;
        if (control && !fin) return fail(kCloseProtocolError, "a fragmented control frame");
        if (control && len7 > 125)
            return fail(kCloseProtocolError, "a control frame longer than 125 bytes");
        size_t head = 2;
        uint64_t len = len7;
        if (len7 == 126) {
            // A second byte of 0xFE is the mask bit with 126, so two more bytes hold the length:
            // 0x01 0x2C gives 300, and the mask starts at offset 4.
            if (in.size() < 4) return {};
            len = base::be16(in.data() + 2);
            head = 4;
        } else if (len7 == 127) {
            if (in.size() < 10) return {};
            len = base::be64(in.data() + 2);
            if (len >> 63) return fail(kCloseProtocolError, "a length past 63 bits");
            head = 10;
        }
        if (!control) {
            if (opcode == kOpContinuation && message_opcode_ == 0)
                return fail(kCloseProtocolError, "a continuation frame without a message");
            if (opcode != kOpContinuation && message_opcode_ != 0)
                return fail(kCloseProtocolError, "a new message inside a fragmented one");
            // This same test keeps message_ within max_, so the subtraction cannot wrap. It comes
            // before the wait for the payload and also bounds the later casts of len to size_t.
            if (len > max_ - message_.size())
                return fail(kCloseTooBig, "message too long for this host");
        }
        // at_ has not moved yet, so an incomplete frame is parsed again from its first byte at the
        // next call. The first test keeps the subtraction in the second from wrapping.
        if (in.size() < head + 4 || in.size() - head - 4 < len) return {};
        const char* mask = in.data() + head;
        std::string payload(in.substr(head + 4, size_t(len)));
        // The four mask bytes repeat from the payload's start: byte 5 is undone with mask[1].
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ mask[i % 4]);
        at_ += head + 4 + size_t(len);

        FrameEvent e;
        switch (opcode) {
            case kOpClose:
                if (payload.size() == 1) return fail(kCloseProtocolError, "a close body of 1 byte");
                e.kind = FrameEvent::Close;
                // Stays for an empty body; otherwise the first two bytes replace it, high byte
                // first.
                e.code = kCloseNoCode;
                if (payload.size() >= 2) {
                    e.code = base::be16(payload.data());
                    if (!sendable_code(e.code))
                        return fail(kCloseProtocolError,
                                    "close code " + std::to_string(e.code) + " is not sent");
                    e.payload = payload.substr(2);
                    if (!utf8(e.payload))
                        return fail(kCloseInvalidText, "a close reason that is not UTF-8");
                }
                ended_ = true;
                in_.clear();
                return e;
            // A ping or pong may arrive between fragments; returning from here leaves message_ and
            // message_opcode_ as they were.
            case kOpPing:
                e.kind = FrameEvent::Ping;
                e.payload = std::move(payload);
                return e;
            case kOpPong:
                e.kind = FrameEvent::Pong;
                return e;
            default:
                break;
        }
        if (opcode != kOpContinuation) message_opcode_ = opcode;
        message_ += payload;
        if (!fin) continue;
        e.kind = message_opcode_ == kOpText ? FrameEvent::Text : FrameEvent::Binary;
        message_opcode_ = 0;
        e.payload = std::move(message_);
        // A moved-from string has unspecified content, while the next message and its length test
        // need an empty one.
        message_.clear();
        // Tested on the joined message, not per frame, because a character's bytes may be split
        // between two fragments.
        if (e.kind == FrameEvent::Text && !utf8(e.payload))
            return fail(kCloseInvalidText, "a text message that is not UTF-8");
        return e;
    }
    return {};
}

std::string server_frame(Opcode opcode, std::string_view payload) {
    std::string f;
    f += char(0x80 | opcode);
    if (payload.size() < 126) {
        f += char(payload.size());
    } else if (payload.size() <= 0xffff) {
        // 500 bytes, for example, are written as 126, 0x01, 0xF4.
        f += char(126);
        f += char(payload.size() >> 8);
        f += char(payload.size() & 0xff);
    } else {
        f += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            f += char((uint64_t(payload.size()) >> shift) & 0xff);
    }
    f += payload;
    return f;
}

std::string close_frame(uint16_t code, std::string_view reason) {
    std::string body;
    body += char(code >> 8);
    body += char(code & 0xff);
    // 123 bytes of reason and the 2 of the code make 125, the most a control frame may carry.
    body.append(reason.data(), base::utf8_cut(reason.data(), reason.size(), 123));
    return server_frame(kOpClose, body);
}

}  // namespace plugra::bridge
