#include "onvif/nvc_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "onvif/nvc_device.h"
#include "pt_msg.h"

namespace {
nvc_log_hook g_msg_hook;
nvc_log_hook g_warning_hook;

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
}  // namespace

void nvc_set_msg_hook(nvc_log_hook hook) { g_msg_hook = hook; }
void nvc_set_warning_hook(nvc_log_hook hook) { g_warning_hook = hook; }

void nvc_log(nvc_channel channel, const char* function, const char* file, int line,
             const char* format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    nvc_log_hook hook = channel == NVC_CH_MSG ? g_msg_hook : g_warning_hook;
    if (hook) {
        hook(text);
        return;
    }
    char out[256];
    // The whole line is cut to 255 characters on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
    snprintf(out, sizeof out, "%s%s [%s:%s:%d]\n",
             channel == NVC_CH_MSG ? "Nvc-MSG :" : "Nvc-WARNING *****:", text, function,
             base_name(file), line);
#pragma GCC diagnostic pop
    fputs(out, stdout);
    fflush(stdout);
}

void nvc_copy(char* dst, size_t size, const char* src) {
    if (dst) pt_copy_text(dst, size, src ? src : "");
}

int nvc_report_at(int err, const char* name, const char* function, const char* file, int line) {
    if (err != 0)
        nvc_log(NVC_CH_WARNING, function, file, line, "%s failed, err=%d", name, err);
    else
        nvc_log(NVC_CH_MSG, function, file, line, "%s success", name);
    return err;
}
