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

// The end of the suffixes that keep files of equal times apart, from `at` on: "_<n>" and,
// with `parts`, "(<n>)", any number of them (a second recording of a second, whose end then
// takes "_<n>" too; a download's free name, whose further parts the library marks "(<n>)").
// A "_" or "(" that begins no such suffix ends them where it stands.
size_t SuffixesEnd(const std::string& title, size_t at, bool parts) {
    for (;;) {
        if (at >= title.size()) return at;
        const char open = title[at];
        if (open != '_' && !(parts && open == '(')) return at;
        size_t d = at + 1;
        while (d < title.size() && isdigit(static_cast<unsigned char>(title[d]))) ++d;
        if (d == at + 1) return at;
        if (open == '(') {
            if (d >= title.size() || title[d] != ')') return at;
            ++d;
        }
        at = d;
    }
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

bool RecordTitleTimes(const std::string& title, std::string* begin, std::string* end) {
    if (!AllDigits(title, 0, 14)) return false;
    // A recording that began in the same second as another took "_<n>" before its end.
    const size_t sep = SuffixesEnd(title, 14, false);
    if (sep >= title.size() || !AllDigits(title, sep + 1, 14)) return false;
    if (SuffixesEnd(title, sep + 15, true) != title.size()) return false;
    if (begin) *begin = title.substr(0, 14);
    if (end) *end = title.substr(sep + 1, 14);
    return true;
}

bool UnfinishedRecordTitle(const std::string& title, std::string* begin) {
    if (!AllDigits(title, 0, 14) || SuffixesEnd(title, 14, false) != title.size()) return false;
    if (begin) *begin = title.substr(0, 14);
    return true;
}

bool IsRecordFileInRange(const std::string& title, const std::string& b, const std::string& e) {
    std::string first, last;
    if (!RecordTitleTimes(title, &first, &last) || last < first) return false;
    // Begun and ended within one second: it lies at that second, as a picture does.
    if (first == last) return b <= first && first <= e;
    return first < e && last > b;
}

bool PictureTitle(const std::string& title) {
    return AllDigits(title, 0, 14) && SuffixesEnd(title, 14, true) == title.size();
}

bool IsPictureFileInRange(const std::string& title, const std::string& b, const std::string& e) {
    if (!PictureTitle(title)) return false;
    const std::string t = title.substr(0, 14);
    return b <= t && t <= e;
}

}  // namespace files
