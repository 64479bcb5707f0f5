// Texts and counts that come from a device, made safe before anything indexes
// or prints them: texts end inside their field and at a whole UTF-8
// character; counts never exceed the array they count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pt_control_capabilities.h"

// The list records (their headers clash with the device access API's, which
// declares its own PTZ command record).
struct _NET_DEV_PRESETSET_QUERY;
struct _NET_DEV_PATTERNSET_QUERY;
struct _NET_DEV_CRUISEWAYSET_QUERY;
struct _NET_DEV_ETHCFG;

// The text of a fixed field of `size` bytes: up to its first zero, never past
// the field, cut to at most size - 1 bytes at a character boundary.
std::string DeviceText(const char* field, size_t size);
template <size_t N>
std::string DeviceText(const char (&field)[N]) {
    return DeviceText(field, N);
}

// Terminates the capability record's product name inside its field and keeps
// the stream count within the three streams a channel can have.
void BoundCapabilities(_NET_DEV_CAPABILITIES* caps);

// How many entries of each list may be read: the device's count, at most the
// record's room.
uint32_t PresetCountOf(const _NET_DEV_PRESETSET_QUERY& presets);
uint32_t PatternCountOf(const _NET_DEV_PATTERNSET_QUERY& patterns);
uint32_t CruiseCountOf(const _NET_DEV_CRUISEWAYSET_QUERY& cruises);
uint32_t NicCountOf(const _NET_DEV_ETHCFG& eth);
