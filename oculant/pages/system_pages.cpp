/*
 * Fills the page registry with one factory for each system and network page, keyed by page id.
 * Registering builds no page: a factory does so when it is called, and hands the page over as a
 * unique_ptr.
 */
#include "system_pages.h"

#include "disk_page.h"
#include "ethernet_page.h"
#include "ftp_page.h"
#include "general_page.h"
#include "maintenance_page.h"
#include "port_page.h"
#include "time_pages.h"
#include "users_page.h"
#include "version_page.h"

namespace pages {
namespace {

// Page must derive from ui::Window and take an owner and a parent. Every call makes a new page.
template <class Page>
config::PageFactory Make() {
    return [](config::ParamOwner& owner, ui::Window* parent) -> std::unique_ptr<ui::Window> {
        return std::make_unique<Page>(owner, parent);
    };
}

}  // namespace

void AddSystemPages(config::PageRegistry& registry) {
    using config::PageId;
    registry[PageId::kVersion] = Make<CSysInfoBase>();
    registry[PageId::kGeneral] = Make<CSysCommonDlg>();
    registry[PageId::kTime] = Make<CSystemTimeFrameDlg>();
    registry[PageId::kUsers] = Make<CSysInfoUserDlg>();
    registry[PageId::kMaintenance] = Make<CSysMainteUpdateDlg>();
    registry[PageId::kEthernet] = Make<CNetCommonDlg>();
    registry[PageId::kPorts] = Make<CNetPortDlg>();
    registry[PageId::kFtp] = Make<CNetFTPDlg>();
    registry[PageId::kDisks] = Make<CPhyDiskDlg>();
}

}  // namespace pages
