/*
 * Sends device searches and settings over UDP in one of two wire formats and passes the answers to
 * the caller's callback. CVxMuliticast maps handles to slots, each holding a CVxMuSocket with its
 * own socket and thread. Open must come first: it reserves a slot, joins the group and starts the
 * thread. Search and Set then arm a deadline and send, while Poll on the thread receives, matches
 * answers to the request and disarms the deadline, or reports a timeout and closes the socket. The
 * encode and walk functions hold the wire layouts.
 */
#include "vx_multicast.h"

#include "base/thread_count.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "base/byte_reader.h"
#include "base/text_cut.h"
#include "vx_log.h"
#include "vx_session.h"
#include "vx_util.h"
#include "vx_wire_vyr.h"

namespace brisel {

namespace {
// Two 32-byte names, five 32-bit numbers, two more 32-byte texts and the data length: 64 + 20 + 64
// + 4 = 152.
constexpr size_t kRecordHead = 152;
// Larger than the biggest UDP payload over IPv4 (65507 bytes), so a received datagram is not cut.
constexpr size_t kMaxDatagram = 65536;
constexpr size_t kMaxSetData = 8192;

void put_text(uint8_t* field, size_t size, const std::string& text) {
    memset(field, 0, size);
    base::copy_text(reinterpret_cast<char*>(field), size, text.data(), text.size());
}
// A field filled to its last byte has no terminator, so the search for one is bounded by the
// field's size.
std::string get_text(const uint8_t* field, size_t size) {
    size_t n = strnlen(reinterpret_cast<const char*>(field), size);
    return std::string(reinterpret_cast<const char*>(field), n);
}
}  // namespace

std::vector<uint8_t> kwz_search_encode(const KwzSearchRecord& r) {
    std::vector<uint8_t> out(kRecordHead + r.data.size(), 0);
    uint8_t* p = out.data();
    put_text(p, 32, r.src);
    put_text(p + 32, 32, r.dst);
    base::put_le32(p + 64, r.command);
    base::put_le32(p + 68, r.seq);
    base::put_le32(p + 72, r.kind);
    base::put_le32(p + 76, r.port);
    base::put_le32(p + 80, r.result);
    put_text(p + 84, 32, r.user);
    put_text(p + 116, 32, r.password);
    base::put_le32(p + 148, uint32_t(r.data.size()));
    if (!r.data.empty()) memcpy(p + kRecordHead, r.data.data(), r.data.size());
    return out;
}

bool kwz_search_walk(const uint8_t* p, size_t len,
                     const std::function<void(const KwzSearchRecord&, const uint8_t*)>& each) {
    size_t at = 0;
    while (at < len) {
        if (len - at < kRecordHead) return false;
        const uint8_t* q = p + at;
        uint32_t dlen = base::le32(q + 148);
        // Compared by subtraction, so a huge length cannot wrap: with 300 bytes left, 148 bytes of
        // data pass and 149 end the walk. Records before the bad one have already been handed to
        // `each`.
        if (dlen > len - at - kRecordHead) return false;
        KwzSearchRecord r;
        r.src = get_text(q, 32);
        r.dst = get_text(q + 32, 32);
        r.command = base::le32(q + 64);
        r.seq = base::le32(q + 68);
        r.kind = base::le32(q + 72);
        r.port = base::le32(q + 76);
        r.result = base::le32(q + 80);
        r.user = get_text(q + 84, 32);
        r.password = get_text(q + 116, 32);
        r.data.assign(q + kRecordHead, q + kRecordHead + dlen);
        each(r, q + kRecordHead);
        at += kRecordHead + dlen;
    }
    return true;
}

int vyr_search_walk(const uint8_t* p, size_t len, uint32_t number,
                    const std::function<void(const uint8_t*)>& each) {
    size_t at = 0;
    // `at` moves on only after 144 bytes were seen to be there, so it cannot pass `len` and the
    // subtraction cannot wrap.
    while (len - at >= kVyrHeaderSize) {
        VyrHeader h;
        if (!vyr_parse_header(p + at, &h)) return -36;
        if (h.command == kVyrCmdSearchEnd && h.seq == number) return 0;
        // A message of another search or command ends the walk without an error, and what follows
        // it in the datagram is not looked at.
        if (h.command != kVyrCmdSearch || h.seq != number) return 0;
        if (len - at < 144) return 0;
        // A reply is a fixed 144 bytes: the header, 16 bytes that are not passed on, then the
        // device data.
        each(p + at + kVyrHeaderSize + 16);
        at += 144;
    }
    return 0;
}

// One search object. Search and Set run on the caller's thread and Poll on the object's own; the
// two sides share the request's state through the atomics below.
class CVxMuSocket : public VxThread {
public:
    CVxMuSocket(int handle, int protocol, ZoltSearchCallback cb, void* user)
        : handle_(handle), protocol_(protocol), cb_(cb), user_(user) {
        // The id is what XML answers are matched by, so it must fit the record's 32-byte field
        // whole; at its longest it has 28 characters. A tick of 123456 and a draw of 41 give
        // "vyr#0000000000123456#42".
        std::mt19937 rng(unsigned(time(nullptr)) ^ unsigned(vx_tick()));
        char id[64];
        snprintf(id, sizeof id, "vyr#%016llu#%d", (unsigned long long)vx_tick(),
                 int(rng() % 100) + 1);
        id_ = id;
    }

    bool Join(uint32_t group, int port) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        // From here sock_ owns the descriptor, so the failure returns below leave it open for Stop
        // to close.
        sock_.Attach(fd);
        // Binary searches all bind the same port, and a second one could not do so without this
        // option.
        int one = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
            vx_log("ERRROR : setsockopt(SO_REUSEADDR) ");
            return false;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(protocol_ == ZOLT_PROTOCOL_BINARY ? 47864 : 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            vx_log("ERRROR : bind ");
            return false;
        }
        // An XML search binds port 0 and the system picks one; it is read back because each record
        // sent carries it.
        socklen_t alen = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &alen);
        local_port_ = ntohs(a.sin_port);
        group_ = group;
        port_ = port;
        if ((group >> 28) == 0xE) {
            ip_mreq m{};
            m.imr_multiaddr.s_addr = htonl(group);
            m.imr_interface.s_addr = htonl(INADDR_ANY);
            if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
                vx_log("ERRROR : setsockopt(IP_ADD_MEMBERSHIP) ");
                return false;
            }
        }
        // One option governs multicast datagrams and the other unicast ones, and the group may be
        // either.
        int ttl = 1;
        if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
            setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) {
            vx_log("ERRROR : setsockopt(IP_MULTICAST_TTL) ");
            return false;
        }
        sock_.SetBuffers(1 << 20, 128 << 10);
        return StartThread();
    }

    int Search(int timeout_s) {
        std::vector<uint8_t> m;
        if (protocol_ == ZOLT_PROTOCOL_BINARY) {
            // Cut to 31 bits so that it stays non-negative when Report passes it as an int. A tick
            // of 0x180000005 gives 5. It is stored before the send, and Poll ignores replies that
            // carry another number.
            number_.store(uint32_t(vx_tick()) & 0x7FFFFFFFu);
            uint8_t payload[16] = {};
            // The port that Join binds for this protocol.
            base::put_le16(payload + 4, 47864);
            VyrHeader h;
            h.command = kVyrCmdSearch;
            h.seq = number_.load();
            m = vyr_message(h, payload, sizeof payload);
        } else {
            KwzSearchRecord r;
            r.src = id_;
            // A fixed name, as the devices are not known yet; an answer is accepted only when its
            // own destination is id_.
            r.dst = "general_dst";
            r.command = 1;
            r.seq = seq_++;
            r.kind = 2;
            r.port = uint32_t(local_port_);
            last_command_.store(1);
            m = kwz_search_encode(r);
        }
        return SendArmed(m, timeout_s);
    }

    int Set(int command, const char* dst, const char* user, const char* password, const void* data,
            int len, int timeout_s) {
        if (protocol_ == ZOLT_PROTOCOL_BINARY) return ZOLT_ERR_DEVICE_SET;
        // 8192 bytes are accepted and 8193 refused; a null pointer is accepted only with length 0.
        if (len < 0 || size_t(len) > kMaxSetData || (len > 0 && !data)) return ZOLT_ERR_SEND;
        KwzSearchRecord r;
        r.src = id_;
        r.dst = dst ? dst : "";
        r.command = uint32_t(command);
        r.seq = seq_++;
        r.kind = 1;
        r.port = uint32_t(local_port_);
        r.user = user ? user : "";
        r.password = password ? password : "";
        if (len > 0)
            r.data.assign(static_cast<const uint8_t*>(data),
                          static_cast<const uint8_t*>(data) + len);
        // Kept for a timeout or receive error, which has no answer to take the command from.
        last_command_.store(uint32_t(command));
        return SendArmed(kwz_search_encode(r), timeout_s);
    }

    void Stop() {
        // The thread goes first, so Poll is no longer using the socket when it is closed.
        StopThread();
        sock_.Close();
    }

private:
    // Arms the deadline before sending: an answer may arrive before SendTo returns, and arming
    // afterwards would undo its disarming and report a false timeout. A timeout of 0 or less
    // counts as one second. A failed send disarms it, so the caller gets the error code and no
    // timeout report as well.
    int SendArmed(const std::vector<uint8_t>& m, int timeout_s) {
        timeout_ms_.store(uint64_t(timeout_s > 0 ? timeout_s : 1) * 1000);
        asked_.store(vx_tick());
        if (!sock_.SendTo(m.data(), m.size(), group_, port_)) {
            asked_.store(0);
            return ZOLT_ERR_SEND;
        }
        return 0;
    }

    void Report(int code, int number, void* p1, void* p2, int len) {
        if (!cb_) return;
        base::InCallback marked;
        cb_(handle_, protocol_, code, number, p1, p2, len, user_);
    }

    // One turn of the thread: first the deadline, then at most one datagram.
    void Poll() override {
        uint64_t asked = asked_.load();
        if (asked && vx_tick() - asked > timeout_ms_.load()) {
            asked_.store(0);
            // Only Join attaches a socket, so after a timeout the handle must be closed and a new
            // one opened to search again.
            sock_.Close();
            if (protocol_ == ZOLT_PROTOCOL_BINARY) {
                vx_log("CVxMuSockVyr LastRecv OverTime");
                Report(-15, int(number_.load()), nullptr, nullptr, 0);
            } else {
                vx_log("CVxMuSockKWZ LastRecv OverTime");
                Report(1, int(last_command_.load()), nullptr, nullptr, 0);
            }
            return;
        }
        if (!sock_.WaitReadable(10)) {
            // With the socket closed there is nothing to wait on; the sleep of 10 ms keeps the
            // thread from spinning until Stop.
            if (!sock_.IsOpen()) usleep(10000);
            return;
        }
        std::vector<uint8_t> buf(kMaxDatagram);
        ssize_t n = recv(sock_.fd(), buf.data(), buf.size(), MSG_DONTWAIT);
        if (n < 0) {
            sock_.Close();
            Report(protocol_ == ZOLT_PROTOCOL_BINARY ? -14 : 2, int(last_command_.load()), nullptr,
                   nullptr, 0);
            return;
        }
        if (protocol_ == ZOLT_PROTOCOL_BINARY) {
            int r = vyr_search_walk(buf.data(), size_t(n), number_.load(), [&](const uint8_t* rep) {
                // The first reply disarms the deadline, so a search that found one device does not
                // end in a timeout.
                asked_.store(0);
                uint8_t copy[48];
                memcpy(copy, rep, sizeof copy);
                // The callback gets the first 48 bytes as a copy and all 104 in the receive
                // buffer. Both are gone once the datagram is done with, so a host that needs them
                // later must copy them.
                Report(0, int(number_.load()), copy, const_cast<uint8_t*>(rep), 104);
            });
            if (r < 0) {
                sock_.Close();
                Report(r, int(number_.load()), nullptr, nullptr, 0);
            }
        } else {
            kwz_search_walk(buf.data(), size_t(n),
                            [&](const KwzSearchRecord& r, const uint8_t* data) {
                                // Other searchers' records can reach this socket too; they are
                                // skipped and leave the deadline armed.
                                if (r.dst != id_) return;
                                asked_.store(0);
                                char src[32] = {};
                                base::copy_text(src, sizeof src, r.src.c_str());
                                Report(int(r.result), int(r.command), src,
                                       const_cast<uint8_t*>(data), int(r.data.size()));
                            });
        }
    }

    const int handle_;
    const int protocol_;
    ZoltSearchCallback cb_;
    void* user_;
    std::string id_;
    VxSock sock_;
    uint32_t group_ = 0;  // written by Join before the thread starts
    int port_ = 0;
    int local_port_ = 0;
    std::atomic<uint32_t> seq_{0};
    std::atomic<uint32_t> number_{0};
    std::atomic<uint32_t> last_command_{1};
    // Tick of the last request still without an answer; 0 when none is pending.
    std::atomic<uint64_t> asked_{0};
    std::atomic<uint64_t> timeout_ms_{1000};
};

CVxMuliticast& vx_multicast() {
    static CVxMuliticast* m = new CVxMuliticast;  // lives as long as the process
    return *m;
}

void CVxMuliticast::Start() {}

void CVxMuliticast::Stop() {
    // The sockets are moved out under the lock and stopped after it: stopping joins a thread whose
    // callback may be calling Search or Set, which need the same mutex.
    std::shared_ptr<CVxMuSocket> all[kSlots];
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (int i = 0; i < kSlots; ++i) {
            all[i] = std::move(slots_[i]);
            reserved_[i] = false;
        }
    }
    for (auto& s : all)
        if (s) s->Stop();
}

// Handle 1 is slot 0. The returned reference keeps the object alive while the caller uses it, even
// if Close empties the slot meanwhile.
std::shared_ptr<CVxMuSocket> CVxMuliticast::Get(int handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (handle < 1 || handle > kSlots) return nullptr;
    return slots_[handle - 1];
}

int CVxMuliticast::Open(const char* group, int port, ZoltSearchCallback cb, void* user,
                        int protocol, int* out) {
    if (out) *out = 0;
    if (protocol != ZOLT_PROTOCOL_XML && protocol != ZOLT_PROTOCOL_BINARY) return 0;
    uint32_t g = 0;
    if (!vx_parse_ipv4(group, &g) || port <= 0 || port > 65535) return 0;
    int handle = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (int i = 0; i < kSlots; ++i)
            if (!slots_[i] && !reserved_[i]) {
                // Join runs without the lock, so the mark keeps a second Open from taking the same
                // slot. Until the object is stored, Search and Set on this handle return
                // ZOLT_ERR_SEARCH.
                reserved_[i] = true;
                handle = i + 1;
                break;
            }
    }
    if (!handle) return 0;
    // Written before the thread starts, and left in place when the join fails: Open then returns
    // 0, but the caller still has the handle to close.
    if (out) *out = handle;
    auto s = std::make_shared<CVxMuSocket>(handle, protocol, cb, user);
    bool ok = s->Join(g, port);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A failed join keeps the slot until ZoltMBClose, as the handle was handed out.
        slots_[handle - 1] = s;
    }
    if (!ok) {
        s->Stop();  // without the lock: a stop joins the search's thread
        return 0;
    }
    return handle;
}

int CVxMuliticast::Search(int handle, int timeout_s) {
    auto s = Get(handle);
    return s ? s->Search(timeout_s) : ZOLT_ERR_SEARCH;
}

int CVxMuliticast::Set(int handle, int command, const char* dst_id, const char* user,
                       const char* password, const void* data, int len, int timeout_s) {
    auto s = Get(handle);
    return s ? s->Set(command, dst_id, user, password, data, len, timeout_s) : ZOLT_ERR_SEARCH;
}

// Returns 0 for every handle, including one out of range or closed already.
int CVxMuliticast::Close(int handle) {
    std::shared_ptr<CVxMuSocket> s;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (handle < 1 || handle > kSlots) return 0;
        s = std::move(slots_[handle - 1]);
        reserved_[handle - 1] = false;
    }
    if (s) s->Stop();
    return 0;
}

}  // namespace brisel
