/*
 * Walks the host's adapters and hands each one to a callback as fixed-size texts, built afresh on
 * the stack for every call.
 */
#include "sadp/opr_nic.h"

#include <cstdio>
#include <cstring>

#include "net/net_adapters.h"

namespace {
void copy_text(char (&dst)[64], const std::string& src) {
    // At most 63 bytes are copied, so the terminator fits; longer text is cut.
    size_t n = src.size() < sizeof dst - 1 ? src.size() : sizeof dst - 1;
    memcpy(dst, src.data(), n);
    dst[n] = '\0';
}
}  // namespace

int opr_nic_each(opr_nic_callback callback, void* user, const char* mac) {
    if (!callback) return 0;
    std::vector<net::Adapter> list;
    if (!net::adapters(list) || list.empty()) return -1;
    for (const net::Adapter& a : list) {
        opr_nic_info info{};
        copy_text(info.name, a.name);
        copy_text(info.ip, a.ipv4);
        if (mac && *mac)
            copy_text(info.mac, mac);
        else
            snprintf(info.mac, sizeof info.mac, "%02hhX:%02hhX:%02hhX:%02hhX:%02hhX:%02hhX",
                     a.mac[0], a.mac[1], a.mac[2], a.mac[3], a.mac[4], a.mac[5]);
        // The callback's result is ignored, so it cannot end the walk.
        callback(&info, user);
    }
    return 0;
}
