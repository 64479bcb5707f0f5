/*
 * Maps the Glink transport calls onto the C functions of luntro.h and turns their results into
 * byte counts or negative codes. Start has to succeed before Connect or Listen can open a session,
 * and the handle they return is what Write, Read, Queued, Peer and Close take. One object serves
 * the whole process, so its start count spans all users.
 */
#include "glnk_luntro_transport.h"

#include <arpa/inet.h>

#include <climits>
#include <cstring>

#include "luntro.h"

namespace glnk {

int LuntroTransport::Start(const std::string& servers) {
    std::lock_guard<std::mutex> g(lock_);
    if (users_ == 0) {
        int r = P2P_Init(servers.c_str(), kSessions, kChannels, 0, 0, "glink");
        // An engine that was already initialised is accepted, but owner_ stays false and the last
        // Stop leaves it running. Other failures return before the count rises, so a failed Start
        // must not be paired with a Stop.
        if (r != 0 && r != ERROR_KQKQ_ALREADY_INIT) return r;
        owner_ = r == 0;
    }
    ++users_;
    return 0;
}

void LuntroTransport::Stop() {
    std::lock_guard<std::mutex> g(lock_);
    if (users_ == 0 || --users_ > 0) return;
    if (owner_) P2P_DeInit();
    owner_ = false;
}

int LuntroTransport::Connect(const std::string& gid, int timeout_s) {
    // Flag 1: a device on the same LAN is also looked for directly.
    return P2P_Connect(gid.c_str(), 1, 0, timeout_s);
}

int LuntroTransport::Listen(const std::string& gid, int timeout_s) {
    // Flag 1: the device registers its id with the servers while it waits.
    return P2P_Listen(gid.c_str(), uint32_t(timeout_s), 0, 1);
}

void LuntroTransport::Break(const std::string& gid) { P2P_Break(0, gid.c_str()); }

int LuntroTransport::Write(int session, int channel, const void* data, size_t size,
                           int timeout_ms) {
    if (size > size_t(INT32_MAX)) return ERROR_KQKQ_BAD_ARGUMENT;
    int32_t r = P2P_Write(session, uint8_t(channel), static_cast<const char*>(data), int32_t(size),
                          uint32_t(timeout_ms));
    // A write cut by its time limit may have queued a part: the stream is broken either way.
    if (r >= 0 && r != int32_t(size)) return ERROR_KQKQ_TIMEOUT;
    return r;
}

int LuntroTransport::Read(int session, int channel, void* data, size_t size, int timeout_ms) {
    if (size > size_t(INT32_MAX)) return ERROR_KQKQ_BAD_ARGUMENT;
    // Goes in as the buffer's capacity and comes back as the bytes read.
    int32_t n = int32_t(size);
    int32_t r =
        P2P_Read(session, uint8_t(channel), static_cast<char*>(data), &n, uint32_t(timeout_ms));
    // A timeout is not an error here: 3 bytes of 10 asked give 3, and none give 0.
    if (r == 0 || r == ERROR_KQKQ_TIMEOUT) return n < 0 ? 0 : n;
    return r;
}

int64_t LuntroTransport::Queued(int session, int channel) {
    uint32_t write_size = 0, read_size = 0;
    if (P2P_ChannelBufferCheck(session, uint8_t(channel), &write_size, &read_size) < 0) return -1;
    return int64_t(write_size);
}

PeerInfo LuntroTransport::Peer(int session) {
    PeerInfo p;
    SessionInfo info{};
    if (KQKQ_Check(session, &info) < 0) return p;
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    // Already in network order, as in_addr needs; only the port is swapped.
    a.s_addr = info.remoteAddr.addr;
    inet_ntop(AF_INET, &a, text, sizeof text);
    p.ip = text;
    p.port = ntohs(info.remoteAddr.port);
    p.mode = info.netType ? 1 : 0;
    return p;
}

void LuntroTransport::Close(int session) { P2P_Close(session, 0); }

std::shared_ptr<Transport> luntro_transport() {
    static auto t = std::make_shared<LuntroTransport>();
    return t;
}

}  // namespace glnk
