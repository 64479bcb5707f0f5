// The LAN search exports' share of the library's life cycle.
#pragma once

namespace netcu {
// At NET_CU_RELEASE: stops the search and ends the LAN search builds it started.
void search_release();
}  // namespace netcu
