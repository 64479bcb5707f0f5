// The library's threads that were let go because they were stopped from themselves (a
// log-out from a device's own event callback, a stream stopped from its worker):
// NET_CU_RELEASE waits for them once the families have stopped.
#pragma once

#include "base/thread_count.h"

namespace netcu {

base::ThreadCount& threads();

}  // namespace netcu
