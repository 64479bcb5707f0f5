// Where a consumer of a video stream starts: at a key picture (an IDR, an I picture with a
// recovery point, an H.265 CRA or BLA), from which a decoder can decode what follows. An open
// GOP's key picture has leading pictures: they follow it in the stream but are shown before
// it, and refer to pictures before it that the consumer never had. A consumer that starts
// at a key picture leaves them out: the pictures after it with an earlier time, up to the
// first one shown after it. The framer starts live view and raw delivery so, the record
// writer a file.
#pragma once

#include <cstdint>

struct media_start_point {
    // Leading pictures lie less than a group of pictures before their key picture; a time
    // further back is a break in the clock (RTP times wrap), not a leading picture.
    static constexpr int32_t kLeadMaxMs = 5000;

    // The consumer starts at a key picture of this time (ms, wrapping at 2^32).
    void start(uint32_t key_ms) {
        leading = true;
        key = key_ms;
    }
    // Whether a picture after the key picture (of this time) is one of its leading pictures,
    // to be left out; the first that is not ends them.
    bool leads(uint32_t ms) {
        if (!leading) return false;
        const int32_t d = int32_t(ms - key);
        if (d < 0 && d > -kLeadMaxMs) return true;
        leading = false;
        return false;
    }

    bool leading = false;  // no picture shown after the key picture has come yet
    uint32_t key = 0;
};
