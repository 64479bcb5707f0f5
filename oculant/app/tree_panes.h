// The device tree's commands reach the live-view grid through this bridge:
// the tree knows panes by index, the grid by its own records.
#pragma once

#include <functional>
#include <memory>

namespace ui {
class Window;
}
namespace liveview {
class CVideoMngDlg;
}
namespace devtree {
class PreviewPanes;
class PlaybackWindows;
}  // namespace devtree
namespace playback {
class CPlayBackMngDlg;
}

namespace app {

// Hands the grid of view to the commands of tree_panel (a device tree panel);
// the returned bridge must outlive that hand-over: disconnect (null view)
// before the grid goes. Returns null when tree_panel is not a tree panel.
std::unique_ptr<devtree::PreviewPanes> ConnectTreeToGrid(ui::Window* tree_panel,
                                                         liveview::CVideoMngDlg* view);

// Hands the playback work area to the tree's playback commands (a channel
// dropped on a playback pane) and, in the playback mode, its panes to the
// tree's drags; call it after ConnectTreeToGrid. Disconnect (null view)
// before the work area goes.
std::unique_ptr<devtree::PlaybackWindows> ConnectTreeToPlayback(ui::Window* tree_panel,
                                                                playback::CPlayBackMngDlg* view);

// The main frame's work mode (0 live view, 1 playback) as the tree's commands
// and drags see it.
void SetTreeWorkArea(ui::Window* tree_panel, std::function<int()> mode);

// The tree's selected channel as the playback search takes it: a channel, or a
// device's first channel; false when there is none.
std::function<bool(int* dev_id, int* channel_id)> TreeSelection(ui::Window* tree_panel);

// Where the tree's commands hand a channel for the PTZ panel (a selection or a
// double click in the live view, only channels of online devices).
void SetTreePtzChannel(ui::Window* tree_panel, std::function<void(int dev_id, int channel_id)> to);
// The tip the tree shows when the main frame switches to the playback.
void ShowTreePlaybackTip(ui::Window* tree_panel);

}  // namespace app
