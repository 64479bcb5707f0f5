#pragma once
// Results the simulated device answers a set-information request with. The
// records it reads and writes are the device access API's
// (_NET_CU_SEARCH_RESULT, _NET_CU_SET_DEV_INFO in NET_CU_API.h).
namespace lansim {
constexpr unsigned kResultOk = 0;
constexpr unsigned kResultRefused = 2;    // wrong user name or password
constexpr unsigned kResultBadRecord = 3;  // no valid address in the record
}  // namespace lansim
