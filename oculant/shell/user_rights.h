// The logged-in client user's rights: bit n of the user's right mask. The
// application fills one record after log-in and hands it to every window that
// runs a privileged command; each such command checks its bit before acting.
#pragma once

#include <cstdint>

enum ClientRight : int {
    kRightDeviceManage = 0,  // add, change and delete devices
    kRightConfigure = 1,     // write the program's and the devices' settings
    kRightUserManage = 2,    // add, change and delete client users
    kRightUpgrade = 3,       // device firmware upgrade
    kRightFormat = 4,        // format device disks
};

constexpr uint32_t RightBit(ClientRight right) { return 1u << unsigned(right); }

struct UserRights {
    uint32_t mask = 0;  // -1 (every bit) for the administrator
    bool Has(ClientRight right) const { return (mask >> unsigned(right)) & 1u; }
};
