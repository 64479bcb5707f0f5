// What the add and edit device dialog and the device manager's add of found
// devices do with a device record: one set of checks for every way a device
// comes in, then the database and the device manager. Plain code; the
// dialogs only bind their edits to a DeviceData.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dev_data_agent.h"
#include "device_obj_mgr.h"
#include "found_texts.h"

namespace devdlg {

// The root area's id (it is never deleted).
inline constexpr int kRootAreaId = 1;

// Language texts of the refusals.
enum : int {
    kTextOk = 0,
    kTextBadName = 2096,
    kTextBadAddress = 2097,
    kTextBadPort = 2098,
    kTextBadChannels = 2099,
    kTextBadLogin = 2100,
    kTextNoArea = 2101,
    kTextNoRight = 2071,
    kTextSaveFailed = 2102,
    kTextBadP2PId = 2108,
};

// The record's texts as they are stored: the name sanitised and bounded like
// a found name; the rest checked. Returns the refusal's text, kTextOk when
// the record may be stored.
int CheckDevice(DeviceData& device);

class DeviceForm {
public:
    DeviceForm(CDevDataAgent& db, CDeviceObjMgr& mgr, uint32_t user_right)
        : db_(db), mgr_(mgr), right_(user_right) {}

    // Checks, stores, makes the records and the tree item and starts the
    // log-in; the device opens its video after its first log-in.
    int AddDevice(DeviceData& device);
    // Checks, then changes the records (the manager refuses without the
    // right to manage devices) and only then the row.
    int EditDevice(DeviceData& device);
    // The device's last log-in was refused for its user name or password (the edit
    // dialog says so).
    bool LoginRefused(int dev_id) const;
    // Whether a stored device other than dev_id has this address and port.
    bool AddressTaken(const std::string& address, int port, int dev_id);
    // Found devices to the area with the given log-in: each through AddDevice;
    // the texts of the devices refused, in order (kTextOk for those added).
    // protocol: the protocol index for all of them, -1 to take each reply's.
    std::vector<int> AddFoundDevices(const std::vector<FoundDevice>& found, int area_id,
                                     const std::string& user, const std::string& password,
                                     int protocol = -1);
    // Whether deleting the device asks first: its record exists and its
    // log-in has started.
    bool DeleteNeedsQuestion(int dev_id);
    // The right first, then the run-time records (which log the device out),
    // then the row. kTextSaveFailed when only the row could not go.
    int DeleteDevice(int dev_id);
    // Areas need the right to manage devices; the row first, then the tree.
    int AddArea(AreaData& area);
    int RenameArea(const AreaData& area);
    // Deletes the area with its sub-areas and their devices (one transaction);
    // `ids` are the area and its sub-areas, whose devices leave the manager.
    // The root area is never deleted.
    int DeleteArea(int area_id, const std::vector<int32_t>& ids);
    // Moves devices to another area: each row first, then its run-time
    // records are made again under the new area (the trees follow; its
    // log-in and open streams start over). The first refusal, kTextOk when
    // all moved.
    int MoveDevices(const std::vector<int>& dev_ids, int area_id);
    // The channel dialog's result: the row(s) were written already; the
    // channel's run-time record follows.
    int ChannelEdited(int channel_id);
    bool MayManage() const { return UserRights{right_}.Has(kRightDeviceManage); }
    // Whether the user may send new network settings to found devices.
    bool MayChangeAddresses() const { return MayManage(); }

private:
    CDevDataAgent& db_;
    CDeviceObjMgr& mgr_;
    uint32_t right_;
};

}  // namespace devdlg
