// The simulated newp2p camera: the device side of the newp2p client's sessions.
//
// - Log-in: the client proves the device secret made from the camera's password (HMAC over a
//   fresh nonce per session); refused credentials are answered 2, a channel it does not
//   have 3; an accepting answer proves the same secret over the client's own nonce. As an
//   impostor (CameraConfig::impostor) it answers for the id without knowing the secret. A control
//   session takes stream-offer, PTZ and record-search requests; a media session takes one open
//   (live video of a channel in one of its offered qualities, the combined picture of several
//   channels, or playback of its recordings from a time) and then sends the stream's format and its
//   pictures, paced at its frame rate. A client that leaves more than kBacklogBytes of pictures
//   unread gets none up to the next key frame that finds its backlog within the bound.
// - Pictures are the access units of pre-encoded H.264 clips (one per quality, one for the
//   combined picture), looped from their first key frame.
// - Playback plays the recording that holds (or follows) the start time, at real speed,
//   each picture carrying its recording time; at the recording's end it says so and waits
//   for a seek. A seek starts a new segment with a key frame.
// - PTZ commands 1 to 8 and 17 to 24 are taken and recorded (in memory, and a line
//   "ptz CHANNEL COMMAND" appended to the PTZ log file when one is set); others refused.
// - Search: the recordings that overlap the span asked for; the answer says how many it
//   found, and at most as many items follow as the client asked for.
// Strict: a late, malformed or second log-in, a message out of sequence, of the wrong size
// or of a type the client does not send ends the session.
//
// Locks: lock_ guards the PTZ log, the counters and the replayed answer; the clips and the settings
// are read-only once loaded. A media session's sender and reader share its own state lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/log_files.h"
#include "glnk_device.h"
#include "glnk_link.h"
#include "np_sim_session.h"
#include "glnk_transport.h"
#include "np_msg.h"
#include "p2p_camera.h"

namespace newp2psim {

struct Recording {
    int64_t begin = 0, end = 0;  // seconds since 1970
};

struct Clip {
    std::string path;  // raw H.264 (Annex B); empty: the quality is not offered
    int width = 0, height = 0;
};

// How an impostor answers for the id; it takes any log-in without checking its proof.
enum class Impostor {
    none,
    guessing,           // proves its answer with the secret of a guessed (empty) password
    replaying,          // serves the first session honestly, then greets every later one with
                        // that session's nonce and sends that session's answer again
    guessing_on_media,  // honest on control sessions, guessing on media sessions
};

struct CameraConfig {
    std::string id, user, password;
    uint32_t channels = 4;
    std::array<Clip, 3> streams;  // by quality
    Clip mixed;                   // the combined picture
    int fps = 25;
    std::vector<Recording> recordings;
    // File the PTZ commands are appended to ("ptz <channel> <command>"), bounded as the demo
    // camera's is; empty: none.
    std::string ptz_log;
    Impostor impostor = Impostor::none;
};

struct CameraStats {
    int logins = 0;
    int refused_logins = 0;
    int impostor_answers = 0;  // log-ins an impostor took
    int refused_messages = 0;
    int opens = 0;
    int seeks = 0;
    int frames = 0;
    int passed_over = 0;  // pictures not sent to a client that did not keep up
    // Sessions served now, past their log-in: control sessions and media sessions (an open
    // stream each).
    int control_sessions = 0;
    int media_sessions = 0;
};

class Camera {
public:
    Camera(std::shared_ptr<glnk::Transport> transport, CameraConfig config);
    ~Camera() { Stop(); }
    // Reads the clips; false when one holds no key frame or the mixed clip is missing.
    bool Load();
    // Starts the transport with the server list and listens; 0 or negative.
    int Start(const std::string& servers);
    void Stop();

    std::vector<std::pair<int, int>> PtzLog();
    CameraStats Stats();
    // The next PTZ answer goes after `count` strangers of that kind (the unasked answers are
    // stream offers).
    void StrangersBeforeNextPtzAck(glnk::Strangers kind, int count) { strangers_.Arm(kind, count); }
    // The next seek moves the play at once and its answer goes `ms` later, its session's
    // control loop held meanwhile (as behind a media writer that waits for the client).
    void HoldNextSeekAnswer(int ms);

    static bool KnownPtzCommand(int command);
    static constexpr int kLoginMs = 5000;
    static constexpr int kSilenceMs = 10000;
    // The pictures a client may leave unread (in the session's send queue) before the camera
    // passes over pictures up to the next key frame.
    static constexpr int64_t kBacklogBytes = 64 << 10;
    // A client sends PTZ commands as fast as it likes: 1 MiB a file, four older files.
    static constexpr base::LogFileBound kPtzLogBound{1 << 20, 4};

private:
    struct Stream {
        std::vector<p2psim::AccessUnit> units;
        int width = 0, height = 0;
    };
    void Serve(int session, std::stop_token stop);
    // The answer to a log-in greeted with `nonce`: the honest one, or the impostor's
    // (*pretended), which takes the log-in unchecked.
    np::DeviceAuth Answer(const np::DeviceLogin& login, const uint8_t* nonce, bool replay,
                          bool* pretended);
    bool Control(glnk::Link& link, std::stop_token stop);
    bool Media(glnk::Link& link, int session, uint32_t channel, std::stop_token stop);
    bool Search(glnk::Link& link, const std::vector<uint8_t>& body);
    // The recording that holds `s` or the first after it that begins before `until`.
    const Recording* RecordingAt(uint64_t s, uint64_t until) const;
    void Count(int CameraStats::*field);

    const std::shared_ptr<glnk::Transport> transport_;
    const CameraConfig config_;
    const std::unique_ptr<base::LogFile> ptz_file_;  // config_.ptz_log; thread-safe
    std::array<uint8_t, np::kMacSize> secret_{};     // read-only once started
    std::array<Stream, 3> streams_;                  // read-only once loaded
    Stream mixed_;                                   // read-only once loaded

    std::mutex lock_;
    std::vector<std::pair<int, int>> ptz_;  // lock_
    CameraStats stats_;                     // lock_
    int seek_hold_ms_ = 0;                  // lock_
    glnk::StrangersArm strangers_;
    // What a replaying impostor sends again: the first session's nonce and answer.
    bool recorded_ = false;                        // lock_
    uint8_t recorded_nonce_[np::kNonceSize] = {};  // lock_
    np::DeviceAuth recorded_auth_;                 // lock_
    Listening listening_;
};

}  // namespace newp2psim
