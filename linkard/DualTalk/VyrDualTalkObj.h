// Two-way talk with a Vyr device: a talk session of the device SDK on the device's
// log-in. The microphone, captured by the intercom in 320-byte blocks of 8000 Hz 16-bit
// mono and encoded in the device's audio codec, goes to the device with ZoltTalkSend; the
// device's audio (ZOLT_FRAME blocks on the SDK's receive thread) goes straight to the
// intercom. The device's own credentials of the log-in are used; there are none of the
// library's own. Start opens the microphone before the SDK's talk: when it does not
// open, Start fails (the thread's last error NET_CU_ERR_NO_MICROPHONE) and the device is
// asked for nothing.
//
// Locks: lock_ guards the talk id and the intercom reference. A send holds it (so a
// block captured while Stop closes the session is refused, never sent to a closed or
// reused id; ZoltTalkSend never calls back); the intercom is called with a reference
// taken under it and without it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "DualTalkObj.h"

class CVyrDeviceObj;

class CVyrDualTalkObj : public CDualTalkObj {
public:
    explicit CVyrDualTalkObj(std::shared_ptr<CVyrDeviceObj> device);
    ~CVyrDualTalkObj() override;
    bool Start(const DualTalkStartInfo& info) override;
    void Stop() override;

    // Blocks sent to the device, refused, and received blocks played (tests).
    int Sent() const { return sent_.load(); }
    int Refused() const { return refused_.load(); }
    int Played() const { return played_.load(); }

private:
    static int OnAudio(int talk, void* frame, int len, void* user);
    static void OnCapturedAudio(_NET_DEV_MEDIA_FRAME* frame, int header_size, void* user);

    const std::shared_ptr<CVyrDeviceObj> device_;

    std::mutex lock_;
    int talk_ = 0;                            // lock_
    std::shared_ptr<IIntercomObj> intercom_;  // lock_

    std::atomic<int> sent_{0};
    std::atomic<int> refused_{0};
    std::atomic<int> played_{0};
};
