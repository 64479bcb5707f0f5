/*
 * Writes a short text report when a fatal signal arrives, then lets that signal end the process.
 * The work is split in two: install() checks the folder, copies the strings and the zone offset
 * into fixed globals and warms up backtrace(), while handler() later combines those globals with
 * the clock and the process id in stack buffers. The put helpers and local_date_name() use plain
 * loops and integer arithmetic, which lets the handler call them where stdio and the time zone
 * functions are off limits.
 */
#include "crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Shared by the folder check, the global copy and the handler's path buffer. A folder that passes
// the check fits g_folder without being cut.
constexpr size_t kPathMax = 4096;
constexpr int kMaxFrames = 64;

// Written by install() before the handler is active, read only by the handler.
char g_folder[kPathMax];
char g_program[256];
bool g_installed = false;
NameStyle g_style = NameStyle::UnixTime;
// Seconds east of UTC, taken at install() because localtime_r() may not be called in a signal
// handler.
long g_gmtoff = 0;
// One report per process: a crash inside the handler only re-raises.
volatile sig_atomic_t g_in_handler = 0;
// A thread that overflowed its own stack has no room left for a handler frame, so the handler gets
// this memory instead.
alignas(16) char g_alt_stack[64 * 1024];

// Appends text to buf at pos without passing cap - 1.
void put(char* buf, size_t cap, size_t& pos, const char* text) {
    while (*text && pos + 1 < cap) buf[pos++] = *text++;
    buf[pos] = 0;
}

// Digits come out lowest first and are then copied in reverse. The do loop makes 0 print as "0". A
// 64-bit value needs at most 20 decimal or 16 hex digits, so 24 are enough, and the two further
// bytes of out hold the "0x".
void put_unsigned(char* buf, size_t cap, size_t& pos, unsigned long long v, unsigned base = 10) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v && n < 24);
    char out[26];
    int o = 0;
    if (base == 16) {
        out[o++] = '0';
        out[o++] = 'x';
    }
    while (n) out[o++] = digits[--n];
    out[o] = 0;
    put(buf, cap, pos, out);
}

// A write may take just part of the text, so the loop continues from where it stopped. An
// interrupted call is repeated; any other error gives up, since the handler has nowhere to report
// it.
void write_all(int fd, const char* text, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= size_t(n);
    }
}

void handler(int sig, siginfo_t* info, void*) {
    if (!g_in_handler) {
        g_in_handler = 1;
        const int saved_errno = errno;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // The 64 extra bytes cover the longest tail: "/crash-", two numbers of up to 20 digits,
        // "-" and ".txt" make 52 characters, plus the terminator.
        char path[kPathMax + 64];
        size_t p = 0;
        put(path, sizeof path, p, g_folder);
        if (g_style == NameStyle::LocalDate) {
            char name[24];
            local_date_name((long long)now.tv_sec + g_gmtoff, name);
            put(path, sizeof path, p, "/");
            put(path, sizeof path, p, name);
        } else {
            put(path, sizeof path, p, "/crash-");
            put_unsigned(path, sizeof path, p, (unsigned long long)now.tv_sec);
            put(path, sizeof path, p, "-");
            put_unsigned(path, sizeof path, p, (unsigned long long)getpid());
            put(path, sizeof path, p, ".txt");
        }
        // With O_EXCL a name already taken makes open() fail. The report is then skipped, but the
        // signal still ends the process below.
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            char head[512];
            size_t h = 0;
            put(head, sizeof head, h, "program: ");
            put(head, sizeof head, h, g_program);
            put(head, sizeof head, h, "\nsignal: ");
            put_unsigned(head, sizeof head, h, (unsigned)sig);
            put(head, sizeof head, h, "\ncode: ");
            // A negative code appears as its unsigned 32-bit value: -6, which Linux sets for
            // raise() and abort(), is written as 4294967290.
            put_unsigned(head, sizeof head, h, info ? (unsigned)info->si_code : 0u);
            put(head, sizeof head, h, "\naddress: ");
            put_unsigned(head, sizeof head, h, info ? (uintptr_t)info->si_addr : 0u, 16);
            put(head, sizeof head, h, "\npid: ");
            put_unsigned(head, sizeof head, h, (unsigned long long)getpid());
            put(head, sizeof head, h, "\ntime: ");
            put_unsigned(head, sizeof head, h, (unsigned long long)now.tv_sec);
            put(head, sizeof head, h, "\nstack:\n");
            write_all(fd, head, h);
            void* frames[kMaxFrames];
            const int n = backtrace(frames, kMaxFrames);
            // Writes straight to the descriptor; backtrace_symbols() would allocate its result
            // with malloc().
            backtrace_symbols_fd(frames, n, fd);
            close(fd);
        }
        errno = saved_errno;
    }
    // The default action ends the process with the signal, as without us.
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so this one stays pending and takes its
    // default action when the handler returns.
    raise(sig);
}

bool make_private_folder(const std::string& folder) {
    if (folder.empty() || folder.size() >= kPathMax) return false;
    // Parents as the user's umask makes them; the last level is ours alone.
    for (size_t i = 1; i < folder.size(); ++i)
        if (folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0700);
    // Errors from the parent levels above are ignored because a missing parent makes this call
    // fail anyway.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // An existing folder is accepted only if it is a real directory owned by the effective user.
    // lstat() looks at a link itself, so a link fails the directory test.
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

void local_date_name(long long local_seconds, char* out) {
    // Days to a civil date (the proleptic Gregorian calendar), integers only.
    long long days = local_seconds / 86400, secs = local_seconds % 86400;
    // Division truncates towards zero, so a time before 1970 borrows a day: -1 becomes day -1,
    // second 86399, that is 23:59:59 on 31 December 1969.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Moves day 0 to 1 March of year 0. With years starting in March, the leap day is the last day
    // of its year and needs no special case in the month formula.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // Takes out the leap days before dividing by 365. For 29 February 2000, doe is 146096, the
    // last day of a 400-year era: (146096 - 100 + 4 - 1) / 365 = 399.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March = 0. For 1 January 1970 doy is 306, so mp is 10, day is 1 and month
    // is 1; January and February then belong to the next calendar year, hence the added 1 below.
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2);
    auto two = [](char* at, long long v) {
        at[0] = char('0' + v / 10 % 10);
        at[1] = char('0' + v % 10);
    };
    out[0] = char('0' + year / 1000 % 10);
    out[1] = char('0' + year / 100 % 10);
    two(out + 2, year % 100);
    out[4] = '-';
    two(out + 5, month);
    out[7] = '-';
    two(out + 8, day);
    out[10] = '_';
    two(out + 11, secs / 3600);
    two(out + 13, secs / 60 % 60);
    two(out + 15, secs % 60);
    const char ext[] = ".dmp";
    // sizeof counts the terminator, so the bytes written end at out[21], which is why 22 are
    // needed.
    for (size_t i = 0; i < sizeof ext; ++i) out[17 + i] = ext[i];
}

bool install(const std::string& folder, const std::string& program_name, NameStyle style) {
    // A refused folder returns before a global changes, so an earlier successful install keeps its
    // settings.
    if (!make_private_folder(folder)) return false;
    g_style = style;
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    g_gmtoff = local.tm_gmtoff;
    std::strncpy(g_folder, folder.c_str(), sizeof g_folder - 1);
    std::strncpy(g_program, program_name.c_str(), sizeof g_program - 1);
    // A repeated call just updates the folder, program name, style and offset; the handler is
    // already in place.
    if (g_installed) return true;
    // backtrace() loads the unwinder on first use, which allocates: do it now,
    // not inside the handler.
    void* warm[2];
    backtrace(warm, 2);
    stack_t ss{};
    ss.ss_sp = g_alt_stack;
    ss.ss_size = sizeof g_alt_stack;
    // Applies to the calling thread only.
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaction(s, &sa, nullptr);
    g_installed = true;
    return true;
}

std::string report_folder() { return g_installed ? std::string(g_folder) : std::string(); }

}  // namespace crash
