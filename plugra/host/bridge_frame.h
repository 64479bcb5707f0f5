// The bridge's WebSocket frames (RFC 6455), the server's side: a page's frames are read and
// checked before their messages reach the bridge, and the host's frames are written.
//
// A page's frame fails the connection, closed with the code given, when
//   - it is not masked (every frame of a client is), its reserved bits are set (no extension is
//     agreed) or its opcode is none of continuation, text, binary, close, ping, pong (1002);
//   - it is a control frame (close, ping, pong) longer than 125 bytes or fragmented (1002);
//   - it continues no message, or starts one inside a fragmented message (1002);
//   - its length does not fit 63 bits (1002), or the message would pass the bound (1009);
//   - a text message, or a close frame's reason, is not UTF-8 (1007);
//   - a close frame's body is one byte, or its code is one no endpoint sends (1002).
// Nothing is read after a close frame or a failure. The reader holds at most one frame and the
// message it continues: a frame whose length would pass the bound fails before its payload
// comes. No Qt: the fuzzer takes it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plugra::bridge {

enum Opcode : uint8_t {
    kOpContinuation = 0,
    kOpText = 1,
    kOpBinary = 2,
    kOpClose = 8,
    kOpPing = 9,
    kOpPong = 10,
};

// Close codes the host sends.
inline constexpr uint16_t kCloseNormal = 1000;
inline constexpr uint16_t kCloseGoingAway = 1001;
inline constexpr uint16_t kCloseProtocolError = 1002;
inline constexpr uint16_t kCloseNoCode = 1005;  // a close frame without a body (never sent)
inline constexpr uint16_t kCloseInvalidText = 1007;
inline constexpr uint16_t kCloseTooBig = 1009;

struct FrameEvent {
    enum Kind { More, Text, Binary, Ping, Pong, Close, Fail } kind = More;
    std::string payload;  // a message's data, a ping's payload, a close frame's reason
    uint16_t code = 0;    // Close: the page's code (kCloseNoCode without one); Fail: the host's
    std::string why;      // Fail: for the close frame and the trace
};

class FrameReader {
public:
    // `max_message`: the most bytes a message may have, whatever its frames.
    explicit FrameReader(size_t max_message) : max_(max_message) {}

    // Appends bytes that came from the page.
    void feed(std::string_view bytes);
    // The next event of the bytes fed so far: More when they complete none.
    FrameEvent next();

private:
    FrameEvent fail(uint16_t code, std::string why);

    const size_t max_;
    std::string in_;              // bytes fed and not taken, from offset at_
    size_t at_ = 0;               //
    std::string message_;         // the data of a fragmented message so far
    uint8_t message_opcode_ = 0;  // text or binary while a message is fragmented, else 0
    bool ended_ = false;          // after a close frame or a failure
};

// A frame of the host: whole (FIN), unmasked.
std::string server_frame(Opcode opcode, std::string_view payload);
// A close frame with `code` and `reason` (cut at a character to fit a control frame).
std::string close_frame(uint16_t code, std::string_view reason);

}  // namespace plugra::bridge
