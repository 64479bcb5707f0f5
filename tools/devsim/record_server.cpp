/*
 * Serves recorded video over RTSP on a loopback port, with RTP interleaved on the same TCP
 * connection and pictures made from time codes instead of stored footage. run() accepts
 * connections and gives each a worker thread; serve() may also be called with a connection already
 * accepted elsewhere. It buffers the bytes, cuts out whole requests for handle(), and between them
 * lets send_due() emit one picture at a time when the session's clock says so. A client must go
 * through DESCRIBE, SETUP and PLAY in that order, since each step fills the Session fields that
 * the next one tests. Sessions share the active_ count, the fds_ set and the wake_ pipe, through
 * which stop() and drop() reach them.
 */
#include "record_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <strings.h>
#include <vector>

#include "base/byte_reader.h"
#include "data_server.h"
#include "devsim.h"
#include "digest_peer.h"
#include "rtsp_auth.h"
#include "time_picture.h"

namespace devsim {

namespace {

using Clock = std::chrono::steady_clock;
// Bounds the request head and its declared body separately, and also the bytes buffered while no
// blank line has arrived.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxPayload = 1400;  // RTP payload bytes of one packet
// The SDP in handle() spells this number out as text (RTP/AVP 96, rtpmap, fmtp), so both must
// change together.
constexpr uint8_t kPayloadType = 96;
constexpr const char* kRealm = "devsim";

// The maker's speed codes as the device plays them: 1 is 16 times the normal
// speed, each code after it half the one before (5 normal, 8 an eighth); any
// other value is the normal speed.
double ScaleOfCode(int code) { return code >= 1 && code <= 8 ? std::ldexp(1.0, 5 - code) : 1; }

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a peer that has gone
// away into a false result instead of a SIGPIPE that would end the process. A size of 0 succeeds
// without a call.
bool send_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The generator is shared by all session threads, hence the lock. Each digit uses the low four
// bits of one draw.
std::string random_hex(int digits) {
    static std::mutex lock;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard<std::mutex> g(lock);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < digits; ++i) s += hex[rng() & 15];
    return s;
}

struct Request {
    std::string method, uri;
    std::map<std::string, std::string> fields;  // names in lower case
    // The name must be given in lower case, because ParseHead() stores the names so. The pointer
    // points into the map and lasts only as long as the Request.
    const std::string* field(const char* name) const {
        auto it = fields.find(name);
        return it == fields.end() ? nullptr : &it->second;
    }
};

// Splits the request line at its first and last space, so a line with fewer than two spaces fails.
// The head must hold at least one line end; serve() ensures it by passing everything up to and
// including the blank line. On false, r may be partly filled. When a field is repeated, the last
// value wins.
bool ParseHead(const std::string& head, Request* r) {
    size_t eol = head.find("\r\n");
    const std::string line = head.substr(0, eol);
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 <= sp1 || line.compare(sp2 + 1, 8, "RTSP/1.0") != 0)
        return false;
    r->method = line.substr(0, sp1);
    r->uri = line.substr(sp1 + 1, sp2 - sp1 - 1);
    for (size_t at = eol + 2; at < head.size();) {
        size_t end = head.find("\r\n", at);
        // An empty line (end == at) is the blank line that closes the head.
        if (end == std::string::npos || end == at) break;
        const std::string f = head.substr(at, end - at);
        size_t colon = f.find(':');
        if (colon == std::string::npos) return false;
        std::string name = f.substr(0, colon), value = f.substr(colon + 1);
        for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
        // For a value of nothing but spaces the search gives npos, and the erase then clears the
        // whole string.
        value.erase(0, value.find_first_not_of(' '));
        r->fields[name] = value;
        at = end + 2;
    }
    return true;
}

// The device's media URL of a recorded playback.
struct MediaUrl {
    int channel = 0;
    uint32_t start = 0, end = 0;
};

// Ten digits is the length of UINT32_MAX (4294967295), so a string that passes can still be larger
// than that; ParseUrl() checks the value again after converting it.
bool digits_only(const std::string& s) {
    return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// 0 when the URL is one of ours, else the RTSP status that refuses it.
int ParseUrl(const std::string& uri, int channels, MediaUrl* out) {
    size_t scheme = uri.find("://");
    if (uri.compare(0, 7, "rtsp://") != 0 || scheme == std::string::npos) return 400;
    size_t path = uri.find('/', scheme + 3);
    if (path == std::string::npos) return 404;
    // The count sscanf returns does not include %n, so used tells whether the slash after the
    // third number was there: it stays 0 without it. For "/1/0/0/start=100&end=200" used becomes 7
    // and the rest is "start=100&end=200".
    int mode = -1, channel = -1, stream = -1, used = 0;
    if (sscanf(uri.c_str() + path, "/%d/%d/%d/%n", &mode, &channel, &stream, &used) != 3 ||
        used == 0)
        return 404;
    if (mode != 1 || channel < 0 || channel >= channels || stream < 0 || stream > 2) return 404;
    std::map<std::string, std::string> items;
    std::string rest = uri.substr(path + size_t(used));
    for (size_t at = 0; at < rest.size();) {
        size_t amp = rest.find('&', at);
        if (amp == std::string::npos) amp = rest.size();
        std::string item = rest.substr(at, amp - at);
        size_t eq = item.find('=');
        if (eq != std::string::npos) items[item.substr(0, eq)] = item.substr(eq + 1);
        at = amp + 1;
    }
    // A missing item is created empty by the map's operator[], and digits_only() refuses it, so
    // leaving out start or end gives 400.
    if (!digits_only(items["start"]) || !digits_only(items["end"])) return 400;
    unsigned long start = strtoul(items["start"].c_str(), nullptr, 10);
    unsigned long end = strtoul(items["end"].c_str(), nullptr, 10);
    // An end equal to the start is accepted and names a single second, as the end counts as part
    // of the playback.
    if (start > UINT32_MAX || end > UINT32_MAX || end < start) return 400;
    out->channel = channel;
    out->start = uint32_t(start);
    out->end = uint32_t(end);
    return 0;
}

std::string ClockText(uint32_t t) {
    time_t tt = time_t(t);
    tm u{};
    gmtime_r(&tt, &u);
    char b[32];
    strftime(b, sizeof b, "%Y%m%dT%H%M%SZ", &u);
    return b;
}

}  // namespace

// The state of one connection. It lives on the stack of serve() and only that thread touches it,
// so it needs no lock. Its progress shows in the fields: described is set by DESCRIBE, id by
// SETUP, started by the first PLAY, while playing goes on and off.
struct RecordServer::Session {
    int fd = -1;
    std::string in;
    uint32_t cseq = 0;
    // Lets the first request carry any CSeq, 0 included; from then on the numbers must rise.
    bool any_request = false;
    // Made once per connection and kept through every 401, so a digest computed for another
    // connection does not fit here.
    std::string nonce = random_hex(32);
    std::string described;  // the URL of the answered DESCRIBE
    MediaUrl url;
    std::vector<Recording> recordings;
    std::string id;        // after the SETUP
    int rtp_channel = -1;  // interleaved channel of RTP
    bool started = false, playing = false;
    // The place of the next picture: a second in UTC and the picture's index within it, from 0 to
    // kPicturesPerSecond - 1.
    uint32_t second = 0;
    int picture = 0;
    double scale = 1;
    uint16_t seq = uint16_t(strtoul(random_hex(4).c_str(), nullptr, 16));
    uint32_t ts = uint32_t(strtoul(random_hex(8).c_str(), nullptr, 16));
    uint32_t ssrc = uint32_t(strtoul(random_hex(8).c_str(), nullptr, 16));
    // When the next picture is to go out; it has meaning only while playing is true.
    Clock::time_point due;
    bool close = false;

    // The first second at or after t that a recording before the URL's end holds.
    std::optional<uint32_t> Place(uint32_t t) const {
        // Relies on the recordings being ordered by begin, as it stops at the first one past the
        // URL's end. A recording's own end is exclusive, the URL's inclusive. With recordings
        // 100-200 and 300-400 and a URL ending at 350, 150 gives 150, 200 gives 300, and 360 gives
        // nothing.
        for (const Recording& r : recordings) {
            if (r.begin > url.end) break;
            if (r.end > t) {
                uint32_t at = std::max(t, r.begin);
                return at <= url.end ? std::optional<uint32_t>(at) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Each line in fields must bring its own line end. A failed send is not returned but sets
    // close, which serve() tests after every request.
    void Reply(int status, const char* reason, const std::string& fields = {},
               const std::string& body = {}) {
        std::string r = "RTSP/1.0 " + std::to_string(status) + " " + reason + "\r\n";
        r += "CSeq: " + std::to_string(cseq) + "\r\n";
        r += fields;
        if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        r += "\r\n" + body;
        if (!send_all(fd, r.data(), r.size())) close = true;
    }

    // Writes one interleaved frame: '$', the channel, a 16-bit length, the RTP header, then head
    // and data. The length covers all that follows the four frame bytes. head carries the two
    // fragment bytes and may be null when head_size is 0. seq wraps from 65535 to 0 by its type.
    void Packet(const uint8_t* head, size_t head_size, const uint8_t* data, size_t size,
                bool marker, bool eof) {
        uint8_t rtp[16 + 12];
        size_t n = 12;
        // 0x80 is RTP version 2; 0x90 also sets the extension bit, which must go with the
        // extension appended below.
        rtp[0] = eof ? 0x90 : 0x80;
        rtp[1] = uint8_t(kPayloadType | (marker ? 0x80 : 0));
        rtp[2] = uint8_t(seq >> 8);
        rtp[3] = uint8_t(seq);
        for (int i = 0; i < 4; ++i) {
            rtp[4 + i] = uint8_t(ts >> (24 - 8 * i));
            rtp[8 + i] = uint8_t(ssrc >> (24 - 8 * i));
        }
        if (eof) {
            // The devices' own extension: marker nibble 2, frame type 255, three words.
            const uint8_t ext[16] = {0x20, 0xFF, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            // The extension is a 4-byte header and three 4-byte words, 16 bytes after the 12 of
            // the RTP header, hence 28, the full size of rtp.
            memcpy(rtp + 12, ext, sizeof ext);
            n = 28;
        }
        ++seq;
        const size_t total = n + head_size + size;
        const uint8_t frame[4] = {'$', uint8_t(rtp_channel), uint8_t(total >> 8), uint8_t(total)};
        if (!send_all(fd, frame, 4) || !send_all(fd, rtp, n) ||
            (head_size && !send_all(fd, head, head_size)) || !send_all(fd, data, size))
            close = true;
    }

    // One picture: parameter sets whole, the slice in fragments (FU-A).
    void SendPicture() {
        // All packets of a picture carry the same timestamp, since ts moves on only in send_due(),
        // and the marker is set on the last packet of the last NAL unit alone. The channel is cut
        // to three bits: channel 9 is drawn as 1.
        const TimeCode code{second, picture, url.channel & 7};
        const auto nals = TimePictureNals(code);
        for (size_t i = 0; i < nals.size() && !close; ++i) {
            const auto& nal = nals[i];
            const bool last = i + 1 == nals.size();
            if (nal.size() <= kMaxPayload) {
                Packet(nullptr, 0, nal.data(), nal.size(), last, false);
                continue;
            }
            // Starts at 1 because the NAL header byte is not sent as such: its top three bits go
            // into the first fragment byte with type 28, its low five into the second. A unit of
            // 3000 bytes with header 0x65 goes out as pieces of 1398, 1398 and 203 bytes, led by
            // 7C 85, 7C 05 and 7C 45.
            for (size_t at = 1; at < nal.size() && !close;) {
                const size_t take = std::min(kMaxPayload - 2, nal.size() - at);
                const bool first = at == 1, end = at + take == nal.size();
                const uint8_t fu[2] = {
                    uint8_t((nal[0] & 0xE0) | 28),
                    uint8_t((first ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1F))};
                Packet(fu, 2, nal.data() + at, take, last && end, false);
                at += take;
            }
        }
    }
};

RecordServer::RecordServer(Device& device) : device_(device) {}

RecordServer::~RecordServer() { stop(); }

// Returns the port, or 0 on failure; what a failed start has opened stays open until stop() closes
// it. The address is bound with port 0 so that the system picks a free one, which getsockname()
// then reads back.
uint16_t RecordServer::start() {
    stopping_ = false;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return 0;
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listen_fd_, SOMAXCONN) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    port_ = ntohs(a.sin_port);
    accept_ = std::jthread([this](std::stop_token stop) { run(stop); });
    return port_;
}

void RecordServer::stop() {
    // Sessions run on the accept loop's workers and on the threads of the media front that
    // handed them over (serve()): the pipe they watch is closed only once every one has left.
    stopping_ = true;
    // Nobody reads the pipe: the byte wakes the accept loop and every session.
    if (wake_[1] >= 0) {
        [[maybe_unused]] ssize_t n = write(wake_[1], "x", 1);
    }
    // The accept loop is joined first, because it is what adds to workers_; after this no new
    // worker can appear while the list is cleared.
    if (accept_.joinable()) {
        accept_.request_stop();
        accept_.join();
    }
    // Shutting the sockets down also frees a session blocked in send(), which does not watch the
    // pipe.
    drop();
    workers_.clear();  // joins them
    while (const int n = active_.load()) active_.wait(n);
    for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Only shuts the sockets down; closing them stays with whoever called serve(). A session takes its
// descriptor out of fds_ under this lock before the caller closes it, so a number already reused
// is never hit here.
void RecordServer::drop() {
    std::lock_guard<std::mutex> g(fds_lock_);
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
}

// A status other than 0 answers every later authorised DESCRIBE; 0 ends the refusals. Sessions
// already described play on.
void RecordServer::set_refusal(int status) { refusal_ = status; }

void RecordServer::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 || p[1].revents) return;
        int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Finished workers are removed, and so joined, only when another connection arrives. The
        // thread below holds a reference to its own element, so the container must not move
        // elements when others come or go.
        workers_.remove_if([](Worker& w) { return w.done.load(); });
        // active_ counts sessions inside serve(), those handed over from other threads included. A
        // connection over the limit is closed without an answer.
        if (active_.load() >= kMaxSessions) {
            close(client);
            continue;
        }
        Worker& w = workers_.emplace_back();
        w.thread = std::jthread([this, client, &w] {
            if (data_) {
                // A data-transfer connection opens with its frame marker.
                char two[2];
                pollfd p[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
                if (poll(p, 2, 10000) > 0 && !p[1].revents) {
                    // Peeking leaves the two bytes in the socket for whichever side takes the
                    // connection. If they do not match, or nothing comes within ten seconds, the
                    // connection is treated as RTSP.
                    const ssize_t n = recv(client, two, sizeof two, MSG_PEEK);
                    if (n == 2 && two[0] == '$' && two[1] == 'c') {
                        data_->serve_connection(client, {});
                        close(client);
                        w.done = true;
                        return;
                    }
                }
            }
            serve(client, {});
            close(client);
            w.done = true;
        });
    }
}

// Blocks until the session ends and does not close fd, which stays the caller's. head holds bytes
// the caller has already read from the connection; they are handled before the first poll.
void RecordServer::serve(int fd, std::string head) {
    Session s;
    s.fd = fd;
    s.in = std::move(head);
    // Counted before stopping_ is read: a stop that saw no session sees this one refused.
    ++active_;
    if (stopping_) {
        leave();
        return;
    }
    {
        std::lock_guard<std::mutex> g(fds_lock_);
        fds_.insert(fd);
    }
    char buf[16384];
    while (!s.close) {
        // Every whole request waiting; the client's RTCP (interleaved) is read and dropped.
        while (!s.close && !s.in.empty()) {
            if (s.in[0] == '$') {
                if (s.in.size() < 4) break;
                // The length field does not count the four bytes before it: a length of 28 makes a
                // frame of 32. An incomplete frame stays in the buffer until more arrives.
                size_t need = 4 + size_t(base::be16(s.in.data() + 2));
                if (s.in.size() < need) break;
                s.in.erase(0, need);
                continue;
            }
            size_t end = s.in.find("\r\n\r\n");
            if (end == std::string::npos) {
                s.close = s.in.size() > kMaxHead;
                break;
            }
            const std::string h = s.in.substr(0, end + 4);
            Request r;
            size_t body = 0;
            // Parsed here only to learn the body's length. A malformed head counts as having no
            // body and still goes to handle(), which answers it with 400.
            if (ParseHead(h, &r))
                if (const std::string* l = r.field("content-length"))
                    body = strtoul(l->c_str(), nullptr, 10);
            // Tested before the sums below, so that a huge Content-Length cannot overflow them.
            if (body > kMaxHead || end + 4 > kMaxHead) {
                s.close = true;
                break;
            }
            if (s.in.size() < end + 4 + body) break;
            // The body is thrown away with the head; handle() gets only the head.
            s.in.erase(0, end + 4 + body);
            if (!handle(s, h)) s.close = true;
        }
        if (s.close) break;
        int wait = -1;
        if (s.playing) {
            // Rounded down to whole milliseconds, so poll() may return a little before the picture
            // is due; the clock is tested again below and the loop goes round. Without playback
            // the wait is -1, with no time limit.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s.due - Clock::now());
            wait = int(std::max<int64_t>(0, left.count()));
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, wait) < 0 || p[1].revents) break;
        if (p[0].revents) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            s.in.append(buf, size_t(n));
        }
        // One picture per pass, so a PAUSE or TEARDOWN sent during playback is read between two
        // pictures.
        if (s.playing && Clock::now() >= s.due) send_due(s);
    }
    {
        std::lock_guard<std::mutex> g(fds_lock_);
        fds_.erase(fd);
    }
    leave();
}

void RecordServer::leave() {
    if (--active_ == 0) active_.notify_all();
}

// Answers one request; false makes serve() close the connection. The order of the checks matters:
// OPTIONS and GET_PARAMETER are answered before the digest check, all other methods after it, and
// the session id is tested only once SETUP has made one.
bool RecordServer::handle(Session& s, const std::string& head) {
    Request r;
    const std::string* cseq = nullptr;
    if (!ParseHead(head, &r) || !(cseq = r.field("cseq")) || !digits_only(*cseq)) {
        s.cseq = 0;
        s.Reply(400, "Bad Request");
        return false;
    }
    const uint32_t n = uint32_t(strtoul(cseq->c_str(), nullptr, 10));
    // Numbers may skip but not repeat or fall: after 5, a 9 is taken, while 5 or 3 ends the
    // connection.
    if (s.any_request && n <= s.cseq) {
        s.Reply(400, "Bad Request");  // a replayed or reordered request
        return false;
    }
    s.any_request = true;
    s.cseq = n;
    if (r.method == "OPTIONS") {
        s.Reply(200, "OK",
                "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, GET_PARAMETER, TEARDOWN\r\n");
        return true;
    }
    const std::string* session = r.field("session");
    // Cut at the semicolon, so a client may send back the value with its ";timeout=60".
    const bool our_session =
        !s.id.empty() && session && session->substr(0, session->find(';')) == s.id;
    if (r.method == "GET_PARAMETER") {
        if (!s.id.empty() && !our_session) {
            s.Reply(454, "Session Not Found");
            return true;
        }
        s.Reply(200, "OK");
        return true;
    }
    static const char* const kAuthorised[] = {"DESCRIBE", "SETUP", "PLAY", "PAUSE", "TEARDOWN"};
    bool known = false;
    for (const char* m : kAuthorised) known = known || r.method == m;
    if (!known) {
        s.Reply(405, "Method Not Allowed",
                "Allow: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, GET_PARAMETER, TEARDOWN\r\n");
        return true;
    }
    // Digest over the device's users, the answer bound to this connection's nonce.
    const std::string* credential = r.field("authorization");
    auto d = credential ? digest_peer::credential_fields(*credential)
                        : std::map<std::string, std::string>{};
    bool authorised = false;
    // The uri in the credential must equal the one in the request line, which ties the answer to
    // this very URL; the method is tied in through ha2.
    if (d.count("username") && d["realm"] == kRealm && d["nonce"] == s.nonce && d["uri"] == r.uri) {
        const std::string password = device_.password_of(d["username"]);
        char ha1[33], ha2[33], want[33];
        md5_hex((d["username"] + ":" + kRealm + ":" + password).c_str(), ha1);
        md5_hex((r.method + ":" + r.uri).c_str(), ha2);
        // The digest form without qop: MD5 of ha1, the nonce and ha2, joined by colons.
        md5_hex((std::string(ha1) + ":" + s.nonce + ":" + ha2).c_str(), want);
        authorised = device_.accepts(d["username"], password) && d["response"] == want;
    }
    if (!authorised) {
        // The connection stays open with the same nonce, so the client can repeat the request with
        // credentials and a higher CSeq.
        s.Reply(401, "Unauthorized",
                std::string("WWW-Authenticate: Digest realm=\"") + kRealm + "\", nonce=\"" +
                    s.nonce + "\"\r\n");
        return true;
    }
    if (r.method == "DESCRIBE") {
        if (int refusal = refusal_.load()) {
            s.Reply(refusal, "Refused");
            return true;
        }
        MediaUrl url;
        if (int status = ParseUrl(r.uri, device_.channels(), &url)) {
            s.Reply(status, status == 404 ? "Not Found" : "Bad Request");
            return true;
        }
        s.url = url;
        s.described = r.uri;
        // A copy taken at DESCRIBE: Place() and send_due() work on it, so changes to the device's
        // recordings show only after another DESCRIBE.
        s.recordings = device_.recordings(url.channel);
        const std::string sdp = "v=0\r\no=- " + std::to_string(s.ssrc) +
                                " 1 IN IP4 127.0.0.1\r\ns=Playback\r\nt=0 0\r\n"
                                "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                "a=fmtp:96 packetization-mode=1\r\na=control:trackID=1\r\n";
        s.Reply(200, "OK", "Content-Type: application/sdp\r\n", sdp);
        return true;
    }
    // Compares only the beginning, so the described URL followed by a track suffix such as
    // "/trackID=1" is accepted as well.
    if (s.described.empty() || r.uri.compare(0, s.described.size(), s.described) != 0) {
        s.Reply(s.described.empty() ? 455 : 404,
                s.described.empty() ? "Method Not Valid in This State" : "Not Found");
        return true;
    }
    if (r.method == "SETUP") {
        const std::string* transport = r.field("transport");
        int a = -1, b = -1;
        const size_t at = transport ? transport->find("interleaved=") : std::string::npos;
        if (!s.id.empty()) {
            s.Reply(455, "Method Not Valid in This State");
            return true;
        }
        if (!transport || transport->compare(0, 11, "RTP/AVP/TCP") != 0 ||
            at == std::string::npos || sscanf(transport->c_str() + at + 12, "%d-%d", &a, &b) != 2 ||
            a < 0 || a > 255 || b < 0 || b > 255) {
            s.Reply(461, "Unsupported Transport");
            return true;
        }
        // Only the first channel carries media; the second is checked and echoed in the reply.
        s.rtp_channel = a;
        s.id = random_hex(16);
        s.Reply(200, "OK",
                "Session: " + s.id + ";timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=" +
                    std::to_string(a) + "-" + std::to_string(b) + "\r\n");
        return true;
    }
    if (s.id.empty()) {
        s.Reply(455, "Method Not Valid in This State");
        return true;
    }
    if (!our_session) {
        s.Reply(454, "Session Not Found");
        return true;
    }
    if (r.method == "TEARDOWN") {
        s.Reply(200, "OK", "Session: " + s.id + "\r\n");
        return false;
    }
    if (r.method == "PAUSE") {
        // second and picture are left alone, so a PLAY without a clock_utc range goes on from the
        // same picture.
        s.playing = false;
        s.Reply(200, "OK", "Session: " + s.id + "\r\n");
        return true;
    }
    // PLAY.
    const std::string* range = r.field("range");
    const std::string* scale = r.field("scale");
    std::optional<uint32_t> from;
    // Only clock_utc= moves the place. With a URL of 100-200 and a recording 150-300,
    // clock_utc=120 starts at 150. The value of an npt= range is not read: like no range, it
    // starts at the URL's start the first time and resumes later. Other forms get 457.
    if (range && range->compare(0, 10, "clock_utc=") == 0) {
        const std::string t = range->substr(10);
        if (!digits_only(t)) {
            s.Reply(457, "Invalid Range");
            return true;
        }
        const unsigned long at = strtoul(t.c_str(), nullptr, 10);
        if (at < s.url.start || at > s.url.end || !(from = s.Place(uint32_t(at)))) {
            s.Reply(457, "Invalid Range");
            return true;
        }
    } else if (range && range->compare(0, 4, "npt=") != 0) {
        s.Reply(457, "Invalid Range");
        return true;
    } else if (!s.started && !(from = s.Place(s.url.start))) {
        s.Reply(457, "Invalid Range");
        return true;
    }
    if (from) {
        s.second = *from;
        s.picture = 0;
    }
    // Without a Scale field the earlier speed stays. The field holds a code, not a factor: 3 gives
    // 4 times the normal speed, and the reply echoes the 3.
    if (scale) {
        s.scale = ScaleOfCode(atoi(scale->c_str()));
        last_scale_ = atoi(scale->c_str());
    }
    s.started = true;
    s.playing = true;
    // Due at once: the first picture follows on the next pass of serve(), after the reply below
    // has been sent.
    s.due = Clock::now();
    ++plays_;
    s.Reply(200, "OK",
            "Session: " + s.id + "\r\nRange: clock=" + ClockText(s.second) + "-\r\n" +
                (scale ? "Scale: " + *scale + "\r\n" : std::string()));
    return true;
}

void RecordServer::send_due(Session& s) {
    // The recording holding the place, else the next one, else the end.
    bool held = false;
    for (const Recording& r : s.recordings)
        held = held || (r.begin <= s.second && s.second < r.end);
    // The URL's last second is still played: a URL of 100-102 covers three seconds. In a gap,
    // Place() jumps ahead, so with recordings 100-200 and 300-400, second 200 becomes 300.
    if (!held || s.second > s.url.end) {
        std::optional<uint32_t> next = s.second > s.url.end ? std::nullopt : s.Place(s.second);
        if (!next) {
            // An access unit delimiter, a NAL unit without picture data, gives the end packet a
            // valid payload. The session stays open afterwards, and a PLAY with an earlier
            // clock_utc can start it again.
            const uint8_t aud[2] = {0x09, 0xF0};
            s.Packet(nullptr, 0, aud, sizeof aud, true, true);
            s.playing = false;
            return;
        }
        s.second = *next;
        s.picture = 0;
    }
    s.SendPicture();
    // Timestamp step and sending interval are both divided by the scale, so RTP time keeps pace
    // with real time: at double speed pictures come twice as often, each with half the usual step
    // on the 90 kHz clock.
    s.ts += uint32_t(90000 / kPicturesPerSecond / s.scale);
    if (++s.picture == kPicturesPerSecond) {
        s.picture = 0;
        ++s.second;
    }
    const auto step = std::chrono::microseconds(int64_t(1e6 / kPicturesPerSecond / s.scale));
    // Added to the previous due time, not to now, so small delays do not add up over the playback.
    s.due += step;
    // A sender held up for long starts afresh instead of bursting to catch up.
    if (Clock::now() - s.due > std::chrono::seconds(1)) s.due = Clock::now() + step;
}

}  // namespace devsim
