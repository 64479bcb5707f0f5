/*
 * Connects the device tree panel to the live-view grid and to the playback work area through two
 * small adapters, which turn the tree's calls by pane index into calls on each view. The connect
 * functions give the tree's commands a bare adapter pointer and return the owning one, so the
 * caller keeps the adapter alive until it disconnects. They also install drag callbacks on the
 * tree control; the playback ones wrap the grid's and pick a side by work area at each call. A
 * window that is not a CDlgDev is ignored.
 */
#include "tree_panes.h"

#include <QWidget>

#include "dlg_dev.h"
#include "multi_tree.h"
#include "playback_view.h"
#include "video_mng_dlg.h"

namespace app {
namespace {

class GridPanes final : public devtree::PreviewPanes {
public:
    explicit GridPanes(CPreviewGrid& grid) : grid_(grid) {}
    int SelectedPane() override { return grid_.selected(); }
    void SelectPane(int pane) override { grid_.SelectPane(pane); }
    // A pane that holds the channel while video_open is false counts as not found, so the tree
    // gets -1 for it.
    int FindPaneByChannel(int channel_id) override {
        const PreviewPane* p = grid_.FindPaneByChannel(channel_id);
        return p && p->video_open ? p->index : -1;
    }
    int FindFreePane() override {
        const PreviewPane* p = grid_.FindFreePane();
        return p ? p->index : -1;
    }
    bool HasPane(int pane) override { return grid_.GetPane(pane) != nullptr; }
    void CloseVideo(int pane) override { grid_.CloseVideo(pane, true); }
    void OpenVideo(int pane, int dev_id, int channel_id) override {
        grid_.OpenVideo(pane, dev_id, channel_id);
    }
    void CloseVideoOfChannel(int channel_id) override { grid_.CloseVideoOfChannel(channel_id); }

private:
    CPreviewGrid& grid_;
};

class PlaybackPanes final : public devtree::PlaybackWindows {
public:
    explicit PlaybackPanes(playback::CPlayBackMngDlg& view) : view_(view) {}
    void SelectPane(int wnd) override { playback::SelectPane(view_, wnd); }
    void SetWndChannel(int wnd, int dev_id, int channel_id) override {
        playback::SetWndChannel(view_, wnd, dev_id, channel_id);
    }

private:
    playback::CPlayBackMngDlg& view_;
};

}  // namespace

std::unique_ptr<devtree::PreviewPanes> ConnectTreeToGrid(ui::Window* tree_panel,
                                                         liveview::CVideoMngDlg* view) {
    auto* dlg = dynamic_cast<devtree::CDlgDev*>(tree_panel);
    if (!dlg) return nullptr;
    CXTreeCtrl* tree = dlg->tree();
    // Disconnecting clears the commands' pointer and the callbacks that captured the view. The
    // playback callbacks live in the same slots and go with them.
    if (!view) {
        dlg->commands().SetPreviewPanes(nullptr);
        tree->workMode = nullptr;
        tree->targetRect = nullptr;
        tree->paneAt = nullptr;
        return nullptr;
    }
    auto panes = std::make_unique<GridPanes>(view->grid());
    // The commands hold only this address; the unique_ptr returned below is what keeps the adapter
    // alive.
    dlg->commands().SetPreviewPanes(panes.get());
    // A channel dragged out of the tree lands on the pane under the cursor.
    tree->workMode = [dlg] { return dlg->commands().work_area(); };
    // Worked out at each call, so a view that was moved or resized is still hit where it is now.
    tree->targetRect = [view] {
        QWidget* w = view->widget();
        return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    };
    tree->paneAt = [view](const QPoint& global) {
        const QPoint at = view->widget()->mapFromGlobal(global);
        return view->grid().PaneFromPoint(at.x(), at.y());
    };
    return panes;
}

std::unique_ptr<devtree::PlaybackWindows> ConnectTreeToPlayback(ui::Window* tree_panel,
                                                                playback::CPlayBackMngDlg* view) {
    auto* dlg = dynamic_cast<devtree::CDlgDev*>(tree_panel);
    if (!dlg) return nullptr;
    if (!view) {
        dlg->commands().SetPlaybackWindows(nullptr);
        return nullptr;
    }
    auto panes = std::make_unique<PlaybackPanes>(*view);
    dlg->commands().SetPlaybackWindows(panes.get());
    // In the playback mode a drag aims at the playback panes, else at the grid's.
    CXTreeCtrl* tree = dlg->tree();
    auto playing = [dlg] { return dlg->commands().work_area() == devtree::kWorkPlayback; };
    // The init-capture copies the grid's callback before the assignment replaces it. With no grid
    // connected earlier the copy is empty, and a drag outside the playback mode gets an empty
    // rectangle and, below, pane -1.
    tree->targetRect = [playing, view, grid = tree->targetRect] {
        if (!playing()) return grid ? grid() : QRect();
        QWidget* w = playback::PlaybackWidget(*view);
        return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    };
    tree->paneAt = [playing, view, grid = tree->paneAt](const QPoint& global) {
        if (!playing()) return grid ? grid(global) : -1;
        return playback::PaneAt(*view, global);
    };
    return panes;
}

void SetTreeWorkArea(ui::Window* tree_panel, std::function<int()> mode) {
    if (auto* dlg = dynamic_cast<devtree::CDlgDev*>(tree_panel))
        dlg->commands().work_area = std::move(mode);
}

std::function<bool(int* dev_id, int* channel_id)> TreeSelection(ui::Window* tree_panel) {
    auto* dlg = dynamic_cast<devtree::CDlgDev*>(tree_panel);
    if (!dlg) return {};
    // Reads the selection at each call through a plain pointer to the panel, so the function may
    // be called only while the panel exists.
    return [dlg](int* dev_id, int* channel_id) {
        return dlg->model().GetSelectedDevChannel(dev_id, channel_id) != 0;
    };
}

void SetTreePtzChannel(ui::Window* tree_panel, std::function<void(int, int)> to) {
    if (auto* dlg = dynamic_cast<devtree::CDlgDev*>(tree_panel))
        dlg->commands().set_ptz_channel = std::move(to);
}

void ShowTreePlaybackTip(ui::Window* tree_panel) {
    if (auto* dlg = dynamic_cast<devtree::CDlgDev*>(tree_panel)) dlg->ShowBalloonTip();
}

}  // namespace app
