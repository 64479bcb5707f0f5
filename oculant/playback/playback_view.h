// The playback work area as the program's host needs it: the work-area
// window and the search bar of the left pane, made over the device manager,
// destroyed before the manager and the device library go (the work area stops
// its playbacks through them). This header keeps the manager's and the
// panes' declarations out of the program's host.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QWidget;
class QPoint;
class CLocalDeviceObjMgr;
class WriteFailureNotices;
namespace ui {
class Window;
}
namespace config {
class RequestRunner;
}

namespace playback {

class CPlayBackMngDlg;
class CLeftPlayBackBar;

struct PlaybackViewDeleter {
    void operator()(CPlayBackMngDlg* view) const;
};
using PlaybackViewPtr = std::unique_ptr<CPlayBackMngDlg, PlaybackViewDeleter>;
struct SearchBarDeleter {
    void operator()(CLeftPlayBackBar* bar) const;
};
using SearchBarPtr = std::unique_ptr<CLeftPlayBackBar, SearchBarDeleter>;

// What the work area takes from the main frame.
struct PlaybackHost {
    std::function<void(const std::string& text)> notice;
    // A finished snapshot (1, the picture) or clip (2, the file).
    std::function<void(int kind, const std::string& path)> file_notice;
    // Where failures of files are told with those of the program's other windows (null: the
    // work area's own; it outlives the work area).
    WriteFailureNotices* failures = nullptr;
    std::function<void(bool show)> show_left_view;
    std::function<bool()> left_view_shown;
    // The device tree's selected channel (a device gives its first channel).
    std::function<bool(int* dev_id, int* channel_id)> selected_channel;
    // Where the record searches run (the program's request worker).
    config::RequestRunner* requests = nullptr;
};

// The search bar first (the work area reads the record type and day from it).
SearchBarPtr MakeSearchBar(ui::Window* parent);
PlaybackViewPtr MakePlaybackView(CLocalDeviceObjMgr& mgr, CLeftPlayBackBar& bar, ui::Window* parent,
                                 PlaybackHost host);
QWidget* PlaybackWidget(CPlayBackMngDlg& view);
QWidget* SearchBarWidget(CLeftPlayBackBar& bar);

// The device tree's view of the panes: the pane under a screen point (-1 for
// none), the selection, and a channel dropped on a pane.
int PaneAt(CPlayBackMngDlg& view, const QPoint& global);
void SelectPane(CPlayBackMngDlg& view, int pane);
void SetWndChannel(CPlayBackMngDlg& view, int pane, int dev_id, int channel_id);

}  // namespace playback
