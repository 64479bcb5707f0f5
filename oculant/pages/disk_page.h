// The device's disk page (dialog 268, parameter 27): the disks with sizes,
// role, state, type and file system; the operator ticks one and formats it
// (asked first, with the format right), and the row follows the formatting
// until the device reports it done or failed. Progress answers reach the
// page as posted messages to its window: a page closed meanwhile is never
// called.
#pragma once

#include "base/alive.h"
#include "param_page.h"

class CGridListCtrlEx;

namespace pages {

// The texts of a disk's type and file system (the device's numbers wrap).
std::string DiskTypeText(int32_t type);
std::string FileSystemText(int32_t type);

class CPhyDiskDlg : public config::CParamPage {
public:
    enum : int { IDC_LIST = 1153, IDC_REFRESH = 1540, IDC_FORMAT = 1708 };
    enum : int { kTimerProgress = 1, kProgressMs = 500 };
    // Row values of the progress column: the state text, or the failure.
    enum : intptr_t { kRowIdle = -1, kRowFailed = -2 };
    static constexpr int kTextConfirmFormat = 2329;  // "%1": the disk
    static constexpr int kTextFormat = 2333;

    CPhyDiskDlg(config::ParamOwner& owner, ui::Window* parent);

    CGridListCtrlEx* list() const { return list_; }
    // The disk being formatted, -1 for none.
    int32_t formatting() const { return formatting_; }
    // Ticks one row (the others go off); -1 unticks all.
    void Tick(int row);
    int Ticked() const;
    // Formats the ticked disk.
    void Format();

    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

protected:
    void AfterShow(const config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;

private:
    int RowOf(int32_t disk) const;
    void Progress(int32_t disk, int32_t progress);

    CGridListCtrlEx* list_ = nullptr;
    int32_t formatting_ = -1;
    int unticked_ = 0, ticked_ = 1;  // picture indexes
    base::Alive<CPhyDiskDlg> alive_{this};
};

}  // namespace pages
