// The PTZ panel's link in the program: the grid's selection through a hook,
// the device and channel records of the device object manager, commands
// queued through the manager's PTZ operation and parameter reads and writes through
// the device access API (writes through the manager, which checks the
// configuration right).
#pragma once

#include <functional>
#include <memory>

#include "ptz_link.h"

class CLocalDeviceObjMgr;

namespace ptz {

// `selected_pane`: the preview grid's selected pane, its device and channel
// ids; false when it shows none. `to_gui` runs a function on the GUI thread
// later (a command's answer comes on the manager's PTZ thread).
std::unique_ptr<PtzLink> MakeMgrLink(CLocalDeviceObjMgr& mgr,
                                     std::function<bool(int* dev, int* channel)> selected_pane,
                                     std::function<void(std::function<void()>)> to_gui);

}  // namespace ptz
