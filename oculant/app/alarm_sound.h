// The alarm sound: a PCM WAV file played on a thread of its own, so that the
// caller (the alarm worker) never waits for it. A new sound replaces the one
// playing, as a repeated alarm should.
#pragma once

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

private:
    void Run(std::stop_token stop);

    mutable std::mutex mutex_;  // guards the members below but thread_
    std::condition_variable_any wake_;
    std::string pending_;
    bool has_pending_ = false;
    int finished_ = 0;
    std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace app
