#pragma once
// The machine's network adapters, in the order the system lists them: the layer that stands
// where the text uses the IP Helper adapter list.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

struct Adapter {
    std::string name;
    std::string ipv4;              // first IPv4 address, "0.0.0.0" when the adapter has none
    std::array<uint8_t, 6> mac{};  // zero when the adapter has no hardware address
    bool up = false;
    bool multicast = false;
};

// Adapters other than loopback, one entry per interface name. False when the list cannot be read.
bool adapters(std::vector<Adapter>& out);

}  // namespace net
