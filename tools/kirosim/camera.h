// The simulated cloud camera: the device end of an established link.
//
// It answers every device command (what is set is stored and read back by the
// matching Get), streams a clip given by the test as video, audio, picture and
// extend frames, answers heartbeats and extend frames, and receives talk
// audio. Like a real peer it is strict: a request that does not decode, names
// an unknown method or channel, reuses a transaction id, or carries the wrong
// encrypt flag is answered with an error code and changes nothing; talk audio
// outside a talk session is counted and dropped.
//
// The connection paths (LAN, P2P, relay) are SimDevice's: Handler() is what
// it hands each established connection to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim_device.h"

namespace kirosim {

struct Clip {
    struct Video {
        std::vector<uint8_t> data;
        bool key = false;
    };
    std::vector<Video> video;                  // access units in stream order
    std::vector<std::vector<uint8_t>> audio;   // G.711 blocks
    std::vector<uint8_t> picture;              // one picture (JPEG)
    std::vector<std::vector<uint8_t>> extend;  // extend payloads sent after the video
};

// Error codes of the camera's answers.
enum CameraCode : uint32_t {
    kCamOk = 0,
    kCamBadRequest = 400,  // body or header does not decode, or a value is out of range
    kCamUnknownMethod = 404,
    kCamBadChannel = 405,
    kCamReplay = 409,   // a transaction id seen before on this link
    kCamBadFlag = 412,  // encrypt flag other than the link's
};

class Camera {
public:
    struct Options {
        uint32_t channels = 1;
        int encrypt_flag = 0;          // the flag every request must carry
        size_t fragment = 4000;        // largest payload of one media frame
        int frame_gap_ms = 2;          // pause between streamed frames
        uint32_t picture_format = 1;   // header byte 5 of picture frames
        bool big_picture_size = true;  // announce the picture size in the 32-bit header value
        // A slow camera or network: the last fragment of each stream's first frame (video and
        // audio), and the last part of the first picture, come this much later than the others.
        int late_last_fragment_ms = 0;
        int late_last_picture_part_ms = 0;
    };

    struct Stats {
        uint64_t requests = 0;
        uint64_t refused = 0;  // requests answered with an error code
        uint64_t heartbeats = 0;
        uint64_t flow_acks = 0;
        uint64_t video_frames = 0;  // access units sent (whole)
        uint64_t audio_frames = 0;
        uint64_t pictures = 0;
        uint64_t extend_sent = 0;
        uint64_t extend_received = 0;
        uint64_t talk_frames = 0;
        uint64_t talk_refused = 0;
        uint64_t links = 0;
    };

    Camera(Clip clip, Options options);
    // Stops the links still served (on a device's threads) and waits until they have ended.
    ~Camera();

    // Serves one established link until the client leaves, the connection
    // fails or the camera is stopped. The media key is made from the
    // connection's identifier.
    void ServeLink(DeviceLink& link);
    LinkHandler Handler() {
        return [this](DeviceLink& link) { ServeLink(link); };
    }
    // Ends every ServeLink within a tenth of a second.
    void Stop() { stop_.request_stop(); }

    Stats stats() const;
    // The talk audio received, block by block (the clear payloads).
    std::vector<std::vector<uint8_t>> talk_blocks() const;
    std::vector<std::vector<uint8_t>> extend_payloads() const;
    // Commands of one method received and accepted.
    uint64_t accepted(const std::string& method) const;
    // The next answer to `method` carries `code` instead (once).
    void FailNext(const std::string& method, uint32_t code);
    // What a test may have the camera send before an answer, as a camera of a newer version
    // may: requests of a method no client serves, or responses to ids no request carried.
    enum class Strangers { kNone, kUnknownMethods, kUnaskedResponses };
    // The next answer to `method` goes after `count` strangers of that kind (once).
    void StrangersBeforeNext(const std::string& method, Strangers kind, int count);

private:
    struct Session;
    void Answer(Session& s, const uint8_t* frame, size_t size);
    void Stream(std::stop_token stop, Session& s, int kind);

    std::stop_source stop_;  // ends every ServeLink
    const Clip clip_;
    const Options options_;
    mutable std::mutex mutex_;
    Stats stats_;                                           // guarded by mutex_
    std::map<std::string, std::vector<uint8_t>> settings_;  // guarded by mutex_: encoded Set bodies
    std::map<std::string, uint64_t> accepted_;              // guarded by mutex_
    std::map<std::string, uint32_t> fail_next_;             // guarded by mutex_
    std::map<std::string, std::pair<Strangers, int>> strangers_;  // guarded by mutex_
    std::vector<std::vector<uint8_t>> talk_;                      // guarded by mutex_
    std::vector<std::vector<uint8_t>> extend_in_;                 // guarded by mutex_
    std::atomic<bool> picture_sent_{false};                       // the first picture went out
    int serving_ = 0;               // guarded by mutex_: ServeLink calls
    std::condition_variable idle_;  // signalled when serving_ drops
};

}  // namespace kirosim
