// Starts the decoder channels and then the display library when the library
// is loaded, and stops them in the same order when it is unloaded.
#include "glimra.h"
#include "marvid.h"

__attribute__((constructor)) static void vidrel_load() {
    FFInit();
    DisplayInit();
}

__attribute__((destructor)) static void vidrel_unload() {
    FFUninit();
    DisplayUninit();
}
