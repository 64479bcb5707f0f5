/*
 * Plays the device end of a camera's command protocol on a loopback TCP port, from records held in
 * memory. One thread polls the sockets: it cuts the incoming bytes into messages, picks an answer
 * to each request (a configured one, a log-in, a stored record, an applied change) and sends it at
 * once or when its delay has passed. Other threads configure the device, push messages and read
 * counters through the public methods, so one mutex guards what both sides use, and the helpers
 * the thread calls run with it already held. stop() joins the thread before it closes the sockets.
 */
#include "devsim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "devsim_framing.h"
#include "bodies/pt_control_alarm_state.h"
#include "bodies/pt_control_queries.h"
#include "bodies/pt_image_analysis.h"
#include "bodies/pt_image_camera.h"
#include "bodies/pt_dev_param_index.h"
#include "bodies/pt_settings_alarm.h"
#include "bodies/pt_image_users.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_net.h"
#include "bodies/pt_settings_ptz.h"
#include "bodies/pt_settings_video.h"
#include "pt_dev_login.h"
#include "pt_registry.h"
#include "vcx_msg.h"
#include "vcx_proto.h"
#include "vx_io.h"

namespace devsim {

namespace {

constexpr int32_t kMsgRecordQuery = 1006;
constexpr int32_t kMsgPtz = 1004, kParamPresets = 28;
// Errors of a refused search page (the device's answer codes).
constexpr int32_t kErrBadQuery = 1, kErrNoSession = 1;

// Record size the handler registry states for a request, or 0 when it has no handler or no request
// record. With 0, a per-channel SET that carries a body fails the size test in handle().
uint32_t req_size(int32_t id, int32_t gset) {
    const pt_handler* h = pt_handler_find_by_id(id, gset);
    return h && h->req ? h->req->size : 0;
}

// The image and video-analysis records a camera keeps per channel (video
// effect 10, camera 12, day/night 35, abnormal video 51, stabilisation 55,
// camera module 56): a request for a channel it does not have, or a record
// of another size, is refused.
bool per_channel(int32_t id) {
    return id == 10 || id == 12 || id == 35 || id == 51 || id == 55 || id == 56;
}

// Parameters and commands the device applies itself.
enum : int32_t {
    kParamTime = 3,
    kParamServiceCfg = 5,
    // The four account ids must stay consecutive: handle() tests the range 6 to 9 to recognise
    // them and does not store their bodies as records.
    kParamUsers = 6,
    kParamModifyUser = 7,
    kParamAddUser = 8,
    kParamDeleteUser = 9,
    kParamDisks = 27,
    kParamWifiCfg = 37,
    kMsgDevState = 1010,
    kParamOverlay = 14,
    kParamOsd = 15,
    kParamRoi = 16,
    kParamPeaOsc = 52,
    kMsgFormatDisk = 1011,
    kMsgNvrDevList = 1015,
};

// Errs of the requests the device refuses.
enum : int32_t {
    // These go out in the answer's err field, where 0 means accepted. A refused log-in uses -9
    // instead.
    kErrBadValue = -15,
    kErrUserExists = -11,
    kErrNoSuchUser = -12,
    kErrWrongPassword = -13,
    kErrTableFull = -14,
};

// The shapes drawn over the picture, as a camera checks them: every counted
// rectangle or point inside the record's reference picture (a reference of
// 0 bounds nothing), at most four areas and eight points.
bool area_fits(const _NET_DEV_AREA& a) {
    // Tested before the loop, which takes Count as its bound. A count of 0 passes.
    if (a.Count > 4) return false;
    for (int i = 0; i < a.Count; ++i) {
        const _NET_DEV_RECT& r = a.Rects[i];
        // Strict comparisons, so an empty rectangle is refused like an inverted one: Left 10 with
        // Right 10 fails.
        if (r.Left >= r.Right || r.Top >= r.Bottom) return false;
        // An edge on the border passes: Right 704 fits a MaxWidth of 704. Left and Top need no
        // test here, being already below Right and Bottom.
        if ((a.MaxWidth > 0 && r.Right > a.MaxWidth) || (a.MaxHeight > 0 && r.Bottom > a.MaxHeight))
            return false;
    }
    return true;
}

// A width or height of 0 or less leaves that axis unbounded. With w 100, an X of 100 fits and 101
// does not.
bool point_fits(const _NET_DEV_POINT& p, int w, int h) {
    return (w <= 0 || p.X <= w) && (h <= 0 || p.Y <= h);
}

// Looks at no more than eight rules: a larger RuleCount is cut to 8, not refused.
bool rules_fit(const _NET_DEV_PEAOSC_CFG& c) {
    for (uint32_t i = 0; i < std::min<uint32_t>(c.RuleCount, 8); ++i) {
        const _NET_DEV_PEAOSC_RULE& r = c.Rules[i];
        // RuleType decides which member of Param is read: 0 and 8 are a line, 2 to 7 a polygon.
        // For other values no point is checked and the rule passes.
        if (r.RuleType == 0 || r.RuleType == 8) {
            if (!point_fits(r.Param.Line.Start, c.MaxWidth, c.MaxHeight) ||
                !point_fits(r.Param.Line.End, c.MaxWidth, c.MaxHeight))
                return false;
        } else if (r.RuleType >= 2 && r.RuleType <= 7) {
            const _NET_DEV_PEAOSC_POLYGON& p = r.Param.Polygon;
            if (p.Count > 8) return false;
            for (uint32_t k = 0; k < p.Count; ++k)
                if (!point_fits(p.Points[k], c.MaxWidth, c.MaxHeight)) return false;
        }
    }
    return true;
}

// A drawing record of exactly its size whose shapes fit.
template <class T>
bool drawing_fits(const xml_msg* req, bool (*fits)(const T&)) {
    // The size comes first, so a record of another size does not reach the shape check.
    return req->payload_size == sizeof(T) && fits(record_of<T>(req));
}

// The parameters a GET names by an index body (alarm inputs, outputs and
// linkages, cruises, serial ports): the device keeps one record per item.
bool indexed(int32_t id) { return id == 20 || id == 21 || id == 23 || id == 30 || id == 34; }

// The item a request is about: a GET of an indexed parameter by its index
// body (false when it has none or names another id), a SET of alarm inputs,
// outputs and linkages by the item its record names, anything else by its
// channel.
bool item_of(const xml_msg* req, int32_t* item) {
    *item = req->channel;
    if (req->gset == PT_GET && indexed(req->param_id)) {
        if (!req->payload || req->payload_size < sizeof(_NET_DEV_PARAM_INDEX)) return false;
        const auto index = record_of<_NET_DEV_PARAM_INDEX>(req);
        // The body repeats the parameter's id, so an index meant for another parameter is refused
        // instead of picking a wrong item.
        if (index.ParamId != req->param_id) return false;
        *item = index.Index;
    } else if (req->gset == PT_SET && req->param_id == 20) {
        *item = record_of<_NET_DEV_ALARMIN_ALARM>(req).AlarmInNo;
    } else if (req->gset == PT_SET && req->param_id == 21) {
        *item = record_of<_NET_DEV_ALARMOUTCFG>(req).AlarmOutNo;
    } else if (req->gset == PT_SET && req->param_id == 23) {
        // Type and number are packed into one key: AlarmType 2 with AlarmNo 3 gives 2 | 3 << 16 =
        // 196610. A GET reaches the same record by sending that number as its Index.
        const auto j = record_of<_NET_DEV_ALARM_JOINT>(req);
        *item = int32_t(uint32_t(j.AlarmType) | uint32_t(j.AlarmNo) << 16);
    } else if (req->gset == PT_SET && req->param_id == 30) {
        // A cruise route names its cruise, as the GET names it in its index.
        *item = record_of<_NET_DEV_CRUISEWAY>(req).Cruise.No;
    }
    return true;
}

// The PTZ command's words: action, flag, speed, then Valid and No of a preset.
struct PtzWords {
    uint32_t Action, Flag, Speed, Valid, No;
    char Name[24];
};
// The struct is filled from the raw body, so its layout is the protocol's: five 32-bit words and
// 24 bytes of name, 5 * 4 + 24 = 44. handle() refuses a command of another size.
static_assert(sizeof(PtzWords) == 44);

bool valid_time(const _NET_DEV_TIME_EX& t) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must precede the lookup below, where Month - 1 indexes kDays.
    if (t.Month < 1 || t.Month > 12) return false;
    // 29 February 2024 passes, as 2024 divides by 4 and not by 100; in 2023 the limit stays at 28,
    // and so it would in 2100.
    const bool leap = (t.Year % 4 == 0 && t.Year % 100 != 0) || t.Year % 400 == 0;
    const int days = kDays[t.Month - 1] + (t.Month == 2 && leap ? 1 : 0);
    // Day may be 0 to 7 and is not compared with the date; clock_now() works out its own.
    return t.Zone >= -12 && t.Zone <= 13 && t.Year >= 1970 && t.Year <= 2099 && t.Date >= 1 &&
           t.Date <= days && t.Hour < 24 && t.Minute < 60 && t.Second < 60 && t.Day <= 7;
}

// The date and time of day of a time record (the keep-alive's, the clock's).
void put_date(_NET_DEV_MSG_KEEPALIVE_RSP& t, const tm& fields) {
    // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes 2024 and
    // 1. Weekday, zone and milliseconds are left to the caller.
    t.Year = uint16_t(fields.tm_year + 1900);
    t.Month = uint8_t(fields.tm_mon + 1);
    t.Date = uint8_t(fields.tm_mday);
    t.Hour = uint8_t(fields.tm_hour);
    t.Minute = uint8_t(fields.tm_min);
    t.Second = uint8_t(fields.tm_sec);
}

// Which stored record answers a command: the state and NVR device-list
// commands the one stored under the state type or protocol they ask for,
// every other command the one of its channel.
int32_t key_of(const xml_msg* m) {
    // The type or protocol is the first four bytes of the body; a shorter body falls back to the
    // channel. A state query of type 0 thus finds the record after_set() keeps under {1010, 0}.
    if ((m->param_id == kMsgDevState || m->param_id == kMsgNvrDevList) && m->payload &&
        m->payload_size >= sizeof(int32_t))
        return record_of<int32_t>(m);
    return m->channel;
}

}  // namespace

// The parameter has been moved from when the body runs, so the loop reads the member config_.
// These users get a name and password here and otherwise what User gives by default.
Device::Device(Config config) : config_(std::move(config)) {
    pt_register_handlers();
    for (auto& u : config_.users) users_.push_back(User{u.first, u.second});
}

// Ends the thread while the members it works on still exist. After an earlier stop() this does
// nothing.
Device::~Device() { stop(); }

// Returns the port it listens on, or 0 on failure; a call while the device runs returns the
// current port and changes nothing. A port taken for a call with 0 stays reserved in held_ after
// stop(), so that restart() can come back to it.
uint16_t Device::start(uint16_t port) {
    if (thread_.joinable()) return port_;
    // The reservation is kept when the caller asks for the port it holds, as restart() does. Any
    // other port drops it, and port 0 then takes a new one.
    if (port == 0 || !held_ || held_->port() != port) {
        held_.reset();
        if (port == 0) {
            held_.emplace(base::testing::ClosedPort::Share::with_server);
            port = held_->port();
            if (port == 0) return 0;
        }
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return 0;
    int one = 1;
    // Lets restart() bind the port again while connections of the last run are still in TIME_WAIT;
    // otherwise bind() could fail with EADDRINUSE.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    socklen_t len = sizeof sa;
    // The pipe comes last, so whichever step fails, the listening socket is all there is to close.
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        listen(listen_fd_, SOMAXCONN) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        return 0;
    }
    port_ = ntohs(sa.sin_port);
    // Started last, because run() uses listen_fd_ and wake_ from its first pass.
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    return port_;
}

void Device::stop() {
    if (!thread_.joinable()) return;
    // The stop request goes before the wake-up. The other way round the thread could drain the
    // byte, see no request and sleep on for up to 200 ms.
    thread_.request_stop();
    wake();
    // Joined without lock_, which the thread takes on each pass: holding it here would deadlock.
    thread_.join();
    std::lock_guard<std::mutex> g(lock_);
    for (auto& kv : conns_) close(kv.first);
    conns_.clear();
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
    // port_ keeps its value for restart(), and records, users and counters stay as they are.
    listen_fd_ = wake_[0] = wake_[1] = -1;
}

// Clients lose their connections and log-ins, but the device's records and accounts survive. Gives
// 0 when the port cannot be bound again.
uint16_t Device::restart() {
    uint16_t p = port_;
    stop();
    return start(p);
}

// Ends the poll() in run() early, which could otherwise wait up to 200 ms before it notices a
// change. The pipe does not block, so this is usable with lock_ held.
void Device::wake() {
    char b = 1;
    if (write(wake_[1], &b, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
}

// Erasing the entry destroys its Conn, so a reference to it is dead after this call. on_readable()
// looks the connection up again for each message for that reason.
void Device::close_fd(int fd) {
    close(fd);
    conns_.erase(fd);
}

// Cuts the connections but goes on listening, so clients can come back. The wake-up makes run()
// rebuild its poll set, which still names the closed descriptors.
void Device::drop() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& kv : conns_) close(kv.first);
    conns_.clear();
    wake();
}

// A silent device still reads requests and notes keep-alives but handles none of them. push() and
// the other senders go on working.
void Device::set_silent(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    silent_ = on;
}

// Refuses requests of this id with err, log-ins (1000) included. Keep-alive answers do not consult
// it, and a text or crossed answer set for the id goes first.
void Device::set_error(int32_t id, int32_t err) {
    std::lock_guard<std::mutex> g(lock_);
    if (err)
        errors_[id] = err;
    else
        errors_.erase(id);  // the request is handled as usual again
}

// Stores the bytes unchecked in place of what was there. The channel part of the key is an item
// number for indexed parameters, and a state type or protocol for the commands key_of() singles
// out.
void Device::set_param(int32_t id, int32_t channel, std::vector<char> record) {
    std::lock_guard<std::mutex> g(lock_);
    params_[{id, channel}] = std::move(record);
}

// Bodies in order of arrival, those of refused requests included. Log-ins, keep-alives and
// requests met by a set text or crossed answer are not kept. An id nobody posted gives an empty
// list.
std::vector<std::vector<char>> Device::posts(int32_t msg_id) {
    std::lock_guard<std::mutex> g(lock_);
    return posts_[msg_id];
}

std::vector<std::pair<std::string, std::string>> Device::users() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::pair<std::string, std::string>> out;
    for (const User& u : users_) out.emplace_back(u.name, u.password);
    return out;
}

// Carries an accepted SET over into other records that depend on it. handle() calls it once the
// SET itself is stored.
void Device::after_set(const xml_msg* req) {
    if (req->param_id != kParamWifiCfg) return;
    // Joining or leaving a wireless network shows in the card's state
    // (state type 0, the fifth card): 1 joined, 0 not.
    const auto wifi = record_of<_NET_DEV_WIFICFG>(req);
    std::vector<char>& rec = params_[{kMsgDevState, 0}];
    // Growing keeps the stored bytes and adds zeros, so the other cards' states survive and a
    // record that did not exist starts as all zeros.
    rec.resize(sizeof(_NET_DEV_MSG_DEV_STATE_RSP), 0);
    _NET_DEV_MSG_DEV_STATE_RSP state;
    memcpy(&state, rec.data(), sizeof state);
    state.StateType = 0;
    state.NetState.NicState[4] = wifi.EnableWifi ? 1 : 0;
    memcpy(rec.data(), &state, sizeof state);
}

// Built from users_ at each call, so an account change shows in the next GET with no second copy
// to keep in step. Expects lock_ held.
std::vector<char> Device::user_table() {
    _NET_DEV_USERSET set{};
    for (const User& u : users_) {
        // UserCount is the next free slot during the loop and the number of entries after it.
        _NET_DEV_USER_INFO& e = set.Users[set.UserCount++];
        pt_copy_text(e.UserName, sizeof e.UserName, u.name.c_str());
        pt_copy_text(e.PassWord, sizeof e.PassWord, u.password.c_str());
        e.LocalRight = u.local;
        e.RemoteRight = u.remote;
    }
    const char* b = reinterpret_cast<const char*>(&set);
    return std::vector<char>(b, b + sizeof set);
}

// The time last set plus the time since then, or the host's local time while no whole time record
// is stored. Expects lock_ held.
std::vector<char> Device::clock_now() {
    _NET_DEV_TIME_EX t{};
    time_t at = time(nullptr);
    auto stored = params_.find({kParamTime, 0});
    tm fields{};
    if (stored != params_.end() && stored->second.size() == sizeof t) {
        // The fields as set, taken as a count of seconds, and the time since.
        memcpy(&t, stored->second.data(), sizeof t);
        fields.tm_year = t.Year - 1900;
        fields.tm_mon = t.Month - 1;
        fields.tm_mday = t.Date;
        fields.tm_hour = t.Hour;
        fields.tm_min = t.Minute;
        fields.tm_sec = t.Second;
        // The steady clock is not moved by changes to the host's time, so the device's clock runs
        // on evenly.
        const auto since = std::chrono::steady_clock::now() - clock_set_;
        // timegm() and gmtime_r() apply no zone, so the fields come back as they were set, plus
        // the elapsed seconds: 23:59:50 set 15 seconds ago reads 00:00:05 on the next day.
        // mktime() would bring in the host's zone and summer time.
        at = timegm(&fields) + std::chrono::duration_cast<std::chrono::seconds>(since).count();
        gmtime_r(&at, &fields);
    } else {
        localtime_r(&at, &fields);
        // Zone counts whole hours: an offset of 19800 seconds gives 5. The clamp keeps to the
        // range valid_time() accepts, so a time read from the device can be sent back to it.
        t.Zone = std::clamp(int32_t(fields.tm_gmtoff / 3600), -12, 13);
    }
    put_date(t, fields);
    t.Day = uint8_t(fields.tm_wday + 1);
    t.MilliSec = 0;
    const char* b = reinterpret_cast<const char*>(&t);
    return std::vector<char>(b, b + sizeof t);
}

// Checks a SET and, for accounts, carries it out; gives 0 or the error to answer. Other records
// are stored by handle() after a 0, so a refused one leaves the old record in place. An id without
// a case is accepted unchecked.
int32_t Device::apply_set(const xml_msg* req) {
    // Exact match of the name. Add and modify both look a new name up with it first, so neither
    // brings in a second account of that name.
    auto find = [&](const std::string& name) {
        return std::find_if(users_.begin(), users_.end(),
                            [&](const User& u) { return u.name == name; });
    };
    switch (req->param_id) {
        case kParamTime:
            return valid_time(record_of<_NET_DEV_TIME_EX>(req)) ? 0 : kErrBadValue;
        case kParamServiceCfg: {
            auto p = record_of<_NET_DEV_SERVICECFG>(req);
            // One port of 0 refuses the whole record.
            return p.MsgPort && p.RtspPort && p.HttpPort && p.RtmpPort ? 0 : kErrBadValue;
        }
        case kParamUsers:
            return kErrBadValue;  // the table changes one account at a time
        case kParamOverlay:
            return drawing_fits<_NET_DEV_VENC_OVERLAY>(
                       req, [](const _NET_DEV_VENC_OVERLAY& o) { return area_fits(o.Area); })
                       ? 0
                       : kErrBadValue;
        case kParamRoi:
            return drawing_fits<_NET_DEV_ROI>(
                       req, [](const _NET_DEV_ROI& r) { return area_fits(r.Area); })
                       ? 0
                       : kErrBadValue;
        case kParamOsd:
            return drawing_fits<_NET_DEV_VENC_OSD>(
                       req,
                       [](const _NET_DEV_VENC_OSD& o) {
                           // TimeX may equal MaxWidth, and a MaxWidth of 0 or less sets no
                           // right-hand bound.
                           return o.TimeX >= 0 && o.TimeY >= 0 &&
                                  (o.MaxWidth <= 0 || o.TimeX <= o.MaxWidth);
                       })
                       ? 0
                       : kErrBadValue;
        case kParamPeaOsc:
            return drawing_fits<_NET_DEV_PEAOSC_CFG>(req, &rules_fit) ? 0 : kErrBadValue;
        case kParamAddUser: {
            auto u = record_of<_NET_DEV_USER_INFO>(req);
            std::string name = text_of(u.UserName, sizeof u.UserName);
            if (name.empty()) return kErrBadValue;
            // A name in use is reported before a full table: adding an existing user to 16
            // accounts gives kErrUserExists.
            if (find(name) != users_.end()) return kErrUserExists;
            if (users_.size() >= 16) return kErrTableFull;
            users_.push_back(
                User{name, text_of(u.PassWord, sizeof u.PassWord), u.LocalRight, u.RemoteRight});
            return 0;
        }
        case kParamModifyUser: {
            auto m = record_of<_NET_DEV_MODIFY_USER_CFG>(req);
            // The account is changed after all the checks, so a refusal leaves name, password and
            // rights as they were.
            auto it = find(text_of(m.OldUserName, sizeof m.OldUserName));
            if (it == users_.end()) return kErrNoSuchUser;
            if (it->password != text_of(m.OldPassWord, sizeof m.OldPassWord))
                return kErrWrongPassword;
            std::string name = text_of(m.NewUserName, sizeof m.NewUserName);
            if (name.empty()) return kErrBadValue;
            auto other = find(name);
            // Finding the same account is no conflict: the client keeps the name and changes the
            // password or rights.
            if (other != users_.end() && other != it) return kErrUserExists;
            it->name = name;
            // An empty new password keeps the old one.
            std::string password = text_of(m.NewPassWord, sizeof m.NewPassWord);
            if (!password.empty()) it->password = password;
            it->local = m.LocalRight;
            it->remote = m.RemoteRight;
            return 0;
        }
        case kParamDeleteUser: {
            auto d = record_of<_NET_DEV_USER_DEL>(req);
            auto it = find(text_of(d.UserName, sizeof d.UserName));
            if (it == users_.end()) return kErrNoSuchUser;
            // Comes after the lookup, so an unknown name gets kErrNoSuchUser even when one account
            // is left.
            if (users_.size() == 1) return kErrBadValue;  // never the last account
            users_.erase(it);
            return 0;
        }
        default:
            return 0;
    }
}

// Plays the formatting of a disk. False leaves the request to the later branches of handle(): it
// is another command, or a record stored for this command and channel is to answer it. True means
// *err is set, and for a progress query that succeeds *answer holds the reply.
bool Device::format_disk(const xml_msg* req, int32_t* err, std::vector<char>* answer) {
    if (req->param_id != kMsgFormatDisk || params_.count({kMsgFormatDisk, req->channel}))
        return false;
    auto r = record_of<_NET_DEV_MSG_FORMATDISK_REQ>(req);
    // The disk list is kept under channel 0, whichever channel the request names.
    auto stored = params_.find({kParamDisks, 0});
    if (stored == params_.end()) {
        *err = kErrBadValue;
        return true;
    }
    _NET_DEV_PHY_DISK disks{};
    // A stored record of another size is taken as far as it fits; the rest stays zero.
    if (!stored->second.empty())
        memcpy(&disks, stored->second.data(), std::min(sizeof disks, stored->second.size()));
    _NET_DEV_DISK_INFO* disk = nullptr;
    // The count comes from a stored record nobody has checked, hence the cap at 16 entries.
    for (uint32_t i = 0; i < std::min<uint32_t>(disks.DiskCount, 16); ++i)
        if (disks.PhyDisks[i].DiskNo == r.DiskNo) disk = &disks.PhyDisks[i];
    // Operate 0 starts a format and 1 asks how far it is. Other values are refused before anything
    // changes.
    if (!disk || (r.Operate != 0 && r.Operate != 1)) {
        *err = kErrBadValue;
        return true;
    }
    *err = 0;
    if (r.Operate == 0) {
        // Formatting runs in steps of a quarter, one step per progress query.
        formatting_[r.DiskNo] = 0;
        // Shows in the disk list until the query that reaches 100 sets it back to 0. Starting
        // again while a format runs puts its progress back to 0.
        disk->State = 3;
    } else {
        auto f = formatting_.find(r.DiskNo);
        // 100 is what a disk not being formatted reports, so a client that asks once more after
        // the end still reads it as finished.
        _NET_DEV_MSG_FORMATDISK_RSP p{r.DiskNo, 100};
        if (f != formatting_.end()) {
            // Four queries finish a format: 25, 50, 75, 100. The last one removes the entry and
            // reports the whole disk as free.
            p.Progress = f->second = std::min(100, f->second + 25);
            if (p.Progress == 100) {
                formatting_.erase(f);
                disk->State = 0;
                disk->FreeSize = disk->TotalSize;
            }
        }
        const char* b = reinterpret_cast<const char*>(&p);
        answer->assign(b, b + sizeof p);
    }
    const char* b = reinterpret_cast<const char*>(&disks);
    // disk points into a local copy, so the new state counts once that copy is written back.
    stored->second.assign(b, b + sizeof disks);
    return true;
}

// Mostly what a GET would read, zeros of the answer's size for a record not stored. The exception
// is the clock: this gives the time record as it was set, not the running time.
std::vector<char> Device::param(int32_t id, int32_t channel) {
    std::lock_guard<std::mutex> g(lock_);
    if (id == kParamUsers) return user_table();
    auto it = params_.find({id, channel});
    if (it != params_.end()) return it->second;
    return std::vector<char>(answer_size(id, PT_GET), 0);
}

void Device::set_recordings(int32_t channel, std::vector<Recording> list) {
    // Search pages follow the order of this list, so sorting here makes them come out by begin
    // time.
    std::sort(list.begin(), list.end(),
              [](const Recording& a, const Recording& b) { return a.begin < b.begin; });
    // A recording without a name gets one from its channel and begin: channel 0 and begin
    // 1700000000 give ch0_1700000000.rec.
    for (Recording& r : list)
        if (r.property.empty())
            r.property = "ch" + std::to_string(channel) + "_" + std::to_string(r.begin) + ".rec";
    std::lock_guard<std::mutex> g(lock_);
    recordings_[channel] = std::move(list);
}

std::vector<Recording> Device::recordings(int32_t channel) {
    std::lock_guard<std::mutex> g(lock_);
    // find() and not operator[]: an entry created here would make handle() answer searches for the
    // channel itself instead of from a stored record.
    auto it = recordings_.find(channel);
    return it == recordings_.end() ? std::vector<Recording>{} : it->second;
}

void Device::set_record_page(uint32_t items) {
    std::lock_guard<std::mutex> g(lock_);
    // A page size of 0 becomes 1, since a client could not get anywhere through empty pages.
    record_page_ = std::clamp<uint32_t>(items, 1, 512);
}

// The media side asks the same user table the log-in checks (users added or
// changed over the command connection count at once).
bool Device::accepts(const std::string& user, const std::string& password) const {
    // Compares the whole password, while the log-in compares as much of it as its text field can
    // carry.
    std::lock_guard<std::mutex> g(lock_);
    for (const User& u : users_)
        if (u.name == user && u.password == password) return true;
    return false;
}

// An unknown user and one with an empty password both give an empty string.
std::string Device::password_of(const std::string& user) const {
    std::lock_guard<std::mutex> g(lock_);
    for (const User& u : users_)
        if (u.name == user) return u.password;
    return {};
}

// A search begins with session id 0: the device keeps the matching
// recordings under a new id and hands them out from BeginNo, at most a page
// at a time; later pages must name that id.
void Device::answer_record_search(Conn& c, const xml_msg* req, xml_msg* rsp) {
    _NET_DEV_RECORD_QUERY q{};
    if (!req->payload || req->payload_size < sizeof q) {
        rsp->err = kErrBadQuery;
        return;
    }
    memcpy(&q, req->payload, sizeof q);
    // Equal times pass: they ask for the recordings running at that second.
    if (q.BeginTime > q.EndTime || q.ReqCount == 0 || q.DetailType != 0) {
        rsp->err = kErrBadQuery;
        return;
    }
    int32_t id = q.SessionId;
    if (id == 0) {
        std::vector<Recording> found;
        for (const Recording& r : recordings_[req->channel]) {
            // -1 asks for all types. Otherwise both values are bit sets and one common bit is
            // enough: type 4 matches a RecordType of 6, not of 3.
            bool kind = q.RecordType == -1 || (r.type & q.RecordType) != 0;
            // Overlap is enough. A recording from 100 to 200 matches a search from 150 to 300 but
            // not one that begins at 200, as its end is exclusive; a begin equal to EndTime still
            // matches.
            if (kind && r.begin <= q.EndTime && r.end > q.BeginTime) found.push_back(r);
        }
        // The counter is the device's, but the results belong to the connection, so an id got on
        // another connection is refused below.
        id = ++searches_;
        c.searches[id] = std::move(found);
        // A device keeps a few searches open: the oldest one goes.
        if (c.searches.size() > 8) c.searches.erase(c.searches.begin());
    }
    auto s = c.searches.find(id);
    if (s == c.searches.end()) {
        rsp->err = kErrNoSession;
        return;
    }
    const std::vector<Recording>& found = s->second;
    // The page goes out at full size whatever RspCount is, so it is zeroed first and unused items
    // are sent as zeros.
    auto page = std::make_unique<_NET_DEV_RECORD_QUERY_RSP>();
    memset(page.get(), 0, sizeof *page);
    page->SessionId = id;
    page->TotalCount = uint32_t(found.size());
    // A BeginNo past the end gives an empty page with the true total, not an error. It also keeps
    // the unsigned subtraction below from wrapping.
    uint32_t from = std::min<uint32_t>(q.BeginNo, page->TotalCount);
    // With 120 found, a page size of 50, BeginNo 100 and ReqCount 50 this is min(50, 50, 20) = 20
    // items.
    page->RspCount = std::min({record_page_, q.ReqCount, page->TotalCount - from});
    for (uint32_t i = 0; i < page->RspCount; ++i) {
        const Recording& r = found[from + i];
        _NET_DEV_RECORD_ITEM& item = page->Items[i];
        item.RecordType = r.type;
        // The size is made up from the length at 40000 bytes a second, so an hour gives 144000000.
        // Beyond 53687 seconds, just under 15 hours, the cap keeps the value within int32_t.
        item.RecordSize = int32_t(std::min<uint64_t>((r.end - r.begin) * 40000ull, INT32_MAX));
        item.BeginTime = r.begin;
        item.EndTime = r.end;
        snprintf(item.Property, sizeof item.Property, "%s", r.property.c_str());
    }
    pt_xml_msg_set_payload_copy(rsp, page.get(), uint32_t(sizeof *page));
}

// Requests of req_id are then answered by a message of another id and kind, with the record stored
// for that id or zeros. The request itself is neither applied nor counted.
void Device::set_crossed(int32_t req_id, int32_t msg_id, int32_t kind) {
    std::lock_guard<std::mutex> g(lock_);
    crossed_[req_id] = {msg_id, kind};
}

// The text goes out as given, in place of an encoded answer. handle() looks here first, ahead of
// crossed answers and set errors.
void Device::set_answer_text(int32_t req_id, std::string text) {
    std::lock_guard<std::mutex> g(lock_);
    texts_[req_id] = std::move(text);
}

// rewrite gets the encoded answer and returns the text to send; an empty result sends nothing. It
// runs on the device's thread with lock_ held, so it must not call methods that take the lock. An
// empty function removes it.
void Device::set_answer_rewrite(int32_t msg_id, std::function<std::string(std::string)> rewrite) {
    std::lock_guard<std::mutex> g(lock_);
    if (rewrite)
        rewrites_[msg_id] = std::move(rewrite);
    else
        rewrites_.erase(msg_id);
}

// The per-byte marks of the last stored SET of this parameter, whichever item it was for; empty
// when that SET carried none or none was stored.
std::vector<uint8_t> Device::set_given(int32_t param_id) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = set_given_.find(param_id);
    return it != set_given_.end() ? it->second : std::vector<uint8_t>();
}

// Includes keep-alives that came in while the device was silent, marked as not answered.
std::vector<Device::KeepAlive> Device::keepalives() {
    std::lock_guard<std::mutex> g(lock_);
    return keepalives_;
}

Counters Device::counters() {
    std::lock_guard<std::mutex> g(lock_);
    return counters_;
}

// Refused requests count too. Log-ins and keep-alives are counted in counters() instead.
int Device::requests_of(int32_t id) {
    std::lock_guard<std::mutex> g(lock_);
    return requests_by_id_[id];
}

// Counts attempts, so a refused SET is included.
int Device::writes_of(int32_t id) {
    std::lock_guard<std::mutex> g(lock_);
    return writes_by_id_[id];
}

// Connections not logged in count as well, and one the client has closed counts until the thread
// reads its end.
int Device::connections() {
    std::lock_guard<std::mutex> g(lock_);
    return int(conns_.size());
}

// Sends from the caller's thread, as a message that answers no request (sequence number 0).
// Returns how many connections took it.
int Device::push(int32_t msg_id, const void* body, uint32_t size, bool to_all) {
    return broadcast(msg_id, 0, 0, body, size, !to_all);
}

// Blocks the caller for about ms milliseconds. The result adds up connections, so one message that
// two clients take counts as 2.
uint64_t Device::flood(int32_t msg_id, const void* body, uint32_t size, int per_second, int ms) {
    using clock = std::chrono::steady_clock;
    constexpr int kStepMs = 10;
    const auto begin = clock::now();
    uint64_t sent = 0, due_total = 0;
    for (int step = 0; step * kStepMs < ms; ++step) {
        // Each step catches up to where the rate says it should be, so a slow
        // write does not lower the rate of the whole flood.
        const uint64_t due = uint64_t(per_second) * uint64_t((step + 1) * kStepMs) / 1000;
        // Working from the running total loses no fractions: at 250 a second the first step owes
        // 250 * 10 / 1000 = 2 messages and the second brings the total to 5.
        for (; due_total < due; ++due_total)
            sent += uint64_t(broadcast(msg_id, 0, 0, body, size, true));
        // Each wake-up is counted from the start of the flood, so small delays do not add up.
        std::this_thread::sleep_until(begin + std::chrono::milliseconds((step + 1) * kStepMs));
    }
    return sent;
}

int Device::push_text(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    int sent = 0;
    for (auto& kv : conns_)
        if (kv.second.logged_in) sent += send_text(kv.first, 0, text);
    return sent;
}

// Sends a bare answer with a sequence number of the caller's choice, whether or not such a request
// came in, and to connections not logged in too.
int Device::answer(int32_t msg_id, uint32_t seq) {
    return broadcast(msg_id, 1, seq, nullptr, 0, false);
}

int Device::broadcast(int32_t msg_id, int32_t is_rsp, uint32_t seq, const void* body, uint32_t size,
                      bool logged_in_only) {
    std::lock_guard<std::mutex> g(lock_);
    int sent = 0;
    for (auto& kv : conns_) {
        if (logged_in_only && !kv.second.logged_in) continue;
        // A new message for each connection: each carries its own session text, and sending takes
        // the message over.
        xml_msg* m = pt_xml_msg_new(msg_id, PT_POST, is_rsp);
        pt_copy_text(m->session, sizeof m->session, kv.second.session.c_str());
        m->channel = 0;
        if (body && size) pt_xml_msg_set_payload_copy(m, body, size);
        // A failed send is just not counted. Closing the connection here would erase an entry of
        // the map being walked.
        sent += send_msg(kv.first, seq, m);
    }
    return sent;
}

// The callers neither free nor use msg after this, whether or not the send worked.
bool Device::send_msg(int fd, uint32_t seq, xml_msg* msg) { return send_message(fd, seq, msg); }

bool Device::send_text(int fd, uint32_t seq, const std::string& text) {
    return send_message_text(fd, seq, text);
}

// Answers one request by the first rule that applies: a set text, a crossed answer, a log-in, a
// keep-alive, then the general branch. Expects lock_ held. A failed send closes the connection, so
// c may be gone on return.
void Device::handle(int fd, Conn& c, uint32_t seq, xml_msg* req) {
    // Configured answers too keep to the rule: nothing but a log-in before the log-in.
    bool may_answer = c.logged_in || req->param_id == 1000;
    auto text = may_answer ? texts_.find(req->param_id) : texts_.end();
    if (text != texts_.end()) {
        if (!send_text(fd, seq, text->second)) close_fd(fd);
        return;
    }
    auto crossed = may_answer ? crossed_.find(req->param_id) : crossed_.end();
    if (crossed != crossed_.end()) {
        auto [id, kind] = crossed->second;
        xml_msg* rsp = pt_xml_msg_new(id, kind, 1);
        rsp->channel = req->channel;
        memcpy(rsp->session, req->session, sizeof rsp->session);
        // count() comes first because operator[] alone would add an empty record, and later GETs
        // would then be answered with no body instead of zeros.
        std::vector<char> rec = params_.count({id, req->channel})
                                    ? params_[{id, req->channel}]
                                    : std::vector<char>(answer_size(id, kind), 0);
        if (!rec.empty()) pt_xml_msg_set_payload_copy(rsp, rec.data(), uint32_t(rec.size()));
        if (!send_msg(fd, seq, rsp)) close_fd(fd);
        return;
    }
    xml_msg* rsp = pt_xml_msg_new(req->param_id, req->gset, 1);
    rsp->channel = req->channel;
    memcpy(rsp->session, req->session, sizeof rsp->session);
    auto err = errors_.find(req->param_id);
    if (req->param_id == 1000 && req->gset == PT_POST) {
        _NET_DEV_MSG_LOGIN_REQ in{};
        // A short body leaves the remaining fields zero and a long one is cut. The text fields may
        // lack a terminator, hence strnlen() below.
        if (req->payload) memcpy(&in, req->payload, std::min<size_t>(sizeof in, req->payload_size));
        std::string name(in.UserName, strnlen(in.UserName, sizeof in.UserName));
        std::string pass(in.PassWord, strnlen(in.PassWord, sizeof in.PassWord));
        bool ok = false;
        // The stored password is cut to what the field holds: one of 20 characters is compared by
        // its first 15.
        for (const User& u : users_)
            ok = ok || (u.name == name && u.password.substr(0, sizeof in.PassWord - 1) ==
                                              pass);  // the text field carries 15 bytes
        // An error set for log-ins refuses even the right password, and its value replaces the -9.
        if (ok && err == errors_.end()) {
            c.logged_in = true;
            // broadcast() puts this text on what it sends over the connection.
            c.session = "S" + std::to_string(++sessions_);
            pt_copy_text(rsp->session, sizeof rsp->session, c.session.c_str());
            _NET_DEV_MSG_LOGIN_RSP out{};
            memcpy(out.UserName, in.UserName, sizeof out.UserName);
            // -1 has every bit set. The account's own rights are seen in the user table.
            out.LocalRight = out.RemoteRight = -1;
            pt_xml_msg_set_payload_copy(rsp, &out, sizeof out);
            counters_.logins_ok++;
        } else {
            rsp->err = err != errors_.end() ? err->second : -9;
            counters_.logins_refused++;
        }
    } else if (!c.logged_in) {
        // rsp has not been handed on to be sent, so it is freed here.
        pt_xml_msg_free(rsp);
        return;  // nothing but a log-in before the log-in
    } else if (req->param_id == 1014 && req->gset == PT_POST) {
        _NET_DEV_MSG_KEEPALIVE_RSP t{};
        time_t now = time(nullptr);
        tm u{};
        // The keep-alive gives UTC, unlike the clock record, which holds local time or the time as
        // set.
        gmtime_r(&now, &u);
        put_date(t, u);
        t.Day = uint8_t(u.tm_wday + 1);  // as the clock record counts: 1 Sunday to 7
        pt_xml_msg_set_payload_copy(rsp, &t, sizeof t);
        counters_.keepalives++;
    } else {
        // Counted and recorded before any check, so tests also see the requests that end up
        // refused.
        counters_.requests++;
        requests_by_id_[req->param_id]++;
        int32_t format_err = 0;
        std::vector<char> format_answer;
        if (req->gset == PT_POST) {
            const char* p = static_cast<const char*>(req->payload);
            // A request without a body is recorded as an empty one.
            posts_[req->param_id].emplace_back(p, p + (p ? req->payload_size : 0));
        }
        int32_t item = req->channel;
        if (req->gset == PT_SET) writes_by_id_[req->param_id]++;
        if (err != errors_.end()) {
            rsp->err = err->second;
        } else if (per_channel(req->param_id) &&
                   (req->channel < 0 || req->channel >= config_.channels ||
                    (req->gset == PT_SET &&
                     req->payload_size != req_size(req->param_id, PT_SET)))) {
            rsp->err = kErrBadValue;
        } else if (!item_of(req, &item)) {
            rsp->err = kErrBadValue;  // an indexed GET without its index
        } else if (req->gset == PT_GET) {
            auto it = params_.find({req->param_id, item});
            // The account table and a running clock are computed and win over a stored record.
            // What was never stored is answered with zeros of the answer's size.
            std::vector<char> rec =
                req->param_id == kParamUsers                           ? user_table()
                : req->param_id == kParamTime && config_.running_clock ? clock_now()
                : it != params_.end()                                  ? it->second
                                      : std::vector<char>(answer_size(req->param_id, PT_GET), 0);
            if (!rec.empty()) pt_xml_msg_set_payload_copy(rsp, rec.data(), uint32_t(rec.size()));
        } else if (req->gset == PT_SET && req->payload && req->payload_size) {
            const char* p = static_cast<const char*>(req->payload);
            rsp->err = apply_set(req);
            const bool action = req->param_id >= kParamUsers && req->param_id <= kParamDeleteUser;
            if (!rsp->err && !action) {
                // What the message left out stays as the device holds it.
                std::vector<char>& held = params_[{req->param_id, item}];
                // Merging works byte by byte, so it needs the marks and a held record of the same
                // size: held 1 2 3 and sent 9 0 7 with bytes 0 and 2 marked gives 9 2 7. Otherwise
                // the sent record replaces the held one whole.
                const bool merge = req->given && held.size() == req->payload_size;
                for (uint32_t i = 0; merge && i < req->payload_size; ++i)
                    if (req->given[i] == PT_GIVEN || req->given[i] == PT_GIVEN_WHOLE)
                        held[i] = p[i];
                if (!merge) held.assign(p, p + req->payload_size);
                set_given_[req->param_id] =
                    req->given ? std::vector<uint8_t>(req->given, req->given + req->payload_size)
                               : std::vector<uint8_t>();
            }
            // clock_now() adds the time since this moment to the stored record, so the two have to
            // change together.
            if (!rsp->err && req->param_id == kParamTime)
                clock_set_ = std::chrono::steady_clock::now();
            if (!rsp->err) after_set(req);
        } else if (req->gset == PT_SET) {
            rsp->err = kErrBadValue;  // a SET without its record
        } else if (req->gset == PT_POST && req->param_id == kMsgRecordQuery &&
                   recordings_.count(req->channel)) {
            // A channel without recordings set goes on to the POST branch below, where a stored
            // record can answer.
            answer_record_search(c, req, rsp);
        } else if (format_disk(req, &format_err, &format_answer)) {
            rsp->err = format_err;
            if (!format_answer.empty())
                pt_xml_msg_set_payload_copy(rsp, format_answer.data(),
                                            uint32_t(format_answer.size()));
        } else if (req->gset == PT_POST && req->param_id == kMsgPtz &&
                   (!req->payload || req->payload_size != sizeof(PtzWords) || req->channel < 0 ||
                    req->channel >= config_.channels)) {
            rsp->err = kErrBadValue;  // a head takes its whole command, for a channel it has
        } else if (req->gset == PT_POST) {
            if (req->param_id == kMsgPtz) keep_preset(req);
            // A command answered with a record the test stored for it.
            auto it = params_.find({req->param_id, key_of(req)});
            // Without a stored record the command still succeeds: the answer has err 0 and no
            // body.
            if (it != params_.end() && !it->second.empty())
                pt_xml_msg_set_payload_copy(rsp, it->second.data(), uint32_t(it->second.size()));
        }
        // Just noted here; run() calls the hook once lock_ is free. With no hook set nothing is
        // gathered.
        if (req->gset == PT_POST && rsp->err == 0 && command_hook_) {
            const char* p = static_cast<const char*>(req->payload);
            taken_.push_back({req->param_id, req->channel,
                              std::vector<char>(p, p + (p ? req->payload_size : 0))});
        }
    }
    answer_when_due(fd, seq, req->param_id, rsp);
}

// Reads port_, so it belongs after start(). The record is replaced whole, the other ports
// included.
void Device::set_media_port(uint16_t port) {
    const _NET_DEV_SERVICECFG ports{port_, port, 80, 1935};
    const char* b = reinterpret_cast<const char*>(&ports);
    set_param(5, 0, std::vector<char>(b, b + sizeof ports));
}

// A positive ms delays the answer, 0 sends it at once again, and a negative one means the request
// is read and not answered.
void Device::set_answer_delay(int32_t msg_id, int ms) {
    std::lock_guard<std::mutex> g(lock_);
    if (ms == 0)
        delays_.erase(msg_id);
    else
        delays_[msg_id] = ms;
}

// Takes rsp over: each path frees it or hands it on. An answer with a rewrite goes out at once,
// whatever delay is set for its id.
void Device::answer_when_due(int fd, uint32_t seq, int32_t msg_id, xml_msg* rsp) {
    if (auto rewrite = rewrites_.find(msg_id); rewrite != rewrites_.end()) {
        int32_t length = 0;
        char* text = pt_encode_alloc(rsp, &length);
        pt_xml_msg_free(rsp);
        // A failed encoding gives an empty text, which sends nothing, just as an empty rewrite
        // does.
        const std::string out = text ? rewrite->second(std::string(text, size_t(length))) : "";
        pt_encode_free(text);
        if (!out.empty() && !send_text(fd, seq, out)) close_fd(fd);
        return;
    }
    auto delay = delays_.find(msg_id);
    if (delay == delays_.end()) {
        if (!send_msg(fd, seq, rsp)) close_fd(fd);
        return;
    }
    auto conn = conns_.find(fd);
    if (delay->second < 0 || conn == conns_.end()) {
        pt_xml_msg_free(rsp);  // read, never answered
        return;
    }
    // Encoded now, so a later change of the records does not alter the answer. The serial tells
    // this connection from a newer one that has been given the same descriptor number.
    due_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delay->second), fd,
                    conn->second.serial, encode_message(seq, rsp)});
}

// Sends the delayed answers whose time has come and returns how long poll() may wait: 200 ms, or
// less when the next one is due sooner.
int Device::send_due() {
    const auto now = std::chrono::steady_clock::now();
    int wait_ms = 200;
    std::vector<Due> later;
    for (Due& d : due_) {
        if (d.at > now) {
            // The cast rounds down, so one is added: with 4.6 ms left the wait is 5. Waiting 4
            // would wake the thread before the answer is due.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(d.at - now).count() + 1;
            wait_ms = std::min<int>(wait_ms, int(left));
            later.push_back(std::move(d));
        } else if (auto c = conns_.find(d.fd); c != conns_.end() && c->second.serial == d.serial &&
                                               !d.bytes.empty() &&
                                               !send_all(d.fd, d.bytes.data(), d.bytes.size())) {
            close_fd(d.fd);
        }
    }
    due_.swap(later);
    return wait_ms;
}

void Device::keep_preset(const xml_msg* req) {
    // A head stores its position as a preset (10) and forgets one (12); its
    // preset list (28) of the channel says which exist.
    if (!req->payload || req->payload_size < sizeof(PtzWords)) return;
    const auto cmd = record_of<PtzWords>(req);
    // Other actions and numbers outside 1 to 255 leave the list alone; the command is still
    // answered as a success.
    if ((cmd.Action != 10 && cmd.Action != 12) || cmd.No < 1 || cmd.No > 255) return;
    std::vector<char>& bytes = params_[{kParamPresets, req->channel}];
    auto list = std::make_unique<_NET_DEV_PRESETSET_QUERY>();
    memset(list.get(), 0, sizeof *list);
    if (!bytes.empty()) memcpy(list.get(), bytes.data(), std::min(bytes.size(), sizeof *list));
    const uint32_t count = std::min<uint32_t>(list->PresetCount, 256);
    // The list is rebuilt without the named preset, so storing one that exists moves it to the end
    // instead of doubling it: 1 2 3 with 2 stored again gives 1 3 2. Entries not valid are dropped
    // on the way.
    std::vector<_NET_DEV_PTZ_ITEM> kept;
    for (uint32_t i = 0; i < count; ++i)
        if (list->Presets[i].Valid && uint32_t(list->Presets[i].No) != cmd.No)
            kept.push_back(list->Presets[i]);
    if (cmd.Action == 10 && kept.size() < 256) kept.push_back({1, int32_t(cmd.No), {}});
    memset(list.get(), 0, sizeof *list);
    list->PresetCount = uint32_t(kept.size());
    std::copy(kept.begin(), kept.end(), list->Presets);
    const char* b = reinterpret_cast<const char*>(list.get());
    bytes.assign(b, b + sizeof *list);
}

// TCP keeps no message bounds, so bytes gather in the connection's buffer until a message is
// whole. One read may complete several messages or none.
void Device::on_readable(int fd) {
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // 0 means the client has closed its end. EAGAIN and EINTR are no failure; the next poll()
    // tries again.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close_fd(fd);
        return;
    }
    if (n < 0) return;
    auto it = conns_.find(fd);
    if (it == conns_.end()) return;
    it->second.in.append(buf, size_t(n));
    for (;;) {
        auto found = conns_.find(fd);  // handle() may close it
        if (found == conns_.end()) return;
        Conn& c = found->second;
        const char* b = c.in.data();
        // A positive result is the length of a whole message and 0 means more bytes are needed.
        // After a negative one the start of the next message is unknown, so the connection is
        // closed.
        int total = vcx_proto_check(b, b + c.in.size());
        if (total < 0) {
            close_fd(fd);
            return;
        }
        if (total == 0) return;
        vx_packet pk{};
        vcx_proto_parse(b, b + total, &pk);
        auto* msg = static_cast<vcx_msg*>(vcx_proto_decode(pk.w[2], pk.w[3], pk.w[4]));
        // Erased after decoding, as the parsed packet may refer to these bytes, and before
        // handle(), which can destroy c along with its buffer.
        c.in.erase(0, size_t(total));
        // A message that does not decode is skipped; its bytes are gone, so the next one is read
        // from its start.
        if (!msg) continue;
        // Noted ahead of the silent test, so that keep-alives left unanswered are recorded too.
        if (msg->xml && !msg->xml->is_rsp && msg->xml->param_id == 1014 && c.logged_in)
            keepalives_.push_back({std::chrono::steady_clock::now(), !silent_});
        if (!silent_ && msg->xml && !msg->xml->is_rsp) handle(fd, c, msg->seq, msg->xml);
        vcx_msg_free(msg);
    }
}

// Each pass sends what is due, polls, then reads under the lock and last runs the command hook
// without it.
void Device::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::vector<pollfd> fds;
        int wait_ms;
        {
            std::lock_guard<std::mutex> g(lock_);
            wait_ms = send_due();
            fds.push_back({wake_[0], POLLIN, 0});
            fds.push_back({listen_fd_, POLLIN, 0});
            for (auto& kv : conns_) fds.push_back({kv.first, POLLIN, 0});
        }
        // lock_ is free during the wait, so other threads can push or change records. A timeout
        // goes round again for the next delayed answer.
        if (poll(fds.data(), fds.size(), wait_ms) <= 0) continue;
        std::vector<Taken> taken;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (fds[0].revents) {
                char drain[64];
                // Takes out all waiting wake-ups at once; the pipe does not block, so the loop
                // ends when it is empty.
                while (read(wake_[0], drain, sizeof drain) > 0) {
                }
                continue;  // the set of connections may have changed
            }
            if (fds[1].revents & POLLIN) {
                int fd;
                // Accepts every client that is waiting. A new serial marks the connection even
                // when its descriptor number was used before.
                while ((fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >=
                       0)
                    conns_[fd].serial = ++serials_;
            }
            // drop() may have closed a connection between poll() and the lock, hence the look into
            // conns_. Hang-ups and errors also go to on_readable(), where recv() reports them.
            for (size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents && conns_.count(fds[i].fd)) on_readable(fds[i].fd);
            taken.swap(taken_);
        }
        // Called without lock_, so a hook may use push() or set_param(), which would deadlock
        // otherwise. By now the command's answer has been sent, queued or dropped.
        for (const Taken& t : taken) command_hook_(t.msg_id, t.channel, t.body);
    }
}

}  // namespace devsim
