// A stream's RTP times as milliseconds on its session's clock. RTP times are 32-bit and wrap
// (every 13.3 h at 90 kHz, 24.9 h at 48 kHz, from a random start): a stream's ticks since its
// origin are unwrapped, each time read as the one nearest the time read before it (the first
// as the one nearest the origin), so that the milliseconds of every stream wrap at 2^32
// alike and two streams' times compare by their 32-bit difference. Every difference of RTP
// times is taken modulo 2^32.
#pragma once

#include <cstdint>

struct rtp_clock {
    uint32_t origin = 0;  // the RTP time of the clock's 0
    int64_t last = 0;     // ticks since the origin of the time read last
    bool started = false;
};

// The RTP time of the clock's 0. An origin that moves by less than 2^31 ticks (a sender
// report that ties the stream again) keeps the times read after it near the ones before.
void rtp_clock_set_origin(rtp_clock* c, uint32_t origin);
// Ticks from the origin to `rtp_time`, unwrapped; taken as the clock's last time. Times
// that follow each other lie less than 2^31 ticks apart (6.6 h at 90 kHz).
int64_t rtp_clock_ticks(rtp_clock* c, uint32_t rtp_time);
// Ticks of a `rate` Hz clock as milliseconds, rounded down, modulo 2^32; 0 for rate 0.
uint32_t rtp_ticks_ms(int64_t ticks, uint32_t rate);
