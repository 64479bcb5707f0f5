// The logged-in user's rights: bit n of the right mask allows the privileged
// commands of one kind. Every privileged command asks RequireRight() first; a
// user without the bit gets a message and the command does nothing.
#pragma once

#include <array>
#include <functional>
#include <string>

namespace app {

// Bit numbers in the user's right mask (the first administrator has 255).
enum class Right : int {
    DeviceManagement = 0,  // add, change and delete devices
    Configuration = 1,     // write device and program configuration
    UserManagement = 2,    // add, change and delete client users
    Upgrade = 3,           // firmware upgrade
    DiskFormat = 4,        // format a device's disks
    Playback = 5,          // remote playback and downloads
    LogQuery = 6,          // read local and device logs
    Ptz = 7,               // pan, tilt and zoom
};

// Language text shown to a user without the right ("No permission.").
inline constexpr int kNoPermissionText = 992;

class UserRights {
public:
    // Fills the eight flags from bits 0 to 7 of the mask.
    void Fill(int mask);
    bool Has(Right r) const { return flags_[size_t(r)]; }
    const std::array<bool, 8>& flags() const { return flags_; }

private:
    std::array<bool, 8> flags_{};
};

// True when the user has the right; otherwise tells the user (with the text
// kNoPermissionText through tell) and returns false.
bool RequireRight(const UserRights& rights, Right right,
                  const std::function<void(int text_id)>& tell);

}  // namespace app
