// The device side of the Glink layer, for simulated cameras: listens for sessions to its gid
// through the transport and serves each on a thread of its own: greeting with a fresh
// nonce, log-in checked against the service settings and the user's password (result 1, 2
// refused credentials, -10 refused service settings), then the requests (device
// information, PTZ, record search, keep-alive) and, for a live session, media on the media
// channel paced at the handler's frame interval.
//
// Strict: a log-in that is late or malformed, a second log-in, a message out of sequence,
// of an unknown type or of a wrong size ends the session (counted as refused).
//
// Locks: lock_ guards the stop flag and the counters. The handler is
// called on the session threads without it, possibly from several sessions at once.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "glnk_listener.h"
#include "glnk_msg.h"
#include "glnk_transport.h"

namespace glnk {

struct DeviceSettings {
    std::string gid;
    std::string user, password;
    std::string vendor, code, key;  // the service settings clients must prove
};

struct SearchAnswer {
    int32_t result = 0;
    std::vector<std::array<int32_t, kSearchValues>> items;
};

struct MediaFrame {
    std::vector<uint8_t> data;
    bool audio = false;
    bool key = false;
    uint32_t frame_no = 0;
    uint32_t timestamp = 0;
};

class DeviceHandler {
public:
    virtual ~DeviceHandler() = default;
    virtual GlnkDeviceInfo Info() = 0;
    // 0 when the code was taken.
    virtual int Ptz(int code, int argument) = 0;
    virtual SearchAnswer SearchFiles(const Search& query) = 0;
    // The 40-byte stream format of a camera's stream; empty when there is no such stream.
    virtual std::vector<uint8_t> Format(uint32_t camera, uint32_t stream) = 0;
    // Frame `index` of the stream (the source loops); false ends the media.
    virtual bool Frame(uint32_t camera, uint32_t stream, uint64_t index, MediaFrame* out) = 0;
    virtual int FrameIntervalMs() { return 40; }
};

struct DeviceStats {
    int sessions = 0;          // sessions opened by clients
    int logins = 0;            // log-ins accepted
    int refused_logins = 0;    // log-ins answered 2 or -10
    int refused_messages = 0;  // sessions ended for a bad or out-of-order message
    int frames = 0;            // media frames sent
};

// What a test may have a simulated device send before an answer, as a camera of a newer
// version may: messages of a type no client knows, or answers nobody asked for. Armed once by
// the test, taken by the next answer (thread-safe).
enum class Strangers { kNone, kUnknownTypes, kUnaskedAnswers };
class StrangersArm {
public:
    void Arm(Strangers kind, int count) {
        std::lock_guard<std::mutex> g(lock_);
        kind_ = kind;
        count_ = count;
    }
    // The armed kind (kNone when none) and its count; disarmed.
    Strangers Take(int* count) {
        std::lock_guard<std::mutex> g(lock_);
        *count = count_;
        Strangers k = kind_;
        kind_ = Strangers::kNone;
        return k;
    }

private:
    std::mutex lock_;
    Strangers kind_ = Strangers::kNone;  // lock_
    int count_ = 0;                      // lock_
};

class Device {
public:
    Device(std::shared_ptr<Transport> transport, DeviceSettings settings, DeviceHandler* handler);
    ~Device();
    // Starts the transport with the server list and the listening thread; 0 or negative.
    int Start(const std::string& servers);
    // Ends every session and joins every thread.
    void Stop();
    DeviceStats Stats();
    // The next device-information answer goes after `count` strangers of that kind.
    void StrangersBeforeNextInfo(Strangers kind, int count) { strangers_.Arm(kind, count); }

    static constexpr int kLoginMs = 5000;
    static constexpr int kSilenceMs = 10000;
    static constexpr int kRefusalLingerMs = 3000;

private:
    void Serve(std::stop_token stop, int session);
    // The session's hello, log-in and answer; false when the session ends there (a refusal
    // after it had time to arrive).
    bool LogIn(std::stop_token stop, class Link& link, Login* login);
    // The answer to one request on the control channel, by its type.
    bool Answer(class Link& link, uint16_t type, const std::vector<uint8_t>& body, uint32_t& pongs);
    bool AnswerInfo(class Link& link, const std::vector<uint8_t>& body, uint32_t& pongs);
    bool AnswerPtz(class Link& link, const std::vector<uint8_t>& body, uint32_t& pongs);
    bool AnswerSearch(class Link& link, const std::vector<uint8_t>& body, uint32_t& pongs);
    bool AnswerKeepalive(class Link& link, const std::vector<uint8_t>& body, uint32_t& pongs);
    int CheckLogin(const Login& login, const uint8_t* nonce);
    void Media(std::stop_token stop, const std::shared_ptr<class Link>& link, uint32_t camera,
               uint32_t stream);
    void Count(int DeviceStats::*field);

    const std::shared_ptr<Transport> transport_;
    const DeviceSettings settings_;
    DeviceHandler* const handler_;

    std::mutex lock_;
    bool started_ = false;  // lock_
    DeviceStats stats_;     // lock_; sessions counted by the listener
    StrangersArm strangers_;
    std::unique_ptr<SessionListener> listener_;  // made by Start, ended by Stop
};

}  // namespace glnk
