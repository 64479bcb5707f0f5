/*
 * Formats log lines and passes them to one of two outlets, chosen by channel, which discard what
 * they get until something is installed. The hook and sink setters replace what an outlet writes
 * to. Plain and limited lines share nvc_log_v and so are formatted alike, and nvc_report_at picks
 * the channel from an error code.
 */
#include "onvif/nvc_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/log_limit.h"
#include "base/log_sink.h"
#include "onvif/nvc_device.h"
#include "pt_msg.h"

namespace {

base::LogOutlet& outlet(nvc_channel channel) {
    // Without a hook the lines go nowhere: the host's standard streams are its
    // own, and nothing the client reports ends the process.
    static base::DiscardSink discard;
    // Both outlets point at discard from their construction, so it has to be declared first.
    static base::LogOutlet msg(&discard), warning(&discard);
    return channel == NVC_CH_MSG ? msg : warning;
}

}  // namespace

void nvc_set_msg_hook(nvc_log_hook hook) { outlet(NVC_CH_MSG).Install(base::make_text_sink(hook)); }
void nvc_set_warning_hook(nvc_log_hook hook) {
    outlet(NVC_CH_WARNING).Install(base::make_text_sink(hook));
}
void nvc_set_log_sink(std::shared_ptr<base::LogSink> sink) {
    outlet(NVC_CH_MSG).Install(sink);
    // The move must come last; the line above still needs the pointer.
    outlet(NVC_CH_WARNING).Install(std::move(sink));
}

namespace {

void nvc_log_v(nvc_channel channel, const char* function, const char* file, int line,
               const char* format, va_list ap) {
    // Longer texts are cut to 255 characters.
    char text[256];
    vsnprintf(text, sizeof text, format, ap);
    outlet(channel).Write(channel, function, file, line, text);
}

}  // namespace

void nvc_log(nvc_channel channel, const char* function, const char* file, int line,
             const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    nvc_log_v(channel, function, file, line, format, ap);
    va_end(ap);
}

void nvc_log_limited(base::LogLimit* limit, nvc_channel channel, const char* function,
                     const char* file, int line, const char* format, ...) {
    uint32_t held = 0;
    if (!limit->Allow(&held)) return;
    if (held) nvc_log(channel, function, file, line, base::LogLimit::kHeldFormat, unsigned(held));
    va_list ap;
    va_start(ap, format);
    nvc_log_v(channel, function, file, line, format, ap);
    va_end(ap);
}

// A null dst is ignored and a null src empties the field.
void nvc_copy(char* dst, size_t size, const char* src) {
    if (dst) pt_copy_text(dst, size, src ? src : "");
}

int nvc_report_at(int err, const char* name, const char* function, const char* file, int line) {
    if (err != 0)
        nvc_log(NVC_CH_WARNING, function, file, line, "%s failed, err=%d", name, err);
    else
        nvc_log(NVC_CH_MSG, function, file, line, "%s success", name);
    // Handed back unchanged so that callers can return the call itself.
    return err;
}
