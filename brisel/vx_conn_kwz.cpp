/*
 * Turns device operations into numbered XML frames and sorts the frames that come back.
 * OnClientMsg reads one whole frame per call and routes it by message type: log-in answers become
 * events, while parameter and upgrade answers go to Complete, which wakes the caller blocked in
 * Transact. The functions that open media or an upgrade first obtain a URL or port, over this
 * connection or from their arguments, and then hand it to a session object with the current
 * connect address and callback. They return null as soon as one step fails.
 */
#include "vx_conn_kwz.h"

#include <cstring>

#include "base/base64.h"
#include "base/text_cut.h"
#include "rtsp_auth.h"
#include "vx_log.h"
#include "vx_stream_kwz.h"
#include "vx_wire_kwz.h"

namespace brisel {

namespace {
// Shared by all connections of this class, so the numbers seen on one connection may have gaps.
std::atomic<uint32_t> g_kwz_seq{0};
}

// The first number handed out is 1; SendRequest uses 0 as its sign that nothing was sent.
uint32_t CVxConnKWZ::NextSeq() { return ++g_kwz_seq; }

// The text is ready beforehand, but the frame is built only once its number is known.
// SendLoginRequest remembers that number, and OnClientMsg accepts no log-in answer with another
// one.
bool CVxConnKWZ::SendLogin() {
    std::string text = kwz_login_text(args_.user, args_.password);
    return SendLoginRequest([&](uint32_t seq) { return kwz_frame(seq, text); });
}

// No wait is registered for the answer: a heartbeat response counts only through the Touch that
// OnClientMsg makes for each text it has read.
bool CVxConnKWZ::SendHeart() {
    return SendRequest([](uint32_t seq) { return kwz_frame(seq, kwz_heart_text()); }) != 0;
}

// Lost has set interval_ to 1 before it calls this, so that is the delay logged here. For a
// connection that was closed, Lost has already written its own line.
void CVxConnKWZ::PostLost(bool silent) {
    if (silent)
        vx_log_limited(
            &attempt_log_,
            "CVxConnKWZ(%s)::OnCheckState LastRecv OverTime, Reconnct will happen after %ds later",
            args_.addr.c_str(), interval_.load());
    PostEvent(ZOLT_EV_LOGIN_FAIL, 0, nullptr, 0, 2);
}

// The caller's buffer travels in the request too, so a read can carry its question in the record
// that later receives the answer, as ReadUrl does.
std::vector<uint8_t> CVxConnKWZ::GetParamMessage(int channel, int id, const void* buf, int size,
                                                 uint32_t seq) {
    std::string b64 = base::base64_encode(buf, size_t(size));
    return kwz_frame(seq, kwz_param_text(false, id, channel, b64));
}

// With `wait` zero, a return of 0 means only that the frame was sent; the device's answer then
// finds no wait and Complete drops it. Otherwise the call blocks, and both a failed exchange and a
// nonzero result from the device come back as errors.
int CVxConnKWZ::SetParam(int channel, int id, const void* rec, int size, int wait) {
    if (size < 0 || (size > 0 && !rec) || size_t(size) > kKwzMaxRecord) return ZOLT_ERR_DEVICE;
    std::string text = kwz_param_text(true, id, channel, base::base64_encode(rec, size_t(size)));
    auto message = [&](uint32_t seq) { return kwz_frame(seq, text); };
    if (!wait) return SendRequest(message) ? 0 : ZOLT_ERR_DEVICE;
    int result = 0;
    int r = Transact(message, kAnswerWrite, nullptr, 0, &result);
    if (r != 0) return r;
    return result != 0 ? ZOLT_ERR_DEVICE : 0;
}

// False makes Poll drop the connection and log in again. True means the stream stands at the next
// frame boundary, even if the message itself was refused or ignored.
bool CVxConnKWZ::OnClientMsg() {
    uint8_t head[kKwzHeaderSize];
    if (sock_.RecvExact(head, sizeof head, recv_timeout_ms_) < 0) return false;
    KwzHeader h;
    if (!kwz_parse_header(head, &h)) {
        vx_log("OnClientMsgKWZ Recv err 2");
        return false;  // the stream cannot be resynchronised
    }
    // A bare header is skipped before Touch, so it does not restart the silence clock.
    if (h.len == 0) return true;
    // Checked before the string is allocated, so the length in a header cannot demand unlimited
    // memory.
    if (h.len > kKwzMaxText) {
        vx_log("OnClientMsgKWZ Recv err: text of %u bytes refused", h.len);
        return false;
    }
    std::string text(h.len, '\0');
    if (sock_.RecvExact(text.data(), h.len, recv_timeout_ms_) < 0) {
        vx_log("OnClientMsgKWZ Recv err 3");
        return false;
    }
    // Comes before the parsing: a device that sends unreadable text is still alive for
    // CheckSilence.
    Touch();
    KwzMessage m;
    if (!kwz_parse(text.data(), text.size(), &m)) {
        vx_log_limited(&diag_, "OnClientMsgKWZ Recv err 4:%.200s", text.c_str());
        return true;
    }
    // A result is a whole decimal number; an answer without one is no answer.
    long long result = 0;
    bool has_result = m.Code("resultCode", &result);
    if (m.type == "UserLoginResponse") {
        if (!TakeLoginAnswer(h.seq)) return true;
        if (has_result && result == 0) {
            // Lost reads this flag to decide whether the reconnect pauses start over.
            logged_in_.store(true);
            PostEvent(ZOLT_EV_LOGIN_OK, 0, nullptr, 0, 2);
        } else {
            // The connection stays open after a refusal. PostEvent notes that the failure was
            // told, so Lost does not report it again if the device then closes.
            PostEvent(ZOLT_EV_LOGIN_FAIL, 0, nullptr, 0, 0);
        }
        ArmHeart();
    } else if (m.type == "UserHeartResponse") {
    } else if (m.type == "GetTransparentParamResponse" || m.type == "SetTransparentParamResponse") {
        std::vector<uint8_t> data;
        if (!has_result || !b64_decode(m.Text("data"), &data)) {
            vx_log_limited(&diag_,
                           "CVxConnKWZ(%s): parameter answer without a result or with bad data "
                           "refused",
                           args_.addr.c_str());
            data.clear();
            // Complete discards the data of such an answer and gives the waiting caller an error,
            // which is quicker than letting it run into the time-out.
            result = kBadAnswer;
        } else if (result == kBadAnswer) {
            result = -2;  // the device's own -1 stays an error of the device
        }
        // Only two types reach this branch, so the first letter tells a write from a read.
        bool set = m.type[0] == 'S';
        Complete(h.seq, set ? kAnswerWrite : kAnswerRead, int(result), data.data(), data.size());
    } else if (m.type == "NotifyEvent") {
        std::vector<uint8_t> data;
        if (b64_decode(m.Text("data"), &data)) {
            uint8_t rec[kNotifyRecord] = {};
            // Longer data is cut to the record and shorter data keeps its own length: 200 bytes
            // are passed on as 148, 20 bytes as 20.
            size_t n = data.size() < sizeof rec ? data.size() : sizeof rec;
            if (n) memcpy(rec, data.data(), n);
            PostEvent(ZOLT_EV_NOTIFY, int(m.Int("type")), rec, int(n), 0);
        }
    } else if (m.type == "FirmwareUpgradeResponse") {
        std::string addr = m.Text("addr");
        // The last colon separates the port, so "host:9000" gives 9000. Without a colon the port
        // is 0, which UpgOpen refuses. The host part is not used; UpgOpen goes to the connect
        // address.
        size_t colon = addr.rfind(':');
        long long port = colon == std::string::npos ? 0 : atoll(addr.c_str() + colon + 1);
        uint8_t rec[16] = {};
        // The endpoint goes to the waiting upgrade open: port and whole session id.
        long long sess = m.Int("sessId");
        // Two 8-byte integers in host order, port first; UpgOpen unpacks the same 16-byte layout,
        // so both places must change together.
        memcpy(rec, &port, 8);
        memcpy(rec + 8, &sess, 8);
        if (!has_result) result = kBadAnswer;
        Complete(h.seq, kAnswerUpgrade, int(result), rec, sizeof rec);
    } else {
        // Devices of newer firmware send messages an older client does not know: passed over.
        vx_log_limited(&diag_, "CVxConnKWZ(%s)::OnClientMsgKWZ,unknow type:%.64s",
                       args_.addr.c_str(), m.type.c_str());
    }
    return true;
}

// One structure serves as question and answer: GetParam sends it filled in, then Complete
// overwrites it with the device's record and zeroes whatever the answer does not cover.
int CVxConnKWZ::ReadUrl(int channel, int level, int kind, bool query_field, std::string* url) {
    ZOLT_STREAM_URL_PARAM p{};
    p.level = level;
    p.kind = kind;
    std::string addr = View().connect_addr;
    base::copy_text(query_field ? p.query_ip : p.dev_ip, 64, addr.c_str());
    if (GetParam(channel, ZOLT_PARAM_STREAM_URL, &p, sizeof p, nullptr, nullptr) != 0) {
        vx_log("%s(%d):OnSendGetParam err", args_.addr.c_str(), args_.port);
        return -2;
    }
    // The device may fill the whole field without a terminator, and the copy into a string below
    // needs one.
    p.url[sizeof p.url - 1] = 0;
    if (!p.url[0]) {
        vx_log("%s(%d):OnSendGetParam URL IS NULL!", args_.addr.c_str(), args_.port);
        return -3;
    }
    *url = p.url;
    return 0;
}

namespace {

// The log-in's credentials answer a stream's challenge on the device's own host only: a URL
// the device names may lead elsewhere.
void give_credentials(CVxRtspStreamTcp& s, const std::string& url, const VxLoginView& v) {
    // Zeroed first because the clear below also runs after a failed parse. The host is compared as
    // text with the dotted connect address, so a URL that gives a host name gets no credentials.
    rtsp_url u{};
    if (rtsp_url_parse(url.c_str(), &u) == 0 && u.host && v.connect_addr == u.host)
        s.SetCredentials(v.user, v.password);
    rtsp_url_clear(&u);
}

}  // namespace

std::shared_ptr<CVxSession> CVxConnKWZ::StreamOpen(int port, int channel, int level,
                                                   ZoltFrameCallback cb, void* user, int handle) {
    if (channel < 0 || channel >= 32) return nullptr;
    std::string url;
    VxLoginView v = View();
    // A port given by the caller avoids the round trip to the device; otherwise the device is
    // asked for its live URL.
    if (port > 0) {
        char buf[256];
        snprintf(buf, sizeof buf, "rtsp://%s:%d/dev=0/media=0/channel=%d&level=%d",
                 v.connect_addr.c_str(), port, channel, level);
        url = buf;
        vx_log("(%s(%d))USE USER'S PORT, URL IS %s", args_.addr.c_str(), args_.port, buf);
    } else if (ReadUrl(channel, level, 0, false, &url) != 0) {
        return nullptr;
    }
    auto s = std::make_shared<CVxStreamTcpKWZ>(handle, v.cb, v.user_data);
    give_credentials(*s, url, v);
    if (!s->Open(url, cb, user)) return nullptr;
    return s;
}

std::shared_ptr<CVxSession> CVxConnKWZ::RecOpen(int channel, int level, const char* start,
                                                const char* end, int record_type, int flag,
                                                ZoltFrameCallback cb, void* user, int handle) {
    if (channel < 0 || channel >= 32) return nullptr;
    std::string url;
    // The flag picks the kind of URL asked for, 2 when set and 3 when not, and is passed on
    // unchanged to the session.
    if (ReadUrl(channel, level, flag ? 2 : 3, false, &url) != 0) return nullptr;
    return RecOpenUrl(url.c_str(), start, end, record_type, flag, cb, user, handle);
}

// `url` must not be null, since it is converted to a std::string for the credentials check.
std::shared_ptr<CVxSession> CVxConnKWZ::RecOpenUrl(const char* url, const char* start,
                                                   const char* end, int record_type, int flag,
                                                   ZoltFrameCallback cb, void* user, int handle) {
    VxLoginView v = View();
    auto s = std::make_shared<CVxRecStreamTcpKWZ>(handle, v.cb, v.user_data);
    give_credentials(*s, url, v);
    if (!s->RecStreamOpen(url, start, end, record_type, flag, cb, user, false)) return nullptr;
    return s;
}

// Returns -1 for bad arguments and otherwise ReadUrl's codes. Here the connect address goes into
// the query field, unlike in RecOpen.
int CVxConnKWZ::GetRecPlayUrl(int channel, int level, int flag, char* buf, int size) {
    if (channel < 0 || channel >= 32 || !buf || size <= 0) return -1;
    std::string url;
    int r = ReadUrl(channel, level, flag ? 2 : 3, true, &url);
    if (r != 0) return r;
    base::copy_text(buf, size_t(size), url.c_str());
    return 0;
}

std::shared_ptr<CVxSession> CVxConnKWZ::TalkOpen(int port, const int formats[4],
                                                 ZoltFrameCallback cb, void* user, int handle) {
    VxLoginView v = View();
    auto t = std::make_shared<CVxTalkTcpKWZ>(handle, v.cb, v.user_data);
    // No URL is read for talk: it goes straight to the connect address, on port 3322 unless the
    // caller names one, so the credentials need no host check.
    if (!t->TalkOpen(v.connect_addr, port > 0 ? port : 3322, v.user, v.password, formats, cb, user))
        return nullptr;
    return t;
}

// Works in two stages: the file's first bytes and its size are announced here, and the port and
// session id in the answer then start the transfer session, which receives the path and not the
// open file.
std::shared_ptr<CVxSession> CVxConnKWZ::UpgOpen(const char* path, int handle) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return nullptr;
    uint8_t first[128];
    // A file shorter than 128 bytes gives a smaller n, and only those n bytes are encoded.
    size_t n = fread(first, 1, sizeof first, f);
    fseek(f, 0, SEEK_END);
    long long size = ftell(f);
    fclose(f);
    if (size < 0) return nullptr;
    std::string text =
        kwz_upgrade_text(args_.user, args_.password, base::base64_encode(first, n), size);
    int result = 0;
    std::vector<uint8_t> rec;
    // The size test protects the two copies below: a refused answer arrives with result kBadAnswer
    // and no data.
    if (Transact([&](uint32_t seq) { return kwz_frame(seq, text); }, kAnswerUpgrade, nullptr, 0,
                 &result, &rec) != 0 ||
        result != 0 || rec.size() != 16)
        return nullptr;
    long long port = 0, sess = 0;
    memcpy(&port, rec.data(), 8);
    memcpy(&sess, rec.data() + 8, 8);
    // The range is tested on the full 64-bit value, before the cast to int could cut it.
    if (port <= 0 || port > 65535) return nullptr;
    VxLoginView v = View();
    auto u = std::make_shared<CVxUpgTcpKWZ>(handle, v.cb, v.user_data);
    if (!u->UpgStart(v.connect_addr, int(port), sess, path)) return nullptr;
    return u;
}

}  // namespace brisel
