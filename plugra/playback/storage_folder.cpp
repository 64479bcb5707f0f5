/*
 * Keeps the user's choice of storage folder and decides which paths named by a page may be used.
 * The choice lives in an ini file in the module folder, which Dir reads again on each call, so a
 * change takes effect without any cached state. SetSavePathFile accepts a folder picked earlier or
 * one under an allowed base, so a folder outside the bases has to go through NotePickedFolder
 * first, as BrowseDir does. Resolve maps a page's path to an existing file in the trees of the
 * current origin, testing the path only after realpath has removed its links.
 */
#include "storage_folder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/kv_file.h"
#include "base/pending_file.h"
#include "base/text_cut.h"
#include "ui/file_dialogs.h"

namespace plugra {
namespace {

constexpr size_t kMaxPagePath = 4096;

// Follows links, and is false when stat fails. An empty path fails too, so a RealPath result can
// be passed in unchecked.
bool IsDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Backslashes and doubled separators become single slashes; "." parts go.
// Empty when the text is relative, names "..", or is no clean UTF-8 text.
std::string NormalisePagePath(std::string_view text) {
    if (text.empty() || text.size() > kMaxPagePath) return {};
    // C calls stop at a NUL, so realpath would see a shorter path than the one checked here.
    if (text.find('\0') != std::string_view::npos) return {};
    if (!base::utf8_well_formed(text.data(), text.size())) return {};
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == '/' || text[i] == '\\')) ++i;
        size_t j = i;
        while (j < text.size() && text[j] != '/' && text[j] != '\\') ++j;
        const std::string_view part = text.substr(i, j - i);
        // Refused rather than resolved, even where the result would stay inside a permitted
        // folder.
        if (part == "..") return {};
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        i = j;
    }
    // Tested on the original text because the loop puts a slash before each part: "a/b" has become
    // "/a/b" by now.
    if (text[0] != '/' && text[0] != '\\') return {};
    return out.empty() ? std::string("/") : out;
}

void DefaultPick(QWidget* owner, const std::string& current, StorageFolder::Done done) {
    ui::open_existing_folder(owner, "选择保存路径", {current}, std::move(done));
}

}  // namespace

// realpath needs each part of the path to exist, so a missing file gives empty text just as a
// failure does.
std::string RealPath(const std::string& path) {
    if (path.empty()) return {};
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return {};
    return buf;
}

// Compares whole path components as text: "/a/b" covers "/a/b/c" but not "/a/bc". The root is
// handled apart because it already ends in the slash that is looked for after the base.
bool PathUnder(const std::string& path, const std::string& base) {
    if (base.empty() || path.empty()) return false;
    if (path == base) return true;
    if (base == "/") return path[0] == '/';
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
           path[base.size()] == '/';
}

// "/a/b" becomes "//a//b". NormalisePagePath folds doubled slashes again, so a path handed back in
// this form still resolves.
std::string PagePathForm(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 16);
    for (char c : path) {
        if (c == '/')
            out += "//";
        else
            out += c;
    }
    return out;
}

// Drops other characters instead of replacing them, so "a/b.c" gives "abc". The result can be
// empty, and different names can give the same result.
std::string SafeImageName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (out.size() >= kMaxImageName) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-')
            out += c;
    }
    return out;
}

// Reads the whole file, changes or adds one line and writes everything back, with line ends turned
// into plain newlines. A file that cannot be opened counts as empty, so the section is then
// created.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
    // A line break in the value would start a new line of the file, which could pass for another
    // key or section.
    if (value.find_first_of("\r\n") != std::string::npos) return false;
    std::vector<std::string> lines;
    {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (in && std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    auto trim = [](std::string s) {
        const size_t a = s.find_first_not_of(" \t");
        if (a == std::string::npos) return std::string();
        return s.substr(a, s.find_last_not_of(" \t") - a + 1);
    };
    const std::string head = "[" + section + "]";
    bool in_section = false, done = false;
    // npos means the section was not found. Otherwise it is the index of the next header, or the
    // line count when the section is the last one.
    size_t section_end = std::string::npos;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        const std::string t = trim(lines[i]);
        if (!t.empty() && t[0] == '[') {
            if (in_section) {
                section_end = i;
                break;
            }
            in_section = (t == head);
            if (in_section) section_end = lines.size();
            continue;
        }
        if (!in_section) continue;
        const size_t eq = t.find('=');
        // Spaces around the name are ignored, so "Dir = x" matches Dir; upper and lower case must
        // agree.
        if (eq != std::string::npos && trim(t.substr(0, eq)) == key) {
            lines[i] = key + "=" + value;
            done = true;
        }
    }
    if (!done) {
        if (section_end == std::string::npos) {
            lines.push_back(head);
            lines.push_back(key + "=" + value);
        } else {
            // After the section's last non-empty line.
            size_t at = section_end;
            while (at > 0 && trim(lines[at - 1]).empty()) --at;
            // For the lines "[FilePath]", "" and "[X]", section_end is 2 and the step back over
            // the blank line gives 1, so the key lands right below its header.
            lines.insert(lines.begin() + long(at), key + "=" + value);
        }
    }
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return base::write_file(path, text, base::OnTaken::replace);
}

StorageFolder::StorageFolder(std::string module_folder, std::vector<std::string> allowed_bases)
    : module_folder_(std::move(module_folder)) {
    pick_folder = DefaultPick;
    for (const auto& b : allowed_bases) {
        // Allowed compares resolved paths, so the bases are resolved too. A base that does not
        // exist at this point is left out for the life of the object.
        std::string real = RealPath(b);
        if (!real.empty()) allowed_bases_.push_back(std::move(real));
    }
}

std::string StorageFolder::Dir() const {
    base::KvText kv;
    if (base::kv_read_file(module_folder_ + "/" + kStorageIni, &kv, 64 * 1024) != base::KvRead::Ok)
        return {};
    const std::string* dir = kv.find("Dir", "FilePath");
    if (!dir || dir->empty()) return {};
    // A stored folder that has since gone, or is no longer a directory, counts as no storage
    // folder.
    std::string real = RealPath(*dir);
    return IsDir(real) ? real : std::string();
}

std::string OriginFolderName(std::string_view origin) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : origin) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-') {
            out += char(c);
        } else {
            out += '_';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void StorageFolder::SetOrigin(const std::string& origin) {
    origin_folder_ = origin.empty() ? std::string() : OriginFolderName(origin);
}

std::string StorageFolder::Files() const {
    const std::string dir = Dir();
    // An empty Dir is returned as it is, since appending to it would name a folder at the root of
    // the file system.
    return dir.empty() || origin_folder_.empty() ? dir : dir + "/" + origin_folder_;
}

bool StorageFolder::Allowed(const std::string& real) const {
    // A picked folder counts only for itself, while a base also covers the folders below it.
    if (picked_.count(real)) return true;
    for (const auto& b : allowed_bases_)
        if (PathUnder(real, b)) return true;
    return false;
}

void StorageFolder::NotePickedFolder(const std::string& folder) {
    std::string real = RealPath(folder);
    if (IsDir(real)) picked_.insert(std::move(real));
}

void StorageFolder::BrowseDir(QWidget* owner, Done done) {
    if (!pick_folder) return done({});
    pick_folder(owner, Dir(), [this, done = std::move(done)](const std::string& picked) {
        // Noted before done runs, so done can pass the folder straight to SetSavePathFile. The
        // callback captures this, so the object has to outlive the dialog.
        if (!picked.empty()) NotePickedFolder(picked);
        done(picked);
    });
}

bool StorageFolder::SetSavePathFile(const std::string& folder) {
    const std::string norm = NormalisePagePath(folder);
    if (norm.empty()) return false;
    const std::string real = RealPath(norm);
    if (!IsDir(real) || !Allowed(real)) return false;
    // Stores the resolved path that was checked, not the text the page gave.
    return WriteProfileString(module_folder_ + "/" + kStorageIni, "FilePath", "Dir", real);
}

std::optional<std::string> StorageFolder::Resolve(std::string_view page_path,
                                                  unsigned trees) const {
    const std::string norm = NormalisePagePath(page_path);
    if (norm.empty()) return std::nullopt;
    const std::string storage = Dir();
    if (storage.empty()) return std::nullopt;
    // The trees of this control's origin only (the origin's folder as it stands: a link there
    // would resolve elsewhere and be refused).
    const std::string root = origin_folder_.empty() ? storage : storage + "/" + origin_folder_;
    const std::string real = RealPath(norm);
    if (real.empty()) return std::nullopt;
    if ((trees & kTreeRootToo) && (real == storage || real == root)) return real;
    static constexpr struct {
        unsigned bit;
        const char* name;
    } kTrees[] = {{kTreeRecords, kRecordFiles},
                  {kTreeCovers, kRecordCoverPics},
                  {kTreeCaptures, kCaptureFiles}};
    for (const auto& t : kTrees) {
        if (!(trees & t.bit)) continue;
        const std::string base = root + "/" + t.name;
        if (!PathUnder(real, base)) continue;
        // The tree folder itself is given out only with kTreeRootToo, so a request for a file
        // cannot end up with the whole tree.
        if (real == base && !(trees & kTreeRootToo)) continue;
        return real;
    }
    return std::nullopt;
}

}  // namespace plugra
