// The pictures of the simulated device's recordings: every picture shows the
// recording time it belongs to, as digits for the eye and as a row of black and
// white cells that tests read back from what a window was shown (the second
// since 1970, the picture within that second and the channel, with a check).
//
// A picture is one H.264 access unit of its own (parameter sets and an IDR
// slice of uncompressed macroblocks), so every picture is a key frame and a
// playback can begin at any of them.
#pragma once

#include <cstdint>
#include <vector>

namespace devsim {

inline constexpr int kPictureWidth = 176;
inline constexpr int kPictureHeight = 144;
inline constexpr int kPicturesPerSecond = 25;

struct TimeCode {
    uint32_t second = 0;  // seconds since 1970
    int picture = 0;      // 0 .. kPicturesPerSecond - 1
    int channel = 0;      // 0 .. 7
    bool operator==(const TimeCode&) const = default;
    // Milliseconds since 1970 of the picture.
    uint64_t ms() const { return uint64_t(second) * 1000 + uint64_t(picture) * 1000 / 25; }
};

// SPS, PPS and the slice of the picture of `code`, each behind a 4-byte start code.
std::vector<uint8_t> TimePictureUnit(const TimeCode& code);
// The same as separate NAL units without start codes (for RTP).
std::vector<std::vector<uint8_t>> TimePictureNals(const TimeCode& code);
// A picture that shows the picture before it again (a P slice whose macroblocks
// are all skipped), `after` pictures after the last TimePictureUnit (1, 2, ...),
// behind a start code: a recording of one key picture a second and repeats
// between them is what the device's downloads carry (a second is about 39 KB).
std::vector<uint8_t> RepeatPictureUnit(int after);

// Reads the code back from a picture of 32-bit pixels 0x00RRGGBB (rows of
// `width` pixels) that shows a time picture scaled to its whole size. False
// when the cells do not read as a code (another picture, or a damaged one).
bool ReadTimeCode(const uint32_t* pixels, int width, int height, TimeCode* out);

}  // namespace devsim
