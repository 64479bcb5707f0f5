// A whole download connection as a device sends it: "$c" frames, message heads,
// data packets, then the reassembly and frame conversions of every payload kind.
// Whatever the lengths say, nothing is read or written outside what arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/byte_reader.h"
#include "data_io.h"
#include "data_trans.h"
#include "vcx_data_payload.h"

namespace {

uint64_t g_sum;

void touch(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) g_sum += p[i];
}

void unit(int kind, const uint8_t* u, uint32_t len) {
    touch(u, len);
    _NET_DEV_MEDIA_FRAME f;
    int r = -1;
    if (kind == VCX_PK_NVR) r = vcx_frame_nvr2qiv(u, len, &f);
    if (kind == VCX_PK_IPC) r = vcx_frame_ipc2qiv(u, len, &f);
    if (kind == VCX_PK_CMS) r = vcx_frame_cms2qiv(u, len, &f);
    if (r == 0) {
        if (f.data < u || f.data + f.length > u + len) abort();
        touch(f.data, f.length);
    }
    const uint8_t* body;
    uint32_t n;
    if (vcx_file_body(u, len, &body, &n) == 0) touch(body, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vcx_reasm down, snap;
    size_t off = 0;
    while (size - off >= DATA_FRAME_HEAD) {
        uint32_t flen = base::be16(data + off + 2);
        if (flen > DATA_FRAME_MAX || flen > size - off - DATA_FRAME_HEAD) break;
        const uint8_t* msg = data + off + DATA_FRAME_HEAD;
        off += DATA_FRAME_HEAD + flen;
        // The session's own check before a message reaches its owner.
        if (flen < DATA_MSG_HEAD || base::be32(msg + 8) > flen - DATA_MSG_HEAD) continue;
        uint32_t blen = base::be32(msg + 8);
        const uint8_t* body = msg + DATA_MSG_HEAD;
        uint16_t id = base::be16(msg);
        if (id == VCX_DT_TALK_AUDIO) {
            _NET_DEV_MEDIA_FRAME f;
            if (vcx_audio_decode(body, blen, &f) == 0) touch(f.data, f.length);
            continue;
        }
        vcx_packet p;
        if (vcx_packet_parse(body, blen, &p) != 0) continue;
        if (id == VCX_DT_SNAP_DATA)
            vcx_reasm_feed(&snap, VCX_PK_SNAP, p.number, p.chunk, p.length, false, unit);
        else
            vcx_reasm_feed(&down, p.kind, p.number, p.chunk, p.length, true, unit);
        if (down.buf.size() > VCX_REASM_MAX || snap.buf.size() > VCX_REASM_MAX) abort();
    }
    return 0;
}
