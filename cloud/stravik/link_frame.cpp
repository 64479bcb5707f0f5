/*
 * Packs and unpacks frame words and media headers, and cuts a received byte stream into whole
 * frames. FrameReader::next waits for data, reads the four-byte word, and from its length either
 * fills frame_ or throws the body away. An impossible length sends it through resync, which slides
 * along the stream until a plausible word turns up. All receiving goes through read_exact, which
 * sets the reason text when it gives up. A frame handed out lasts until the following next() call,
 * which clears the buffer.
 */
#include "link_frame.h"

#include <cstring>

#include "base/byte_reader.h"

namespace strav {

uint32_t frame_word_at(const uint8_t* frame) { return base::be32(frame); }

void put_frame_word(uint8_t* frame, uint32_t kind, uint32_t length) {
    base::put_be32(frame, frame_word(kind, length));
}

bool read_media_header(const uint8_t* frame, size_t size, MediaHeader* out) {
    base::ByteReader r(frame, size);
    r.skip(4);
    MediaHeader h;
    h.hdr4 = r.u8();
    h.hdr5 = r.u8();
    h.hdr6 = r.u8();
    h.keyframe = r.u8();
    h.hdr8 = r.le32();
    h.total_seq = r.le16();
    h.seq = r.le16();
    h.encrypt_flag = r.le32();
    h.encrypt_len = r.le32();
    // The header is built in a local and copied out after this test, so a short frame leaves the
    // caller's header as it was.
    if (!r.ok()) return false;
    *out = h;
    return true;
}

void write_media_header(uint8_t* frame, uint32_t kind, uint32_t total_length,
                        const MediaHeader& h) {
    put_frame_word(frame, kind, total_length);
    frame[4] = h.hdr4;
    frame[5] = h.hdr5;
    frame[6] = h.hdr6;
    frame[7] = h.keyframe;
    base::put_le32(frame + 8, h.hdr8);
    base::put_le16(frame + 12, h.total_seq);
    base::put_le16(frame + 14, h.seq);
    base::put_le32(frame + 16, h.encrypt_flag);
    base::put_le32(frame + 20, h.encrypt_len);
}

bool resync_word_ok(uint32_t word) {
    uint32_t kind = frame_kind(word);
    uint32_t len = frame_length(word);
    return (kind == kFrameRpc || kind == kFrameAudio || kind == kFrameExtend) &&
           len >= kMinFrameSize && len <= kMaxBufSize;
}

FrameReader::FrameReader(FrameSource source, int64_t wait_us)
    : source_(std::move(source)), wait_us_(wait_us) {
    frame_.reserve(4096);
}

bool FrameReader::read_exact(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        int w = source_.wait(wait_us_);
        if (w < 0) {
            reason_ = "select failed";
            return false;
        }
        // keep_going is asked on a time-out alone, so while data keeps arriving a stop request
        // takes effect after the current read is complete.
        if (w == 0) {
            if (!source_.keep_going()) {
                reason_ = "stopped";
                return false;
            }
            continue;
        }
        int r = source_.recv(out + got, n - got);
        if (r == kRecvAgain) continue;
        if (r <= 0) {
            reason_ = "recv failed or peer closed";
            return false;
        }
        got += size_t(r);
    }
    return true;
}

bool FrameReader::resync(uint32_t* word) {
    ++resyncs_;
    uint8_t window[4];
    base::put_be32(window, *word);
    while (!resync_word_ok(base::be32(window))) {
        // The oldest byte falls out and one new byte comes in. After FF FF FF FF, the bytes 00 00
        // 00 05 are taken one by one: every mix still starting with FF has kind 7 and is refused,
        // then 00000005 gives kind 0, length 5 and ends the search.
        memmove(window, window + 1, 3);
        if (!read_exact(window + 3, 1)) return false;
    }
    *word = base::be32(window);
    return true;
}

bool FrameReader::discard(size_t n) {
    uint8_t sink[4096];
    while (n) {
        size_t step = n < sizeof sink ? n : sizeof sink;
        if (!read_exact(sink, step)) return false;
        n -= step;
    }
    return true;
}

FrameReader::Result FrameReader::next() {
    frame_.clear();
    int w = source_.wait(wait_us_);
    if (w < 0) {
        reason_ = "select failed";
        return kEnd;
    }
    if (w == 0) return source_.keep_going() ? kIdle : kEnd;

    uint8_t head[4];
    if (!read_exact(head, 4)) return kEnd;
    uint32_t word = base::be32(head);
    uint32_t len = frame_length(word);
    bool found_by_resync = false;
    if (len > kMaxBufSize || len < kMinFrameSize) {
        if (!resync(&word)) return kEnd;
        len = frame_length(word);
        found_by_resync = true;
    }
    // A length of 262160 still fits frame_, while 262161 up to 10485760 is read past. The length
    // includes the word, which has already been consumed, so four bytes fewer remain in the
    // stream.
    if (found_by_resync || len > kRecvBufSize) {
        // Either the frame cannot be trusted (we slid into it) or it cannot be
        // held: read past it so the next frame starts cleanly.
        if (!discard(len - 4)) return kEnd;
        reason_ = found_by_resync ? "frame found by re-synchronising" : "frame too long";
        return kDropped;
    }
    frame_.resize(len);
    memcpy(frame_.data(), head, 4);
    if (!read_exact(frame_.data() + 4, len - 4)) {
        frame_.clear();
        return kEnd;
    }
    return kFrame;
}

}  // namespace strav
