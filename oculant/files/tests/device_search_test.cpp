// Device searches as the windows run them, against the simulated device: the
// rows come page by page, a stop or the row limit ends the device's paging
// after the page in hand, and a refused page ends the search with its code.
#include <gtest/gtest.h>

#include <cstring>
#include <stop_token>

#include "bodies/pt_control_queries.h"
#include "device_search.h"
#include "devsim.h"
#include "net_cu_login.h"

using namespace files;

namespace {

template <class T>
std::vector<char> Bytes(const T& v) {
    auto* b = reinterpret_cast<const char*>(&v);
    return std::vector<char>(b, b + sizeof v);
}

class DeviceSearch : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(dev.start(), 0);
        dev.set_media_port(554);
        ASSERT_EQ(NET_CU_INIT(), 1);
        ASSERT_TRUE(login_online(dev.port(), &wait, &device));
    }
    void TearDown() override {
        NET_CU_LOGOUT(device);
        NET_CU_RELEASE();
        dev.stop();
    }
    SearchArgs Args(uint32_t channel = 0) {
        SearchArgs a;
        a.device = device;
        a.channel = channel;
        a.begin = 0;
        a.end = 0xFFFFFFF0;
        return a;
    }
    // Collects what a search hands on.
    struct Seen {
        std::vector<uint32_t> begins;
        std::vector<int> pages;  // the page count of each batch
    };
    SearchBatch<_NET_CU_RECORD_ENTRY> Into(Seen* seen) {
        return [seen](std::vector<_NET_CU_RECORD_ENTRY>&& rows, int pages) {
            for (const auto& r : rows) seen->begins.push_back(r.BeginTime);
            seen->pages.push_back(pages);
        };
    }

    devsim::Device dev;
    NET_CU_HANDLE device = 0;
    OnlineWait wait;
};

TEST_F(DeviceSearch, TenThousandRecordingsComePageByPage) {
    std::vector<devsim::Recording> day;
    for (uint32_t i = 0; i < 10000; ++i) day.push_back({2, 1000 + i * 8, 1000 + i * 8 + 5, ""});
    dev.set_recordings(0, day);
    Seen seen;
    const SearchOutcome out = SearchRecords(Args(), {}, Into(&seen));
    EXPECT_EQ(out.end, SearchEnd::kDone);
    EXPECT_EQ(out.rows, 10000u);
    EXPECT_EQ(out.pages, 20);
    ASSERT_EQ(seen.begins.size(), 10000u);
    EXPECT_EQ(seen.begins.front(), 1000u);
    EXPECT_EQ(seen.begins.back(), 1000u + 9999 * 8);
    // One batch per answer page, each handed on when its last row came.
    ASSERT_EQ(seen.pages.size(), 20u);
    EXPECT_EQ(seen.pages.front(), 1);
    EXPECT_EQ(seen.pages.back(), 20);
}

// A device that never reaches the total it announces: the limit ends the
// paging after the page that reached it (the boundary itself, and one more).
TEST_F(DeviceSearch, TheRowLimitEndsTheDevicesPaging) {
    static _NET_DEV_RECORD_QUERY_RSP page;
    memset(&page, 0, sizeof page);
    page.SessionId = 3;
    page.TotalCount = 4000000;
    page.RspCount = 512;
    for (uint32_t i = 0; i < 512; ++i) page.Items[i] = {2, 100, 1000 + i, 1001 + i, {}};
    dev.set_param(1006, 1, Bytes(page));
    struct Case {
        size_t limit, rows;
        int requests;
    } cases[] = {{1024, 1024, 2}, {1025, 1025, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        SearchArgs args = Args(1);
        args.limit = c.limit;
        Seen seen;
        const int before = dev.requests_of(1006);
        const SearchOutcome out = SearchRecords(args, {}, Into(&seen));
        EXPECT_EQ(out.end, SearchEnd::kLimit);
        EXPECT_EQ(out.rows, c.rows);
        EXPECT_EQ(seen.begins.size(), c.rows);
        EXPECT_EQ(dev.requests_of(1006) - before, c.requests);
    }
}

TEST_F(DeviceSearch, AStopEndsThePagingAndAFailedPageKeepsTheRowsBefore) {
    std::vector<devsim::Recording> day;
    for (uint32_t i = 0; i < 5000; ++i) day.push_back({2, 1000 + i * 8, 1000 + i * 8 + 5, ""});
    dev.set_recordings(0, day);
    {
        // Stopped while the third page was handed on: the fourth, already asked
        // for, is not listed, and no fifth is asked for.
        std::stop_source stop;
        Seen seen;
        const int before = dev.requests_of(1006);
        const SearchOutcome out = SearchRecords(
            Args(), stop.get_token(), [&](std::vector<_NET_CU_RECORD_ENTRY>&& rows, int pages) {
                Into (&seen)(std::move(rows), pages);
                if (pages == 3) stop.request_stop();
            });
        EXPECT_EQ(out.end, SearchEnd::kStopped);
        EXPECT_EQ(out.rows, 3u * 512);
        EXPECT_EQ(seen.begins.size(), 3u * 512);
        EXPECT_EQ(dev.requests_of(1006) - before, 4);
    }
    {
        // Stopped before it began: nothing is asked.
        std::stop_source stop;
        stop.request_stop();
        Seen seen;
        const int before = dev.requests_of(1006);
        EXPECT_EQ(SearchRecords(Args(), stop.get_token(), Into(&seen)).end, SearchEnd::kStopped);
        EXPECT_EQ(dev.requests_of(1006), before);
    }
    {
        // The device refuses every page: the code is the outcome's.
        dev.set_error(1006, 18);
        Seen seen;
        const SearchOutcome out = SearchRecords(Args(), {}, Into(&seen));
        EXPECT_EQ(out.end, SearchEnd::kFailed);
        EXPECT_EQ(out.code, 18);
        EXPECT_TRUE(seen.begins.empty());
        dev.set_error(1006, 0);
    }
}

}  // namespace
