/* Compiles the public header as C and calls the library once. */
#include "brisel.h"

#include <stdio.h>

int main(void) {
    ZOLT_FRAME frame;
    ZOLT_STREAM_URL_PARAM url;
    ZOLT_LOGIN_EXTRA extra;
    _Static_assert(sizeof frame == 32, "ZOLT_FRAME is 32 bytes");
    _Static_assert(sizeof url == 264, "ZOLT_STREAM_URL_PARAM is 264 bytes");
    _Static_assert(sizeof extra == 716, "ZOLT_LOGIN_EXTRA is 716 bytes");
    (void)frame;
    (void)url;
    (void)extra;
    if (ZoltGetVersion() != ZOLT_VERSION) return 1;
    printf("brisel %x\n", (unsigned)ZoltGetVersion());
    return 0;
}
