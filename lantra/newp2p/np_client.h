// One newp2p client (a context): its platform session (a thread that logs in, keeps the
// session alive and opens it again after a loss), its device (the logged-in control session)
// and its plays, one per window.
//
// Threads: every method may run on any thread. Statuses go out with no lock held.
// Locks: lock_ guards the members marked with it; no play or session is stopped, and no
// status reported, while it is held. A play's own locks come after it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "base/log_limit.h"
#include "glnk_transport.h"
#include "newp2p.h"
#include "np_device.h"
#include "np_handles.h"
#include "np_play.h"
#include "np_settings.h"

namespace np {

class Client : public HandleObject, public std::enable_shared_from_this<Client> {
public:
    // Null when the settings are missing, the address is no dotted IPv4 text or a text is
    // too long. The password of the record is not kept.
    static std::shared_ptr<Client> Create(const p2p_create_param_t& param);
    ~Client() override;

    // Starts the platform thread.
    void Start();
    // Stops every play, the device and platform sessions; no status follows.
    void Release();

    // The secret made from the password is kept, never the password.
    int SetDevice(const std::string& id, const std::string& user, const std::string& password);
    int LoginDev(int channel);
    int LogOutDev();
    int StreamTypes(newp2p_stream_types_t* out);
    int Ptz(int channel, int command);
    int Search(p2p_record_page_t* page);
    int StopSearch();

    int StartLive(const newp2p_live_block_t& block, StatusTarget target);
    int StartMixed(const newp2p_mixed_block_t& block);
    int StartPlayback(const newp2p_playback_block_t& block);
    int OpenFile(const char* path, HWND window);
    // Stops the play of the kind in the window.
    int Stop(int kind, HWND window);
    int Move(HWND from, HWND to);
    // The live play of the channel showing `previous` shows `stream`; with a window, only
    // the play of that window is looked at.
    int ChangeVideo(int stream, int previous, int channel, HWND window = nullptr);
    int Playing();
    void ShowChannel(bool show);
    // The channel's name on the play of the window only; new plays keep the context's.
    int ShowChannelIn(HWND window, bool show);
    // The play in the window (of the kind, or any for 0), or null.
    std::shared_ptr<Play> PlayIn(HWND window, int kind = 0);

    // Settings and the device's channel count, for tests.
    bool PlatformLoggedIn() const { return platform_ok_.load(); }

private:
    Client(std::shared_ptr<glnk::Transport> transport, Settings settings,
           const p2p_create_param_t& param);
    void PlatformLoop(std::stop_token stop);
    // Keeps the logged-in platform session until it ends (false) or the stop (true).
    bool KeepPlatform(glnk::Link& link, std::stop_token stop);
    void OnDeviceLost(const DeviceSession* session);
    void Report(int status);
    std::shared_ptr<DeviceAccess> Access();
    std::shared_ptr<DeviceSession> Device();
    // Puts the play in its window, stopping the one there, and starts it.
    int Insert(std::shared_ptr<Play> play);

    const std::shared_ptr<glnk::Transport> transport_;
    Settings settings_;  // read-only; the key is wiped at the end
    const std::string servers_;
    const std::string user_, version_;
    const StatusTarget target_;
    std::atomic<bool> platform_ok_{false};
    std::atomic<bool> started_{false};
    base::LogLimit platform_diag_;  // lines the platform can repeat at will

    mutable std::mutex lock_;
    std::condition_variable_any cv_;
    std::string device_id_, device_user_;            // lock_
    std::array<uint8_t, kMacSize> device_secret_{};  // lock_; wiped when replaced
    bool have_secret_ = false;                       // lock_
    std::shared_ptr<DeviceSession> device_;          // lock_; the logged-in session
    std::map<HWND, std::shared_ptr<Play>> plays_;    // lock_
    bool show_channel_ = false;                      // lock_
    bool released_ = false;                          // lock_
    std::stop_source login_stop_;                    // ends a device log-in under way
    std::jthread platform_;                          // started by Start, joined by Release
};

}  // namespace np
