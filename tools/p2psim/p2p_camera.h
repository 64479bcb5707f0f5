// The simulated P2P camera: the device side of the Glink layer with a camera behind it.
// It registers its gid through the transport's servers, checks the client's service
// settings and the user's password, answers the version, records every PTZ code it takes,
// answers record searches from its list of recordings (those that overlap the span asked
// for), and serves live video: the access units of a pre-encoded H.264 clip, looped, at the
// clip's frame rate, frame numbers and time stamps running on across loops.
//
// Locks: lock_ guards the PTZ log. The clip and the settings are read-only once started.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "glnk_device.h"

namespace p2psim {

struct Recording {
    int kind = 1;
    int64_t begin = 0, end = 0;  // seconds since 1970
    uint32_t size = 0;
};

struct CameraConfig {
    glnk::DeviceSettings settings;
    std::string name = "P2P camera", product = "P2PSIM-1", comid = "p2psim", software = "1.0.0";
    int year = 2017, month = 3, day = 5;
    std::string clip;  // raw H.264 (Annex B)
    int width = 320, height = 240, fps = 25;
    std::vector<Recording> recordings;
};

// Access units of an Annex B H.264 stream: a unit starts at a slice whose first macroblock
// is 0 after a picture was seen, or at a non-slice unit (SEI, parameter sets, delimiter)
// that follows one. Key: the unit holds an IDR slice.
struct AccessUnit {
    std::vector<uint8_t> data;
    bool key = false;
};
std::vector<AccessUnit> split_access_units(const std::vector<uint8_t>& stream);

class Camera : public glnk::DeviceHandler {
public:
    explicit Camera(CameraConfig config) : config_(std::move(config)) {}
    ~Camera() override { Stop(); }

    // Reads the clip; false when it holds no key frame.
    bool Load();
    // Registers the gid and serves clients until Stop; 0 or a negative error.
    int Start(std::shared_ptr<glnk::Transport> transport, const std::string& servers);
    void Stop();

    std::vector<std::pair<int, int>> PtzLog();
    glnk::DeviceStats Stats();
    // Whether live sessions get media (on at the start). Off, a live session is logged in and
    // kept but gets nothing (a camera whose encoder gives nothing): a session that gets its
    // format after the switch gets no frame; one that was sending stops at its next frame.
    void SendMedia(bool on) { media_ = on; }

    // Handler operations, on the session threads.
    GlnkDeviceInfo Info() override;
    int Ptz(int code, int argument) override;
    glnk::SearchAnswer SearchFiles(const glnk::Search& query) override;
    std::vector<uint8_t> Format(uint32_t camera, uint32_t stream) override;
    bool Frame(uint32_t camera, uint32_t stream, uint64_t index, glnk::MediaFrame* out) override;
    int FrameIntervalMs() override { return 1000 / config_.fps; }

    // PTZ codes the camera takes (the others are refused).
    static bool KnownPtzCode(int code);

private:
    const CameraConfig config_;
    std::vector<AccessUnit> units_;  // read-only once loaded
    std::unique_ptr<glnk::Device> device_;

    std::atomic<bool> media_{true};

    std::mutex lock_;
    std::vector<std::pair<int, int>> ptz_;  // lock_
};

}  // namespace p2psim
