// The audio layer's log lines: a device that does not open, and ALSA's own
// error lines, which ALSA would otherwise print on the standard error stream.
//
// ALSA's error handler, one for the whole process, is the layer's one route:
// the layer is linked into several libraries of a program, each with a copy
// of its own, and every copy writes its own lines through that handler too.
// The first copy to route it keeps it (set_log_sink takes it over at once, so a
// program that sets its sink at start hears every copy); a copy's first device
// opening routes it when nobody has. Until a sink is set the lines are
// dropped: ALSA never writes to the console. ALSA calls the handler on the
// thread that called it, possibly inside its own configuration lock: a sink
// must not call into ALSA.
#pragma once

#include <memory>

namespace base {
class LogSink;
}

namespace audio {

// Levels in the records: 1 the layer's own line (a device or a format it could
// not open, naming the device and ALSA's reason; the record's function is the
// layer's), 2 a line of ALSA's own (function "ALSA", file and line ALSA's).
// nullptr drops the lines again. Takes ALSA's handler for this copy.
void set_log_sink(std::shared_ptr<base::LogSink> sink);

// Routes ALSA's handler to this copy unless a copy already did (every opening
// of a device calls it first).
void route_alsa_errors();

// The layer's own line at level 1, through the routed handler.
void log_error(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

// While one lives, ALSA's own lines on this thread are dropped (the layer's own still pass):
// for an opening of a device that failed before and was said. The routed handler, whichever
// copy's it is, hears of it through the handler itself.
class QuietAlsaLines {
public:
    QuietAlsaLines();
    ~QuietAlsaLines();
    QuietAlsaLines(const QuietAlsaLines&) = delete;
    QuietAlsaLines& operator=(const QuietAlsaLines&) = delete;
};

}  // namespace audio
