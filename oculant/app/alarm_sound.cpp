/*
 * Turns a WAV file into 16-bit samples and feeds them to the audio device from one long-lived
 * thread. Play leaves a path in a single slot and wakes the thread; Run takes it, parses the file
 * and sends blocks until the sound ends, a newer path arrives or a stop is requested. The mutex
 * covers the slot and the counters but is released for file and device work, so Play waits for
 * neither.
 */
#include "alarm_sound.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/voice.h"

namespace app {
namespace {

// Little-endian; the top byte is widened to unsigned first, as shifting it as an int could reach
// the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Larger files are refused: an alarm sound is a few seconds.
constexpr size_t kMaxFileBytes = 16u << 20;

}  // namespace

// Walks the chunks up to the first data chunk; out is written only there, after the format has
// passed.
bool ParseWav(const std::vector<uint8_t>& d, WavSound& out, std::string& error) {
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 ||
        std::memcmp(d.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool have_format = false;
    size_t pos = 12;
    while (d.size() - pos >= 8) {
        const uint8_t* h = d.data() + pos;
        const uint32_t len = U32(h + 4);
        pos += 8;
        if (len > d.size() - pos) {
            error = "a chunk runs past the end of the file";
            return false;
        }
        const uint8_t* body = d.data() + pos;
        if (std::memcmp(h, "fmt ", 4) == 0) {
            if (len < 16) {
                error = "format chunk too short";
                return false;
            }
            format = U16(body);
            channels = U16(body + 2);
            rate = U32(body + 4);
            bits = U16(body + 14);
            have_format = true;
        } else if (std::memcmp(h, "data", 4) == 0) {
            if (!have_format) {
                error = "data before the format";
                return false;
            }
            // The lower rate limit also keeps Run's block size above zero, without which its loop
            // would not advance.
            if (format != 1 || (bits != 8 && bits != 16) || channels < 1 || channels > 2 ||
                rate < 4000 || rate > 192000) {
                error = "not 8- or 16-bit PCM of 1 or 2 channels";
                return false;
            }
            const size_t bytes_per_frame = size_t(channels) * size_t(bits / 8);
            // A cut-off last frame is dropped: 7 bytes of 16-bit stereo give 7 / 4 = 1 frame.
            const size_t frames = len / bytes_per_frame;
            out.rate = int(rate);
            out.channels = channels;
            out.samples.resize(frames * size_t(channels));
            // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            for (size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] =
                    bits == 8 ? int16_t((int(body[i]) - 128) << 8) : int16_t(U16(body + 2 * i));
            return true;
        }
        // Chunks are padded to an even length, so a length of 5 moves on by 6.
        pos += len + (len & 1);
        // A missing last pad byte puts pos one past the end, where the loop's unsigned subtraction
        // would wrap.
        if (pos > d.size()) break;
    }
    error = "no sound data";
    return false;
}

AlarmSound::AlarmSound() : thread_([this](std::stop_token stop) { Run(stop); }) {}

AlarmSound::~AlarmSound() {
    thread_.request_stop();
    thread_.join();
}

// Paths that come before the thread wakes overwrite each other, so finished() can rise by less
// than the number of calls.
void AlarmSound::Play(const std::string& path) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        pending_ = path;
        has_pending_ = true;
    }
    wake_.notify_all();
}

int AlarmSound::finished() const {
    std::lock_guard<std::mutex> g(mutex_);
    return finished_;
}

int AlarmSound::device_tries() const {
    std::lock_guard<std::mutex> g(mutex_);
    return device_tries_;
}

void AlarmSound::Run(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // False only when a stop is requested and nothing is pending.
        if (!wake_.wait(lock, stop, [this] { return has_pending_; })) return;
        const std::string path = pending_;
        has_pending_ = false;
        lock.unlock();
        std::vector<uint8_t> data;
        {
            std::ifstream f(path, std::ios::binary);
            if (f) {
                data.assign(std::istreambuf_iterator<char>(f), {});
                if (data.size() > kMaxFileBytes) data.clear();
            }
        }
        WavSound sound;
        std::string error;
        const auto now = std::chrono::steady_clock::now();
        if (!data.empty() && ParseWav(data, sound, error) && !sound.samples.empty() &&
            now >= retry_at_) {
            // The last value is 20 ms in bytes: 44100 Hz stereo gives 882 * 2 * 2 = 3528.
            ST_FF_AUDIO_FORMAT f{FF_AUDIO_PCM16, uint16_t(sound.channels), sound.rate, 16,
                                 int32_t(sound.rate / 50 * sound.channels * 2)};
            {
                std::lock_guard<std::mutex> g(mutex_);
                ++device_tries_;
            }
            void* h = FFOpenAudio(&f);
            if (!h) retry_at_ = now + kDeviceRetry;
            if (h) {
                // 20 ms blocks; a new sound or the end stops this one between blocks.
                const size_t block = size_t(sound.rate / 50) * size_t(sound.channels);
                for (size_t at = 0; at < sound.samples.size(); at += block) {
                    {
                        std::lock_guard<std::mutex> g(mutex_);
                        if (stop.stop_requested() || has_pending_) break;
                    }
                    const size_t n = std::min(block, sound.samples.size() - at);
                    FFInputAudio(h, sound.samples.data() + at, long(n * 2));
                }
                FFCloseAudio(h);
            }
        }
        // The next wait needs the lock held, as does the counter.
        lock.lock();
        ++finished_;
    }
}

}  // namespace app
