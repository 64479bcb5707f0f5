#include "file_names.h"

#include <cctype>
#include <cstdio>

#include "local_paths.h"

namespace files {
namespace {

bool AllDigits(const std::string& s, size_t from, size_t count) {
    if (from + count > s.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// The length of the title without its distinguishing suffix ("_<n>" or
// "(<n>)" after `core` characters); npos when what follows is no suffix.
size_t CoreLength(const std::string& title, size_t core) {
    if (title.size() == core) return core;
    if (title.size() < core + 2) return std::string::npos;
    const char open = title[core];
    if (open == '_')
        return AllDigits(title, core + 1, title.size() - core - 1) ? core : std::string::npos;
    if (open == '(' && title.back() == ')' && title.size() >= core + 3)
        return AllDigits(title, core + 1, title.size() - core - 2) ? core : std::string::npos;
    return std::string::npos;
}

std::string Digits(int y, int mo, int d, int h, int mi, int s) {
    char out[64];
    snprintf(out, sizeof out, "%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
    return out;
}

}  // namespace

std::string TimeDigits(time_t t) {
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return Digits(-1, -1, -1, -1, -1, -1);
    return Digits(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string DeviceFolderName(const std::string& address, const std::string& host_name,
                             const std::string& p2p_id, const std::string& name) {
    for (const std::string* s : {&address, &host_name, &p2p_id, &name})
        if (!s->empty()) return SanitizePathComponent(*s);
    return SanitizePathComponent("");
}

std::string RecordTargetPath(const std::string& folder, const std::string& device, int channel,
                             time_t begin, time_t end) {
    return folder + device + "/CH" + std::to_string(channel + 1) + "/" + TimeDigits(begin) + "-" +
           TimeDigits(end) + ".mp4";
}

std::string PictureTargetPath(const std::string& folder, const std::string& device, int channel,
                              time_t when) {
    return folder + device + "/CH" + std::to_string(channel + 1) + "/" + TimeDigits(when) + ".jpg";
}

bool IsRecordFileInRange(const std::string& title, const std::string& b, const std::string& e) {
    if (CoreLength(title, 29) != 29) return false;
    if (!AllDigits(title, 0, 14) || !AllDigits(title, 15, 14)) return false;
    const std::string first = title.substr(0, 14), last = title.substr(15, 14);
    if (!(first < last)) return false;
    return first < e && last > b;
}

bool IsPictureFileInRange(const std::string& title, const std::string& b, const std::string& e) {
    if (CoreLength(title, 14) != 14 || !AllDigits(title, 0, 14)) return false;
    const std::string t = title.substr(0, 14);
    return b <= t && t <= e;
}

}  // namespace files
