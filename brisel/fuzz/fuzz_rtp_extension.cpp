// The device's RTP header extension read from a whole RTP packet: whatever the bytes, the
// reader stays inside them, and what it reads lies inside the packet.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstring>

#include "base/byte_reader.h"
#include "vx_rtp_ext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brisel;
    if (size > 65536) return 0;
    // An exact copy, so that a read past the packet is a read past the allocation.
    std::unique_ptr<uint8_t[]> pkt(new uint8_t[size ? size : 1]);
    if (size) memcpy(pkt.get(), data, size);
    VxRtpExt ext;
    VxRtpExtResult r = vx_rtp_ext_read(pkt.get(), uint32_t(size), &ext);
    if (r == kVxExtRead) {
        // A read extension has its header and at least two words of data in the packet.
        size_t at = 12 + 4u * (pkt[0] & 0x0F);
        if (!(pkt[0] & 0x10) || size < at + 4 + 8 ||
            size < at + 4 + 4u * base::be16(pkt.get() + at + 2))
            __builtin_trap();
    }
    return 0;
}
