// The operator program's text log "debug.log" (also linked into the player
// library). Lines look like
//   [2016-03-05 08:09:07.123][0][4][pid][tid][line|Class::Method|text]\r\n
// and the file is moved aside as "debug.log.<seconds>" once it passes 10 MiB; of those the
// newest four stay (base::log_file_bound).
// Writers of all processes of the user are serialised by "LogFileMutex".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/log_files.h"

namespace LogTool {

class ILogTracer {
public:
    virtual ~ILogTracer() = default;
    virtual int Trace(unsigned module, int level, const char* function, int line,
                      const char* text) = 0;
};

// Copies a line to the window titled "Program trace window", when one runs.
class CLogTracer : public ILogTracer {
public:
    int Trace(unsigned module, int level, const char* function, int line,
              const char* text) override;
};

inline constexpr int kModuleCount = 6;
inline constexpr int kBufferSize = 10240;
inline constexpr uint32_t kFileSizeLimit = 10485760;
inline constexpr unsigned kKeptFiles = base::kLogFileBound.kept;
inline constexpr const char* kLogFileName = "debug.log";
inline constexpr const char* kMutexName = "LogFileMutex";
inline constexpr const char* kTraceWindowTitle = "Program trace window";

struct LogSettings {
    int global_level = 0;
    int module_levels[kModuleCount] = {8, 8, 8, 8, 8, 8};
    char log_folder[260] = {};
    char log_file_path[260] = {};
    int buffer_size = kBufferSize;
    uint32_t file_size_limit = kFileSizeLimit;
    unsigned kept_files = kKeptFiles;  // files moved aside that stay
    ILogTracer* tracer = nullptr;
    bool trace_on = false;
};

// Fills the settings once; runs during static initialisation and again,
// harmlessly, on first use.
void InitLog();
const LogSettings& Settings();

void WriteLog(unsigned module, int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void WriteLogEx(unsigned module, int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void TraceLog(unsigned module, int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The player library's form: wide function name and format.
void WriteLog(unsigned module, int level, const wchar_t* function, int line, const wchar_t* format,
              ...);

// folder and path are buffers of 260 bytes. An empty folder becomes the folder
// of the module that holds this library (the program, or the shared library
// it is linked into).
void GetLogFilePath(char* folder, char* path);
// Moves the log into folder (a program keeps its log in the user's state
// folder). Call before other threads log.
void SetLogFolder(const char* folder);
// out holds 24 bytes.
void GetTimeString(bool with_ms, char* out, bool with_date);
void AppendLogLine(const char* line);

namespace detail {

bool PassesFilter(const LogSettings& s, unsigned module, int level);

// The finished line, cut to buffer size - 1 bytes.
std::string FormatLine(unsigned module, int level, const char* function, int line,
                       const char* message);

// Masks the values that follow password keys (key=value, key: value,
// "key":"value", <Key>value<) so that no secret reaches the file.
std::string MaskSecrets(std::string_view message);

// Appends under the named mutex to folder + "debug.log" and moves the file
// aside when it grew past limit, keeping `kept` of the files moved aside. False when
// the file could not be written.
bool AppendLine(const char* folder, std::string_view line, uint32_t limit,
                unsigned kept = kKeptFiles);

}  // namespace detail
}  // namespace LogTool
