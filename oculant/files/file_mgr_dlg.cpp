/*
 * Runs the file manager window: it searches local folders or a device for recordings and pictures,
 * lists them and downloads the ticked ones. A local scan runs on its own thread and hands files
 * over through found_ under found_lock_, with a posted message to collect them; a device search
 * runs on the request runner and sends its pages back to the window. Ticking a row queues it in
 * the downloader, whose reports return as messages carrying the row's id. Each new search first
 * ends the one before and clears the list, and search_number_ keeps late results of an old device
 * search out of the new list.
 */
#include "file_mgr_dlg.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cstring>
#include <type_traits>

#include "balloon_msg.h"
#include "combo_tree.h"
#include "file_list_model.h"
#include "file_names.h"
#include "language_text.h"
#include "local_paths.h"
#include "request_runner.h"
#include "shell_util.h"
#include "system_config.h"
#include "ui/ui_grid.h"

namespace files {
namespace {

// Texts of the dialog (numbers of the program's language table).
enum : int {
    kTextChannel = 48,
    kTextPicturesFound = 2904,
    kTextScanLocalRecords = 2905,
    kTextScanDownloadedRecords = 2906,
    kTextScanLocalPictures = 2907,
    kTextScanDownloadedPictures = 2908,
    kTextDownloadCounts = 2909,
    kTextSearching = 2921,
    kTextSearchStopped = 2922,
    kTextSearchLimit = 2923,
    kTextStop = 152,
    kTextOnlyLocalFiles = 3150,
};

}  // namespace

// For example 3 done, 1 failed and 5 ticked fill the places X, Y and Z of the language text with
// 3, 1 and 5.
std::string DownloadCountText(int done, int failed, int ticked) {
    return FilledText(kTextDownloadCounts, {{'X', std::to_string(done)},
                                            {'Y', std::to_string(failed)},
                                            {'Z', std::to_string(ticked)}});
}

// The order of the calls matters. The downloader comes first because clearing the list uses it,
// the controls must have their ids before the layout and the commands refer to them, and the
// device list must be complete before the boxes are filled.
CFileMgrDlg::CFileMgrDlg(ui::Window* parent, CSystemConfig& config,
                         std::vector<FileMgrDevice> devices, config::RequestRunner& runner,
                         PlayerStart player, DownloadCalls calls)
    : ui::Dialog(parent),
      config_(config),
      devices_(std::move(devices)),
      runner_(runner),
      player_(std::move(player)),
      model_(new CFileListModel(widget())),
      list_(new QTableView),
      file_type_(new QComboBox),
      type_combo_(new QComboBox),
      speed_(new QComboBox),
      begin_date_(new QDateEdit),
      begin_time_(new QTimeEdit),
      end_date_(new QDateEdit),
      end_time_(new QTimeEdit),
      tree_(new CDeviceComboTree),
      status_(new QLabel),
      speed_label_(new QLabel(Text(1087))) {
    set_text(GetXmlString(984));
    MakeDownloader(std::move(calls));
    SetUpList();
    SetUpRange();
    // Must come before FillBoxes(), which gives the tree pointers to the elements of devices_;
    // adding a device later could move them.
    AddUnlistedDeviceFolders();
    FillBoxes();
    AddControls();
    LayOut();
    Connect();
    HandleMessages();
    // Done after Connect(), so that the change runs OnSelchangeFileType(), which gives the list
    // its first columns and the type box its entries.
    file_type_->setCurrentIndex(kDevicePictures);
    widget()->resize(900, 560);
}

namespace {

// The window's message for a download worker's report.
uint32_t DownloadMessage(const DownloadEvent& e) {
    const bool rec = e.kind == FileKind::Record;
    if (e.type == DownloadEvent::Progress)
        return rec ? WM_FILEMGR_RECORD_PROGRESS : WM_FILEMGR_PICTURE_PROGRESS;
    return rec ? WM_FILEMGR_RECORD_ENDED : WM_FILEMGR_PICTURE_ENDED;
}

}  // namespace

void CFileMgrDlg::MakeDownloader(DownloadCalls calls) {
    // Worker reports come back as messages of this window.
    downloader_ = std::make_unique<CFileDownloader>(
        [this](const DownloadEvent& e) {
            // Runs on a thread of the downloader or the library, so it touches no control and only
            // posts. The value goes through intptr_t to keep its sign: a time-out's -1002 comes
            // out as -1002 in OnEnded(), which casts the same way back. The id is enough to find
            // the row again.
            post_message(DownloadMessage(e), uintptr_t(intptr_t(e.value)), intptr_t(e.id));
        },
        calls);
}

void CFileMgrDlg::SetUpList() {
    list_->setModel(model_);
    list_->verticalHeader()->hide();
    // Rows of one height: the view never measures them one by one.
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One text line of the list's font and 6 pixels more, the same for every row.
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells are not edited as text; the tick boxes still work, because the view handles a click on
    // them apart from editing.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setWordWrap(false);
    list_->horizontalHeader()->setStretchLastSection(true);
    // The header reports clicks only while its sections are clickable; Connect() uses them for the
    // box that ticks every row.
    list_->horizontalHeader()->setSectionsClickable(true);
    // Set once for the life of the model, so ticks from a click, from the header's box and from
    // code all reach OnCheck().
    model_->on_check = [this](int row, bool on) { OnCheck(row, on); };
}

// The range starts as the whole of today, from 00:00:00 to 23:59:59 local time.
void CFileMgrDlg::SetUpRange() {
    const QDate today = QDate::currentDate();
    for (QDateEdit* d : {begin_date_, end_date_}) {
        d->setDate(today);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setCalendarPopup(true);
    }
    begin_time_->setTime(QTime(0, 0, 0));
    end_time_->setTime(QTime(23, 59, 59));
    for (QTimeEdit* t : {begin_time_, end_time_}) t->setDisplayFormat("HH:mm:ss");
}

void CFileMgrDlg::AddUnlistedDeviceFolders() {
    // Every file the program made is found: the local files of a device the list does not
    // hold (removed, or not logged in) are listed under their folder's name.
    std::vector<std::string> known;
    for (const FileMgrDevice& d : devices_) {
        // A listed device is known by both its cleaned name and its folder, so a folder under
        // either of them is not added a second time.
        known.push_back(SanitizePathComponent(d.name));
        known.push_back(d.folder);
    }
    DeviceFolderPlaces places{
        config_.LocalRecord, config_.LocalPicture, config_.DownloadPicture, {}};
    for (const _drive_t& disk : config_.RecordDisks) places.record_disks.push_back(disk.drive);
    // These entries have no handle function. QueryDevice() tells them by that and refuses to
    // search them, while a local scan works as for other devices.
    for (const DeviceFolder& f : UnlistedDeviceFolders(places, known))
        devices_.push_back({0, f.name, f.name, f.channels, nullptr});
}

void CFileMgrDlg::FillBoxes() {
    std::vector<CDeviceComboTree::Device> online;
    // The pointer comes back from GetSelectedDevice() when the user picks the device, and
    // ChooseDevice() turns it into an index. devices_ must therefore not grow or be reordered from
    // here on.
    for (const FileMgrDevice& d : devices_) online.push_back({d.name, d.channels, &d});
    tree_->setMinimumWidth(200);
    // A click anywhere on the box opens it; a click on a device or channel picks it.
    tree_->SetPickOnClick(true);
    tree_->InitDeviceTree(online, GetXmlString(kTextChannel));
    // Entry i - 1 stands for speed i, so the code that reads the box adds 1 to its index. Index 1,
    // chosen below, is speed 2.
    for (int i = 1; i <= 8; ++i) speed_->addItem(QString("X %1").arg(i));
    speed_->setCurrentIndex(1);
    // The index of an entry is used directly as type_, so the order here must match the constants
    // kLocalRecords to kDevicePictures.
    for (int t : {1098, 1099, 1100, 1101}) file_type_->addItem(Text(t));
}

void CFileMgrDlg::AddControls() {
    const std::pair<int, QWidget*> controls[] = {
        {IDC_FM_LIST, list_},
        {IDC_FM_FILE_TYPE, file_type_},
        {IDC_FM_TYPE, type_combo_},
        {IDC_FM_SPEED, speed_},
        {IDC_FM_BEGIN_DATE, begin_date_},
        {IDC_FM_BEGIN_TIME, begin_time_},
        {IDC_FM_END_DATE, end_date_},
        {IDC_FM_END_TIME, end_time_},
        {IDC_FM_DEVICE, tree_},
        {IDC_FM_STATUS, status_},
        {ui::IDOK, new QPushButton(Text(527))},
        {IDC_FM_STOP, new QPushButton(Text(kTextStop))},
        {IDC_FM_DOWNLOAD, new QPushButton(Text(151))},
        {ui::IDCANCEL, new QPushButton(Text(736))},
        {IDC_FM_SPEED_LABEL, speed_label_},
    };
    // From here on the controls are found by id; the lines below and the layout cells rely on
    // that.
    for (auto [id, control] : controls) add_item(id, control);
    item_as<QPushButton>(ui::IDOK)->setDefault(true);
    // There is no search to stop yet; SetSearching() switches the button from now on.
    enable_item(IDC_FM_STOP, false);
}

namespace {

// The query's controls left of the buttons: labels in column 0 and 3, column 5 stretches.
const ui::GridCell kQueryCells[] = {
    {.text = 512, .row = 0, .column = 0},
    {.id = IDC_FM_FILE_TYPE, .row = 0, .column = 1, .column_span = 2},
    {.text = 628, .row = 0, .column = 3},
    {.id = IDC_FM_DEVICE, .row = 0, .column = 4},
    {.text = 657, .row = 1, .column = 0},
    {.id = IDC_FM_BEGIN_DATE, .row = 1, .column = 1},
    {.id = IDC_FM_BEGIN_TIME, .row = 1, .column = 2},
    {.text = 1111, .row = 1, .column = 3},
    {.id = IDC_FM_TYPE, .row = 1, .column = 4},
    {.text = 658, .row = 2, .column = 0},
    {.id = IDC_FM_END_DATE, .row = 2, .column = 1},
    {.id = IDC_FM_END_TIME, .row = 2, .column = 2},
    {.id = IDC_FM_SPEED_LABEL, .row = 2, .column = 3},
    {.id = IDC_FM_SPEED, .row = 2, .column = 4},
};

// The buttons beside the query; their ids were given to them in AddControls().
const int kActions[] = {ui::IDOK, IDC_FM_STOP, IDC_FM_DOWNLOAD, ui::IDCANCEL};

}  // namespace

void CFileMgrDlg::LayOut() {
    auto* layout = new QVBoxLayout(widget());
    layout->addLayout(ui::grid_beside_buttons(*this, kQueryCells, 5, kActions, Text));
    layout->addWidget(list_, 1);
    // The status line may name a long download path: its width never widens the window
    // (which then grew past the screen and took the Search button with it).
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(status_);
}

// Each connection names a control as its context object, so Qt drops the connection when that
// control is destroyed.
void CFileMgrDlg::Connect() {
    on_command(IDC_FM_DOWNLOAD, [this] { OnDownload(); });
    on_command(IDC_FM_STOP, [this] { StopSearch(); });
    QObject::connect(file_type_, &QComboBox::currentIndexChanged, file_type_,
                     [this](int) { OnSelchangeFileType(); });
    QObject::connect(speed_, &QComboBox::currentIndexChanged, speed_, [this](int i) {
        // Box index 0 is speed 1. Only record downloads have a speed, so the change is passed on
        // only while records are the chosen type.
        if (type_ == kDeviceRecords) downloader_->SetSpeed(i + 1);
    });
    // The header's box ticks or unticks every row.
    QObject::connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, list_,
                     [this](int column) {
                         // With some rows ticked this ticks the rest; only when all are ticked
                         // does it untick them.
                         if (column == 0) model_->SetAllChecked(!model_->all_checked());
                     });
    QObject::connect(list_, &QTableView::doubleClicked, list_,
                     [this](const QModelIndex& at) { OpenRow(at.row()); });
    QObject::connect(list_, &QWidget::customContextMenuRequested, list_,
                     [this](const QPoint& at) { OnRightClick(at); });
}

// The values of the scan's stages serve as message numbers too: StartLocalScan() posts the stage
// itself, and the first table gives the text to show for it.
void CFileMgrDlg::HandleMessages() {
    const std::pair<uint32_t, int> stages[] = {
        {kScanLocalRecords, kTextScanLocalRecords},
        {kScanDownloadedRecords, kTextScanDownloadedRecords},
        {kScanLocalPictures, kTextScanLocalPictures},
        {kScanDownloadedPictures, kTextScanDownloadedPictures},
    };
    for (auto [msg, text] : stages)
        on(msg, [this, text](uintptr_t, intptr_t) {
            status_->setText(Text(text));
            return 0;
        });
    // One handler serves both records and pictures for progress and for ends, because the row id
    // alone tells which row is meant.
    const std::pair<uint32_t, void (CFileMgrDlg::*)(uintptr_t, intptr_t)> handlers[] = {
        {WM_FILEMGR_LOCAL_FILES, &CFileMgrDlg::ListFoundFiles},
        {WM_FILEMGR_SCAN_DONE, &CFileMgrDlg::OnScanDone},
        {WM_FILEMGR_RECORD_PROGRESS, &CFileMgrDlg::OnProgress},
        {WM_FILEMGR_PICTURE_PROGRESS, &CFileMgrDlg::OnProgress},
        {WM_FILEMGR_RECORD_ENDED, &CFileMgrDlg::OnEnded},
        {WM_FILEMGR_PICTURE_ENDED, &CFileMgrDlg::OnEnded},
    };
    for (auto [msg, handle] : handlers)
        on(msg, [this, handle](uintptr_t v, intptr_t id) {
            (this->*handle)(v, id);
            return 0;
        });
}

// Takes the whole batch with a swap, so the scan thread waits for the lock only briefly and the
// model is filled without it. A message that finds the batch already taken adds nothing.
void CFileMgrDlg::ListFoundFiles(uintptr_t, intptr_t) {
    std::vector<LocalFile> found;
    {
        std::lock_guard<std::mutex> g(found_lock_);
        found.swap(found_);
    }
    model_->AppendLocal(std::move(found));
}

// The count is that of the rows in the model, so it covers the files listed up to this message.
void CFileMgrDlg::OnScanDone(uintptr_t, intptr_t) {
    status_->setText(QString::fromStdString(CountText(1106, size_t(model_->rows()))));
    scan_done_ = true;
}

// The scan thread and the downloader's callbacks use this object, so both must have ended before
// its members go. The downloader is destroyed here by hand, while the controls its callbacks refer
// to still exist.
CFileMgrDlg::~CFileMgrDlg() {
    search_.request_stop();
    StopWorker();
    downloader_.reset();
}

// Waits on the GUI thread until the scan has returned; after that nothing writes to found_. It
// also stops a running download, so a new local scan ends one.
void CFileMgrDlg::StopWorker() {
    // Joining a thread that was never started, or was joined before, would throw.
    if (scan_.joinable()) {
        scan_.request_stop();
        scan_.join();
    }
    downloader_->Stop();
}

void CFileMgrDlg::BuildColumns() {
    const CFileListModel::Kind kind = type_ <= kLocalPictures   ? CFileListModel::Kind::kLocal
                                      : type_ == kDeviceRecords ? CFileListModel::Kind::kRecords
                                                                : CFileListModel::Kind::kPictures;
    // The widths below can only be set once the reset has given the view the new columns.
    model_->Reset(kind);
    const auto& cols = CFileListModel::Columns(kind);
    for (size_t c = 0; c < cols.size(); ++c) list_->setColumnWidth(int(c), cols[c].width);
    // The number beside each text is kept as the entry's data, and QueryDevice() sends it as the
    // search's type. For local files the box stays empty.
    type_combo_->clear();
    if (type_ == kDeviceRecords) {
        type_combo_->addItem(Text(143), -1);
        type_combo_->addItem(Text(141), 18);
        type_combo_->addItem(Text(142), 236);
    } else if (type_ == kDevicePictures) {
        type_combo_->addItem(Text(1097), -1);
        type_combo_->addItem(Text(1095), 18);
        type_combo_->addItem(Text(1096), 236);
    }
}

void CFileMgrDlg::OnSelchangeFileType() {
    // Must run before type_ changes: ClearList() uses the old type to choose the download queue it
    // empties.
    ClearList();
    type_ = file_type_->currentIndex();
    status_->clear();
    const bool device = type_ >= kDeviceRecords;
    type_combo_->setEnabled(device);
    enable_item(IDC_FM_DOWNLOAD, device);
    speed_->setVisible(type_ == kDeviceRecords);
    speed_label_->setVisible(type_ == kDeviceRecords);
    BuildColumns();
}

void CFileMgrDlg::ClearList() {
    // A search under way fills the rows being cleared: it ends.
    StopSearch();
    if (type_ == kDeviceRecords) downloader_->Clear(FileKind::Record);
    if (type_ == kDevicePictures) downloader_->Clear(FileKind::Picture);
    // The kind stays the same, so the columns stay too. Reports still on their way for the old
    // rows find no row afterwards, because their ids are not used again.
    model_->Reset(model_->kind());
}

// Puts the picked device and channel into device_ and channel_. When nothing is picked it shows a
// balloon at the tree and leaves both as they were, and the caller must give up.
bool CFileMgrDlg::ChooseDevice() {
    int channel = 0;
    const void* chosen = tree_->GetSelectedDevice(channel);
    if (!chosen) {
        ShowBalloonMsg(GetXmlString(16), GetXmlString(1112), tree_, widget(), 2);
        return false;
    }
    // The tree gives back the address that FillBoxes() stored, so its distance from the start of
    // devices_ is the index.
    device_ = int(static_cast<const FileMgrDevice*>(chosen) - devices_.data());
    channel_ = channel;
    return true;
}

// Picks an entry from code, by the path the tree shows for it. A negative channel picks the device
// itself; an index out of range or a path the tree does not hold changes nothing.
void CFileMgrDlg::SelectDevice(int index, int channel) {
    if (index < 0 || index >= int(devices_.size())) return;
    std::string path = devices_[size_t(index)].name;
    if (channel >= 0)
        path = CDeviceComboTree::ChannelPath(path, GetXmlString(kTextChannel), channel);
    if (tree_->SelectString(path)) tree_->ApplySelection();
}

// Splits each time into the local date and time of day, the reverse of how the searches put the
// two boxes together.
void CFileMgrDlg::SetRange(time_t begin, time_t end) {
    auto set = [](QDateEdit* d, QTimeEdit* t, time_t v) {
        const QDateTime dt = QDateTime::fromSecsSinceEpoch(v);
        d->setDate(dt.date());
        t->setTime(dt.time());
    };
    set(begin_date_, begin_time_, begin);
    set(end_date_, end_time_, end);
}

void CFileMgrDlg::OnSearch() {
    type_ = file_type_->currentIndex();
    ClearList();
    // Comes after ClearList(), because stopping a search writes its own text into the status line.
    status_->clear();
    switch (type_) {
        case kLocalRecords:
            return StartLocalScan(true);
        case kLocalPictures:
            return StartLocalScan(false);
        case kDeviceRecords:
            return QueryDevice(true);
        default:
            return QueryDevice(false);
    }
}

void CFileMgrDlg::StartLocalScan(bool records) {
    if (!ChooseDevice()) return;
    // The old scan must have ended before found_ is emptied below, or it could still add files to
    // the new list. It comes after ChooseDevice(), so a search without a device leaves the running
    // work alone.
    StopWorker();
    const FileMgrDevice& d = devices_[size_t(device_)];
    ScanRequest r;
    r.records = records;
    r.local_folder = records ? config_.LocalRecord : config_.LocalPicture;
    r.download_folder = records ? config_.DownloadRecord : config_.DownloadPicture;
    for (const _drive_t& disk : config_.RecordDisks) r.record_disks.push_back(disk.drive);
    r.device_name = d.name;
    r.device_folder = d.folder;
    r.channel = channel_;
    const QDateTime b(begin_date_->date(), begin_time_->time());
    const QDateTime e(end_date_->date(), end_time_->time());
    r.begin = TimeDigits(b.toSecsSinceEpoch());
    r.end = TimeDigits(e.toSecsSinceEpoch());
    scan_done_ = false;
    {
        std::lock_guard<std::mutex> g(found_lock_);
        // Drops what the old scan found and the window had not listed yet. A message still waiting
        // from it then finds an empty batch.
        found_.clear();
    }
    // The request is copied into the thread, since this function returns before the scan ends.
    // Using the window itself is possible because the destructor joins the thread first.
    scan_ = std::jthread([this, r](std::stop_token stop) {
        ScanSink sink;
        sink.stage = [this](ScanStage s) {
            // Files found before a stage are listed before its text changes.
            post_message(WM_FILEMGR_LOCAL_FILES);
            post_message(uint32_t(s));
        };
        sink.file = [this](const LocalFile& f) {
            bool first;
            {
                std::lock_guard<std::mutex> g(found_lock_);
                // Only the file that starts a batch posts a message. If 500 files are found before
                // the window gets to it, they arrive with one message and one insertion; while
                // found_ holds files, a message for them is posted or about to be.
                first = found_.empty();
                found_.push_back(f);
            }
            // Posted after the lock is let go, so the window can take the batch at once.
            if (first) post_message(WM_FILEMGR_LOCAL_FILES);
        };
        RunLocalScan(r, stop, sink);
    });
}

// The flag and the Stop button change together; StopSearch() relies on the flag to know whether
// there is anything to end.
void CFileMgrDlg::SetSearching(bool on) {
    searching_ = on;
    enable_item(IDC_FM_STOP, on);
}

void CFileMgrDlg::QueryDevice(bool records) {
    if (!ChooseDevice()) return;
    const FileMgrDevice& d = devices_[size_t(device_)];
    if (!d.handle) {
        // A folder of local files: no device to ask.
        ShowBalloonMsg(GetXmlString(16), GetXmlString(kTextOnlyLocalFiles), tree_, widget(), 2);
        return;
    }
    const QDateTime b(begin_date_->date(), begin_time_->time());
    const QDateTime e(end_date_->date(), end_time_->time());
    SearchArgs args;
    // The handle is asked for here, on the GUI thread, and the worker gets only its value in args.
    args.device = d.handle ? d.handle() : 0;
    args.channel = uint32_t(channel_);
    args.type = type_combo_->currentData().toInt();
    args.begin = uint32_t(b.toSecsSinceEpoch());
    args.end = uint32_t(e.toSecsSinceEpoch());
    // From this line on, results of an earlier search fail the test in current() and are dropped.
    const uint64_t number = ++search_number_;
    SetSearching(true);
    // The search runs on the worker; what it finds comes back to this window
    // while it lives and while it is still the window's newest search.
    auto current = [alive = alive_.weak(), number]() -> CFileMgrDlg* {
        CFileMgrDlg* d = alive.get();
        return d && d->search_number_ == number ? d : nullptr;
    };
    // Written by the worker and read by the closing callback, so both share it; it outlives this
    // function.
    auto outcome = std::make_shared<SearchOutcome>();
    auto progress = [current](int pages, size_t rows) {
        if (CFileMgrDlg* d = current())
            d->status_->setText(QString::fromStdString(FilledText(
                kTextSearching, {{'X', std::to_string(pages)}, {'Y', std::to_string(rows)}})));
    };
    // Shows that the search is running before the first page arrives.
    progress(0, 0);
    // The result is kept so that StopSearch() and the destructor can ask the search to stop.
    search_ = runner_.RunLong(
        [args, records, outcome, current, progress](std::stop_token stop,
                                                    const config::ToGui& to_gui) {
            size_t total = 0;
            // Each page's rows go to the window as one batch, with the count so far.
            auto hand = [&](auto rows, int pages) {
                // Counted before the rows are moved away below. The batch carries a copy of the
                // count, because total goes on growing on the worker while the window catches up.
                total += rows.size();
                // This inner function touches the model and the status line, so it is handed to
                // the GUI and not run on the worker. It asks current() again there, as the window
                // may have closed or started another search since.
                to_gui([current, progress, rows = std::move(rows), pages, count = total] {
                    CFileMgrDlg* d = current();
                    if (!d) return;
                    if constexpr (std::is_same_v<std::decay_t<decltype(rows)>,
                                                 std::vector<_NET_CU_RECORD_ENTRY>>)
                        d->model_->AppendRecords(rows);
                    else
                        d->model_->AppendPictures(rows);
                    progress(pages, count);
                });
            };
            if (records)
                *outcome = SearchRecords(args, stop, hand);
            else
                *outcome = SearchPictures(args, stop, hand);
        },
        [current, outcome, records] {
            // Skipped for a search that the user stopped or replaced, since its number is no
            // longer the newest.
            if (CFileMgrDlg* d = current()) d->SearchEnded(*outcome, records);
        });
}

void CFileMgrDlg::StopSearch() {
    // Without a search the status line must stay as it is; ClearList() calls this each time.
    if (!searching_) return;
    search_.request_stop();
    SetSearching(false);
    // Whatever still comes of it is not this window's any more.
    ++search_number_;
    // Written here because SearchEnded() will not run for this search once the number has changed.
    // Rows already listed are counted and stay until the list is cleared.
    status_->setText(QString::fromStdString(CountText(kTextSearchStopped, size_t(model_->rows()))));
}

// Turns the way the search ended into the status text. The rows found so far stay listed in every
// case, also after a failure, where the text gives the error instead of the count.
void CFileMgrDlg::SearchEnded(const SearchOutcome& out, bool records) {
    SetSearching(false);
    const size_t rows = size_t(model_->rows());
    switch (out.end) {
        case SearchEnd::kDone:
            // A search that finds nothing says so too ("Found 0 pictures.").
            status_->setText(
                QString::fromStdString(CountText(records ? 1002 : kTextPicturesFound, rows)));
            break;
        case SearchEnd::kStopped:
            status_->setText(QString::fromStdString(CountText(kTextSearchStopped, rows)));
            break;
        case SearchEnd::kLimit:
            status_->setText(QString::fromStdString(CountText(kTextSearchLimit, rows)));
            break;
        case SearchEnd::kFailed:
            status_->setText(QString::fromStdString(QueryErrorText(out.code)));
            break;
    }
}

// Called by the model after a tick has changed. A row's target tells whether it has been queued:
// it is filled when the row enters the queue, stays after a good download and is emptied when the
// row leaves the queue or fails. So a finished row is not queued again by OnDownload().
void CFileMgrDlg::OnCheck(int row, bool ticked) {
    if (device_ < 0 || type_ < kDeviceRecords) return;
    CFileListModel::Row& data = model_->row(row);
    const FileKind kind = type_ == kDeviceRecords ? FileKind::Record : FileKind::Picture;
    if (ticked) {
        if (!data.target.empty()) return;  // queued already (or done)
        const FileMgrDevice& d = devices_[size_t(device_)];
        DownloadEntry e;
        // The downloader's reports carry this id back, and OnProgress() and OnEnded() find the row
        // by it even if others were added since.
        e.id = data.id;
        e.kind = kind;
        if (const auto* r = std::get_if<_NET_CU_RECORD_ENTRY>(&data.item)) e.record = *r;
        if (const auto* p = std::get_if<_NET_CU_PIC_ENTRY>(&data.item)) e.picture = *p;
        const std::string path =
            kind == FileKind::Record
                ? RecordTargetPath(AppendBackslash(config_.DownloadRecord), d.folder, channel_,
                                   e.record.BeginTime, e.record.EndTime)
                : PictureTargetPath(AppendBackslash(config_.DownloadPicture), d.folder, channel_,
                                    e.picture.Time);
        // Two files of the same times get names of their own.
        data.target = FreeDownloadPath(path);
        // The row and the queue entry must name the same path: the downloader writes to the one,
        // and the list shows and opens the other.
        e.target = data.target;
        downloader_->Enqueue(std::move(e));
        return;
    }
    if (data.target.empty()) return;
    // The downloader refuses only for the file it is working on; the user is told, and the row
    // keeps its target, since the download goes on.
    if (!downloader_->Remove(kind, data.id)) {
        ShowBalloonMsg(GetXmlString(16), GetXmlString(1110), list_, widget(), 2);
        return;
    }
    // With the target empty, a new tick queues the row again.
    data.target.clear();
}

void CFileMgrDlg::OnDownload() {
    const int sel = file_type_->currentIndex();
    if (sel != kDeviceRecords && sel != kDevicePictures) return;
    if (device_ < 0) return;
    const FileMgrDevice& d = devices_[size_t(device_)];
    // A local scan that still runs is ended first, so that its messages do not mix with the
    // download's in the status line.
    if (scan_.joinable()) {
        scan_.request_stop();
        scan_.join();
    }
    // The counts in the status line are those of this run only.
    done_ = failed_ = 0;
    // A ticked row whose download failed (its target let go) is downloaded again: one click
    // tries again once the cause is gone.
    for (int row = 0; row < model_->rows(); ++row)
        if (model_->row(row).checked && model_->row(row).target.empty()) OnCheck(row, true);
    // A device without a handle function gives 0 here.
    downloader_->Start(sel == kDeviceRecords ? FileKind::Record : FileKind::Picture,
                       d.handle ? d.handle() : 0, channel_,
                       [this] { return speed_->currentIndex() + 1; });
}

// A value of 45 shows as "45%" in the row. When the row has been cleared from the list, the status
// line shows the percentage in place of the path.
void CFileMgrDlg::OnProgress(uintptr_t value, intptr_t id) {
    const int row = model_->RowOfId(uint64_t(id));
    const std::string pct = std::to_string(int(intptr_t(value))) + "%";
    if (row >= 0) model_->SetState(row, pct);
    std::string line = GetXmlString(1108);
    line += row >= 0 ? model_->row(row).target : pct;
    status_->setText(QString::fromStdString(line));
}

void CFileMgrDlg::OnEnded(uintptr_t value, intptr_t id) {
    // Undoes the cast made when the report was posted, so negative end values keep their sign.
    const int v = int(intptr_t(value));
    const int row = model_->RowOfId(uint64_t(id));
    if (row >= 0) {
        CFileListModel::Row& data = model_->row(row);
        // A failure says why, in words.
        model_->SetState(row, v == 0 ? data.target : DownloadFailedLine(v));
        // A failed file may be ticked again for a new try.
        if (v != 0) data.target.clear();
    }
    (v == 0 ? done_ : failed_)++;
    status_->setText(QString::fromStdString(DownloadCountText(done_, failed_, model_->checked())));
}

// A local row has its own path; a device row has one only once it is queued, so an empty result
// means there is nothing to open.
std::string CFileMgrDlg::RowTarget(int row) const {
    if (row < 0 || row >= model_->rows()) return "";
    const CFileListModel::Row& r = model_->row(row);
    if (const auto* f = std::get_if<LocalFile>(&r.item)) return f->path;
    return r.target;
}

void CFileMgrDlg::OpenRow(int row) {
    if (row < 0 || row >= model_->rows()) return;
    const std::string path = RowTarget(row);
    if (path.empty()) return;
    // Recordings found on this computer go to the local player; pictures and downloaded files go
    // to the desktop's own program for them.
    if (type_ == kLocalRecords) {
        OpenInLocalPlayer(path, config_.Language == 1 ? 1 : 0, config_.ProgramFolder, player_);
        return;
    }
    // A device row opens once its file exists.
    struct stat st {};
    // The target is known from the moment of ticking, long before the download has finished and
    // given the file its final name.
    if (stat(path.c_str(), &st) != 0) return;
    if (player_.desktop) player_.desktop(path);
}

void CFileMgrDlg::OpenFolderOfRow(int row) {
    const std::string path = row >= 0 ? RowTarget(row) : "";
    if (path.empty() || !player_.desktop) return;
    // Keeps everything up to and including the last slash: "/a/b/c.jpg" opens "/a/b/". A path
    // without a slash gives an empty folder, because npos + 1 is 0.
    player_.desktop(path.substr(0, path.rfind('/') + 1));
}

void CFileMgrDlg::OnRightClick(const QPoint& at) {
    // The point is counted from the list's viewport, which is also why the menu's place is worked
    // out from the viewport below. A click under the last row hits no row and opens no menu.
    const QModelIndex index = list_->indexAt(at);
    rclick_row_ = index.isValid() ? index.row() : -1;
    if (rclick_row_ < 0) return;
    QMenu menu(list_);
    QAction* open = menu.addAction(Text(50));
    QAction* folder = menu.addAction(Text(986));
    // Waits until the menu closes and gives null when nothing was picked, which matches neither
    // action. Messages are still handled meanwhile, so the list may have changed; the calls below
    // check the row against it again.
    QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(at));
    if (chosen == open) OpenRow(rclick_row_);
    if (chosen == folder) OpenFolderOfRow(rclick_row_);
}

std::string CFileMgrDlg::status() const { return status_->text().toStdString(); }

}  // namespace files
