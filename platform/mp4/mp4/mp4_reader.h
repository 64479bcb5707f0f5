// Reads the video track of an MP4 record file (the multiplexer's own, fragmented, or any
// other) as Annex B access units with their presentation times: what local playback and
// pictures taken from a record file need. One reader belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mp4 {

struct VideoInfo {
    int codec = 0;  // VLCMP4_CODEC_H264 or VLCMP4_CODEC_H265
    int width = 0;
    int height = 0;
    int frame_rate = 0;       // 0 when the file does not say
    int64_t duration_ms = 0;  // presentation time of the last frame's end
};

struct VideoFrame {
    std::vector<uint8_t> data;  // Annex B, parameter sets in front of key frames
    int64_t time_ms = 0;        // presentation time from the file's start
    bool key = false;
};

class Reader {
public:
    // Null when the file cannot be read or holds no H.264 or H.265 track. The path is
    // opened as a file, never as another libavformat protocol.
    static std::unique_ptr<Reader> open(const std::string& path);
    virtual ~Reader() = default;

    virtual const VideoInfo& info() const = 0;
    // 1: *out holds the next frame; 0: the end of the file; -1: the file is broken there.
    virtual int next(VideoFrame* out) = 0;
    // Goes to the key frame at or before `ms`, so next() gives it; false when it cannot.
    virtual bool seek(int64_t ms) = 0;
};

}  // namespace mp4
