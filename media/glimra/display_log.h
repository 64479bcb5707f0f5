// The display library's log file "Glimra.log" beside the running program,
// moved to "Glimra.log.bak" once it grows past 10 MiB. Lines pass through the
// library's base::LogOutlet: a host's sink takes the place of the file.
#pragma once

#include <memory>
#include <string>

namespace base {
class LogSink;
}

namespace glimra {

void display_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log's path; a host program points it into its log folder, tests
// elsewhere. An empty path restores the default.
__attribute__((visibility("default"))) void display_log_set_path(const std::string& path);
std::string display_log_path();

// Replaces the log file as the destination; nullptr restores it.
__attribute__((visibility("default"))) void display_log_set_sink(
    std::shared_ptr<base::LogSink> sink);

}  // namespace glimra
