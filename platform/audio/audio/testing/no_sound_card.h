// A machine without a sound card, for tests: while an object lives, the audio
// layer opens ALSA's "default" device (SUITE_AUDIO_DEVICE unset) and ALSA reads
// a configuration of its own (ALSA_CONFIG_PATH) whose default devices name a
// card that is not there, so neither playback nor capture opens, whatever
// cards or sound server the machine has. ALSA reads the variable at each open.
// Set it before the threads that open devices start; the old values come back
// with the object's end.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/testing/stderr_capture.h"

namespace audiotest {

class NoSoundCard {
public:
    NoSoundCard() {
        char name[] = "/tmp/no-sound-card-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            static const char kConfig[] =
                "pcm.!default { type hw card \"NoSuchCard\" }\n"
                "ctl.!default { type hw card \"NoSuchCard\" }\n";
            ok_ = write(fd, kConfig, sizeof kConfig - 1) == ssize_t(sizeof kConfig - 1);
            close(fd);
            path_ = name;
        }
        save("SUITE_AUDIO_DEVICE", device_);
        save("ALSA_CONFIG_PATH", config_);
        unsetenv("SUITE_AUDIO_DEVICE");
        setenv("ALSA_CONFIG_PATH", path_.c_str(), 1);
    }
    ~NoSoundCard() {
        restore("SUITE_AUDIO_DEVICE", device_);
        restore("ALSA_CONFIG_PATH", config_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    NoSoundCard(const NoSoundCard&) = delete;
    NoSoundCard& operator=(const NoSoundCard&) = delete;

    // False when the configuration file could not be written.
    bool ok() const { return ok_; }

private:
    static void save(const char* name, std::optional<std::string>& to) {
        if (const char* v = std::getenv(name)) to = v;
    }
    static void restore(const char* name, const std::optional<std::string>& from) {
        if (from)
            setenv(name, from->c_str(), 1);
        else
            unsetenv(name);
    }

    std::string path_;
    bool ok_ = false;
    std::optional<std::string> device_, config_;
};

// Runs `fn` on a machine without a sound card and gives what the process printed on
// its standard error stream meanwhile; nullopt when the machine could not be set up so.
template <class Fn>
std::optional<std::string> printed_without_sound_card(Fn fn) {
    NoSoundCard no_card;
    base::testing::StderrCapture err;
    if (!no_card.ok() || !err.ok()) return std::nullopt;
    fn();
    return err.Stop();
}

}  // namespace audiotest
