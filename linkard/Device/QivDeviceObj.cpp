#include "QivDeviceObj.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

#include "bodies/pt_control_queries.h"
#include "bodies/pt_control_search.h"
#include "bodies/pt_settings_net.h"
#include "net_cu_last_error.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"
#include "pt_msg.h"
#include "vcx_conn.h"
#include "vcx_data.h"
#include "vcx_net_api.h"

namespace {

enum : int {
    kParamServiceCfg = 5,
    kParamNvrChannel = 11,
    kMsgCapabilities = 1002,
    kMsgPtz = 1004,
    kMsgRecordQuery = 1006,
    kMsgPicQuery = 1007,
    kMsgDevControl = 1009,
    kMsgDevState = 1010,
    kMsgFormatDisk = 1011,
    kMsgAlarm = 1012,
    kMsgNvrDevList = 1015,
    kMsgDeleteFile = 1016,
    kMsgRecordQueryV2 = 1017,
    kLoginRefused = -9,
    kMaxPages = 4096,  // a device that never reaches its total is not asked for ever
};

enum { kCommand = 0, kGet = 1, kSet = 2 };

void* handle_user(NET_CU_HANDLE h) { return reinterpret_cast<void*>(uintptr_t(h)); }

std::shared_ptr<CQivDeviceObj> device_of(void* user) {
    return netcu::handles().find_as<CQivDeviceObj>(NET_CU_HANDLE(uintptr_t(user)),
                                                   netcu::Kind::Device, true);
}

// The answer of a waiting request, taken on the sending thread.
struct Answer {
    bool came = false;
    int32_t error = 0;
    std::vector<char> body;
    std::vector<uint8_t> given;  // empty: the body came whole

    vcx_req_cb request() { return vcx_req_cb{1, this, &Answer::take}; }
    bool ok() const { return came && error == 0; }
    // The outcome as the thread's last error: the device's Err, or the
    // library's code for what the client reported instead of an answer.
    int last_error() const {
        if (!came || error == VCX_E_FAIL) return NET_CU_ERR_NOT_CONNECTED;
        if (error == VCX_E_TIMEOUT) return NET_CU_ERR_NO_ANSWER;
        if (error == VCX_E_BAD_ANSWER) return NET_CU_ERR_BAD_ANSWER;
        return error;
    }
    static void take(vcx_req_cb* rec, vcx_conn_event* ev) {
        auto* a = static_cast<Answer*>(rec->user);
        a->came = true;
        a->error = ev->error;
        if (ev->data && ev->size) {
            const char* b = static_cast<const char*>(ev->data);
            a->body.assign(b, b + ev->size);
            if (ev->given) a->given.assign(ev->given, ev->given + ev->size);
        }
    }
    // Copies at most size bytes of the body; false when the answer failed.
    bool copy_to(void* out, size_t size) const {
        if (!ok()) return false;
        if (out && size) memcpy(out, body.data(), std::min(size, body.size()));
        return true;
    }
    // The given map of those bytes: a buffer longer than the body has its rest as the
    // body left it (zero: not given).
    void given_to(uint8_t* out, size_t size) const {
        memset(out, NET_CU_NOT_GIVEN, size);
        const size_t n = std::min(size, body.size());
        if (given.empty())
            memset(out, NET_CU_GIVEN, n);
        else
            memcpy(out, given.data(), n);
    }
};

// Set while a snapshot event is being handled on this thread: a session is never
// closed from inside its own callback (the close would free what the callback runs on).
thread_local int t_in_snapshot = 0;

uint32_t clamp_time(uint32_t t, uint32_t begin, uint32_t end) {
    return t < begin ? begin : t > end ? end : t;
}

}  // namespace

CQivDeviceObj::~CQivDeviceObj() { Logout(); }

vcx_conn* CQivDeviceObj::TakeConn() const {
    std::lock_guard<std::mutex> g(lock_);
    if (conn_) vcx_conn_ref(conn_);
    return conn_;
}

bool CQivDeviceObj::Send(int kind, int channel, int id, const void* body, int size,
                         const vcx_req_cb* cb, const uint8_t* given) {
    vcx_conn* conn = TakeConn();
    if (!conn) return false;
    int r = kind == kGet   ? vcx_net_dev_cfg_get(conn, channel, id, body, size, cb)
            : kind == kSet ? vcx_net_dev_cfg_set(conn, channel, id, body, size, cb, given)
                           : vcx_net_dev_ctl(conn, channel, id, body, size, cb);
    vcx_conn_unref(conn);
    return r == 0;
}

bool CQivDeviceObj::Login(const _NET_CU_LOGIN_INFO* info) {
    Logout();
    DeviceLoginInfo login = KeepLogin(info);
    uint32_t timeout = info->TimeoutS;
    {
        std::lock_guard<std::mutex> g(lock_);
        host_name_.assign(info->HostName, strnlen(info->HostName, sizeof info->HostName));
        timeout_s_ = timeout;
    }
    vcx_conn* conn =
        vcx_net_dev_login(login.address.c_str(), uint16_t(login.port), login.user.c_str(),
                          login.password.c_str(), timeout, handle_user(Handle()), &OnStatus);
    std::lock_guard<std::mutex> g(lock_);
    conn_ = conn;
    return conn != nullptr;
}

void CQivDeviceObj::Logout() {
    CloseSnapshot();
    vcx_conn* conn;
    {
        std::lock_guard<std::mutex> g(lock_);
        conn = conn_;
        conn_ = nullptr;
    }
    if (conn) vcx_net_logout(conn);
}

void CQivDeviceObj::OnStatus(void** user, vcx_conn_event* ev) {
    auto dev = device_of(*user);
    if (!dev) return;  // logged out meanwhile
    if (ev->id == 1 && ev->error == 0) {
        dev->lost_told_.store(false);
        dev->StartFetch();
    } else if (ev->id == 1) {
        dev->online_ = false;
        NETCU_LOG(kWarning, " log in device :%s, failed, error: %d",
                  dev->GetLoginInfo().address.c_str(), int(ev->error));
        // Each failed attempt is told, at the pace the client tries again: a refusal as such,
        // any other (no connection, no answer) as the device not reached.
        dev->ReportEvent(ev->error == kLoginRefused ? NET_CU_EVENT_LOGIN_REFUSED
                                                    : NET_CU_EVENT_CONNECTION_LOST);
    } else if (ev->id == 2) {
        dev->online_ = false;
        NETCU_LOG(kWarning, "device off line: %s", dev->GetLoginInfo().address.c_str());
        if (!dev->lost_told_.exchange(true)) dev->ReportEvent(NET_CU_EVENT_CONNECTION_LOST);
    } else if (ev->id == kMsgAlarm && ev->error == VCX_E_DROPPED) {
        dev->ReportEvent(NET_CU_EVENT_ALARM_DROPPED);
    } else if (ev->id == kMsgAlarm && ev->data && ev->size >= sizeof(_NET_DEV_ALARMSUBMIT)) {
        dev->ReportAlarm(ev->data);
    }
}

void CQivDeviceObj::StartFetch() {
    vcx_req_cb cb{0, handle_user(Handle()), &OnCapabilities};
    if (!Send(kCommand, 0, kMsgCapabilities, nullptr, 0, &cb))
        FetchFailed("get NET_DEV_CAPABILITIES failed, error: ", -1);
}

// A log-in whose fetch failed is no usable log-in: the caller hears 3, not
// silence, and the client's next log-in runs the fetch again.
void CQivDeviceObj::FetchFailed(const char* what, int error) {
    online_ = false;
    NETCU_LOG(kError, "%s%d", what, error);
    if (!lost_told_.exchange(true)) ReportEvent(NET_CU_EVENT_CONNECTION_LOST);
}

void CQivDeviceObj::OnCapabilities(vcx_req_cb* rec, vcx_conn_event* ev) {
    auto dev = device_of(rec->user);
    if (!dev) return;
    if (ev->error != 0) {
        dev->FetchFailed("get NET_DEV_CAPABILITIES failed, error: ", ev->error);
        return;
    }
    {
        std::lock_guard<std::mutex> g(dev->lock_);
        memset(dev->caps_, 0, sizeof dev->caps_);
        if (ev->data) memcpy(dev->caps_, ev->data, std::min<size_t>(ev->size, sizeof dev->caps_));
    }
    vcx_req_cb cb{0, rec->user, &OnServiceCfg};
    if (!dev->Send(kGet, 0, kParamServiceCfg, nullptr, 0, &cb))
        dev->FetchFailed("get rtsp service port failed, error: ", -1);
}

void CQivDeviceObj::OnServiceCfg(vcx_req_cb* rec, vcx_conn_event* ev) {
    auto dev = device_of(rec->user);
    if (!dev) return;
    if (ev->error != 0 || !ev->data || ev->size < sizeof(_NET_DEV_SERVICECFG)) {
        dev->FetchFailed("get rtsp service port failed, error: ", ev->error ? ev->error : -1);
        return;
    }
    _NET_DEV_SERVICECFG cfg;
    memcpy(&cfg, ev->data, sizeof cfg);
    {
        std::lock_guard<std::mutex> g(dev->lock_);
        dev->rtsp_port_ = cfg.RtspPort;
    }
    dev->online_ = true;
    dev->ReportEvent(NET_CU_EVENT_LOGGED_IN);
}

uint16_t CQivDeviceObj::GetRtspPort() {
    std::lock_guard<std::mutex> g(lock_);
    return rtsp_port_;
}

void CQivDeviceObj::GetDevCapabilities(void* out116) {
    std::lock_guard<std::mutex> g(lock_);
    memcpy(out116, caps_, sizeof caps_);
}

bool CQivDeviceObj::QueryParam(_NET_CU_PARAM_QUERY* query) {
    return QueryParamGiven(query, nullptr);
}

bool CQivDeviceObj::QueryParamGiven(_NET_CU_PARAM_QUERY* query, uint8_t* given) {
    // The indexed ids carry their id and index as the request body.
    static const uint32_t kIndexed[] = {20, 21, 23, 30, 34};
    bool indexed =
        std::find(std::begin(kIndexed), std::end(kIndexed), query->ParamId) != std::end(kIndexed);
    Answer a;
    vcx_req_cb cb = a.request();
    if (!Send(kGet, int(query->Channel), int(query->ParamId), indexed ? &query->IndexId : nullptr,
              indexed ? 8 : 0, &cb)) {
        netcu::set_last_error(NET_CU_ERR_NOT_CONNECTED);
        return false;
    }
    netcu::set_last_error(a.last_error());
    if (!a.copy_to(query->Buffer, query->BufferSize)) return false;
    if (given) a.given_to(given, query->BufferSize);
    return true;
}

bool CQivDeviceObj::SetParam(const _NET_CU_PARAM_SET* set) { return SetParamGiven(set, nullptr); }

// Waits for the device's answer: "sent" is not "stored", and the caller
// shows which it was.
bool CQivDeviceObj::SetParamGiven(const _NET_CU_PARAM_SET* set, const uint8_t* given) {
    Answer a;
    vcx_req_cb cb = a.request();
    if (!Send(kSet, int(set->Channel), int(set->ParamId), set->Record, int(set->RecordSize), &cb,
              given)) {
        netcu::set_last_error(NET_CU_ERR_NOT_CONNECTED);
        return false;
    }
    netcu::set_last_error(a.last_error());
    return a.ok();
}

std::string CQivDeviceObj::GetStreamUrl(uint32_t channel, uint8_t stream_type, int kind,
                                        const char* property, uint32_t begin, uint32_t end) {
    vcx_conn* conn = TakeConn();
    if (!conn) return {};
    struct Url {
        std::string text;
        int error = -1;
    } url;
    vcx_url_req req{GetRtspPort(), kind, int(channel), stream_type, begin, end, property};
    vcx_req_cb cb{1, &url, [](vcx_req_cb* rec, vcx_conn_event* ev) {
                      auto* u = static_cast<Url*>(rec->user);
                      u->error = ev->error;
                      if (ev->error == 0 && ev->size > 0 && ev->data)
                          u->text.assign(static_cast<char*>(ev->data),
                                         std::min<size_t>(ev->size, 255));
                  }};
    int r = vcx_net_dev_url_get(conn, &req, &cb);
    vcx_conn_unref(conn);
    if (r == 0 && !url.text.empty()) {
        NETCU_LOG(kInfo, "__url_get_cb >>>>> OK, url: %s", url.text.c_str());
    } else {
        NETCU_LOG(kError, "__url_get_cb >>>>> ERR, error: %d", r ? r : url.error);
        url.text.clear();
    }
    return url.text;
}

bool CQivDeviceObj::PtzControl(int channel, const _NET_DEV_PTZ_CTRL* ptz) {
    return Send(kCommand, channel, kMsgPtz, ptz, int(sizeof *ptz), nullptr);
}

bool CQivDeviceObj::DeleteFile(const _NET_CU_RECORD_ENTRY* entry) {
    Answer a;
    vcx_req_cb cb = a.request();
    return Send(kCommand, 0, kMsgDeleteFile, entry, int(sizeof *entry), &cb) && a.ok();
}

bool CQivDeviceObj::FormatDisk(const _NET_CU_FORMAT_DISK* format) {
    uint32_t body[2] = {format->Disk, 0};
    return Send(kCommand, 0, kMsgFormatDisk, body, int(sizeof body), nullptr);
}

bool CQivDeviceObj::QueryFormatProgress(const _NET_CU_FORMAT_DISK* format) {
    // The caller's callback travels with its own request: concurrent queries
    // each hear their own answer. It reaches the caller through the device's handle, as
    // every answer does: one that comes after the log-out finds nothing, and the device
    // lives until the callback has returned (it may log the device out).
    struct Progress {
        NET_CU_HANDLE device;
        NET_CU_FORMAT_CB cb;
        void* user;
    };
    auto* p = new Progress{Handle(), format->Callback, format->User};
    vcx_req_cb cb{0, p, [](vcx_req_cb* rec, vcx_conn_event* ev) {
                      std::unique_ptr<Progress> p(static_cast<Progress*>(rec->user));
                      auto dev = device_of(handle_user(p->device));
                      if (!dev || !p->cb) return;
                      uint32_t answer[2] = {};
                      bool ok = ev->error == 0 && ev->data && ev->size >= sizeof answer;
                      if (ok) memcpy(answer, ev->data, sizeof answer);
                      netcu::call_out(p->cb, ok ? answer : nullptr, p->user);
                  }};
    uint32_t body[2] = {format->Disk, 1};
    if (Send(kCommand, 0, kMsgFormatDisk, body, int(sizeof body), &cb)) return true;
    delete p;
    return false;
}

bool CQivDeviceObj::DeviceControl(const _NET_CU_DEV_CONTROL* control) {
    Answer a;
    vcx_req_cb cb = a.request();
    return Send(kCommand, 0, kMsgDevControl, control, int(sizeof *control), &cb) && a.ok();
}

// One request per channel, as the recorder keeps them. A channel the recorder refused is
// skipped; one it left unanswered, or a lost connection, ends the list with its reason as the
// thread's last error: a silent recorder of 255 channels would otherwise hold the caller for
// every channel's time-out in turn (more than half an hour).
bool CQivDeviceObj::GetNvrChnlList(const _NET_CU_NVR_CHNL_QUERY* query) {
    int channels;
    {
        std::lock_guard<std::mutex> g(lock_);
        channels = caps_[33];
    }
    for (int ch = 0; ch < channels; ++ch) {
        Answer a;
        vcx_req_cb cb = a.request();
        if (!Send(kGet, ch, kParamNvrChannel, nullptr, 0, &cb)) {
            netcu::set_last_error(NET_CU_ERR_NOT_CONNECTED);
            return false;
        }
        const int error = a.last_error();
        if (error == NET_CU_ERR_NOT_CONNECTED || error == NET_CU_ERR_NO_ANSWER) {
            NETCU_LOG(kWarning, "NVR channel list: channel %d %s, list ended", ch,
                      error == NET_CU_ERR_NO_ANSWER ? "not answered" : "lost");
            netcu::set_last_error(error);
            return false;
        }
        if (a.ok() && !a.body.empty())
            netcu::call_out(query->Callback, a.body.data(), 1, query->User);
    }
    return true;
}

bool CQivDeviceObj::SetNvrChnl(const void* record568) {
    uint32_t channel;
    memcpy(&channel, record568, sizeof channel);
    Answer a;
    vcx_req_cb cb = a.request();
    return Send(kSet, int(channel), kParamNvrChannel, record568, 568, &cb) && a.ok();
}

bool CQivDeviceObj::GetNvrSearchDevList(const _NET_CU_NVR_DEVLIST_QUERY* query) {
    Answer a;
    vcx_req_cb cb = a.request();
    if (!Send(kCommand, 0, kMsgNvrDevList, &query->ProtocolType, 4, &cb)) {
        netcu::set_last_error(NET_CU_ERR_NOT_CONNECTED);
        return false;
    }
    netcu::set_last_error(a.last_error());
    if (!a.ok()) return false;
    if (!a.body.empty()) netcu::call_out(query->Callback, a.body.data(), query->User);
    return true;
}

bool CQivDeviceObj::DeviceStates(_NET_CU_DEV_STATE_QUERY* query) {
    Answer a;
    vcx_req_cb cb = a.request();
    if (!Send(kCommand, 0, kMsgDevState, &query->StateType, 4, &cb)) {
        netcu::set_last_error(NET_CU_ERR_NOT_CONNECTED);
        return false;
    }
    netcu::set_last_error(a.last_error());
    return a.copy_to(query->Buffer, query->BufferSize);
}

// One paged search on the caller's thread: every answer is copied over the
// query record from its session id on, its count clamped to the entries the
// answer really held, and the caller's callback hears each entry, each failed
// page and the end.
template <class Query, class Item, int Msg>
bool CQivDeviceObj::PagedQuery(Query* query) {
    constexpr size_t kRoom =
        offsetof(Query, Entries) + sizeof(Query::Entries) - offsetof(Query, SessionId);
    constexpr size_t kHead = offsetof(Query, Entries) - offsetof(Query, SessionId);
    constexpr bool kRecord = !std::is_same_v<Query, _NET_CU_PIC_QUERY>;
    pt_search_paging paging{};
    uint64_t received = 0;
    for (;;) {
        uint32_t body[7];
        int size;
        if constexpr (kRecord) {
            _NET_DEV_RECORD_QUERY r{int32_t(query->DetailType),
                                    int32_t(query->RecordType),
                                    query->BeginTime,
                                    query->EndTime,
                                    paging.begin_no,
                                    NET_CU_PAGE_ENTRIES,
                                    paging.session_id};
            memcpy(body, &r, sizeof r);
            size = sizeof r;
        } else {
            _NET_DEV_PIC_QUERY r{query->BeginTime, query->EndTime,      int32_t(query->PicType),
                                 paging.begin_no,  NET_CU_PAGE_ENTRIES, paging.session_id};
            memcpy(body, &r, sizeof r);
            size = sizeof r;
        }
        Answer a;
        vcx_req_cb cb = a.request();
        if (!Send(kCommand, int(query->Channel), Msg, body, size, &cb)) break;
        if (!a.ok()) {
            netcu::call_out(query->Callback, nullptr, query->User, a.error ? a.error : -1);
            break;
        }
        size_t copied = std::min(a.body.size(), kRoom);
        memcpy(&query->SessionId, a.body.data(), copied);
        uint32_t held = copied > kHead ? uint32_t((copied - kHead) / sizeof(Item)) : 0;
        uint32_t take = 0;
        int more = pt_search_next_page(&paging, int32_t(query->SessionId), query->Total,
                                       query->PageCount, held, kMaxPages, &take);
        query->PageCount = take;
        received += take;
        if (query->Callback) {
            uint32_t detail = 0;
            uint32_t begin = query->BeginTime, end = query->EndTime;
            if constexpr (kRecord) {
                detail = query->DetailType;
                if (detail == 0 && take > 0) {
                    auto& first = query->Entries[0];
                    first.BeginTime = clamp_time(first.BeginTime, begin, end);
                    if (take > 1) {
                        auto& last = query->Entries[take - 1];
                        last.EndTime = clamp_time(last.EndTime, begin, end);
                    }
                }
            }
            for (uint32_t i = 0; i < take; ++i) {
                if constexpr (kRecord) {
                    if (detail == 1) {
                        uint8_t short_form[8] = {};
                        uint32_t t = query->Entries[i].BeginTime;
                        memcpy(short_form, &t, 4);
                        short_form[4] = uint8_t(query->Entries[i].RecordType);
                        netcu::call_out(query->Callback, short_form, query->User, int(take));
                        continue;
                    }
                }
                netcu::call_out(query->Callback, &query->Entries[i], query->User, 0);
            }
        }
        // The record is read again after the callbacks: a caller that ends its
        // search (stopped, or enough rows) sets the page count or the total to 0.
        if (query->PageCount == 0 || paging.begin_no >= query->Total) more = 0;
        if (!more) break;
    }
    netcu::call_out(query->Callback, query->Entries, nullptr, int(received));
    return true;
}

bool CQivDeviceObj::QueryRecord(_NET_CU_RECORD_QUERY* query, bool) {
    return PagedQuery<_NET_CU_RECORD_QUERY, _NET_CU_RECORD_ENTRY, kMsgRecordQuery>(query);
}

bool CQivDeviceObj::QueryRecordV2(_NET_CU_RECORD_QUERY_V2* query) {
    return PagedQuery<_NET_CU_RECORD_QUERY_V2, _NET_CU_RECORD_ENTRY_V2, kMsgRecordQueryV2>(query);
}

bool CQivDeviceObj::QueryCapture(_NET_CU_PIC_QUERY* query) {
    return PagedQuery<_NET_CU_PIC_QUERY, _NET_CU_PIC_ENTRY, kMsgPicQuery>(query);
}

void CQivDeviceObj::CloseSnapshot() {
    vcx_snap_ctx* s;
    SnapTag* tag;
    {
        std::lock_guard<std::mutex> g(lock_);
        s = snap_;
        tag = snap_tag_;
        snap_ = nullptr;
        snap_tag_ = nullptr;
        snap_capture_ = 0;      // nothing reaches the caller any more
        snap_reported_ = true;  // a snapshot closed before its end reports nothing more
        picture_.clear();
    }
    CloseSession(s, tag);
}

void CQivDeviceObj::CloseSession(vcx_snap_ctx* s, SnapTag* tag) {
    auto close = [s, tag] {
        // Waits for a running event of the session; none comes after it.
        if (s) vcx_net_snap_close(s);
        delete tag;
    };
    if (t_in_snapshot && s) {
        // Called from a capture callback (a new capture, or the log-out): the close
        // waits for that callback to return, so it runs beside it.
        if (!netcu::threads().run(close)) NETCU_LOG(kError, "no thread to close the snapshot");
        return;
    }
    netcu::threads().finish(close);  // beside any other callback too
}

bool CQivDeviceObj::Capture(const _NET_CU_CAPTURE_INFO* info) {
    // This capture becomes the current one at once; the earlier one's session is closed,
    // and nothing of it reaches the caller any more.
    uint64_t mine;
    uint32_t timeout;
    vcx_snap_ctx* earlier;
    SnapTag* earlier_tag;
    {
        std::lock_guard<std::mutex> g(lock_);
        earlier = snap_;
        earlier_tag = snap_tag_;
        snap_ = nullptr;
        snap_tag_ = nullptr;
        picture_.clear();
        mine = ++captures_;
        snap_capture_ = mine;
        snap_user_ = info->User;
        snap_cb_ = info->Callback;
        snap_reported_ = false;
        timeout = timeout_s_;
    }
    CloseSession(earlier, earlier_tag);
    auto give_up = [&] {
        std::lock_guard<std::mutex> g(lock_);
        if (snap_capture_ == mine) snap_reported_ = true;
    };
    std::string url = GetStreamUrl(info->Channel, uint8_t(info->StreamType), 3, nullptr, 0, 0);
    if (url.empty()) {
        give_up();  // not logged in or no answer: nothing was opened, nothing is called
        return false;
    }
    // Owned by this call until its session is published (or closed again below).
    auto* tag = new SnapTag{uint64_t(Handle()), mine};
    vcx_data_cb rec{tag, &CQivDeviceObj::OnSnapshot};
    const uint8_t options[2] = {uint8_t(info->StreamType), 0};
    vcx_snap_ctx* s = vcx_net_snap_open(&rec, url.c_str(), int(timeout), options);
    if (!s) {
        NETCU_LOG(kError, "vcx_net_snap_open return null");
        give_up();
        delete tag;
        return false;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        if (snap_capture_ == mine) {
            snap_ = s;
            snap_tag_ = tag;
            return true;
        }
    }
    // A later capture or the log-out came while this one opened: its session ends here.
    CloseSession(s, tag);
    return true;
}

int CQivDeviceObj::OnSnapshot(void** user, vcx_conn_event* ev) {
    struct InSnapshot {
        InSnapshot() { t_in_snapshot++; }
        ~InSnapshot() { t_in_snapshot--; }
    } in_snapshot;  // outlives dev: its last reference may go here
    // The tag lives until its session is closed, which waits for this event.
    const auto* tag = static_cast<const SnapTag*>(*user);
    auto dev = device_of(reinterpret_cast<void*>(uintptr_t(tag->handle)));
    if (!dev) return 0;
    NET_CU_CAPTURE_CB cb;
    void* cb_user;
    std::vector<uint8_t> picture;
    bool ok;
    {
        std::lock_guard<std::mutex> g(dev->lock_);
        if (dev->snap_reported_ || dev->snap_capture_ != tag->capture) return 0;
        if (ev->id == 2) {
            const auto* b = static_cast<const uint8_t*>(ev->data);
            dev->picture_.assign(b, b + (b ? ev->size : 0));
            return 0;
        }
        if (ev->id == 1 && ev->error == 0) return 0;
        // Ended, or the opening failed. The session stays until the next capture or the
        // log-out closes it (never from here). An end without a picture is a failure.
        ok = ev->id == 3 && ev->error == 0 && !dev->picture_.empty();
        dev->snap_reported_ = true;
        picture.swap(dev->picture_);
        cb = dev->snap_cb_;
        cb_user = dev->snap_user_;
    }
    if (!ok) NETCU_LOG(kWarning, "snapshot failed, event %u, error: %d", ev->id, ev->error);
    if (ok)
        netcu::call_out(cb, 211, picture.data(), int(picture.size()), cb_user);
    else
        netcu::call_out(cb, 212, nullptr, 0, cb_user);
    return 0;
}
