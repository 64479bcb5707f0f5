/*
 * Lists the device's disks in a grid and lets the operator format one of them. Showing a record
 * rebuilds the rows, and the tick is kept as the picture in the first column. An accepted format
 * request starts a timer that asks the device for progress; the answers arrive as
 * WM_FORMAT_PROGRESS in window_proc, which hands them to Progress. These steps share formatting_,
 * the number of the disk being followed or -1, and find its row by that number, because rows may
 * be rebuilt in between.
 */
#include "disk_page.h"

#include <QVBoxLayout>

#include "control_texts.h"
#include "grid_list_ctrl.h"
#include "language.h"
#include "pt_settings_video.h"
#include "save_result.h"
#include "ui/ui_message_box.h"

namespace pages {
namespace {

constexpr int kTextOn = 247, kTextOff = 248, kTextStateNormal = 894;
using D = _NET_DEV_PHY_DISK;
// No field specs: the page has no plain controls, and AfterShow fills the grid from the record.
const config::PageSpec kSpec{27, sizeof(D), {}};

constexpr int kTextTip = 16, kTextNoRight = 2071;
constexpr int32_t kStateFormatting = 3;
// Column positions; the pairs of caption and width in the constructor follow the same order.
enum : int { kColNo, kColTotal, kColFree, kColBackup, kColState, kColType, kColFileSystem };

std::string Number(int32_t v) { return std::to_string(v); }

}  // namespace

std::string DiskTypeText(int32_t type) {
    static const char* const kTypes[] = {"SATA", "USB", "ISCSI", "NFS", "SD"};
    // The cast keeps the index in range for negative numbers: -1 becomes 4294967295, whose
    // remainder by 5 is 0, where a signed remainder would be -1. A type of 7 wraps to 2, "ISCSI".
    return kTypes[uint32_t(type) % 5];
}

std::string FileSystemText(int32_t type) {
    static const char* const kSystems[] = {"FAT16", "FAT32", "NTFS", "EXT", "EXT3", "EXT4"};
    return kSystems[uint32_t(type) % 6];
}

CPhyDiskDlg::CPhyDiskDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec) {
    list_ = new CGridListCtrlEx;
    add_item(IDC_LIST, list_);
    // The two state pictures follow each other, so the index of the first gives both.
    const int first = CGridColumnTraitImage::AppendStateImages(*list_);
    unticked_ = first;
    ticked_ = first + 1;
    const std::pair<int, int> columns[] = {{889, 75},  {890, 90}, {891, 90}, {892, 65},
                                           {893, 120}, {898, 75}, {899, 100}};
    for (int c = 0; c < 7; ++c) {
        CGridColumnTrait* trait = c == kColState
                                      ? NewProgressTrait()
                                      : static_cast<CGridColumnTrait*>(new CGridColumnTraitText);
        list_->InsertTraitColumn(c, GetXmlString(columns[c].first), columns[c].second, trait);
    }
    list_->SetDefaultRowTrait(new CGridRowTraitXP);
    list_->SetRowHeightFactor(1.5);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setMinimumHeight(260);
    QObject::connect(list_, &QTableWidget::cellClicked, widget(),
                     [this](int row, int) { Tick(row); });
    content()->addWidget(list_);
    AddButtons(IDC_REFRESH, 0, {{IDC_FORMAT, kTextFormat}});
    // Refresh forgets a formatting that was followed.
    on_command(IDC_REFRESH, [this] {
        // Done here as well as in AfterShow, so that polling ends at once and not only when the
        // new record arrives.
        formatting_ = -1;
        kill_timer(kTimerProgress);
        Refresh();
    });
    on_command(IDC_FORMAT, [this] { Format(); });
}

void CPhyDiskDlg::AfterShow(const config::RecordBytes& record) {
    const D& disks = record.as<D>();
    // The ticks go with the rows, so after a reload nothing is ticked and Format does nothing
    // until a row is clicked.
    list_->setRowCount(0);
    kill_timer(kTimerProgress);
    formatting_ = -1;
    // A count past what the device sent shows no empty slots as disks.
    const uint32_t count =
        config::HeldRows(disks.DiskCount, 16, disks.PhyDisks, sizeof disks.PhyDisks[0]);
    for (uint32_t i = 0; i < count; ++i) {
        const _NET_DEV_DISK_INFO& d = disks.PhyDisks[i];
        const int row = list_->InsertItem(int(i), Number(d.DiskNo));
        list_->SetCellImage(row, kColNo, unticked_);
        list_->SetItemText(row, kColTotal, Number(d.TotalSize));
        list_->SetItemText(row, kColFree, Number(d.FreeSize));
        list_->SetItemText(row, kColBackup, GetXmlString(d.IsBackup ? kTextOn : kTextOff));
        // The mask keeps the text number within four texts: state 0 gives 894 and state 3 gives
        // 897.
        list_->SetItemText(row, kColState, GetXmlString(kTextStateNormal + (d.State & 3)));
        list_->SetItemText(row, kColType, DiskTypeText(d.DiskType));
        list_->SetItemText(row, kColFileSystem, FileSystemText(d.FileSystemType));
        // 0 starts the progress at zero percent, while kRowIdle leaves the state text showing.
        list_->SetItemData(row, d.State == kStateFormatting ? intptr_t(0) : intptr_t(kRowIdle));
        // Only one disk can be followed; if several are formatting, the last one in the list is
        // taken.
        if (d.State == kStateFormatting) formatting_ = d.DiskNo;
    }
    // A disk the device is formatting already is followed without a click.
    if (formatting_ >= 0) set_timer(kTimerProgress, kProgressMs);
}

void CPhyDiskDlg::AfterStatus(const config::PageStatus&) {
    const bool loaded = !controller().loaded().empty() && !controller().Busy();
    enable_item(IDC_FORMAT, loaded);
}

void CPhyDiskDlg::Tick(int row) {
    for (int r = 0; r < list_->rowCount(); ++r)
        list_->SetCellImage(r, kColNo, r == row ? ticked_ : unticked_);
}

// The picture is the only place the tick is stored, so this must look for the same index that Tick
// sets.
int CPhyDiskDlg::Ticked() const {
    for (int r = 0; r < list_->rowCount(); ++r)
        if (list_->GetCellImage(r, kColNo) == ticked_) return r;
    return -1;
}

int CPhyDiskDlg::RowOf(int32_t disk) const {
    // Compares texts, which works because AfterShow wrote the cell with the same Number function.
    for (int r = 0; r < list_->rowCount(); ++r)
        if (list_->GetItemText(r, kColNo) == Number(disk)) return r;
    return -1;
}

void CPhyDiskDlg::Format() {
    const int row = Ticked();
    if (row < 0) return;
    const int32_t disk = int32_t(std::stol(list_->GetItemText(row, kColNo)));
    if (!owner().rights().Has(kRightFormat)) {
        ui::message_box(this, GetXmlString(kTextNoRight), GetXmlString(kTextTip),
                        ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    std::string question = GetXmlString(kTextConfirmFormat);
    if (size_t at = question.find("%1"); at != std::string::npos)
        question.replace(at, 2, Number(disk));
    if (ui::message_box(this, question, GetXmlString(kTextTip),
                        ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    // Shared by the worker, which fills it, and the GUI callback, which reads it; the page may be
    // closed before either is done, so it can't be a member.
    auto answer = std::make_shared<config::Answer>();
    // Target and link are taken now, so the worker's lambda needs nothing from the page itself.
    const config::Target target = owner().target();
    config::DeviceLink& link = owner().link();
    owner().runner().Run([answer, target, disk, &link] { *answer = link.FormatDisk(target, disk); },
                         alive_.guard([answer, disk](CPhyDiskDlg& p) {
                             if (!answer->ok()) {
                                 ui::message_box(&p, config::AnswerReason(*answer),
                                                 GetXmlString(kTextTip),
                                                 ui::MB_OK | ui::MB_ICONWARNING);
                                 return;
                             }
                             // Followed only from here on, once the device has accepted the
                             // request; a refused one leaves the page as it was.
                             p.formatting_ = disk;
                             // The list may have been rebuilt while the request ran, so the row is
                             // looked up again by disk number.
                             if (int r = p.RowOf(disk); r >= 0) p.list_->SetItemData(r, 0);
                             p.list_->viewport()->update();
                             p.set_timer(kTimerProgress, kProgressMs);
                         }));
}

void CPhyDiskDlg::Progress(int32_t disk, int32_t progress) {
    const int row = RowOf(disk);
    if (row < 0) return;
    if (progress < 0 || progress > 100) {
        // The device reports a failure: the row says so and polling stops;
        // the disk number stays until the next refresh.
        list_->SetItemData(row, kRowFailed);
        kill_timer(kTimerProgress);
    } else {
        list_->SetItemData(row, progress);
        // A 100 for another disk only updates its row. Clearing formatting_ before the refresh
        // means that a second 100 still in the queue does not start another one.
        if (progress == 100 && disk == formatting_) {
            formatting_ = -1;
            kill_timer(kTimerProgress);
            Refresh();
        }
    }
    list_->viewport()->update();
}

intptr_t CPhyDiskDlg::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg == ui::WM_TIMER && wparam == kTimerProgress) {
        // Nothing is asked when the followed disk has no row, as there would be nowhere to show
        // the answer. The window handle goes along so that the answer can be sent to this page.
        if (formatting_ >= 0 && RowOf(formatting_) >= 0)
            owner().link().QueryFormatProgress(owner().target(), formatting_, handle());
        return 0;
    }
    if (msg == config::WM_FORMAT_PROGRESS) {
        // The message carries the disk number in wparam and the progress in lparam; the signed
        // cast keeps a negative progress negative, which Progress takes as a failure.
        Progress(int32_t(uint32_t(wparam)), int32_t(lparam));
        return 0;
    }
    return CParamPage::window_proc(msg, wparam, lparam);
}

}  // namespace pages
