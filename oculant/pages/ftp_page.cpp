/*
 * Binds the fields of the FTP record to the dialog's controls through a table; the base page is
 * built from that table. What the page adds is Follow, which greys the controls that the present
 * choices leave without effect. Follow reads the anonymous box, the three directory lists and the
 * controller's state, and runs after an operator's pick, after a record is shown and after a
 * status change.
 */
#include "ftp_page.h"

#include <QCheckBox>
#include <QComboBox>

#include "pt_settings_host.h"

namespace pages {
namespace {

using F = _NET_DEV_FTPUPLOAD_CFG;
using P = CNetFTPDlg;

const config::FieldChoice kLevels[] = {{905, nullptr, 0}, {906, nullptr, 1}, {907, nullptr, 2}};
const config::FieldChoice kTopModes[] = {{909, nullptr, 1}, {910, nullptr, 2}, {911, nullptr, 3},
                                         {912, nullptr, 4}, {913, nullptr, 5}, {914, nullptr, 6}};
const config::FieldChoice kSubModes[] = {
    {916, nullptr, 1}, {917, nullptr, 2}, {918, nullptr, 3}, {919, nullptr, 4}, {920, nullptr, 5}};
// The last mode of each level names a directory of the operator's own.
constexpr int64_t kTopCustom = 6, kSubCustom = 5;

const config::FieldSpec kFields[] = {
    CFG_TEXT(F, IpAddr, P::IDC_ADDRESS, 574),
    CFG_NUMBER(F, Port, P::IDC_PORT, 558, 1, 65535),
    CFG_CHECK(F, EnableAnony, P::IDC_ANONYMOUS, 921),
    CFG_TEXT(F, UserName, P::IDC_USER, 561),
    CFG_SECRET(F, PassWord, P::IDC_PASSWORD, 562),
    CFG_CHOICE(F, DirLevel, P::IDC_DIR_LEVEL, 904, kLevels),
    CFG_CHOICE(F, TopDirMode, P::IDC_TOP_MODE, 908, kTopModes),
    CFG_TEXT(F, TopCustomDir, P::IDC_TOP_CUSTOM, 922),
    CFG_CHOICE(F, SubDirMode, P::IDC_SUB_MODE, 915, kSubModes),
    CFG_TEXT(F, SubCustomDir, P::IDC_SUB_CUSTOM, 923),
};
const config::PageSpec kSpec{42, sizeof(F), kFields};

// Gives -1 for a missing list or one with nothing selected. That value fails every test in Follow,
// so the dependent controls stay grey.
int64_t Selected(const ui::Window& w, int id) {
    auto* list = w.item_as<QComboBox>(id);
    return list && list->currentIndex() >= 0 ? list->currentData().toLongLong() : -1;
}

}  // namespace

CNetFTPDlg::CNetFTPDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec) {
    // QComboBox::activated and QCheckBox::clicked fire for the operator's actions and not when
    // code sets the control, which is why AfterShow calls Follow itself.
    for (int id : {IDC_DIR_LEVEL, IDC_TOP_MODE, IDC_SUB_MODE})
        QObject::connect(item_as<QComboBox>(id), &QComboBox::activated, widget(),
                         [this] { Follow(); });
    QObject::connect(item_as<QCheckBox>(IDC_ANONYMOUS), &QCheckBox::clicked, widget(),
                     [this] { Follow(); });
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

void CNetFTPDlg::Follow() {
    const bool usable = !controller().loaded().empty() && !controller().Busy();
    const int64_t level = Selected(*this, IDC_DIR_LEVEL);
    const bool anonymous = item_as<QCheckBox>(IDC_ANONYMOUS)->isChecked();
    enable_item(IDC_USER, usable && !anonymous);
    enable_item(IDC_PASSWORD, usable && !anonymous);
    // Level 0 uses neither directory, 1 the top one, 2 both. With level 1, top mode 6 and sub mode
    // 5, the top custom box is usable while the sub list and its custom box stay grey.
    enable_item(IDC_TOP_MODE, usable && level > 0);
    enable_item(IDC_TOP_CUSTOM, usable && level > 0 && Selected(*this, IDC_TOP_MODE) == kTopCustom);
    enable_item(IDC_SUB_MODE, usable && level == 2);
    enable_item(IDC_SUB_CUSTOM,
                usable && level == 2 && Selected(*this, IDC_SUB_MODE) == kSubCustom);
}

void CNetFTPDlg::AfterShow(const config::RecordBytes&) { Follow(); }

void CNetFTPDlg::AfterStatus(const config::PageStatus&) { Follow(); }

}  // namespace pages
