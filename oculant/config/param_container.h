// The two modal parameter containers: the device's (all device-level pages)
// and a channel's (that channel's image and encoding pages). Both show a page
// tree on the left and one page at a time on the right under a caption line;
// a page is made the first time its entry is clicked and kept until the
// container closes. The tree is as wide as its longest entry; a page taller
// or wider than its area scrolls. Each container has one save-result popup and one live
// preview for its pages.
//
// Opening needs the configuration right (OpenDeviceParams, OpenChannelParams
// refuse without it).
#pragma once

#include <memory>
#include <vector>

#include "param_owner.h"
#include "param_tree.h"
#include "ui/ui_window.h"

class CTreeCtrlBT;
class CColorStatic;
class QScrollArea;
class QTreeWidgetItem;

namespace config {

class CWaitLoadingWnd;

class CParamContainer : public ui::Dialog, public ParamOwner {
public:
    enum : int { IDC_TREE = 1044, IDC_CAPTION = 1071, IDC_PAGE_AREA = 1534 };
    ~CParamContainer() override;

    // Shows the page of an entry, making it on first use; nothing for a
    // group entry or the entry already shown. False when nothing changed.
    bool ShowPage(QTreeWidgetItem* item);
    bool ShowPage(PageId page);
    QTreeWidgetItem* ItemOf(PageId page) const;
    // The page of an entry once made (null before).
    ui::Window* PageOf(PageId page) const;
    ui::Window* CurrentPage() const;
    PageId CurrentPageId() const { return current_; }
    CTreeCtrlBT* tree() const { return tree_; }
    CWaitLoadingWnd& popup() { return *popup_; }
    NET_CU_HANDLE preview() const { return preview_; }

    // ParamOwner
    const _SERVER_INFO__& device() const override { return device_; }
    const _CHANNEL_INFO__* channel() const override { return channel_; }
    Target target() const override;
    DeviceLink& link() override { return env_.link; }
    RequestRunner& runner() override { return env_.runner; }
    UserRights rights() const override { return env_.rights; }
    void ShowSaveResult(const Answer& answer) override;
    bool StartPreview(uint32_t channel, HWND window) override;
    void StopPreview() override;
    void SetPreviewDrawObj(HWND window, CDrawVideoDCBase* draw) override;
    CDeviceObjMgr& manager() override { return env_.mgr; }
    CDevDataAgent* database() override { return env_.db; }
    ui::Window* window() override { return this; }

    // Closing (Esc, the close box): the pages go, then the preview.
    void on_cancel() override;
    // Enter closes nothing.
    void on_ok() override {}

protected:
    CParamContainer(const ConfigEnv& env, const _SERVER_INFO__& device,
                    const _CHANNEL_INFO__* channel, ui::Window* parent);
    void Build(const std::vector<TreeGroup>& tree, PageId first);

private:
    struct Entry {
        QTreeWidgetItem* item;
        PageId id;
        std::unique_ptr<ui::Window> page;
        QScrollArea* scroll = nullptr;  // the page in a view that scrolls when it is taller
    };
    Entry* EntryOf(QTreeWidgetItem* item);
    void ClosePages();

    ConfigEnv env_;
    const _SERVER_INFO__& device_;
    const _CHANNEL_INFO__* channel_;
    CTreeCtrlBT* tree_ = nullptr;
    CColorStatic* caption_ = nullptr;
    QWidget* page_area_ = nullptr;
    std::vector<Entry> entries_;
    PageId current_ = PageId::kVersion;
    Entry* shown_ = nullptr;
    NET_CU_HANDLE preview_ = 0;
    HWND preview_window_ = nullptr;     // where preview_ draws
    HWND draw_window_ = nullptr;        // the window whose drawing object draw_ is
    CDrawVideoDCBase* draw_ = nullptr;  // on preview_ while it draws into draw_window_
    std::unique_ptr<CWaitLoadingWnd> popup_;
};

// The device's container (dialog 302).
class CRemoteDeviceParamDlg : public CParamContainer {
public:
    CRemoteDeviceParamDlg(const ConfigEnv& env, const _SERVER_INFO__& device,
                          ui::Window* parent = nullptr);
};

// A channel's container (dialog 250).
class CDlgRemoteParam1 : public CParamContainer {
public:
    CDlgRemoteParam1(const ConfigEnv& env, const _SERVER_INFO__& device,
                     const _CHANNEL_INFO__& channel, ui::Window* parent = nullptr);
};

// Runs a container modally for a device (or one of its channels) of the
// manager. Without the configuration right nothing opens (the caller tells
// the operator, text 2071).
enum class OpenResult { kOpened, kNoRight, kNoRecord };
OpenResult OpenDeviceParams(const ConfigEnv& env, int32_t dev_id, ui::Window* parent);
OpenResult OpenChannelParams(const ConfigEnv& env, int32_t channel_id, ui::Window* parent);

}  // namespace config
