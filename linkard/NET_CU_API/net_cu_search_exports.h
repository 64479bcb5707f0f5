// The LAN search exports' share of the library's life cycle.
#pragma once

#include <memory>

namespace netcu {
// At NET_CU_RELEASE: stops the search and ends the LAN search builds it started.
void search_release();
// The running search of the exports (tests watch its lifetime); empty when none runs.
std::weak_ptr<const void> search_running();
}  // namespace netcu
