#include "tree_panes.h"

#include <QWidget>

#include "dlg_dev.h"
#include "multi_tree.h"
#include "video_mng_dlg.h"

namespace app {
namespace {

class GridPanes final : public devtree::PreviewPanes {
public:
    explicit GridPanes(CPreviewGrid& grid) : grid_(grid) {}
    int SelectedPane() override { return grid_.selected(); }
    void SelectPane(int pane) override { grid_.SelectPane(pane); }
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

}  // namespace

std::unique_ptr<devtree::PreviewPanes> ConnectTreeToGrid(ui::Window* tree_panel,
                                                         liveview::CVideoMngDlg* view) {
    auto* dlg = dynamic_cast<devtree::CDlgDev*>(tree_panel);
    if (!dlg) return nullptr;
    CXTreeCtrl* tree = dlg->tree();
    if (!view) {
        dlg->commands().SetPreviewPanes(nullptr);
        tree->workMode = nullptr;
        tree->targetRect = nullptr;
        tree->paneAt = nullptr;
        return nullptr;
    }
    auto panes = std::make_unique<GridPanes>(view->grid());
    dlg->commands().SetPreviewPanes(panes.get());
    // A channel dragged out of the tree lands on the pane under the cursor.
    tree->workMode = [dlg] { return dlg->commands().work_area(); };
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

}  // namespace app
