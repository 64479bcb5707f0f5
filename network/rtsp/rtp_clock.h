// A stream's RTP times as milliseconds on its session's clock. RTP times are 32-bit and wrap
// (every 13.3 h at 90 kHz, 24.9 h at 48 kHz, from a random start): a stream's ticks since its
// origin are unwrapped, each time read as the one nearest the time read before it (the first
// as the one nearest the origin), so that the milliseconds of every stream wrap at 2^32
// alike and two streams' times compare by their 32-bit difference. Every difference of RTP
// times is taken modulo 2^32.
//
// The streams' origins by their sender's reports (RFC 3550 6.4.1) are found here too
// (rtp_report_take), so that the ties over a session's life are one unit that a test feeds
// with a simulated day of reports.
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
// Ticks of a `rate` Hz clock as milliseconds, rounded down, modulo 2^32; 0 for rate 0. Any
// ticks and rate: nothing of it can overflow.
uint32_t rtp_ticks_ms(int64_t ticks, uint32_t rate);

// The clock rates RTP payload formats use: 1 kHz (text) to 192 kHz (studio sound); video
// runs at 90 kHz. A description's rtpmap of another rate is refused (sdp_media_get_rtpmap),
// and no sender report of another rate is taken: a rate of 1 Hz made the seconds of 2^31
// ticks overflow the 32.32 NTP times the ties are counted in.
constexpr uint32_t RTP_CLOCK_MIN_HZ = 1000;
constexpr uint32_t RTP_CLOCK_MAX_HZ = 192000;
inline bool rtp_clock_rate_usable(uint32_t rate) {
    return rate >= RTP_CLOCK_MIN_HZ && rate <= RTP_CLOCK_MAX_HZ;
}

// Sender reports put the streams' RTP clocks on the sender's NTP clock, and through it on the
// session's: the session's first report taken names where the NTP clock lies on it. Both
// records start all zero (rtp_report_clock c{}; a session's memset).
struct rtp_report_clock {
    uint64_t ntp;  // the NTP time (32.32) of the session's first report taken, less its steps
    double at;     // where it lies on the session's clock (s)
    bool started;
    // The steps of the sender's NTP clock (32.32) as the last stream that took one found them:
    // a stream whose first report comes after a step starts with it, and a stream off by it
    // takes it at once.
    int64_t step;
};

// One stream's tie by its reports.
struct rtp_report_tie {
    bool tied;     // a report of the stream was taken
    uint64_t ntp;  // the last one taken: its NTP time less `step`
    uint32_t rtp;  // and its RTP time
    int64_t step;  // the steps of the sender's NTP clock the stream took (32.32)
    int agreeing;  // reports off the tie in a row, each off as the first of them
    int64_t off;   // the first of them's (32.32)
    // The RTP ticks of one NTP second between the last two reports taken (0: not known): the
    // stream's clock as the sender's wall clock counts it, so that a step is told from the
    // drift since the last report taken.
    double ticks_per_s;
};

// A report that differs by more than this from the NTP time that the stream's last report
// taken and the RTP time since give is off the tie (s).
constexpr double RTP_REPORT_SLACK_S = 1;
// Reports off the tie in a row, each off by what the first was within the slack, are a step
// of the sender's wall clock that persists: the last of them ties the stream again.
constexpr int RTP_REPORT_STEP_AGREE = 3;

enum rtp_report_result { RTP_REPORT_TAKEN, RTP_REPORT_OFF, RTP_REPORT_STEP };

// Takes a sender report of a stream of `rate` Hz (rtp_clock_rate_usable; a report of any
// other rate is off): its NTP time (32.32) and the RTP
// time of the same instant. RTP_REPORT_TAKEN: `*origin` is the stream's new origin (every
// report ties its stream again, so that clocks that drift apart over a day stay tied);
// RTP_REPORT_OFF: the report is not taken (`*off_s` says by how much it is off; a server's
// clock that stepped for one report, or the first reports after a step); RTP_REPORT_STEP:
// the reports after a step of the sender's clock agreed (or another stream took the same
// step); the step (`*off_s`) is left out of the stream's NTP times from now on, and `*origin`
// is its new origin, where its times ran on (a camera whose wall clock stepped an hour stays
// tied: without it, every later report was off, and the clocks drifted apart until a
// reopen). The session's first report keeps its stream's times as they ran when the stream was
// placed by its first packet (`placed`: that origin); without one it lies `lead` s into the
// session's clock. A report is compared with the last one taken modulo 2^32 ticks, so a
// sender's pause of hours between reports (its times run on) keeps the tie, and a step is
// known modulo 2^32 ticks, which leaves the origin where it is.
rtp_report_result rtp_report_take(rtp_report_clock* c, rtp_report_tie* t, uint64_t ntp,
                                  uint32_t rtp_time, uint32_t rate, const uint32_t* placed,
                                  double lead, uint32_t* origin, double* off_s);
