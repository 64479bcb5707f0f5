// Local records and captures for the page: listing one page at a time,
// searching by day, the picture records, deleting and opening.
//
// Layout under the storage folder (StorageFolder):
//   RecordFiles/YYYY-MM-DD/NAMET-HHMMSS-HHMMSS.avi  (older: HHMMSS-HHMMSS.avi)
//   RecordCoverPics/YYYY-MM-DD/NAMET-HHMMSS-HHMMSS.jpg  (one cover per record)
//   CaptureFiles/YYYY-MM-DD/NAMET-HHMMSS.jpg  (older: HHMMSS.jpg)
//
// Listings walk a tree depth first in ascending name order, follow no
// symbolic link and keep only regular files whose names parse; "everything"
// listings are reversed (newest first), searches keep oldest day first.
// Pictures are opened read-only, without following a link, and must resolve
// inside the storage folder.
//
// Page thread only (no lock); the listing state is replaced by each listing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
// Opens `folder`, which lies below the storage folder `storage` (the user's choice, which may be
// a link), made level by level as the control's own: every level below the storage folder (an
// origin's folder, a tree, a day) is opened from the one above without following a link, and
// one that is a link, a file, a FIFO or another user's folder is refused
// (base::open_own_folders). The descriptor of `folder`, or -1 with *why saying which level
// refused and what stands there.
int OpenControlFolders(const std::string& storage, const std::string& folder, std::string* why);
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

// The records (RecordFiles, records = true) or pictures (CaptureFiles) a listing of the trees in
// `root` gives, in ascending name order.
std::vector<std::string> ListedFiles(const std::string& root, bool records);

class CLocalStorage {
public:
    explicit CLocalStorage(StorageFolder& folder);

    // Writes a record's cover picture (the control takes a frame from the
    // record file through the P2P interface); true when it wrote one.
    std::function<bool(const std::string& record, const std::string& cover)> make_cover;
    // Starts a program with an argument vector (never a shell); tests record it.
    std::function<bool(const std::vector<std::string>& argv)> run_program;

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
    size_t PageSize() const;

    StorageFolder& folder_;
    int32_t page_size_ = 0;
    Kind kind_ = Kind::Records;
    std::vector<std::string> files_;
    int page_count_ = 0;
    int current_page_ = 0;
};

}  // namespace plugra
