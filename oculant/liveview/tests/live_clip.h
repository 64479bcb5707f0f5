// The clip the live tests stream through the simulated device's media
// front (made once by ffmpeg into the shared clip folder).
#pragma once

#include <string>

#include "testing/test_clips.h"

namespace livetest {

// The folder of the clip (an RTSP server serves the folder), or "" when
// ffmpeg could not make it.
inline std::string ClipFolder() {
    const std::string clip =
        testclips::clip("liveview/h264.mkv",
                        "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 750 -pix_fmt yuv420p "
                        "-c:v libx264 -g 25 -bf 0");
    return clip.empty() ? "" : clip.substr(0, clip.rfind('/'));
}

}  // namespace livetest
