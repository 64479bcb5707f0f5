// The page's frames as the host reads them: messages whole, in any cut of the bytes, and every
// frame a server must not take failing the connection with its code.
#include "bridge_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace plugra::bridge;

// A frame as a page sends it: `b0` is FIN, the reserved bits and the opcode; `len_form` 0 takes
// the shortest length, 126 or 127 the 16- or 64-bit form.
std::string frame(uint8_t b0, const std::string& payload, bool masked = true, int len_form = 0) {
    // The parts go in wire order: first byte, mask bit with length, extended length if there is
    // one, masking key, payload. Nothing here is checked, so a case can build a frame that breaks
    // the protocol, such as a fragmented ping with 0x09.
    std::string f(1, char(b0));
    const uint8_t mask_bit = masked ? 0x80 : 0;
    const size_t n = payload.size();
    // Masked "{}" gets the length byte 0x82 (0x80 | 2). From 126 on, the seven bits hold a marker
    // instead of the length.
    if (len_form == 0 && n < 126) {
        f += char(mask_bit | n);
    } else if (len_form != 127 && n <= 0xffff) {
        // A payload over 0xffff bytes falls through to the 64-bit form even when `len_form` is
        // 126, since two bytes could not hold its length.
        f += char(mask_bit | 126);
        f += char(n >> 8);
        f += char(n & 0xff);
    } else {
        f += char(mask_bit | 127);
        // Most significant byte first, as in the 16-bit form; widening to 64 bits keeps the shift
        // by 56 defined where size_t is narrower.
        for (int shift = 56; shift >= 0; shift -= 8) f += char((uint64_t(n) >> shift) & 0xff);
    }
    // A fixed key keeps the cases repeatable. An unmasked frame leaves out the key as well as the
    // mask bit, so its payload follows the length directly.
    const char mask[4] = {0x37, char(0xfa), 0x21, 0x3d};
    if (masked) f.append(mask, 4);
    // The key's index starts at 0 for each frame, so a continuation is masked from the key's first
    // byte again, wherever the fragment before it stopped.
    for (size_t i = 0; i < n; ++i) f += masked ? char(payload[i] ^ mask[i % 4]) : payload[i];
    return f;
}
// Opcode 1 with FIN gives 0x81; without it 0x01, which opens a fragmented message that `more`
// carries on with opcode 0.
std::string text(const std::string& s, bool fin = true) { return frame((fin ? 0x80 : 0) | 1, s); }
std::string more(const std::string& s, bool fin = true) { return frame(fin ? 0x80 : 0, s); }
std::string close_body(uint16_t code, const std::string& reason = {}) {
    // The code goes high byte first: 1001 becomes 0x03 0xe9. The braces make a string of these two
    // characters, not a count and a fill character.
    return std::string{char(code >> 8), char(code & 0xff)} + reason;
}

// What the reader gives for the bytes, as "Text:..." lines (Fail with its code).
std::vector<std::string> events(const std::string& bytes, size_t max, bool byte_by_byte) {
    FrameReader r(max);
    std::vector<std::string> out;
    auto drain = [&] {
        // The loop stops only at More, so the reader has to give More after a Close or Fail too,
        // or the test would never end.
        for (FrameEvent e = r.next(); e.kind != FrameEvent::More; e = r.next()) {
            // Indexed by the event's kind, so the names must stand in the order of the enum's
            // values.
            static const char* const kNames[] = {"More", "Text",  "Binary", "Ping",
                                                 "Pong", "Close", "Fail"};
            std::string line = kNames[e.kind];
            if (e.kind == FrameEvent::Close || e.kind == FrameEvent::Fail)
                line += " " + std::to_string(e.code);
            // A failure's reason is left out, so the cases pin its code and not its wording.
            if (e.kind != FrameEvent::Fail) line += ":" + e.payload;
            out.push_back(line);
        }
    };
    if (byte_by_byte) {
        for (char c : bytes) {
            // The view points at the loop's own variable, which is gone after this round: the
            // reader must keep the bytes of an unfinished frame itself.
            r.feed(std::string_view(&c, 1));
            drain();
        }
    } else {
        r.feed(bytes);
        drain();
    }
    return out;
}

// In the case failed before its payload, 1001 bytes need the 16-bit form, so the header is 1 + 1 +
// 2 + 4 = 8 bytes and the cut at 8 leaves no payload at all: the length alone must fail it. The
// fragments past the bound add up to the same 1001 (600 + 401), though each fits alone.
TEST(BridgeFrame, PagesFramesAndTheirRefusals) {
    // Longer than 125 bytes, so that `frame` picks the 16-bit length by itself.
    const std::string big(300, 'b');
    const struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> want;
        // The bound on a whole message; a case that names none gets 1000.
        size_t max = 1000;
    } cases[] = {
        {"a text", text("{}"), {"Text:{}"}},
        {"a text with a zero", text(std::string("a\0b", 3)), {std::string("Text:a\0b", 8)}},
        {"a binary message", frame(0x82, "\x01\x02"), {"Binary:\x01\x02"}},
        {"the 16-bit length", frame(0x81, big), {"Text:" + big}},
        {"the 64-bit length", frame(0x81, "long", true, 127), {"Text:long"}},
        {"fragments with a ping between, a character cut across them",
         text("caf\xc3", false) + frame(0x89, "p") + more("\xa9 ", false) + more("!"),
         {"Ping:p", "Text:caf\xc3\xa9 !"}},
        {"a pong", frame(0x8a, "x") + text("1"), {"Pong:", "Text:1"}},
        {"a close with code and reason, nothing read after it",
         frame(0x88, close_body(1001, "away")) + text("late"),
         {"Close 1001:away"}},
        {"a close without a body", frame(0x88, ""), {"Close 1005:"}},
        {"a close of an application's code", frame(0x88, close_body(4000)), {"Close 4000:"}},
        // Frames a server must fail (RFC 6455 5.1, 5.2, 5.4, 5.5, 7.4, 8.1).
        {"an unmasked text", frame(0x81, "{}", false) + text("after"), {"Fail 1002"}},
        {"an unmasked close", frame(0x88, close_body(1000), false), {"Fail 1002"}},
        {"a reserved bit (RSV1)", frame(0xc1, "{}"), {"Fail 1002"}},
        {"a reserved bit (RSV3)", frame(0x91, "{}"), {"Fail 1002"}},
        {"a reserved data opcode", frame(0x83, "{}"), {"Fail 1002"}},
        {"a reserved control opcode", frame(0x8b, ""), {"Fail 1002"}},
        {"a fragmented ping", frame(0x09, "p"), {"Fail 1002"}},
        {"a ping of 126 bytes", frame(0x89, std::string(126, 'p')), {"Fail 1002"}},
        {"a continuation without a message", more("x"), {"Fail 1002"}},
        {"a text inside a fragmented text", text("a", false) + text("b"), {"Fail 1002"}},
        {"a length past 63 bits",
         std::string("\x81\xff\x80\0\0\0\0\0\0\x01", 10) + std::string(4, 'm'),
         {"Fail 1002"}},
        {"a message past the bound in one frame, failed before its payload",
         frame(0x81, std::string(1001, 'x')).substr(0, 8),
         {"Fail 1009"}},
        {"a message past the bound in fragments",
         text(std::string(600, 'x'), false) + more(std::string(401, 'y')),
         {"Fail 1009"}},
        {"a message at the bound",
         text(std::string(1000, 'x')),
         {"Text:" + std::string(1000, 'x')}},
        {"a text that is not UTF-8", text("\xc3("), {"Fail 1007"}},
        {"a text with a surrogate", text("\xed\xa0\x80"), {"Fail 1007"}},
        {"a text cut inside a character", text("caf\xc3"), {"Fail 1007"}},
        {"a close body of one byte", frame(0x88, "\x03"), {"Fail 1002"}},
        {"a close code no endpoint sends", frame(0x88, close_body(1005)), {"Fail 1002"}},
        {"a close code below 1000", frame(0x88, close_body(999)), {"Fail 1002"}},
        {"a close reason that is not UTF-8", frame(0x88, close_body(1000, "\xff")), {"Fail 1007"}},
    };
    // Both ways of feeding must give the same events, so no result may depend on where the bytes
    // are cut.
    for (const Case& c : cases)
        for (bool byte_by_byte : {false, true})
            EXPECT_EQ(events(c.bytes, c.max, byte_by_byte), c.want)
                << c.what << (byte_by_byte ? " (byte by byte)" : "");
}

// The host's frames: unmasked, whole, each length in its shortest form; a close frame's
// reason cut at a character to fit a control frame.
TEST(BridgeFrame, HostsFrames) {
    // The second byte is the bare length 2, with the mask bit clear.
    EXPECT_EQ(server_frame(kOpText, "hi"), std::string("\x81\x02hi", 4));
    const std::string mid = server_frame(kOpText, std::string(300, 'a'));
    // 0x7e is 126, the marker of the 16-bit form, and 0x012c is 300.
    EXPECT_EQ(mid.substr(0, 4), std::string("\x81\x7e\x01\x2c", 4));
    EXPECT_EQ(mid.size(), 304u);
    const std::string big = server_frame(kOpText, std::string(70000, 'a'));
    // 70000 is 0x11170, too large for 16 bits. The literal needs its explicit length, or it would
    // end at the first zero byte.
    EXPECT_EQ(big.substr(0, 10), std::string("\x81\x7f\0\0\0\0\0\x01\x11\x70", 10));
    EXPECT_EQ(big.size(), 70010u);
    std::string reason;
    for (int i = 0; i < 100; ++i) reason += "\xc3\xa9";  // 200 bytes, 123 would cut one
    const std::string c = close_frame(kCloseProtocolError, reason);
    // A control frame carries at most 125 bytes, and the code takes two of them. 0x7c is 124, and
    // 0x03ea is the code 1002.
    EXPECT_EQ(c.substr(0, 4), std::string("\x88\x7c\x03\xea", 4));  // 2 + 122 bytes
    EXPECT_EQ(c.substr(4), reason.substr(0, 122));
}

}  // namespace
