#include "rtp_clock.h"

#include <cmath>

void rtp_clock_set_origin(rtp_clock* c, uint32_t origin) {
    if (c) c->origin = origin;
}

namespace {

// Sums and differences modulo 2^64: a peer's times may carry them anywhere, and a signed
// overflow is no wrap.
int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t wrap_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
// |a - b| of that difference.
uint64_t distance(int64_t a, int64_t b) {
    const int64_t d = wrap_sub(a, b);
    return d < 0 ? 0 - uint64_t(d) : uint64_t(d);
}

}  // namespace

int64_t rtp_clock_ticks(rtp_clock* c, uint32_t rtp_time) {
    if (!c) return rtp_time;
    const uint32_t since = rtp_time - c->origin;
    c->last = c->started ? wrap_add(c->last, int32_t(since - uint32_t(c->last))) : int32_t(since);
    c->started = true;
    return c->last;
}

uint32_t rtp_ticks_ms(int64_t ticks, uint32_t rate) {
    if (rate == 0) return 0;
    // Whole seconds and the ticks left, rounded down below 0 too; the milliseconds of the
    // seconds modulo 2^64, of which the low 32 bits are the answer.
    int64_t seconds = ticks / rate, rest = ticks % rate;
    if (rest < 0) {
        --seconds;
        rest += rate;
    }
    return uint32_t(uint64_t(seconds) * 1000u + uint64_t(rest) * 1000u / rate);
}

namespace {

constexpr double kNtpUnit = 4294967296.0;  // 2^32: one second of NTP time

int64_t ntp_of_seconds(double s) { return int64_t(llround(s * kNtpUnit)); }

}  // namespace

rtp_report_result rtp_report_take(rtp_report_clock* c, rtp_report_tie* t, uint64_t ntp,
                                  uint32_t rtp_time, uint32_t rate, const uint32_t* placed,
                                  double lead, uint32_t* origin, double* off_s) {
    if (off_s) *off_s = 0;
    // Below 1 kHz the seconds of 2^31 ticks pass what a 32.32 time holds.
    if (!c || !t || !rtp_clock_rate_usable(rate)) return RTP_REPORT_OFF;
    if (!t->tied) t->step = c->step;
    uint64_t own = ntp - uint64_t(t->step);  // the NTP time without the steps taken
    rtp_report_result result = RTP_REPORT_TAKEN;
    if (t->tied) {
        // How far the report's NTP time lies from the one that the last report taken and the
        // RTP time since give: compared as RTP ticks modulo 2^32, as RTP times are (a sender
        // that paused for hours), so a step is known modulo 2^32 ticks, which leaves the
        // origin where it is. Over a minute or less the stream's own rate counts.
        const double elapsed = double(int64_t(own - t->ntp)) / kNtpUnit;
        const double per_s = t->ticks_per_s > 0 && std::fabs(elapsed) <= 60 ? t->ticks_per_s : rate;
        const int32_t ticks =
            int32_t(rtp_time - t->rtp - uint32_t(uint64_t(llround(elapsed * per_s))));
        const int64_t off = -ntp_of_seconds(double(ticks) / rate);
        const int64_t slack = ntp_of_seconds(RTP_REPORT_SLACK_S);
        if (distance(off, 0) > uint64_t(slack)) {
            // Reports of a clock that stepped and stays agree with the first of them.
            if (t->agreeing > 0 && distance(off, t->off) <= uint64_t(slack)) {
                ++t->agreeing;
            } else {
                t->agreeing = 1;
                t->off = off;
            }
            if (off_s) *off_s = double(off) / kNtpUnit;
            // A step that another stream of the sender took already is taken at once. Steps
            // add up modulo 2^64, as the NTP times they are taken from.
            const int64_t other = wrap_sub(c->step, t->step);
            const bool known = c->step != t->step && distance(off, other) <= uint64_t(slack);
            if (!known && t->agreeing < RTP_REPORT_STEP_AGREE) return RTP_REPORT_OFF;
            // The first report after the step is nearest it: its offset holds the least
            // drift; what drift the later ones show ties the stream as any report does.
            const int64_t by = known ? other : t->off;
            t->step = wrap_add(t->step, by);
            c->step = t->step;
            own -= uint64_t(by);
            if (off_s) *off_s = double(by) / kNtpUnit;
            result = RTP_REPORT_STEP;
        }
    }
    t->agreeing = 0;
    if (!c->started) {
        c->ntp = own;
        c->at = placed ? double(int32_t(rtp_time - *placed)) / rate : lead;
        c->started = true;
    }
    const double at = double(int64_t(own - c->ntp)) / kNtpUnit + c->at;
    if (t->tied) {
        // The stream's ticks in a second of the sender's clock, from two reports a minute or
        // less apart; within 1000 ppm of the nominal rate, else not known.
        const double seconds = double(int64_t(own - t->ntp)) / kNtpUnit;
        const double per_s =
            seconds >= 0.5 && seconds <= 60 ? double(int32_t(rtp_time - t->rtp)) / seconds : 0;
        t->ticks_per_s = std::fabs(per_s - rate) < rate * 1e-3 ? per_s : 0;
    }
    t->tied = true;
    t->ntp = own;
    t->rtp = rtp_time;
    if (origin) *origin = rtp_time - uint32_t(uint64_t(llround(at * rate)));
    return result;
}
