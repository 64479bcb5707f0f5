#pragma once
// The client's two log channels, each a base::LogOutlet. Lines go to a hook when one is
// installed, else nowhere: the client never writes to the host's standard streams.
#include <cstddef>
#include <string>

enum nvc_channel { NVC_CH_MSG, NVC_CH_WARNING };

void nvc_log(nvc_channel channel, const char* function, const char* file, int line,
             const char* format, ...) __attribute__((format(printf, 5, 6)));

#define NVC_MSG(...) nvc_log(NVC_CH_MSG, __func__, __FILE__, __LINE__, __VA_ARGS__)
#define NVC_WARN(...) nvc_log(NVC_CH_WARNING, __func__, __FILE__, __LINE__, __VA_ARGS__)

namespace base {
class LogLimit;
}
// A line a peer can repeat at will (a datagram any host may send): at most a burst per
// window of `limit`; the next line written says how many were held back.
void nvc_log_limited(base::LogLimit* limit, nvc_channel channel, const char* function,
                     const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
#define NVC_MSG_LIMITED(limit, ...) \
    nvc_log_limited((limit), NVC_CH_MSG, __func__, __FILE__, __LINE__, __VA_ARGS__)
#define NVC_WARN_LIMITED(limit, ...) \
    nvc_log_limited((limit), NVC_CH_WARNING, __func__, __FILE__, __LINE__, __VA_ARGS__)

// Logs the outcome of a public operation ("<name> failed, err=%d" or "<name> success").
#define nvc_report(err, name) nvc_report_at(err, name, __func__, __FILE__, __LINE__)
int nvc_report_at(int err, const char* name, const char* function, const char* file, int line);

// Copies text into a fixed field of `size` bytes: at most size - 1 bytes, cut at a UTF-8
// character boundary, always terminated.
void nvc_copy(char* dst, size_t size, const char* src);
inline void nvc_copy(char* dst, size_t size, const std::string& src) {
    nvc_copy(dst, size, src.c_str());
}
inline void nvc_copy(char* dst, size_t size, const std::string* src) {
    nvc_copy(dst, size, src ? src->c_str() : "");
}
