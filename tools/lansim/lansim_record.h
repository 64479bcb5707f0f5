#pragma once
// Where the simulated device keeps its address in the two records it shares
// with the searcher. The full layouts of the search result and set-information
// records belong to the device access layer; the simulator and its tests use
// only these fields.
#include <cstddef>

namespace lansim {
constexpr size_t kAnswerAddressAt = 194;  // search answer body: the IPv4 text, 16 bytes
constexpr size_t kSetAddressAt = 114;     // set-information record: the new IPv4 text, 16 bytes
constexpr size_t kAddressSize = 16;
// Results the device answers a set-information request with.
constexpr unsigned kResultOk = 0;
constexpr unsigned kResultRefused = 2;    // wrong user name or password
constexpr unsigned kResultBadRecord = 3;  // no valid address in the record
}  // namespace lansim
