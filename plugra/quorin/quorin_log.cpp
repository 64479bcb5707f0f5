/*
 * Filters log lines by an atomic level and passes the rest to one outlet shared by the process.
 */
#include "quorin_log.h"

#include <atomic>
#include <cstdarg>

#include "base/log_sink.h"

namespace {

std::atomic<int> g_level{kQuorinDebug};

// The outlet points at discard, so discard is declared first and destroyed last.
base::LogOutlet& outlet() {
    static base::DiscardSink discard;
    static base::LogOutlet out(&discard);
    return out;
}

}  // namespace

void quorin_log(int level, const char* function, int line, const char* format, ...) {
    // With level 2 set, a level 3 line ends here, unformatted.
    if (level > g_level.load()) return;
    va_list ap;
    va_start(ap, format);
    outlet().Printf(level, function, "quorin", line, format, ap);
    va_end(ap);
}

void quorin_set_log_level(int level) { g_level.store(level); }

void quorin_set_log_sink(std::shared_ptr<base::LogSink> sink) { outlet().Install(std::move(sink)); }
