/*
 * Fills a page registry with one factory per page id. Each factory builds its page as a ui::Window
 * when it is called with an owner and a parent, so registering creates no window.
 */
#include "alarm_record_pages.h"

#include "alarm_pages.h"
#include "encode_pages.h"
#include "record_page.h"
#include "snapshot_pages.h"

namespace pages {

void AddAlarmRecordPages(config::PageRegistry& registry) {
    using config::PageId;
    // The pointer argument exists just to let the compiler deduce Page. It is null and is not
    // dereferenced. The stored lambda captures nothing, so it stays valid after this function
    // returns.
    auto add = [&registry]<class Page>(PageId id, Page*) {
        registry[id] = [](config::ParamOwner& owner,
                          ui::Window* parent) -> std::unique_ptr<ui::Window> {
            return std::make_unique<Page>(owner, parent);
        };
    };
    add(PageId::kAlarmIn, static_cast<CAlaramInCfgDlg*>(nullptr));
    add(PageId::kAlarmOut, static_cast<CAlarmOutCfgDlg*>(nullptr));
    add(PageId::kVideoLoss, static_cast<CAlarmLostCfgDlg*>(nullptr));
    add(PageId::kMotion, static_cast<CAlarmMotionCfgDlg*>(nullptr));
    add(PageId::kVideoBlind, static_cast<CAlarmHideCfgDlg*>(nullptr));
    add(PageId::kLinkedSnapshot, static_cast<CJointAlarmCpatureCfgDlg*>(nullptr));
    add(PageId::kTimedSnapshot, static_cast<CTimedCaptureCfgDlg*>(nullptr));
    add(PageId::kRecord, static_cast<CRecordCfgDlg*>(nullptr));
    add(PageId::kEncoding, static_cast<CEncodeConfigDlg*>(nullptr));
}

}  // namespace pages
