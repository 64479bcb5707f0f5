/*
 * Connects the intercom directly to a talk of the device SDK, with no queue or thread of its own.
 * Start reads the codec, opens the intercom, opens the talk and only then publishes both and sets
 * the capture callback. From there OnAudio plays each received audio block on the thread that
 * delivers it, and OnCapturedAudio sends each captured one. Both find the object by its handle,
 * and Stop takes the talk id and the intercom away from them under the lock.
 */
#include "VyrDualTalkObj.h"

#include "Device/VyrDeviceObj.h"
#include "RTVideoStream/VyrRTVideoStreamObj.h"
#include "brisel.h"
#include "net_cu_last_error.h"
#include "net_cu_log.h"
#include "vexel.h"
#include "net_cu_threads.h"

namespace {

std::shared_ptr<CVyrDualTalkObj> find(void* user) {
    auto h = NET_CU_HANDLE(reinterpret_cast<uintptr_t>(user));
    return netcu::handles().find_as<CVyrDualTalkObj>(h, netcu::Kind::Talk, true);
}

void* handle_user(NET_CU_HANDLE h) { return reinterpret_cast<void*>(uintptr_t(h)); }

}  // namespace

CVyrDualTalkObj::CVyrDualTalkObj(std::shared_ptr<CVyrDeviceObj> device)
    : device_(std::move(device)) {}

CVyrDualTalkObj::~CVyrDualTalkObj() { Stop(); }

bool CVyrDualTalkObj::Start(const DualTalkStartInfo& info) {
    Stop();
    CVyrDeviceObj* dev = device_.get();
    // The device's audio codec, as the configuration reads it (main stream, word 12).
    uint8_t cfg[240] = {};
    _NET_CU_PARAM_QUERY q{};
    q.ParamId = CQivDualTalkObj::kEncodeCfgParam;
    q.Buffer = cfg;
    q.BufferSize = sizeof cfg;
    int32_t kind = 0;
    // A failed query leaves kind at 0, the same value that any codec other than 1 is turned into
    // below.
    if (dev->QueryParam(&q)) memcpy(&kind, cfg + 12 * 4, 4);
    // The SDK's talk carries G.711 (A-law unless the device encodes µ-law).
    if (kind != 1) kind = 0;

    // The deleter ties closing to the last reference, so the early returns below need no cleanup.
    // It tests for null because a shared_ptr built from a null pointer with a deleter still calls
    // it.
    std::shared_ptr<IIntercomObj> intercom(CreateIntercomObj(), [](IIntercomObj* i) {
        if (!i) return;
        i->Close();
        DestroyIntercomObj(i);
    });
    if (!intercom) {
        NETCU_LOG(kError, "CreateIntercomObj return null");
        return false;
    }
    // The microphone first: without it the device is never asked for a talk.
    INTERCOM_AUDIO_FORMAT format{info.channels, info.bits, int32_t(info.rate), int32_t(info.block),
                                 kind};
    if (!intercom->Open(&format)) {
        NETCU_LOG(kError, "dual talk not started: the microphone does not open");
        netcu::set_last_error(NET_CU_ERR_NO_MICROPHONE);
        return false;
    }
    int talk = 0;
    int r = ZoltTalkOpen(dev->LoginId(), 0, 1, 1, 16, &CVyrDualTalkObj::OnAudio,
                         handle_user(handle_), &talk);
    // Both the result and the id must be positive; talk_ uses 0 for no talk.
    if (r <= 0 || talk <= 0) {
        NETCU_LOG(kError, "ZoltTalkOpen return null (%d)", r);
        return false;
    }
    {
        // Audio that arrives before this point finds no intercom_ and is dropped. The capture
        // callback is set afterwards, so its first block already finds the talk id.
        std::lock_guard<std::mutex> g(lock_);
        talk_ = talk;
        intercom_ = intercom;
    }
    intercom->SetCallback(OnCapturedAudio, handle_user(handle_));
    return true;
}

void CVyrDualTalkObj::Stop() {
    int talk;
    std::shared_ptr<IIntercomObj> intercom;
    {
        std::lock_guard<std::mutex> g(lock_);
        talk = talk_;
        talk_ = 0;
        // The local pointer is empty, so the swap also clears intercom_. Being declared outside
        // the locked block, it is released only when Stop returns, after the talk close was handed
        // over and with lock_ free.
        intercom.swap(intercom_);
    }
    // The close waits for a block being delivered (beside a callback: threads().finish); the
    // intercom goes with the last reference.
    if (talk) netcu::threads().finish([talk] { ZoltTalkClose(talk); });
}

int CVyrDualTalkObj::OnAudio(int, void* frame, int len, void* user) {
    auto self = find(user);
    if (!self) return 0;
    _NET_DEV_MEDIA_FRAME f;
    // Blocks that do not convert, and frames other than audio, are skipped without being counted.
    if (!CVyrRTVideoStreamObj::ToMediaFrame(frame, len, &f) ||
        f.frame_type != NET_DEV_MEDIA_FRAME_TYPE_AUDIO)
        return 0;
    std::shared_ptr<IIntercomObj> intercom;
    {
        std::lock_guard<std::mutex> g(self->lock_);
        // The copied reference keeps the intercom open while it plays, even if Stop runs
        // meanwhile; if this copy is the last one, the intercom is closed on this thread.
        intercom = self->intercom_;
    }
    if (!intercom) return 0;
    intercom->InputAudio(f.data, int(f.length));
    self->played_++;
    return 0;
}

void CVyrDualTalkObj::OnCapturedAudio(_NET_DEV_MEDIA_FRAME* frame, int, void* user) {
    auto self = find(user);
    if (!self || !frame || !frame->data) return;
    std::lock_guard<std::mutex> g(self->lock_);
    // A negative result is a refusal here, so 0 counts as sent. Blocks without data return earlier
    // and reach neither counter.
    if (!self->talk_ || ZoltTalkSend(self->talk_, frame->data, int(frame->length)) < 0) {
        self->refused_++;
        return;
    }
    self->sent_++;
}
