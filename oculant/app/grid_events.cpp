/*
 * Turns the grid's device events into alarm list rows and its finished files into a filled and
 * started notice.
 */
#include "grid_events.h"

#include "dlg_info.h"

namespace app {

std::function<void(int, int)> MakeGridEventLog(IDeviceDirectory& directory, InsertAlarmRow insert,
                                               std::function<time_t()> now) {
    // The directory is held by reference and must outlive the returned function; insert and now
    // are moved into it.
    return [&directory, insert = std::move(insert), now = std::move(now)](int dev, int text) {
        const DeviceTexts d = directory.Describe(dev);
        insert(d.name, d.address, d.area, d.area_id, FormatAlarmTime(uint32_t(now())), text);
    };
}

void ShowFileNotice(CDlgInfo& notice, int kind, const std::string& path,
                    const std::string& skin_folder) {
    if (kind == 0) {
        notice.ShowNotice(path);
        return;
    }
    if (kind != 1 && kind != 2) return;
    notice.SetInfoType(kind);
    if (kind == 1) {
        notice.SetPathText(path);
        notice.ShowPicture(path);
        notice.SetFilePath(path);
    } else {
        // "/rec/a.mp4" is shown as "/rec", and a path without a slash is shown whole; SetFilePath
        // still gets the full path.
        const size_t slash = path.rfind('/');
        notice.SetPathText(slash == std::string::npos ? path : path.substr(0, slash));
        notice.SetFileIcon(skin_folder + "MP4 File.png");
        notice.SetFilePath(path);
    }
    notice.Start();
}

}  // namespace app
