// The control's storage folder and the rule that keeps every file the page
// names inside it.
//
// The folder is `Dir` in section `FilePath` of storagefilepath.ini in the
// module folder. A page may only make it a folder the user picked in the
// folder picker during this session, or one under an allow-listed base
// (constructor); any other text is refused and the file is left alone. The
// folder is kept as its real path (symbolic links resolved).
//
// A page-given path (the "//" form of the picture records, doubled or
// backslash separators accepted) is refused when it is relative, names "..",
// is not valid UTF-8, or does not resolve (all links followed) to the storage
// folder itself (where allowed) or to a path inside one of its three trees:
// RecordFiles, RecordCoverPics, CaptureFiles. What comes back is the resolved
// real path, so a caller never acts on the page's text.
//
// Page thread only (no lock).
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace plugra {

inline constexpr const char* kStorageIni = "storagefilepath.ini";
inline constexpr const char* kRecordFiles = "RecordFiles";
inline constexpr const char* kRecordCoverPics = "RecordCoverPics";
inline constexpr const char* kCaptureFiles = "CaptureFiles";

// Which trees a page path may lie in.
enum StorageTree : unsigned {
    kTreeRecords = 1u << 0,
    kTreeCovers = 1u << 1,
    kTreeCaptures = 1u << 2,
    kTreeAny = kTreeRecords | kTreeCovers | kTreeCaptures,
    kTreeRootToo = 1u << 3,  // the storage folder itself (OpenFolder)
};

class StorageFolder {
public:
    // module_folder: where storagefilepath.ini lies. allowed_bases: folders
    // under which the page may set the storage folder without the picker.
    explicit StorageFolder(std::string module_folder, std::vector<std::string> allowed_bases = {});

    // The storage folder as the ini says (read afresh), resolved to its real
    // path; empty when unset or missing.
    std::string Dir() const;
    // Texts of the dispatch members.
    std::string GetFilePath() const { return Dir(); }
    // Stores `folder` as the storage folder when it is a folder the user
    // picked or lies under an allowed base; false (nothing written) otherwise.
    // The ini is replaced whole, never half-written under its name.
    bool SetSavePathFile(const std::string& folder);
    // What the folder picker gave: remembered so the page may store it.
    void NotePickedFolder(const std::string& folder);
    // Opens the folder picker ("选择保存路径") on the current folder (the
    // user's home folder when there is none, as the suite's file dialogs
    // do), modal to the owner's window only, without a loop of its own;
    // `done` gets the picked folder (remembered as above), or empty when
    // cancelled, once the picker closes. The picker is the owner's child:
    // the StorageFolder outlives the owner's widget.
    using Done = std::function<void(const std::string& folder)>;
    void BrowseDir(QWidget* owner, Done done);
    // The picker itself; tests replace it.
    std::function<void(QWidget* owner, const std::string& current, Done done)> pick_folder;

    // The origin whose pages this control serves (normal form, "https://portal.example.com"):
    // its files lie in a folder of their own below the storage folder (OriginFolderName), so a
    // page reaches (lists, plays, deletes, opens) only the files of its origin's pages. None (a
    // control of no page): the storage folder itself.
    void SetOrigin(const std::string& origin);
    // Where this control's trees lie: the storage folder, or its origin's folder in it; empty
    // when there is no storage folder.
    std::string Files() const;

    // A page path, resolved and checked (above); nullopt when refused.
    std::optional<std::string> Resolve(std::string_view page_path, unsigned trees) const;

    const std::string& module_folder() const { return module_folder_; }

private:
    bool Allowed(const std::string& real) const;
    std::string origin_folder_;

    std::string module_folder_;
    std::vector<std::string> allowed_bases_;  // real paths
    std::set<std::string> picked_;            // real paths
};

// Sets key in [section] of a profile file, keeping every other line; the file
// is written beside and renamed over, never half-written under its name.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

// "a/b" -> "a//b": the form in which the page receives paths.
std::string PagePathForm(std::string_view path);
// The real path of an existing path; empty on failure.
std::string RealPath(const std::string& path);
// True when `path` (real) is `base` (real) or lies under it.
bool PathUnder(const std::string& path, const std::string& base);

// The device or channel name as it may enter a file name: only
// The folder of an origin's files: the origin's text, every byte but [A-Za-z0-9.-] written as
// "_" and two hex digits, so that no two origins share one and none names another folder
// ("https_3A_2F_2Fportal.example.com_3A8443").
std::string OriginFolderName(std::string_view origin);

// [A-Za-z0-9_-] kept, at most kMaxImageName bytes.
inline constexpr size_t kMaxImageName = 64;
std::string SafeImageName(std::string_view name);

}  // namespace plugra
