// Addresses for a batch address change of found devices: consecutive from a
// start address, skipping every address that ends in .0 or .255 (network
// and broadcast of the usual /24), never past the last unicast address.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace devdlg {

struct BatchAssignment {
    bool start_valid = false;
    // One per device, in order; "" for a device that got none.
    std::vector<std::string> addresses;
    size_t unassigned = 0;
};

BatchAssignment AssignAddresses(const std::string& start, size_t count);

}  // namespace devdlg
