/*
 * Plays two families of network devices on local sockets, one speaking XML messages and one
 * speaking binary messages. Start opens seven TCP listeners and two UDP search sockets; Serve
 * gives each accepted connection a thread that runs the handler of its port. The command handlers
 * check a request's framing, number and login, run it through Read or Write on the shared
 * parameter store, and send the answer unless a chosen fault changes it. State shared by the
 * threads is guarded by Impl::mu, while each client's send_mu keeps its messages whole on the
 * wire. Stop signals the threads, wakes them by shutting down their sockets, waits, and closes
 * what is left.
 */
#include "vyrsim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>

#include "base/base64.h"
#include "base/byte_reader.h"
#include "base/thread_count.h"
#include "brisel.h"
#include "sim_io.h"
#include "xmldom/xml_dom.h"

namespace vyrsim {

namespace {

// Stands at offset 8 of a binary message header and at offset 0 of each 20-byte frame and part
// header in SendFrame, so the two kinds of header are told apart by where it is.
constexpr uint32_t kBinMagic = 0x30404891;
// Opens the login, the login answer and each audio block on the XML family's talk port. Talk in
// the binary family goes through BinSession and uses kBinMagic instead.
constexpr uint32_t kTalkMagic = 0x33222233;

using Bytes = std::vector<uint8_t>;

// Exactly n bytes; false on end, error, stop or when `ms` pass without progress.
bool read_exact(int fd, void* buf, size_t n, const std::stop_source& stop, int ms = 30000) {
    // With n equal to 0 the loop is skipped and the result is true without the socket being
    // touched.
    uint8_t* p = static_cast<uint8_t*>(buf);
    size_t got = 0;
    uint64_t idle_since = now_ms();
    while (got < n) {
        if (stop.stop_requested()) return false;
        // Waiting in slices of 100 ms lets a stop request be noticed soon, even when the peer
        // sends nothing and the caller allowed a minute.
        pollfd q{fd, POLLIN, 0};
        int r = poll(&q, 1, 100);
        if (r < 0) return false;
        if (r == 0) {
            if (now_ms() - idle_since > uint64_t(ms)) return false;
            continue;
        }
        ssize_t k = recv(fd, p + got, n - got, 0);
        if (k <= 0) return false;
        got += size_t(k);
        // The idle clock starts again after each piece, so `ms` limits the silence between pieces
        // and not the time for the whole message.
        idle_since = now_ms();
    }
    return true;
}

// Returns a bound socket, listening when it is TCP, or -1 with nothing left open. The port really
// in use goes to `bound`, which stays untouched on failure.
int listen_on(const std::string& address, int port, int type, int* bound) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Lets a restarted simulator bind its former port while connections of the earlier run are
    // still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    // inet_pton gives 1 for a dotted IPv4 address only, so a host name such as "localhost" fails
    // here and is not looked up.
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        // A grid opens its streams all at once: a full queue would drop connects, which the
        // client sends again only a second later (too late for the SDK's 2 s connect).
        (type == SOCK_STREAM && listen(fd, SOMAXCONN) != 0)) {
        close(fd);
        return -1;
    }
    // For port 0 the kernel picks a free port at bind, and this is where its choice becomes known.
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *bound = ntohs(a.sin_port);
    return fd;
}

std::string b64(const Bytes& data) { return base::base64_encode(data.data(), data.size()); }

// Empty text is a valid empty record and is accepted before the decoder sees it. When decoding
// fails, `out` is left empty, not with its former content.
bool unb64(const std::string& text, Bytes* out) {
    out->clear();
    if (text.empty()) return true;
    auto bytes = base::base64_decode(text);
    if (!bytes) return false;
    *out = std::move(*bytes);
    return true;
}

// A field may be full and have no terminator, so the scan is bounded by the field's size.
std::string field_text(const uint8_t* p, size_t size) {
    return std::string(reinterpret_cast<const char*>(p),
                       strnlen(reinterpret_cast<const char*>(p), size));
}

// The device's side of the credential obfuscation: XOR with the key while the byte is
// not zero; a byte equal to its key byte was left as it was.
std::string unscramble(const uint8_t* field, const std::string& key) {
    // Works on a copy because the field lies in the received message. The field must have 32
    // readable bytes, and the key at least one, since its length is the divisor for the index.
    uint8_t t[32];
    memcpy(t, field, 32);
    for (size_t i = 0; i < 31 && t[i]; ++i) {
        uint8_t k = uint8_t(key[i % key.size()]);
        // XOR of two equal bytes would give zero and end the text early, hence the exception. With
        // key byte 0x41, a field byte 0x23 becomes 0x62 ('b'), while a field byte 0x41 stays 'A'.
        if (t[i] != k) t[i] ^= k;
    }
    return field_text(t, 31);
}

// Builds a little-endian message with a 24-byte header: 256, command, payload length, magic,
// sequence number, result. BinClient reads requests by the same offsets, except that a request has
// its channel in byte 20, which stays zero here.
Bytes bin_msg(uint16_t cmd, uint32_t seq, uint32_t result, const Bytes& payload) {
    Bytes m(24 + payload.size(), 0);
    base::put_le16(m.data(), 256);
    base::put_le16(m.data() + 2, cmd);
    base::put_le32(m.data() + 4, uint32_t(payload.size()));
    base::put_le32(m.data() + 8, kBinMagic);
    base::put_le32(m.data() + 12, seq);
    base::put_le32(m.data() + 16, result);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!payload.empty()) memcpy(m.data() + 24, payload.data(), payload.size());
    return m;
}

// A frame of the binary family's streams: the SDK's 32-byte header, then the data.
Bytes sdk_frame(uint32_t no, uint32_t kind, uint32_t enc, uint16_t w, uint16_t h, uint64_t us,
                const Bytes& data) {
    // The fixed offsets below fill 32 bytes, so sizeof(ZOLT_FRAME) has to stay 32 for the data to
    // follow the last field directly.
    Bytes f(sizeof(ZOLT_FRAME) + data.size());
    base::put_le32(f.data(), ZOLT_FRAME_TAG);
    base::put_le32(f.data() + 4, no);
    base::put_le32(f.data() + 8, kind);
    base::put_le32(f.data() + 12, enc);
    base::put_le16(f.data() + 16, w);
    base::put_le16(f.data() + 18, h);
    // The time is split into whole seconds and the rest: 1,040,000 microseconds are written as 1
    // and 40,000.
    base::put_le32(f.data() + 20, uint32_t(us / 1000000u));
    base::put_le32(f.data() + 24, uint32_t(us % 1000000u));
    base::put_le32(f.data() + 28, uint32_t(data.size()));
    if (!data.empty()) memcpy(f.data() + sizeof(ZOLT_FRAME), data.data(), data.size());
    return f;
}

// The SDK's time record (8 bytes: year since 1900, month, day, hour, minute, second, then
// unread), in local time as the devices keep it.
long long LocalSeconds(const uint8_t* t) {
    // The record counts months from 1 and tm from 0, so bytes 126, 12, 1 mean 1 December 2026 with
    // tm_mon 11.
    tm local{};
    local.tm_year = t[0];
    local.tm_mon = t[1] - 1;
    local.tm_mday = t[2];
    local.tm_hour = t[3];
    local.tm_min = t[4];
    local.tm_sec = t[5];
    // A negative value makes mktime find out itself whether daylight saving time applies at that
    // date; 0 would shift summer times by an hour in zones that have it.
    local.tm_isdst = -1;
    return static_cast<long long>(mktime(&local));
}

// The reverse of LocalSeconds. The largest 32-bit time falls in the year 2106, which gives the
// year byte 206, so each field fits in one byte.
void PutLocalTime(uint8_t* out, uint32_t seconds) {
    const time_t at = time_t(seconds);
    tm local{};
    // The reentrant form is needed because several connection threads may build record lists at
    // the same time, and localtime would share one static result between them.
    localtime_r(&at, &local);
    const uint8_t t[8] = {uint8_t(local.tm_year),
                          uint8_t(local.tm_mon + 1),
                          uint8_t(local.tm_mday),
                          uint8_t(local.tm_hour),
                          uint8_t(local.tm_min),
                          uint8_t(local.tm_sec),
                          0,
                          0};
    memcpy(out, t, sizeof t);
}

// Picture n of the binary live stream's clip; the time counts from the first picture at
// the stream's frame rate.
Bytes FrameOfVideo(const Options& opt, uint32_t n) {
    // at() throws when n is past the end of the clip. BinSession compares its frame number with
    // the clip's size before it calls this.
    const Options::VideoFrame& v = opt.bin_video.at(n);
    // The product is taken in 64 bits before the division, so long clips neither overflow nor
    // gather rounding errors: at 25 frames a second picture 3 gets 120,000. A rate of 0 counts as
    // 1.
    const uint64_t us = uint64_t(n) * 1000000u / uint64_t(std::max(1, opt.bin_fps));
    return sdk_frame(n, v.key ? ZOLT_FRAME_I : ZOLT_FRAME_P, ZOLT_ENC_H264, opt.bin_video_width,
                     opt.bin_video_height, us, v.data);
}

}  // namespace

// The table of parameters as id, record size and whether it may be written. The size is exact:
// Read and Write refuse a request record of another length, and DefaultParam makes its record that
// long.
const std::vector<ParamKind>& param_kinds() {
    static const std::vector<ParamKind> kinds = {
        {5, 212, false}, {6, 84, true},    {7, 16, true},    {9, 592, true},    {10, 136, true},
        {11, 56, true},  {12, 20, true},   {16, 492, true},  {21, 452, false},  {22, 8, true},
        {23, 892, true}, {27, 172, true},  {30, 264, false}, {31, 2152, false}, {34, 120, false},
        {38, 116, true}, {39, 836, false}, {41, 4, true},    {411, 16, true},
    };
    return kinds;
}

namespace {
// Null means an unknown id. Otherwise the pointer leads into the static table, which is not
// changed after it is built, so it can be used without a lock.
const ParamKind* kind_of(int id) {
    for (const ParamKind& k : param_kinds())
        if (k.id == id) return &k;
    return nullptr;
}
}  // namespace

// The state behind Sim, shared by its threads. Code that runs with mu held must not call
// TakeFault, Count, Track or Untrack, which lock it again, and std::mutex does not allow that.
struct Sim::Impl {
    Options opt;
    std::stop_source stop;  // the simulator's one stop; made again by each start
    std::mutex mu;
    Stats st;                                     // guarded by mu
    Fault fault = Fault::kNone;                   // guarded by mu
    int reorder = 0;                              // guarded by mu; answers held per batch
    bool hold_answers = false;                    // guarded by mu; HoldParamAnswers
    std::map<std::pair<int, int>, Bytes> params;  // guarded by mu
    std::vector<Bytes> ptz;                       // guarded by mu
    std::vector<int> url_channels;                // guarded by mu
    std::vector<RtspRequest> rtsp_requests;       // guarded by mu
    std::set<int> fds;                            // guarded by mu; every open socket
    // The loops' and the connections' threads: one that ended is joined at the next start of
    // one (a thread kept until the stop keeps its stack, 8 MiB of address space and the pages
    // it touched, for every connection the simulator ever served).
    base::ThreadCount threads;
    // One command connection. It is held by shared_ptr so that Notify, Alarm and HoldParamAnswers
    // can copy the pointer under mu and go on using the record after the handler has taken it out
    // of `clients`.
    struct Client {
        int fd;
        // Taken for a whole message or list of messages, because the connection's own thread and a
        // caller of Notify or Alarm may write to the same socket at once. It is not taken while mu
        // is held, so a slow peer does not stop the other connections.
        std::mutex send_mu;
        bool logged = false;  // guarded by send_mu
        bool xml;
        std::vector<Bytes> held_answers;  // guarded by Impl::mu; parameter answers kept back
    };
    std::set<std::shared_ptr<Client>> clients;  // guarded by mu
    // The start of the firmware file as the FirmwareUpgrade request gave it. XmlClient stores it
    // with the length, and UpgradeClient compares the file that arrives on the other port with
    // both.
    Bytes upg_first;                            // guarded by mu
    long long upg_len = 0;                      // guarded by mu

    // Returns the pending fault if it is among `kinds`, else kNone. Test and reset happen under
    // one lock, so when two connections ask at the same moment a one-time fault hits just one of
    // them.
    Fault TakeFault(std::initializer_list<Fault> kinds) {
        std::lock_guard<std::mutex> g(mu);
        for (Fault k : kinds)
            if (fault == k) {
                // Silence, refusal and redirection stay in force until SetFault changes them;
                // other faults are used up by the first taker.
                if (k != Fault::kSilence && k != Fault::kRefuse && k != Fault::kRedirect)
                    fault = Fault::kNone;
                return k;
            }
        return Fault::kNone;
    }
    // The function runs with mu held, so it should only change the counters and must not call
    // anything that locks mu.
    void Count(std::function<void(Stats&)> f) {
        std::lock_guard<std::mutex> g(mu);
        f(st);
    }
    void Spawn(std::function<void()> body) { threads.run(std::move(body)); }
    void Track(int fd) {
        std::lock_guard<std::mutex> g(mu);
        fds.insert(fd);
    }
    // Closes the descriptor only if it was still in the set. Stop empties the same set, so a
    // descriptor is closed by one of the two and not twice; a second close could hit a new socket
    // with the same number.
    void Untrack(int fd) {
        std::lock_guard<std::mutex> g(mu);
        if (fds.erase(fd)) close(fd);
    }
    // Runs the accept loop of one port in its own thread and returns at once. The listening socket
    // stays in `fds` until Stop closes it.
    void Serve(int listen_fd, std::function<void(int)> client) {
        Track(listen_fd);
        Spawn([this, listen_fd, client] {
            while (!stop.stop_requested()) {
                pollfd q{listen_fd, POLLIN, 0};
                if (poll(&q, 1, 100) <= 0) continue;
                int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                int one = 1;
                // Sends small answers at once instead of letting them wait for the acknowledgement
                // of earlier data.
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // Tracked before its thread starts, so that Stop can already shut the connection
                // down.
                Track(fd);
                // The handler is captured by value because the accept loop, which owns the other
                // copy, may end while this connection is still served.
                Spawn([this, fd, client] {
                    client(fd);
                    // The handlers just return; the descriptor is closed here for each of them, on
                    // whatever path they left.
                    Untrack(fd);
                });
            }
        });
    }

    // Makes the record that Read gives for a parameter nobody has written yet. It starts as zeros,
    // so what is not set below reads as zero or empty text.
    Bytes DefaultParam(int channel, int id, int size) {
        Bytes b(size_t(size), 0);
        auto put = [&b](size_t off, const std::string& text) {
            // The text is copied without its terminator. The strict comparison leaves at least one
            // zero byte behind it, and a text that does not fit is left out whole.
            if (off + text.size() < b.size()) memcpy(b.data() + off, text.data(), text.size());
        };
        if (id == 5 && size >= 188) {
            put(0, "Vyr simulator");
            put(128, "2026-12-01");
            put(160, "V3.0.4");
            put(172, "HW1.0");
            base::put_le32(b.data() + 184, 7);
        } else if (id == 34 && size >= 84) {
            base::put_le32(b.data() + 4, 0x5);
            b[66] = 1;
            b[67] = uint8_t(opt.channels);
            b[83] = 2;
        } else {
            // A recognisable record: the id and channel in the first words.
            if (size >= 8) {
                // For id 6 on channel 2 the record starts 06 00 00 00 02 00 00 00. Id 41 has only
                // 4 bytes and so stays all zero.
                base::put_le32(b.data(), uint32_t(id));
                base::put_le32(b.data() + 4, uint32_t(channel));
            }
        }
        return b;
    }

    // A parameter read: the answer record, or a result code.
    int Read(int channel, int id, const Bytes& req, Bytes* out) {
        // The checks go in a fixed order: 2 for an unknown id, 3 for a channel outside 0 to
        // channels-1, 4 for a wrong record length. In these cases `out` is not touched, and the
        // caller's empty record goes out with the code.
        const ParamKind* k = kind_of(id);
        if (!k) return 2;
        if (channel < 0 || channel >= opt.channels) return 3;
        if (int(req.size()) != k->size) return 4;
        if (id == 30) {
            *out = req;
            // The request is sent back with only its 128-byte URL field replaced. The field is
            // cleared first so that nothing the client left there follows the new text.
            char* url = reinterpret_cast<char*>(out->data() + 72);
            memset(url, 0, 128);
            // Playback URLs (kind 2 or 3) end in a query, so that the span the client appends
            // ("/recordType=..") stays out of the path the RTSP test server matches.
            int32_t kind = int32_t(base::le32(req.data() + 4));
            // Without an outside RTSP server the URL leads to the simulator's own one, whose path
            // names the channel and the level from the record's first word. That server reads the
            // appended span itself, so no query is needed here.
            if (opt.rtsp_base.empty()) {
                int32_t level = int32_t(base::le32(req.data()));
                snprintf(url, 128, "rtsp://%s:%d%s", opt.address.c_str(), opt.rtsp_port,
                         rtsp_device_path(channel, level).c_str());
            } else {
                snprintf(url, 128, "%s%s%s", opt.rtsp_base.c_str(), opt.rtsp_mount.c_str(),
                         kind == 2 || kind == 3 ? "?record" : "");
            }
            std::lock_guard<std::mutex> g(mu);
            // Remembers for which channels a URL was asked, in order and with repeats;
            // url_channels() returns the list.
            url_channels.push_back(channel);
            return 0;
        }
        if (id == 31) {
            *out = Bytes(2152, 0);
            // The answer is a 40-byte head and room for 24 entries of 88 bytes, which makes the
            // 2152 bytes of the table. Entries past `count` stay zero.
            uint8_t* r = out->data();
            base::put_le32(r, 0xFFFFFFFFu);
            // The client reads a long list in pages, and this is the index of the first record it
            // wants.
            uint32_t first = base::le32(req.data() + 4);
            // With recordings, those overlapping the span asked for; else thirty made up.
            std::vector<Options::Recording> found;
            if (!opt.recordings.empty()) {
                const long long from = LocalSeconds(req.data() + 12),
                                to = LocalSeconds(req.data() + 20);
                // A recording's end is exclusive and the span's end inclusive: one that ends
                // exactly at `from` is left out, one that begins exactly at `to` is listed.
                for (const Options::Recording& rec : opt.recordings)
                    if (rec.end > from && rec.begin <= to) found.push_back(rec);
            }
            const uint32_t total = opt.recordings.empty() ? 30 : uint32_t(found.size());
            // At most 24 records fit in one answer. Of 30 records, first = 0 gives 24, first = 24
            // gives 6 and first = 30 gives 0; the comparison keeps the unsigned subtraction from
            // wrapping when `first` is past the end.
            uint32_t count = first < total ? std::min<uint32_t>(24, total - first) : 0;
            base::put_le32(r + 4, first);
            // The index after the last record given, which is the `first` of the next page.
            base::put_le32(r + 8, first + count);
            memcpy(r + 12, req.data() + 12, 16);
            base::put_le32(r + 28, count);
            base::put_le32(r + 32, total);
            base::put_le32(r + 36, 0xFFFFFFFFu);
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t* e = r + 40 + 88 * i;
                base::put_le32(e, 1);
                base::put_le32(e + 4, 1000 * (first + i + 1));
                if (!opt.recordings.empty()) {
                    PutLocalTime(e + 8, found[first + i].begin);
                    PutLocalTime(e + 16, found[first + i].end);
                } else {
                    // Begin and end at hh:mm of the record's number.
                    uint8_t t[8] = {126, 12, 1, uint8_t((first + i) % 24), 0, 0, 1, 0};
                    // The hour is the record's index modulo 24, so record 26 runs from 02:00 to
                    // 02:30 on 1 December 2026. The begin has to be copied before the minute is
                    // changed for the end.
                    memcpy(e + 8, t, 8);
                    t[4] = 30;
                    memcpy(e + 16, t, 8);
                }
                snprintf(reinterpret_cast<char*>(e + 24), 64, "rec%04u.h264", first + i);
            }
            return 0;
        }
        std::lock_guard<std::mutex> g(mu);
        // A record once written is returned as it was written, for that channel only; until then
        // the default is made afresh at each read.
        auto it = params.find({channel, id});
        *out = it != params.end() ? it->second : DefaultParam(channel, id, k->size);
        return 0;
    }

    int Write(int channel, int id, const Bytes& rec) {
        const ParamKind* k = kind_of(id);
        if (!k) return 2;
        // Tested before channel and size, so writing a read-only parameter gives 5 even when those
        // are wrong too.
        if (!k->writable) return 5;
        if (channel < 0 || channel >= opt.channels) return 3;
        if (int(rec.size()) != k->size) return 4;
        std::lock_guard<std::mutex> g(mu);
        // The map below keeps only the latest record of a channel, so these are also put in a list
        // that keeps each one in order for ptz().
        if (id == 411) ptz.push_back(rec);
        params[{channel, id}] = rec;
        return 0;
    }

    // Builds a message with a 16-byte big-endian header: tag, sequence number, text length, then 1
    // and two zero bytes. XmlClient demands the same form from the requests it reads.
    static Bytes XmlMsg(uint32_t seq, const std::string& text) {
        Bytes m(16 + text.size());
        memcpy(m.data(), "vyr-", 4);
        base::put_be32(m.data() + 4, seq);
        base::put_be32(m.data() + 8, uint32_t(text.size()));
        base::put_be16(m.data() + 12, 1);
        memcpy(m.data() + 16, text.data(), text.size());
        return m;
    }

    void SendXml(Client& c, uint32_t seq, const std::string& text) {
        SendNow(c, {XmlMsg(seq, text)});
    }

    // Sends a parameter answer, or holds it while the out-of-order mode is on: once the
    // batch is full the held answers go out last first. False when the write failed.
    bool SendParamAnswer(Client& c, std::vector<Bytes>* held, Bytes m) {
        size_t batch;
        {
            // Only the shared mode fields and held_answers need mu. `held` belongs to the
            // connection's own thread, and the writing below is done after the lock is released.
            std::lock_guard<std::mutex> g(mu);
            if (hold_answers) {
                // Counts as success, since no write has failed. The answer leaves later, when
                // HoldParamAnswers(false) collects it.
                c.held_answers.push_back(std::move(m));
                return true;
            }
            batch = size_t(std::max(reorder, 0));
            // The answer that fills the batch switches the mode off, so one batch is reversed per
            // call of AnswerOutOfOrder. With 3, the first two answers wait, and the third sends
            // them as 3, 2, 1.
            if (batch > 0 && held->size() + 1 == batch) reorder = 0;
        }
        held->push_back(std::move(m));
        // With the mode off, `held` normally has just this answer. If the mode was ended in the
        // middle of a batch, the answers waiting there go out now, ahead of this one and in their
        // own order.
        if (batch > 0) {
            if (held->size() < batch) return true;
            std::reverse(held->begin(), held->end());
        }
        bool ok = SendNow(c, *held);
        held->clear();
        return ok;
    }

    // Writes the messages in order under the client's send lock.
    static bool SendNow(Client& c, const std::vector<Bytes>& messages) {
        // One lock for the whole list, so that no notification gets in between the messages of a
        // batch.
        std::lock_guard<std::mutex> g(c.send_mu);
        for (const Bytes& b : messages)
            if (!write_all(c.fd, b.data(), b.size())) return false;
        return true;
    }

    // The children are put in as they are, without escaping, so callers must pass finished markup.
    static std::string Msg(const std::string& type, const std::string& children) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><message type=\"" + type + "\">" +
               children + "</message>";
    }

    // Applies the answer faults; false when the answer is not to be sent normally.
    bool AnswerFault(Client& c, bool xml) {
        // Called after a request has been carried out and before its answer is sent: a faulty
        // answer does not undo a write. On false the caller leaves its loop, which closes the
        // connection.
        const int fd = c.fd;
        Fault f = TakeFault(
            {Fault::kOversize, Fault::kCut, Fault::kUnknownMessages, Fault::kUnaskedAnswers});
        if (f == Fault::kUnknownMessages || f == Fault::kUnaskedAnswers) {
            // Numbered far above what a client sends, so that no request carries them.
            std::vector<Bytes> strangers;
            for (uint32_t i = 0; i < uint32_t(kStrangers); ++i) {
                uint32_t seq = 0x70000000u + i;
                if (f == Fault::kUnknownMessages)
                    strangers.push_back(xml ? XmlMsg(seq, Msg("FaceCaptureNotify",
                                                              "<channel>0</channel><score>87"
                                                              "</score>"))
                                            : bin_msg(0x5A5A, seq, 0, Bytes(8, 1)));
                else
                    strangers.push_back(
                        xml ? XmlMsg(seq, Msg("GetTransparentParamResponse",
                                              "<resultCode>0</resultCode><length>4</length>"
                                              "<data>AAAA</data>"))
                            : bin_msg(0x2000, seq, 0, Bytes(3, 0)));
            }
            // These messages come in addition to the real answer, so true here lets the caller go
            // on and send that as well.
            return SendNow(c, strangers);
        }
        // Sends only a header that announces 0x7FFFFFF0 bytes, to see how the client treats a
        // length it cannot accept.
        if (f == Fault::kOversize) {
            Bytes m(xml ? 16 : 24, 0);
            if (xml) {
                memcpy(m.data(), "vyr-", 4);
                base::put_be32(m.data() + 8, 0x7FFFFFF0u);
            } else {
                m = bin_msg(0x2000, 0, 0, {});
                base::put_le32(m.data() + 4, 0x7FFFFFF0u);
            }
            write_all(fd, m.data(), m.size());
            return false;
        }
        // Announces 400 bytes, sends 10 and ends the connection, so the client meets the end in
        // the middle of a message.
        if (f == Fault::kCut) {
            Bytes m(xml ? 16 : 24, 0);
            if (xml) {
                memcpy(m.data(), "vyr-", 4);
                base::put_be32(m.data() + 8, 400);
            } else {
                m = bin_msg(0x2000, 0, 0, {});
                base::put_le32(m.data() + 4, 400);
            }
            m.resize(m.size() + 10, 'x');
            write_all(fd, m.data(), m.size());
            // Only a shutdown: the descriptor is still tracked, and Untrack closes it after the
            // handler returns.
            shutdown(fd, SHUT_RDWR);
            return false;
        }
        return true;
    }

    void XmlClient(int fd) {
        auto c = std::make_shared<Client>();
        c->fd = fd;
        c->xml = true;
        {
            std::lock_guard<std::mutex> g(mu);
            clients.insert(c);
        }
        // Numbers must grow with each request, so the first has to be at least 1. That leaves 0
        // free for the notifications.
        uint32_t last_seq = 0;
        // Once set, it stays for this connection: requests are still read, checked and partly
        // counted but not answered, even after the fault itself has been cleared.
        bool silent = false;
        std::vector<Bytes> held;  // parameter answers of the out-of-order mode
        for (;;) {
            uint8_t h[16];
            if (!read_exact(fd, h, 16, stop, 60000)) break;
            uint32_t seq = base::be32(h + 4), len = base::be32(h + 8);
            bool bad = memcmp(h, "vyr-", 4) != 0 || base::be16(h + 12) != 1 || h[14] || h[15] ||
                       len > 96 * 1024 || seq <= last_seq;
            std::string text(len, '\0');
            if (!bad && len && !read_exact(fd, text.data(), len, stop)) break;
            xmldom::Document doc;
            xmldom::Element root;
            if (!bad && doc.load_text(text)) root = doc.root();
            // Text that cannot be parsed, another root tag and a missing type all end as an empty
            // type and are counted below as one protocol error.
            std::string type = root && root.tag() == "message" ? root.attribute("type") : "";
            bool logged;
            {
                // Read under send_mu, the lock that guards the flag, not under mu.
                std::lock_guard<std::mutex> g(c->send_mu);
                logged = c->logged;
            }
            // Before a login only UserLogin is accepted. After a refused one the connection stays
            // open and the client may try again.
            if (bad || type.empty() || (!logged && type != "UserLogin")) {
                Count([](Stats& s) { ++s.protocol_errors; });
                break;
            }
            last_seq = seq;
            Count([seq](Stats& s) { s.max_seq_seen = std::max(s.max_seq_seen, int(seq)); });
            // Keep-alives are counted as they arrive, answered or not.
            if (type == "UserHeart") Count([](Stats& s) { ++s.xml_hearts; });
            // Leaves the loop without an answer; the request has already been included in
            // max_seq_seen and, if it was one, in the keep-alive count.
            if (TakeFault({Fault::kDrop}) == Fault::kDrop) break;
            if (silent || TakeFault({Fault::kSilence}) == Fault::kSilence) {
                silent = true;
                continue;
            }
            auto child = [&](const char* name) {
                xmldom::Element e = doc.first_by_tag(name);
                return e ? e.text() : std::string();
            };
            if (type == "UserLogin") {
                bool ok = child("userName") == opt.user && child("password") == opt.password &&
                          TakeFault({Fault::kRefuse}) != Fault::kRefuse;
                Count([ok](Stats& s) { ok ? ++s.xml_logins : ++s.refused_logins; });
                {
                    std::lock_guard<std::mutex> g(c->send_mu);
                    // A refused login also clears an earlier good one, so the client has to log in
                    // again before it can send anything else.
                    c->logged = ok;
                }
                if (!AnswerFault(*c, true)) break;
                SendXml(
                    *c, seq,
                    Msg("UserLoginResponse", std::string("<resultCode>") + (ok ? "0" : "1") +
                                                 "</resultCode><keepAliveTime>5</keepAliveTime>"));
            } else if (type == "UserHeart") {
                SendXml(*c, seq, Msg("UserHeartResponse", ""));
            } else if (type == "GetTransparentParam" || type == "SetTransparentParam") {
                std::string data = child("data");
                Bytes rec;
                // The length given is that of the base64 text, not of the decoded record: a record
                // of 4 bytes is announced as 8.
                if (atoi(child("length").c_str()) != int(data.size()) || !unb64(data, &rec)) {
                    Count([](Stats& s) { ++s.protocol_errors; });
                    break;
                }
                int id = atoi(child("type").c_str()), channel = atoi(child("channel").c_str());
                Bytes answer;
                // Only the Get and the Set type reach this branch, so the first letter is enough
                // to tell them apart.
                bool set = type[0] == 'S';
                // Write gives no record back, so the answer to a Set has length 0 and empty data.
                int result = set ? Write(channel, id, rec) : Read(channel, id, rec, &answer);
                if (!AnswerFault(*c, true)) break;
                std::string b = b64(answer);
                if (!SendParamAnswer(
                        *c, &held,
                        XmlMsg(seq, Msg(type + "Response", "<resultCode>" + std::to_string(result) +
                                                               "</resultCode><length>" +
                                                               std::to_string(b.size()) +
                                                               "</length><data>" + b + "</data>"))))
                    break;
                // Follows only a format that succeeded, and comes after its answer was sent or
                // held.
                if (set && id == 22 && result == 0) {
                    // Disk format: progress notifications for the disk named.
                    for (uint32_t p : {50u, 100u}) {
                        Bytes n(8);
                        base::put_le32(n.data(), base::le32(rec.data()));
                        base::put_le32(n.data() + 4, p);
                        SendNotify(*c, 22, n);
                    }
                }
            } else if (type == "FirmwareUpgrade") {
                Bytes first;
                // This request carries the user name and password again, in domainId and puId, and
                // has to come without a session id.
                bool ok = child("domainId") == opt.user && child("puId") == opt.password &&
                          child("sessionId").empty() &&
                          atoi(child("dataLen").c_str()) == int(child("data").size()) &&
                          unb64(child("data"), &first) && first.size() <= 128;
                long long len2 = atoll(child("fileLen").c_str());
                if (!ok || len2 <= 0) {
                    Count([](Stats& s) { ++s.protocol_errors; });
                    break;
                }
                {
                    // Kept for the whole simulator, not per connection, so a later upgrade request
                    // replaces the data of an earlier one.
                    std::lock_guard<std::mutex> g(mu);
                    upg_first = first;
                    upg_len = len2;
                }
                // Tells the client where to send the file and under which session id. An announced
                // port other than 0 replaces the real one in the address, so a test can send the
                // client elsewhere.
                SendXml(
                    *c, seq,
                    Msg("FirmwareUpgradeResponse",
                        "<resultCode>0</resultCode><addr>" + opt.address + ":" +
                            std::to_string(opt.xml_upg_announced ? opt.xml_upg_announced
                                                                 : opt.xml_upg_port) +
                            "</addr><sessId>" + std::to_string(opt.upgrade_session) + "</sessId>"));
            } else {
                Count([](Stats& s) { ++s.protocol_errors; });
                break;
            }
        }
        // From here on Notify and HoldParamAnswers no longer find the client, and answers still
        // held for it are dropped with its record.
        std::lock_guard<std::mutex> g(mu);
        clients.erase(c);
    }

    // Sent with sequence number 0, which no accepted request can have, so a client cannot take it
    // for an answer.
    void SendNotify(Client& c, int type, const Bytes& data) {
        std::string b = b64(data);
        SendXml(c, 0,
                Msg("NotifyEvent", "<resultCode>0</resultCode><type>" + std::to_string(type) +
                                       "</type><length>" + std::to_string(b.size()) +
                                       "</length><data>" + b + "</data>"));
    }

    // Serves talk on the XML family's port: one 140-byte login and its answer, then audio both
    // ways in a single thread, which sends a block when one is due and looks for input in between.
    void TalkClient(int fd) {
        uint8_t login[140];
        if (!read_exact(fd, login, sizeof login, stop) || base::le32(login) != kTalkMagic) {
            Count([](Stats& s) { ++s.protocol_errors; });
            return;
        }
        bool ok = field_text(login + 4, 64) == opt.user &&
                  field_text(login + 68, 64) == opt.password &&
                  TakeFault({Fault::kRefuseMedia}) != Fault::kRefuseMedia;
        uint8_t answer[140] = {};
        base::put_le32(answer, kTalkMagic);
        base::put_le32(answer + 136, ok ? 0 : 1);
        write_all(fd, answer, sizeof answer);
        if (!ok) return;
        uint32_t seq = 0;
        uint64_t next = now_ms();
        for (;;) {
            if (stop.stop_requested()) return;
            if (now_ms() >= next) {
                Bytes block(16 + 160, 0x55);
                base::put_le32(block.data(), kTalkMagic);
                base::put_le32(block.data() + 4, seq);
                // The time stamp grows by 1800 for each block of 20 ms, so block 5 carries 9000.
                base::put_le32(block.data() + 8, seq * 1800);
                base::put_le32(block.data() + 12, 160);
                ++seq;
                if (!write_all(fd, block.data(), block.size())) return;
                // Counted from the planned time and not from now, so a late round is made up by
                // the next ones and the average rate stays at 50 blocks a second.
                next += 20;
            }
            pollfd q{fd, POLLIN, 0};
            // The short wait brings the loop back in time for the next block even if the client
            // sends nothing.
            if (poll(&q, 1, 5) <= 0) continue;
            uint8_t h[16];
            if (!read_exact(fd, h, 16, stop)) return;
            uint32_t n = base::le32(h + 12);
            if (base::le32(h) != kTalkMagic || n > 8192) {
                Count([](Stats& s) { ++s.protocol_errors; });
                return;
            }
            Bytes audio(n);
            if (n && !read_exact(fd, audio.data(), n, stop)) return;
            Count([n](Stats& s) { s.talk_bytes_in += int(n); });
        }
    }

    void UpgradeClient(int fd) {
        // Four characters of decimal session id, then the file (the first 1020 bytes of it in
        // the same packet, which a stream socket does not show).
        char id[4];
        if (!read_exact(fd, id, 4, stop)) return;
        long long expect;
        Bytes first;
        {
            // Copied under the lock, because another upgrade request may replace both while this
            // file is being received.
            std::lock_guard<std::mutex> g(mu);
            expect = upg_len;
            first = upg_first;
        }
        char want[24];
        // Session 7 must arrive as "0007". The width is only a minimum, so a session number of
        // five digits gives a longer text and is refused below.
        snprintf(want, sizeof want, "%04lld", opt.upgrade_session);
        if (strlen(want) != 4 || memcmp(id, want, 4) != 0 || expect <= 0) {
            Count([](Stats& s) { ++s.protocol_errors; });
            return;
        }
        Bytes got;
        uint8_t buf[4096];
        // A peer that closes early ends the loop, and the short file is recorded as incomplete. A
        // stop or five seconds without data returns at once and records nothing.
        while (got.size() < size_t(expect)) {
            pollfd q{fd, POLLIN, 0};
            if (stop.stop_requested() || poll(&q, 1, 5000) <= 0) return;
            ssize_t k = recv(fd, buf, sizeof buf, 0);
            if (k <= 0) break;
            got.insert(got.end(), buf, buf + k);
        }
        // Bytes beyond the announced length also make the file incomplete. The comparison with
        // `first` shows that the file sent is the one whose beginning was announced.
        bool complete = got.size() == size_t(expect) && got.size() >= first.size() &&
                        memcmp(got.data(), first.data(), first.size()) == 0;
        Count([&](Stats& s) {
            s.upgrade_bytes = int(got.size());
            s.upgrade_complete = complete;
        });
    }

    void BinClient(int fd) {
        auto c = std::make_shared<Client>();
        c->fd = fd;
        c->xml = false;
        {
            std::lock_guard<std::mutex> g(mu);
            clients.insert(c);
        }
        uint32_t last_seq = 0;
        bool silent = false;
        std::vector<Bytes> held;  // parameter answers of the out-of-order mode
        for (;;) {
            uint8_t h[24];
            if (!read_exact(fd, h, 24, stop, 60000)) break;
            uint16_t cmd = base::le16(h + 2);
            uint32_t len = base::le32(h + 4), seq = base::le32(h + 12);
            // Only possible before the first numbered command. The header has already been read
            // from the socket, so it is handed on to BinSession.
            if (last_seq == 0 && (cmd == 0x1003 || cmd == 0x1006)) {
                // Streams and talk may come to the command port too.
                {
                    std::lock_guard<std::mutex> g(mu);
                    // Taken out first, so that Alarm does not write its message into a stream.
                    clients.erase(c);
                }
                return BinSession(fd, h);
            }
            // The stop message carries number 0 and is therefore excused from the rule that
            // numbers grow. It is accepted only after a login; before that it counts as a protocol
            // error.
            bool stop_msg = cmd == 0xFFFF && seq == 0;
            bool bad = base::le16(h) != 256 || base::le32(h + 8) != kBinMagic || len > 65536 ||
                       (!stop_msg && seq <= last_seq);
            // The body of a bad message is not read, since its length cannot be relied on; the
            // connection ends below.
            Bytes p(bad ? 0 : len);
            if (!bad && len && !read_exact(fd, p.data(), len, stop)) break;
            bool logged;
            {
                std::lock_guard<std::mutex> g(c->send_mu);
                logged = c->logged;
            }
            if (bad || (!logged && cmd != 0x1001)) {
                Count([](Stats& s) { ++s.protocol_errors; });
                break;
            }
            if (stop_msg) {
                Count([](Stats& s) { ++s.bin_stops; });
                break;
            }
            last_seq = seq;
            if (cmd == 0x3000) Count([](Stats& s) { ++s.bin_hearts; });
            if (TakeFault({Fault::kDrop}) == Fault::kDrop) break;
            if (silent || TakeFault({Fault::kSilence}) == Fault::kSilence) {
                silent = true;
                continue;
            }
            Bytes answer;
            uint16_t acmd = cmd;
            uint32_t result = 0;
            int channel = h[20];
            if (cmd == 0x1001) {
                // The length is tested first because unscramble reads 64 bytes of the payload, two
                // fields of 32.
                bool ok = len == 84 && unscramble(p.data(), opt.scramble_key) == opt.user &&
                          unscramble(p.data() + 32, opt.scramble_key) == opt.password &&
                          TakeFault({Fault::kRefuse}) != Fault::kRefuse;
                Count([ok](Stats& s) { ok ? ++s.bin_logins : ++s.refused_logins; });
                {
                    std::lock_guard<std::mutex> g(c->send_mu);
                    c->logged = ok;
                }
                result = ok ? 0 : 1;
                answer = Bytes(64, 0);
                snprintf(reinterpret_cast<char*>(answer.data()), 32, "%s", opt.device_id.c_str());
                answer[32] = uint8_t(opt.channels);
            } else if (cmd == 0x3000) {
            } else if (cmd < 0x4000 && kind_of(cmd)) {
                result = uint32_t(Read(channel, cmd, p, &answer));
                // The answer's command is made from the low seven bits of the id: reading id 5
                // gives 0x200A, writing id 6 gives 0x200D. Ids 27 and 411 both give 0x2037 for a
                // write, so only the sequence number tells these answers apart.
                acmd = uint16_t(0x2000 | ((cmd << 1) & 0xFE));
            } else if (cmd >= 0x4000 && cmd < 0x8000 && kind_of(cmd - 0x4000)) {
                result = uint32_t(Write(channel, cmd - 0x4000, p));
                acmd = uint16_t(0x2001 | ((cmd << 1) & 0xFE));
            } else {
                Count([](Stats& s) { ++s.protocol_errors; });
                break;
            }
            if (!AnswerFault(*c, false)) break;
            Bytes m = bin_msg(acmd, seq, result, answer);
            // Login and keep-alive answers go out directly and are neither held nor reordered;
            // only parameter answers take part in those modes.
            bool sent = cmd == 0x1001 || cmd == 0x3000 ? SendNow(*c, {m})
                                                       : SendParamAnswer(*c, &held, std::move(m));
            if (!sent) break;
        }
        std::lock_guard<std::mutex> g(mu);
        clients.erase(c);
    }

    void BinData(int fd) {
        uint8_t h[24];
        // On the data port a session has to be the first message. The command port gets to the
        // same code through BinClient.
        if (!read_exact(fd, h, 24, stop)) return;
        BinSession(fd, h);
    }

    // Serves a live stream or a talk session whose 24-byte header `h` was read by the caller; the
    // login body is read here. Frames go out on a timer, and the client's messages are handled
    // between them in the same thread.
    void BinSession(int fd, const uint8_t* h) {
        uint16_t cmd = base::le16(h + 2);
        uint32_t len = base::le32(h + 4);
        if (base::le32(h + 8) != kBinMagic || (cmd != 0x1003 && cmd != 0x1006) ||
            len != (cmd == 0x1003 ? 92u : 72u)) {
            Count([](Stats& s) { ++s.protocol_errors; });
            return;
        }
        Bytes p(len);
        if (!read_exact(fd, p.data(), len, stop)) return;
        bool ok = unscramble(p.data(), opt.scramble_key) == opt.user &&
                  unscramble(p.data() + 32, opt.scramble_key) == opt.password &&
                  p[64] < opt.channels && TakeFault({Fault::kRefuseMedia}) != Fault::kRefuseMedia;
        Bytes a = bin_msg(cmd, base::le32(h + 12), ok ? 0 : 1, {});
        write_all(fd, a.data(), a.size());
        if (!ok) return;
        bool talk = cmd == 0x1006;
        if (!talk) Count([](Stats& s) { ++s.bin_stream_opens; });
        uint32_t frame = 0;
        // Milliseconds between frames: 20 for talk, 40 for video at 25 frames a second.
        int period = talk ? 20 : 1000 / std::max(1, opt.bin_fps);
        uint64_t next = now_ms();
        for (;;) {
            if (stop.stop_requested()) return;
            if (now_ms() >= next) {
                const bool video = !talk && !opt.bin_video.empty();
                // After the last picture of a clip nothing more is sent, but the connection stays
                // open and control messages are still read. Pattern frames have no end.
                if (!video || frame < opt.bin_video.size()) {
                    // Talk: 20 ms of A-law silence-like bytes per block.
                    Bytes data = talk    ? sdk_frame(frame, ZOLT_FRAME_AUDIO, ZOLT_ENC_G711A, 0, 0,
                                                     uint64_t(frame) * 20000u, Bytes(160, 0x33))
                                 : video ? FrameOfVideo(opt, frame)
                                         : PatternFrame(frame, opt.bin_frame_bytes);
                    // Puts 20 bytes without the magic before a good frame, so the client has to
                    // find the next frame by itself. A talk session does not ask for this fault
                    // and so leaves it for a stream.
                    if (!talk && TakeFault({Fault::kBadFrame}) == Fault::kBadFrame) {
                        Bytes bad(20, 0x5A);
                        if (!write_all(fd, bad.data(), bad.size())) return;
                    }
                    if (!SendFrame(fd, frame++, data)) return;
                }
                next += uint64_t(period);
            }
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 5) <= 0) continue;
            if (talk) {
                // The client's audio comes in the form SendFrame writes: a 20-byte frame header
                // and a 20-byte part header. There must be a single part, so the frame's length at
                // 12 has to equal the part's length at 34.
                uint8_t fh[40];
                if (!read_exact(fd, fh, 40, stop)) return;
                uint16_t n = base::le16(fh + 34);
                if (base::le32(fh) != kBinMagic || base::le32(fh + 20) != kBinMagic ||
                    base::le16(fh + 10) != 1 || base::le32(fh + 12) != n) {
                    // A stop message ends the session; anything else is an error.
                    if (base::le32(fh + 8) == kBinMagic && base::le16(fh + 2) == 0xFFFF) return;
                    Count([](Stats& s) { ++s.protocol_errors; });
                    return;
                }
                Bytes audio(n);
                if (n && !read_exact(fd, audio.data(), n, stop)) return;
                Count([n](Stats& s) { s.talk_bytes_in += n; });
            } else {
                uint8_t ch[24];
                if (!read_exact(fd, ch, 24, stop)) return;
                uint16_t c2 = base::le16(ch + 2);
                // Messages on a stream have no payload, so a length other than 0 ends the session.
                if (base::le32(ch + 8) != kBinMagic || base::le32(ch + 4) != 0) return;
                if (c2 == 0x1005) Count([](Stats& s) { ++s.bin_stream_ctrls; });
                if (c2 == 0xFFFF) {
                    Count([](Stats& s) { ++s.bin_stops; });
                    return;
                }
            }
        }
    }

    static bool SendFrame(int fd, uint32_t id, const Bytes& data) {
        const size_t part = 1400;
        // Rounds up: 3000 bytes make three parts of 1400, 1400 and 200. The count has 16 bits,
        // which limits a frame to 91,749,000 bytes.
        uint16_t parts = uint16_t((data.size() + part - 1) / part);
        Bytes m(20, 0);
        base::put_le32(m.data(), kBinMagic);
        base::put_le32(m.data() + 4, id);
        base::put_le16(m.data() + 10, parts);
        base::put_le32(m.data() + 12, uint32_t(data.size()));
        for (uint16_t i = 0; i < parts; ++i) {
            size_t off = i * part, n = std::min(part, data.size() - off);
            // Kept as an offset, because resize may move the buffer and a pointer taken before it
            // would be stale.
            size_t at = m.size();
            m.resize(at + 20 + n, 0);
            base::put_le32(m.data() + at, kBinMagic);
            base::put_le32(m.data() + at + 4, id);
            base::put_le32(m.data() + at + 8, uint32_t(off));
            base::put_le16(m.data() + at + 12, i);
            base::put_le16(m.data() + at + 14, uint16_t(n));
            memcpy(m.data() + at + 20, data.data() + off, n);
        }
        return write_all(fd, m.data(), m.size());
    }

    void SearchLoop(int fd, bool xml) {
        Track(fd);
        Spawn([this, fd, xml] {
            // Larger than the biggest UDP datagram, so a request is not cut short.
            std::vector<uint8_t> buf(65536);
            while (!stop.stop_requested()) {
                pollfd q{fd, POLLIN, 0};
                if (poll(&q, 1, 100) <= 0) continue;
                sockaddr_in from{};
                socklen_t flen = sizeof from;
                ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &flen);
                if (n <= 0) continue;
                Bytes reply =
                    xml ? XmlSearch(buf.data(), size_t(n)) : BinSearch(buf.data(), size_t(n));
                // An empty reply means that the datagram was not meant for this device or was
                // malformed; the sender then hears nothing.
                if (!reply.empty())
                    sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                           flen);
            }
        });
    }

    Bytes XmlSearch(const uint8_t* p, size_t n) {
        // The size is tested first so that the read at offset 148 stays inside the datagram. The
        // announced data length must match the rest exactly.
        if (n < 152 || base::le32(p + 148) != n - 152) return {};
        std::string src = field_text(p, 32), dst = field_text(p + 32, 32);
        uint32_t cmd = base::le32(p + 64), seq = base::le32(p + 68), kind = base::le32(p + 72);
        std::string user = field_text(p + 84, 32), pass = field_text(p + 116, 32);
        uint32_t result = 0;
        Bytes data;
        if (kind == 2 && cmd == 1 && dst == "general_dst") {
            // A search carries no credentials; one that does is refused.
            if (!user.empty() || !pass.empty()) return {};
            Count([](Stats& s) { ++s.searches; });
            std::string info = "ip=" + opt.address + ";port=" + std::to_string(opt.xml_port) +
                               ";channels=" + std::to_string(opt.channels) + ";";
            data.assign(info.begin(), info.end());
        } else if (kind == 1 && dst == opt.device_id) {
            // A settings request is only checked and counted, also when it is refused; nothing in
            // the simulator changes.
            result = user == opt.user && pass == opt.password ? 0 : 1;
            Count([](Stats& s) { ++s.sets; });
        } else {
            return {};
        }
        Bytes r(152 + data.size(), 0);
        snprintf(reinterpret_cast<char*>(r.data()), 32, "%s", opt.device_id.c_str());
        // The requester's own name becomes the destination of the reply.
        snprintf(reinterpret_cast<char*>(r.data() + 32), 32, "%s", src.c_str());
        base::put_le32(r.data() + 64, cmd);
        base::put_le32(r.data() + 68, seq);
        base::put_le32(r.data() + 72, kind);
        base::put_le32(r.data() + 80, result);
        base::put_le32(r.data() + 148, uint32_t(data.size()));
        if (!data.empty()) memcpy(r.data() + 152, data.data(), data.size());
        return r;
    }

    Bytes BinSearch(const uint8_t* p, size_t n) {
        if (n != 40 || base::le32(p + 8) != kBinMagic || base::le16(p + 2) != 0x3003 ||
            base::le32(p + 4) != 16)
            return {};
        Count([](Stats& s) { ++s.searches; });
        uint32_t number = base::le32(p + 12);
        Bytes payload(120, 0);
        snprintf(reinterpret_cast<char*>(payload.data() + 16), 32, "%s", opt.device_id.c_str());
        uint32_t ip = 0;
        inet_pton(AF_INET, opt.address.c_str(), &ip);
        // inet_pton already gives network byte order, so the address is copied as it is, while the
        // port after it is little-endian.
        memcpy(payload.data() + 16 + 48, &ip, 4);
        base::put_le16(payload.data() + 16 + 52, uint16_t(opt.bin_port));
        Bytes r = bin_msg(0x3003, number, 0, payload);
        Bytes end = bin_msg(0x3004, number, 0, {});
        // The result and the message that ends the search travel in one datagram.
        r.insert(r.end(), end.begin(), end.end());
        return r;
    }

    // Answers one lookup in a big-endian protocol: which address and ports belong to a device id.
    // The connection ends after the single answer.
    void DispatchClient(int fd) {
        uint8_t req[180];
        if (!read_exact(fd, req, sizeof req, stop)) return;
        std::string id = field_text(req + 24, 64);
        uint32_t protocol = base::be32(req + 112);
        if (base::be32(req) != 0xF000000Fu || base::be32(req + 4) != 180 ||
            base::be32(req + 92) != 0x0F01 || id != opt.device_id) {
            Count([](Stats& s) { ++s.protocol_errors; });
            return;
        }
        Count([](Stats& s) { ++s.dispatch_lookups; });
        uint8_t heart[20] = {};
        // A 20-byte keep-alive goes out ahead of the record, so the client has to skip a message
        // it did not ask for.
        base::put_be32(heart, 0x1000000Fu);
        base::put_be32(heart + 4, 20);
        write_all(fd, heart, sizeof heart);
        uint8_t rec[184] = {};
        base::put_be32(rec, 0xF000000Fu);
        base::put_be32(rec + 4, 184);
        uint8_t* r = rec + 104;
        uint32_t ip = 0;
        inet_pton(AF_INET, opt.address.c_str(), &ip);
        // Turned into a host number so that the redirect fault can replace it with a plain
        // constant; put_be32 turns it back.
        ip = ntohl(ip);
        if (TakeFault({Fault::kRedirect}) == Fault::kRedirect) ip = 0x7F000003;  // 127.0.0.3
        // The protocol asked for selects the binary family's two ports; any other value gets the
        // XML port for both.
        int cmd = protocol == 0x20000002 ? opt.bin_port : opt.xml_port;
        int data = protocol == 0x20000002 ? opt.bin_data_port : opt.xml_port;
        base::put_be32(r, ip);
        base::put_be16(r + 4, uint16_t(cmd));
        base::put_be16(r + 6, uint16_t(data));
        base::put_be16(r + 16, uint16_t(cmd));
        base::put_be16(r + 18, uint16_t(data));
        base::put_be32(r + 24, ip);
        write_all(fd, rec, sizeof rec);
    }
};

Sim::Sim() : impl_(new Impl) {}
// Also runs when Start was not called or failed; Stop then finds no sockets.
Sim::~Sim() { Stop(); }

bool Sim::Start(const Options& options) {
    opt_ = options;
    Impl& m = *impl_;
    m.opt = opt_;
    // A stop source cannot be reset once it has been used, so each start needs a new one.
    // Counters, written parameters and a pending fault are not cleared and carry over from an
    // earlier run.
    m.stop = std::stop_source();
    int fds[9];
    // The order is fixed: the first seven are TCP and the last two UDP, and the handlers below
    // pick the sockets by the same index. Each pointer also receives the port that was really
    // bound.
    int* ports[9] = {&opt_.xml_port,  &opt_.xml_talk_port,   &opt_.xml_upg_port,
                     &opt_.bin_port,  &opt_.bin_data_port,   &opt_.dispatch_port,
                     &opt_.rtsp_port, &opt_.xml_search_port, &opt_.bin_search_port};
    for (int i = 0; i < 9; ++i) {
        fds[i] = listen_on(opt_.address, *ports[i], i < 7 ? SOCK_STREAM : SOCK_DGRAM, ports[i]);
        if (fds[i] < 0) {
            // No thread runs yet, so closing the sockets opened so far undoes the start
            // completely.
            for (int k = 0; k < i; ++k) close(fds[k]);
            return false;
        }
    }
    // Copied again now that the real ports are known. It has to happen before the first Serve,
    // because the handlers read these options without a lock.
    m.opt = opt_;
    m.Serve(fds[0], [&m](int fd) { m.XmlClient(fd); });
    m.Serve(fds[1], [&m](int fd) { m.TalkClient(fd); });
    m.Serve(fds[2], [&m](int fd) { m.UpgradeClient(fd); });
    m.Serve(fds[3], [&m](int fd) { m.BinClient(fd); });
    m.Serve(fds[4], [&m](int fd) { m.BinData(fd); });
    m.Serve(fds[5], [&m](int fd) { m.DispatchClient(fd); });
    m.Serve(fds[6], [&m](int fd) {
        rtsp_device_serve(fd, m.opt, m.stop.get_token(), [&m](const RtspRequest& r) {
            std::lock_guard<std::mutex> g(m.mu);
            m.rtsp_requests.push_back(r);
            if (r.status != 200) ++m.st.rtsp_refused;
        });
    });
    m.SearchLoop(fds[7], true);
    m.SearchLoop(fds[8], false);
    return true;
}

void Sim::Stop() {
    Impl& m = *impl_;
    // Comes before the shutdowns, so that a thread woken by one finds the stop already requested.
    m.stop.request_stop();
    {
        std::lock_guard<std::mutex> g(m.mu);
        // Only shut down here: a thread may still be using the number, and after a close it could
        // belong to another socket. mu must be free again before the wait, since ending
        // connections need it in Untrack.
        for (int fd : m.fds) shutdown(fd, SHUT_RDWR);
    }
    // Every thread reads the stop between its waits: those a loop starts meanwhile end too.
    m.threads.wait();
    std::lock_guard<std::mutex> g(m.mu);
    // What remains are mostly the listeners and the search sockets, as connections were closed by
    // their own threads. Clearing the set makes a second Stop harmless.
    for (int fd : m.fds) close(fd);
    m.fds.clear();
}

void Sim::SetFault(Fault f) {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->fault = f;
}

void Sim::HoldParamAnswers(bool hold) {
    // The held answers are moved out under mu and written after it is released, so a slow client
    // does not block the others. Each client gets its answers in the order they were made.
    std::vector<std::pair<std::shared_ptr<Impl::Client>, std::vector<Bytes>>> due;
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        impl_->hold_answers = hold;
        if (!hold)
            for (const auto& c : impl_->clients)
                if (!c->held_answers.empty()) due.emplace_back(c, std::move(c->held_answers));
    }
    for (auto& [c, answers] : due) Impl::SendNow(*c, answers);
}

// Counts only what HoldParamAnswers keeps back; answers waiting for a batch of AnswerOutOfOrder
// are not included.
int Sim::ParamAnswersHeld() {
    std::lock_guard<std::mutex> g(impl_->mu);
    size_t n = 0;
    for (const auto& c : impl_->clients) n += c->held_answers.size();
    return int(n);
}

void Sim::AnswerOutOfOrder(int n) {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->reorder = n;
}

Stats Sim::stats() {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->st;
}

std::vector<std::vector<uint8_t>> Sim::ptz() {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->ptz;
}

// Returns only what a client has written. It is empty for a parameter never written, where Read
// would make up a default.
std::vector<uint8_t> Sim::param(int channel, int id) {
    std::lock_guard<std::mutex> g(impl_->mu);
    auto it = impl_->params.find({channel, id});
    return it == impl_->params.end() ? std::vector<uint8_t>() : it->second;
}

std::vector<RtspRequest> Sim::rtsp_requests() {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->rtsp_requests;
}

std::vector<int> Sim::url_channels() {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->url_channels;
}

void Sim::Notify(int type, const std::vector<uint8_t>& data) {
    // The clients are copied under mu and written to afterwards, because sending may block.
    std::vector<std::shared_ptr<Impl::Client>> cs;
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        for (auto& c : impl_->clients)
            if (c->xml) cs.push_back(c);
    }
    for (auto& c : cs) impl_->SendNotify(*c, type, data);
}

void Sim::Alarm(const std::vector<uint8_t>& data) {
    std::vector<std::shared_ptr<Impl::Client>> cs;
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        for (auto& c : impl_->clients)
            if (!c->xml) cs.push_back(c);
    }
    Bytes m = bin_msg(0x3001, 0, 0, data);
    for (auto& c : cs) {
        // Needed for the logged flag as well as for the write. SendNow would lock the same mutex
        // again, so the bytes are written directly.
        std::lock_guard<std::mutex> g(c->send_mu);
        if (c->logged) write_all(c->fd, m.data(), m.size());
    }
}

// Gives the same bytes that BinSession sends for this picture, so a test can compare what its
// client received.
std::vector<uint8_t> Sim::VideoFrame(uint32_t n) const { return FrameOfVideo(opt_, n); }

std::vector<uint8_t> Sim::PatternFrame(uint32_t n, int bytes) {
    // `bytes` is the size of the whole frame with its 32-byte header, so 1000 gives 968 bytes of
    // data. Small values still give 8.
    Bytes data(size_t(std::max(bytes - int(sizeof(ZOLT_FRAME)), 8)));
    // The content follows from the frame number and the position, so a lost or swapped part shows:
    // byte 3 of frame 2 is 62 + 21 = 83.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(n * 31 + i * 7);
    return sdk_frame(n, n % 25 == 0 ? ZOLT_FRAME_I : ZOLT_FRAME_P, ZOLT_ENC_H264, 0, 0,
                     uint64_t(n) * 40000u, data);
}

}  // namespace vyrsim
