// Feeding clips to the player as a device's frames would arrive.
#pragma once

#include <vector>

#include "frame/media_frame.h"
#include "testing/test_clips.h"

namespace vidrel_test {

inline _NET_DEV_MEDIA_FRAME video_frame(testclips::Unit& u, uint16_t codec, int width, int height,
                                        uint16_t frame_no) {
    _NET_DEV_MEDIA_FRAME f{};
    f.frame_no = frame_no;
    f.codec = codec;
    f.time_stamp = uint32_t(u.pts_ms);
    f.frame_type = u.key ? NET_DEV_MEDIA_FRAME_TYPE_I : NET_DEV_MEDIA_FRAME_TYPE_P;
    f.frame_rate = 25;
    f.width = uint16_t(width);
    f.height = uint16_t(height);
    f.length = uint32_t(u.data.size());
    f.data = u.data.data();
    return f;
}

inline int total(const _NET_DEV_MEDIA_FRAME& f) {
    return int(f.length) + NET_DEV_MEDIA_FRAME_HEADER_LEN;
}

// The 10-byte stream header as the device network library builds it.
inline std::vector<uint8_t> stream_header(int width = 0, int height = 0) {
    std::vector<uint8_t> h(ST_STREAM_HEADER_LEN, 0);
    stream_header_set_size(h.data(), h.size(), width, height);
    return h;
}

}  // namespace vidrel_test
