/*
 * Small helpers over POSIX calls and the standard library for paths, local time, the host's
 * address and checks of typed text; each can be called alone and in any order. Between calls only
 * the program folder and the compiled patterns are kept. The folder helpers rely on the trailing
 * '/': CreateMultiDir adds one so that its walk also reaches the last folder. Failures come back
 * as false, 0 or an empty string.
 */
#include "shell_util.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>

#include "base/xdg_folder.h"
#include "textconv/text_convert.h"
#include "xmldom/xml_dom.h"

namespace {

std::string exe_folder() {
    char exe[1024];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    // readlink writes no ending zero, so the text is built from the length it returns.
    std::string p(exe, size_t(n));
    return p.substr(0, p.rfind('/') + 1);
}

// The standard matcher recurses once per character and overflows the stack on
// texts of some ten thousand characters; no address, host name or e-mail
// address is longer than this.
constexpr size_t kMaxFormText = 255;

bool whole_match(const char* text, const std::regex& re) {
    return text && std::strlen(text) <= kMaxFormText && std::regex_match(text, re);
}

}  // namespace

bool IsFileExist(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsDirExist(const std::string& path) {
    if (path.empty()) return false;
    std::string p = path;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetParentDir(const std::string& path) {
    size_t pos = path.rfind('/');
    // "/a/b" gives "/a", while "/a" gives "" and not "/".
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

bool CreateMultiDir(const char* path) {
    if (!path) return false;
    std::string p = AppendBackslash(path);
    // The root of an absolute path needs no creating; a relative path's first
    // folder does.
    size_t start = p.empty() || p[0] != '/' ? 0 : 1;
    // For "/a/b" the text is "/a/b/" and the parts tried are "/a" and "/a/b", parents first since
    // mkdir makes one level. An empty path has no part and returns true.
    for (size_t pos = p.find('/', start); pos != std::string::npos; pos = p.find('/', pos + 1)) {
        std::string part = p.substr(0, pos);
        if (IsDirExist(part) || mkdir(part.c_str(), 0755) == 0) continue;
        const int made = errno;  // why, unless another writer made it meanwhile
        if (IsDirExist(part)) continue;
        // The stat in IsDirExist may have overwritten errno.
        errno = made;
        return false;
    }
    return true;
}

// An empty path stays empty, so an unknown folder does not become the root.
std::string AppendBackslash(const std::string& path) {
    return (path.empty() || path.back() == '/') ? path : path + '/';
}

std::string GetModuleDir() {
    static const std::string dir = exe_folder();
    return dir;
}

std::string GetAppDataDir() { return AppendBackslash(base::xdg_folder(base::XdgFolder::config)); }

std::string GetUserDataDir() { return AppendBackslash(base::xdg_folder(base::XdgFolder::data)); }

std::string GetAppDirectory() { return exe_folder(); }

bool SplitLocalTime(int64_t time, int* year, int* month, int* day, int* hour, int* minute,
                    int* second) {
    time_t t = time_t(time);
    tm lt{};
    // The first test catches a time_t too narrow for the value. On failure the outputs are left
    // untouched.
    if (int64_t(t) != time || !localtime_r(&t, &lt)) return false;
    *year = lt.tm_year + 1900;
    *month = lt.tm_mon + 1;
    *day = lt.tm_mday;
    *hour = lt.tm_hour;
    *minute = lt.tm_min;
    *second = lt.tm_sec;
    return true;
}

uint32_t GetLocalIPv4() {
    char host[225] = {};
    if (gethostname(host, sizeof host - 1) != 0) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return 0;
    uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(res);
    return ip;
}

// The limits are tested before rounding: 1536 gives "1.50 KB", 1048575 still "1024.00 KB"; a
// negative count falls into the Byte case.
std::string FormatSizeText(int32_t bytes) {
    char buf[64];
    if (bytes < 1024)
        std::snprintf(buf, sizeof buf, "%d Byte", bytes);
    else if (bytes < 0x100000)
        std::snprintf(buf, sizeof buf, "%.2f KB", bytes / 1024.0);
    else if (bytes < 0x40000000)
        std::snprintf(buf, sizeof buf, "%.2f MB", bytes / 1048576.0);
    else
        std::snprintf(buf, sizeof buf, "%.2f GB", bytes / 1073741824.0);
    return buf;
}

int IsDigitString(const char* text) {
    if (!text || !*text) return 0;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return 0;
    return 1;
}

int IsMobileNumber(const char* text) {
    if (!IsDigitString(text)) return 0;
    std::string n = text;
    if (n.size() == 12) {
        // Only the trunk prefix "0" of a 12-digit number is dropped, so a bare
        // 11-digit mobile number is checked as one.
        if (n[0] != '0') return 0;
        n.erase(0, 1);
    }
    if (n.size() == 11) {
        // Both sides have three digits, so text order is number order.
        std::string head = n.substr(0, 3);
        return (head >= "130" && head <= "139") || (head >= "150" && head <= "169") ||
               (head >= "180" && head <= "189");
    }
    // Lengths other than 11 and 12 arrive here, and need the prefix 106 and at least 7 digits.
    return n.compare(0, 3, "106") == 0 && n.size() > 6;
}

bool IsValidIP(const char* text) {
    static const std::regex re(R"(((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\.){3})"
                               R"((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9]))");
    return whole_match(text, re);
}

bool IsValidDomain(const char* text) {
    static const std::regex re(R"(([0-9A-Za-z\-_\.]+)\.([0-9a-z]+\.[a-z]{2,3}(\.[a-z]{2})?))");
    return whole_match(text, re);
}

bool IsValidEmail(const char* text) {
    static const std::regex re(R"(([0-9A-Za-z\-_\.]+)@([0-9a-z]+\.[a-z]{2,3}(\.[a-z]{2})?))");
    return whole_match(text, re);
}

// Empty text passes here, unlike in IsDigitString; null does not.
int IsAlphaNumericText(const char* text) {
    if (!text) return 0;
    // Every character counts, the first one too.
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 0;
    }
    return 1;
}

bool LoadXmlDocument(xmldom::Document& document, const std::string& source, bool from_file,
                     const xmldom::Limits& limits) {
    return from_file ? document.load_file(source, limits) : document.load_text(source, limits);
}
