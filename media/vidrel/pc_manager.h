// The process-wide manager: while it exists the library is initialised.
#pragma once

#include "vyr_unknown.h"

namespace vidrel {

class CPCManager : public IVyrUnknown {};

// 0; creates the manager or adds a reference to it.
int manager_init();
// Releases one reference; the last one ends the manager.
void manager_uninit();
bool manager_exists();

}  // namespace vidrel
