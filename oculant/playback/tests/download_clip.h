// The recording the simulated device's data side serves for downloads: three
// seconds of H.264 at 25 fps, a key frame every second, as its frames.
#pragma once

#include <vector>

#include "data_server.h"
#include "testing/test_clips.h"

inline std::vector<devsim::DataServer::Frame> DownloadClip() {
    const std::string clip = testclips::clip(
        "files/down3s.h264",
        "-f lavfi -i testsrc=size=320x240:rate=25 -t 3 -pix_fmt yuv420p -c:v libx264 "
        "-preset ultrafast -bf 0 -g 25");
    std::vector<devsim::DataServer::Frame> frames;
    if (clip.empty()) return frames;
    for (auto& u : testclips::video_units(clip)) frames.push_back({u.data, u.key, u.pts_ms});
    return frames;
}
