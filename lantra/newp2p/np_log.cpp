/*
 * Passes printf-style lines, tagged "newp2p", to one outlet made on first use, which set_log_sink
 * can point elsewhere.
 */
#include "np_log.h"

#include <cstdarg>

#include "base/log_sink.h"

namespace np {

namespace {

base::LogOutlet& outlet() {
    // Declared before the outlet, so it is built first and destroyed last, and the outlet's
    // pointer to it stays valid.
    static base::DiscardSink discard;
    static base::LogOutlet out(&discard);
    return out;
}

}  // namespace

void log(int level, const char* function, int line, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    outlet().Printf(level, function, "newp2p", line, format, ap);
    va_end(ap);
}

void log_limited(base::LogLimit* limit, int level, const char* function, int line,
                 const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    outlet().PrintfLimited(limit, level, function, "newp2p", line, format, ap);
    va_end(ap);
}

void set_log_sink(std::shared_ptr<base::LogSink> sink) { outlet().Install(std::move(sink)); }

}  // namespace np
