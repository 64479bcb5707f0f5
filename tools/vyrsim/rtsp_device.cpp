/*
 * Plays the device's side of RTSP on one connected socket and sends the media down the same socket
 * as interleaved RTP. A single loop waits for input until the next frame falls due, cuts whole
 * requests out of a buffer, answers them and then sends what is due. DESCRIBE fixes the stream's
 * address, SETUP its channels, and PLAY starts the clocks, in that order. Video comes from a clip
 * or, for a recorded span with recordings configured, from generated time pictures. A false result
 * from a handler or sender travels up to the loop and ends the connection.
 */
#include "rtsp_device.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/byte_reader.h"
#include "brisel.h"
#include "sim_io.h"
#include "time_picture.h"
#include "vyrsim.h"

namespace vyrsim {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxRequest = 4096;  // request line, headers and body
constexpr size_t kMaxPayload = 1400;  // RTP payload per packet

// The length test comes first, so a string that is too short gives false and is not read past its
// end.
bool all_digits(const std::string& s, size_t from, size_t n) {
    if (s.size() < from + n) return false;
    for (size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Callers check the place with all_digits first; substr throws when from lies past the end of the
// string.
int num(const std::string& s, size_t from, size_t n) { return atoi(s.substr(from, n).c_str()); }

// "YYYYMMDD" + "hhmmss" at the given places as seconds since 1970 (UTC); -1 when it is no
// date and time.
long long utc_seconds(const std::string& s, size_t date, size_t time) {
    if (!all_digits(s, date, 8) || !all_digits(s, time, 6)) return -1;
    struct tm t {};
    t.tm_year = num(s, date, 4) - 1900;
    t.tm_mon = num(s, date + 4, 2) - 1;
    t.tm_mday = num(s, date + 6, 2);
    t.tm_hour = num(s, time, 2);
    t.tm_min = num(s, time + 2, 2);
    t.tm_sec = num(s, time + 4, 2);
    // timegm normalises its argument in place, so it works on a copy, and a field that changed
    // shows a date that does not exist. 20230230 becomes 2 March, the day 2 differs from 30, and
    // the result is -1. The year needs no test: a month of 13 already shows up as a changed month.
    struct tm check = t;
    long long sec = static_cast<long long>(timegm(&check));
    if (check.tm_mday != t.tm_mday || check.tm_mon != t.tm_mon || check.tm_hour != t.tm_hour ||
        check.tm_min != t.tm_min || check.tm_sec != t.tm_sec)
        return -1;
    return sec;
}

// A scale as the devices write it: an optional minus, digits, a point and one digit.
bool scale_form(const std::string& s) {
    // For "-1.0" i is 1, the point is at 2 and the size 4 is point + 2, so it passes. "1.25" fails
    // on the size and ".5" for want of a digit before the point.
    size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
    size_t point = s.find('.');
    return point != std::string::npos && point > i && all_digits(s, i, point - i) &&
           s.size() == point + 2 && all_digits(s, point + 1, 1);
}

// The units of an Annex B access unit.
std::vector<std::pair<const uint8_t*, size_t>> nal_units(const Bytes& au) {
    // Pairs of pointer and length into au, with no bytes copied: au must outlive the result.
    std::vector<std::pair<const uint8_t*, size_t>> out;
    size_t i = 0, start = std::string::npos;
    while (i + 3 <= au.size()) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            if (start != std::string::npos) {
                // Zeros before a start code are not part of the unit. In 67 AA 00 00 00 01 68 the
                // three-byte code is found one byte late, and stepping back over the extra zero
                // leaves the unit 67 AA.
                size_t end = i;
                while (end > start && au[end - 1] == 0) --end;
                out.emplace_back(au.data() + start, end - start);
            }
            start = i + 3;
            i += 3;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos && start < au.size())
        out.emplace_back(au.data() + start, au.size() - start);
    return out;
}

// The device's extension in its whole form: the frame's 32-byte header (ZOLT_FRAME).
Bytes WholeHeader(uint32_t no, uint32_t kind, uint32_t enc, uint16_t w, uint16_t h, uint32_t sec,
                  int32_t usec, uint32_t len) {
    // Every field is little-endian, unlike the 16-byte extension the senders build with put_be16
    // and put_be32. The size is a multiple of four, as an RTP extension counts its length in
    // 32-bit words.
    Bytes ext(32, 0);
    base::put_le32(ext.data(), ZOLT_FRAME_TAG);
    base::put_le32(ext.data() + 4, no);
    base::put_le32(ext.data() + 8, kind);
    base::put_le32(ext.data() + 12, enc);
    base::put_le16(ext.data() + 16, w);
    base::put_le16(ext.data() + 18, h);
    base::put_le32(ext.data() + 20, sec);
    base::put_le32(ext.data() + 24, uint32_t(usec));
    base::put_le32(ext.data() + 28, len);
    return ext;
}

// One client connection, from its first request to its end. It runs on the caller's thread alone,
// so its state needs no lock. The states show in the fields: base_ is empty before DESCRIBE,
// video_ch_ is negative before the video SETUP, and playing_ is set between PLAY and PAUSE or the
// end frame of a recording.
class Conn {
public:
    Conn(int fd, const Options& opt, std::stop_token stop,
         const std::function<void(const RtspRequest&)>& record)
        : fd_(fd), opt_(opt), stop_(std::move(stop)), record_(record) {
        char id[16];
        // Eight hex digits and the terminator fit the 16 bytes; setting the lowest bit keeps the
        // identifier from being zero.
        snprintf(id, sizeof id, "%08X", unsigned(now_ms() * 2654435761u) | 1u);
        session_ = id;
    }

    // Returns when a stop is asked for, the client closes, a socket call fails, or a handler or
    // sender gives false.
    void Run() {
        while (!stop_.stop_requested()) {
            int wait = 100;
            if (playing_) {
                // Without an audio channel next_video_ stands on both sides, so a stale audio time
                // cannot shorten the wait.
                uint64_t next = std::min(next_video_, audio_ch_ >= 0 ? next_audio_ : next_video_);
                uint64_t now = now_ms();
                // Sleeps until the next frame but at most 100 ms, so a stop request is noticed
                // soon. A frame 30 ms ahead gives 30, one 500 ms ahead gives 100, and an overdue
                // one gives 0. The order of the test matters, as next - now is unsigned.
                wait = next <= now ? 0 : int(std::min<uint64_t>(100, next - now));
            }
            pollfd q{fd_, POLLIN, 0};
            int r = poll(&q, 1, wait);
            if (r < 0) return;
            if (r > 0) {
                char chunk[2048];
                ssize_t k = recv(fd_, chunk, sizeof chunk, 0);
                // Zero means the peer has closed and a negative value is an error; both end the
                // connection.
                if (k <= 0) return;
                in_.append(chunk, size_t(k));
                if (!TakeRequests()) return;
            }
            if (playing_ && !SendDue()) return;
        }
    }

private:
    // Handles every whole request in the buffer; false when the connection is to close.
    bool TakeRequests() {
        for (;;) {
            // Interleaved data of the client (RTCP) is skipped.
            if (!in_.empty() && in_[0] == '$') {
                if (in_.size() < 4) return true;
                // The bytes are '$', a channel and a big-endian length that leaves out these four.
                // A length of 00 1C makes n 4 + 28 = 32.
                size_t n = 4 + (uint8_t(in_[2]) << 8 | uint8_t(in_[3]));
                if (in_.size() < n) return true;
                in_.erase(0, n);
                continue;
            }
            size_t end = in_.find("\r\n\r\n");
            // No end of the headers yet: more input may complete them, but a buffer over the limit
            // closes the connection, which bounds what a client can make it hold.
            if (end == std::string::npos) return in_.size() <= kMaxRequest;
            RtspRequest req;
            size_t body = 0;
            // A request that cannot be parsed gets no answer: it is recorded with the fields Parse
            // had filled so far, and the connection closes.
            if (end + 4 > kMaxRequest || !Parse(in_.substr(0, end), &req, &body)) {
                record_(req);
                return false;
            }
            if (end + 4 + body > kMaxRequest) {
                record_(req);
                return false;
            }
            if (in_.size() < end + 4 + body) return true;
            in_.erase(0, end + 4 + body);
            if (!Handle(req)) return false;
        }
    }

    // The request line and header fields; false when malformed.
    bool Parse(const std::string& head, RtspRequest* req, size_t* body) {
        // With no header lines eol is npos: line takes the whole head, the header loop is skipped,
        // and the missing CSeq then refuses the request.
        size_t eol = head.find("\r\n");
        std::string line = head.substr(0, eol);
        size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
        // Exactly two spaces are allowed, so the line splits into method, address and version
        // without doubt.
        if (b == std::string::npos || line.find(' ', b + 1) != std::string::npos) return false;
        req->method = line.substr(0, a);
        req->uri = line.substr(a + 1, b - a - 1);
        if (line.substr(b + 1) != "RTSP/1.0" || req->method.empty() ||
            req->uri.rfind("rtsp://", 0) != 0)
            return false;
        for (char c : req->method)
            if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
        // p stands on the CRLF before each field, so the field starts at p + 2; p becomes npos
        // after the last one and ends the loop.
        for (size_t p = eol; p != std::string::npos && p < head.size();) {
            size_t from = p + 2, to = head.find("\r\n", from);
            std::string f = head.substr(from, to == std::string::npos ? to : to - from);
            // A field needs a name before the colon and no blank in it. That also refuses
            // continuation lines, which begin with a blank.
            size_t colon = f.find(':');
            if (colon == 0 || colon == std::string::npos || f.find_first_of(" \t") < colon)
                return false;
            size_t v = f.find_first_not_of(' ', colon + 1);
            req->headers.emplace_back(f.substr(0, colon),
                                      v == std::string::npos ? "" : f.substr(v));
            p = to;
        }
        std::string cseq = req->header("CSeq");
        // Nine digits at most keep the number far inside the range of long long.
        if (cseq.empty() || cseq.size() > 9 || !all_digits(cseq, 0, cseq.size())) return false;
        long long n = atoll(cseq.c_str());
        if (n <= last_cseq_) return false;  // a replay, or out of order
        last_cseq_ = n;
        std::string length = req->header("Content-Length");
        *body = 0;
        if (!length.empty()) {
            // Four digits at most, so the body is 9999 or less before TakeRequests holds it
            // against the request limit.
            if (length.size() > 4 || !all_digits(length, 0, length.size())) return false;
            *body = size_t(atoi(length.c_str()));
        }
        return true;
    }

    // Records the request with its status before writing, so the record exists by the time the
    // client reads the answer. The CSeq sent is last_cseq_, which Parse has just set from this
    // request. The fields come without line ends. A failed write gives false and so closes the
    // connection.
    bool Answer(RtspRequest& req, int status, const char* reason,
                const std::vector<std::string>& fields = {}, const std::string& body = "") {
        req.status = status;
        record_(req);
        std::string out = "RTSP/1.0 " + std::to_string(status) + " " + reason +
                          "\r\nCSeq: " + std::to_string(last_cseq_) + "\r\n";
        for (const std::string& f : fields) out += f + "\r\n";
        if (!body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        out += "\r\n" + body;
        return write_all(fd_, out.data(), out.size());
    }

    // The stream's path: live or a recorded span (whose times it stores).
    bool TakePath(const std::string& uri) {
        size_t slash = uri.find('/', 7);
        if (slash == std::string::npos) return false;
        std::string path = uri.substr(slash);
        int channel = -1, level = -1, consumed = 0;
        // %n stores how much was read and is not counted in the result, hence 2. The comparison
        // with rtsp_device_path then refuses other spellings that sscanf takes, such as channel=01
        // or channel=+1.
        if (sscanf(path.c_str(), "/dev=0/media=0/channel=%d&level=%d%n", &channel, &level,
                   &consumed) != 2 ||
            channel < 0 || channel >= opt_.channels || level < 0 || level > 1 ||
            path.compare(0, size_t(consumed), rtsp_device_path(channel, level)) != 0)
            return false;
        std::string rest = path.substr(size_t(consumed));
        if (rest.empty()) return true;
        unsigned type = 0;
        int used = 0;
        // used stays 0 unless the '&' after the number was matched too.
        if (sscanf(rest.c_str(), "/recordType=%u&%n", &type, &used) != 1 || used == 0) return false;
        std::string span = rest.substr(size_t(used));
        // "startTime=" is 10 characters, a time 14 and "&endTime=" 9, so the second time starts at
        // 10 + 14 + 9 = 33. Each time is eight digits of date and six of time, hence the places 10
        // and 18, then 33 and 41.
        if (span.size() != 10 + 14 + 9 + 14 || span.compare(0, 10, "startTime=") != 0 ||
            span.compare(24, 9, "&endTime=") != 0)
            return false;
        span_start_ = utc_seconds(span, 10, 18);
        span_end_ = utc_seconds(span, 33, 41);
        recorded_ = true;
        // utc_seconds gives -1 for a time that is none; such a span is refused, as is one that
        // ends before it starts. Start and end may be equal.
        return span_start_ >= 0 && span_end_ >= span_start_;
    }

    // The control names trackID=0 and trackID=1 are what SETUP compares with, and 96 is the
    // payload type the video senders use: change them together.
    std::string Sdp() const {
        std::string s =
            "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Vyr\r\nt=0 0\r\n"
            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=0\r\n";
        if (opt_.rtsp_audio_pt >= 0) {
            s += "m=audio 0 RTP/AVP " + std::to_string(opt_.rtsp_audio_pt) + "\r\n";
            if (!opt_.rtsp_audio_rtpmap.empty())
                s += "a=rtpmap:" + std::to_string(opt_.rtsp_audio_pt) + " " +
                     opt_.rtsp_audio_rtpmap + "\r\n";
            s += "a=control:trackID=1\r\n";
        }
        return s;
    }

    bool Handle(RtspRequest& req) {
        const std::string& m = req.method;
        // The check precedes every method, OPTIONS included. A refusal is an ordinary answer that
        // leaves the connection open, so the client can repeat the request with credentials and a
        // higher CSeq.
        if (opt_.rtsp_auth) {
            const digest_peer::Verdict v =
                opt_.rtsp_auth->check(m, req.uri, req.header("Authorization"));
            if (v != digest_peer::Verdict::kOk) {
                std::vector<std::string> fields;
                for (const std::string& c :
                     opt_.rtsp_auth->challenge(v == digest_peer::Verdict::kStale))
                    fields.push_back("WWW-Authenticate: " + c);
                return Answer(req, 401, "Unauthorized", fields);
            }
        }
        if (m == "OPTIONS")
            return Answer(req, 200, "OK",
                          {"Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, "
                           "SET_PARAMETER, GET_PARAMETER"});
        if (m == "DESCRIBE") {
            // A connection describes one stream: once base_ is set, a second DESCRIBE is refused.
            // A failed one leaves base_ empty and may be tried again.
            if (!base_.empty()) return Answer(req, 455, "Method Not Valid in This State");
            if (!TakePath(req.uri)) return Answer(req, 404, "Not Found");
            base_ = req.uri;
            return Answer(req, 200, "OK",
                          {"Content-Base: " + base_, "Content-Type: application/sdp"}, Sdp());
        }
        bool has_session = !req.header("Session").empty();
        if (m == "SETUP") {
            if (base_.empty()) return Answer(req, 455, "Method Not Valid in This State");
            // The first SETUP has no session to name yet; once the video has its channel, later
            // ones must carry the identifier.
            if (video_ch_ >= 0 && req.header("Session") != session_)
                return Answer(req, 454, "Session Not Found");
            bool video = req.uri == base_ + "/trackID=0";
            bool audio = opt_.rtsp_audio_pt >= 0 && req.uri == base_ + "/trackID=1";
            if (!video && !audio) return Answer(req, 404, "Not Found");
            int lo = -1, hi = -1, used = 0;
            std::string t = req.header("Transport");
            // used must reach the end of the text, so nothing may follow the channels. The first
            // is even and the second one higher: 0-1 and 2-3 pass, 1-2 does not. The limit of 254
            // keeps both in one byte.
            if (sscanf(t.c_str(), "RTP/AVP/TCP;unicast;interleaved=%d-%d%n", &lo, &hi, &used) !=
                    2 ||
                size_t(used) != t.size() || lo < 0 || lo % 2 || hi != lo + 1 || lo > 254)
                return Answer(req, 461, "Unsupported Transport");
            (video ? video_ch_ : audio_ch_) = lo;
            char tr[96];
            snprintf(tr, sizeof tr, "Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d", lo, lo + 1);
            return Answer(req, 200, "OK", {"Session: " + session_ + ";timeout=60", tr});
        }
        if (m == "PLAY" || m == "PAUSE" || m == "SET_PARAMETER" || m == "TEARDOWN" ||
            (m == "GET_PARAMETER" && has_session)) {
            // Video must be set up before any of these; audio alone is not enough. GET_PARAMETER
            // without a session skips the checks and is still answered with 200 below.
            if (video_ch_ < 0) return Answer(req, 455, "Method Not Valid in This State");
            if (req.header("Session") != session_) return Answer(req, 454, "Session Not Found");
            if (req.uri != base_ && req.uri != base_ + "/") return Answer(req, 404, "Not Found");
        }
        if (m == "PLAY") return Play(req);
        if (m == "PAUSE") {
            playing_ = false;
            return Answer(req, 200, "OK", {"Session: " + session_});
        }
        if (m == "SET_PARAMETER" || m == "GET_PARAMETER")
            return Answer(req, 200, "OK", {"Session: " + session_});
        if (m == "TEARDOWN") {
            // The answer goes out first; false then closes the connection whether or not the write
            // succeeded.
            Answer(req, 200, "OK", {"Session: " + session_});
            return false;
        }
        return Answer(req, 501, "Not Implemented");
    }

    // The four PLAY forms of the devices.
    bool Play(RtspRequest& req) {
        // The forms are a clock range, which jumps to a time; a zero npt range, alone or with a
        // scale of -1.0, which starts or resumes; and a scale alone, which sets the speed of a
        // recorded stream.
        std::string scale = req.header("Scale"), range = req.header("Range");
        bool has_scale = !req.header("Scale").empty(), has_range = !range.empty();
        if (has_range && range != "npt=0.000-0.000") {
            // "clock=" is 6 characters, the time 15 and ".000Z-" 6. In clock=20240101T120000.000Z-
            // the date is at 6, the T at 14 and the time of day at 15.
            long long at = range.size() == 6 + 15 + 6 && range.compare(0, 6, "clock=") == 0 &&
                                   range[14] == 'T' && range.compare(21, 6, ".000Z-") == 0
                               ? utc_seconds(range, 6, 15)
                               : -1;
            if (at < 0 || has_scale || !recorded_ || at < span_start_ || at > span_end_)
                return Answer(req, 457, "Invalid Range");
            PlaceAt(at);
        } else if (has_range) {
            if (has_scale && scale != "-1.0") return Answer(req, 400, "Bad Request");
            // Placed at the span's start the first time only; after a PAUSE the place is kept and
            // playing goes on from there.
            if (!placed_) PlaceAt(span_start_);
        } else if (!has_scale || !scale_form(scale) || !recorded_) {
            return Answer(req, 400, "Bad Request");
        } else {
            // Held between 1/16 and 16: "20.0" gives 16, while "0.0" and negative scales give
            // 0.0625. scale_ thus stays above zero, which matters because the frame time is
            // divided by it.
            scale_ = std::max(0.0625, std::min(16.0, atof(scale.c_str())));
        }
        // The clocks restart only from rest. A PLAY that jumps or changes speed while playing
        // keeps the next due time and so sends no extra burst.
        if (!playing_) {
            playing_ = true;
            next_video_ = next_audio_ = now_ms();
            video_due_ = double(next_video_);
        }
        return Answer(req, 200, "OK", {"Session: " + session_, "Range: npt=0.000-"});
    }

    // One RTP packet on an interleaved channel; `ext` (whole words) goes into the header.
    bool SendRtp(int channel, uint8_t pt, bool marker, uint16_t seq, uint32_t ts, uint32_t ssrc,
                 const Bytes& ext, uint16_t profile, const uint8_t* data, size_t n,
                 uint16_t claimed_words = 0) {
        // Four bytes of interleaving, twelve of RTP header, the extension with its own four-byte
        // head, then the data. With 16 bytes of extension and 1400 of data that is 1436, and the
        // length field holds 1432, as it leaves out the first four.
        Bytes p(4 + 12 + (ext.empty() ? 0 : 4 + ext.size()) + n);
        p[0] = '$';
        p[1] = uint8_t(channel);
        base::put_be16(p.data() + 2, uint16_t(p.size() - 4));
        uint8_t* r = p.data() + 4;
        // 0x80 is RTP version 2, and 0x10 tells the receiver that an extension follows the fixed
        // header.
        r[0] = uint8_t(0x80 | (ext.empty() ? 0 : 0x10));
        r[1] = uint8_t((marker ? 0x80 : 0) | pt);
        base::put_be16(r + 2, seq);
        base::put_be32(r + 4, ts);
        base::put_be32(r + 8, ssrc);
        uint8_t* at = r + 12;
        if (!ext.empty()) {
            base::put_be16(at, profile);
            // A nonzero claimed_words replaces the true word count in the header; the bytes that
            // follow stay the same.
            base::put_be16(at + 2, claimed_words ? claimed_words : uint16_t(ext.size() / 4));
            memcpy(at + 4, ext.data(), ext.size());
            at += 4 + ext.size();
        }
        if (n) memcpy(at, data, n);
        return write_all(fd_, p.data(), p.size());
    }

    // A recorded span of the recordings plays from the first second at or after `at` that
    // one of them holds (none before the span's end: the end frame).
    void PlaceAt(long long at) {
        placed_ = true;
        // Stays -1 when no recording fits, which makes SendRecordedFrame send the end frame. With
        // at 100, a span end of 200 and recordings 50 to 90 and 120 to 300, the first is over
        // already and the second gives 120.
        second_ = -1;
        picture_ = 0;
        for (const Options::Recording& r : opt_.recordings)
            if (r.end > at && r.begin <= span_end_) {
                const long long from = std::max<long long>(at, r.begin);
                if (from <= span_end_ && (second_ < 0 || from < second_)) second_ = from;
            }
    }

    // A recording holds its begin but not its end, so two that touch do not share a second.
    bool Recorded(long long second) const {
        for (const Options::Recording& r : opt_.recordings)
            if (r.begin <= second && second < r.end) return true;
        return false;
    }

    // One picture of the recordings (a time picture: every one a key picture), or the end.
    bool SendRecordedFrame() {
        // Having stepped past the end of one recording, jump over the gap to the next. No
        // recording before the span's end leaves -1.
        if (second_ >= 0 && !Recorded(second_)) PlaceAt(second_);
        std::vector<Bytes> nals;
        uint32_t kind = ZOLT_FRAME_END;
        if (second_ >= 0 && second_ <= span_end_) {
            for (auto& n : devsim::TimePictureNals({uint32_t(second_), picture_, 0}))
                nals.push_back(std::move(n));
            kind = ZOLT_FRAME_I;
        } else {
            nals.push_back({0x09, 0xF0});  // an access unit delimiter carries the end frame
            // Stops the loops in SendDue, audio included; a later PLAY can start again.
            playing_ = false;
        }
        const uint32_t no = video_frames_++;
        uint32_t size = 0;
        // Each unit counts four bytes more than its own, the length of an Annex B start code.
        for (const Bytes& n : nals) size += uint32_t(4 + n.size());
        Bytes ext(16, 0);
        if (opt_.rtsp_frame_times && kind != ZOLT_FRAME_END) {
            ext = WholeHeader(no, kind, ZOLT_ENC_H264, devsim::kPictureWidth,
                              devsim::kPictureHeight, uint32_t(second_),
                              picture_ * 1000000 / devsim::kPicturesPerSecond, size);
        } else {
            base::put_be16(ext.data(), devsim::kPictureWidth);
            base::put_be16(ext.data() + 2, devsim::kPictureHeight);
            base::put_be32(ext.data() + 4, no);
        }
        // The RTP time runs at the pace of the sending.
        rtp_time_ += uint32_t(90000 / devsim::kPicturesPerSecond / scale_);
        if (++picture_ == devsim::kPicturesPerSecond) {
            picture_ = 0;
            ++second_;
        }
        for (size_t u = 0; u < nals.size(); ++u) {
            const Bytes& nal = nals[u];
            const bool last = u + 1 == nals.size();
            if (nal.size() <= kMaxPayload) {
                // The kind sits in the upper six bits of the extension's profile. The marker goes
                // on the picture's last packet, which tells a receiver that the picture is whole.
                if (!SendRtp(video_ch_, 96, last, video_seq_++, rtp_time_, 0x56595201,
                             u == 0 ? ext : Bytes{}, uint16_t(kind << 10), nal.data(), nal.size()))
                    return false;
                continue;
            }
            uint8_t fu[2 + kMaxPayload];
            // Fragments in the FU-A form of H.264 (type 28). The unit's own header byte is not
            // sent but split: its upper three bits stay here and its type goes into fu[1], so off
            // starts at 1. A unit of 3000 bytes beginning with 65 gives pieces of 1400, 1400 and
            // 199 with the heads 7C 85, 7C 05 and 7C 45.
            fu[0] = uint8_t((nal[0] & 0xE0) | 28);
            for (size_t off = 1; off < nal.size();) {
                const size_t k = std::min(kMaxPayload, nal.size() - off);
                fu[1] = uint8_t((nal[0] & 0x1F) | (off == 1 ? 0x80 : 0) |
                                (off + k == nal.size() ? 0x40 : 0));
                memcpy(fu + 2, nal.data() + off, k);
                off += k;
                if (!SendRtp(video_ch_, 96, last && off == nal.size(), video_seq_++, rtp_time_,
                             0x56595201, Bytes{}, uint16_t(kind << 10), fu, 2 + k))
                    return false;
            }
        }
        return true;
    }

    bool SendVideoFrame() {
        if (recorded_ && !opt_.recordings.empty()) return SendRecordedFrame();
        const auto& clip = opt_.bin_video;
        // Live: the clip once, then quiet; recorded: the clip, a frame of kind "end", quiet.
        if (clip.empty() || clip_pos_ > clip.size() || (!recorded_ && clip_pos_ == clip.size()))
            return true;
        const int fps = std::max(1, opt_.bin_fps);
        // At 25 frames a second frame 3 gets 10800. The product is taken in 64 bits because it
        // passes 32 bits from frame 47722 on.
        const uint32_t ts = uint32_t(uint64_t(video_frames_) * 90000u / uint64_t(fps));
        Bytes ext(16, 0);
        base::put_be16(ext.data(), opt_.bin_video_width);
        base::put_be16(ext.data() + 2, opt_.bin_video_height);
        base::put_be32(ext.data() + 4, video_frames_);
        Bytes end_unit = {0x09, 0xF0};  // an access unit delimiter carries the end frame
        uint32_t kind = ZOLT_FRAME_END;
        const Bytes* au = &end_unit;
        if (clip_pos_ < clip.size()) {
            au = &clip[clip_pos_].data;
            kind = clip[clip_pos_].key ? ZOLT_FRAME_I : ZOLT_FRAME_P;
        }
        ++clip_pos_;
        ++video_frames_;
        // The delimiter has no start code, so nal_units would find nothing in it; it is wrapped as
        // a single unit instead.
        auto units = au == &end_unit
                         ? std::vector<std::pair<const uint8_t*, size_t>>{{au->data(), au->size()}}
                         : nal_units(*au);
        bool first = true;
        for (size_t u = 0; u < units.size(); ++u) {
            const uint8_t* nal = units[u].first;
            size_t n = units[u].second;
            bool last_unit = u + 1 == units.size();
            auto send = [&](const uint8_t* d, size_t len, bool marker) {
                // video_frames_ has been counted up already, hence the - 1. On the chosen frame
                // the extension claims 0x4000 words, 65536 bytes, more than the 16-bit interleaved
                // length can describe, though 16 bytes are sent.
                bool bad = first && int64_t(video_frames_) - 1 == opt_.rtsp_bad_ext_frame;
                const Bytes none;
                // The first packet of a frame carries the extension, be it a whole unit or a
                // fragment; first is cleared here for the packets after it.
                bool with_ext = first;
                first = false;
                return SendRtp(video_ch_, 96, marker, video_seq_++, ts, 0x56595201,
                               with_ext ? ext : none, uint16_t(kind << 10), d, len,
                               bad ? uint16_t(0x4000) : 0);
            };
            if (n <= kMaxPayload) {
                if (!send(nal, n, last_unit)) return false;
                continue;
            }
            uint8_t fu[2 + kMaxPayload];
            fu[0] = uint8_t((nal[0] & 0xE0) | 28);
            for (size_t off = 1; off < n;) {
                size_t k = std::min(kMaxPayload, n - off);
                fu[1] =
                    uint8_t((nal[0] & 0x1F) | (off == 1 ? 0x80 : 0) | (off + k == n ? 0x40 : 0));
                memcpy(fu + 2, nal + off, k);
                off += k;
                if (!send(fu, 2 + k, last_unit && off == n)) return false;
            }
        }
        return true;
    }

    bool SendAudioFrame() {
        Bytes ext(16, 0);
        uint16_t profile = uint16_t(ZOLT_FRAME_AUDIO << 10);
        // 160 samples of one byte are 20 ms at 8000 a second, the step by which SendDue moves
        // next_audio_. Change both together.
        const uint32_t ts = audio_frames_ * 160;
        uint8_t data[160];
        // FF is silence in mu-law, which is payload type 0, and D5 is silence in A-law, used for
        // the other types.
        memset(data, opt_.rtsp_audio_pt == 0 ? 0xFF : 0xD5, sizeof data);  // silence
        if (opt_.rtsp_audio_header_enc) {
            ext = WholeHeader(audio_frames_, ZOLT_FRAME_AUDIO, opt_.rtsp_audio_header_enc, 0, 0, 0,
                              0, sizeof data);
        } else {
            base::put_be32(ext.data() + 4, audio_frames_);
        }
        ++audio_frames_;
        return SendRtp(audio_ch_, uint8_t(opt_.rtsp_audio_pt), true, audio_seq_++, ts, 0x56595202,
                       ext, profile, data, sizeof data);
    }

    bool SendDue() {
        uint64_t now = now_ms();
        const bool timed = recorded_ && !opt_.recordings.empty();
        // Time pictures follow the scale; a clip ignores it and steps in whole milliseconds, so 30
        // frames a second gives 33.
        const double frame_ms = timed ? 1000.0 / devsim::kPicturesPerSecond / scale_
                                      : double(1000u / uint64_t(std::max(1, opt_.bin_fps)));
        // Loops rather than sending once, so frames missed during a delay are caught up. playing_
        // is tested each time because the end frame clears it.
        while (playing_ && next_video_ <= now) {
            if (!SendVideoFrame()) return false;
            // The fraction is kept here and dropped only in next_video_. A step of 2.5 ms from
            // 1000 gives 1002, 1005 and 1007, where adding to the rounded value would drift.
            video_due_ += frame_ms;
            next_video_ = uint64_t(video_due_);
        }
        while (playing_ && audio_ch_ >= 0 && next_audio_ <= now) {
            if (!SendAudioFrame()) return false;
            next_audio_ += 20;
        }
        return true;
    }

    int fd_;
    // opt_ and record_ are references, so what they name must outlive the connection's Run.
    const Options& opt_;
    std::stop_token stop_;
    const std::function<void(const RtspRequest&)>& record_;
    std::string in_, session_, base_;
    long long last_cseq_ = 0;
    bool recorded_ = false;
    long long span_start_ = -1, span_end_ = -1;
    // The even interleaved channel from SETUP, or -1 while the track is not set up; a negative
    // audio_ch_ keeps SendDue from sending audio.
    int video_ch_ = -1, audio_ch_ = -1;
    bool playing_ = false;
    uint64_t next_video_ = 0, next_audio_ = 0;
    double video_due_ = 0;  // next_video_ before rounding
    // The recordings' place (second, picture of it; -1 past them), the speed, the RTP time.
    bool placed_ = false;
    long long second_ = -1;
    int picture_ = 0;
    double scale_ = 1;
    uint32_t rtp_time_ = 0;
    size_t clip_pos_ = 0;
    uint32_t video_frames_ = 0, audio_frames_ = 0;
    // Counted per packet, not per frame, and separately for each track; they wrap from 65535 to 0
    // as RTP expects.
    uint16_t video_seq_ = 1, audio_seq_ = 1;
};

}  // namespace

// Names match without regard to case and the first match wins. A missing field and an empty one
// both give "", so callers treat them alike.
std::string RtspRequest::header(const char* name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name) == 0) return v;
    return "";
}

// TakePath scans the same layout with sscanf and compares the result with this text, so a change
// here needs one there.
std::string rtsp_device_path(int channel, int level) {
    return "/dev=0/media=0/channel=" + std::to_string(channel) + "&level=" + std::to_string(level);
}

// Blocks until the connection is over. The descriptor is not closed here and remains the caller's.
void rtsp_device_serve(int fd, const Options& opt, std::stop_token stop,
                       const std::function<void(const RtspRequest&)>& record) {
    Conn(fd, opt, std::move(stop), record).Run();
}

}  // namespace vyrsim
