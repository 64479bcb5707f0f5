/*
 * Plays a device's side of its TCP data connections: playback of recordings and pictures, two-way
 * talk, firmware upgrade and snapshots. The accept thread hands sockets to workers, or a caller
 * lends one through serve_connection; both paths meet in serve, where Link cuts the byte stream
 * into messages and the opening message's id picks the kind of session. The fault, chunk size and
 * skipped packet are read once as a session starts, so their setters affect later connections.
 * lock_ guards the state that sessions share with the test's calls; message handlers take it
 * themselves, so pump must not run while it is held.
 */
#include "data_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/voice.h"
#include "base/byte_reader.h"
#include "devsim.h"
#include "time_picture.h"

namespace devsim {

namespace {

constexpr uint32_t kFrameMax = 61440;
constexpr uint32_t kHead = 12;

// One message as received. Id 0 is a keep-alive; the opening request must carry flag 1 and stamp
// 1, and later client messages other than keep-alives must carry stamp 0.
struct Msg {
    uint16_t id = 0;
    uint8_t flag = 0, stamp = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> body;
};

// A frame is '$', 'c', a big-endian u16 payload length, then a 12-byte head (u16 id, flag, stamp,
// u32 sequence, u32 body length) and the body. With a 4-byte body the payload length is 16 and the
// whole frame takes 20 bytes.
class Link {
public:
    // With DEVSIM_DATA_CAPTURE set to a folder, every byte sent goes to a file there too
    // (seeds for the fuzzers of the client's data connections).
    explicit Link(int fd, std::string head = {}) : fd_(fd), in_(head.begin(), head.end()) {
        // Shared by all links in the process, so each captured connection gets a file number of
        // its own. If the file cannot be opened, capture_ stays null and the link works without
        // it.
        static std::atomic<int> n{0};
        if (const char* dir = getenv("DEVSIM_DATA_CAPTURE"))
            capture_ = fopen((std::string(dir) + "/conn" + std::to_string(n++)).c_str(), "wb");
    }
    // The socket is not closed here: serve's finish does that, and only for descriptors the server
    // owns.
    ~Link() {
        if (capture_) fclose(capture_);
    }
    // 1 a message, 0 nothing within timeout_ms, -1 closed or malformed (the link is over).
    int read(Msg* m, int timeout_ms) {
        // Buffered messages come first, without touching the socket, so several that arrived in
        // one recv are handed out one per call. The timeout applies to each poll, so a message
        // arriving in pieces can take longer in total.
        for (;;) {
            if (have_whole(m)) return 1;
            pollfd p{fd_, POLLIN, 0};
            int r = poll(&p, 1, timeout_ms);
            if (r == 0) return 0;
            if (r < 0) return -1;
            uint8_t buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return -1;
            in_.insert(in_.end(), buf, buf + n);
            if (bad_) return -1;
        }
    }
    bool send(uint16_t id, uint8_t flag, const void* body, uint32_t len) {
        // The payload length covers head and body, so the largest body is 61440 - 12 = 61428
        // bytes. The stamp byte at f[7] is left 0.
        if (len + kHead > kFrameMax) return false;
        std::vector<uint8_t> f(4 + kHead + len);
        f[0] = '$';
        f[1] = 'c';
        base::put_be16(&f[2], uint16_t(kHead + len));
        base::put_be16(&f[4], id);
        f[6] = flag;
        base::put_be32(&f[8], ++seq_);
        base::put_be32(&f[12], len);
        if (len) memcpy(&f[16], body, len);
        if (capture_) fwrite(f.data(), 1, f.size(), capture_);
        size_t off = 0;
        // send may take just part of the frame, so the rest is offered again. MSG_NOSIGNAL turns a
        // closed peer into an error result instead of a SIGPIPE that would end the process.
        while (off < f.size()) {
            ssize_t n = ::send(fd_, f.data() + off, f.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += size_t(n);
        }
        return true;
    }
    bool bad() const { return bad_; }

private:
    bool have_whole(Msg* m) {
        if (in_.size() < 4) return false;
        uint32_t len = base::be16(&in_[2]);
        // Strict: the frame marker, a payload within bounds, a message head that fits.
        if (in_[0] != '$' || in_[1] != 'c' || len > kFrameMax || len < kHead) {
            bad_ = true;
            return false;
        }
        if (in_.size() < 4 + len) return false;
        const uint8_t* p = &in_[4];
        uint32_t body = base::be32(p + 8);
        uint32_t seq = base::be32(p + 4);
        // The two lengths must agree, and sequence numbers must rise, though gaps pass: after 5, a
        // 9 is taken and another 5 is not. While last_seq_ is 0 there is nothing to compare with.
        if (body != len - kHead || (seq <= last_seq_ && last_seq_ != 0)) {
            bad_ = true;
            return false;
        }
        last_seq_ = seq;
        m->id = base::be16(p);
        m->flag = p[2];
        m->stamp = p[3];
        m->seq = seq;
        m->body.assign(p + kHead, p + len);
        in_.erase(in_.begin(), in_.begin() + 4 + len);
        return true;
    }
    int fd_;
    FILE* capture_ = nullptr;
    std::vector<uint8_t> in_;
    uint32_t last_seq_ = 0;
    uint32_t seq_ = 0;
    bool bad_ = false;
};

std::vector<uint8_t> u32s(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words) base::put_be32(&b[4 * i++], w);
    return b;
}

// Decodes '%' followed by two hex digits, so "a%2Fb" becomes "a/b". An incomplete or non-hex
// escape such as "%2" or "%zz" is kept as it stands, and '+' is not turned into a space.
std::string percent_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%' && i + 2 < s.size() && isxdigit(uint8_t(s[i + 1])) &&
            isxdigit(uint8_t(s[i + 2]))) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A picture as it travels: u32 magic 0x55AA, u32 length, the bytes.
std::vector<uint8_t> picture_unit(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> u(8 + bytes.size());
    base::put_be32(&u[0], 0x55AA);
    base::put_be32(&u[4], uint32_t(bytes.size()));
    if (!bytes.empty()) memcpy(&u[8], bytes.data(), bytes.size());
    return u;
}

// One snapshot: refused (result 5 for the Refuse fault, 2 when the channel has no
// picture) or answered and sent in packets with its end mark, then the link closes.
template <class Answer, class Pump>
void serve_snapshot(Link& link, std::vector<uint8_t> unit, DataServer::Fault fault, uint32_t chunk,
                    int skip, Answer& answer, Pump& pump) {
    using Fault = DataServer::Fault;
    if (fault == Fault::Refuse || unit.empty()) {
        answer(0x0401, u32s({fault == Fault::Refuse ? 5u : 2u}));
        pump(5000, [](const Msg&) { return true; });
        return;
    }
    if (fault == Fault::Oversize) {
        // Sent whole: a client without the cap would take it.
        unit.resize(8 + (16u << 20) + 1, 0x5A);
        base::put_be32(&unit[4], (16u << 20) + 1);
        // A full packet must still fit a frame: 60000 bytes plus the 12-byte packet head and the
        // 12-byte message head stay below kFrameMax.
        chunk = 60000;
    }
    // The head and the last packet both claim 8 bytes the message does not carry: only
    // the packet's own bound tells.
    if (fault == Fault::LongChunk) base::put_be32(&unit[4], uint32_t(unit.size() - 8 + 8));
    if (!answer(0x0401, u32s({0}))) return;
    auto nothing_expected = [](const Msg&) { return false; };  // the client only keeps alive
    uint32_t number = 0;
    std::vector<uint8_t> p;
    // With nothing left to cut up, the loop is passed over and the end mark, numbered 0, follows
    // the acceptance directly.
    if (fault == Fault::EndFirst) unit.clear();
    // A unit of 1000 bytes with chunk 400 goes out as packets 0, 1 and 2 of 400, 400 and 200
    // bytes, then an end mark numbered 3. Each packet starts with a 12-byte head: u32 number,
    // kind, end flag, two zero bytes, u32 length.
    for (size_t off = 0; off < unit.size(); off += chunk) {
        if (!pump(0, nothing_expected)) return;
        if (fault == Fault::Drop && off * 2 >= unit.size()) return;
        uint32_t n = uint32_t(std::min<size_t>(chunk, unit.size() - off));
        p.assign(12 + n, 0);
        base::put_be32(&p[0], number);
        p[4] = 3;
        bool last = off + n == unit.size();
        base::put_be32(&p[8], fault == Fault::LongChunk && last ? n + 8 : n);
        memcpy(&p[12], unit.data() + off, n);
        // The number advances for a skipped packet too, so the client sees a gap. A negative skip
        // matches no packet.
        if (int(number) != skip && !link.send(0x0402, 0, p.data(), uint32_t(p.size()))) return;
        number++;
        if (fault == Fault::Slow) sleep_ms(300);
    }
    std::vector<uint8_t> end(12);
    base::put_be32(&end[0], number);
    end[5] = 1;
    link.send(0x0402, 0, end.data(), 12);  // and the link closes: one picture per session
}

}  // namespace

// Builds an image that the upgrade session accepts: a 256-byte header with the magic, the total
// size at 8 and the CRC-32 of everything after the header at 12. Equal arguments give equal bytes.
// The seed is made odd, so 2 and 3 yield the same image, and sizes below 256 are raised to 256,
// which is a header alone.
std::vector<uint8_t> make_firmware(uint32_t size, uint32_t seed) {
    if (size < 256) size = 256;
    std::vector<uint8_t> f(size);
    uint32_t x = seed | 1;
    for (uint32_t i = 256; i < size; i++) {
        x = x * 1103515245u + 12345u;
        f[i] = uint8_t(x >> 16);
    }
    memcpy(f.data(), "FWIMG1", 6);
    base::put_be32(&f[8], size);
    base::put_be32(&f[12], uint32_t(crc32(0, f.data() + 256, size - 256)));
    return f;
}

DataServer::~DataServer() { stop(); }

// Returns the bound port, or 0 when a step fails. The port number comes from held_, and the
// listener is reachable through loopback only.
uint16_t DataServer::start() {
    held_.emplace(base::testing::ClosedPort::Share::with_server);
    if (held_->port() == 0) return 0;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return 0;
    const int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(held_->port());
    socklen_t n = sizeof a;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listen_fd_, SOMAXCONN) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        return 0;
    }
    port_ = ntohs(a.sin_port);
    accept_thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    return port_;
}

// Ends the sessions and waits for the workers. The stop request goes out first so that serve loops
// see it, including those of serve_connection; a server that was never started, or is already
// stopped, returns right after that.
void DataServer::stop() {
    stopping_.request_stop();
    if (!accept_thread_.joinable()) return;
    accept_thread_.request_stop();
    // Wakes the accept thread out of accept4. The descriptor is closed after the join, so the
    // thread cannot call accept4 on a number already given to another file.
    shutdown(listen_fd_, SHUT_RDWR);
    accept_thread_.join();
    close(listen_fd_);
    listen_fd_ = -1;
    {
        // The lock ends with this block, before the wait below, because each worker needs it in
        // finish to take its descriptor off the list.
        std::lock_guard<std::mutex> g(lock_);
        for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    }
    workers_.wait();
}

void DataServer::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            // Listed before the worker starts, so that stop and drop reach a connection even while
            // its session is still queued.
            std::lock_guard<std::mutex> g(lock_);
            fds_.push_back(fd);
        }
        workers_.run([this, fd] { serve(stopping_.get_token(), fd, {}, true); });
    }
}

// Stores a recording under a name, replacing an earlier one of that name. The empty generator and
// zero count at the end mark it as stored frames rather than pictures made on demand; a repeat
// below 1 counts as 1.
void DataServer::add_recording(const std::string& name, std::vector<Frame> frames, int width,
                               int height, int repeat) {
    std::lock_guard<std::mutex> g(lock_);
    recordings_[name] = Recording{std::move(frames), width, height, repeat < 1 ? 1 : repeat, {}, 0};
}
// Runs the session on the caller's thread and returns when it is over. head holds bytes already
// read from fd, which Link parses before it reads more. The descriptor stays open for the caller
// to close.
void DataServer::serve_connection(int fd, std::string head) {
    {
        std::lock_guard<std::mutex> g(lock_);
        fds_.push_back(fd);
    }
    serve(stopping_.get_token(), fd, std::move(head), false);
}

void DataServer::set_device(Device* device) {
    std::lock_guard<std::mutex> g(lock_);
    device_ = device;
}

// Must be called with lock_ held, since it reads device_ without locking. Finds the device
// recording with this property and fills out with a generator instead of frames; recordings whose
// end is not after their begin are passed over.
bool DataServer::device_recording(const std::string& property, Recording* out) {
    if (!device_) return false;
    for (int ch = 0; ch < device_->channels(); ++ch)
        for (const devsim::Recording& r : device_->recordings(ch)) {
            if (r.property != property || r.end <= r.begin) continue;
            const uint32_t begin = r.begin;
            out->width = kPictureWidth;
            out->height = kPictureHeight;
            out->made = size_t(r.end - r.begin) * kPicturesPerSecond;
            // Captures plain values, so it can run after lock_ is released. Each second starts
            // with a key picture and the rest repeat it: at 10 pictures a second, i = 25 would be
            // repeat 5 within second begin + 2, shown at 2500 ms.
            out->make = [begin, ch](size_t i) {
                Frame f;
                const int picture = int(i % kPicturesPerSecond);
                f.key = picture == 0;
                f.data = f.key ? TimePictureUnit({begin + uint32_t(i / kPicturesPerSecond), 0, ch})
                               : RepeatPictureUnit(picture);
                f.pts_ms = int64_t(i) * 1000 / kPicturesPerSecond;
                f.number = int64_t(i);
                return f;
            };
            return true;
        }
    return false;
}

void DataServer::add_snapshot(uint32_t channel, std::vector<uint8_t> jpeg) {
    std::lock_guard<std::mutex> g(lock_);
    snapshots_[channel] = std::move(jpeg);
}
std::vector<DataServer::SnapshotRequest> DataServer::snapshot_requests() {
    std::lock_guard<std::mutex> g(lock_);
    return snapshot_requests_;
}
// Notes the request even when the channel has no picture. An empty result then makes
// serve_snapshot refuse, whereas a stored picture always yields at least its 8-byte head.
std::vector<uint8_t> DataServer::snapshot_unit(const SnapshotRequest& q) {
    std::lock_guard<std::mutex> g(lock_);
    snapshot_requests_.push_back(q);
    auto it = snapshots_.find(q.channel);
    return it == snapshots_.end() ? std::vector<uint8_t>() : picture_unit(it->second);
}
void DataServer::add_picture(const std::string& name, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> g(lock_);
    pictures_[name] = std::move(bytes);
}
void DataServer::set_fault(Fault f) {
    std::lock_guard<std::mutex> g(lock_);
    fault_ = f;
}
// Cuts the connections without closing their descriptors: each session sees its link end and
// cleans up through finish.
void DataServer::drop() {
    std::lock_guard<std::mutex> g(lock_);
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
}
// Must be above 0, or the sending loops would not advance. Above 61416 a full packet with its two
// 12-byte heads no longer fits a frame, and the send fails.
void DataServer::set_chunk(uint32_t bytes) {
    std::lock_guard<std::mutex> g(lock_);
    chunk_ = bytes;
}
void DataServer::set_skip_packet(int number) {
    std::lock_guard<std::mutex> g(lock_);
    skip_packet_ = number;
}
// Returns a copy made under the lock, so a test can ask while the talk is still running.
std::vector<uint8_t> DataServer::talk_received() {
    std::lock_guard<std::mutex> g(lock_);
    return talk_in_;
}
std::vector<uint32_t> DataServer::talk_block_sizes() {
    std::lock_guard<std::mutex> g(lock_);
    return talk_sizes_;
}
int DataServer::talk_blocks_sent() {
    std::lock_guard<std::mutex> g(lock_);
    return talk_sent_;
}

int DataServer::talks_open() {
    std::lock_guard<std::mutex> g(lock_);
    return talks_open_;
}
DataServer::Upgrade DataServer::upgrade() {
    std::lock_guard<std::mutex> g(lock_);
    return upgrade_;
}
std::vector<int32_t> DataServer::speeds() {
    std::lock_guard<std::mutex> g(lock_);
    return speeds_;
}
int DataServer::connections_refused() {
    std::lock_guard<std::mutex> g(lock_);
    return refused_;
}

// One session from opening request to close. head is input already read, and owned says whether fd
// is closed at the end.
void DataServer::serve(std::stop_token stop, int fd, std::string head, bool owned) {
    Link link(fd, std::move(head));
    Msg m;
    Fault fault;
    uint32_t chunk;
    int skip;
    {
        std::lock_guard<std::mutex> g(lock_);
        fault = fault_;
        chunk = chunk_;
        skip = skip_packet_;
    }
    bool dropping = false;  // the Drop fault ends the link on purpose: not bad input
    auto refuse_input = [&] {
        if (dropping) return;
        std::lock_guard<std::mutex> g(lock_);
        refused_++;
    };
    // Has to run on every way out of serve. Removing and closing the descriptor under one lock
    // keeps stop and drop from shutting down a number that the system has already reused.
    auto finish = [&] {
        std::lock_guard<std::mutex> g(lock_);
        for (auto it = fds_.begin(); it != fds_.end(); ++it)
            if (*it == fd) {
                fds_.erase(it);
                break;
            }
        if (owned) close(fd);
    };
    // The first message must be an opening request.
    int r;
    // Keep-alives ahead of the opening request are dropped without a reply, and each read waits up
    // to 10 seconds.
    do {
        r = link.read(&m, 10000);
    } while (r == 1 && m.id == 0);
    if (r != 1 || m.flag != 1 || m.stamp != 1) {
        if (link.bad() || r == 1) refuse_input();
        finish();
        return;
    }
    bool silent = fault == Fault::Silent;
    auto answer = [&](uint16_t id, const std::vector<uint8_t>& body) {
        if (silent) return true;
        if (fault == Fault::Slow) sleep_ms(300);
        return link.send(id, 1, body.data(), uint32_t(body.size()));
    };
    // Reads what the client sends within timeout_ms (then what is already there):
    // keep-alives get one back, the rest goes to on_msg. False when the link is over.
    auto pump = [&](int timeout_ms, auto&& on_msg) {
        for (;;) {
            int r = link.read(&m, timeout_ms);
            if (r == 0) return true;
            if (r < 0) {
                if (link.bad()) refuse_input();
                return false;
            }
            if (m.id == 0) {
                if (!silent && !link.send(0, 0, nullptr, 0)) return false;
            } else if (m.stamp != 0 || !on_msg(m)) {
                refuse_input();
                return false;
            }
            // After the first message the wait falls to zero. So pump(5000, ...) waits for one
            // message, takes whatever else has already arrived and returns.
            timeout_ms = 0;
        }
    };

    auto until_closed = [&](auto&& on_msg) {
        // The short wait lets a quiet session notice the stop request within about 200 ms.
        while (!stop.stop_requested() && pump(200, on_msg)) {
        }
    };
    if (silent) {
        until_closed([](const Msg&) { return true; });
        finish();
        return;
    }

    // A playback request: the mode is at 1024, and a name field of 128 bytes follows at 1028.
    // strnlen bounds the name because a full field has no terminator.
    if (m.id == 0x0300 && m.body.size() == 1176) {
        uint32_t mode = base::be32(&m.body[1024]);
        std::string property(reinterpret_cast<const char*>(&m.body[1028]),
                             strnlen(reinterpret_cast<const char*>(&m.body[1028]), 128));
        property = percent_decode(property);
        uint8_t kind = 0;
        Recording rec;
        std::vector<uint8_t> picture;
        {
            std::lock_guard<std::mutex> g(lock_);
            // A recording added by name wins over a device recording with the same property. Both
            // are copied into rec, so sending needs no lock.
            if (mode == 1 && recordings_.count(property)) {
                kind = 4;
                rec = recordings_[property];
            } else if (mode == 1 && device_recording(property, &rec)) {
                kind = 4;
            } else if (mode == 3 && pictures_.count(property)) {
                kind = 3;
                picture = picture_unit(pictures_[property]);
            }
        }
        // Units (frames or the picture, with their heads) are made as they go out, so a
        // recording repeated many times takes no more memory than once.
        size_t count = kind == 4   ? (rec.make ? rec.made : rec.frames.size() * size_t(rec.repeat))
                       : kind == 3 ? 1
                                   : 0;
        // Length of one round of a repeated recording, with 40 ms after the last frame. Frames at
        // 0, 40 and 80 ms give 120, so the second round starts at 120 ms and time keeps rising.
        int64_t span_ms = rec.frames.empty() ? 0 : rec.frames.back().pts_ms + 40;
        uint32_t no = 0;
        Frame made;
        auto make_unit = [&](size_t i, std::vector<uint8_t>* u) {
            if (kind == 3) {
                *u = picture;
                return;
            }
            if (rec.make) made = rec.make(i);
            const bool stored = !rec.make;
            const Frame& f = stored ? rec.frames[i % rec.frames.size()] : made;
            u->assign(32 + f.data.size(), 0);
            (*u)[0] = 'H';
            (*u)[1] = '4';
            (*u)[2] = f.key ? 7 : 8;
            // A frame's own number is used in the first round, and later rounds count on from
            // there. Frames numbered 7, -1 and 9, played twice, go out as 7, 8, 9, 10, 11, 12. The
            // fields of this 32-byte head are little-endian, unlike those of the packets around
            // it.
            if (f.number >= 0 && (!stored || i < rec.frames.size())) no = uint32_t(f.number);
            base::put_le32(&(*u)[4], no++);
            base::put_le32(&(*u)[12], uint32_t(f.data.size()));
            const int64_t round = stored ? int64_t(i / rec.frames.size()) * span_ms : 0;
            uint64_t us = uint64_t(f.pts_ms + round) * 1000;
            base::put_le32(&(*u)[16], uint32_t(us));
            base::put_le32(&(*u)[20], uint32_t(us >> 32));
            base::put_le16(&(*u)[24], uint16_t(rec.width));
            base::put_le16(&(*u)[26], uint16_t(rec.height));
            memcpy(&(*u)[32], f.data.data(), f.data.size());
        };
        if (fault == Fault::Refuse || kind == 0) {
            answer(0x0301, u32s({fault == Fault::Refuse ? 5u : 2u, 0, 0, 0, 0}));
            pump(5000, [](const Msg&) { return true; });
            finish();
            return;
        }
        if (!answer(0x0301, u32s({0, 0, 0, 0, 0}))) {
            finish();
            return;
        }
        size_t total = 0, sent_bytes = 0;
        for (const Frame& f : rec.frames) total += (32 + f.data.size()) * size_t(rec.repeat);
        // A made recording: about one key picture of 39 KB a second.
        if (rec.make) total = rec.made / kPicturesPerSecond * 39000;
        total += picture.size();
        uint32_t number = 0;
        int32_t speed = 1;
        bool alive = true;
        // Playback takes speed messages and nothing else. A speed of 0 pauses the sending loop
        // until another value comes; other values are recorded but do not change the pace.
        auto on_msg = [&](const Msg& c) {
            if (c.id != 0x0302 || c.body.size() != 4) return false;
            speed = int32_t(base::be32(c.body.data()));
            std::lock_guard<std::mutex> g(lock_);
            speeds_.push_back(speed);
            return true;
        };
        std::vector<uint8_t> u, p;
        for (size_t i = 0; alive && i < count; i++) {
            make_unit(i, &u);
            // Each unit starts in a new packet, so a packet never holds parts of two units. Packet
            // numbers run on across units.
            for (size_t off = 0; alive && off < u.size(); off += chunk) {
                // Looks for input without waiting, so speed changes and keep-alives are handled
                // between packets.
                alive = pump(0, on_msg);
                while (alive && speed == 0) alive = pump(100, on_msg);
                if (!alive) break;
                if (fault == Fault::Drop && sent_bytes * 2 >= total) {
                    finish();
                    return;
                }
                uint32_t n = uint32_t(std::min<size_t>(chunk, u.size() - off));
                p.assign(12 + n, 0);
                base::put_be32(&p[0], number);
                p[4] = kind;
                base::put_be32(&p[8], n);
                memcpy(&p[12], u.data() + off, n);
                if (int(number) != skip) alive = link.send(0x0303, 0, p.data(), uint32_t(p.size()));
                number++;
                sent_bytes += n;
                if (fault == Fault::Slow) sleep_ms(300);
            }
        }
        if (alive) {
            // The end mark has no data. Its number equals the count of packets before it, a
            // skipped one included.
            std::vector<uint8_t> end(12);
            base::put_be32(&end[0], number);
            end[4] = kind;
            end[5] = 1;
            link.send(0x0303, 0, end.data(), 12);
            pump(5000, [](const Msg&) { return true; });
        }
    } else if (m.id == 0x0200 && m.body.size() == 1032) {
        if (fault == Fault::Refuse) {
            answer(0x0201, u32s({5}));
            pump(5000, [](const Msg&) { return true; });
            finish();
            return;
        }
        answer(0x0201, u32s({0}));
        {
            std::lock_guard<std::mutex> g(lock_);
            talks_open_++;
        }
        uint32_t tone_no = 0;
        until_closed([&](const Msg& c) {
            if (c.id != 0x0202 || c.body.size() < 16) return false;
            uint32_t n = base::be32(&c.body[12]);
            // The size test above keeps this subtraction from wrapping. Bytes beyond the n
            // announced are ignored.
            if (n > c.body.size() - 16) return false;
            {
                std::lock_guard<std::mutex> g(lock_);
                talk_in_.insert(talk_in_.end(), c.body.begin() + 16, c.body.begin() + 16 + n);
                talk_sizes_.push_back(n);
            }
            // The device's own voice: a 1 kHz tone, one block per block heard.
            std::vector<uint8_t> b(16 + 160);
            base::put_be32(&b[0], tone_no);
            base::put_be32(&b[4], tone_no * 20);
            b[8] = 2;
            base::put_be32(&b[12], 160);
            // 160 samples at 8000 a second last 20 ms, which is the step of the time field.
            // Counting samples from tone_no * 160 keeps the wave continuous from block to block.
            for (int i = 0; i < 160; i++)
                b[16 + i] = audio::pcm_to_alaw(
                    int16_t(8000 * sin(2 * M_PI * 1000 * (tone_no * 160 + i) / 8000.0)));
            tone_no++;
            if (!link.send(0x0202, 0, b.data(), uint32_t(b.size()))) return false;
            std::lock_guard<std::mutex> g(lock_);
            talk_sent_++;
            return true;
        });
        std::lock_guard<std::mutex> g(lock_);
        talks_open_--;
    } else if (m.id == 0x0100 && m.body.size() == 1284) {
        const uint8_t* head = &m.body[1024];
        uint32_t size = base::be32(&m.body[1280]);
        // The request carries the image's first 256 bytes at 1024 and the size at 1280; the size
        // inside the image header must agree. The CRC expected at the end comes from this copy of
        // the header.
        bool ok = memcmp(head, "FWIMG1", 6) == 0 && base::be32(head + 8) == size && size >= 256;
        if (fault == Fault::Refuse || !ok) {
            answer(0x0101, u32s({fault == Fault::Refuse ? 5u : 3u}));
            pump(5000, [](const Msg&) { return true; });
            finish();
            return;
        }
        uint32_t want_crc = base::be32(head + 12);
        {
            std::lock_guard<std::mutex> g(lock_);
            upgrade_ = Upgrade{size, 0, false, false};
        }
        answer(0x0101, u32s({0}));
        uint64_t got = 0;
        uLong crc = crc32(0, nullptr, 0);
        bool reported = false;
        until_closed([&](const Msg& c) {
            if (c.id == 0x0102 && c.body.empty()) {
                // Stays below 100 while bytes are missing: 500 of 1000 gives 49. got is 64 bits
                // wide, so the product cannot overflow.
                uint32_t pct = got >= size ? (reported ? 100 : 99) : uint32_t(got * 99 / size);
                return answer(0x0102, u32s({pct}));
            }
            if (c.id != 0x0103 || c.body.empty() || c.body.size() > 8192) return false;
            if (got + c.body.size() > size) return false;  // past the announced size
            if (fault == Fault::Drop && got * 2 >= size) {
                // Returning false makes pump call refuse_input; this flag keeps the deliberate
                // break out of the refused count.
                dropping = true;
                return false;
            }
            // The CRC leaves out the first 256 bytes of the image, wherever the block borders
            // fall. A first block of 8192 bytes adds its last 7936, and later blocks count in
            // full.
            for (size_t i = 0; i < c.body.size(); i++)
                if (got + i >= 256) {
                    crc = crc32(crc, &c.body[i], uInt(c.body.size() - i));
                    break;
                }
            got += c.body.size();
            {
                std::lock_guard<std::mutex> g(lock_);
                upgrade_.received = got;
            }
            if (got == size && !reported) {
                bool match = fault != Fault::BadCrc && uint32_t(crc) == want_crc;
                {
                    std::lock_guard<std::mutex> g(lock_);
                    upgrade_.checksum_ok = match;
                    upgrade_.complete = true;
                }
                reported = true;
                // The verdict is sent as soon as the last byte arrives, without waiting for a
                // progress query: 100 for a match, -2 as an unsigned word for a mismatch.
                return answer(0x0102, u32s({match ? 100u : uint32_t(-2)}));
            }
            return true;
        });
    } else if (m.id == 0x0400 && m.body.size() == 1036) {
        SnapshotRequest q{base::be32(&m.body[1024]), base::be32(&m.body[1028]),
                          base::be32(&m.body[1032])};
        // Each option is one byte widened; the URL field is a text within its 1024 bytes.
        if (q.stream > 0xFF || q.option > 0xFF || !memchr(m.body.data(), 0, 1024))
            refuse_input();
        else
            serve_snapshot(link, snapshot_unit(q), fault, chunk, skip, answer, pump);
    } else {
        // An unknown opening id, or a known one with the wrong body size, is counted as refused
        // and gets no answer.
        refuse_input();
    }
    finish();
}

}  // namespace devsim
