#include "library_logs.h"

#include "audio/audio_log.h"
#include "base/log_sink.h"
#include "codec/ffmpeg_log.h"
#include "display_log.h"
#include "log/log_tool.h"
#include "marvid.h"

namespace app {

namespace {

// The log's levels rise with importance (1 is what the program treats as an error).
std::shared_ptr<base::LogSink> DebugLogSink(int (*level_of)(int)) {
    return base::make_log_sink([level_of](const base::LogRecord& r) {
        LogTool::WriteLog(0, level_of(r.level), r.function, r.line, "%s%s%s", r.file,
                          r.file[0] ? ": " : "", r.text);
    });
}

}  // namespace

void InstallLibraryLogs(const std::string& folder) {
    glimra::display_log_set_path(folder + "/Glimra.log");
    // FFmpeg: 1 error, 2 warning, 3 information, 4 more verbose, as the log's own.
    codec::route_ffmpeg_log(DebugLogSink([](int level) { return level; }));
    marvid::set_log_sink(DebugLogSink([](int) { return 3; }));
    // The audio layer: 1 a device that does not open, 2 ALSA's own lines behind it.
    audio::set_log_sink(DebugLogSink([](int level) { return level; }));
}

void RemoveLibraryLogs() {
    codec::route_ffmpeg_log(nullptr);
    marvid::set_log_sink(nullptr);
    audio::set_log_sink(nullptr);
    glimra::display_log_set_path("");
}

}  // namespace app
