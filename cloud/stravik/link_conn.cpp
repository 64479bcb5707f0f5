// The link's view of the connection layer.
#include "link_conn.h"

#include "stravik_log.h"

namespace strav {

// The connection layer (race, LAN connection, NAT check) is not built yet:
// every connection attempt fails and says so.
int link_conn_init(const char*, int) { return 0; }
void link_conn_uninit() {}
int link_conn_nat_check(const char*, const char*) {
    stravik_log("KiroUpdateNetStatus connection layer not built\n");
    return 8004;
}
std::unique_ptr<LinkConn> link_conn_race(const char*, const char*, const char*) {
    stravik_log("stravikstartconn connection layer not built\n");
    return nullptr;
}
std::unique_ptr<LinkConn> link_conn_local(const char*, const char*, const char*, const char*,
                                          uint16_t) {
    stravik_log("stravikstartlocalconn connection layer not built\n");
    return nullptr;
}

}  // namespace strav
