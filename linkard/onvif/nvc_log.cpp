#include "onvif/nvc_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/log_sink.h"
#include "onvif/nvc_device.h"
#include "pt_msg.h"

namespace {

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Without a hook, a line goes to the standard output with the channel prefix
// and the reporting place.
class StdoutSink : public base::LogSink {
public:
    void Write(const base::LogRecord& r) override {
        char out[256];
        // The whole line is cut to 255 characters on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
        snprintf(out, sizeof out, "%s%s [%s:%s:%d]\n",
                 r.level == NVC_CH_MSG ? "Nvc-MSG :" : "Nvc-WARNING *****:", r.text, r.function,
                 base_name(r.file), r.line);
#pragma GCC diagnostic pop
        fputs(out, stdout);
        fflush(stdout);
    }
};

base::LogOutlet& outlet(nvc_channel channel) {
    static StdoutSink stdout_sink;
    static base::LogOutlet msg(&stdout_sink), warning(&stdout_sink);
    return channel == NVC_CH_MSG ? msg : warning;
}

}  // namespace

void nvc_set_msg_hook(nvc_log_hook hook) { outlet(NVC_CH_MSG).Install(base::make_text_sink(hook)); }
void nvc_set_warning_hook(nvc_log_hook hook) {
    outlet(NVC_CH_WARNING).Install(base::make_text_sink(hook));
}

void nvc_log(nvc_channel channel, const char* function, const char* file, int line,
             const char* format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    outlet(channel).Write(channel, function, file, line, text);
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
