/*
 * Plays a device's recording through the SDK's session calls while the base class does the
 * queueing, pacing and display. The base worker opens the session, and the SDK then pushes frames
 * to a static callback, which finds the object again by its handle and passes them to the common
 * intake. Session id changes and playback controls share one lock, so a control acts on an open
 * session or is turned down.
 */
#include "VyrHisRecordStreamObj.h"

#include <cstring>
#include <ctime>

#include "Device/VyrDeviceObj.h"
#include "RTVideoStream/VyrRTVideoStreamObj.h"
#include "brisel.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"

CVyrHisRecordStreamObj::CVyrHisRecordStreamObj(std::shared_ptr<CVyrDeviceObj> device)
    : CQivHisRecordStreamObj(device), vyr_(std::move(device)) {}

CVyrHisRecordStreamObj::~CVyrHisRecordStreamObj() {
    // The base destructor closes no session, so it is done here, after the worker has been told to
    // stop.
    Stop();
    CloseRecord();
}

std::string CVyrHisRecordStreamObj::SdkTime(uint32_t seconds) {
    time_t t = time_t(seconds);
    tm utc{};
    gmtime_r(&t, &utc);
    // Fourteen digits and the terminator fit: 86400 gives 19700102000000.
    char text[16];
    strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    return text;
}

bool CVyrHisRecordStreamObj::OpenRecord() {
    const int login = vyr_->LoginId();
    // Cleared before the open, since frames may arrive as soon as the session exists.
    header_sent_ = false;
    int id = 0;
    int r = ZoltRecOpen4Time(login, 0, int(info_.channel), 0, SdkTime(info_.begin).c_str(),
                             SdkTime(info_.end).c_str(), int(info_.record_type), 0,
                             &CVyrHisRecordStreamObj::OnFrame,
                             reinterpret_cast<void*>(uintptr_t(handle_)), &id);
    if (r <= 0 || id <= 0) {
        NETCU_LOG(kError, "ZoltRecOpen4Time return null (%d)", r);
        state_ = -2;
        return false;
    }
    // The session opens paused: nothing plays before the start.
    ZoltRecCtrl(id, ZOLT_PB_CTRL_START, 0);
    std::lock_guard<std::mutex> g(session_lock_);
    session_ = id;
    return true;
}

void CVyrHisRecordStreamObj::CloseRecord() {
    int id;
    {
        // Taking the id and zeroing it in one step means a second call, as from the destructor
        // after the worker's own, closes nothing.
        std::lock_guard<std::mutex> g(session_lock_);
        id = session_;
        session_ = 0;
    }
    if (id) netcu::threads().finish([id] { ZoltRecClose(id); });
}

bool CVyrHisRecordStreamObj::RecordCtl(int code, int value) {
    // 1 play from a time (or resume), 2 pause, 3 speed.
    std::lock_guard<std::mutex> g(session_lock_);
    // On false the callers leave their paused state as it was.
    if (!session_) return false;
    switch (code) {
        case 1:
            // With a begin of 1000, a value of 1090 seeks to 90 and one of 900 to 0; a value of 0
            // only resumes.
            if (value) {
                // The device seeks by its own clock of the recording: seconds since the begin.
                uint32_t from = uint32_t(value) > info_.begin ? uint32_t(value) - info_.begin : 0;
                ZoltRecCtrl(session_, ZOLT_PB_CTRL_SET_TIME, int(from));
            }
            ZoltRecCtrl(session_, ZOLT_PB_CTRL_RESUME, 0);
            break;
        case 2:
            ZoltRecCtrl(session_, ZOLT_PB_CTRL_PAUSE, 0);
            break;
        case 3:
            ZoltRecCtrl(session_, ZOLT_PB_CTRL_SPEED, value);
            break;
        default:
            break;
    }
    return true;
}

int CVyrHisRecordStreamObj::OnFrame(int, void* frame, int len, void* user) {
    auto base = netcu::handles().find_as<CHisRecordStreamObjBase>(NET_CU_HANDLE(uintptr_t(user)),
                                                                  netcu::Kind::Playback, true);
    if (!base) return 0;
    auto* self = static_cast<CVyrHisRecordStreamObj*>(base.get());
    ZOLT_FRAME h{};
    if (frame && len >= int(sizeof h)) {
        memcpy(&h, frame, sizeof h);
        if (h.tag == ZOLT_FRAME_TAG && h.frame_type == ZOLT_FRAME_END) {
            self->EndOfRecord(100);
            return 0;
        }
    }
    _NET_DEV_MEDIA_FRAME f;
    if (!CVyrRTVideoStreamObj::ToMediaFrame(frame, len, &f)) return 0;
    // Once per session and ahead of the intake, because the reset empties the frame queue.
    if (f.frame_type == NET_DEV_MEDIA_FRAME_TYPE_I && !self->header_sent_.exchange(true))
        self->ResetHeader();
    // A frame of the device's calendar time is the picture of that recording time; its time
    // stamp counts the recording, not the sending.
    netcu::OwnTime own;
    if (h.time_sec >= ZOLT_TIME_CALENDAR_MIN && h.time_usec >= 0 && h.time_usec < 1000000) {
        own.ms = int64_t(h.time_sec) * 1000 + h.time_usec / 1000;
        own.stamped = true;
    }
    self->Intake(&f, own);
    return 0;
}
