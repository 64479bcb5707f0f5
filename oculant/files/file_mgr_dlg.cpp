#include "file_mgr_dlg.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cstring>

#include "balloon_msg.h"
#include "check_list_ctrl.h"
#include "combo_tree.h"
#include "file_names.h"
#include "language.h"
#include "local_paths.h"
#include "shell_util.h"
#include "system_config.h"

namespace files {
namespace {

QString Text(int id) { return QString::fromStdString(GetXmlString(id)); }

void ReplaceAll(std::string& text, char what, const std::string& by) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += by.size())
        text.replace(at, 1, by);
}

std::string DateTimeText(time_t t) {
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return "";
    char out[32];
    strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

// Texts of the dialog (numbers of the program's language table).
enum : int {
    kTextChannel = 48,
    kTextFileName = 2900,
    kTextCreated = 2901,
    kTextPictureTime = 2902,
    kTextPath = 2903,
    kTextPicturesFound = 2904,
    kTextScanLocalRecords = 2905,
    kTextScanDownloadedRecords = 2906,
    kTextScanLocalPictures = 2907,
    kTextScanDownloadedPictures = 2908,
    kTextDownloadCounts = 2909,
};

struct Column {
    int text, width;
};

}  // namespace

std::string DownloadCountText(int done, int failed, int ticked) {
    std::string t = GetXmlString(kTextDownloadCounts);
    ReplaceAll(t, 'X', std::to_string(done));
    ReplaceAll(t, 'Y', std::to_string(failed));
    ReplaceAll(t, 'Z', std::to_string(ticked));
    return t;
}

CFileMgrDlg::CFileMgrDlg(ui::Window* parent, CSystemConfig& config,
                         std::vector<FileMgrDevice> devices, PlayerStart player,
                         DownloadCalls calls)
    : ui::Dialog(parent),
      config_(config),
      devices_(std::move(devices)),
      player_(std::move(player)),
      list_(new CCheckListCtrl),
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
    // Worker reports come back as messages of this window.
    downloader_ = std::make_unique<CFileDownloader>(
        [this](const DownloadEvent& e) {
            const bool rec = e.kind == FileKind::Record;
            const uint32_t msg =
                e.type == DownloadEvent::Progress
                    ? (rec ? WM_FILEMGR_RECORD_PROGRESS : WM_FILEMGR_PICTURE_PROGRESS)
                    : (rec ? WM_FILEMGR_RECORD_ENDED : WM_FILEMGR_PICTURE_ENDED);
            post_message(msg, uintptr_t(intptr_t(e.value)), intptr_t(e.id));
        },
        calls);

    list_->Init();
    list_->SetRowColors(true, 0xA0A0A0, 0xB4B4B4);
    list_->verticalHeader()->hide();
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->horizontalHeader()->setStretchLastSection(true);
    const QDate today = QDate::currentDate();
    for (QDateEdit* d : {begin_date_, end_date_}) {
        d->setDate(today);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setCalendarPopup(true);
    }
    begin_time_->setTime(QTime(0, 0, 0));
    end_time_->setTime(QTime(23, 59, 59));
    for (QTimeEdit* t : {begin_time_, end_time_}) t->setDisplayFormat("HH:mm:ss");
    std::vector<CDeviceComboTree::Device> online;
    for (const FileMgrDevice& d : devices_) online.push_back({d.name, d.channels, &d});
    tree_->setMinimumWidth(200);
    tree_->InitDeviceTree(online, GetXmlString(kTextChannel));
    for (int i = 1; i <= 8; ++i) speed_->addItem(QString("X %1").arg(i));
    speed_->setCurrentIndex(1);
    for (int t : {1098, 1099, 1100, 1101}) file_type_->addItem(Text(t));

    add_item(IDC_FM_LIST, list_);
    add_item(IDC_FM_FILE_TYPE, file_type_);
    add_item(IDC_FM_TYPE, type_combo_);
    add_item(IDC_FM_SPEED, speed_);
    add_item(IDC_FM_BEGIN_DATE, begin_date_);
    add_item(IDC_FM_BEGIN_TIME, begin_time_);
    add_item(IDC_FM_END_DATE, end_date_);
    add_item(IDC_FM_END_TIME, end_time_);
    add_item(IDC_FM_DEVICE, tree_);
    add_item(IDC_FM_STATUS, status_);
    auto* search = new QPushButton(Text(527));
    auto* download = new QPushButton(Text(151));
    auto* close = new QPushButton(Text(736));
    add_item(ui::IDOK, search);
    add_item(IDC_FM_DOWNLOAD, download);
    add_item(ui::IDCANCEL, close);
    search->setDefault(true);

    auto* grid = new QGridLayout;
    int r = 0;
    grid->addWidget(new QLabel(Text(512)), r, 0);
    grid->addWidget(file_type_, r, 1, 1, 2);
    grid->addWidget(new QLabel(Text(628)), r, 3);
    grid->addWidget(tree_, r++, 4);
    grid->addWidget(new QLabel(Text(657)), r, 0);
    grid->addWidget(begin_date_, r, 1);
    grid->addWidget(begin_time_, r, 2);
    grid->addWidget(new QLabel(Text(1111)), r, 3);
    grid->addWidget(type_combo_, r++, 4);
    grid->addWidget(new QLabel(Text(658)), r, 0);
    grid->addWidget(end_date_, r, 1);
    grid->addWidget(end_time_, r, 2);
    grid->addWidget(speed_label_, r, 3);
    grid->addWidget(speed_, r++, 4);
    grid->setColumnStretch(5, 1);
    auto* actions = new QVBoxLayout;
    for (QPushButton* b : {search, download, close}) actions->addWidget(b);
    actions->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(grid, 1);
    top->addLayout(actions);
    auto* layout = new QVBoxLayout(widget());
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addWidget(status_);

    on_command(IDC_FM_DOWNLOAD, [this] { OnDownload(); });
    QObject::connect(file_type_, &QComboBox::currentIndexChanged, file_type_,
                     [this](int) { OnSelchangeFileType(); });
    QObject::connect(speed_, &QComboBox::currentIndexChanged, speed_, [this](int i) {
        if (type_ == kDeviceRecords) downloader_->SetSpeed(i + 1);
    });
    QObject::connect(list_, &QTableWidget::itemChanged, list_, [this](QTableWidgetItem* item) {
        if (item && item->column() == 0) OnItemChanged(item->row());
    });
    QObject::connect(list_, &QTableWidget::cellDoubleClicked, list_,
                     [this](int row, int) { OpenRow(row); });
    QObject::connect(list_, &QWidget::customContextMenuRequested, list_,
                     [this](const QPoint& at) { OnRightClick(at); });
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
    on(WM_FILEMGR_LOCAL_FILES, [this](uintptr_t, intptr_t) {
        std::vector<LocalFile> found;
        {
            std::lock_guard<std::mutex> g(found_lock_);
            found.swap(found_);
        }
        for (const LocalFile& f : found) AddLocalRow(f);
        return 0;
    });
    on(WM_FILEMGR_SCAN_DONE, [this](uintptr_t, intptr_t) {
        std::string t = GetXmlString(1106);
        ReplaceAll(t, 'X', std::to_string(list_->rowCount()));
        status_->setText(QString::fromStdString(t));
        scan_done_ = true;
        return 0;
    });
    on(WM_FILEMGR_QUERY_FAILED, [this](uintptr_t code, intptr_t) {
        status_->setText(QString::fromStdString(QueryErrorText(int(intptr_t(code)))));
        return 0;
    });
    for (uint32_t m : {WM_FILEMGR_RECORD_PROGRESS, WM_FILEMGR_PICTURE_PROGRESS})
        on(m, [this](uintptr_t v, intptr_t id) {
            OnProgress(v, id);
            return 0;
        });
    for (uint32_t m : {WM_FILEMGR_RECORD_ENDED, WM_FILEMGR_PICTURE_ENDED})
        on(m, [this](uintptr_t v, intptr_t id) {
            OnEnded(v, id);
            return 0;
        });

    file_type_->setCurrentIndex(kDevicePictures);
    widget()->resize(900, 560);
}

CFileMgrDlg::~CFileMgrDlg() {
    StopWorker();
    downloader_.reset();
}

void CFileMgrDlg::StopWorker() {
    if (scan_.joinable()) {
        scan_.request_stop();
        scan_.join();
    }
    downloader_->Stop();
}

void CFileMgrDlg::BuildColumns() {
    static const std::vector<Column> local = {
        {kTextFileName, 250}, {189, 80}, {kTextCreated, 150}, {kTextPath, 300}};
    static const std::vector<Column> records = {{-1, 28},   {165, 50}, {166, 150},
                                                {167, 150}, {189, 80}, {168, 163}};
    static const std::vector<Column> pictures = {
        {-1, 28}, {165, 50}, {kTextPictureTime, 150}, {189, 80}, {168, 310}};
    const auto& cols = type_ <= kLocalPictures   ? local
                       : type_ == kDeviceRecords ? records
                                                 : pictures;
    list_->setColumnCount(int(cols.size()));
    QStringList titles;
    for (const Column& c : cols) titles << (c.text < 0 ? QString() : Text(c.text));
    list_->setHorizontalHeaderLabels(titles);
    for (size_t c = 0; c < cols.size(); ++c) list_->setColumnWidth(int(c), cols[c].width);
    if (type_ >= kDeviceRecords) list_->SetHeaderCheckBox(0);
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
    if (type_ == kDeviceRecords) downloader_->Clear(FileKind::Record);
    if (type_ == kDevicePictures) downloader_->Clear(FileKind::Picture);
    rows_.clear();
    filling_ = true;
    list_->setRowCount(0);
    filling_ = false;
}

bool CFileMgrDlg::ChooseDevice() {
    int channel = 0;
    const void* chosen = tree_->GetSelectedDevice(channel);
    if (!chosen) {
        ShowBalloonMsg(GetXmlString(16), GetXmlString(1112), tree_, widget(), 2);
        return false;
    }
    device_ = int(static_cast<const FileMgrDevice*>(chosen) - devices_.data());
    channel_ = channel;
    return true;
}

void CFileMgrDlg::SelectDevice(int index, int channel) {
    if (index < 0 || index >= int(devices_.size())) return;
    std::string path = devices_[size_t(index)].name;
    if (channel >= 0)
        path = CDeviceComboTree::ChannelPath(path, GetXmlString(kTextChannel), channel);
    if (tree_->SelectString(path)) tree_->ApplySelection();
}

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
        found_.clear();
    }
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
                first = found_.empty();
                found_.push_back(f);
            }
            if (first) post_message(WM_FILEMGR_LOCAL_FILES);
        };
        RunLocalScan(r, stop, sink);
    });
}

void CFileMgrDlg::AddLocalRow(const LocalFile& f) {
    const int row = list_->rowCount();
    filling_ = true;
    list_->setRowCount(row + 1);
    const std::string texts[] = {f.name, FormatSizeText(int32_t(f.size & 0xFFFFFFFF)),
                                 DateTimeText(f.created), f.path};
    for (int c = 0; c < 4; ++c) {
        auto* item = new QTableWidgetItem(QString::fromStdString(texts[c]));
        item->setTextAlignment(Qt::AlignCenter);
        item->setForeground(Qt::black);
        list_->setItem(row, c, item);
    }
    filling_ = false;
}

void CFileMgrDlg::QueryCallback(void* entry, void* user, int code) {
    auto* self = static_cast<CFileMgrDlg*>(user);
    if (!self) return;
    if (!entry) {
        self->post_message(WM_FILEMGR_QUERY_FAILED, uintptr_t(intptr_t(code)));
        return;
    }
    self->AddDeviceRow(entry, self->type_ == kDeviceRecords);
}

void CFileMgrDlg::QueryDevice(bool records) {
    if (!ChooseDevice()) return;
    const FileMgrDevice& d = devices_[size_t(device_)];
    const QDateTime b(begin_date_->date(), begin_time_->time());
    const QDateTime e(end_date_->date(), end_time_->time());
    const NET_CU_HANDLE h = d.handle ? d.handle() : 0;
    const int type = type_combo_->currentData().toInt();
    // The call runs on this thread and calls back on it before it returns.
    if (records) {
        auto q = std::make_unique<_NET_CU_RECORD_QUERY>();
        memset(q.get(), 0, sizeof *q);
        q->Channel = uint32_t(channel_);
        q->RecordType = uint32_t(type);
        q->BeginTime = uint32_t(b.toSecsSinceEpoch());
        q->EndTime = uint32_t(e.toSecsSinceEpoch());
        q->User = this;
        q->Callback = &CFileMgrDlg::QueryCallback;
        NET_CU_QUERY_RECORD(h, q.get());
    } else {
        auto q = std::make_unique<_NET_CU_PIC_QUERY>();
        memset(q.get(), 0, sizeof *q);
        q->Channel = uint32_t(channel_);
        q->PicType = uint32_t(type);
        q->BeginTime = uint32_t(b.toSecsSinceEpoch());
        q->EndTime = uint32_t(e.toSecsSinceEpoch());
        q->User = this;
        q->Callback = &CFileMgrDlg::QueryCallback;
        NET_CU_QUERY_CAPTURE(h, q.get());
    }
}

void CFileMgrDlg::AddDeviceRow(const void* entry, bool record) {
    RowData data;
    std::vector<std::string> texts;
    const int row = list_->rowCount();
    texts.push_back("");
    texts.push_back(std::to_string(row + 1));
    if (record) {
        memcpy(&data.record, entry, sizeof data.record);
        texts.push_back(DateTimeText(data.record.BeginTime));
        texts.push_back(DateTimeText(data.record.EndTime));
        texts.push_back(FormatSizeText(int32_t(data.record.Size)));
        texts.push_back("");
    } else {
        memcpy(&data.picture, entry, sizeof data.picture);
        texts.push_back(DateTimeText(data.picture.Time));
        texts.push_back(FormatSizeText(int32_t(data.picture.Size)));
        texts.push_back("");
    }
    const uint64_t id = next_id_++;
    rows_[id] = data;
    filling_ = true;
    list_->InsertItem(row, "");
    for (int c = 1; c < int(texts.size()); ++c)
        list_->setItem(row, c, new QTableWidgetItem(QString::fromStdString(texts[size_t(c)])));
    list_->item(row, 0)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(id));
    filling_ = false;
    std::string found = GetXmlString(record ? 1002 : kTextPicturesFound);
    ReplaceAll(found, 'X', std::to_string(row + 1));
    status_->setText(QString::fromStdString(found));
}

void CFileMgrDlg::OnItemChanged(int row) {
    if (filling_ || device_ < 0 || type_ < kDeviceRecords) return;
    QTableWidgetItem* item = list_->item(row, 0);
    if (!item) return;
    const uint64_t id = item->data(Qt::UserRole).toULongLong();
    auto it = rows_.find(id);
    if (it == rows_.end()) return;
    const bool ticked = item->checkState() == Qt::Checked;
    const FileKind kind = type_ == kDeviceRecords ? FileKind::Record : FileKind::Picture;
    RowData& data = it->second;
    if (ticked) {
        if (!data.target.empty()) return;  // queued already
        const FileMgrDevice& d = devices_[size_t(device_)];
        const std::string path =
            kind == FileKind::Record
                ? RecordTargetPath(AppendBackslash(config_.DownloadRecord), d.folder, channel_,
                                   data.record.BeginTime, data.record.EndTime)
                : PictureTargetPath(AppendBackslash(config_.DownloadPicture), d.folder, channel_,
                                    data.picture.Time);
        // Two files of the same times get names of their own.
        data.target = FreeDownloadPath(path);
        DownloadEntry e;
        e.id = id;
        e.kind = kind;
        e.record = data.record;
        e.picture = data.picture;
        e.target = data.target;
        downloader_->Enqueue(std::move(e));
        return;
    }
    if (data.target.empty()) return;
    if (!downloader_->Remove(kind, id)) {
        ShowBalloonMsg(GetXmlString(16), GetXmlString(1110), list_, widget(), 2);
        return;
    }
    data.target.clear();
}

void CFileMgrDlg::OnDownload() {
    const int sel = file_type_->currentIndex();
    if (sel != kDeviceRecords && sel != kDevicePictures) return;
    if (device_ < 0) return;
    const FileMgrDevice& d = devices_[size_t(device_)];
    if (scan_.joinable()) {
        scan_.request_stop();
        scan_.join();
    }
    done_ = failed_ = 0;
    downloader_->Start(sel == kDeviceRecords ? FileKind::Record : FileKind::Picture,
                       d.handle ? d.handle() : 0, channel_,
                       [this] { return speed_->currentIndex() + 1; });
}

int CFileMgrDlg::RowOfId(uint64_t id) const {
    for (int r = 0; r < list_->rowCount(); ++r)
        if (QTableWidgetItem* it = list_->item(r, 0);
            it && it->data(Qt::UserRole).toULongLong() == id)
            return r;
    return -1;
}

void CFileMgrDlg::OnProgress(uintptr_t value, intptr_t id) {
    const int row = RowOfId(uint64_t(id));
    const std::string pct = std::to_string(int(intptr_t(value))) + "%";
    const int status_col = type_ == kDeviceRecords ? 5 : 4;
    if (row >= 0)
        list_->setItem(row, status_col, new QTableWidgetItem(QString::fromStdString(pct)));
    std::string line = GetXmlString(1108);
    auto it = rows_.find(uint64_t(id));
    line += row >= 0 && it != rows_.end() ? it->second.target : pct;
    status_->setText(QString::fromStdString(line));
}

void CFileMgrDlg::OnEnded(uintptr_t value, intptr_t id) {
    const int v = int(intptr_t(value));
    int ticked = 0;
    for (int r = 0; r < list_->rowCount(); ++r) ticked += list_->GetCheck(r) ? 1 : 0;
    const int row = RowOfId(uint64_t(id));
    auto it = rows_.find(uint64_t(id));
    if (row >= 0 && it != rows_.end()) {
        const int status_col = type_ == kDeviceRecords ? 5 : 4;
        const std::string text = v == 0 ? it->second.target : GetXmlString(1109);
        list_->setItem(row, status_col, new QTableWidgetItem(QString::fromStdString(text)));
        // A failed file may be ticked again for a new try.
        if (v != 0) it->second.target.clear();
    }
    (v == 0 ? done_ : failed_)++;
    status_->setText(QString::fromStdString(DownloadCountText(done_, failed_, ticked)));
}

std::string CFileMgrDlg::RowTarget(int row) const {
    if (type_ <= kLocalPictures) {
        QTableWidgetItem* it = list_->item(row, 3);
        return it ? it->text().toStdString() : "";
    }
    QTableWidgetItem* it = list_->item(row, 0);
    if (!it) return "";
    auto r = rows_.find(it->data(Qt::UserRole).toULongLong());
    return r == rows_.end() ? "" : r->second.target;
}

void CFileMgrDlg::OpenRow(int row) {
    if (row < 0 || row >= list_->rowCount()) return;
    const std::string path = RowTarget(row);
    if (path.empty()) return;
    if (type_ == kLocalRecords) {
        OpenInLocalPlayer(path, config_.Language == 1 ? 1 : 0, config_.ProgramFolder, player_);
        return;
    }
    // A device row opens once its file exists.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;
    if (player_.desktop) player_.desktop(path);
}

void CFileMgrDlg::OpenFolderOfRow(int row) {
    const std::string path = row >= 0 ? RowTarget(row) : "";
    if (path.empty() || !player_.desktop) return;
    player_.desktop(path.substr(0, path.rfind('/') + 1));
}

void CFileMgrDlg::OnRightClick(const QPoint& at) {
    QTableWidgetItem* item = list_->itemAt(at);
    rclick_row_ = item ? item->row() : -1;
    if (rclick_row_ < 0) return;
    QMenu menu(list_);
    QAction* open = menu.addAction(Text(50));
    QAction* folder = menu.addAction(Text(986));
    QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(at));
    if (chosen == open) OpenRow(rclick_row_);
    if (chosen == folder) OpenFolderOfRow(rclick_row_);
}

std::string CFileMgrDlg::status() const { return status_->text().toStdString(); }

}  // namespace files
