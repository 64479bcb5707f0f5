// RTP header forms that senders other than FFmpeg's muxer use, made from FFmpeg's packets:
// CSRC lists (a mixer's), a header extension behind them, padding, and packets a receiver
// must leave out (other RTP versions, another sender's SSRC), and a sender that starts over
// under a new SSRC. Every reader of the suite gives the same frames for each form as for the
// plain stream (rtsp_relay.h's play_expanded sends the rewritten packets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace rtp_forms {

enum class Form {
    kPlain,
    kCsrc1,          // one CSRC word
    kCsrc15,         // fifteen
    kCsrcExtension,  // two CSRCs and an RFC 8285 extension behind them
    kPadding,        // 1 to 8 bytes of padding that look like an H.264 unit
    kOtherVersions,  // each packet sent again as RTP version 0, 1 or 3: to be left out
    kForeignSsrc,    // a packet of another SSRC, numbered on its own, before each
    kSsrcChange,     // from a frame's start on, a new SSRC and new numbers
};

struct Row {
    const char* name;
    Form form;
};

// The forms other than the plain stream.
inline const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {"one CSRC", Form::kCsrc1},
        {"fifteen CSRCs", Form::kCsrc15},
        {"an extension behind two CSRCs", Form::kCsrcExtension},
        {"padding", Form::kPadding},
        {"versions 0, 1 and 3 beside", Form::kOtherVersions},
        {"a foreign SSRC beside", Form::kForeignSsrc},
        {"an SSRC that changes mid-stream", Form::kSsrcChange},
    };
    return r;
}

using Packet = std::vector<uint8_t>;

// A frame as a reader handed it on: its stream (video, a kind of sound), kind, time and
// length, and a digest of its bytes.
struct Frame {
    uint32_t stream;
    uint32_t kind;
    uint32_t time;
    uint32_t length;
    uint64_t digest;
    bool operator==(const Frame&) const = default;
};

inline uint64_t digest(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// How many of a stream's frames in `want` `got` has, in order, before the first that differs
// (a packet held back for a moment may move its frame behind another stream's).
inline size_t same_frames(const std::vector<Frame>& got, const std::vector<Frame>& want,
                          uint32_t stream) {
    std::vector<Frame> a, b;
    for (const Frame& f : got)
        if (f.stream == stream) a.push_back(f);
    for (const Frame& f : want)
        if (f.stream == stream) b.push_back(f);
    size_t same = 0;
    while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
    return same;
}
inline size_t count_frames(const std::vector<Frame>& frames, uint32_t stream) {
    size_t n = 0;
    for (const Frame& f : frames) n += f.stream == stream;
    return n;
}

// Rewrites the packets of one stream play, one call per RTP packet in sending order: the
// packets that go out in its place.
class Rewriter {
public:
    explicit Rewriter(Form form) : form_(form) {}

    std::vector<Packet> operator()(int media, size_t n, Packet p) {
        if (p.size() < 12) return {p};
        Media& m = media_[media];
        switch (form_) {
            case Form::kPlain:
                return {p};
            case Form::kCsrc1:
                return {with_csrc(p, 1)};
            case Form::kCsrc15:
                return {with_csrc(p, 15)};
            case Form::kCsrcExtension:
                return {with_extension(with_csrc(p, 2))};
            case Form::kPadding:
                return {with_padding(p, 1 + n % 8)};
            case Form::kOtherVersions: {
                // The stream's own SSRC and number: taken, each would look like a repeated
                // packet (a loss) or garbage.
                Packet other = p;
                static const uint8_t kVersions[3] = {0, 1, 3};
                other[0] = uint8_t((other[0] & 0x3F) | kVersions[n % 3] << 6);
                return {p, other};
            }
            case Form::kForeignSsrc: {
                Packet other = p;
                set_ssrc(other, ssrc(p) ^ 0x0F0F0F0Fu);
                set_seq(other, uint16_t(30000 + m.foreign++));
                return {other, p};
            }
            case Form::kSsrcChange: {
                // At a frame's start (the packet before ended one) from the 30th packet on.
                if (!m.changed && n >= 30 && m.last_marked) m.changed = true;
                m.last_marked = (p[1] & 0x80) != 0;
                if (m.changed) {
                    set_ssrc(p, 0x5EC0FFEEu ^ uint32_t(media));
                    set_seq(p, uint16_t(seq(p) + 12345));
                }
                return {p};
            }
        }
        return {p};
    }

    static uint32_t ssrc(const Packet& p) {
        return uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11];
    }
    static uint16_t seq(const Packet& p) { return uint16_t(p[2] << 8 | p[3]); }

private:
    struct Media {
        uint16_t foreign = 0;
        bool changed = false;
        bool last_marked = true;
    };

    static size_t header_end(const Packet& p) { return 12 + 4u * (p[0] & 0x0F); }
    static void set_ssrc(Packet& p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[size_t(8 + i)] = uint8_t(v >> (24 - 8 * i));
    }
    static void set_seq(Packet& p, uint16_t v) {
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    }
    static Packet with_csrc(Packet p, int count) {
        const size_t at = header_end(p);
        p.insert(p.begin() + long(at), size_t(4 * count), 0);
        for (int i = 0; i < count; ++i) p[at + size_t(4 * i) + 3] = uint8_t(0xC0 + i);
        p[0] = uint8_t((p[0] & 0xF0) | count);
        return p;
    }
    // One element (id 1, one byte) in RFC 8285's one-byte form, padded to its word.
    static Packet with_extension(Packet p) {
        if (p[0] & 0x10) return p;
        const uint8_t ext[] = {0xBE, 0xDE, 0x00, 0x01, 0x10, 0xAB, 0x00, 0x00};
        p.insert(p.begin() + long(header_end(p)), ext, ext + sizeof ext);
        p[0] |= 0x10;
        return p;
    }
    // Padding whose bytes begin like an Annex B unit: a reader that keeps it hands on a unit
    // of garbage (or sound that clicks).
    static Packet with_padding(Packet p, size_t n) {
        if (p[0] & 0x20) return p;
        const uint8_t look[] = {0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x21};
        for (size_t i = 0; i + 1 < n; ++i) p.push_back(look[i % sizeof look]);
        p.push_back(uint8_t(n));
        p[0] |= 0x20;
        return p;
    }

    Form form_;
    std::map<int, Media> media_;
};

}  // namespace rtp_forms
