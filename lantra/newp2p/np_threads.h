// The client layer's threads that were let go because they were stopped from themselves
// (a client released from its platform status callback, a play stopped from its own
// status callback, a device session ended from its lost callback):
// NEWP2P_CleanupClientSDK waits for them.
#pragma once

#include "base/thread_count.h"

namespace np {

base::ThreadCount& threads();

}  // namespace np
