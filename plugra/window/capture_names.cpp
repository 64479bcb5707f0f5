/*
 * Builds, claims and reads back the paths of pictures and recordings. A caller forms a path with
 * CapturePath or RecordPath, has its folders made by CreateFolders and only then claims a free
 * name, since the claim needs the folder. Once a recording has ended, EndedRecordPath adds the
 * stop time and MoveToFinalName moves the file there. The replaceable clock is state shared
 * between threads, so it is atomic.
 */
#include "capture_names.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <regex>

#include "base/name_claim.h"
#include "base/own_folder.h"
#include "local_storage.h"

namespace plugra {

namespace {

// The tail fits its buffer because SafeImageName caps the name: with a four-digit year it is 12
// characters of date and slashes, at most 32 of name, 8 of "T-" and time and 4 of extension, 56 in
// all.
std::string dated(const std::string& folder, const char* tree, const std::string& name,
                  const LocalTime& t, const char* ext) {
    char tail[96];
    snprintf(tail, sizeof tail, "/%04d-%02d-%02d/%sT-%02d%02d%02d.%s", t.year, t.month, t.day,
             SafeImageName(name).c_str(), t.hour, t.minute, t.second, ext);
    return folder + "/" + tree + tail;
}

std::atomic<time_t (*)()> g_clock{nullptr};

}  // namespace

void SetNameClock(time_t (*now)()) { g_clock = now; }

LocalTime NowLocal() {
    time_t (*clock)() = g_clock.load();
    time_t now = clock ? clock() : time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string SafeImageName(const std::string& name) {
    std::string out;
    for (char c : name) {
        // Plain ASCII ranges do not depend on the locale; each byte of a multi-byte UTF-8
        // character falls outside them and is dropped.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (ok && out.size() < kNameMax) out += c;
    }
    return out.empty() ? "T" : out;
}

std::string CapturePath(const std::string& folder, const std::string& name, const LocalTime& t) {
    return dated(folder, "CaptureFiles", name, t, "jpg");
}

std::string RecordPath(const std::string& folder, const std::string& name, const LocalTime& t) {
    return dated(folder, "RecordFiles", name, t, "avi");
}

std::string EndedRecordPath(const std::string& path, const LocalTime& stop) {
    // An empty result tells the caller that there is no ending to replace.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".avi") != 0) return {};
    char tail[32];
    snprintf(tail, sizeof tail, "-%02d%02d%02d.avi", stop.hour, stop.minute, stop.second);
    return path.substr(0, path.size() - 4) + tail;
}

std::string NameOfRecordFile(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // "_<n>" marks a name taken in the same second, after the begin, the end, or both.
    static const std::regex pattern(R"(^(.*)T-\d{6}(_\d+)*(-\d{6})?(_\d+)*\.[A-Za-z0-9]+$)");
    std::smatch m;
    if (!std::regex_match(file, m, pattern)) return {};
    return m[1].str();
}

bool RunningRecordName(const std::string& file, int* hour, int* minute, int* second) {
    static const std::regex pattern(R"(^.*T-(\d\d)(\d\d)(\d\d)(_\d+)*\.avi$)");
    std::smatch m;
    if (!std::regex_match(file, m, pattern)) return false;
    *hour = std::stoi(m[1].str());
    *minute = std::stoi(m[2].str());
    *second = std::stoi(m[3].str());
    // A second of 60 is let through, as localtime_r can report a leap second.
    return *hour < 24 && *minute < 60 && *second < 61;
}

std::string UniquePath(const std::string& path) { return base::claim_name(path).keep(); }

std::string CreateFolders(const std::string& storage, const std::string& file_path) {
    const size_t name = file_path.rfind('/');
    std::string why;
    const int folder = name == std::string::npos
                           ? -1
                           : OpenControlFolders(storage, file_path.substr(0, name), &why);
    // The folder check's own reason wins; the fallback text serves a path without a slash.
    if (folder < 0) return why.empty() ? file_path + " names no folder" : why;
    why = base::file_refused(folder);
    close(folder);
    return why.empty() ? why : file_path.substr(0, name) + ": " + why;
}

std::string MoveToFinalName(const std::string& from, const std::string& to) {
    return base::move_to_free_name(from, to);
}

}  // namespace plugra
