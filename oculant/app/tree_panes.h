// The device tree's commands reach the live-view grid through this bridge:
// the tree knows panes by index, the grid by its own records.
#pragma once

#include <memory>

namespace ui {
class Window;
}
namespace liveview {
class CVideoMngDlg;
}
namespace devtree {
class PreviewPanes;
}

namespace app {

// Hands the grid of view to the commands of tree_panel (a device tree panel);
// the returned bridge must outlive that hand-over: disconnect (null view)
// before the grid goes. Returns null when tree_panel is not a tree panel.
std::unique_ptr<devtree::PreviewPanes> ConnectTreeToGrid(ui::Window* tree_panel,
                                                         liveview::CVideoMngDlg* view);

}  // namespace app
