/*
 * Formats each message into a fixed stack buffer and passes it to an outlet that starts on a
 * discarding sink and can be given the host's sink at any time.
 */
#include "sorbel_log.h"

#include <cstdarg>
#include <cstdio>

#include "base/log_sink.h"

namespace sorbel {

namespace {
class DropSink : public base::LogSink {
public:
    void Write(const base::LogRecord&) override {}
};
DropSink drop_sink;
base::LogOutlet outlet(&drop_sink);
}  // namespace

void sorbel_log(const char* format, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, format);
    // Longer messages are cut to 2047 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    outlet.Write(0, "", "sorbel", 0, text);
}

void sorbel_set_log_sink(std::shared_ptr<base::LogSink> sink) { outlet.Install(std::move(sink)); }

}  // namespace sorbel
