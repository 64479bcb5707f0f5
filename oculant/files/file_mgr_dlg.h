// The file manager: one channel of a device and a time range; lists the
// device's records or pictures (ticked rows are downloaded one at a time) or
// the files already on the local disk (local recordings, snapshots, earlier
// downloads), which open in the local player or with the desktop.
//
// One worker at a time: the local scan (a std::jthread of this window) or the
// download worker (CFileDownloader). Device searches run on the GUI thread.
// Worker threads reach the window only through posted messages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "file_downloader.h"
#include "local_scan.h"
#include "player_handover.h"
#include "ui/ui_window.h"

class CCheckListCtrl;
class CDeviceComboTree;
class CSystemConfig;
class QComboBox;
class QDateEdit;
class QLabel;
class QTimeEdit;

namespace files {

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

// An online device as the file manager sees it.
struct FileMgrDevice {
    int id = 0;
    std::string name;    // names the local recording and snapshot folders
    std::string folder;  // names its download folders (DeviceFolderName)
    int channels = 0;
    std::function<NET_CU_HANDLE()> handle;  // its log-in handle now
};

// The status line of an ended download: text 2909 with X done, Y failed, Z ticked.
std::string DownloadCountText(int done, int failed, int ticked);

class CFileMgrDlg : public ui::Dialog {
public:
    CFileMgrDlg(ui::Window* parent, CSystemConfig& config, std::vector<FileMgrDevice> devices,
                PlayerStart player = PlayerStart::System(), DownloadCalls calls = {});
    ~CFileMgrDlg() override;

    void OnSelchangeFileType();
    void OnSearch();
    void OnDownload();
    void OpenRow(int row);
    void OpenFolderOfRow(int row);
    void StopWorker();

    // The combo tree's choice: device and channel; false when none.
    bool ChooseDevice();
    void SelectDevice(int index, int channel);
    void SetRange(time_t begin, time_t end);

    CCheckListCtrl* list() const { return list_; }
    QComboBox* file_type() const { return file_type_; }
    CDeviceComboTree* device_tree() const { return tree_; }
    std::string status() const;
    int file_type_value() const { return type_; }
    CFileDownloader& downloader() { return *downloader_; }
    // The target path of a device row ("" when not ticked).
    std::string RowTarget(int row) const;
    bool scanning() const { return scan_.joinable() && !scan_done_; }

    void on_ok() override { OnSearch(); }

private:
    struct RowData {
        _NET_CU_RECORD_ENTRY record{};
        _NET_CU_PIC_ENTRY picture{};
        std::string target;
    };
    void BuildColumns();
    void ClearList();
    void QueryDevice(bool records);
    void StartLocalScan(bool records);
    void AddLocalRow(const LocalFile& f);
    void AddDeviceRow(const void* entry, bool record);
    void OnItemChanged(int row);
    int RowOfId(uint64_t id) const;
    void OnProgress(uintptr_t value, intptr_t id);
    void OnEnded(uintptr_t value, intptr_t id);
    void OnRightClick(const QPoint& at);
    static void QueryCallback(void* entry, void* user, int code);

    CSystemConfig& config_;
    std::vector<FileMgrDevice> devices_;
    PlayerStart player_;
    CCheckListCtrl* list_;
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
    uint64_t next_id_ = 1;
    std::map<uint64_t, RowData> rows_;  // GUI thread: the device rows' data by row id
    int done_ = 0, failed_ = 0;
    std::unique_ptr<CFileDownloader> downloader_;
    std::jthread scan_;
    bool scan_done_ = true;
    std::mutex found_lock_;
    std::vector<LocalFile> found_;  // found_lock_; the scan's files not yet listed
    bool filling_ = false;          // rows are being added: their check changes are no ticks
};

}  // namespace files
