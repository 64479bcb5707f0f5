// Splits the input into RTP packets (2-byte length prefix each) and runs them through
// every framer and audio fill. The first byte picks the video codec flag (bit 0) and
// whether the first packet is a session description's parameters instead (bit 1): an
// AudioSpecificConfig (2 bytes), the three AU-header widths (1 byte each) and the rest as
// the parameter sets (the same bytes for VPS, SPS and PPS).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "h264_framer.h"
#include "rtp_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static frm_ctx* video = _frm_init();
    static frm_ctx* h265 = _frm_init();
    static frm_ctx* jpeg = _frm_init();
    static frm_ctx* meta = _frm_init();
    const bool pick = data[0] & 1;
    bool params = data[0] & 2;
    aac_rtp_config aac{{0x11, 0x90}, 2, 13, 3, 3, 0};
    std::vector<uint8_t> audio_out(0x1FFF);
    size_t off = 1;
    while (off + 2 <= size) {
        size_t n = static_cast<size_t>(data[off] << 8 | data[off + 1]);
        off += 2;
        if (n > size - off) n = size - off;
        // An exact-size copy so that any read past the packet is caught.
        std::vector<uint8_t> pkt(data + off, data + off + n);
        off += n;
        const uint32_t len = static_cast<uint32_t>(pkt.size());
        if (params) {
            params = false;
            if (len >= 5) {
                memcpy(aac.asc, pkt.data(), 2);
                aac.size_length = pkt[2];
                aac.index_length = pkt[3];
                aac.index_delta_length = pkt[4];
            }
            const uint8_t* sets = len > 5 ? pkt.data() + 5 : nullptr;
            const uint32_t sets_len = len > 5 ? len - 5 : 0;
            h264_frm_set_params(pick ? h265 : video, pick, sets, sets_len, sets, sets_len, sets,
                                sets_len);
            continue;
        }
        frm_t* out = nullptr;
        if (h264_frm_fill(pick ? h265 : video, pkt.data(), len, &out, pick) == 1) {
            uint32_t total = 0;
            _NET_DEV_MEDIA_FRAME* h = out->frm_get(out, &total);
            volatile uint8_t sink = h->length ? h->data[h->length - 1] : 0;
            (void)sink;
            out->frm_unref(out);
        }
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
        aac_rtp_units units;
        if (h264_aac_units_begin(&units, pkt.data(), len, &aac) > 0) {
            while (h264_aac_units_next(&units, &hdr, audio_out.data(),
                                       static_cast<uint32_t>(audio_out.size())) == 1) {
                volatile uint8_t sink = hdr.data[hdr.length - 1];
                (void)sink;
            }
        }
        copy = pkt;
        h264_g711_fill(&hdr, copy.data(), len, 0, {NET_DEV_MEDIA_CODEC_G711A, 1, 1});
    }
    return 0;
}
