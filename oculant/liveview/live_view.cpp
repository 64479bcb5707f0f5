/*
 * Gives the host free functions to create, drive and query the live view, each passing its work to
 * the view, its grid or its tool bar. The host needs no more than a forward declaration of the
 * view.
 */
#include "live_view.h"

#include <QWidget>

#include "local_device_obj_mgr.h"
#include "video_mng_dlg.h"

namespace liveview {

// The delete stands here because the class is complete here; the host knows it only by name.
void LiveViewDeleter::operator()(CVideoMngDlg* view) const { delete view; }

LiveViewPtr MakeLiveView(CLocalDeviceObjMgr& mgr, ui::Window* parent,
                         const std::string& layout_path, WriteFailureNotices* failures) {
    return LiveViewPtr(new CVideoMngDlg(mgr, layout_path, parent, failures));
}

QWidget* LiveViewWidget(CVideoMngDlg& view) { return view.widget(); }

// Closes what the selected pane plays first. An unknown channel changes nothing.
void OpenChannel(CVideoMngDlg& view, int channel_id) {
    view.grid().OpenChannelInSelectedPane(channel_id);
}

std::function<void(int device_id, bool begins)> AlarmMarker(CVideoMngDlg& view) {
    // The handle is copied so that the returned function never touches the view from another
    // thread. For device 7 it posts 7 and 0, and the grid reads the 0 as no particular channel.
    const HWND handle = view.handle();
    return [handle](int device_id, bool begins) {
        window::post(handle, begins ? WM_ALARM_START : WM_ALARM_STOP,
                     static_cast<uintptr_t>(device_id), 0);
    };
}

void SetFullScreenCommand(CVideoMngDlg& view, std::function<void()> toggle) {
    view.SetFullScreenCommand(std::move(toggle));
}

void SetFullScreen(CVideoMngDlg& view, bool full) {
    view.tool_bar().widget()->setVisible(!full);
    // The frame hides both side panes for full screen and shows both after.
    view.tool_bar().SetSidePanesShown(!full, !full);
    // Lays the panes out again at once: with the client's bottom edge at 1080 the grid area ends
    // at 1078 instead of 1042.
    view.grid().SetFullScreen(full);
}

void SetSidePaneCommands(CVideoMngDlg& view, std::function<void(bool)> show_left,
                         std::function<void(bool)> show_bottom) {
    view.tool_bar().SetSidePaneCommands(std::move(show_left), std::move(show_bottom));
}

void SetEventLog(CVideoMngDlg& view, std::function<void(int device_id, int text)> log) {
    view.on_log_event = std::move(log);
}

void SetNotice(CVideoMngDlg& view, std::function<void(int kind, const std::string& path)> show) {
    view.on_notice = std::move(show);
}

// The outputs are written only on true. A pane that lost its stream keeps its binding, so true
// does not promise a picture.
bool SelectedChannel(CVideoMngDlg& view, int* device_id, int* channel_id) {
    const PreviewPane* pane = view.grid().GetSelectedPane();
    if (!pane || !pane->bound()) return false;
    *device_id = pane->DevID;
    *channel_id = pane->ChannelID;
    return true;
}

void SetPaneSelected(CVideoMngDlg& view, std::function<void()> changed) {
    view.on_pane_selected = std::move(changed);
}

std::string LiveViewLayoutPath() { return GetPreviewStrategyPath(); }

}  // namespace liveview
