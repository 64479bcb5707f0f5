// One play of a client in one window: live video, the combined picture of several channels
// or remote playback (each over a P2P media session of its own to the device), or a local
// MP4 record file. A worker thread (std::jthread) brings the access units; the play control
// (vexel) is opened at the first key frame and decodes, shows, records and captures.
//
// Threads: the worker reports statuses with no lock held; a status callback may call into
// the client, stopping this play included (the worker then ends by itself). Every other
// method may run on any thread.
//
// Locks: life_lock_ (Start, Stop, Restart) before ops_lock_ (window operations and the
// opening of the play control) before lock_ (the members marked with it). The event sink's
// lock is taken inside the play control's calls, never before one of these.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/log_limit.h"
#include "glnk_link.h"
#include "glnk_transport.h"
#include "newp2p.h"
#include "np_msg.h"

namespace vexel {
class SnapshotSink;
}

class IQZCUPlayCtrl;

namespace mp4 {
class Reader;
}

namespace np {

// Where a play control's events land (a snapshot written or not).
using EventSink = vexel::SnapshotSink;

struct StatusTarget {
    p2p_status_cb callback = nullptr;
    void* context = nullptr;
};

// What a play needs to open a session of its own to the device.
struct DeviceAccess {
    std::shared_ptr<glnk::Transport> transport;
    std::string id, user;
    std::array<uint8_t, kMacSize> secret{};
    ~DeviceAccess() { wipe(secret.data(), secret.size()); }
};

class Play : public std::enable_shared_from_this<Play> {
public:
    // `kind` NEWP2P_PLAY_*; channel and stream as the status record reports them.
    Play(int kind, HWND window, StatusTarget target, int channel, int stream, int pane);
    virtual ~Play();
    Play(const Play&) = delete;
    Play& operator=(const Play&) = delete;

    void Start();
    // Ends the worker (waits for it, unless called on the worker itself) and closes the play
    // control. No status follows.
    void Stop();

    int kind() const { return kind_; }
    HWND window() const;
    int channel() const { return channel_; }
    int stream() const { return stream_.load(); }
    // Started and not yet ended by itself.
    bool Running() const { return running_.load(); }

    // The window operations: 0 or -1 (no picture shown yet, or the play control refused).
    int MoveTo(HWND window);
    int Refresh();
    int StartRecord(const char* path);
    int StopRecord();
    // Waits until the next picture is written to `path`.
    int Capture(const char* path);
    void ShowChannel(bool show);

protected:
    virtual void Run(std::stop_token stop) = 0;
    // Hands an access unit to the play control, opened at the first key frame of a size
    // (opened again when a key frame brings another size); false when it cannot be opened.
    bool Show(const uint8_t* data, size_t size, bool key, uint32_t time_ms, int width, int height,
              int fps);
    // Reports the status to the play's target, with no lock held.
    void Report(int status);
    // A first picture was shown since the last (re)start.
    bool Shown() const { return shown_.load(); }
    void SetStream(int stream) { stream_ = stream; }
    // Ends the worker (if any) and starts it again; the window and play control stay.
    void Relaunch();

    std::atomic<bool> running_{false};

private:
    void EndWorker();  // life_lock_ held
    std::shared_ptr<IQZCUPlayCtrl> Control() const;
    bool Open(int width, int height);
    void ApplyOverlay(const std::shared_ptr<IQZCUPlayCtrl>& control, HWND window, bool show);

    const int kind_;
    const StatusTarget target_;
    const int channel_, pane_;
    std::atomic<int> stream_;
    std::atomic<bool> shown_{false};

    std::mutex life_lock_;
    std::jthread worker_;  // life_lock_

    std::mutex ops_lock_;
    mutable std::mutex lock_;
    HWND window_;                             // lock_; written under ops_lock_ too
    std::shared_ptr<IQZCUPlayCtrl> control_;  // lock_; written under ops_lock_ too
    int width_ = 0, height_ = 0;              // lock_; the size the control was opened with
    bool show_channel_ = false;               // lock_
    const std::shared_ptr<EventSink> sink_;
    uint32_t frames_ = 0;  // the worker's; numbers the frames handed over
};

// A play over a P2P media session of its own: live, combined or remote playback.
class MediaPlay : public Play {
public:
    // `open_type` kLiveOpen, kMixedOpen or kPlaybackOpen with its body.
    MediaPlay(int kind, HWND window, StatusTarget target, int channel, int stream, int pane,
              std::shared_ptr<DeviceAccess> device, uint16_t open_type,
              std::vector<uint8_t> open_body);

    // Live: shows `stream` from now on (a new session; the window and play control stay).
    int Restart(int stream);
    // Playback: the recording time of the picture shown (seconds since 1970), or -1.
    int Position(int* seconds) const;
    // Playback: goes on from the seek's start; waits for the device's answer.
    int Seek(const Seek& seek);
    // Playback: the span being played.
    uint64_t SpanEnd() const;

protected:
    void Run(std::stop_token stop) override;

private:
    // The session's end: true when the stop came, false when it was lost.
    bool Serve(glnk::Link& link, std::stop_token stop);
    // What a media message leaves the session's loop to do: read the control channel, turn
    // again at once (a picture passed over), or end the session (a picture not shown).
    enum class Turn { kOn, kAgain, kEnd };
    Turn TakeMedia(uint16_t type, const std::vector<uint8_t>& body, bool* reported);
    std::optional<Turn> TakeFormat(const std::vector<uint8_t>& body, bool* reported);
    std::optional<Turn> TakeVideo(const std::vector<uint8_t>& body, bool* reported);
    std::optional<Turn> TakeRecordEnd(const std::vector<uint8_t>& body, bool* reported);
    void TakeControl(uint16_t type, const std::vector<uint8_t>& body);

    const std::shared_ptr<DeviceAccess> device_;
    const uint16_t open_type_;

    mutable std::mutex media_lock_;
    std::condition_variable cv_;
    std::mutex seek_lock_;              // one seek at a time, before media_lock_
    std::vector<uint8_t> open_body_;    // media_lock_
    std::shared_ptr<glnk::Link> link_;  // media_lock_; the open session, for seeks
    Format format_;                     // media_lock_
    bool have_format_ = false;          // media_lock_
    uint32_t segment_ = 0;              // media_lock_; frames of other segments are old
    int64_t position_ms_ = -1;          // media_lock_; recording time of the picture shown
    uint64_t span_end_s_ = 0;           // media_lock_
    bool seek_waiting_ = false;         // media_lock_
    base::LogLimit diag_;               // lines the device can repeat at will
    bool seek_answered_ = false;        // media_lock_
    int32_t seek_result_ = -1;          // media_lock_
    uint32_t seek_segment_ = 0;         // media_lock_
};

// A local MP4 record file, paced by its frames' times.
class FilePlay : public Play {
public:
    FilePlay(HWND window, std::unique_ptr<mp4::Reader> reader);
    ~FilePlay() override;
    int LengthSeconds() const { return length_s_; }
    // Whole seconds; the length once the end is reached.
    int PositionSeconds() const;
    int SeekTo(int seconds);

protected:
    void Run(std::stop_token stop) override;

private:
    std::unique_ptr<mp4::Reader> reader_;  // the worker's
    const int length_s_;
    const int fps_, width_, height_;

    mutable std::mutex file_lock_;
    std::condition_variable_any cv_;
    int64_t position_ms_ = 0;  // file_lock_
    bool at_end_ = false;      // file_lock_
    int64_t seek_ms_ = -1;     // file_lock_; a seek the worker has not made yet
};

// Writes the first picture of a record file to `target` through the play control (JPEG, or
// BMP for a ".bmp" name); false when the file holds none or the picture was not written.
bool snapshot_from_file(const std::string& source, const std::string& target);

}  // namespace np
