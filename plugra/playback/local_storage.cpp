/*
 * Lists, searches, deletes and opens stored recordings and pictures, and hands them out as text
 * records, a page at a time. List and Search fill files_ through ListedFiles, FirstPage and
 * NextPage cut it into pages, and Entry turns each path into a record with its picture in base64.
 * NextPage depends on the kind_, files_ and page counters left by the last List or Search. Folders
 * are reached through OpenControlFolders, and the files in them are then checked, read or deleted
 * relative to the descriptor it returns. File names carry the data: the name builders and
 * ParseStoredName must agree on one format.
 */
#include "local_storage.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/base64.h"
#include "base/own_folder.h"
#include "base/text_cut.h"

namespace plugra {
namespace {

bool Digits(std::string_view s) {
    // An empty text is refused explicitly, because all_of is true for an empty range.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HHMMSS" -> seconds of the day, -1 when it is no time.
int ClockSeconds(std::string_view s) {
    if (s.size() != 6 || !Digits(s)) return -1;
    const int h = (s[0] - '0') * 10 + (s[1] - '0');
    const int m = (s[2] - '0') * 10 + (s[3] - '0');
    const int sec = (s[4] - '0') * 10 + (s[5] - '0');
    // 235959 gives 23 * 3600 + 59 * 60 + 59 = 86399, while 240000 gives -1.
    if (h > 23 || m > 59 || sec > 59) return -1;
    return h * 3600 + m * 60 + sec;
}

// Expects six characters, which ParseStoredName has checked with ClockSeconds before it calls
// this: "081530" becomes "08:15:30".
std::string ColonTime(std::string_view s) {
    return std::string(s.substr(0, 2)) + ":" + std::string(s.substr(2, 2)) + ":" +
           std::string(s.substr(4, 2));
}

bool EndsWith(std::string_view s, std::string_view tail) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than tail.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Entries of a folder (a descriptor) in ascending name order, each as it stands there: a link
// is neither file nor folder.
struct DirEntry {
    std::string name;
    bool dir = false, file = false;
};
// `fd` stays open and remains the caller's. A folder that cannot be opened gives an empty list,
// just as an empty folder does.
std::vector<DirEntry> ReadFolder(int fd) {
    std::vector<DirEntry> out;
    // A descriptor of its own: reading moves no offset of `fd`.
    const int own = fd < 0 ? -1 : openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return out;
    DIR* d = fdopendir(own);
    if (!d) {
        // On success the DIR owns the descriptor and closedir closes it; after a failure it must
        // be closed here.
        close(own);
        return out;
    }
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // An entry that disappears between readdir and this call is skipped.
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out.push_back({name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode)});
    }
    closedir(d);
    // readdir promises no order. List's reversal and RemoveLastEmptyFolder's choice of the last
    // folder both build on this sorting.
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

// Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string DirName(const std::string& path) {
    const size_t k = path.rfind('/');
    return k == 0 ? std::string("/") : path.substr(0, k);
}

// The bytes of the picture `name` in the folder `dir`, read-only and without following a link;
// false when it cannot be read or is too large for the page.
bool ReadPicture(int dir, const std::string& name, std::string* bytes) {
    // O_NONBLOCK keeps the open from waiting when the name belongs to a FIFO; the fstat below then
    // turns it down.
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Asked of the open descriptor, so the type and size are those of the very file that is read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxPictureBytes) {
        close(fd);
        return false;
    }
    bytes->resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    // A file that became shorter after fstat yields just the bytes that were read.
    bytes->resize(got);
    return true;
}

// True means that the second fork worked, not that the program started: a failing execvp ends only
// the grandchild, whose exit code is not collected here.
bool SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer. The others point into argv's
    // strings, which stay alive during the call.
    args.push_back(nullptr);
    // Twice forked, so the program is nobody's child to wait for.
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            // Keeps the started program from inheriting the open files and sockets of this
            // process; 0, 1 and 2 stay open.
            close_range(3, ~0U, 0);
            execvp(args[0], args.data());
            // _exit rather than exit, so the forked copy neither runs the exit handlers nor
            // flushes stdio buffers it shares in content with the parent.
            _exit(127);
        }
        // The middle process ends at once, so the wait below is short and its exit code reports
        // whether the second fork worked.
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would stay unreaped and status
    // unset.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool ParseDay(std::string_view text, int* year, int* month, int* day) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // With only digits in the three parts, the stoi calls below cannot throw.
    if (!Digits(text.substr(0, 4)) || !Digits(text.substr(5, 2)) || !Digits(text.substr(8, 2)))
        return false;
    const int y = std::stoi(std::string(text.substr(0, 4)));
    const int m = std::stoi(std::string(text.substr(5, 2)));
    const int d = std::stoi(std::string(text.substr(8, 2)));
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // 2024-02-29 passes and 2023-02-29 fails. The outputs are written only after this last test,
    // so a failure leaves them as they were.
    if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    *year = y, *month = m, *day = d;
    return true;
}

// Returns a descriptor that the caller must close, or -1. Callers treat an empty `why` after a
// failure as nothing to report.
int OpenControlFolders(const std::string& storage, const std::string& folder, std::string* why,
                       base::Missing missing) {
    if (storage.empty() || storage[0] != '/') {
        *why = "there is no storage folder";
        return -1;
    }
    // The closing slash makes the prefix test stop at a folder boundary: with storage "/a/b", the
    // folder "/a/bc" does not pass as lying below it.
    const std::string below = storage.back() == '/' ? storage : storage + "/";
    if (folder != storage && folder.compare(0, below.size(), below) != 0) {
        *why = folder + " lies outside the storage folder " + storage;
        return -1;
    }
    // Only the part below the storage folder: "/a/b/x/y" under "/a/b" leaves "x/y", and the
    // storage folder itself leaves nothing.
    const std::string_view levels =
        folder == storage ? std::string_view() : std::string_view(folder).substr(below.size());
    return base::open_own_folders(storage, levels, 0700, why, missing);
}

Listing ListedFiles(const std::string& storage, const std::string& files, bool records,
                    std::string_view first_day, std::string_view last_day) {
    // Paths come out in ascending order of day and then name. Folders that could not be entered
    // are reported in `refused`, while the rest of the listing goes on.
    Listing out;
    if (files.empty()) return out;
    const std::string tree = files + "/" + (records ? kRecordFiles : kCaptureFiles);
    std::string why;
    const int tree_fd = OpenControlFolders(storage, tree, &why, base::Missing::none);
    if (tree_fd < 0) {
        if (!why.empty()) out.refused.push_back(std::move(why));
        return out;
    }
    // Day folders are named YYYY-MM-DD, so their names order as their days.
    int y, m, d;
    for (const DirEntry& day : ReadFolder(tree_fd)) {
        if (!ParseDay(day.name, &y, &m, &d)) continue;
        // Both bounds are included, an empty first_day switches the filter off, and a first_day
        // later than last_day lets no folder through.
        if (!first_day.empty() && (day.name < first_day || day.name > last_day)) continue;
        const std::string shown = tree + "/" + day.name;
        const int day_fd =
            base::open_own_folder(tree_fd, day.name, 0700, shown, &why, base::Missing::none);
        if (day_fd < 0) {
            if (!why.empty()) out.refused.push_back(std::move(why));
            continue;
        }
        for (const DirEntry& e : ReadFolder(day_fd)) {
            const ParsedName p =
                records ? ParseRecordName(day.name, e.name) : ParseCaptureName(day.name, e.name);
            std::string path = shown + "/" + e.name;
            // Only regular files with a name that parses and a path in valid UTF-8 are listed, so
            // links and foreign files drop out silently.
            if (e.file && p.ok && base::utf8_well_formed(path.data(), path.size()))
                out.files.push_back(std::move(path));
        }
        close(day_fd);
    }
    close(tree_fd);
    return out;
}

std::string DayFolderName(int year, int month, int day) {
    char buf[32];
    // The zero padding gives the ten characters ParseDay asks for and keeps name order equal to
    // date order.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

// Where the "_<n>" marks that end at `end` of `stem` begin, `end` without one. A writer that
// finds its name taken (a second recording or picture in the same second) puts "_2", "_3" ...
// before the extension, and the end of a record moved onto a name that is taken gets one too:
// "NAMET-HHMMSS_2-HHMMSS_2.avi".
static size_t FreeMarkStart(std::string_view stem, size_t end) {
    // Each round strips one mark. For "cam1T-081530_2" end goes from 14 to 12; the next round
    // finds a dash before the digits and returns 12.
    for (;;) {
        size_t d = end;
        while (d > 0 && stem[d - 1] >= '0' && stem[d - 1] <= '9') --d;
        // d < 2 demands a character before the underscore, so a stem that is nothing but "_2" is
        // not stripped to nothing.
        if (d == end || d < 2 || stem[d - 1] != '_') return end;
        end = d - 1;
    }
}

// NAMET-HHMMSS[-HHMMSS] or the older HHMMSS[-HHMMSS] before the extension, the new forms
// with the writers' "_<n>" marks after either time; records carry the end time (a record
// still being written has none yet).
static ParsedName ParseStoredName(std::string_view day, std::string_view file, std::string_view ext,
                                  bool record) {
    // Returned as it is, without ok set, by each early exit below.
    ParsedName p;
    int y, m, d;
    if (!ParseDay(day, &y, &m, &d) || !EndsWith(file, ext)) return p;
    const std::string_view stem = file.substr(0, file.size() - ext.size());
    const size_t n = stem.size();
    auto time_at = [&](size_t at) { return at + 6 <= n && ClockSeconds(stem.substr(at, 6)) >= 0; };
    // "T-HHMMSS" ending at `to`.
    auto begin_ends = [&](size_t to) {
        // "T-" and six digits take eight characters; the size test keeps to - 8 from wrapping.
        return to >= 8 && stem.substr(to - 8, 2) == "T-" && time_at(to - 6);
    };
    const size_t last = FreeMarkStart(stem, n);
    std::string_view start, end;
    // Looks for an end time in front of `last`. In "cam1T-081530_2-081610_2" last is 21, the dash
    // is at 14 and first becomes 12, past the start time's own mark.
    const size_t first = last >= 7 && stem[last - 7] == '-' && time_at(last - 6)
                             ? FreeMarkStart(stem, last - 7)
                             : std::string_view::npos;
    // In a name with a start time only, the dash found above is the one in "T-". The character
    // before `first` is then a T and no digit, so begin_ends fails and the next branch takes the
    // name.
    if (record && first != std::string_view::npos && begin_ends(first)) {
        p.name = std::string(stem.substr(0, first - 8));
        start = stem.substr(first - 6, 6);
        end = stem.substr(last - 6, 6);
    } else if (begin_ends(last)) {
        p.name = std::string(stem.substr(0, last - 8));
        start = stem.substr(last - 6, 6);
    } else if (record && n == 13 && stem[6] == '-') {
        // The older form has no name, so p.name stays empty. It must be tried after the new ones:
        // "cam12T-081530" also has 13 characters and a dash at index 6.
        start = stem.substr(0, 6);
        end = stem.substr(7, 6);
    } else if (!record && n == 6) {
        start = stem;
    } else {
        return p;
    }
    const int s0 = ClockSeconds(start);
    // Without an end time the length is a harmless 0 here, and alltime below is left empty instead
    // of "0".
    const int s1 = end.empty() ? s0 : ClockSeconds(end);
    if (s0 < 0 || s1 < 0) return p;
    int length = s1 - s0;
    // From 23:59:50 to 00:00:10 the difference is 10 - 86390 = -86380, which becomes 20 seconds.
    if (length < 0) length += 24 * 3600;  // ran past midnight
    p.date = std::string(day);
    p.time = ColonTime(start);
    p.alltime = end.empty() ? std::string() : std::to_string(length);
    p.ok = true;
    return p;
}

ParsedName ParseRecordName(std::string_view day, std::string_view file) {
    return ParseStoredName(day, file, ".avi", true);
}

ParsedName ParseCaptureName(std::string_view day, std::string_view file) {
    return ParseStoredName(day, file, ".jpg", false);
}

static std::string Hms(int h, int m, int s) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", h % 100, m % 100, s % 100);
    return buf;
}

std::string RecordFileName(std::string_view name, int h, int m, int s) {
    // With a name that SafeImageName leaves as "cam1", 8:15:30 gives "cam1T-081530.avi", the form
    // ParseStoredName reads as a record without an end time.
    return SafeImageName(name) + "T-" + Hms(h, m, s) + ".avi";
}

std::string ClosedRecordFileName(std::string_view open_name, int h, int m, int s) {
    // A name with another extension comes back unchanged. Otherwise the end time goes before the
    // extension: "cam1T-081530.avi" closed at 8:16:10 becomes "cam1T-081530-081610.avi".
    if (!EndsWith(open_name, ".avi")) return std::string(open_name);
    return std::string(open_name.substr(0, open_name.size() - 4)) + "-" + Hms(h, m, s) + ".avi";
}

std::string CaptureFileName(std::string_view name, int h, int m, int s) {
    return SafeImageName(name) + "T-" + Hms(h, m, s) + ".jpg";
}

std::string EscapeRecordText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // unsigned char matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and
    // fall under the control character test.
    for (unsigned char c : text) {
        // The record's values stand in single quotes, so an unescaped quote or backslash would end
        // or alter the value.
        if (c == '\\' || c == '\'' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string PictureRecord(std::string_view base64, std::string_view page_path,
                          const ParsedName& parsed) {
    std::string r = "{'base64Stream':'";
    r += EscapeRecordText(base64);
    r += "','path':'" + EscapeRecordText(page_path);
    r += "','imagename':'" + EscapeRecordText(parsed.name);
    r += "','date':'" + EscapeRecordText(parsed.date);
    r += "','time':'" + EscapeRecordText(parsed.time);
    r += "','alltime':'" + EscapeRecordText(parsed.alltime);
    // The trailing comma is part of the record, since Page joins records by simply appending them.
    r += "'},";
    return r;
}

CLocalStorage::CLocalStorage(StorageFolder& folder) : folder_(folder) {
    // The default launcher; OpenFolder calls through this member, so another callable can take its
    // place.
    run_program = SpawnDetached;
}

// The result is at least 1 even with no files, because FirstPage divides by it.
size_t CLocalStorage::PageSize() const {
    // 0 (not set yet) or less: the whole listing is one page.
    return page_size_ > 0 ? size_t(page_size_) : std::max<size_t>(files_.size(), 1);
}

void CLocalStorage::Log(const std::string& line) const {
    if (log && !line.empty()) log(line);
}

std::string CLocalStorage::List(Kind kind) {
    kind_ = kind;
    Listing listed = ListedFiles(folder_.Dir(), folder_.Files(), kind == Kind::Records);
    for (const std::string& why : listed.refused) Log("listing: " + why + ": nothing in it listed");
    files_ = std::move(listed.files);
    // ListedFiles returns ascending names, so the reversal puts the latest day first. Search
    // leaves its results ascending.
    std::reverse(files_.begin(), files_.end());
    return FirstPage(kind, true);
}

std::string CLocalStorage::Search(Kind kind, std::string_view start, std::string_view end) {
    kind_ = kind;
    // Cleared before the dates are checked, so an invalid date gives an empty result and not the
    // pages of an earlier listing. y, m and d are needed only as outputs of ParseDay.
    files_.clear();
    int y, m, d;
    if (ParseDay(start, &y, &m, &d) && ParseDay(end, &y, &m, &d)) {
        Listing listed =
            ListedFiles(folder_.Dir(), folder_.Files(), kind == Kind::Records, start, end);
        for (const std::string& why : listed.refused)
            Log("search: " + why + ": nothing in it listed");
        files_ = std::move(listed.files);
    }
    // A search uses the covers earlier listings made.
    return FirstPage(kind, false);
}

std::string CLocalStorage::FirstPage(Kind kind, bool take_covers) {
    const size_t size = PageSize();
    // Rounds up: 25 files with a page size of 10 give (25 + 9) / 10 = 3 pages.
    page_count_ = int((files_.size() + size - 1) / size);
    if (page_count_ == 0) {
        // No files gives an empty text, not an empty list, and with both counters at 0 NextPage
        // returns nothing either.
        current_page_ = 0;
        return {};
    }
    current_page_ = 1;
    return Page(kind, 0, std::min(size, files_.size()), take_covers);
}

std::string CLocalStorage::NextPage(Kind kind) {
    // A request for the other kind gets nothing and does not move the current listing on.
    if (kind != kind_ || current_page_ >= page_count_) return {};
    const size_t size = PageSize();
    // current_page_ counts from 1 and so equals the number of pages handed out: after page 1 of 25
    // files, with size 10, this page covers 10 to 19.
    const size_t from = size_t(current_page_) * size;
    const size_t to = std::min(files_.size(), from + size);
    ++current_page_;
    return Page(kind, from, to, true);
}

std::string CLocalStorage::Page(Kind kind, size_t from, size_t to, bool take_covers) {
    std::string text = "[";
    // Entry returns an empty text for a file it cannot present, so a page can hold fewer records
    // than its size, or just "[];".
    for (size_t i = from; i < to && i < files_.size(); ++i)
        text += Entry(kind, files_[i], take_covers);
    text += "];";
    return text;
}

// OpenControlFolders with its failure logged under the label `what`. The caller closes the
// descriptor, and -1 means failure.
int CLocalStorage::Walk(const char* what, const std::string& folder, base::Missing missing) const {
    std::string why;
    const int fd = OpenControlFolders(folder_.Dir(), folder, &why, missing);
    if (fd < 0 && !why.empty()) Log(std::string(what) + ": " + why);
    return fd;
}

std::string CLocalStorage::Entry(Kind kind, const std::string& path, bool take_covers) {
    const std::string root = folder_.Files();
    if (root.empty()) return {};
    const std::string day = BaseName(DirName(path));
    std::string picture = path;
    ParsedName parsed;
    if (kind == Kind::Records) {
        parsed = ParseRecordName(day, BaseName(path));
        // Only the tree's root segment and the extension change.
        const std::string records = root + "/" + kRecordFiles + "/";
        if (!parsed.ok || path.compare(0, records.size(), records) != 0) return {};
        picture = root + "/" + kRecordCoverPics + "/" + path.substr(records.size());
        // Both extensions have four characters, and ParseRecordName has already made sure that the
        // path ends in ".avi".
        picture.replace(picture.size() - 4, 4, ".jpg");
    } else {
        parsed = ParseCaptureName(day, BaseName(path));
        if (!parsed.ok) return {};
    }
    // The picture's folder is reached as the listing's are, and the picture read from it.
    const bool make = kind == Kind::Records && take_covers;
    // Missing cover folders are requested only when covers are taken; a search or a capture
    // listing asks for none to be made.
    const int dir = Walk(kind == Kind::Records ? "cover" : "picture", DirName(picture),
                         make ? base::Missing::make : base::Missing::none);
    if (dir < 0) return {};
    std::string bytes;
    bool read = true;
    if (make) {
        // The cover is written only inside its tree, never through a link.
        struct stat st {};
        // make_cover is called whether the cover is absent or already a regular file; only an
        // entry of another type stops it.
        if (fstatat(dir, BaseName(picture).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(st.st_mode))
            read = false;
        else if (make_cover)
            make_cover(path, picture);
    }
    read = read && ReadPicture(dir, BaseName(picture), &bytes);
    close(dir);
    // A file without a readable picture is left out, so a search does not show a record that has
    // no cover yet.
    if (!read) return {};
    // The picture may be the cover, but the path in the record is that of the listed file itself.
    return PictureRecord(base::base64_encode(bytes.data(), bytes.size()), PagePathForm(path),
                         parsed);
}

std::string CLocalStorage::ShowPicBox() { return List(Kind::Records); }
std::string CLocalStorage::ShowCapture() { return List(Kind::Captures); }
// After ShowCapture or SearchCapture this returns an empty text, because NextPage compares the
// kind with the last listing's.
std::string CLocalStorage::ShowNextPagePic() { return NextPage(Kind::Records); }
std::string CLocalStorage::ShowNextPageCapture() { return NextPage(Kind::Captures); }
std::string CLocalStorage::SearchRecVideo(std::string_view start, std::string_view end) {
    return Search(Kind::Records, start, end);
}
std::string CLocalStorage::SearchCapture(std::string_view start, std::string_view end) {
    return Search(Kind::Captures, start, end);
}

bool CLocalStorage::DeleteRegular(const std::optional<std::string>& real) {
    // An empty optional counts as nothing deleted.
    if (!real) return false;
    const int dir = Walk("delete", DirName(*real), base::Missing::none);
    if (dir < 0) return false;
    const std::string name = BaseName(*real);
    struct stat st {};
    // Check and removal both go through `dir`, so they act in the folder that was walked even if
    // its path is renamed meanwhile. A link or a folder of that name is left alone.
    const bool deleted = fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(st.st_mode) && unlinkat(dir, name.c_str(), 0) == 0;
    close(dir);
    return deleted;
}

void CLocalStorage::RemoveLastEmptyFolder(const char* tree) {
    const std::string root = folder_.Files();
    if (root.empty()) return;
    const int fd = Walk("delete", root + "/" + tree, base::Missing::none);
    if (fd < 0) return;
    std::string last;
    for (const DirEntry& e : ReadFolder(fd))
        if (e.dir) last = e.name;
    // Fails, as it should, on a folder with files.
    if (!last.empty()) unlinkat(fd, last.c_str(), AT_REMOVEDIR);
    close(fd);
}

void CLocalStorage::DeleteFilePath(std::string_view rec_file, std::string_view pic_file) {
    // The results are ignored on purpose of the flow here: a missing recording does not keep its
    // picture from being deleted, nor the folders from being tidied.
    DeleteRegular(folder_.Resolve(rec_file, kTreeAny));
    DeleteRegular(folder_.Resolve(pic_file, kTreeAny));
    RemoveLastEmptyFolder(kRecordFiles);
    RemoveLastEmptyFolder(kRecordCoverPics);
}

int32_t CLocalStorage::DeleteJpg(std::string_view path) {
    const bool deleted = DeleteRegular(folder_.Resolve(path, kTreeAny));
    // Runs even when nothing was deleted, and does not affect the returned 1 or 0.
    RemoveLastEmptyFolder(kCaptureFiles);
    return deleted ? 1 : 0;
}

bool CLocalStorage::OpenFolder(std::string_view path) {
    const auto real = folder_.Resolve(path, kTreeAny | kTreeRootToo);
    if (!real || !run_program) return false;
    struct stat st {};
    if (stat(real->c_str(), &st) != 0) return false;
    // xdg-open shows a folder; for a file, the folder that holds it.
    const std::string shown = S_ISDIR(st.st_mode) ? *real : DirName(*real);
    // Only tests that the folder can be reached from the storage folder; the descriptor is closed
    // again because xdg-open takes a path.
    const int fd = Walk("open", shown, base::Missing::none);
    if (fd < 0) return false;
    close(fd);
    // The path is an argument of its own and passes through no shell, so spaces and quotes in it
    // need no escaping.
    return run_program({"xdg-open", shown});
}

std::string CLocalStorage::RecordToPlay(std::string_view path) const {
    // Only kTreeRecords is passed here, where the deleting methods pass kTreeAny. The result is
    // the resolved path, or an empty text if it is no regular file.
    const auto real = folder_.Resolve(path, kTreeRecords);
    if (!real) return {};
    const int dir = Walk("play", DirName(*real), base::Missing::none);
    if (dir < 0) return {};
    struct stat st {};
    const bool regular =
        fstatat(dir, BaseName(*real).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    close(dir);
    return regular ? *real : std::string();
}

}  // namespace plugra
