// Streams as a device would send them, and the ffmpeg tools that check what
// the play control wrote.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/testing/peer_process.h"
#include "frame/media_frame.h"
#include "testing/test_clips.h"
#include "base/testing/run_dir.h"

namespace vexel_test {

// Output files of this test process.
inline std::filesystem::path out_dir() {
    return base::testing::run_dir(SUITE_BINARY_DIR, "vexel_out");
}

// One frame with its own copy of the payload.
struct Frame {
    _NET_DEV_MEDIA_FRAME header{};
    std::vector<uint8_t> payload;
    _NET_DEV_MEDIA_FRAME* get() {
        header.data = payload.data();
        header.length = uint32_t(payload.size());
        return &header;
    }
    int total() const { return int(payload.size()) + NET_DEV_MEDIA_FRAME_HEADER_LEN; }
};

inline std::string run(const std::string& cmd) { return base::testing::shell_output(cmd); }

// ffprobe's view of each stream: codec_type -> {key -> value}.
inline std::map<std::string, std::map<std::string, std::string>> probe(const std::string& path) {
    std::string out =
        run("ffprobe -v error -count_packets -show_entries "
            "stream=codec_type,codec_name,width,height,sample_rate,duration,"
            "nb_read_packets -of default '" +
            path + "' 2>&1");
    std::map<std::string, std::map<std::string, std::string>> streams;
    std::map<std::string, std::string> cur;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        if (line == "[/STREAM]") {
            streams[cur["codec_type"]] = cur;
            cur.clear();
        } else if (auto eq = line.find('='); eq != std::string::npos) {
            cur[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return streams;
}

// What ffmpeg complains about while decoding the whole file; empty when clean.
inline std::string decode_errors(const std::string& path) {
    return run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
}

// A 25 fps video clip cut into frames; codec by the extension of the clip.
inline std::vector<Frame> video_frames(const std::string& clip, uint16_t codec, int w, int h) {
    std::vector<Frame> out;
    uint16_t n = 0;
    for (auto& u : testclips::video_units(clip)) {
        Frame f;
        f.header.frame_no = n++;
        f.header.codec = codec;
        f.header.time_stamp = uint32_t(u.pts_ms);
        f.header.frame_type = u.key ? NET_DEV_MEDIA_FRAME_TYPE_I : NET_DEV_MEDIA_FRAME_TYPE_P;
        f.header.frame_rate = 25;
        f.header.width = uint16_t(w);
        f.header.height = uint16_t(h);
        f.payload = std::move(u.data);
        out.push_back(std::move(f));
    }
    return out;
}

inline Frame audio_frame(uint16_t codec, const uint8_t* data, size_t len, uint32_t ms) {
    Frame f;
    f.header.codec = codec;
    f.header.time_stamp = ms;
    f.header.frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    media_frame_set_audio_format(f.header, 8, 16, 1);
    f.payload.assign(data, data + len);
    return f;
}

// One second of an 8 kHz sine as the device sends it: G.711 in 320-byte
// blocks (40 ms), AAC in ADTS frames (1024 samples).
inline std::vector<Frame> audio_frames(uint16_t codec) {
    const std::string sine = "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -ac 1 ";
    std::vector<Frame> out;
    if (codec == NET_DEV_MEDIA_CODEC_AAC) {
        auto bytes =
            testclips::file_bytes(testclips::clip("sine1s.aac", sine + "-c:a aac -b:a 32k"));
        size_t off = 0;
        uint32_t ms = 0;
        while (off + 7 <= bytes.size()) {
            size_t len = (size_t(bytes[off + 3] & 3) << 11) | (size_t(bytes[off + 4]) << 3) |
                         (bytes[off + 5] >> 5);
            if (len < 7 || off + len > bytes.size()) break;
            out.push_back(audio_frame(codec, bytes.data() + off, len, ms));
            ms += 128;
            off += len;
        }
        return out;
    }
    auto bytes = testclips::file_bytes(testclips::clip(
        codec == NET_DEV_MEDIA_CODEC_G711A ? "sine1s.alaw" : "sine1s.ulaw", sine + "-ar 8000"));
    for (size_t off = 0; off + 320 <= bytes.size(); off += 320)
        out.push_back(audio_frame(codec, bytes.data() + off, 320, uint32_t(off / 8)));
    return out;
}

// An AAC frame whose payload is itself a whole ADTS frame (a sender that wrapped its ADTS
// frames twice): libavformat refuses it as the first frame of a track.
inline Frame nested_adts(const Frame& aac) {
    Frame f = aac;
    const size_t len = aac.payload.size() + 7;
    std::vector<uint8_t> outer(aac.payload.begin(), aac.payload.begin() + 7);
    outer[3] = uint8_t((outer[3] & 0xFC) | len >> 11);
    outer[4] = uint8_t(len >> 3);
    outer[5] = uint8_t((len & 7) << 5 | 0x1F);
    f.payload.insert(f.payload.begin(), outer.begin(), outer.end());
    return f;
}

// Video and audio merged by time stamp, video first on a tie.
inline std::vector<Frame*> interleave(std::vector<Frame>& video, std::vector<Frame>& audio) {
    std::vector<Frame*> out;
    size_t a = 0;
    for (auto& v : video) {
        while (a < audio.size() && audio[a].header.time_stamp < v.header.time_stamp)
            out.push_back(&audio[a++]);
        out.push_back(&v);
    }
    while (a < audio.size()) out.push_back(&audio[a++]);
    return out;
}

// Seconds of sound in the frames of audio_frames().
inline double audio_seconds(const std::vector<Frame>& audio) {
    if (audio.empty()) return 0;
    return double(audio.size()) * (audio[0].header.codec == NET_DEV_MEDIA_CODEC_AAC ? 0.128 : 0.04);
}

inline double num(const std::map<std::string, std::string>& s, const char* key) {
    auto it = s.find(key);
    return it == s.end() ? -1 : std::atof(it->second.c_str());
}

}  // namespace vexel_test
