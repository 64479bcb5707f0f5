// The device parameters a Vyr device serves through the device access API: each
// parameter record of the own protocol is converted to and from the device
// SDK's records (VyrSdkRecords.h) and read or written with one SDK request per
// record. Also the PTZ command and the capability record, which are converted
// the same way.
//
// Kept apart from the device object: it works on the parameter records of the
// message core and never sees the API's own records (whose PTZ record clashes
// with the message core's), and it reaches the device only through `Device`,
// so the tables can be driven without a network.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VyrSdkRecords.h"

namespace vyr_param {

enum class Result { kOk, kFailed, kUnsupported, kRefused };

// The device as the mapping sees it: one SDK parameter read or write, 0 on success.
// A read's record is in and out: an encoding read names its stream in it.
class Device {
public:
    virtual ~Device() = default;
    virtual int Get(int sdk_id, void* record, size_t size) = 0;
    virtual int Set(int sdk_id, const void* record, size_t size) = 0;
};

// Reads parameter `id` into `buffer` (`size` bytes; a buffer shorter than the
// parameter's record is refused). Fields without a counterpart keep what the caller
// had there. A failed read leaves the buffer untouched. `streams` is the device's
// stream count (encoding reads stream 1 and 2 only when the device has them).
Result Query(Device& device, uint32_t id, void* buffer, size_t size, int streams);
// Writes parameter `id` from `record` (`size` bytes; a shorter record is refused).
// The reads a write needs come first; a failed read writes nothing. A value with no
// SDK code (an unknown resolution) is refused before anything is written.
Result Set(Device& device, uint32_t id, const void* record, size_t size, int streams);

// The record size of parameter `id` of the own protocol; 0 for an id not served.
size_t RecordSize(uint32_t id);

// The SDK PTZ record of a command; false when the action has no SDK command (it is
// then refused, so a camera is never moved by a command it was not given).
bool PtzRecord(uint32_t action, uint32_t flag, uint32_t speed, uint32_t preset, vyr_sdk::Ptz* out);

// The own protocol's 116-byte capability record from the SDK's 120-byte block.
void Capabilities(const uint8_t* block120, void* out116);

// Resolution codes: the SDK code of a record code (-1 when it has none) and the
// record code of an SDK code (23 when it has none).
int ResolutionToSdk(int32_t code);
int32_t ResolutionFromSdk(uint32_t sdk);
constexpr int32_t kResolutionUnknown = 23;

}  // namespace vyr_param
