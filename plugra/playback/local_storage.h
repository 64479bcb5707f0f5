// Local records and captures for the page: listing one page at a time,
// searching by day, the picture records, deleting and opening.
//
// Layout under the storage folder (StorageFolder):
//   RecordFiles/YYYY-MM-DD/NAMET-HHMMSS-HHMMSS.avi  (older: HHMMSS-HHMMSS.avi)
//   RecordCoverPics/YYYY-MM-DD/NAMET-HHMMSS-HHMMSS.jpg  (one cover per record)
//   CaptureFiles/YYYY-MM-DD/NAMET-HHMMSS.jpg  (older: HHMMSS.jpg)
//
// Listings walk each tree's day folders in ascending name order and keep only
// regular files whose names parse; "everything" listings are reversed (newest
// first), searches keep oldest day first. Every level a page's request walks
// below the storage folder (the origin's folder, the tree, the day) is opened
// from the storage folder's descriptor without following a link and taken only
// as the user's own folder (OpenControlFolders), as the writers make them: a
// link there (to another origin's folder, or anywhere) lists, reads, deletes,
// plays and opens nothing, and is logged. Pictures are read from their
// folder's descriptor, without following a link, and must resolve inside the
// storage folder.
//
// Page thread only (no lock); the listing state is replaced by each listing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/own_folder.h"
#include "storage_folder.h"

namespace plugra {

// What a record or capture file name says.
struct ParsedName {
    bool ok = false;
    std::string name;     // NAME, empty for the older forms
    std::string date;     // YYYY-MM-DD (the day folder)
    std::string time;     // HH:MM:SS
    std::string alltime;  // record length in seconds; empty for captures
};

// file: the file name alone; day: its folder's name. A record that runs over
// midnight counts the day (23:59:50 to 00:00:10 is 20 seconds).
ParsedName ParseRecordName(std::string_view day, std::string_view file);
ParsedName ParseCaptureName(std::string_view day, std::string_view file);

// File names the writers use (name through SafeImageName): NAMET-HHMMSS.avi
// while recording, NAMET-HHMMSS-HHMMSS.avi once closed, NAMET-HHMMSS.jpg.
std::string RecordFileName(std::string_view name, int h, int m, int s);
std::string ClosedRecordFileName(std::string_view open_name, int h, int m, int s);
std::string CaptureFileName(std::string_view name, int h, int m, int s);
// "YYYY-MM-DD" of a day.
std::string DayFolderName(int year, int month, int day);
// Opens `folder`, the storage folder `storage` (the user's choice, which may be a link) or a
// folder below it, level by level as the control's own: every level below the storage folder (an
// origin's folder, a tree, a day) is opened from the one above without following a link, and
// one that is a link, a file, a FIFO or another user's folder is refused
// (base::open_own_folders). Writers make the levels missing; readers (listings, reading,
// deleting, playing, opening) make none (base::Missing::none: -1 with *why empty where a level
// is not there). The descriptor of `folder`, or -1 with *why saying which level refused and what
// stands there.
int OpenControlFolders(const std::string& storage, const std::string& folder, std::string* why,
                       base::Missing missing = base::Missing::make);
// A date "%04d-%02d-%02d" (valid calendar day); false otherwise.
bool ParseDay(std::string_view text, int* year, int* month, int* day);

// One picture record: {'base64Stream':'B','path':'P','imagename':'N','date':'D',
// 'time':'T','alltime':'A'}, — with ' \ and control characters escaped.
std::string PictureRecord(std::string_view base64, std::string_view page_path,
                          const ParsedName& parsed);
// Text made safe inside '...': \ -> \\, ' -> \', " -> \", control bytes -> \uXXXX.
std::string EscapeRecordText(std::string_view text);

// Pictures larger than this do not fit the page's Base64 buffer.
inline constexpr size_t kMaxPictureBytes = 786429;

// The records (RecordFiles, records = true) or pictures (CaptureFiles) of the trees in `files`
// (the storage folder `storage` or an origin's folder in it), in ascending name order: the
// files of <tree>/<day>/ whose names parse, of the days from `first_day` to `last_day` (all when
// empty). The tree and each day are reached from the storage folder's descriptor as
// OpenControlFolders does, making nothing; a level that is a link, a file, a FIFO or another
// user's folder lists nothing and is said in `refused`.
struct Listing {
    std::vector<std::string> files;
    std::vector<std::string> refused;  // the levels refused, each with what stands there
};
Listing ListedFiles(const std::string& storage, const std::string& files, bool records,
                    std::string_view first_day = {}, std::string_view last_day = {});

class CLocalStorage {
public:
    explicit CLocalStorage(StorageFolder& folder);

    // Writes a record's cover picture (the control takes a frame from the
    // record file through the P2P interface); true when it wrote one.
    std::function<bool(const std::string& record, const std::string& cover)> make_cover;
    // Starts a program with an argument vector (never a shell); tests record it.
    std::function<bool(const std::vector<std::string>& argv)> run_program;
    // Where a level below the storage folder that a page's request walks is refused (a link, a
    // file, a FIFO, another user's folder), a line saying which and what stands there.
    std::function<void(const std::string& line)> log;

    void SetNumForOnePage(int32_t n) { page_size_ = n; }
    std::string ShowPicBox();
    std::string ShowNextPagePic();
    std::string SearchRecVideo(std::string_view start, std::string_view end);
    std::string ShowCapture();
    std::string ShowNextPageCapture();
    std::string SearchCapture(std::string_view start, std::string_view end);

    // Deletes a record (inside RecordFiles) and its cover (inside
    // RecordCoverPics); refused paths delete nothing. The control closes a
    // playing local file first.
    void DeleteFilePath(std::string_view rec_file, std::string_view pic_file);
    // 1 when the capture (inside CaptureFiles) was deleted, else 0.
    int32_t DeleteJpg(std::string_view path);
    // Shows the storage folder, a folder in it, or a file's folder in the
    // file browser (xdg-open); false when refused.
    bool OpenFolder(std::string_view path);
    // The record file a page asks to play, resolved inside RecordFiles; empty
    // when refused.
    std::string RecordToPlay(std::string_view path) const;

    // Listing state (tests).
    const std::vector<std::string>& files() const { return files_; }
    int page_count() const { return page_count_; }
    int current_page() const { return current_page_; }

private:
    enum class Kind { Records, Captures };
    std::string List(Kind kind);
    std::string Search(Kind kind, std::string_view start, std::string_view end);
    std::string NextPage(Kind kind);
    std::string FirstPage(Kind kind, bool take_covers);
    std::string Page(Kind kind, size_t from, size_t to, bool take_covers);
    std::string Entry(Kind kind, const std::string& path, bool take_covers);
    void RemoveLastEmptyFolder(const char* tree);
    bool DeleteRegular(const std::optional<std::string>& real);
    // OpenControlFolders from the storage folder, making nothing unless `missing` says so; a
    // refusal is logged with `what` the request was.
    int Walk(const char* what, const std::string& folder, base::Missing missing) const;
    void Log(const std::string& line) const;
    size_t PageSize() const;

    StorageFolder& folder_;
    int32_t page_size_ = 0;
    Kind kind_ = Kind::Records;
    std::vector<std::string> files_;
    int page_count_ = 0;
    int current_page_ = 0;
};

}  // namespace plugra
