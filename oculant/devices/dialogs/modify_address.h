// New network settings for found devices (Modify IP): the set-information
// record made from a reply and a log-in, and the batch change that hands out
// consecutive addresses. The log-in travels to an unauthenticated LAN
// responder, so this runs only on the operator's click, never by itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "found_texts.h"
#include "server_info_form.h"

namespace devdlg {

// The record that tells the device named by the reply its new settings: the
// reply's id, protocol, interfaces and ports; the user name and password cut
// to their fields with their terminating zero; every other byte zero.
_NET_CU_SET_DEV_INFO SetInfoOf(const _NET_CU_SEARCH_RESULT& found, const std::string& user,
                               const std::string& password);

// Control ids of the batch address dialog.
enum : int { kBoxStartAddress = 1887 };

// The batch address dialog's OK: a user name (text 10), a start address that
// is a whole dotted quad other than 255.255.255.255 (text 1119), a password
// that fits the record (text 2100).
Refusal CheckAddressChange(const std::string& start, const std::string& user,
                           const std::string& password);
// The address after `address` ("0.0.0.1" after none), as the dialog offers it.
std::string NextAddress(uint32_t address);

struct AddressChangeReport {
    std::vector<std::string> addresses;  // per device in order, "" when none was given
    size_t unassigned = 0;               // no address left in the range, or no reply record
    size_t failed = 0;                   // the library refused to send
};

// Sends each device the next address from `start` (skipping .0 and .255,
// stopping at the end of the unicast range) with the given log-in through
// `send` (the library's NET_CU_SET_DEV_INFO in the program).
AddressChangeReport ChangeAddresses(const std::vector<FoundDevice>& devices,
                                    const std::string& start, const std::string& user,
                                    const std::string& password,
                                    const std::function<int(_NET_CU_SET_DEV_INFO&)>& send);

}  // namespace devdlg
