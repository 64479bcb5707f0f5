#include "local_paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include "base/name_claim.h"
#include "base/own_file.h"
#include "base/text_cut.h"
#include "language.h"
#include "log/log_tool.h"
#include "shell_util.h"
#include "sys/sys_info.h"
#include "system_config.h"

extern char** environ;

namespace {

void log_path(const char* function, const char* what, const std::string& path) {
    LogTool::WriteLogEx(0, 4, function, __LINE__, "%s: %s", what, path.c_str());
}

// Lexical form of an absolute path: no "." or ".." components, no doubled or
// trailing '/'.
std::string normalise(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The real path of the longest existing prefix of path, with the rest
// appended lexically.
std::string resolve(const std::string& path) {
    std::string p = normalise(path);
    std::string rest;
    for (;;) {
        char buf[PATH_MAX];
        if (realpath(p.c_str(), buf)) return normalise(std::string(buf) + rest);
        if (p == "/") return normalise(rest);
        const size_t cut = p.rfind('/');
        rest = p.substr(cut) + rest;
        p = cut == 0 ? "/" : p.substr(0, cut);
    }
}

bool under(const std::string& base, const std::string& path) {
    if (base == "/") return true;
    return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                            path[base.size()] == '/');
}

// folder + stamp + ext, or with "_n" before ext: the first that neither exists nor another
// writer of the process took, taken from now until its file exists (a recording's file comes
// with its first key frame, a snapshot's once written), so two calls within one second never
// both get it.
std::string unique_name(const std::string& folder, const std::string& stamp,
                        const std::string& ext) {
    return base::claim_name(folder + stamp + ext, {1}).keep();
}

std::string time_stamp(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// <base><device>/CH<n>/ created and checked to stay under base; "" otherwise.
std::string channel_folder(const char* function, const std::string& base_text,
                           const std::string& device_name, int channel) {
    if (base_text.empty() || base_text[0] != '/') {
        log_path(function, "the folder is not absolute", base_text);
        return {};
    }
    const std::string base = AppendBackslash(base_text);
    const std::string folder =
        base + SanitizePathComponent(device_name) + "/CH" + std::to_string(channel + 1) + "/";
    if (!IsPathUnder(base, folder)) {
        log_path(function, "the path leaves its base folder", folder);
        return {};
    }
    CreateMultiDir(folder.c_str());
    // A link planted in the tree after the first check.
    if (!IsDirExist(folder) || !IsPathUnder(base, folder)) {
        log_path(function, "the folder cannot be used", folder);
        return {};
    }
    return folder;
}

std::function<bool(const std::vector<std::string>&)> g_opener;  // GUI thread only

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    // The program is reaped off the GUI thread's way (xdg-open ends at once).
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

std::string SanitizePathComponent(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out += (c < 0x20 || c == 0x7F || c == '/' || c == '\\') ? '_' : c;
    out.resize(base::utf8_cut(out.data(), out.size(), kMaxPathComponent));
    // Trailing spaces and dots make names other tools trim or refuse.
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    if (out.empty()) return "_";
    return out;
}

bool IsPathUnder(const std::string& base, const std::string& path) {
    if (base.empty() || base[0] != '/' || path.empty() || path[0] != '/') return false;
    return under(resolve(base), resolve(path));
}

LocalPathEnv LocalPathEnv::System(CSystemConfig& config) {
    LocalPathEnv env;
    env.space = sys::disk_space;
    env.save = [&config] { return config.SavePath(); };
    env.now = [] { return time(nullptr); };
    env.list_disks = config.ListRecordDisks;
    return env;
}

std::string GetLocalRecordFilePath(CSystemConfig& config, LocalPathEnv& env,
                                   const std::string& device_name, int channel) {
    CheckRecordDiskSpace(config, env);
    const std::string folder =
        channel_folder("GetLocalRecordFilePath", config.LocalRecord, device_name, channel);
    if (folder.empty()) return {};
    return unique_name(folder, time_stamp(env.now()), ".mp4");
}

std::string MoveRecordFileToEndName(const std::string& path, time_t end, int* error) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        if (error) *error = EINVAL;
        return path;
    }
    // Only the writer's own file takes the end: a link, a hard link, a FIFO or a folder that
    // someone put at the begin name (the writer refused to name its file over it) stays there.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !base::own_file(st)) {
        if (error) *error = EEXIST;
        return path;
    }
    const std::string renamed = base::move_to_free_name(
        path, path.substr(0, dot) + "~" + time_stamp(end) + path.substr(dot), {1});
    if (error) *error = renamed.empty() ? (errno ? errno : EIO) : 0;
    return renamed.empty() ? path : renamed;
}

std::string GetCaptureFilePath(const CSystemConfig& config, LocalPathEnv& env,
                               const std::string& device_name, int channel) {
    const std::string folder =
        channel_folder("GetCaptureFilePath", config.LocalPicture, device_name, channel);
    if (folder.empty()) return {};
    return unique_name(folder, time_stamp(env.now()), config.CaptureJPG ? ".jpg" : ".bmp");
}

std::string RecordDiskOf(const std::string& folder, const std::vector<std::string>& disks) {
    if (folder.empty() || folder[0] != '/') return {};
    const std::string f = normalise(folder);
    std::string best;
    for (const auto& d : disks) {
        if (d.empty() || d[0] != '/') continue;
        const std::string n = normalise(d);
        if (under(n, f) && (best.empty() || n.size() > normalise(best).size())) best = d;
    }
    return best;
}

int CheckRecordDiskSpace(CSystemConfig& config, LocalPathEnv& env) {
    std::vector<std::string> disks;
    if (env.list_disks) env.list_disks(disks);
    const int count = std::min<int>(config.RecordDiskCount, int(config.RecordDisks.size()));
    for (int i = 0; i < count; ++i) disks.push_back(config.RecordDisks[size_t(i)].drive);
    const std::string drive = RecordDiskOf(config.LocalRecord, disks);
    if (drive.empty()) return 0;

    // Measured on the disk itself: the record folder may not be made yet (the first
    // recording makes it), and a folder that is not there has no free space to ask for.
    uint64_t free_bytes = 0, total = 0;
    if (env.space && env.space(drive, &free_bytes, &total) && free_bytes >= kRecordDiskMinFree)
        return 1;

    // Only disks the operator ticked take recordings.
    const std::string current = normalise(drive);
    const _drive_t* chosen = nullptr;
    for (int i = 0; i < count && !chosen; ++i) {
        const _drive_t& d = config.RecordDisks[size_t(i)];
        if (!d.enabled || d.drive.empty() || d.drive[0] != '/' || normalise(d.drive) == current)
            continue;
        uint64_t f = 0, t = 0;
        if (env.space && env.space(d.drive, &f, &t) && f >= kRecordDiskMinFree) chosen = &d;
    }
    if (!chosen) {
        if (env.notice) env.notice(GetXmlString(1222));
        return 1;
    }
    const std::string rest =
        normalise(config.LocalRecord).substr(current == "/" ? 0 : current.size());
    const std::string target = normalise(chosen->drive);
    config.LocalRecord = AppendBackslash((target == "/" ? "" : target) + rest);
    if (env.save) env.save();
    if (env.notice) env.notice(drive + GetXmlString(1221) + config.LocalRecord);
    return 1;
}

std::string FormatDiskSize(uint64_t bytes) {
    char buf[32];
    if (bytes >= (1ULL << 30))
        std::snprintf(buf, sizeof buf, "%d GB", int(bytes >> 30));
    else
        std::snprintf(buf, sizeof buf, "%d M", int(bytes >> 20));
    return buf;
}

std::vector<RecordDiskRow> BuildRecordDiskRows(const CSystemConfig& config, LocalPathEnv& env) {
    std::vector<std::string> disks;
    if (env.list_disks) env.list_disks(disks);
    std::vector<RecordDiskRow> rows;
    const int count = std::min<int>(config.RecordDiskCount, int(config.RecordDisks.size()));
    for (const auto& d : disks) {
        RecordDiskRow row;
        row.drive = d;
        if (env.space) env.space(d, &row.free, &row.total);
        for (int i = 0; i < count; ++i) {
            const _drive_t& e = config.RecordDisks[size_t(i)];
            // Mount points are case-sensitive names.
            if (e.enabled == 1 && e.drive == d) row.checked = true;
        }
        rows.push_back(row);
    }
    return rows;
}

void StoreRecordDiskRows(CSystemConfig& config, const std::vector<RecordDiskRow>& rows) {
    config.RecordDisks.clear();
    for (const auto& r : rows)
        if (r.checked) config.RecordDisks.push_back({r.drive, 1});
    config.RecordDiskCount = int(config.RecordDisks.size());
}

bool OpenWithDesktop(const std::string& path) {
    // An absolute path never reads as an option of the handler.
    if (path.empty() || path[0] != '/') return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        log_path("OpenWithDesktop", "no such file or folder", path);
        return false;
    }
    const std::vector<std::string> argv{"xdg-open", path};
    return g_opener ? g_opener(argv) : SpawnDetached(argv);
}

void SetDesktopOpener(std::function<bool(const std::vector<std::string>& argv)> opener) {
    g_opener = std::move(opener);
}
