// The live view as the program's main frame hosts it: made over the device
// manager inside a parent window, destroyed before the manager and the device
// library go (it stops its streams through them). This header keeps the
// manager's and the grid's declarations out of the program's host.
#pragma once

#include <memory>
#include <string>

class QWidget;
class CLocalDeviceObjMgr;
namespace ui {
class Window;
}

namespace liveview {

class CVideoMngDlg;

struct LiveViewDeleter {
    void operator()(CVideoMngDlg* view) const;
};
using LiveViewPtr = std::unique_ptr<CVideoMngDlg, LiveViewDeleter>;

// layout_path: the layout file (GetPreviewStrategyPath() for the program).
LiveViewPtr MakeLiveView(CLocalDeviceObjMgr& mgr, ui::Window* parent,
                         const std::string& layout_path);
QWidget* LiveViewWidget(CVideoMngDlg& view);
// Opens the channel in the selected pane (the device tree's double click).
void OpenChannel(CVideoMngDlg& view, int channel_id);
// The layout file of the user.
std::string LiveViewLayoutPath();

}  // namespace liveview
