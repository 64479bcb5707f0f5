// A play control fed the frames of a test clip, as a device's stream feeds a pane's play
// control: it records them (the local recording's writer) or writes the picture it shows (the
// snapshot's writer). For tests of the programs that name those files. Test code only; not
// thread-safe (one test thread drives it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/media_frame.h"
#include "snapshot_sink.h"
#include "testing/test_clips.h"
#include "vexel.h"
#include "window/testing/recording_window.h"

namespace vexel_testing {

class FedPlayCtrl {
public:
    // The clip's frames (H.264 of width x height); the stream is opened at once.
    FedPlayCtrl(const std::string& clip, int width, int height)
        : width_(width), height_(height), units_(testclips::video_units(clip)) {
        window_ = window::create<window::RecordingWindow>(window::Size{width, height}, 2);
        ctrl_ = CreateCUPlayCtrl();
        ctrl_->SetEventCallback(&vexel::SnapshotSink::OnEvent, &sink_);
        std::vector<uint8_t> hdr(ST_STREAM_HEADER_LEN, 0);
        stream_header_set_size(hdr.data(), hdr.size(), width, height);
        open_ = ctrl_->OpenStream(window_->handle(), 1, hdr.data(), int(hdr.size())) == 0;
    }
    ~FedPlayCtrl() {
        ctrl_->Close();
        DestroyCUPlayCtrl(ctrl_);
        window_->close();
    }
    FedPlayCtrl(const FedPlayCtrl&) = delete;
    FedPlayCtrl& operator=(const FedPlayCtrl&) = delete;

    bool ok() const { return open_ && !units_.empty(); }
    size_t frames() const { return units_.size(); }
    HWND window() const { return window_->handle(); }

    // Records into `path` from the next frame on (the clip begins with a key frame).
    bool StartRecord(const std::string& path) {
        std::string p = path;
        return ctrl_->StartRecord(p.data(), 2, 0, 1, window_->handle()) == 0;
    }
    void StopRecord() { ctrl_->StopRecord(window_->handle()); }
    // Feeds the clip's frames [from, to).
    bool Feed(size_t from, size_t to) {
        for (size_t i = from; i < to && i < units_.size(); ++i)
            if (!Input(i)) return false;
        return true;
    }
    bool FeedAll() { return Feed(0, units_.size()); }

    // Asks for the picture into `path` and feeds frames (again from the first) until the
    // play control reports the write: its result (0 written), or none.
    std::optional<int> Snapshot(const std::string& path) {
        if (ctrl_->Snapshot(window_->handle(), path.c_str()) != 0) return std::nullopt;
        for (size_t n = 0; n < 4 * units_.size(); ++n) {
            Input(n % units_.size());
            if (auto r = sink_.Wait(path, 100)) return r;
        }
        return std::nullopt;
    }

private:
    bool Input(size_t i) {
        const testclips::Unit& u = units_[i];
        _NET_DEV_MEDIA_FRAME f{};
        f.frame_no = uint16_t(next_no_++);
        f.codec = NET_DEV_MEDIA_CODEC_H264;
        f.time_stamp = uint32_t(next_no_ * 40);
        f.frame_type = u.key ? NET_DEV_MEDIA_FRAME_TYPE_I : NET_DEV_MEDIA_FRAME_TYPE_P;
        f.frame_rate = 25;
        f.width = uint16_t(width_);
        f.height = uint16_t(height_);
        f.length = uint32_t(u.data.size());
        f.data = const_cast<uint8_t*>(u.data.data());
        return ctrl_->InputData(&f, int(f.length) + NET_DEV_MEDIA_FRAME_HEADER_LEN, f.frame_type) ==
               0;
    }

    int width_, height_;
    std::vector<testclips::Unit> units_;
    std::shared_ptr<window::RecordingWindow> window_;
    vexel::SnapshotSink sink_;  // outlives the play control's reports (closed first)
    IQZCUPlayCtrl* ctrl_ = nullptr;
    bool open_ = false;
    uint32_t next_no_ = 0;
};

}  // namespace vexel_testing
