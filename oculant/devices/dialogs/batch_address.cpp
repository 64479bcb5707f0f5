#include "batch_address.h"

#include <arpa/inet.h>

#include <cstdint>

namespace devdlg {
namespace {

// 224.0.0.0 on is multicast and reserved: no device address.
constexpr uint32_t kEndOfUnicast = 0xE0000000u;

std::string Dotted(uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
           std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

bool Assignable(uint32_t v) {
    const uint32_t last = v & 0xFF;
    return last != 0 && last != 255;
}

}  // namespace

BatchAssignment AssignAddresses(const std::string& start, size_t count) {
    BatchAssignment out;
    out.addresses.assign(count, std::string());
    in_addr a{};
    if (start.size() > 15 || inet_pton(AF_INET, start.c_str(), &a) != 1 ||
        ntohl(a.s_addr) >= kEndOfUnicast || ntohl(a.s_addr) == 0) {
        out.unassigned = count;
        return out;
    }
    out.start_valid = true;
    uint64_t next = ntohl(a.s_addr);
    for (size_t i = 0; i < count; ++i) {
        while (next < kEndOfUnicast && !Assignable(uint32_t(next))) ++next;
        if (next >= kEndOfUnicast) {
            out.unassigned = count - i;
            break;
        }
        out.addresses[i] = Dotted(uint32_t(next++));
    }
    return out;
}

}  // namespace devdlg
