// The shader library's log: lines go to the host's sink (sorbel_set_log_sink);
// with none installed they are dropped, the library never writes to the
// process's standard streams.
#pragma once

#include <memory>

namespace base {
class LogSink;
}

namespace sorbel {

void sorbel_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void sorbel_set_log_sink(std::shared_ptr<base::LogSink> sink);

}  // namespace sorbel
