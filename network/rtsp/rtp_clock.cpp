#include "rtp_clock.h"

void rtp_clock_set_origin(rtp_clock* c, uint32_t origin) {
    if (c) c->origin = origin;
}

int64_t rtp_clock_ticks(rtp_clock* c, uint32_t rtp_time) {
    if (!c) return rtp_time;
    const uint32_t since = rtp_time - c->origin;
    c->last = c->started ? c->last + int32_t(since - uint32_t(c->last)) : int32_t(since);
    c->started = true;
    return c->last;
}

uint32_t rtp_ticks_ms(int64_t ticks, uint32_t rate) {
    if (rate == 0) return 0;
    const int64_t scaled = ticks * 1000;
    int64_t ms = scaled / rate;
    if (scaled % rate < 0) --ms;  // rounded down below 0 too
    return uint32_t(uint64_t(ms));
}
