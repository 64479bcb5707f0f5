/*
 * Turns log calls into single lines and appends them to a file shared by processes, or hands them
 * to a tracer that sends them to another program's window. A message is filtered by level,
 * formatted, masked and given its header, then written under a named mutex that also covers the
 * size check. The settings are one static object filled once by InitLog, which Settings and
 * SetLogFolder call first, so they work during static initialisation too.
 */
#include "log/log_tool.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <vector>

#include "base/own_file.h"
#include "ipc/copy_data.h"
#include "ipc/named_mutex.h"
#include "textconv/text_convert.h"

namespace LogTool {
namespace {

// These stand before g_initialised because statics of one file are initialised in the order of
// their definition, and InitLog uses all three.
LogSettings g_settings;
CLogTracer g_tracer;
std::once_flag g_init_once;

// Static initialisation fills the settings before the program's own start-up.
[[maybe_unused]] const bool g_initialised = (InitLog(), true);

// The folder of the file that holds this code: a shared library when we are
// linked into one, else the running program.
std::string module_path() {
    Dl_info info{};
    // A name without ".so", or one realpath cannot resolve, falls through to the running program's
    // path.
    if (dladdr(reinterpret_cast<void*>(&GetLogFilePath), &info) && info.dli_fname &&
        std::strstr(info.dli_fname, ".so")) {
        char real[4096];
        if (realpath(info.dli_fname, real)) return real;
    }
    char exe[4096];
    // readlink adds no terminating zero, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = 0;
    return exe;
}

// Buffers hold one byte beyond the cut so that the cut can see whether it
// falls inside a character.
std::string vformat(const char* format, va_list ap) {
    std::vector<char> buf(kBufferSize + 1, 0);
    if (format) std::vsnprintf(buf.data(), buf.size(), format, ap);
    // A cut message never ends in half a character.
    return std::string(buf.data(), Utf8PrefixLength(buf.data(), kBufferSize - 1));
}

void write_formatted(unsigned module, int level, const char* function, int line,
                     const std::string& message) {
    // Only the message is masked, before the header is added; the function name goes in as given.
    std::string finished =
        detail::FormatLine(module, level, function, line, detail::MaskSecrets(message).c_str());
    AppendLogLine(finished.c_str());
}

// Takes unsigned char because isalnum is undefined for negative values, which bytes of UTF-8 text
// can be as plain char.
bool is_key_char(unsigned char c) { return std::isalnum(c) || c == '_'; }

}  // namespace

void InitLog() {
    std::call_once(g_init_once, [] {
        g_settings = LogSettings{};
        g_settings.tracer = &g_tracer;
        GetLogFilePath(g_settings.log_folder, g_settings.log_file_path);
    });
}

const LogSettings& Settings() {
    InitLog();
    return g_settings;
}

// Both buffers must hold 260 bytes. The folder is input and output: an empty one is filled with
// the module's folder, another gets a closing slash.
void GetLogFilePath(char* folder, char* path) {
    if (folder[0]) {
        size_t n = std::strlen(folder);
        // The slash and the zero must both fit: with n = 258 they take bytes 258 and 259, the last
        // two.
        if (folder[n - 1] != '/' && n + 1 < 260) {
            folder[n] = '/';
            folder[n + 1] = 0;
        }
    } else {
        std::string p = module_path();
        // "/opt/app/prog" becomes "/opt/app/". Without a slash npos + 1 wraps to 0 and the whole
        // string goes, leaving a path relative to the working folder.
        p.erase(p.find_last_of('/') + 1);
        SafeStrCopy(folder, 260, p.c_str());
    }
    std::string full = std::string(folder) + kLogFileName;
    SafeStrCopy(path, 260, full.c_str());
}

void SetLogFolder(const char* folder) {
    // Initialising first matters: a later first InitLog would reset the settings and lose this
    // folder.
    InitLog();
    if (!folder || !folder[0]) return;
    SafeStrCopy(g_settings.log_folder, sizeof g_settings.log_folder, folder);
    GetLogFilePath(g_settings.log_folder, g_settings.log_file_path);
}

// The caller's buffer must hold 24 bytes: the longest form, "2016-03-05 08:09:07.123", is 23
// characters and the zero.
void GetTimeString(bool with_ms, char* out, bool with_date) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm t{};
    localtime_r(&tv.tv_sec, &t);
    unsigned y = unsigned(t.tm_year + 1900), mo = unsigned(t.tm_mon + 1), d = unsigned(t.tm_mday);
    unsigned h = unsigned(t.tm_hour), mi = unsigned(t.tm_min), s = unsigned(t.tm_sec);
    unsigned ms = unsigned(tv.tv_usec / 1000);
    if (with_date && with_ms)
        std::snprintf(out, 24, "%04u-%02u-%02u %02u:%02u:%02u.%03u", y, mo, d, h, mi, s, ms);
    else if (with_date)
        std::snprintf(out, 24, "%04u-%02u-%02u %02u:%02u:%02u", y, mo, d, h, mi, s);
    else if (with_ms)
        std::snprintf(out, 24, "%02u:%02u:%02u.%03u", h, mi, s, ms);
    else
        std::snprintf(out, 24, "%02u:%02u:%02u", h, mi, s);
}

// Takes a finished line: no level filter and no masking happen here, and a failed write is not
// reported.
void AppendLogLine(const char* line) {
    const LogSettings& s = Settings();
    detail::AppendLine(s.log_folder, line, s.file_size_limit, s.kept_files);
}

void WriteLog(unsigned module, int level, const char* function, int line, const char* format, ...) {
    // Filtering comes before formatting, so a dropped message costs no formatting.
    if (!detail::PassesFilter(Settings(), module, level)) return;
    try {
        va_list ap;
        va_start(ap, format);
        std::string message = vformat(format, ap);
        va_end(ap);
        write_formatted(module, level, function, line, message);
    } catch (...) {
        // Logging never fails its caller; the message is lost.
    }
}

void WriteLogEx(unsigned module, int level, const char* function, int line, const char* format,
                ...) {
    const LogSettings& s = Settings();
    if (!detail::PassesFilter(s, module, level)) return;
    try {
        va_list ap;
        va_start(ap, format);
        std::string message = vformat(format, ap);
        va_end(ap);
        // The message is already formatted, so it is passed through "%s"; used as a format itself,
        // a percent sign in it would be read as a conversion.
        if (s.trace_on)
            TraceLog(module, level, function, line, "%s", message.c_str());
        else
            write_formatted(module, level, function, line, message);
    } catch (...) {
    }
}

void TraceLog(unsigned module, int level, const char* function, int line, const char* format, ...) {
    const LogSettings& s = Settings();
    if (!s.tracer || !detail::PassesFilter(s, module, level)) return;
    try {
        va_list ap;
        va_start(ap, format);
        std::string message = vformat(format, ap);
        va_end(ap);
        std::string finished =
            detail::FormatLine(module, level, function, line, detail::MaskSecrets(message).c_str());
        s.tracer->Trace(module, level, function, line, finished.c_str());
    } catch (...) {
    }
}

void WriteLog(unsigned module, int level, const wchar_t* function, int line, const wchar_t* format,
              ...) {
    if (!detail::PassesFilter(Settings(), module, level)) return;
    try {
        std::vector<wchar_t> buf(kBufferSize, 0);
        va_list ap;
        va_start(ap, format);
        if (format) std::vswprintf(buf.data(), buf.size(), format, ap);
        va_end(ap);
        // vswprintf reports text that does not fit as an error instead of a cut length, so the end
        // is set by hand before the buffer is converted.
        buf.back() = 0;
        std::string name = function ? WideToUtf8(function) : std::string();
        write_formatted(module, level, name.c_str(), line, WideToUtf8(buf.data()));
    } catch (...) {
    }
}

// Sends a fixed block of 1032 bytes: marker and kind of 4 bytes each in the machine's byte order,
// then 1024 for the text. Returns the receiver's answer, or 0 when the send fails.
int CLogTracer::Trace(unsigned, int, const char*, int, const char* text) {
    uint8_t block[1032] = {};
    uint32_t marker = 0x54524143, kind = 1000;
    std::memcpy(block, &marker, 4);
    std::memcpy(block + 4, &kind, 4);
    SafeStrCopy(reinterpret_cast<char*>(block + 8), 1024, text);
    intptr_t result = 0;
    if (!ipc::send_copy_data(kTraceWindowTitle, 0, block, sizeof block, &result)) return 0;
    return int(result);
}

namespace detail {

// A module level below 8 replaces the global one; 8 or more, or a module number out of range,
// falls back to it. With a global level of 3 and a module level of 1, a level 2 message of that
// module passes.
bool PassesFilter(const LogSettings& s, unsigned module, int level) {
    int threshold = s.global_level;
    if (module < unsigned(kModuleCount) && s.module_levels[module] < 8)
        threshold = s.module_levels[module];
    return level >= threshold;
}

std::string FormatLine(unsigned module, int level, const char* function, int line,
                       const char* message) {
    char time[24];
    GetTimeString(true, time, true);
    std::vector<char> buf(kBufferSize + 1, 0);
    std::snprintf(buf.data(), buf.size(), "[%s][%u][%u][%u][%u][%u|%s|%s]\r\n", time, module,
                  unsigned(level), unsigned(getpid()), unsigned(gettid()), unsigned(line),
                  function ? function : "", message ? message : "");
    // A line too long loses its tail, the closing "\r\n" included; AppendLine then supplies that
    // end before the next line.
    return std::string(buf.data(), Utf8PrefixLength(buf.data(), kBufferSize - 1));
}

// Replaces the value after a password key with three stars, whatever its length: "pwd=abc, x=1"
// becomes "pwd=***, x=1". Keys match in any case and inside longer words; the text around the
// value is copied unchanged.
std::string MaskSecrets(std::string_view m) {
    static constexpr std::string_view kKeys[] = {"password", "passwd", "pwd"};
    std::string out;
    out.reserve(m.size());
    size_t i = 0;
    while (i < m.size()) {
        size_t key_len = 0;
        for (auto k : kKeys) {
            if (m.size() - i >= k.size() &&
                std::equal(k.begin(), k.end(), m.begin() + long(i), [](char a, char b) {
                    // Only the message's character is lowered, so the entries of kKeys must be
                    // lower case.
                    return std::tolower(static_cast<unsigned char>(b)) == a;
                })) {
                key_len = k.size();
                break;
            }
        }
        if (key_len == 0) {
            out += m[i++];
            continue;
        }
        // The key runs on over letters, digits and underscores, then over quotes and spaces, so
        // "pwd_old =" and "\"password\":" both reach their separator.
        size_t j = i + key_len;
        while (j < m.size() && is_key_char(static_cast<unsigned char>(m[j]))) ++j;
        while (j < m.size() && (m[j] == '"' || m[j] == '\'' || m[j] == ' ')) ++j;
        // No separator means plain prose: of "password is wrong" the part "password " is copied
        // and the scan goes on at "is".
        if (j >= m.size() || (m[j] != '=' && m[j] != ':' && m[j] != '>')) {
            out.append(m.substr(i, j - i));
            i = j;
            continue;
        }
        bool xml = m[j] == '>';
        ++j;
        while (j < m.size() && m[j] == ' ') ++j;
        char quote = 0;
        // The opening quote is copied with the key, and the value then ends only at the same
        // quote, so spaces and commas inside it are masked too. Without a closing quote the rest
        // of the message is masked.
        if (j < m.size() && (m[j] == '"' || m[j] == '\'')) quote = m[j++];
        out.append(m.substr(i, j - i));
        size_t v = j;
        while (v < m.size()) {
            char c = m[v];
            if (quote ? c == quote
                : xml ? c == '<'
                      : (c == ' ' || c == ',' || c == ';' || c == '&' || c == ']' || c == ')' ||
                         c == '}' || c == '<' || c == '\r' || c == '\n' || c == '\t' || c == '"' ||
                         c == '\''))
                break;
            ++v;
        }
        if (v > j) out += "***";
        // Resumes at the character that ended the value, so the main loop copies it.
        i = v;
    }
    return out;
}

// The folder must end in a slash, as the file name is joined straight to it. The file is opened
// anew for each line under the mutex, so a file moved aside by another process is not written to
// further.
bool AppendLine(const char* folder, std::string_view line, uint32_t limit, unsigned kept) {
    // Never destroyed: destructors of static objects log on their way out and
    // must still be serialised after this function's statics are gone.
    static ipc::NamedMutex& mutex = *new ipc::NamedMutex(kMutexName);
    std::string path = std::string(folder) + kLogFileName;
    std::lock_guard lock(mutex);
    // Only a file of the log's own: what else stands at its name (a link, a hard link, a FIFO,
    // a folder, another user's file) is not written through.
    int fd = base::append_own_file(AT_FDCWD, path, 0644, O_RDWR);
    if (fd < 0) return false;
    // A writer killed inside its write leaves a line without its end; the next line (ours)
    // would be glued to it, so the end is supplied first, in the same write.
    std::string out;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        char tail[2] = {};
        // A file of one byte is read from offset 0, since size minus 2 would be negative.
        off_t at = st.st_size >= 2 ? st.st_size - 2 : 0;
        ssize_t got = pread(fd, tail, size_t(st.st_size - at), at);
        std::string_view end(tail, got > 0 ? size_t(got) : 0);
        // After "abc" a full "\r\n" is added, after "abc\r" only "\n". A failed read leaves the
        // view empty and adds nothing.
        if (!end.empty() && !end.ends_with("\r\n")) out = end.back() == '\r' ? "\n" : "\r\n";
    }
    out.append(line);
    const bool ok = base::write_all(fd, out);
    off_t size = lseek(fd, 0, SEEK_CUR);
    close(fd);
    // The size is checked after the write, so a file may pass the limit by its last line before it
    // is moved aside.
    if (size > 0 && uint64_t(size) > limit) {
        char aside[300];
        std::snprintf(aside, sizeof aside, "%s%s.%u", folder, kLogFileName,
                      unsigned(uint32_t(time(nullptr))));
        // A move that finds its name taken is retried by the next append.
        base::log_file_bound(path, uint64_t(size), aside, base::LogFileNames::Beside(path, "."),
                             {limit, kept});
    }
    // Tells only whether the line was written; the outcome of the move does not count.
    return ok;
}

}  // namespace detail
}  // namespace LogTool
