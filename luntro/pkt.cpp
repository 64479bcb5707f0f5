/*
 * Builds outgoing datagrams and converts socket addresses and server result codes to and from
 * their wire form. A builder with a body writes it from byte 4 on, leaving room for the header,
 * and then calls finish, which fills in the header and the buffer's length. Offsets are written
 * out as numbers, so resizing one field means moving those behind it and changing the size given
 * to finish. No state is kept between calls.
 */
#include "pkt.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>

#include "base/byte_reader.h"

namespace luntro {

// Gives nullptr instead of throwing when memory is short, so callers must test the result.
PktBuf* PktBuf_New() { return new (std::nothrow) PktBuf(); }
void PktBuf_Free(PktBuf* buf) { delete buf; }

void PktAddr_Put(uint8_t* out, const sockaddr_in& a) {
    memset(out, 0, 16);
    base::put_be16(out, AF_INET);
    // Port and address go through host order first, so the bytes are the same on every machine:
    // port 0x1F90 is written 90 1F, address value 0x01020304 as 04 03 02 01.
    base::put_le16(out + 2, ntohs(a.sin_port));
    base::put_le32(out + 4, ntohl(a.sin_addr.s_addr));
}

sockaddr_in PktAddr_ToSockAddr(const uint8_t* in) {
    return MakeAddr(htonl(base::le32(in + 4)), base::le16(in + 2));
}

int Pkt_PutHeader(uint8_t* out, uint8_t type, uint16_t bodyLength) {
    out[0] = kMagicByte;
    out[1] = type;
    base::put_be16(out + 2, bodyLength);
    return 4;
}

namespace {
int finish(PktBuf& buf, uint8_t type, size_t body) {
    Pkt_PutHeader(buf.bytes, type, uint16_t(body));
    // Both lengths come from one body size: 36 puts 36 in the header and 40 in len.
    buf.len = uint16_t(kPktHeader + body);
    return buf.len;
}

struct ResultRow {
    uint8_t first;
    int code;
};
constexpr ResultRow kResults[] = {{0x00, 0}, {0xFF, -4}, {0xFE, -6}, {0xFD, -8}, {0xFC, -9031}};
}  // namespace

int Pkt_ResultCode(const PktBuf& b) {
    if (Pkt_BodySize(b) < 4) return -9;
    uint32_t v = base::be32(Pkt_Body(b));
    for (const ResultRow& r : kResults)
        if (v == uint32_t(r.first) << 24) return r.code;
    return -9;
}

void Pkt_PutResult(uint8_t* out, int code) {
    uint8_t first = 0xF7;  // any value the table does not name reads as -9
    for (const ResultRow& r : kResults)
        if (r.code == code) first = r.first;
    out[0] = first;
    out[1] = out[2] = out[3] = 0;
}

int pack_empty(PktBuf& buf, uint8_t type) { return finish(buf, type, 0); }

int pack_did(PktBuf& buf, uint8_t type, const DidRecord& did) {
    memcpy(buf.bytes + 4, &did, 20);
    return finish(buf, type, 20);
}

int pack_devLgn(PktBuf& buf, const DidRecord& did, uint16_t natType, uint16_t version,
                const sockaddr_in& lan) {
    uint8_t* b = buf.bytes + 4;
    memcpy(b, &did, 20);
    base::put_le16(b + 20, natType);
    base::put_be16(b + 22, version);
    PktAddr_Put(b + 24, lan);
    return finish(buf, PKT_DevLgn, 40);
}

int pack_p2pReq(PktBuf& buf, const DidRecord& did, const sockaddr_in& lan) {
    memcpy(buf.bytes + 4, &did, 20);
    PktAddr_Put(buf.bytes + 24, lan);
    return finish(buf, PKT_P2PReq, 36);
}

int pack_lanSearchExtAck(PktBuf& buf, const DidRecord& did, const char* nodeName) {
    memcpy(buf.bytes + 4, &did, 20);
    memset(buf.bytes + 24, 0, 32);
    // The zeroed field pads a short name; a name of 32 or more characters fills it with no
    // terminator.
    if (nodeName) memcpy(buf.bytes + 24, nodeName, strnlen(nodeName, 32));
    return finish(buf, PKT_LanSearchExtAck, 52);
}

int pack_rlyPortAck(PktBuf& buf, const char magic[4], uint16_t portNetworkOrder) {
    memcpy(buf.bytes + 4, magic, 4);
    // Already in network order, so it is copied without a swap.
    memcpy(buf.bytes + 8, &portNetworkOrder, 2);
    buf.bytes[10] = buf.bytes[11] = 0;
    return finish(buf, PKT_RlyPortAck, 8);
}

int pack_rlyReq(PktBuf& buf, const DidRecord& did, const sockaddr_in& relay, const char magic[4]) {
    memcpy(buf.bytes + 4, &did, 20);
    PktAddr_Put(buf.bytes + 24, relay);
    memcpy(buf.bytes + 40, magic, 4);
    return finish(buf, PKT_RlyReq, 40);
}

int pack_helloToAck(PktBuf& buf, const char magic[4], const DidRecord& did, int32_t bCorD) {
    memcpy(buf.bytes + 4, magic, 4);
    memcpy(buf.bytes + 8, &did, 20);
    base::put_le32(buf.bytes + 28, uint32_t(bCorD));
    return finish(buf, PKT_HelloToAck, 28);
}

int pack_drw(PktBuf& buf, uint8_t channel, uint16_t seq, const void* data, size_t n) {
    // The excess is dropped silently, so callers must cut longer data themselves, as
    // PktQueue::Write does.
    if (n > kMaxPayload) n = kMaxPayload;
    // These four bytes are what Drw_Key reads back to match an acknowledgement.
    uint8_t* b = buf.bytes + 4;
    b[0] = 0xD1;
    b[1] = channel;
    base::put_be16(b + 2, seq);
    // With n zero, data may be null.
    if (n) memcpy(b + 4, data, n);
    return finish(buf, PKT_Drw, 4 + n);
}

int pack_drwAck(PktBuf& buf, uint8_t channel, const uint16_t* seqs, size_t n) {
    if (n > kMaxAcksPerPacket) n = kMaxAcksPerPacket;
    uint8_t* b = buf.bytes + 4;
    b[0] = 0xD1;
    b[1] = channel;
    base::put_be16(b + 2, uint16_t(n));
    for (size_t i = 0; i < n; ++i) base::put_be16(b + 4 + 2 * i, seqs[i]);
    return finish(buf, PKT_DrwAck, 4 + 2 * n);
}

int pack_addr(PktBuf& buf, uint8_t type, const sockaddr_in& a) {
    PktAddr_Put(buf.bytes + 4, a);
    return finish(buf, type, 16);
}

int pack_result(PktBuf& buf, uint8_t type, int code) {
    Pkt_PutResult(buf.bytes + 4, code);
    return finish(buf, type, 4);
}

}  // namespace luntro
