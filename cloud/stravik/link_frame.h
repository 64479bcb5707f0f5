// The frame format of a link: what travels between this library and a camera
// once a connection is up, over TCP and over the reliable-UDP channel alike.
//
// Every frame starts with a big-endian frame word: bits 31-29 the kind, bits
// 28-0 the frame's total length, the word included. RPC frames (kind 0) hold
// an RPC header message; media frames (kinds 1-4) a 24-byte media header and
// their payload. The dot frame (kind 0, length 5, '.') is the camera's ready
// notice and this side's flow acknowledgement.
//
// FrameReader cuts a TCP byte stream into frames. It never trusts a length:
// lengths below 5 or above kMaxBufSize mark a broken stream and start a
// re-synchronisation; frames too long for the receive buffer are read and
// discarded. It is shared by the link's reader thread, the camera simulator
// and the frame fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace strav {

enum FrameKind : uint32_t {
    kFrameRpc = 0,
    kFrameAudio = 1,
    kFrameVideo = 2,
    kFrameExtend = 3,
    kFramePicture = 4,
};

constexpr uint32_t kMaxBufSize = 0xA00000;  // longer lengths mark a broken stream
constexpr uint32_t kRecvBufSize = 262160;   // the largest frame a link holds
constexpr uint32_t kMediaHeaderSize = 24;   // media header of kinds 1-4
constexpr uint32_t kRpcFrameMax = 1200;     // an RPC frame, word included
constexpr uint32_t kMinFrameSize = 5;       // the dot frame
constexpr uint8_t kDotFrame[5] = {0, 0, 0, 5, '.'};

inline uint32_t frame_word(uint32_t kind, uint32_t length) {
    return (kind & 7u) << 29 | (length & 0x1FFFFFFFu);
}
inline uint32_t frame_kind(uint32_t word) { return word >> 29; }
inline uint32_t frame_length(uint32_t word) { return word & 0x1FFFFFFFu; }
// Reads the frame word at the start of a frame of at least 4 bytes.
uint32_t frame_word_at(const uint8_t* frame);
void put_frame_word(uint8_t* frame, uint32_t kind, uint32_t length);

// The media header (offsets 4-23; multi-byte values little-endian).
struct MediaHeader {
    uint8_t hdr4 = 0;
    uint8_t hdr5 = 0;
    uint8_t hdr6 = 0;
    uint8_t keyframe = 0;  // header byte 7
    uint32_t hdr8 = 0;
    uint16_t total_seq = 0;
    uint16_t seq = 0;
    uint32_t encrypt_flag = 0;
    uint32_t encrypt_len = 0;
};

// False when the frame is shorter than the media header.
bool read_media_header(const uint8_t* frame, size_t size, MediaHeader* out);
// Writes frame word and media header into the first 24 bytes of `frame`.
void write_media_header(uint8_t* frame, uint32_t kind, uint32_t total_length,
                        const MediaHeader& header);

constexpr int kRecvAgain = -3;

// The byte stream under a FrameReader.
struct FrameSource {
    // > 0 readable, 0 time-out, < 0 error.
    std::function<int(int64_t wait_us)> wait;
    // > 0 bytes received, kRecvAgain when nothing was there after all, other
    // values <= 0 closed or failed.
    std::function<int(void* buffer, size_t size)> recv;
    // False once the reader's owner wants it to give up (checked on every time-out).
    std::function<bool()> keep_going;
};

class FrameReader {
public:
    enum Result {
        kFrame,    // one whole frame in frame()
        kIdle,     // no data began within the wait; call again
        kDropped,  // a frame was read and thrown away (too long, or found by re-synchronising)
        kEnd,      // the stream closed or failed, or keep_going said stop
    };

    explicit FrameReader(FrameSource source, int64_t wait_us = 500000);

    Result next();
    const std::vector<uint8_t>& frame() const { return frame_; }
    // Why the last kEnd or kDropped happened, for the caller's log line.
    const char* reason() const { return reason_; }
    uint64_t resyncs() const { return resyncs_; }

private:
    // Receives exactly n bytes into out, waiting as long as keep_going allows.
    bool read_exact(uint8_t* out, size_t n);
    bool resync(uint32_t* word);
    bool discard(size_t n);

    FrameSource source_;
    int64_t wait_us_;
    std::vector<uint8_t> frame_;
    const char* reason_ = "";
    uint64_t resyncs_ = 0;
};

// Whether a word found while sliding over a broken stream starts a frame:
// kinds 0, 1 and 3 with a sane length. Video and picture words are not taken
// as restart points: their payloads are the bulk of the stream and too likely
// to hold a word that merely looks like one.
bool resync_word_ok(uint32_t word);

}  // namespace strav
