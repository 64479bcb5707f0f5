// ffprobe's view of a file's first video stream, for the tests that check what was written.
#pragma once

#include <cstdlib>
#include <string>

#include "../../../network/rtsp/tests/rtsp_play_client.h"

namespace netcu_test {

struct Probe {
    std::string codec;
    int frames = -1;  // counted by decoding
    double duration = -1;
};

inline Probe probe(const std::string& path) {
    Probe p;
    const std::string out = rtsp_play::run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,nb_read_frames:format=duration -of default=noprint_wrappers=1 '" +
        path + "'");
    size_t at;
    if ((at = out.find("codec_name=")) != std::string::npos)
        p.codec = out.substr(at + 11, out.find('\n', at) - at - 11);
    if ((at = out.find("nb_read_frames=")) != std::string::npos)
        p.frames = atoi(out.c_str() + at + 15);
    if ((at = out.find("duration=")) != std::string::npos) p.duration = atof(out.c_str() + at + 9);
    return p;
}

}  // namespace netcu_test
