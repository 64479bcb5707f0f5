// The display library's log file "Glimra.log" beside the running program,
// moved to "Glimra.log.bak" once it grows past 10 MiB.
#pragma once

#include <string>

namespace glimra {

void display_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log's path; tests point it elsewhere. An empty path restores the default.
void display_log_set_path(const std::string& path);
std::string display_log_path();

}  // namespace glimra
