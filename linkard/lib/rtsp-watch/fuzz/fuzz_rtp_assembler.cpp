// Splits the input into RTP packets (2-byte length prefix each) and runs them through
// every framer and audio fill. The first byte picks the video codec flag.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "h264_framer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static frm_ctx* video = _frm_init();
    static frm_ctx* h265 = _frm_init();
    static frm_ctx* jpeg = _frm_init();
    static frm_ctx* meta = _frm_init();
    const bool pick = data[0] & 1;
    size_t off = 1;
    while (off + 2 <= size) {
        size_t n = static_cast<size_t>(data[off] << 8 | data[off + 1]);
        off += 2;
        if (n > size - off) n = size - off;
        // An exact-size copy so that any read past the packet is caught.
        std::vector<uint8_t> pkt(data + off, data + off + n);
        off += n;
        frm_t* out = nullptr;
        const uint32_t len = static_cast<uint32_t>(pkt.size());
        if (h264_frm_fill(pick ? h265 : video, pkt.data(), len, &out, pick) == 1)
            out->frm_unref(out);
        if (h264_jpeg_fill(jpeg, pkt.data(), len, &out) == 1) out->frm_unref(out);
        if (h264_meta_fill(meta, pkt.data(), len, &out) == 1) {
            uint32_t total = 0;
            _NET_DEV_MEDIA_FRAME* h = out->frm_get(out, &total);
            volatile uint8_t sink = h->length ? h->data[h->length - 1] : 0;
            (void)sink;
            out->frm_unref(out);
        }
        _NET_DEV_MEDIA_FRAME hdr{};
        std::vector<uint8_t> copy = pkt;
        if (h264_aac_fill(&hdr, copy.data(), len, 0) == 0 && hdr.length) {
            volatile uint8_t sink = hdr.data[hdr.length - 1];
            (void)sink;
        }
        h264_g711_fill(&hdr, copy.data(), len, 0, 0);
    }
    return 0;
}
