// The two-way talk objects behind the API's talk handles: the microphone,
// captured by the intercom in 320-byte blocks of 8000 Hz 16-bit mono and encoded
// in the device's audio codec, goes to the device over a talk session of the
// own-protocol client; the device's audio is queued and played by the intercom.
//
// Start asks the device for its audio encoding and opens the intercom first: when
// the microphone does not open it fails (the thread's last error
// NET_CU_ERR_NO_MICROPHONE) and the device is never asked for a talk session.
//
// Threads: the caller's (Start, Stop), the talk thread (opens the session, plays the queue), the
// client's loop thread (OnTalkEvent, fills the queue) and the intercom's capture
// thread (OnCapturedAudio, sends). Locks: queue_lock_ guards the queue;
// session_lock_ guards the session handle, so a block captured while Stop closes
// the session is refused, never sent to a closed session. No lock is held while
// the intercom or the client is called back into, except session_lock_ around a
// send (which never calls back).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "frame/media_frame.h"
#include "net_cu_handles.h"

class CDeviceObj;
class IIntercomObj;
struct vcx_talk_ctx;
struct vcx_conn_event;

struct DualTalkStartInfo {
    std::string address;
    int port = 0;
    std::string user;
    std::string password;
    uint16_t channels = 1;
    uint16_t bits = 16;
    uint32_t rate = 8000;
    uint32_t block = 320;
};

class CDualTalkObj : public netcu::Object {
public:
    virtual ~CDualTalkObj() = default;
    // The handle the table gave this object: the session's events find it through it.
    void SetHandle(NET_CU_HANDLE h) { handle_ = h; }
    virtual bool Start(const DualTalkStartInfo& info) = 0;
    virtual void Stop() = 0;
    void Close() override { Stop(); }

protected:
    NET_CU_HANDLE handle_ = 0;  // set before Start
};

class CQivDualTalkObj : public CDualTalkObj {
public:
    static constexpr size_t kQueueLimit = 50;
    static constexpr int kEncodeCfgParam = 13;

    explicit CQivDualTalkObj(std::shared_ptr<CDeviceObj> device);
    ~CQivDualTalkObj() override;
    bool Start(const DualTalkStartInfo& info) override;
    void Stop() override;

    int GetAudioKind();
    static int OnTalkEvent(void** user, vcx_conn_event* ev);
    static void OnCapturedAudio(_NET_DEV_MEDIA_FRAME* frame, int header_size, void* user);
    // Frames waiting to be played (tests).
    size_t Queued();
    // Blocks the capture side tried to send and the client took (tests).
    int Sent() const { return sent_.load(); }
    int Refused() const { return refused_.load(); }
    // Blocks of the device handed to the intercom (tests).
    int Played() const { return played_.load(); }
    bool Talking();

private:
    struct Pack {
        _NET_DEV_MEDIA_FRAME header;
        std::vector<uint8_t> payload;
    };
    void TalkThread(std::stop_token stop);
    void Capture(_NET_DEV_MEDIA_FRAME* frame);

    std::shared_ptr<CDeviceObj> device_;
    DualTalkStartInfo info_;  // the caller's thread

    std::mutex session_lock_;
    vcx_talk_ctx* session_ = nullptr;   // session_lock_
    bool opened_ = false;               // session_lock_: the device accepted
    IIntercomObj* intercom_ = nullptr;  // session_lock_; opened by Start, closed outside it

    std::mutex queue_lock_;
    std::condition_variable_any wake_;  // woken by a stop
    std::deque<Pack> queue_;            // queue_lock_
    std::jthread thread_;               // the caller's thread

    std::atomic<int> sent_{0};
    std::atomic<int> refused_{0};
    std::atomic<int> played_{0};
};
