// The binary family's receive paths on a byte stream: first byte 0 reads command
// messages (24-byte headers and payloads), anything else a media connection (frame headers
// and their parts) through the frame assembler.
#include <cstddef>
#include <cstdint>

#include "vx_wire_vyr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brisel;
    if (size < 1) return 0;
    bool media = data[0] != 0;
    size_t at = 1;
    if (!media) {
        while (size - at >= kVyrHeaderSize) {
            VyrHeader h;
            if (!vyr_parse_header(data + at, &h)) break;
            at += kVyrHeaderSize;
            if (h.length > kVyrMaxPayload || h.length > size - at) break;
            at += h.length;
        }
        return 0;
    }
    VyrFrameAssembler a(data[0] & 1 ? kVyrMaxStreamFrame : kVyrMaxTalkFrame);
    while (size - at >= kVyrFrameHeaderSize) {
        VyrFrameHeader f;
        if (!vyr_parse_frame_header(data + at, &f)) break;
        at += kVyrFrameHeaderSize;
        if (a.Begin(f) != VyrFrameAssembler::kMore) break;
        for (;;) {
            if (size - at < kVyrPartHeaderSize) return 0;
            VyrPartHeader p;
            if (!vyr_parse_part_header(data + at, &p)) return 0;
            at += kVyrPartHeaderSize;
            if (p.length > size - at) return 0;
            VyrFrameAssembler::Result r = a.Part(p, data + at);
            at += p.length;
            if (r == VyrFrameAssembler::kComplete) {
                if (a.frame().size() != f.length) __builtin_trap();
                break;
            }
            if (r != VyrFrameAssembler::kMore) break;
        }
    }
    return 0;
}
