// The bound of every log file the suite writes, kept by one routine.
//
// A log is its live file, where lines are appended, and the older files it was moved to
// each time it grew past its size, all in one folder. Once the live file holds more than
// `size` bytes it is moved aside under a name its writer makes, and of the older files only
// the newest `kept` stay: the oldest (by the time of their last write, then by name) are
// removed first. A log never takes more than (kept + 1) files of about `size` bytes,
// however long its program runs and however often it starts.
//
// Nothing here locks: a log that several threads or processes write is bounded under the
// lock its writer already takes around a line.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct LogFileBound {
    uint64_t size = 0;  // bytes: a live file holding more is moved aside
    unsigned kept = 0;  // older files that stay (0: the live file is removed instead)
};

// What a log keeps unless its own rule says otherwise: files of 10 MiB, four older ones.
inline constexpr LogFileBound kLogFileBound{10485760, 4};

// The older files of one log: in `folder`, named `prefix`, then a stamp of digits, '-' and
// '.' (possibly empty), then `suffix`.
struct LogFileNames {
    std::string folder;
    std::string prefix;
    std::string suffix;
    bool Matches(std::string_view name) const;
    // The names of the files beside `path` that begin with its name followed by `after`.
    static LogFileNames Beside(const std::string& path, std::string_view after = "",
                               std::string suffix = "");
};

// The older files of a log (full paths), oldest first; `live` is never among them.
std::vector<std::string> log_older_files(const LogFileNames& names, const std::string& live = "");

// Removes the oldest older files until at most `kept` remain; `live` is never removed, nor
// counted, nor is a file `in_use` names (by its full path; a file another process writes).
void log_files_prune(const LogFileNames& names, unsigned kept, const std::string& live = "",
                     const std::function<bool(const std::string&)>& in_use = {});

// The bound, for a live file of `size` bytes (what its writer knows after, or before, a
// write): past bound.size, makes room for one more older file and moves `live` to `aside`,
// never over an existing file. True when the live file was moved (or removed, with kept 0);
// false when it is within its size or the move failed (the name was taken, the folder
// refused it): it stays, and the writer's next call tries again.
bool log_file_bound(const std::string& live, uint64_t size, const std::string& aside,
                    const LogFileNames& older, const LogFileBound& bound);

// `path` + `stamp`, with "-1", "-2" ... put after the stamp while a file of that name
// exists, then `suffix`: a name to move a log aside to within the same second again.
std::string log_aside_name(const std::string& path, const std::string& stamp,
                           const std::string& suffix = "");

// Writes all of `bytes` to `fd` (a log's append), a write cut short by a signal resumed;
// false when the descriptor refused some of it.
bool write_all(int fd, std::string_view bytes);

// A plain text log of one writer (a simulator's command log): lines appended as given and
// written at once; past the bound the file moves to "<path>.<seconds>" (a count after the
// seconds within one second) and a new one begins. Thread-safe.
class LogFile {
public:
    LogFile(std::string path, LogFileBound bound = kLogFileBound);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    // False when the line could not be written.
    bool Append(std::string_view line);
    const std::string& path() const { return path_; }

private:
    const std::string path_;
    const LogFileBound bound_;
    const LogFileNames older_;
    std::mutex lock_;  // one line and its bound at a time
};

}  // namespace base
