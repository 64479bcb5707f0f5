// The UDP packet format: a 4-byte header (0xF1, type, body length big-endian)
// and a body per type; the packet buffer that carries one datagram through the
// queues; one builder per packet type. Every reader here checks the datagram's
// length before it reads a field.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "qel_global.h"

namespace luntro {

constexpr size_t kPktHeader = 4;
constexpr size_t kDrwHeader = 4;
constexpr size_t kMaxPayload = 1024;
constexpr size_t kMaxDatagram = kPktHeader + kDrwHeader + kMaxPayload;  // 1032
constexpr size_t kMaxAcksPerPacket = 24;
constexpr uint8_t kMagicByte = 0xF1;

enum PktType : uint8_t {
    PKT_Hello = 0x00,
    PKT_HelloAck = 0x01,
    PKT_RlyDetect = 0x02,
    PKT_RlyDetectAck = 0x03,
    PKT_DevLgn = 0x10,
    PKT_DevLgnAck = 0x11,
    PKT_P2PReq = 0x20,
    PKT_P2PReqAck = 0x21,
    PKT_LanSearch = 0x30,
    PKT_LanSearchExt = 0x32,
    PKT_LanSearchExtAck = 0x33,
    PKT_PunchTo = 0x40,
    PKT_Punch = 0x41,
    PKT_P2PRdy = 0x42,
    PKT_ListReq = 0x67,
    PKT_RlyList = 0x69,
    PKT_RlyHello = 0x70,
    PKT_RlyHelloAck = 0x71,
    PKT_RlyPort = 0x72,
    PKT_RlyPortAck = 0x73,
    PKT_RlyReq = 0x80,
    PKT_RlyReqAck = 0x81,
    PKT_HelloTo = 0x82,
    PKT_HelloToAck = 0x83,
    PKT_RlyRdy = 0x84,
    PKT_SDevFlag = 0x90,
    PKT_SDevLgn = 0x91,
    PKT_Drw = 0xD0,
    PKT_DrwAck = 0xD1,
    PKT_Alive = 0xE0,
    PKT_AliveAck = 0xE1,
    PKT_Close = 0xF0,
};

// One datagram. Owned by exactly one holder at a time: the receive thread, a
// handler, a channel queue or the sent queue.
struct PktBuf {
    PktBuf* prev = nullptr;
    PktBuf* next = nullptr;
    uint16_t len = 0;  // bytes on the wire, header included
    uint16_t rto = 0;  // data packets: retransmission time-out at the first send, ms
    uint16_t sendCount = 0;
    uint16_t retransmitted = 0;
    uint16_t gapResends = 0;
    int fd = -1;         // data packets: the socket they leave on
    sockaddr_in addr{};  // source of a received packet, destination of one to send
    TimeVal time;        // receive time, or the last send of a data packet
    uint8_t bytes[kMaxDatagram] = {};
};

PktBuf* PktBuf_New();
void PktBuf_Free(PktBuf* buf);

// 16-byte address as packets carry it: family (u16 big-endian), port and
// address little-endian, 8 zero bytes.
void PktAddr_Put(uint8_t* out, const sockaddr_in& a);
sockaddr_in PktAddr_ToSockAddr(const uint8_t* in);

int Pkt_PutHeader(uint8_t* out, uint8_t type, uint16_t bodyLength);
// Body length of a received datagram (the wire size less the header); 0 for a
// datagram no longer than its header.
inline size_t Pkt_BodySize(const PktBuf& b) { return b.len > kPktHeader ? b.len - kPktHeader : 0; }
inline const uint8_t* Pkt_Body(const PktBuf& b) { return b.bytes + kPktHeader; }

// Server result: 0, -4, -6, -8, -9031, or -9 for any other value; -9 also for a
// body too short to hold one.
int Pkt_ResultCode(const PktBuf& b);
// Result bytes a server writes for a code (the inverse of Pkt_ResultCode).
void Pkt_PutResult(uint8_t* out, int code);

// Builders: write the packet into `buf` (bytes and len); give its total length.
int pack_empty(PktBuf& buf, uint8_t type);
int pack_did(PktBuf& buf, uint8_t type, const DidRecord& did);
int pack_devLgn(PktBuf& buf, const DidRecord& did, uint16_t natType, uint16_t version,
                const sockaddr_in& lan);
int pack_p2pReq(PktBuf& buf, const DidRecord& did, const sockaddr_in& lan);
int pack_lanSearchExtAck(PktBuf& buf, const DidRecord& did, const char* nodeName);
int pack_rlyPortAck(PktBuf& buf, const char magic[4], uint16_t portNetworkOrder);
int pack_rlyReq(PktBuf& buf, const DidRecord& did, const sockaddr_in& relay, const char magic[4]);
int pack_helloToAck(PktBuf& buf, const char magic[4], const DidRecord& did, int32_t bCorD);
int pack_drw(PktBuf& buf, uint8_t channel, uint16_t seq, const void* data, size_t n);
int pack_drwAck(PktBuf& buf, uint8_t channel, const uint16_t* seqs, size_t n);
int pack_addr(PktBuf& buf, uint8_t type, const sockaddr_in& a);  // HelloAck, PunchTo, SDevLgn
int pack_result(PktBuf& buf, uint8_t type, int code);            // the servers' answers

// Fields of a data packet (the caller checked Pkt_BodySize >= 4).
inline uint8_t Drw_Channel(const PktBuf& b) { return b.bytes[5]; }
inline uint16_t Drw_Seq(const PktBuf& b) { return uint16_t(b.bytes[6] << 8 | b.bytes[7]); }
inline size_t Drw_Payload(const PktBuf& b) {
    return b.len > kPktHeader + kDrwHeader ? b.len - kPktHeader - kDrwHeader : 0;
}
inline uint32_t Drw_Key(const PktBuf& b) {
    return uint32_t(b.bytes[4]) << 24 | uint32_t(b.bytes[5]) << 16 | uint32_t(b.bytes[6]) << 8 |
           b.bytes[7];
}

}  // namespace luntro
