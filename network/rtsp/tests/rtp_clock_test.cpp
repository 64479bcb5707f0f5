// The ties of a session's streams by their sender reports over a simulated day: a camera's
// video (90 kHz) and sound (48 kHz) packets and its reports, one every 5 s a stream as FFmpeg's
// RTP muxer sends them, fed to the tie unit as the session feeds it (each stream placed by its
// first packet, then tied by every report taken) and read as the framers read them
// (rtp_clock, milliseconds). A fault (a wrap of either RTP time, the sender's wall clock
// stepping, one or two reports or a stream's reports off, the clocks drifting apart) is compared
// with the same stream without it: where the sound of each moment lies against its picture.
#include "rtp_clock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double kNtpUnit = 4294967296.0;
constexpr double kLead = 10;  // the session's lead for a report before any packet (s)

enum class Fault {
    kNone,
    kAudioWrap,     // the sound's RTP time passes 2^32 at the fault's time
    kVideoWrap,     // the pictures' RTP time does
    kBothWrap,      // the sound's at the time, the pictures' 30 s later
    kStepForward,   // the sender's wall clock steps an hour ahead and stays (both streams)
    kStepBack,      // an hour back
    kLoneReport,    // one report of the pictures an hour off, the next ones right again
    kVideoReports,  // the pictures' reports alone 3 s late from then on
    kDrift,         // the sound's and the pictures' clocks drift apart by 100 ppm (from 0)
    // Two reports of the pictures off (an hour, then an hour and half a second: off alike
    // within the slack), the ones after right again: two agreeing reports are no step yet.
    kTwoReports,
};

// A camera's streams as they are sent: fields left at their defaults change nothing.
struct Camera {
    double ppm =
        0;  // how far the clocks drift apart: the sound's runs half fast, the pictures' half slow
    double wrap_at[2] = {-1, -1};  // where each RTP time (video, sound) passes 2^32 (s)
    std::vector<std::pair<double, double>> steps;  // the wall clock steps (from s, by s)
    double video_reports_off = -1;  // from then on the pictures' reports alone 3 s late
    double lone_report = -1;        // the pictures' first report then alone an hour off
    double two_reports = -1;        // the pictures' first two reports then off (kTwoReports)
};

const uint32_t kRate[2] = {90000, 48000};
const uint32_t kFirst[2] = {0x12345678u, 0x9abcdef0u};  // RTP times at 0 without a wrap

double ticks_at(const Camera& c, int m, double t) {
    return t * kRate[m] * (1 + (m == 1 ? c.ppm : -c.ppm) * 0.5e-6);
}

// The RTP time of stream m at true time t (s).
uint32_t rtp_at(const Camera& c, int m, double t) {
    const uint32_t first =
        c.wrap_at[m] >= 0 ? 0u - uint32_t(llround(ticks_at(c, m, c.wrap_at[m]))) : kFirst[m];
    return first + uint32_t(uint64_t(llround(ticks_at(c, m, t))));
}

// The NTP time (32.32) that stream m's report sent at t names.
uint64_t ntp_at(const Camera& c, int m, double t) {
    const uint64_t base = uint64_t{3900000000u} << 32;
    double s = t;
    for (const auto& [from, by] : c.steps)
        if (t >= from) s += by;
    if (m == 0 && c.video_reports_off >= 0 && t >= c.video_reports_off) s += 3;
    if (m == 0 && c.lone_report >= 0 && t >= c.lone_report && t < c.lone_report + 5) s += 3600;
    if (m == 0 && c.two_reports >= 0 && t >= c.two_reports && t < c.two_reports + 10)
        s += t < c.two_reports + 5 ? 3600 : 3600.5;
    return base + uint64_t(int64_t(llround(s * kNtpUnit)));
}

// A session's receiver of the two streams: its clocks' origins and the framers' clocks.
struct Receiver {
    rtp_report_clock reports{};
    rtp_report_tie tie[2] = {};
    uint32_t origin[2] = {};
    bool placed[2] = {};
    bool by_first_packet[2] = {};
    rtp_clock clock[2];

    void report(int m, uint64_t ntp, uint32_t rtp) {
        uint32_t origin_now = 0;
        const uint32_t* first = placed[m] && by_first_packet[m] ? &origin[m] : nullptr;
        if (rtp_report_take(&reports, &tie[m], ntp, rtp, kRate[m], first, kLead, &origin_now,
                            nullptr) == RTP_REPORT_OFF)
            return;
        origin[m] = origin_now;
        placed[m] = true;
        by_first_packet[m] = false;
    }
    // A packet's time (ms on the session's clock), as the framer reads it.
    uint32_t packet(int m, uint32_t rtp) {
        if (!placed[m]) {
            origin[m] = rtp - uint32_t(llround(kLead * kRate[m]));
            placed[m] = by_first_packet[m] = true;
        }
        rtp_clock_set_origin(&clock[m], origin[m]);
        return rtp_ticks_ms(rtp_clock_ticks(&clock[m], rtp), kRate[m]);
    }
};

// Where the sound of each moment lies against its picture (ms, the sound's time less the
// picture's) at every second from `from` to `to` (s), the camera sending from 0 to `to`.
std::vector<int32_t> sound_against_pictures(const Camera& c, double from, double to) {
    Receiver r;
    std::vector<int32_t> out;
    // Events in time order, on a 1 ms grid: pictures every 40 ms, sound every 20 ms, reports
    // every 5 s (the sound's 2.5 s after the pictures').
    const int64_t end = int64_t(llround(to * 1000));
    int report[2] = {0, 0};
    for (int64_t ms = 0; ms <= end; ++ms) {
        const double t = double(ms) / 1000;
        for (int m : {0, 1}) {
            const int64_t report_ms = 5000 * report[m] + (m ? 2500 : 0);
            if (ms == report_ms) {
                r.report(m, ntp_at(c, m, t), rtp_at(c, m, t));
                ++report[m];
            }
        }
        if (ms % 20 == 0) r.packet(1, rtp_at(c, 1, t));
        if (ms % 40 == 0) {
            const uint32_t picture = r.packet(0, rtp_at(c, 0, t));
            if (ms % 1000 == 0 && t >= from) {
                // The sound of the picture's moment, read on a copy of the sound's clock.
                rtp_clock sound = r.clock[1];
                rtp_clock_set_origin(&sound, r.origin[1]);
                const uint32_t heard =
                    rtp_ticks_ms(rtp_clock_ticks(&sound, rtp_at(c, 1, t)), kRate[1]);
                out.push_back(int32_t(heard - picture));
            }
        }
    }
    return out;
}

struct TieCase {
    Fault fault;
    double at;
};

std::string tie_case_name(const testing::TestParamInfo<TieCase>& info) {
    static const char* const names[] = {"None",        "AudioWrap", "VideoWrap",  "BothWrap",
                                        "StepForward", "StepBack",  "LoneReport", "VideoReports",
                                        "Drift",       "TwoReports"};
    return std::string(names[int(info.param.fault)]) + "_at" + std::to_string(int(info.param.at)) +
           "s";
}

// The camera of a row: its fault at `at`.
Camera with_fault(Camera c, Fault f, double at) {
    switch (f) {
        case Fault::kNone:
            break;
        case Fault::kAudioWrap:
            c.wrap_at[1] = at;
            break;
        case Fault::kVideoWrap:
            c.wrap_at[0] = at;
            break;
        case Fault::kBothWrap:
            c.wrap_at[1] = at;
            c.wrap_at[0] = at + 30;
            break;
        case Fault::kStepForward:
            c.steps.push_back({at, 3600});
            break;
        case Fault::kStepBack:
            c.steps.push_back({at, -3600});
            break;
        case Fault::kLoneReport:
            c.lone_report = at;
            break;
        case Fault::kVideoReports:
            c.video_reports_off = at;
            break;
        case Fault::kDrift:
            c.ppm = 100;
            break;
        case Fault::kTwoReports:
            c.two_reports = at;
            break;
    }
    return c;
}

// Compares the faulty camera with the plain one from `from` to `to`: every second's sound
// lies against its picture where it lies in the plain stream, within 2 ms (the milliseconds'
// rounding of both, and 5 s of drift between reports), and the plain stream is right.
void expect_as_plain(const Camera& plain, const Camera& faulty, double from, double to) {
    const std::vector<int32_t> want = sound_against_pictures(plain, from, to);
    const std::vector<int32_t> got = sound_against_pictures(faulty, from, to);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(got.empty());
    int32_t worst = 0;
    size_t told = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int32_t d = std::abs(got[i] - want[i]);
        worst = std::max(worst, d);
        if (d > 2 && told++ < 3)
            ADD_FAILURE() << d << " ms off the plain stream at " << from + double(i) << " s";
    }
    for (int32_t o : want) EXPECT_LE(std::abs(o), 2);
    std::printf("worst difference from the plain stream %d ms\n", int(worst));
}

void PrintTo(const TieCase& c, std::ostream* os) {
    *os << tie_case_name(testing::TestParamInfo<TieCase>(c, 0));
}

class RtpTies : public testing::TestWithParam<TieCase> {};

// Ten minutes after the fault. The camera's sound and pictures drift apart by 100 ppm, so a
// stream that no report ties any more drifts 30 ms in the ten minutes (a wall clock that
// stepped left every later report refused, until a reopen). The drift rows compare a stream
// whose clocks drift apart with one whose clocks do not, from its first reports until the
// row's time.
TEST_P(RtpTies, TheSoundStaysWithItsPicturesAsInTheStreamWithoutTheFault) {
    const TieCase& tc = GetParam();
    const bool drift = tc.fault == Fault::kDrift;
    Camera plain;
    plain.ppm = drift ? 0 : 100;
    expect_as_plain(plain, with_fault(plain, tc.fault, tc.at), drift ? 5 : tc.at,
                    drift ? tc.at : tc.at + 600);
}

std::vector<TieCase> tie_cases() {
    std::vector<TieCase> out;
    for (Fault f : {Fault::kAudioWrap, Fault::kVideoWrap, Fault::kBothWrap, Fault::kStepForward,
                    Fault::kStepBack, Fault::kLoneReport, Fault::kVideoReports, Fault::kDrift,
                    Fault::kTwoReports})
        for (double at : {30.0, 60.0, 600.0}) out.push_back({f, at});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Faults, RtpTies, testing::ValuesIn(tie_cases()), tie_case_name);

// A day of one session: the sound's RTP time wraps after an hour, the pictures' after three,
// and again after 16.3 (13.3 h at 90 kHz), the wall clock steps an hour ahead after six hours
// and back after twelve, and a lone report is off after twenty; the clocks drift apart by 100
// ppm throughout (8.6 s a day).
TEST(RtpTiesDay, WrapsAndStepsAtAnyTimeAfterAnyNumberOfTies) {
    Camera plain;
    plain.ppm = 100;
    Camera faulty = plain;
    faulty.wrap_at[1] = 3600;
    faulty.wrap_at[0] = 3 * 3600;
    faulty.steps = {{6 * 3600, 3600}, {12 * 3600, -3600}};
    faulty.lone_report = 20 * 3600;
    expect_as_plain(plain, faulty, 5, 24 * 3600);
}

// What a sender puts in its reports and packets is outside input: the ties and the times stay
// within their words for every rate a description may give (the others are refused at the
// description and here), whatever RTP and NTP times come. Run under the undefined-behaviour
// sanitizer, whose report fails the run: a signed overflow is no wrap.
struct RateCase {
    const char* name;
    uint32_t rate;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class RtpClockRates : public testing::TestWithParam<RateCase> {};

// Reports whose RTP times jump by nearly 2^31 ticks, then run on: each jump is a step of the
// sender's clock that the reports after it agree on, so the steps the tie keeps add up, every
// one as far as a report can be off at the rate, until they passed the 64 bits of a 32.32
// time (their sum wraps as the NTP times they are taken from).
TEST_P(RtpClockRates, StepsAsFarAsReportsGoAddUpWithoutOverflow) {
    const uint32_t rate = GetParam().rate;
    rtp_report_clock c{};
    rtp_report_tie t{};
    uint32_t origin = 0;
    double off = 0;
    const uint32_t jump = 0x7FFFFFFFu - 2 * rate;
    const double step_units = double(jump) / rate * kNtpUnit;
    const int64_t cycles = int64_t(9.3e18 / step_units) + 8;
    uint64_t ntp = uint64_t(1000) << 32;
    uint32_t rtp = 0x12345678u;
    const rtp_report_result first =
        rtp_report_take(&c, &t, ntp, rtp, rate, nullptr, kLead, &origin, &off);
    if (!rtp_clock_rate_usable(rate)) {
        // A rate no payload runs at ties nothing.
        EXPECT_EQ(first, RTP_REPORT_OFF);
    } else {
        EXPECT_EQ(first, RTP_REPORT_TAKEN);
    }
    int steps = 0;
    for (int64_t i = 0; i < cycles; ++i)
        for (int k = 0; k < RTP_REPORT_STEP_AGREE; ++k) {
            ntp += uint64_t(1) << 32;
            rtp += rate + (k == 0 ? jump : 0);
            steps += rtp_report_take(&c, &t, ntp, rtp, rate, nullptr, kLead, &origin, &off) ==
                     RTP_REPORT_STEP;
        }
    if (rtp_clock_rate_usable(rate))
        EXPECT_EQ(steps, cycles) << "each jump is a step the later reports agree on";
    else
        EXPECT_EQ(steps, 0);
}

// The framers' times: ticks unwrapped from any RTP times for as long as a stream runs (a
// peer's time may jump by 2^31 - 1 at every packet), read as milliseconds at any rate.
TEST_P(RtpClockRates, TicksAndTheirMillisecondsStayWithinTheirWords) {
    const uint32_t rate = GetParam().rate;
    rtp_clock clock;
    rtp_clock_ticks(&clock, 0);
    clock.last = INT64_MAX - 5;  // where 2^32 jumps of 2^31 - 1 take it
    uint32_t rtp = uint32_t(clock.last);
    for (int i = 0; i < 4; ++i) {
        rtp += 0x7FFFFFFFu;
        rtp_clock_ticks(&clock, rtp);
    }
    EXPECT_EQ(uint32_t(clock.last), rtp) << "the ticks run on modulo their word";
    for (int64_t ticks :
         {INT64_MIN, INT64_MIN + 1, int64_t(-1), int64_t(0), INT64_MAX - 1, INT64_MAX}) {
        // Milliseconds rounded down, modulo 2^32, of exact arithmetic.
        __int128 exact = __int128(ticks) * 1000;
        __int128 ms = exact / rate - (exact % rate < 0 ? 1 : 0);
        EXPECT_EQ(rtp_ticks_ms(ticks, rate), uint32_t(uint64_t(ms))) << ticks;
    }
    uint64_t x = 88172645463325252ull;  // xorshift: ticks of every size and sign
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const int64_t ticks = int64_t(x) >> (i % 60);
        __int128 exact = __int128(ticks) * 1000;
        __int128 ms = exact / rate - (exact % rate < 0 ? 1 : 0);
        ASSERT_EQ(rtp_ticks_ms(ticks, rate), uint32_t(uint64_t(ms))) << ticks;
    }
}

const RateCase kRates[] = {
    {"OneHertz", 1},  // refused: 2^31 ticks were 2^31 s, past a 32.32 time
    {"BelowTheLowest", RTP_CLOCK_MIN_HZ - 1},
    {"Lowest", RTP_CLOCK_MIN_HZ},
    {"Telephone", 8000},
    {"Video", 90000},
    {"Highest", RTP_CLOCK_MAX_HZ},
};

INSTANTIATE_TEST_SUITE_P(Rates, RtpClockRates, testing::ValuesIn(kRates),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
