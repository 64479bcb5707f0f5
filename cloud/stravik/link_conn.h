// The connection layer as a link sees it: the library's settings, and
// connections (raced, or direct to a camera on the LAN) wrapped as LinkConn.
#pragma once

#include <cstdint>
#include <memory>

#include "link.h"

namespace strav {

// 0, or non-zero when the connection layer could not start.
int link_conn_init(const char* server, int encrypt_flag);
void link_conn_uninit();
// The NAT check behind CKiroUpdateNetStatus: 0, or 8004 to 8008.
int link_conn_nat_check(const char* user_name, const char* password);
// A connection through the race of LAN, P2P, UPnP and relay paths, or null.
std::unique_ptr<LinkConn> link_conn_race(const char* device_id, const char* user_name,
                                         const char* password);
// A direct connection to a camera on the LAN, or null.
std::unique_ptr<LinkConn> link_conn_local(const char* user_name, const char* password,
                                          const char* device_id, const char* address,
                                          uint16_t port);

}  // namespace strav
