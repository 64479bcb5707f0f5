/*
 * Drives a device through the Zolt SDK: requests go out as ZoltGetParam and ZoltSetParam calls
 * under the log-in id, and log-in results, stream failures, upgrade steps and format progress come
 * back through one event callback. That callback finds the object by its handle, so an event whose
 * object is no longer found is dropped. Login comes before any request, and a log-in id of 0
 * stands for no log-in. The capability block read when the log-in succeeds later supplies the
 * stream count for the parameter mapping. The lock guards that block, the stream watches and the
 * format progress, and is released before callbacks run.
 */
#include "VyrDeviceObj.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "VyrParamMap.h"
#include "VyrSdkRecords.h"
#include "Upgrade/VyrUpgradeObj.h"
#include "base/local_time.h"
#include "base/text_cut.h"
#include "brisel.h"
#include "net_cu_families.h"
#include "net_cu_last_error.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"

namespace {

constexpr int kWifiLinkState = offsetof(vyr_sdk::Wifi, link_state);
constexpr size_t kNicStateAt = 4;  // the device-state answer: StateType, then NicState[0]
// Failures of streams not watched yet that are kept: a stream is watched right after its
// open returns, so only the newest few can be its own.
constexpr size_t kEarlyFailsMax = 16;

// Carries the handle by value in the SDK's user pointer; OnSdkEvent casts it back. It points at
// nothing and must not be dereferenced.
void* handle_user(NET_CU_HANDLE h) { return reinterpret_cast<void*>(uintptr_t(h)); }

// The SDK requests of one log-in and channel, as the parameter mapping reaches them; the
// last request that failed says why.
class SdkDevice : public vyr_param::Device {
public:
    // Keeps a reference to the device, so it must not outlive it; QueryParam and SetParam build
    // one on the stack for each request.
    SdkDevice(const CVyrDeviceObj& dev, int channel) : dev_(dev), channel_(channel) {}
    int Get(int id, void* record, size_t size) override {
        return Kept(
            ZoltGetParam(dev_.LoginId(), channel_, id, record, int(size), nullptr, nullptr));
    }
    // Goes through SdkSet, not straight to the SDK, so that the write command of the binary family
    // is applied.
    int Set(int id, const void* record, size_t size) override {
        return Kept(dev_.SdkSet(channel_, id, record, size));
    }
    int failure() const { return failure_; }

private:
    // Zero leaves an earlier failure in place: after results of -3 and then 0, failure() still
    // gives -3.
    int Kept(int result) {
        if (result != 0) failure_ = result;
        return result;
    }
    const CVyrDeviceObj& dev_;
    int channel_;
    int failure_ = 0;
};

// The thread's last error of a parameter request the SDK failed. The SDK says "not sent" and
// "the device answered an error" alike (ZOLT_ERR_DEVICE): a device that is not online did
// not get it.
int last_error_of(int sdk_failure, bool online) {
    // A bad handle or an unsupported request means the same whether or not the device is online;
    // the other codes, including unlisted ones, depend on the online flag.
    switch (sdk_failure) {
        case ZOLT_ERR_HANDLE:
            return NET_CU_ERR_NOT_CONNECTED;
        case ZOLT_ERR_START:
            return online ? NET_CU_ERR_NO_ANSWER : NET_CU_ERR_NOT_CONNECTED;
        case ZOLT_ERR_UNSUPPORTED:
            return NET_CU_ERR_NOT_SERVED;
        default:
            return online ? NET_CU_ERR_REFUSED : NET_CU_ERR_NOT_CONNECTED;
    }
}

// A parameter request's result; the thread's last error says why one failed, as for the
// other families.
bool outcome(vyr_param::Result r, const SdkDevice& d, uint32_t id, bool online) {
    // Success leaves the thread's last error as it was. A refusal is not logged here because
    // QueryParam and SetParam each log their own reason for it.
    switch (r) {
        case vyr_param::Result::kOk:
            return true;
        case vyr_param::Result::kUnsupported:
            NETCU_LOG(kError, "unsupported parameter id: %u", unsigned(id));
            netcu::set_last_error(NET_CU_ERR_NOT_SERVED);
            break;
        case vyr_param::Result::kRefused:
            netcu::set_last_error(NET_CU_ERR_BAD_RECORD);
            break;
        case vyr_param::Result::kFailed:
            NETCU_LOG(kError, "parameter id %u: the SDK request failed (%d)", unsigned(id),
                      d.failure());
            netcu::set_last_error(last_error_of(d.failure(), online));
            break;
    }
    return false;
}

// Converts to the device's local calendar fields, with the year counted from 1900 and the month
// from 1: 5 March 2024 becomes 124, 3, 5. The latest time 32 bits can hold falls in 2106, which
// gives 206 and still fits the year's byte.
vyr_sdk::Time sdk_time(uint32_t seconds) {
    time_t t = time_t(seconds);
    tm local{};
    localtime_r(&t, &local);
    return {uint8_t(local.tm_year),
            uint8_t(local.tm_mon + 1),
            uint8_t(local.tm_mday),
            uint8_t(local.tm_hour),
            uint8_t(local.tm_min),
            uint8_t(local.tm_sec),
            0};
}

uint32_t from_sdk_time(const vyr_sdk::Time& s) {
    const time_t t = base::local_time(s.year + 1900, s.month, s.day, s.hour, s.minute, s.second);
    // A negative result becomes 0; a plain cast would turn -1 into 4294967295, a time far in the
    // future.
    return t < 0 ? 0 : uint32_t(t);
}

}  // namespace

CVyrDeviceObj::~CVyrDeviceObj() { Logout(); }

// True means only that the SDK gave out a log-in id. The caller learns that the device is logged
// in from the event reported on ZOLT_EV_LOGIN_OK.
bool CVyrDeviceObj::Login(const _NET_CU_LOGIN_INFO* info) {
    // Closes an earlier log-in first; otherwise its id would be overwritten below and could no
    // longer be closed.
    Logout();
    DeviceLoginInfo login = KeepLogin(info);
    const int family = info->VyrFamily == 1 ? ZOLT_PROTOCOL_BINARY : ZOLT_PROTOCOL_XML;
    // Set before the log-in starts, because SdkSet chooses its command number by family.
    family_ = family;
    NETCU_LOG(kInfo, "vyr log in ip: %s, port: %u, username: %s", login.address.c_str(),
              unsigned(login.port), login.user.c_str());
    int id = 0;
    int r = ZoltLogin(login.address.c_str(), int(login.port), login.user.c_str(),
                      login.password.c_str(), int(info->TimeoutS), &CVyrDeviceObj::OnSdkEvent,
                      handle_user(Handle()), family, &id, nullptr);
    // Both values must be positive: an id of 0 could not be told from having no log-in.
    if (r <= 0 || id <= 0) {
        NETCU_LOG(kError, "ZoltLogin error, return null (%d)", r);
        return false;
    }
    login_id_ = id;
    return true;
}

void CVyrDeviceObj::Logout() {
    // The exchange hands the id to one caller only, so repeated or simultaneous log-outs close it
    // once; the others get 0 and skip the close.
    int id = login_id_.exchange(0);
    // The SDK's close waits for an event of the log-in being delivered: from a callback (whose
    // thread that event's callback may be logging out meanwhile) it runs beside.
    if (id) netcu::threads().finish([id] { ZoltLogout(id); });
    online_ = false;
}

void CVyrDeviceObj::WatchStream(int sdk_stream, std::function<void()> on_fail) {
    int early = 0;
    {
        // Adding the watch and taking out the kept failures happen under one lock, so a failure
        // event is either counted here or finds the watch, never both and never neither.
        std::lock_guard<std::mutex> g(lock_);
        watched_[sdk_stream] = on_fail;
        early = int(std::erase(early_fails_, sdk_stream));
    }
    // Runs after the lock is released, since the callback may call UnwatchStream, which takes the
    // same lock. It is called once for each failure kept for this stream.
    for (int i = 0; i < early; ++i) on_fail();
}

// Kept failures go too, so a later stream with the same number does not inherit them. HandleEvent
// calls its copy of a callback outside the lock, so one already copied may still run after this
// returns.
void CVyrDeviceObj::UnwatchStream(int sdk_stream) {
    std::lock_guard<std::mutex> g(lock_);
    watched_.erase(sdk_stream);
    std::erase(early_fails_, sdk_stream);
}

int CVyrDeviceObj::OnSdkEvent(int login, int type, int data_type, void* data, int len, void* user) {
    if (auto dev = netcu::device_as<CVyrDeviceObj>(NET_CU_HANDLE(uintptr_t(user))))
        dev->HandleEvent(login, type, data_type, data, len);
    return 0;
}

// The first argument depends on the event type: a log-in id for log-in events, a stream number for
// ZOLT_EV_STREAM_FAIL.
void CVyrDeviceObj::HandleEvent(int login, int type, int data_type, const void* data, int len) {
    switch (type) {
        case ZOLT_EV_LOGIN_START:
            NETCU_LOG(kInfo, "loging...");
            break;
        case ZOLT_EV_LOGIN_OK: {
            NETCU_LOG(kInfo, "log in OK!");
            // Set before the event is reported, so a caller that sends a request from its callback
            // already counts as online when an error is worked out.
            online_ = true;
            // Fetched into a local block so that the lock is not held during the SDK request and a
            // failed fetch leaves the previous capabilities whole. The log-in is reported either
            // way.
            std::array<uint8_t, vyr_sdk::kCapabilitiesSize> block{};
            // Uses the id that came with the event, which does not depend on Login having stored
            // its own copy yet.
            if (ZoltGetParam(login, 0, ZOLT_PARAM_DEVICE_CAP, block.data(), int(block.size()),
                             nullptr, nullptr) == 0) {
                std::lock_guard<std::mutex> g(lock_);
                caps_ = block;
            } else {
                NETCU_LOG(kError, "ZoltGetParam PARAM_DEVICE_CAP failed");
            }
            ReportEvent(NET_CU_EVENT_LOGGED_IN);
            break;
        }
        // The caller hears of a failed log-in as a lost connection; this class makes no
        // distinction between the two here.
        case ZOLT_EV_LOGIN_FAIL:
            NETCU_LOG(kWarning, "log in ERROR!");
            online_ = false;
            ReportEvent(NET_CU_EVENT_CONNECTION_LOST);
            break;
        case ZOLT_EV_STREAM_START:
            NETCU_LOG(kInfo, "opening stream");
            break;
        case ZOLT_EV_STREAM_OPEN:
            NETCU_LOG(kInfo, "open stream ok");
            break;
        case ZOLT_EV_STREAM_FAIL: {
            NETCU_LOG(kWarning, "open stream error");
            std::function<void()> told;
            {
                std::lock_guard<std::mutex> g(lock_);
                auto it = watched_.find(login);
                if (it != watched_.end()) {
                    // Copied so that it can be called after the lock is released, even if the
                    // watch is removed meanwhile.
                    told = it->second;
                } else {
                    // With 16 failures kept, the oldest makes room for the new one, so streams
                    // that are never watched cannot grow the list.
                    if (early_fails_.size() == kEarlyFailsMax) early_fails_.pop_front();
                    early_fails_.push_back(login);
                }
            }
            if (told) told();
            break;
        }
        case ZOLT_EV_STREAM_CLOSE:
            NETCU_LOG(kInfo, "stream closed");
            break;
        case ZOLT_EV_REC_START:
            NETCU_LOG(kInfo, "pb opening");
            break;
        case ZOLT_EV_REC_OPEN:
            NETCU_LOG(kInfo, "pb OK");
            break;
        case ZOLT_EV_REC_FAIL:
            NETCU_LOG(kInfo, "pb error");
            break;
        case ZOLT_EV_REC_CLOSE:
            NETCU_LOG(kInfo, "pb close");
            break;
        // Upgrade reports of kind 0 carry a percentage: 1 at the start, at most 99 while under way
        // and 100 when done. Kind 1 with -1 is a failure.
        case ZOLT_EV_UPG_START:
            ReportUpgrade(0, 1);
            break;
        case ZOLT_EV_UPG_DONE:
            NETCU_LOG(kInfo, "upgrade OK!");
            ReportUpgrade(0, 100);
            break;
        case ZOLT_EV_UPG_FAIL:
            NETCU_LOG(kInfo, "upgrade ERROR!");
            ReportUpgrade(1, -1);
            break;
        case ZOLT_EV_NOTIFY:
            // The device pushes these at will.
            NETCU_LOG_LIMITED(&peer_log_, kInfo, "notify message!");
            if (!data) break;
            if (data_type == ZOLT_NOTIFY_ALARM) {
                NETCU_LOG_LIMITED(&peer_log_, kInfo, "PARAM_SUBMINT_ALARM");
            } else if (data_type == ZOLT_NOTIFY_UPGRADE_PROGRESS && len >= 4) {
                NETCU_LOG_LIMITED(&peer_log_, kInfo, "PARAM_FIRMWARE_UPGRADE");
                // Copied out byte by byte because the event data need not be aligned for a 32-bit
                // read.
                uint32_t progress;
                memcpy(&progress, data, 4);
                // 100 is said once, when the whole file went.
                ReportUpgrade(0, int(std::min<uint32_t>(progress, 99)));
            } else if (data_type == ZOLT_NOTIFY_FORMAT_PROGRESS && len >= 8) {
                // The first word is the disk and the second its progress. Only the latest pair is
                // kept, for QueryFormatProgress to answer from.
                uint32_t words[2];
                memcpy(words, data, sizeof words);
                std::lock_guard<std::mutex> g(lock_);
                format_disk_ = words[0];
                format_progress_ = words[1];
            }
            break;
        case ZOLT_EV_REC_PROGRESS:
            NETCU_LOG_LIMITED(&peer_log_, kInfo, "record download");
            break;
        default:
            NETCU_LOG_LIMITED(&peer_log_, kInfo, "unknown message type = %d", type);
            break;
    }
}

// With only_if set, the handle is replaced only while it is still that one, so an upgrade that
// ends cannot remove a newer one: if 7 is current, SetUpgrade(0, 5) leaves 7.
void CVyrDeviceObj::SetUpgrade(NET_CU_HANDLE h, NET_CU_HANDLE only_if) {
    if (only_if)
        upgrade_.compare_exchange_strong(only_if, h);
    else
        upgrade_ = h;
}

void CVyrDeviceObj::ReportUpgrade(int kind, int value) {
    // The upgrade is looked up by handle for each report, so a report for one that is gone is
    // dropped.
    auto up = netcu::handles().find_as<CVyrUpgradeObj>(upgrade_.load(), netcu::Kind::Upgrade, true);
    if (up) up->Report(kind, value);
}

int CVyrDeviceObj::SdkSet(int channel, int id, const void* record, size_t size) const {
    // Binary-family devices read and write a parameter under two commands.
    const int command = Family() == ZOLT_PROTOCOL_BINARY ? kBinaryWriteBase + id : id;
    return ZoltSetParam(LoginId(), channel, command, record, int(size), 1);
}

int CVyrDeviceObj::StreamCount() const {
    std::lock_guard<std::mutex> g(lock_);
    // Byte 83 of the SDK's capability block is used as the stream count.
    return caps_[83];
}

void CVyrDeviceObj::GetDevCapabilities(void* out116) {
    std::array<uint8_t, 120> block;
    {
        // Copies the block under the lock and maps it afterwards, so a new log-in cannot change it
        // halfway through the mapping.
        std::lock_guard<std::mutex> g(lock_);
        block = caps_;
    }
    vyr_param::Capabilities(block.data(), out116);
}

bool CVyrDeviceObj::QueryParam(_NET_CU_PARAM_QUERY* query) {
    // A missing buffer is passed on as size 0, whatever size the caller gave. The online flag is
    // read after the request, so a connection lost during it is reported as not connected.
    SdkDevice d(*this, int(query->Channel));
    vyr_param::Result r = vyr_param::Query(d, query->ParamId, query->Buffer,
                                           query->Buffer ? query->BufferSize : 0, StreamCount());
    if (r == vyr_param::Result::kRefused)
        NETCU_LOG(kError, "parameter id %u: answer buffer too short", unsigned(query->ParamId));
    return outcome(r, d, query->ParamId, IsOnline());
}

bool CVyrDeviceObj::SetParam(const _NET_CU_PARAM_SET* set) {
    SdkDevice d(*this, int(set->Channel));
    vyr_param::Result r = vyr_param::Set(d, set->ParamId, set->Record,
                                         set->Record ? set->RecordSize : 0, StreamCount());
    if (r == vyr_param::Result::kRefused)
        NETCU_LOG(kError, "parameter id %u: record too short or a value the device cannot take",
                  unsigned(set->ParamId));
    return outcome(r, d, set->ParamId, IsOnline());
}

// Builds a trial record and throws it away, so this answer and PtzControl rest on the same
// mapping; nothing is sent.
bool CVyrDeviceObj::ServesPtz(uint32_t action) {
    vyr_sdk::Ptz record;
    return vyr_param::PtzRecord(action, 1, 0, 0, &record);
}

// A record size of 0 stands for a parameter the mapping does not know.
bool CVyrDeviceObj::ServesParam(uint32_t param_id) { return vyr_param::RecordSize(param_id) != 0; }

bool CVyrDeviceObj::PtzControl(int channel, const _NET_DEV_PTZ_CTRL* ptz) {
    vyr_sdk::Ptz record;
    if (!vyr_param::PtzRecord(ptz->Action, ptz->Flag, ptz->Speed, ptz->B, &record)) {
        NETCU_LOG(kError, "PTZ action %u has no command on Vyr devices: refused",
                  unsigned(ptz->Action));
        return false;
    }
    return SdkSet(channel, ZOLT_PARAM_PTZ, &record, sizeof record) == 0;
}

// Asks for recordings one window at a time until the device's total is covered or the page is
// full. If an answer held 20 records and the device reported 45, the windows would be 0-19, 20-39
// and 40-59, and the loop would end at 60.
bool CVyrDeviceObj::QueryRecord(_NET_CU_RECORD_QUERY* query, bool for_caller) {
    const int login = LoginId();
    vyr_sdk::RecordSearch search{};
    search.head = -1;
    search.tail = -1;
    search.first = 0;
    search.last = vyr_sdk::kRecordsPerAnswer - 1;
    search.begin = sdk_time(query->BeginTime);
    search.end = sdk_time(query->EndTime);
    // A starting value that lets the first request go out; the device's own total replaces it
    // after each answer.
    uint32_t total = vyr_sdk::kRecordsPerAnswer - 1;
    int filled = 0;
    while (search.first < total && filled < NET_CU_PAGE_ENTRIES) {
        // The same record carries the request and receives the answer, so the previous answer's
        // count must be cleared before it is sent again.
        search.total = total;
        search.count = 0;
        int r = ZoltGetParam(login, int(query->Channel), ZOLT_PARAM_RECORD_SEARCH, &search,
                             int(sizeof search), nullptr, nullptr);
        // A failure ends the search, but entries already delivered stand, and the closing call
        // below still gives their count.
        if (r != 0) {
            NETCU_LOG(kError, "query record failed, return %d", r);
            break;
        }
        total = search.total;
        // The answer's count is the device's word: never more than the answer holds.
        const uint32_t count = std::min(search.count, vyr_sdk::kRecordsPerAnswer);
        for (uint32_t i = 0; i < count && filled < NET_CU_PAGE_ENTRIES; ++i) {
            const vyr_sdk::RecordItem& item = search.items[i];
            _NET_CU_RECORD_ENTRY& e = query->Entries[filled++];
            e.RecordType = item.type;
            e.Size = item.size;
            e.BeginTime = from_sdk_time(item.begin);
            e.EndTime = from_sdk_time(item.end);
            // The name may fill its whole field without a terminator, so its length is bounded by
            // the field size.
            base::copy_text(e.Property, sizeof e.Property, item.name,
                            strnlen(item.name, sizeof item.name));
            if (for_caller) {
                NETCU_LOG(kInfo, "############# begin time: %u #######", unsigned(e.BeginTime));
                NETCU_LOG(kInfo, "############# end time: %u #######", unsigned(e.EndTime));
            }
            netcu::call_out(query->Callback, &e, query->User, 0);
        }
        if (count == 0) break;  // a device that keeps promising more sends nothing more
        search.first += vyr_sdk::kRecordsPerAnswer;
        search.last += vyr_sdk::kRecordsPerAnswer;
    }
    // The closing call differs from those for single entries: it has no user value and carries the
    // number of entries, 0 if none were found.
    netcu::call_out(query->Callback, &query->Entries[0], nullptr, filled);
    return true;
}

bool CVyrDeviceObj::QueryRecordV2(_NET_CU_RECORD_QUERY_V2*) {
    NETCU_LOG(kError, "QueryRecordV2: not served by Vyr devices");
    return false;
}

bool CVyrDeviceObj::QueryCapture(_NET_CU_PIC_QUERY*) {
    NETCU_LOG(kError, "QueryCapture: not served by Vyr devices");
    return false;
}

// True means the SDK took the command, not that formatting is finished; progress arrives later in
// notify events.
bool CVyrDeviceObj::FormatDisk(const _NET_CU_FORMAT_DISK* format) {
    uint32_t record[2] = {format->Disk, 0};
    if (SdkSet(0, ZOLT_PARAM_DISK_FORMAT, record, sizeof record) != 0) {
        NETCU_LOG(kError, "Format disk failed!");
        return false;
    }
    return true;
}

// Sends nothing to the device: it answers with the progress last pushed. If that was 40 for disk
// 1, a query for disk 2 gets 0.
bool CVyrDeviceObj::QueryFormatProgress(const _NET_CU_FORMAT_DISK* format) {
    uint32_t answer[2] = {format->Disk, 0};
    {
        std::lock_guard<std::mutex> g(lock_);
        if (format_disk_ == format->Disk) answer[1] = format_progress_;
    }
    // Called with the lock released, so the callback may use this object again.
    netcu::call_out(format->Callback, answer, format->User);
    return true;
}

bool CVyrDeviceObj::DeviceControl(const _NET_CU_DEV_CONTROL* control) {
    uint32_t command = control->Command;
    // Only commands 2 and 3 are passed on, with their numbers unchanged; others are refused before
    // anything is sent.
    if (command != 2 && command != 3) {
        NETCU_LOG(kError, "unsupported device control command: %u", unsigned(command));
        return false;
    }
    return SdkSet(0, ZOLT_PARAM_DEVICE_CONTROL, &command, sizeof command) == 0;
}

bool CVyrDeviceObj::DeviceStates(_NET_CU_DEV_STATE_QUERY* query) {
    if (query->StateType != 0) {
        NETCU_LOG(kError, "device state type %u: not served by Vyr devices",
                  unsigned(query->StateType));
        return false;
    }
    // The answer takes five bytes, four for the state type and one for the link state, so a buffer
    // of 4 is refused and one of 5 is enough.
    if (!query->Buffer || query->BufferSize <= kNicStateAt) {
        netcu::set_last_error(NET_CU_ERR_BAD_RECORD);  // no room for the state: nothing asked
        return false;
    }
    vyr_sdk::Wifi wifi{};
    // A failed request leaves the caller's buffer untouched.
    if (ZoltGetParam(LoginId(), 0, ZOLT_PARAM_WIFI, &wifi, int(sizeof wifi), nullptr, nullptr) != 0)
        return false;
    // Stops the build if a change to the Wifi record moves the field away from the offset the
    // device uses.
    static_assert(kWifiLinkState == 112);
    auto* answer = static_cast<uint8_t*>(query->Buffer);
    memset(answer, 0, 4);  // state type 0
    // Link states 0 and 1 pass through unchanged and larger values become 2, so a 7 from the
    // device is told as 2.
    answer[kNicStateAt] = uint8_t(wifi.link_state < 2 ? wifi.link_state : 2);
    return true;
}
