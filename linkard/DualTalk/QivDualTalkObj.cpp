/*
 * Runs a talk as two flows that meet in one object. Start opens the intercom and launches a
 * thread, which opens the session, hooks up the capture callback and then plays queued device
 * audio until it is stopped. Session events fill that queue, while captured blocks skip it and are
 * sent straight from the capture callback. Both callbacks carry the handle as a number and look
 * the object up again on each call. Stop undoes it all and also runs at the head of Start and in
 * the destructor.
 */
#include <cstring>

#include "Device/DeviceObj.h"
#include "DualTalkObj.h"
#include "net_cu_last_error.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"
#include "vcx_data.h"
#include "vexel.h"

namespace {

// Going through the handle table instead of a raw object pointer means a callback that arrives
// after the handle is gone gets null and does nothing.
std::shared_ptr<CQivDualTalkObj> find(void* user) {
    auto h = NET_CU_HANDLE(reinterpret_cast<uintptr_t>(user));
    return netcu::handles().find_as<CQivDualTalkObj>(h, netcu::Kind::Talk, true);
}

}  // namespace

CQivDualTalkObj::CQivDualTalkObj(std::shared_ptr<CDeviceObj> device) : device_(std::move(device)) {}

CQivDualTalkObj::~CQivDualTalkObj() { Stop(); }

// True means that the microphone opened and the thread was launched, not that the device accepted
// the talk; Talking() turns true only after event 1 arrives without an error.
bool CQivDualTalkObj::Start(const DualTalkStartInfo& info) {
    Stop();
    info_ = info;
    // The microphone first: without it the device is never asked for a talk session.
    IIntercomObj* intercom = CreateIntercomObj();
    if (!intercom) {
        NETCU_LOG(kError, "CreateIntercomObj return null");
        return false;
    }
    // The format the talk states, whatever the caller's record held.
    INTERCOM_AUDIO_FORMAT format{info_.channels, info_.bits, int32_t(info_.rate),
                                 int32_t(info_.block), GetAudioKind()};
    if (!intercom->Open(&format)) {
        NETCU_LOG(kError, "dual talk not started: the microphone does not open");
        intercom->Close();
        DestroyIntercomObj(intercom);
        netcu::set_last_error(NET_CU_ERR_NO_MICROPHONE);
        return false;
    }
    {
        // Captured blocks are dropped until the session is open and the callback set.
        std::lock_guard<std::mutex> g(session_lock_);
        intercom_ = intercom;
    }
    thread_ = std::jthread([this](std::stop_token stop) { TalkThread(stop); });
    return true;
}

// Harmless when nothing was started. The thread is joined before the fields are cleared: it stores
// session_ and uses the intercom by plain pointer, so clearing first could leave a session nobody
// closes or a destroyed intercom in use.
void CQivDualTalkObj::Stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    vcx_talk_ctx* session;
    IIntercomObj* intercom;
    {
        std::lock_guard<std::mutex> g(session_lock_);
        session = session_;
        intercom = intercom_;
        session_ = nullptr;
        intercom_ = nullptr;
        opened_ = false;
    }
    // The capture thread finds no session from here on; closing waits for a running event
    // (beside a callback, on a thread of its own).
    if (session) netcu::threads().finish([session] { vcx_net_talk_close(session); });
    if (intercom) {
        intercom->Close();
        DestroyIntercomObj(intercom);
    }
    std::lock_guard<std::mutex> g(queue_lock_);
    queue_.clear();
}

// Returns 0 when the query fails, so a talk can still start with that kind.
int CQivDualTalkObj::GetAudioKind() {
    // The 240-byte encoding record: three stream blocks of twenty 32-bit words; the
    // main stream's audio encoding is its thirteenth word.
    uint8_t cfg[240] = {};
    _NET_CU_PARAM_QUERY q{};
    q.Channel = 0;
    q.ParamId = kEncodeCfgParam;
    q.Buffer = cfg;
    q.BufferSize = sizeof cfg;
    q.Five = 5;
    if (!device_->QueryParam(&q)) return 0;
    int32_t kind;
    // Index 12 of the 32-bit words is byte offset 48, so bytes 48 to 51 are read; memcpy avoids an
    // unaligned or aliased access.
    memcpy(&kind, cfg + 12 * 4, 4);
    return kind;
}

void CQivDualTalkObj::TalkThread(std::stop_token stop) {
    std::string url = device_->GetStreamUrl(0, 0, 0, nullptr, 0, 0);
    if (url.empty()) return;
    vcx_data_cb cb{reinterpret_cast<void*>(uintptr_t(handle_)), OnTalkEvent};
    vcx_talk_ctx* session = vcx_net_talk_open(url.c_str(), &cb);
    if (!session) {
        NETCU_LOG(kError, "vcx_net_talk_open return null");
        return;
    }
    IIntercomObj* intercom;
    {
        std::lock_guard<std::mutex> g(session_lock_);
        session_ = session;
        intercom = intercom_;  // Stop, which alone clears it, joins this thread first
    }
    intercom->SetCallback(OnCapturedAudio, reinterpret_cast<void*>(uintptr_t(handle_)));
    std::unique_lock<std::mutex> g(queue_lock_);
    while (!stop.stop_requested()) {
        if (queue_.empty()) {
            // The predicate is constantly false and a new frame notifies nobody, so this is a 5 ms
            // poll that a stop request cuts short.
            wake_.wait_for(g, stop, std::chrono::milliseconds(5), [] { return false; });
            continue;
        }
        Pack p = std::move(queue_.front());
        queue_.pop_front();
        // Playing happens unlocked so that the loop thread can go on queueing; the lock is taken
        // again before queue_ is next tested.
        g.unlock();
        intercom->InputAudio(p.payload.data(), int(p.payload.size()));
        played_++;
        g.lock();
    }
}

int CQivDualTalkObj::OnTalkEvent(void** user, vcx_conn_event* ev) {
    auto self = find(*user);
    if (!self) return 0;
    if (ev->id == 1) {
        if (ev->error == 0) {
            NETCU_LOG(kInfo, "open dual talk ok");
            std::lock_guard<std::mutex> g(self->session_lock_);
            self->opened_ = true;
        } else {
            NETCU_LOG(kWarning, "open dual talk failed, error: %d", ev->error);
        }
    } else if (ev->id == 2 && ev->data) {
        auto* f = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
        // The payload is copied and the header's pointer cleared, so a queued pack does not depend
        // on the event's buffer.
        Pack p{*f, std::vector<uint8_t>(f->data, f->data + f->length)};
        p.header.data = nullptr;
        std::lock_guard<std::mutex> g(self->queue_lock_);
        // The test comes before the push, so up to 51 frames can wait; the next one drops all 51
        // and leaves itself alone, trading a gap for less delay.
        if (self->queue_.size() > kQueueLimit) self->queue_.clear();
        self->queue_.push_back(std::move(p));
    } else if (ev->id == 3) {
        NETCU_LOG(kWarning, "open dual talk failed, error: %d", ev->error);
        std::lock_guard<std::mutex> g(self->session_lock_);
        // Only the flag changes here; the session stays in session_ until Stop closes it.
        self->opened_ = false;
    }
    return 0;
}

void CQivDualTalkObj::OnCapturedAudio(_NET_DEV_MEDIA_FRAME* frame, int, void* user) {
    auto self = find(user);
    if (self && frame) self->Capture(frame);
}

void CQivDualTalkObj::Capture(_NET_DEV_MEDIA_FRAME* frame) {
    std::lock_guard<std::mutex> g(session_lock_);
    // A zero result counts as sent. The test is on session_, not opened_, so blocks are offered as
    // soon as the session exists, even before the device's answer.
    if (!session_ || vcx_net_talk_send(session_, frame) != 0) {
        refused_++;
        return;
    }
    sent_++;
}

size_t CQivDualTalkObj::Queued() {
    std::lock_guard<std::mutex> g(queue_lock_);
    return queue_.size();
}

bool CQivDualTalkObj::Talking() {
    std::lock_guard<std::mutex> g(session_lock_);
    return opened_ && intercom_;
}
