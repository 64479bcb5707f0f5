#include "live_view.h"

#include "local_device_obj_mgr.h"
#include "video_mng_dlg.h"

namespace liveview {

void LiveViewDeleter::operator()(CVideoMngDlg* view) const { delete view; }

LiveViewPtr MakeLiveView(CLocalDeviceObjMgr& mgr, ui::Window* parent,
                         const std::string& layout_path) {
    return LiveViewPtr(new CVideoMngDlg(mgr, layout_path, parent));
}

QWidget* LiveViewWidget(CVideoMngDlg& view) { return view.widget(); }

void OpenChannel(CVideoMngDlg& view, int channel_id) {
    view.grid().OpenChannelInSelectedPane(channel_id);
}

std::string LiveViewLayoutPath() { return GetPreviewStrategyPath(); }

}  // namespace liveview
