#include "base/retry_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The starts a loop makes over `span_ms` of a clock that moves 1 ms per pass, when every
// attempt fails at once (a refused connect) except those whose number `succeeds` names.
std::vector<int64_t> starts(base::RetryPace& pace, int64_t span_ms,
                            const std::vector<int>& succeeds = {}) {
    std::vector<int64_t> at;
    for (int64_t now = 0; now < span_ms; ++now) {
        if (!pace.due(now)) continue;
        pace.start(now);
        at.push_back(now);
        for (int n : succeeds)
            if (n == int(at.size())) pace.succeeded();
    }
    return at;
}

struct PaceCase {
    const char* name;
    int64_t gap, longest;
    std::vector<int> succeeds;      // attempts (1 the first) that succeed
    std::vector<int64_t> expected;  // their starts within 20 s
};

const PaceCase kCases[] = {
    {"fixed gap", 2000, 0, {}, {0, 2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000}},
    {"doubling up to the longest", 1000, 5000, {}, {0, 1000, 3000, 7000, 12000, 17000}},
    // A success takes the gap back to the first one, counted from the last start.
    {"a success starts the growth over",
     1000,
     8000,
     {3},
     {0, 1000, 3000, 4000, 5000, 7000, 11000, 19000}},
    {"a gap below 1 ms is 1 ms", 0, 0, {}, {0, 1, 2, 3}},
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class Paces : public testing::TestWithParam<PaceCase> {};

TEST_P(Paces, AnAttemptThatFailsAtOnceWaitsItsGapFromTheStartBefore) {
    const PaceCase& c = GetParam();
    base::RetryPace pace(c.gap, c.longest);
    EXPECT_EQ(pace.wait_ms(12345), 0) << "the first attempt waits for nothing";
    int64_t span = c.gap == 0 ? 4 : 20000;
    EXPECT_EQ(starts(pace, span, c.succeeds), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Paces, testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(RetryPace, TheWaitCountsDownFromTheLastStart) {
    base::RetryPace pace(5000, 5000);
    pace.start(100);
    EXPECT_EQ(pace.wait_ms(100), 5000);
    EXPECT_EQ(pace.wait_ms(3100), 2000);
    EXPECT_EQ(pace.wait_ms(5100), 0);
    EXPECT_EQ(pace.wait_ms(9000), 0);
    // A clock read before the start (another thread's older reading) waits the whole gap.
    EXPECT_EQ(pace.wait_ms(50), 5050);
}

// A loop whose attempts wait out a time-out rests the gap after the failure as well.
TEST(RetryPace, AFailureMarkedAfterALongAttemptCountsTheGapFromItself) {
    base::RetryPace pace(2000, 2000);
    pace.start(0);
    pace.failed(5000);  // a connect that waited out 5 s
    EXPECT_EQ(pace.wait_ms(5000), 2000);
    EXPECT_EQ(pace.wait_ms(7000), 0);
    pace.start(7000);
    pace.failed(7001);  // refused at once: the start's gap and the failure's end together
    EXPECT_EQ(pace.wait_ms(7001), 2000);
    // A failure told from an older clock reading moves nothing back.
    pace.failed(6000);
    EXPECT_EQ(pace.wait_ms(7001), 2000);
    // A loop that only rests after failures.
    base::RetryPace rest(1000, 1000);
    EXPECT_TRUE(rest.due(0));
    rest.failed(300);
    EXPECT_EQ(rest.wait_ms(300), 1000);
}

}  // namespace
