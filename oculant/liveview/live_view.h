// The live view as the program's main frame hosts it: made over the device
// manager inside a parent window, destroyed before the manager and the device
// library go (it stops its streams through them). This header keeps the
// manager's and the grid's declarations out of the program's host.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QWidget;
class CLocalDeviceObjMgr;
class WriteFailureNotices;
namespace ui {
class Window;
}

namespace liveview {

class CVideoMngDlg;

struct LiveViewDeleter {
    void operator()(CVideoMngDlg* view) const;
};
using LiveViewPtr = std::unique_ptr<CVideoMngDlg, LiveViewDeleter>;

// layout_path: the layout file (GetPreviewStrategyPath() for the program); failures: where
// failures of files are told with those of the program's other windows (it outlives the view).
LiveViewPtr MakeLiveView(CLocalDeviceObjMgr& mgr, ui::Window* parent,
                         const std::string& layout_path, WriteFailureNotices* failures = nullptr);
QWidget* LiveViewWidget(CVideoMngDlg& view);
// Opens the channel in the selected pane (the device tree's double click).
void OpenChannel(CVideoMngDlg& view, int channel_id);
// Starts (begins) or stops the blinking of the first pane showing the device.
// Any thread: posts the alarm message to the view's handle, so it may be
// called until the view is destroyed.
std::function<void(int device_id, bool begins)> AlarmMarker(CVideoMngDlg& view);
// Offers the tool bar's full-screen button, which calls toggle.
void SetFullScreenCommand(CVideoMngDlg& view, std::function<void()> toggle);
// The frame went to full screen or back: the grid follows.
void SetFullScreen(CVideoMngDlg& view, bool full);
// Binds the tool bar's side-pane buttons to the frame (show or hide one pane).
void SetSidePaneCommands(CVideoMngDlg& view, std::function<void(bool)> show_left,
                         std::function<void(bool)> show_bottom);
// The grid's device events (language text numbers) for the alarm list.
void SetEventLog(CVideoMngDlg& view, std::function<void(int device_id, int text)> log);
// Finished snapshots (kind 1, the picture) and recordings (kind 2, the file)
// for the notice pop-up.
void SetNotice(CVideoMngDlg& view, std::function<void(int kind, const std::string& path)> show);
// The selected pane's device and channel; false when it shows none.
bool SelectedChannel(CVideoMngDlg& view, int* device_id, int* channel_id);
// Called whenever the selected pane may have changed.
void SetPaneSelected(CVideoMngDlg& view, std::function<void()> changed);
// The layout file of the user.
std::string LiveViewLayoutPath();

}  // namespace liveview
