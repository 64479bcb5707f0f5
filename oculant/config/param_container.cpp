/*
 * Builds the settings dialogs: a tree on the left, and on the right the page of the chosen entry
 * under its caption. Build turns the tree description into rows and entries_, and ShowPage creates
 * a page the first time its row is chosen, then only hides and shows it. shown_ points at the
 * visible entry inside entries_. The container also owns the one live preview its pages share, and
 * keeps a drawing object registered for a window across preview restarts. Pages are torn down
 * before the preview is stopped.
 */
#include "param_container.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "color_combo.h"
#include "device_obj_mgr.h"
#include "language.h"
#include "param_page.h"
#include "system_config.h"
#include "tree_ctrl_bt.h"
#include "wait_loading_wnd.h"

namespace config {
namespace {

// Joined without a separator, so ProgramFolder has to end in one.
std::string SkinFolder() { return AppConfig().ProgramFolder + "Skin/"; }

// The design's tree width, and the least page area: a container stays inside
// a 1024 x 768 screen with its title bar.
constexpr int kTreeWidth = 210, kPageAreaWidth = 620, kPageAreaHeight = 540;

}  // namespace

CParamContainer::CParamContainer(const ConfigEnv& env, const _SERVER_INFO__& device,
                                 const _CHANNEL_INFO__* channel, ui::Window* parent)
    : ui::Dialog(parent), env_(env), device_(device), channel_(channel) {
    tree_ = new CTreeCtrlBT;
    tree_->setHeaderHidden(true);
    tree_->setFixedWidth(kTreeWidth);
    add_item(IDC_TREE, tree_);
    caption_ = new CColorStatic;
    caption_->SetTextColor(0xFF0000);  // blue, in the toolkit-neutral 0x00BBGGRR order
    add_item(IDC_CAPTION, caption_);
    page_area_ = new QWidget;
    page_area_->setMinimumSize(kPageAreaWidth, kPageAreaHeight);
    add_item(IDC_PAGE_AREA, page_area_);
    auto* area_layout = new QVBoxLayout(page_area_);
    area_layout->setContentsMargins(0, 0, 0, 0);

    auto* frame = new QGroupBox;
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->addWidget(caption_);
    frame_layout->addWidget(page_area_, 1);
    auto* grid = new QGridLayout(widget());
    grid->setContentsMargins(5, 10, 10, 10);
    grid->addWidget(tree_, 0, 0);
    grid->addWidget(frame, 0, 1);
    grid->setColumnStretch(1, 1);
    tree_->OnRowChosen([this](QTreeWidgetItem* it) { ShowPage(it); });
    popup_ = std::make_unique<CWaitLoadingWnd>(this, SkinFolder());
}

CParamContainer::~CParamContainer() {
    ClosePages();
    StopPreview();
}

// Called from the constructors of the derived dialogs. ShowPage comes last because it keeps a
// pointer to an element of entries_, so the list has to be complete by then.
void CParamContainer::Build(const std::vector<TreeGroup>& tree, PageId first) {
    const std::string folder_picture = SkinFolder() + "FolderClose.bmp";
    for (const TreeGroup& g : tree) {
        // Group rows get no entry in entries_, so choosing one leaves the current page in place.
        QTreeWidgetItem* group = tree_->InsertItemEx(nullptr, GetXmlString(g.text), folder_picture);
        for (const TreeEntry& e : g.entries) {
            QTreeWidgetItem* item = tree_->InsertItemEx(group, EntryText(e), folder_picture);
            entries_.push_back(Entry{item, e.page, nullptr});
        }
        group->setExpanded(g.expanded);
    }
    // Every entry whole, expanded or not, beside a scroll bar.
    const int widest = tree_->WidestRow() + 2 * tree_->frameWidth() +
                       tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree_);
    // With a widest row of 230, a frame of 1 and a scroll bar of 17 the tree becomes 249 wide; a
    // row of 150 gives 169, and the tree keeps its 210.
    tree_->setFixedWidth(std::max(kTreeWidth, widest));
    ShowPage(first);
}

CParamContainer::Entry* CParamContainer::EntryOf(QTreeWidgetItem* item) {
    for (Entry& e : entries_)
        if (e.item == item) return &e;
    return nullptr;
}

QTreeWidgetItem* CParamContainer::ItemOf(PageId page) const {
    for (const Entry& e : entries_)
        if (e.id == page) return e.item;
    return nullptr;
}

ui::Window* CParamContainer::PageOf(PageId page) const {
    for (const Entry& e : entries_)
        if (e.id == page) return e.page.get();
    return nullptr;
}

ui::Window* CParamContainer::CurrentPage() const { return shown_ ? shown_->page.get() : nullptr; }

bool CParamContainer::ShowPage(PageId page) { return ShowPage(ItemOf(page)); }

bool CParamContainer::ShowPage(QTreeWidgetItem* item) {
    Entry* entry = item ? EntryOf(item) : nullptr;
    // Returns false for a null item, a group row and the page already shown, so nothing is hidden
    // or opened again.
    if (!entry || entry == shown_) return false;
    bool opened = false;
    if (!entry->page) {
        // An entry without a factory, or whose factory returns null, gets a CPendingPage, so the
        // code below can rely on a page.
        auto factory = env_.pages.find(entry->id);
        entry->page = factory != env_.pages.end() ? factory->second(*this, this)
                                                  : std::make_unique<CPendingPage>(this);
        if (!entry->page) entry->page = std::make_unique<CPendingPage>(this);
        entry->scroll = new QScrollArea;
        entry->scroll->setFrameShape(QFrame::NoFrame);
        entry->scroll->setWidgetResizable(true);
        // The scroll area takes ownership of the page's widget, which is why ClosePages destroys
        // the page before the scroll area.
        entry->scroll->setWidget(entry->page->widget());
        page_area_->layout()->addWidget(entry->scroll);
        opened = true;
    }
    caption_->hide();
    if (shown_) {
        shown_->scroll->hide();
        shown_->page->show(false);
        shown_->item->setSelected(false);
    }
    // Set before setCurrentItem below, so if the tree reports that row as chosen, the nested call
    // ends at the check against shown_.
    shown_ = entry;
    current_ = entry->id;
    entry->page->show(true);
    entry->scroll->show();
    caption_->setText(item->text(0));
    tree_->setCurrentItem(item);
    caption_->show();
    // Open runs once per page, after the page is visible and current; pages that are not an
    // OpenablePage are just shown.
    if (opened)
        if (auto* p = dynamic_cast<OpenablePage*>(entry->page.get())) p->Open();
    return true;
}

// Built afresh at each call, so a request uses the login handle as it is at that moment.
Target CParamContainer::target() const {
    return Target{device_.DevID, device_.LoginHandle.load(), device_.ProtocolType};
}

void CParamContainer::ShowSaveResult(const Answer& answer) {
    popup_->ShowResult(widget()->frameGeometry(), answer);
}

bool CParamContainer::StartPreview(uint32_t channel, HWND window) {
    const Target t = target();
    if (!t.login) return false;
    const _CHANNEL_INFO__* ch = env_.mgr.FindChannelOfDevice(device_.DevID, int32_t(channel));
    if (!ch) return false;
    // The login and the channel are checked first, so a call that fails there leaves the running
    // preview alone. From here on the old one is gone, even if the new one does not start.
    StopPreview();
    _NET_CU_PREVIEW_INFO info{};
    info.Channel = uint32_t(ch->ChIndex);
    const int streams = device_.Capability.StreamCount;
    // Stream types count from 0: a device with 3 streams gets 2, and one that reports none gets 0.
    info.StreamType = uint8_t(streams > 0 ? streams - 1 : 0);  // the device's last stream
    info.ChannelAgain = uint8_t(ch->StreamType);
    info.Transport = env_.use_udp ? 1 : 0;
    info.Window = window;
    preview_ = env_.link.StartPreview(t, info);
    if (!preview_) return false;
    preview_window_ = window;
    // A page may register its drawing object before the preview exists; it is attached here once
    // the windows match.
    if (draw_ && draw_window_ == window) env_.link.SetDrawObject(preview_, window, draw_);
    return true;
}

// One drawing object is registered at a time. A null `draw` removes it, but only for the window it
// was registered with, so a page that goes away late cannot remove the drawing of its successor.
void CParamContainer::SetPreviewDrawObj(HWND window, CDrawVideoDCBase* draw) {
    if (!draw && window != draw_window_) return;  // not the registered one
    const bool drawing = preview_ && draw_ && draw_window_ == preview_window_;
    // When the registration moves to another window, the old object is detached from the running
    // preview first; otherwise the preview would go on calling an object that is no longer tracked
    // here.
    if (drawing && window != draw_window_)
        env_.link.SetDrawObject(preview_, preview_window_, nullptr);  // another window's
    draw_window_ = draw ? window : nullptr;
    draw_ = draw;
    if (preview_ && window == preview_window_)
        env_.link.SetDrawObject(preview_, window, draw);  // returns once the old one is idle
}

void CParamContainer::StopPreview() {
    if (!preview_) return;
    // Detached before the stop, but draw_ and draw_window_ stay set, so the next StartPreview in
    // the same window attaches the object again.
    if (draw_ && draw_window_ == preview_window_)
        env_.link.SetDrawObject(preview_, preview_window_, nullptr);
    env_.link.StopPreview(preview_);
    preview_ = 0;
    preview_window_ = nullptr;
}

// shown_ is cleared first so that CurrentPage never leads to a page being destroyed. Entries that
// were never opened hold null pointers, and a second call finds nothing left to do.
void CParamContainer::ClosePages() {
    shown_ = nullptr;
    for (Entry& e : entries_) {
        e.page.reset();
        delete e.scroll;
        e.scroll = nullptr;
    }
}

// Closes the pages while the dialog still exists; the destructor repeats both calls, which then do
// nothing.
void CParamContainer::on_cancel() {
    ClosePages();
    StopPreview();
    end_dialog(ui::IDCANCEL);
}

CRemoteDeviceParamDlg::CRemoteDeviceParamDlg(const ConfigEnv& env, const _SERVER_INFO__& device,
                                             ui::Window* parent)
    : CParamContainer(env, device, nullptr, parent) {
    set_text(GetXmlString(526) + "(" + device.ServerName + ")");
    Build(DeviceTree(device.ProtocolType, device.Capability), kDeviceFirstPage);
}

CDlgRemoteParam1::CDlgRemoteParam1(const ConfigEnv& env, const _SERVER_INFO__& device,
                                   const _CHANNEL_INFO__& channel, ui::Window* parent)
    : CParamContainer(env, device, &channel, parent) {
    // For device A and channel Gate the title reads: text 212, then in brackets text 537, ": A ",
    // text 48 and ": Gate".
    set_text(GetXmlString(212) + "(" + GetXmlString(537) + ": " + device.ServerName + " " +
             GetXmlString(48) + ": " + channel.ChName + ")");
    Build(ChannelTree(device.Capability), kChannelFirstPage);
}

OpenResult OpenDeviceParams(const ConfigEnv& env, int32_t dev_id, ui::Window* parent) {
    // The right is checked before the lookup, so a user without it gets kNoRight even for an
    // unknown id.
    if (!env.rights.Has(kRightConfigure)) return OpenResult::kNoRight;
    const _SERVER_INFO__* device = env.mgr.FindDevice(dev_id);
    if (!device) return OpenResult::kNoRecord;
    // The dialog lives on the stack, so its pages and preview end before this function returns.
    CRemoteDeviceParamDlg dlg(env, *device, parent);
    dlg.do_modal();
    return OpenResult::kOpened;
}

OpenResult OpenChannelParams(const ConfigEnv& env, int32_t channel_id, ui::Window* parent) {
    if (!env.rights.Has(kRightConfigure)) return OpenResult::kNoRight;
    const _CHANNEL_INFO__* channel = env.mgr.FindChannel(channel_id);
    // A missing channel leaves `device` null as well, so the one check below covers both pointers
    // before they are dereferenced.
    const _SERVER_INFO__* device = channel ? env.mgr.FindDevice(channel->DevID) : nullptr;
    if (!device) return OpenResult::kNoRecord;
    CDlgRemoteParam1 dlg(env, *device, *channel, parent);
    dlg.do_modal();
    return OpenResult::kOpened;
}

}  // namespace config
