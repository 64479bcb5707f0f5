/*
 * Sends log lines to one process-wide outlet that starts with a discarding sink.
 */
#include "log.h"

namespace nimbra {

namespace {

class DropSink : public base::LogSink {
public:
    void Write(const base::LogRecord&) override {}
};

}  // namespace

base::LogOutlet& log_outlet() {
    // Constructed before the outlet that points to it, hence destroyed after it.
    static DropSink drop;
    static base::LogOutlet outlet(&drop);
    return outlet;
}

void log_line(const char* function, const char* text) {
    log_outlet().Write(0, function, "", 0, text);
}

}  // namespace nimbra
