/*
 * Limits what a device reports to the room of its record: texts are cut to fit with their closing
 * zero, and list counts are capped at the array's length.
 */
#include "device_bounds.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/text_cut.h"
#include "pt_settings_net.h"
#include "pt_settings_ptz.h"

namespace {

constexpr uint8_t kMaxStreams = 3;

template <class Count, class Array>
uint32_t bounded(Count count, const Array& array) {
    // Compared in 64 bits, so a count of -1 also ends up as the array's size.
    return uint32_t(std::min<uint64_t>(count, std::size(array)));
}

}  // namespace

std::string DeviceText(const char* field, size_t size) {
    if (!field || size == 0) return {};
    size_t len = strnlen(field, size);
    return std::string(field, base::utf8_cut(field, len, size - 1));
}

void BoundCapabilities(_NET_DEV_CAPABILITIES* caps) {
    std::string name = DeviceText(caps->ProductName);
    memset(caps->ProductName, 0, sizeof caps->ProductName);
    // The name is at most one byte shorter than the field, so a zero from the memset remains
    // behind it.
    memcpy(caps->ProductName, name.data(), name.size());
    caps->StreamCount = std::min(caps->StreamCount, kMaxStreams);
}

uint32_t PresetCountOf(const _NET_DEV_PRESETSET_QUERY& p) {
    return bounded(p.PresetCount, p.Presets);
}
uint32_t PatternCountOf(const _NET_DEV_PATTERNSET_QUERY& p) {
    return bounded(p.PatternCount, p.Patterns);
}
uint32_t CruiseCountOf(const _NET_DEV_CRUISEWAYSET_QUERY& c) {
    return bounded(c.CruiseCount, c.Cruises);
}
uint32_t NicCountOf(const _NET_DEV_ETHCFG& e) { return bounded(e.NICCount, e.NICs); }
