// The client library's one log destination, shared by the runtime (vx_*) and
// the own-protocol client (VCX_LOG). Lines pass through a base::LogOutlet: the
// hook from vcx_log_set, else the default, which keeps quiet except for the
// fatal lines written just before the process ends (BUG(), a corrupted block),
// and those go to the standard error stream so the cause of the exit stays
// visible. Nothing else of the library writes to the host's standard streams.
#pragma once

#include <memory>

namespace base {
class LogSink;
}

// Levels: 0 fatal (the process ends next; never filtered), 1 error,
// 2 warning and state change, 3 information, 4 debug. The default level is 1,
// and nothing of the suite raises it: a line a note promises is written at 1.
#define VX_LOG_FATAL 0
#define VX_LOG_DEFAULT_LEVEL 1

using vcx_log_hook = void (*)(const char* line);
int vcx_log_level();
// Sets the level and the hook; a null hook restores the default.
void vcx_log_set(int level, vcx_log_hook hook);
// For a library that hosts the client (the device access API): the lines go to
// its sink with their level, function, file and line; the level stays. A later
// vcx_log_set replaces it; nullptr restores the default.
void vx_log_set_sink(std::shared_ptr<base::LogSink> sink);

// Hands a finished line to the outlet when `level` passes the level set.
void vx_log_text(int level, const char* function, const char* file, int line, const char* text);
void vx_log_printf(int level, const char* function, const char* file, int line, const char* format,
                   ...) __attribute__((format(printf, 5, 6)));

// The runtime's lines keep their own text (no "ReRav" prefix); each unit
// defines VX_UNIT before use.
#define VX_LOG(level, ...) vx_log_printf((level), __func__, VX_UNIT, __LINE__, __VA_ARGS__)
