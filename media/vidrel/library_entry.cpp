// Starts the decoder channels when the library is loaded and stops them when
// it is unloaded. The display library joins here once the player draws
// through it.
#include "marvid.h"

__attribute__((constructor)) static void vidrel_load() { FFInit(); }

__attribute__((destructor)) static void vidrel_unload() { FFUninit(); }
