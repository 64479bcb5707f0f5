#include "frame/media_frame.h"

void media_frame_to_wire(const _NET_DEV_MEDIA_FRAME& f,
                         uint8_t out[NET_DEV_MEDIA_FRAME_HEADER_LEN]) {
    // The first 24 bytes hold no pointer and have the wire layout already.
    std::memcpy(out, &f, 24);
    std::memset(out + 24, 0, 8);
}

bool media_frame_from_wire(const uint8_t* in, size_t len, _NET_DEV_MEDIA_FRAME* f) {
    if (!in || !f || len < size_t(NET_DEV_MEDIA_FRAME_HEADER_LEN)) return false;
    std::memset(f, 0, sizeof(*f));
    std::memcpy(f, in, 24);
    return true;
}
