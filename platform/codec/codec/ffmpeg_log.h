// FFmpeg's own log lines (decoder warnings, broken streams) into a log sink.
// FFmpeg has one callback for the whole process, so only a program sets it,
// once at start; libraries never touch it. Lines keep FFmpeg's own level
// filter (av_log_set_level) and are handed on whole: the pieces FFmpeg prints
// for one line are joined first, per thread.
#pragma once

#include <memory>

namespace base {
class LogSink;
}

namespace codec {

// Levels in the records: 1 error (and worse), 2 warning, 3 information,
// 4 everything more verbose. The record's function is "FFmpeg", its file the
// reporting component's class name ("h264", "rtsp"...) when FFmpeg gives one.
// nullptr gives FFmpeg back its default callback (the standard error stream).
void route_ffmpeg_log(std::shared_ptr<base::LogSink> sink);

}  // namespace codec
