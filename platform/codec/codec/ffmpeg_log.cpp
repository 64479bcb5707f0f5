/*
 * Joins the fragments FFmpeg logs into lines and writes them to one process-wide outlet.
 * route_ffmpeg_log installs the sink, then points FFmpeg at callback, which formats each fragment
 * into the calling thread's pending line; emit writes that line at a newline or at the length
 * limit and resets it for the next.
 */
#include "ffmpeg_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/log_sink.h"

extern "C" {
#include <libavutil/log.h>
}

namespace codec {

namespace {

base::DiscardSink g_discard;

base::LogOutlet& outlet() {
    static base::LogOutlet o(&g_discard);
    return o;
}

int level_of(int av_level) {
    if (av_level <= AV_LOG_ERROR) return 1;
    if (av_level <= AV_LOG_WARNING) return 2;
    if (av_level <= AV_LOG_INFO) return 3;
    return 4;
}

// A line longer than this is handed on in pieces rather than held.
constexpr size_t kLongestLine = 4096;

struct Pending {
    std::string text;
    int level = 4;
    std::string component;
    int print_prefix = 1;
};

// Blank lines are dropped. print_prefix is not reset here, because av_log_format_line2 carries it
// from one fragment to the next.
void emit(Pending& p) {
    while (!p.text.empty() && (p.text.back() == '\n' || p.text.back() == '\r')) p.text.pop_back();
    if (!p.text.empty()) outlet().Write(p.level, "FFmpeg", p.component.c_str(), 0, p.text.c_str());
    p.text.clear();
    p.level = 4;
    p.component.clear();
}

void callback(void* avcl, int av_level, const char* format, va_list args) {
    if (av_level > av_log_get_level()) return;
    thread_local Pending pending;
    char piece[1024];
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(avcl, av_level, format, copy, piece, sizeof piece, &pending.print_prefix);
    va_end(copy);
    const int level = level_of(av_level);
    // The most severe fragment decides the line's level: pieces at 3, then 1, go out as 1.
    if (pending.text.empty() || level < pending.level) pending.level = level;
    if (pending.component.empty() && avcl) {
        const AVClass* cls = *static_cast<AVClass**>(avcl);
        if (cls && cls->item_name) pending.component = cls->item_name(avcl);
    }
    for (const char* c = piece; *c; ++c) {
        pending.text += *c;
        if (*c == '\n' || pending.text.size() >= kLongestLine) emit(pending);
    }
}

}  // namespace

void route_ffmpeg_log(std::shared_ptr<base::LogSink> sink) {
    if (!sink) {
        // FFmpeg leaves the callback before the sink goes; installation runs the other way round.
        av_log_set_callback(av_log_default_callback);
        outlet().Install(nullptr);
        return;
    }
    outlet().Install(std::move(sink));
    av_log_set_callback(callback);
}

}  // namespace codec
