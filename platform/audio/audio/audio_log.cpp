#include "audio/audio_log.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/log_sink.h"

namespace audio {

namespace {

// The layer's own lines reach the handler with this as their file, whichever
// copy of the layer wrote them.
constexpr char kOwnLine[] = "platform/audio";
// A copy's word to the routed handler: ALSA's lines on this thread drop (err 1) or pass again
// (err 0).
constexpr char kQuiet[] = "platform/audio/quiet";
thread_local int t_quiet = 0;  // the routed handler's count on this thread

// ALSA's handler as the process started: libraries are loaded, and their copies
// of this variable set, before anything routes it.
const snd_lib_error_handler_t g_alsa_default = snd_lib_error;

base::DiscardSink g_discard;

base::LogOutlet& outlet() {
    static base::LogOutlet o(&g_discard);
    return o;
}

// A line of ALSA's, or of a copy of the layer: its text, then the reason of
// `err` when it gives one.
void alsa_error(const char* file, int line, const char* function, int err, const char* format,
                ...) {
    if (file && strcmp(file, kQuiet) == 0) {
        t_quiet += err ? 1 : -1;
        return;
    }
    if (t_quiet > 0 && !(file && strcmp(file, kOwnLine) == 0)) return;
    char text[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    if (n < 0) n = 0;
    if (size_t(n) < sizeof text && err != 0)
        snprintf(text + n, sizeof text - size_t(n), ": %s", snd_strerror(err));
    if (file && strcmp(file, kOwnLine) == 0) {
        outlet().Write(1, function ? function : "", "", 0, text);
        return;
    }
    char where[160];
    snprintf(where, sizeof where, "%s (%s)", file ? file : "", function ? function : "");
    outlet().Write(2, "ALSA", where, line, text);
}

}  // namespace

void route_alsa_errors() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (snd_lib_error == g_alsa_default) snd_lib_error_set_handler(alsa_error);
    });
}

void set_log_sink(std::shared_ptr<base::LogSink> sink) {
    snd_lib_error_set_handler(alsa_error);
    outlet().Install(std::move(sink));
}

void log_error(const char* function, const char* format, ...) {
    route_alsa_errors();
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    snd_lib_error(kOwnLine, 0, function, 0, "%s", text);
}

QuietAlsaLines::QuietAlsaLines() {
    route_alsa_errors();
    snd_lib_error(kQuiet, 0, "", 1, "");
}

QuietAlsaLines::~QuietAlsaLines() { snd_lib_error(kQuiet, 0, "", 0, ""); }

}  // namespace audio
