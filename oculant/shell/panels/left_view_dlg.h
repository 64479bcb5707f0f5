// The left column of the main frame: a search box over the device tree, the
// list button, the device tree panel and, by work mode, the PTZ panel (live
// view) or the playback side bar (remote playback). The three panels belong
// to other parts of the program and are hosted here through slots; an empty
// slot leaves its space to the tree and its command disabled.
#pragma once

#include <functional>
#include <string>

#include "tree_roles.h"
#include "ui/ui_window.h"

class QComboBox;
class QModelIndex;
class QTreeView;

class CLeftViewDlg : public ui::Window {
public:
    enum : int {
        IDC_SEARCH_TEXT = 1151,
        IDC_SEARCH = 1017,
        IDC_LIST = 1018,
        IDC_PTZ = 1889,
        IDC_PTZ_PANEL = 1892,
        WM_PANE_SELECTED = 1651,
    };
    static constexpr int kPlaybackBarHeight = 300;

    CLeftViewDlg(ui::Window* parent, std::string skin_folder);
    ~CLeftViewDlg() override;

    // The device tree panel and the tree inside it (owned by the panel, which
    // this window takes as its child).
    void SetDeviceTreePanel(QWidget* panel, QTreeView* tree);
    // The PTZ panel and how it is given a channel.
    void SetPtzPanel(QWidget* panel, std::function<void(int device, int channel)> set_channel);
    void SetPlaybackBar(QWidget* bar);
    // Switches dragging of tree items on (the tree panel's).
    std::function<void(bool)> enable_drag;
    // The area's name by id (the database); empty falls back to the tree.
    std::function<std::string(int area_id)> area_name;
    // The live-view grid's selected pane: its device and channel, false for none.
    std::function<bool(int* device, int* channel)> selected_pane;

    // 0 live view, 1 remote playback, 2 other.
    void SetMode(int mode);
    int Mode() const { return mode_; }
    void SetPTZChannel(int device, int channel);
    // The selected tree item's device and channel; false when no channel is selected.
    bool GetSelectedDevice(int* device, int* channel) const;
    QWidget* GetDlgDevHwnd() const { return tree_panel_; }

    // The search command (1017) and the choice of a found entry.
    void Search();
    void OnSearchSelected(int index);
    bool PtzShown() const;
    void TogglePtz();

    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void on_size(int width, int height) override;

private:
    QComboBox* SearchBox() const;
    void SelectTreeItem(const QModelIndex& item);
    void PlaceBelow(int top, int width, int height);

    std::string skin_;
    int mode_ = 0;
    QWidget* tree_panel_ = nullptr;
    QTreeView* tree_ = nullptr;
    QWidget* ptz_ = nullptr;
    QWidget* playback_ = nullptr;
    std::function<void(int, int)> ptz_channel_;
};
