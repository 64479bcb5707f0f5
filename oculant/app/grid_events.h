// What the live-view grid tells the operator through the frame's windows:
// device events as rows of the alarm list, finished snapshots and recordings
// in the notice pop-up.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "alarm_worker.h"

class CDlgInfo;

namespace app {

// Adds a row to the alarm list (which writes the local alarm log too).
using InsertAlarmRow =
    std::function<void(const std::string& device, const std::string& address,
                       const std::string& area, int area_id, const std::string& time, int text_id)>;

// The grid's event log: the device's name, address and area from the
// directory, the local time now, and the event's language text number.
std::function<void(int device_id, int text_id)> MakeGridEventLog(
    IDeviceDirectory& directory, InsertAlarmRow insert,
    std::function<time_t()> now = [] { return time(nullptr); });

// Fills and starts the notice: kind 0 a text (`path` is the text), kind 1 a saved
// snapshot (its picture and path), kind 2 a saved recording (its folder, the skin's file
// icon, the file). Other kinds show nothing.
void ShowFileNotice(CDlgInfo& notice, int kind, const std::string& path,
                    const std::string& skin_folder);

}  // namespace app
