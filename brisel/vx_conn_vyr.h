// The binary family: the log-in connection (24-byte headers, parameters, alarms) and
// the live stream and talk sessions, each on a TCP connection of its own with media
// frames split into numbered parts.
#pragma once

#include <condition_variable>

#include "vx_conn_sock.h"
#include "vx_wire_vyr.h"

namespace brisel {

// The family's sequence counter, shared by all its objects.
uint32_t vyr_next_seq();

class CVxConnVyr : public CVxConnSock {
public:
    static constexpr int kAlarmRecord = 44;

    CVxConnVyr() : CVxConnSock(ZOLT_PROTOCOL_BINARY, 2000) {}

    int SetParam(int channel, int id, const void* rec, int size, int wait) override;
    std::shared_ptr<CVxSession> StreamOpen(int port, int channel, int level, ZoltFrameCallback cb,
                                           void* user, int handle) override;
    std::shared_ptr<CVxSession> TalkOpen(int port, const int formats[4], ZoltFrameCallback cb,
                                         void* user, int handle) override;

protected:
    bool SendLogin() override;
    bool SendHeart() override;
    void SendLogout() override;
    bool OnClientMsg() override;
    void PostLost(bool silent) override;
    uint32_t NextSeq() override { return vyr_next_seq(); }
    std::vector<uint8_t> GetParamMessage(int channel, int id, const void* buf, int size,
                                         uint32_t seq) override;

private:
    std::vector<uint8_t> payload_;  // receive thread only
};

// What a binary-family media session connects with.
struct VyrMediaArgs {
    std::string ip;
    int port = 6080;
    std::string user, password;
    int channel = 0;
    int level = 0;
    int interval = 5;
    ZoltEventCallback cb = nullptr;
    void* cb_user = nullptr;
};

// One live stream or talk session of the binary family.
class CVxMediaTcpVyr : public CVxSession {
public:
    CVxMediaTcpVyr(bool talk, int handle, const VyrMediaArgs& args);
    bool Open(ZoltFrameCallback cb, void* user);
    // Stream control: code 1 sends 0x1005.
    int Command(int code);
    // Talk: one frame of one part; bytes sent or a negative code.
    int Send(const void* data, int len);
    void Close() override;

private:
    void Poll() override;
    void Post(int type);
    // Numbers and writes one message of this session in one step (VxSock::SendBuilt).
    int SendNumbered(uint16_t cmd, uint8_t channel, const void* payload, size_t len,
                     int timeout_ms);
    bool ReadOnce();
    bool Deliver();

    const bool talk_;
    VyrMediaArgs args_;  // written before the thread starts
    const char* Name() const { return talk_ ? "CVxTalkTcpVyr" : "CVxStreamTcpVyr"; }

    VxSock sock_;
    base::LogLimit diag_;  // lines the device can repeat at will
    std::mutex cb_mutex_;
    std::condition_variable cb_cv_;
    ZoltFrameCallback cb_ = nullptr;  // guarded by cb_mutex_
    void* cb_user_ = nullptr;         // guarded by cb_mutex_
    bool delivering_ = false;         // guarded by cb_mutex_
    std::atomic<bool> closed_{false};
    uint32_t talk_frame_id_ = 0;  // taken under the socket's send lock (Send)
    // Receive thread only:
    int state_ = -1;  // -1 connecting, 0 open answer expected, 1 frame header, 2 parts
    uint64_t last_recv_ = 0;
    uint64_t connect_start_ = 0;
    int interval_ = 5;
    bool fail_told_ = false;  // this connection's failure was posted (once per attempt)
    VyrFrameAssembler asm_;
};

}  // namespace brisel
