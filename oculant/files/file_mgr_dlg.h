// The file manager: one channel of a device and a time range; lists the
// device's records or pictures (ticked rows are downloaded one at a time) or
// the files already on the local disk (local recordings, snapshots, earlier
// downloads), which open in the local player or with the desktop.
//
// The list is an item model (CFileListModel) filled in batches, so a search
// of a hundred thousand rows fills it in a moment. Device searches run on the
// request worker as long requests: their pages come in as batches while the
// window stays free, the status line counts pages and rows, Stop ends the
// search, and a search ends at kSearchRowLimit rows with a message.
//
// One worker at a time: the local scan (a std::jthread of this window) or the
// download worker (CFileDownloader). Worker threads reach the window only
// through posted messages; the search's results come back through the request
// worker's hand-over to the GUI thread, holding a weak reference.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "base/alive.h"
#include "device_search.h"
#include "file_downloader.h"
#include "local_scan.h"
#include "player_handover.h"
#include "ui/ui_window.h"

class CDeviceComboTree;
class CSystemConfig;
class QComboBox;
class QDateEdit;
class QLabel;
class QTableView;
class QTimeEdit;

namespace config {
class RequestRunner;
}

namespace files {

class CFileListModel;

enum : int {
    IDC_FM_LIST = 1132,
    IDC_FM_SPEED = 1032,
    IDC_FM_DEVICE = 1033,
    IDC_FM_BEGIN_DATE = 1170,
    IDC_FM_END_DATE = 1171,
    IDC_FM_BEGIN_TIME = 1172,
    IDC_FM_END_TIME = 1173,
    IDC_FM_FILE_TYPE = 1871,
    IDC_FM_DOWNLOAD = 1872,
    IDC_FM_TYPE = 1874,
    IDC_FM_STATUS = 1875,
    IDC_FM_SPEED_LABEL = 1876,
    IDC_FM_STOP = 1877,  // ends the device search under way
    ID_FM_OPEN_FILE = 32922,
    ID_FM_OPEN_FOLDER = 32923,
};

enum : uint32_t {
    WM_FILEMGR_SCAN_DONE = 1628,
    WM_FILEMGR_PICTURE_PROGRESS = 1629,
    WM_FILEMGR_PICTURE_ENDED = 1630,
    WM_FILEMGR_RECORD_PROGRESS = 1631,
    WM_FILEMGR_RECORD_ENDED = 1632,
    WM_FILEMGR_QUERY_FAILED = 1633,
    WM_FILEMGR_LOCAL_FILES = 1634,  // the scan found files (taken from the found list)
};

enum FileType : int {
    kLocalRecords = 0,
    kLocalPictures = 1,
    kDeviceRecords = 2,
    kDevicePictures = 3
};

// An online device as the file manager sees it, or the folder of a device's local files.
struct FileMgrDevice {
    int id = 0;
    std::string name;    // names the local recording and snapshot folders
    std::string folder;  // names its download folders (DeviceFolderName)
    int channels = 0;
    std::function<NET_CU_HANDLE()> handle;  // its log-in handle now; none for a folder
};

// The status line of an ended download: text 2909 with X done, Y failed, Z ticked.
std::string DownloadCountText(int done, int failed, int ticked);

class CFileMgrDlg : public ui::Dialog {
public:
    // Device searches run on `runner` (the program's request worker).
    CFileMgrDlg(ui::Window* parent, CSystemConfig& config, std::vector<FileMgrDevice> devices,
                config::RequestRunner& runner, PlayerStart player = PlayerStart::System(),
                DownloadCalls calls = {});
    ~CFileMgrDlg() override;

    void OnSelchangeFileType();
    void OnSearch();
    // Ends the device search under way; the rows found stay.
    void StopSearch();
    void OnDownload();
    void OpenRow(int row);
    void OpenFolderOfRow(int row);
    void StopWorker();

    // The combo tree's choice: device and channel; false when none.
    bool ChooseDevice();
    void SelectDevice(int index, int channel);
    void SetRange(time_t begin, time_t end);

    // The devices of the device box: those given, then the folders of local files no given
    // device names (no handle).
    const std::vector<FileMgrDevice>& devices() const { return devices_; }
    QTableView* list() const { return list_; }
    CFileListModel& model() const { return *model_; }
    QComboBox* file_type() const { return file_type_; }
    CDeviceComboTree* device_tree() const { return tree_; }
    std::string status() const;
    int file_type_value() const { return type_; }
    CFileDownloader& downloader() { return *downloader_; }
    // The target path of a row: a local file's path, a device row's download
    // ("" when not ticked).
    std::string RowTarget(int row) const;
    bool scanning() const { return scan_.joinable() && !scan_done_; }
    bool searching() const { return searching_; }

    void on_ok() override { OnSearch(); }

private:
    // The constructor's steps, in its order.
    void MakeDownloader(DownloadCalls calls);
    void SetUpList();
    void SetUpRange();
    void AddUnlistedDeviceFolders();
    void FillBoxes();
    void AddControls();
    void LayOut();
    void Connect();
    void HandleMessages();

    void BuildColumns();
    void ClearList();
    void QueryDevice(bool records);
    void SearchEnded(const SearchOutcome& out, bool records);
    void SetSearching(bool on);
    void StartLocalScan(bool records);
    void OnCheck(int row, bool ticked);
    void OnProgress(uintptr_t value, intptr_t id);
    void OnEnded(uintptr_t value, intptr_t id);
    // The scan's messages: the files found so far are listed; the scan ended.
    void ListFoundFiles(uintptr_t, intptr_t);
    void OnScanDone(uintptr_t, intptr_t);
    void OnRightClick(const QPoint& at);

    CSystemConfig& config_;
    std::vector<FileMgrDevice> devices_;
    config::RequestRunner& runner_;
    PlayerStart player_;
    CFileListModel* model_;
    QTableView* list_;
    QComboBox* file_type_;
    QComboBox* type_combo_;
    QComboBox* speed_;
    QDateEdit* begin_date_;
    QTimeEdit* begin_time_;
    QDateEdit* end_date_;
    QTimeEdit* end_time_;
    CDeviceComboTree* tree_;
    QLabel* status_;
    QLabel* speed_label_;

    int type_ = -1;
    int device_ = -1;  // index into devices_ of the last search
    int channel_ = 0;
    int rclick_row_ = -1;
    int done_ = 0, failed_ = 0;
    std::unique_ptr<CFileDownloader> downloader_;
    std::jthread scan_;
    bool scan_done_ = true;
    std::mutex found_lock_;
    std::vector<LocalFile> found_;  // found_lock_; the scan's files not yet listed
    // The device search under way: its stop, and its number (batches of an
    // earlier search that come late are dropped).
    std::stop_source search_;
    uint64_t search_number_ = 0;
    bool searching_ = false;
    base::Alive<CFileMgrDlg> alive_{this};
};

}  // namespace files
