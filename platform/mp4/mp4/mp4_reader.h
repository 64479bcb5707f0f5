// Reads the video track of an MP4 record file (the multiplexer's own, fragmented, or any
// other) as Annex B access units with their presentation times: what local playback and
// pictures taken from a record file need; and, on request, its G.711 or AAC audio track,
// whose samples come along as the video is read (in file order). One reader belongs to
// one thread at a time.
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

// Audio codecs (the multiplexer's numbers).
enum : int { kAudioNone = 0, kAudioG711A = 3, kAudioG711U = 4, kAudioAac = 5 };

struct AudioInfo {
    int codec = kAudioNone;
    int sample_rate = 0;
    int channels = 0;
};

struct AudioSample {
    // G.711: a byte per sample and channel; AAC: one ADTS frame (header made from the
    // track's configuration).
    std::vector<uint8_t> data;
    int64_t time_ms = 0;  // presentation time from the file's start, as the video's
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
    // Audio samples read before are dropped.
    virtual bool seek(int64_t ms) = 0;

    // The audio track; codec kAudioNone when the file has none the reader can give.
    virtual const AudioInfo& audio_info() const = 0;
    // From now on next() keeps the audio samples it passes (at most kAudioKept, the oldest
    // go first), for next_audio.
    virtual void keep_audio(bool keep) = 0;
    // 1: *out holds the oldest sample kept; 0: none kept; -1: the oldest sample was bad
    // (empty, or too long for its format): it is dropped and *error says why.
    virtual int next_audio(AudioSample* out, std::string* error) = 0;
    static constexpr size_t kAudioKept = 1024;
};

}  // namespace mp4
