// The packet dispatcher and its handlers under libFuzzer: every datagram a
// session can receive, from a server, its peer or a stranger, in each state.
//
// Input: byte 0 picks the session (client connecting, device connecting, client
// connected) and byte 1 the source; the rest is the datagram.
#include <arpa/inet.h>

#include <cstring>
#include <memory>

#include "session.h"

using namespace luntro;

namespace {

const sockaddr_in kServer = MakeAddr(htonl(0x7F000001), 32100);
const sockaddr_in kPeer = MakeAddr(htonl(0x7F000002), 40000);
const sockaddr_in kStranger = MakeAddr(htonl(0x7F000003), 40001);

std::unique_ptr<CSession> make(uint8_t role, bool connected) {
    SessionConfig cfg;
    cfg.role = role;
    cfg.did = "ABCD-000001-EFGH";
    cfg.svrNmb = 1;
    cfg.servers[0] = kServer;
    cfg.channels = 4;
    cfg.queuePackets = 16;
    int result = 0;
    auto s = CSession::Create(cfg, std::make_shared<Params>(), result);
    if (s && connected) s->MarkConnected(kPeer);
    return s;
}

std::unique_ptr<CSession> g_sessions[3];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int which = data[0] % 3;
    auto& s = g_sessions[which];
    // A session that ended (closed by a fuzzed packet) is made again.
    if (!s || s->GetState() < 0)
        s = make(which == 1 ? P2P_ROLE_DEVICE : P2P_ROLE_CLIENT, which == 2);
    if (!s) return 0;
    PktBuf* b = PktBuf_New();
    size_t n = std::min(size - 2, kMaxDatagram);
    memcpy(b->bytes, data + 2, n);
    b->len = uint16_t(n);
    const sockaddr_in* from[] = {&kServer, &kPeer, &kStranger};
    b->addr = *from[data[1] % 3];
    b->time = QEL_Now();
    if (n < kPktHeader) {
        PktBuf_Free(b);
        return 0;
    }
    s->dispatch_packet(b);
    // Drain what data reached the channels, as a reader would.
    char out[2048];
    for (uint8_t c = 0; c < 4; ++c) s->ChannelRead(c, out, sizeof out);
    return 0;
}
