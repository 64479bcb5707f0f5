// The page trees of the two containers: which pages a device or a channel
// offers, by the device's protocol and the capability block of its log-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_ids.h"
#include "pt_control_capabilities.h"

namespace config {

struct TreeEntry {
    int text;             // language text, 0: `literal`
    const char* literal;  // fixed entry text ("FTP", "ROI")
    PageId page;
};

struct TreeGroup {
    int text;  // language text
    std::vector<TreeEntry> entries;
    bool expanded = false;
};

// The device container's groups and entries, in tree order.
std::vector<TreeGroup> DeviceTree(int32_t protocol, const _NET_DEV_CAPABILITIES& caps);
// The channel container's one group (language text 700).
std::vector<TreeGroup> ChannelTree(const _NET_DEV_CAPABILITIES& caps);

inline constexpr PageId kDeviceFirstPage = PageId::kVersion;
inline constexpr PageId kChannelFirstPage = PageId::kVideoEffect;

// An entry's text in the current language.
std::string EntryText(const TreeEntry& entry);

}  // namespace config
