// The alarm sound: a PCM WAV file played on a thread of its own, so that the
// caller (the alarm worker) never waits for it. A new sound replaces the one
// playing, as a repeated alarm should. A sound device that does not open is
// tried again only after kDeviceRetry: an alarm flood on a machine without a
// sound card tried it for every alarm (the audio layer says its failure once).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app {

struct WavSound {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// Uncompressed PCM (8 or 16 bits, 1 or 2 channels, 4000 to 192000 Hz); every
// chunk length is checked against the data. False with the reason otherwise.
bool ParseWav(const std::vector<uint8_t>& data, WavSound& out, std::string& error);

class AlarmSound {
public:
    AlarmSound();
    ~AlarmSound();

    // Returns at once; the file is read and played on the sound thread. A
    // file that cannot be read or played plays nothing (no default sound).
    void Play(const std::string& path);
    // Sounds finished or given up so far (tests wait on it).
    int finished() const;
    // Times the sound device was asked to open (tests).
    int device_tries() const;

    static constexpr std::chrono::seconds kDeviceRetry{10};

private:
    void Run(std::stop_token stop);

    mutable std::mutex mutex_;  // guards the members below but thread_
    std::condition_variable_any wake_;
    std::string pending_;
    bool has_pending_ = false;
    int finished_ = 0;
    int device_tries_ = 0;
    // Sound thread only: no device opening before this (after one failed).
    std::chrono::steady_clock::time_point retry_at_{};
    std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace app
