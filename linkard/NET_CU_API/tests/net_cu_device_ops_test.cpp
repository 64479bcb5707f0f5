// Device operations through the exports against the simulated device: paged
// record and picture searches, PTZ, device control, format progress, NVR
// channel lists and device states.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "base/testing/wait_until.h"
#include "family_serves.h"
#include "net_cu_login.h"
#include "bodies/pt_control_queries.h"
#include "bodies/pt_image_nvr.h"
#include "bodies/pt_settings_net.h"
#include "devsim.h"

namespace {

// Copies an object's raw bytes, padding included, into the form the simulated device takes its
// answers in. T must be trivially copyable, and the result is exactly sizeof(T) bytes long, so the
// length of the answer follows the struct's layout.
template <class T>
std::vector<char> bytes_of(const T& v) {
    auto* b = reinterpret_cast<const char*>(&v);
    return std::vector<char>(b, b + sizeof v);
}

// gtest builds a new fixture object for each test, so each one starts with its own device and
// log-in, and parameters or errors set in one test do not reach the next.
class NetCuDeviceOps : public testing::Test {
protected:
    // The two parameters are set before the log-in because the log-in reads them. A failed ASSERT
    // here skips the test body, but TearDown still runs, which is why h starts at 0.
    void SetUp() override {
        ASSERT_GT(dev.start(), 0);
        _NET_DEV_SERVICECFG ports{dev.port(), 554, 80, 1935};
        dev.set_param(5, 0, bytes_of(ports));
        std::vector<char> caps(116, 0);
        // The count sits in byte 33 of the 116-byte record. The NVR channel list asks for that
        // many channels, so 3 gives channels 0, 1 and 2.
        caps[33] = 3;  // encoder channels
        dev.set_param(1002, 0, caps);
        ASSERT_EQ(NET_CU_INIT(), 1);
        ASSERT_TRUE(login_online(dev.port(), &wait, &h));
    }
    // The reverse of SetUp: the log-out needs the library still initialised, and the device stops
    // last so that it is there while the log-out runs.
    void TearDown() override {
        NET_CU_LOGOUT(h);
        NET_CU_RELEASE();
        dev.stop();
    }
    // A running count over the device's whole life, log-in included, so the tests take a value
    // before a call and compare the difference.
    int requests() { return dev.counters().requests; }

    devsim::Device dev;
    NET_CU_HANDLE h = 0;
    // A member rather than a local of SetUp, so the address handed to the log-in stays valid until
    // TearDown has logged out.
    OnlineWait wait;
};

// What a search callback heard.
struct Heard {
    size_t time_at = 0;            // where an entry's time lies: 8 in a full record entry
    std::vector<uint32_t> begins;  // entry begin (or picture) times in order
    std::vector<int> values;
    // The -1 tells a completion that was never reported from one that reported 0 entries.
    int errors = 0, completions = 0, completion_value = -1;
    bool completion_user_null = false;

    // Tells three kinds of call apart by their null arguments. A null user is the completion, with
    // the number of entries delivered in value; a null entry with a user is a failed page;
    // anything else is an entry. The completion carries no user, so it can find its Heard only
    // through g_last.
    static void cb(void* entry, void* user, int value) {
        auto* h = static_cast<Heard*>(user ? user : g_last);
        if (!user) {
            ++h->completions;
            h->completion_value = value;
            h->completion_user_null = true;
        } else if (!entry) {
            ++h->errors;
        } else {
            uint32_t t;
            // The entry arrives untyped and its layout depends on the search, so the time is
            // copied from a byte offset: 0 for short record entries and pictures, 8 for full
            // record entries.
            memcpy(&t, static_cast<char*>(entry) + h->time_at, 4);
            h->begins.push_back(t);
            h->values.push_back(value);
        }
    }
    // A single pointer serves all searches, so it must be set before each one starts, and two
    // searches with different Heard objects must not overlap.
    static Heard* g_last;
};
Heard* Heard::g_last = nullptr;

// Builds one answer page. Row i runs from 1000 + 10i to 1005 + 10i, so row 0 is 1000 to 1005 and
// row 511 is 6110 to 6115. The total is independent of the count, which lets a test promise more
// rows than one page holds.
_NET_DEV_RECORD_QUERY_RSP record_page(uint32_t total, uint32_t count) {
    static _NET_DEV_RECORD_QUERY_RSP page;
    // The page is static and outlives the call, so without clearing it, rows of an earlier, fuller
    // page would remain behind a shorter one.
    memset(&page, 0, sizeof page);
    page.SessionId = 9;
    page.TotalCount = total;
    page.RspCount = count;
    // Filling stops at 512 rows, while RspCount keeps the count as it was given.
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 512); ++i) {
        page.Items[i].RecordType = 2;
        page.Items[i].BeginTime = 1000 + i * 10;
        page.Items[i].EndTime = 1005 + i * 10;
        snprintf(page.Items[i].Property, sizeof page.Items[i].Property, "f%u", i);
    }
    return page;
}

// A record query over all time whose callback reports to heard.
std::unique_ptr<_NET_CU_RECORD_QUERY> record_query(Heard* heard, uint32_t channel,
                                                   uint32_t detail) {
    auto query = std::make_unique<_NET_CU_RECORD_QUERY>();
    memset(query.get(), 0, sizeof *query);
    query->Channel = channel;
    query->DetailType = detail;
    // The cleared record leaves BeginTime at 0. EndTime has to be raised to the maximum, or the
    // range would end at 0, before the first recording at 1000.
    query->EndTime = 0xFFFFFFFF;
    // Set here because the completion comes without a user. The caller must keep heard alive for
    // as long as the search can call back.
    Heard::g_last = heard;
    query->User = heard;
    query->Callback = &Heard::cb;
    return query;
}

TEST_F(NetCuDeviceOps, RecordSearchIsPagedUntilTheTotalAndClampsTheEdges) {
    auto page = record_page(1200, 512);
    // The device gives this same page to every request for channel 1, so each page brings 512 more
    // rows until the sum reaches the total.
    dev.set_param(1006, 1, bytes_of(page));
    auto query = std::make_unique<_NET_CU_RECORD_QUERY>();
    memset(query.get(), 0, sizeof *query);
    query->Channel = 1;
    // Row 0 runs from 1000 to 1005, so 1003 falls inside it and its begin must be reported as
    // 1003. Row 1 begins at 1010 and stays as it is.
    query->BeginTime = 1003;               // later than the first recording's begin
    // This is 6112, inside the last row's 6110 to 6115, so that row's end must come back as 6112.
    query->EndTime = 1000 + 511 * 10 + 2;  // earlier than the page's last end
    Heard heard;
    // DetailType stays 0 from the memset, which gives full entries, whose begin time lies at
    // offset 8.
    heard.time_at = 8;
    Heard::g_last = &heard;
    query->User = &heard;
    query->Callback = &Heard::cb;
    int before = requests();
    EXPECT_EQ(NET_CU_QUERY_RECORD(h, query.get()), 1);
    EXPECT_EQ(requests() - before, 3);  // 512 + 512 + 512 >= 1200
    // The total decides only whether another page is asked for. It does not cut a page short, so
    // all 1536 rows are handed over although the total says 1200.
    ASSERT_EQ(heard.begins.size(), 3u * 512);
    EXPECT_EQ(heard.begins[0], 1003u);  // raised to the query's begin
    EXPECT_EQ(heard.begins[1], 1010u);
    // The rows lie in the query record itself, so after the export returns, Entries still holds
    // the last page, already clamped.
    EXPECT_EQ(query->Entries[511].EndTime, query->EndTime);  // lowered to the query's end
    EXPECT_EQ(heard.completions, 1);
    EXPECT_EQ(heard.completion_value, 3 * 512);
    EXPECT_EQ(heard.errors, 0);
    // The session id of the device's answer, 9 in record_page, is written back into the caller's
    // query.
    EXPECT_EQ(query->SessionId, 9u);
}

// A caller that ends its search at its 600th row: a total (or page count) of
// 0 set while a page is handed over ends the search after that page.
struct Ender {
    // Must point at the very record the search runs on, since the callback changes that record
    // while the search is under way.
    _NET_CU_RECORD_QUERY* query = nullptr;
    int rows = 0, completions = 0;
    bool by_count = false;
    // Rows are counted on after the 600th, which shows whether the rest of the page is still
    // delivered. The field is cleared just once, at exactly 600, so the search has to look at the
    // caller's record again after each page.
    static void cb(void* entry, void* user, int) {
        auto* e = static_cast<Ender*>(user ? user : g_last);
        if (!user) {
            ++e->completions;
        } else if (entry && ++e->rows == 600) {
            (e->by_count ? e->query->PageCount : e->query->Total) = 0;
        }
    }
    static Ender* g_last;
};
Ender* Ender::g_last = nullptr;

TEST_F(NetCuDeviceOps, ACallbackEndsItsSearchAfterItsPage) {
    // Left alone, a total of 5000 would take 10 pages of 512, so stopping after 2 can come only
    // from the callback.
    auto page = record_page(5000, 512);
    dev.set_param(1006, 1, bytes_of(page));
    for (bool by_count : {false, true}) {
        SCOPED_TRACE(by_count ? "page count" : "total");
        Ender ender;
        ender.by_count = by_count;
        Ender::g_last = &ender;
        auto query = std::make_unique<_NET_CU_RECORD_QUERY>();
        memset(query.get(), 0, sizeof *query);
        query->Channel = 1;
        query->EndTime = 0xFFFFFFFF;
        query->User = &ender;
        query->Callback = &Ender::cb;
        // Has to be set before the search starts, because the callback writes through it at row
        // 600.
        ender.query = query.get();
        const int before = requests();
        EXPECT_EQ(NET_CU_QUERY_RECORD(h, query.get()), 1);
        EXPECT_EQ(requests() - before, 2);  // the second page held the 600th row
        // Row 600 is the 88th of the second page. The 424 rows after it are still handed over.
        EXPECT_EQ(ender.rows, 2 * 512);
        EXPECT_EQ(ender.completions, 1);
    }
}

TEST_F(NetCuDeviceOps, SearchEndsOnAnEmptyPageAndReportsAFailedPage) {
    // An empty page must end the search even with 1000 rows promised, because adding 0 would never
    // reach the total. It is not an error. A refused page is reported once through the callback
    // and not asked for again.
    struct {
        const char* what;
        uint32_t total, count;
        int32_t error;
        int requests, errors;
    } cases[] = {
        {"empty first page", 1000, 0, 0, 1, 0},
        {"refused page", 1000, 512, -3, 1, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = record_page(c.total, c.count);
        dev.set_param(1006, 0, bytes_of(page));
        dev.set_error(1006, c.error);
        Heard heard;
        auto query = record_query(&heard, 0, 1);
        int before = requests();
        // The export returns 1 in both cases. A refused page shows only in the callback's error
        // call, not in the result.
        EXPECT_EQ(NET_CU_QUERY_RECORD(h, query.get()), 1);
        EXPECT_EQ(requests() - before, c.requests);
        EXPECT_EQ(heard.errors, c.errors);
        EXPECT_TRUE(heard.begins.empty());
        EXPECT_EQ(heard.completions, 1);
        // The completion counts delivered entries. The refused page's 512 rows are not among them.
        EXPECT_EQ(heard.completion_value, 0);
        dev.set_error(1006, 0);
    }
}

TEST_F(NetCuDeviceOps, ShortFormAndPictureSearch) {
    auto page = record_page(3, 3);
    dev.set_param(1006, 0, bytes_of(page));
    Heard heard;
    // Detail type 1 asks for the short entries. Their begin time comes first, so time_at stays 0.
    auto query = record_query(&heard, 0, 1);
    EXPECT_EQ(NET_CU_QUERY_RECORD(h, query.get()), 1);
    EXPECT_EQ(heard.begins, (std::vector<uint32_t>{1000, 1010, 1020}));
    EXPECT_EQ(heard.values, (std::vector<int>{3, 3, 3}));  // the page's count

    static _NET_DEV_PIC_QUERY_RSP pics;
    memset(&pics, 0, sizeof pics);
    // Two pages of 350 reach 700 exactly, so this also checks that an equal sum ends the search
    // without a third request.
    pics.TotalCount = 700;
    pics.RspCount = 350;
    for (int i = 0; i < 350; ++i) pics.Items[i].Time = 5000 + uint32_t(i);
    dev.set_param(1007, 2, bytes_of(pics));
    auto pq = std::make_unique<_NET_CU_PIC_QUERY>();
    memset(pq.get(), 0, sizeof *pq);
    pq->Channel = 2;
    pq->EndTime = 0xFFFFFFFF;
    Heard ph;
    // The completion of this second search must reach ph, so g_last moves over. The record search
    // has already reported everything by the time its export returned.
    Heard::g_last = &ph;
    pq->User = &ph;
    pq->Callback = &Heard::cb;
    int before = requests();
    EXPECT_EQ(NET_CU_QUERY_CAPTURE(h, pq.get()), 1);
    EXPECT_EQ(requests() - before, 2);
    EXPECT_EQ(ph.begins.size(), 700u);
    EXPECT_EQ(ph.begins.front(), 5000u);
    EXPECT_EQ(ph.completion_value, 700);
}

TEST_F(NetCuDeviceOps, CommandsAreSentAndAnsweredCommandsReportTheAnswer) {
    _NET_DEV_PTZ_CTRL ptz{};
    ptz.Action = 10;
    ptz.Flag = 1;
    ptz.Speed = 5;
    strcpy(ptz.Name, "door");
    int before = requests();
    EXPECT_EQ(NET_CU_PTZ_CONTROL(h, 0, &ptz), 1);
    _NET_CU_DEV_CONTROL control{4, 0};
    EXPECT_EQ(NET_CU_DEVICE_CONTROL(h, &control), 1);
    // Only parameter 1009 is refused, the one the device control is sent as. The same control
    // record succeeded just before, so the 0 comes from the device's answer.
    dev.set_error(1009, -2);
    EXPECT_EQ(NET_CU_DEVICE_CONTROL(h, &control), 0);  // refused: not reported as done
    // Expects three requests: the PTZ command and both device controls, the refused one included.
    // The count is polled for up to 100 waits of 10 ms and then compared for equality, so a
    // surplus request counted by then fails too.
    EXPECT_TRUE([&] {
        for (int i = 0; i < 100 && requests() - before < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return requests() - before == 3;
    }());
    ExpectTheFamilyTableAsTheExportsServe(h, NET_CU_PROTOCOL_OWN, 0, false);
}

TEST_F(NetCuDeviceOps, FormatProgressReachesEachRequestsOwnCallback) {
    // The answer is two 32-bit numbers. The callback reads the second one, at offset 4, so 40 is
    // the progress it should report.
    uint32_t progress[2] = {2, 40};
    dev.set_param(1011, 0,
                  std::vector<char>(reinterpret_cast<char*>(progress),
                                    reinterpret_cast<char*>(progress) + 8));
    // The answers arrive after the export has returned, so the callback and the test share this
    // under a mutex and the test waits on the condition variable.
    struct Got {
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::pair<void*, uint32_t>> heard;  // (user, progress or 999 for null)
    } got;
    // The callback must be a plain function pointer, so the lambda cannot capture got. Its user
    // argument is what the test checks, which leaves a static pointer as the way in.
    static Got* g = nullptr;
    g = &got;
    auto cb = [](void* answer, void* user) {
        uint32_t p = 999;
        if (answer) memcpy(&p, static_cast<char*>(answer) + 4, 4);
        std::lock_guard<std::mutex> l(g->m);
        g->heard.emplace_back(user, p);
        g->cv.notify_all();
    };
    // Only the addresses matter. Both requests name the same disk, so the user value is the one
    // thing that tells their answers apart.
    int a = 0, b = 0;
    _NET_CU_FORMAT_DISK fa{2, &a, cb}, fb{2, &b, cb};
    EXPECT_EQ(NET_CU_QUERY_FORMAT_PROGRESS(h, &fa), 1);
    EXPECT_EQ(NET_CU_QUERY_FORMAT_PROGRESS(h, &fb), 1);
    {
        std::unique_lock<std::mutex> l(got.m);
        ASSERT_TRUE(
            got.cv.wait_for(l, std::chrono::seconds(5), [&] { return got.heard.size() == 2; }));
        // Each request heard once, with its own user value.
        EXPECT_EQ(std::count_if(got.heard.begin(), got.heard.end(),
                                [&](auto& x) { return x.first == &a && x.second == 40; }),
                  1);
        EXPECT_EQ(std::count_if(got.heard.begin(), got.heard.end(),
                                [&](auto& x) { return x.first == &b && x.second == 40; }),
                  1);
        // Cleared under the lock, so that the wait below for a size of 1 counts only the refused
        // answer.
        got.heard.clear();
    }
    dev.set_error(1011, -1);
    EXPECT_EQ(NET_CU_QUERY_FORMAT_PROGRESS(h, &fa), 1);
    std::unique_lock<std::mutex> l(got.m);
    ASSERT_TRUE(got.cv.wait_for(l, std::chrono::seconds(5), [&] { return got.heard.size() == 1; }));
    EXPECT_EQ(got.heard[0].second, 999u);  // a refused answer gives no record
}

TEST_F(NetCuDeviceOps, NvrChannelListAndDeviceStates) {
    for (int32_t ch = 0; ch < 3; ++ch) {
        _NET_DEV_NVR_CHANNEL rec{};
        rec.No = ch;
        rec.Enable = 1;
        dev.set_param(11, ch, bytes_of(rec));
    }
    struct Seen {
        std::vector<int32_t> nos;
    } seen;
    // The channel number is the first 4 bytes of the record. A call counts only when it brings
    // exactly one record.
    _NET_CU_NVR_CHNL_QUERY q{&seen, [](void* record, int one, void* user) {
                                 int32_t no;
                                 memcpy(&no, record, 4);
                                 if (one == 1) static_cast<Seen*>(user)->nos.push_back(no);
                             }};
    EXPECT_EQ(NET_CU_GET_NVR_CHNL_LIST(h, &q), 1);
    EXPECT_EQ(seen.nos, (std::vector<int32_t>{0, 1, 2}));  // one per encoder channel

    std::vector<char> state(896);
    // The pattern holds only the values 0 to 6, with 128 zeros among the 896 bytes. An untouched
    // buffer would hold 896 zeros, and 0x7F never occurs in the pattern.
    for (size_t i = 0; i < state.size(); ++i) state[i] = char(i % 7);
    dev.set_param(1010, 1, state);  // the answer to state type 1
    std::vector<char> whole(896, 0), out(1000, char(0x7F));
    // The second query claims only 100 of its 1000 bytes. Writing past the claim would put 100 % 7
    // = 2 over the 0x7F in out[100].
    _NET_CU_DEV_STATE_QUERY full{0, 1, whole.data(), 896}, part{0, 1, out.data(), 100};
    EXPECT_EQ(NET_CU_DEVICE_STATES(h, &full), 1);
    EXPECT_NE(std::count(whole.begin(), whole.end(), 0), 896);  // the device's record came
    EXPECT_EQ(NET_CU_DEVICE_STATES(h, &part), 1);
    EXPECT_EQ(memcmp(out.data(), whole.data(), 100), 0);
    EXPECT_EQ(out[100], char(0x7F));  // bounded by the buffer size
}

// A recorder's channel list: one request per encoder channel, each answer to the callback;
// a channel the recorder refuses is skipped, a slow answer waited for, and the first channel
// it leaves unanswered ends the list at once (0, NET_CU_ERR_NO_ANSWER) instead of waiting out
// every channel's time-out in turn: 255 of them took more than half an hour. The log-in's
// time-out here is 2 s.
TEST_F(NetCuDeviceOps, NvrChannelListEndsAtTheFirstChannelLeftUnanswered) {
    // The last four fields are what to expect: the export's result, the thread's last error, the
    // requests for parameter 11 and the records handed to the callback. A refusal leaves a result
    // of 1 and no error, while silence gives 0 after a single request.
    struct {
        const char* what;
        int channels;
        int delay_ms;   // answers of parameter 11 come this late; -1: never
        int32_t error;  // the recorder refuses parameter 11 with it; 0: answers
        int result, last_error, asked, heard;
    } cases[] = {
        {"a silent recorder of 255 channels", 255, -1, 0, 0, NET_CU_ERR_NO_ANSWER, 1, 0},
        {"a slow recorder answers every channel", 3, 300, 0, 1, 0, 3, 3},
        {"refused channels are skipped", 3, 0, -3, 1, 0, 3, 0},
    };
    for (int32_t ch = 0; ch < 3; ++ch) {
        _NET_DEV_NVR_CHANNEL rec{};
        rec.No = ch;
        dev.set_param(11, ch, bytes_of(rec));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> caps(116, 0);
        // For 255 the stored byte is 0xFF, which a signed char holds as -1, so the count must be
        // read back as an unsigned byte.
        caps[33] = char(c.channels);  // encoder channels, as the log-in reads them
        // The count is picked up at log-in, so every case sets it first and then logs in with a
        // handle of its own beside the fixture's.
        dev.set_param(1002, 0, caps);
        dev.set_answer_delay(11, c.delay_ms);
        dev.set_error(11, c.error);
        OnlineWait online;
        NET_CU_HANDLE nvr = 0;
        // The 2 is the time-out in seconds. The slow case answers after 300 ms, well inside it, so
        // its three channels take about 0.9 s together.
        ASSERT_TRUE(login_online(dev.port(), &online, &nvr, 2));
        // Counts requests for parameter 11 alone, so the log-in's own requests do not disturb the
        // difference.
        const int asked = dev.requests_of(11);
        std::atomic<int> heard{0};
        _NET_CU_NVR_CHNL_QUERY q{&heard, [](void*, int one, void* user) {
                                     if (one == 1) ++*static_cast<std::atomic<int>*>(user);
                                 }};
        std::atomic<bool> done{false};
        // Plain ints are enough because they are read only after the join. The flag that is polled
        // while the thread runs is atomic.
        int result = -1, last_error = -1;
        std::thread list([&] {
            result = NET_CU_GET_NVR_CHNL_LIST(nvr, &q);
            // The last error belongs to the calling thread, so it must be read here and not after
            // the join.
            last_error = NET_CU_GET_LAST_ERROR();
            done = true;
        });
        // A second unanswered channel would take 2 s more: the list is over long before.
        EXPECT_TRUE(
            base::testing::wait_until([&] { return done.load(); }, std::chrono::seconds(20)))
            << "still asking after 20 s, channel " << dev.requests_of(11) - asked;
        NET_CU_LOGOUT(nvr);  // ends a list still asking
        // The join follows the log-out, because a list that was still asking would otherwise hold
        // the test here.
        list.join();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(last_error, c.last_error);
        EXPECT_EQ(dev.requests_of(11) - asked, c.asked);
        EXPECT_EQ(heard.load(), c.heard);
        dev.set_answer_delay(11, 0);
        dev.set_error(11, 0);
    }
}

TEST_F(NetCuDeviceOps, NvrSearchListAndFileDeletion) {
    // The list record has a fixed size and begins with the number of devices found, here 1, so one
    // callback is expected.
    std::vector<char> list(31748, 0);
    uint32_t count = 1;
    memcpy(list.data(), &count, 4);
    dev.set_param(1015, 0, list);
    struct Got {
        int calls = 0;
        void* user = nullptr;
    } got;
    _NET_CU_NVR_DEVLIST_QUERY q{0, &got, [](void* record, void* user) {
                                    auto* g = static_cast<Got*>(user);
                                    // A call without a record is not counted, but its user value
                                    // is still noted.
                                    if (record) ++g->calls;
                                    g->user = user;
                                }};
    EXPECT_EQ(NET_CU_GET_NVR_SEARCH_DEV_LIST(h, &q), 1);
    EXPECT_EQ(got.calls, 1);  // on the caller's thread, before the export returned
    EXPECT_EQ(got.user, &got);

    _NET_CU_RECORD_ENTRY entry{};
    // Property is the only field filled in, with a name of the form record_page gives its rows.
    strcpy(entry.Property, "f1");
    EXPECT_EQ(NET_CU_DELETE_FILE(h, &entry), 1);
    dev.set_error(1016, -4);
    EXPECT_EQ(NET_CU_DELETE_FILE(h, &entry), 0);
    dev.set_error(1015, -4);
    EXPECT_EQ(NET_CU_GET_NVR_SEARCH_DEV_LIST(h, &q), 0);
    // The refused list must not hand over a record, so the count stays at the 1 from the first
    // call.
    EXPECT_EQ(got.calls, 1);
}

// An export that hands the device's answer to the caller and is given nowhere to put it (no
// record, no buffer, a size of 0, no callback) is refused before anything is asked: 0 (the
// search: EINVAL), NET_CU_ERR_BAD_RECORD as the thread's last error. Asking and throwing the
// answer away read as success before.
TEST_F(NetCuDeviceOps, AnAnswerWithNowhereToGoIsRefusedBeforeAsking) {
    // Large enough for the 896-byte state record, the largest answer written into it. Elsewhere
    // its address merely serves as a non-null user value.
    uint8_t buffer[896] = {};
    auto record = [](uint32_t id, void* buf, uint32_t size) {
        return _NET_CU_PARAM_QUERY{0, id, 0, 0, buf, size, 0, 5};
    };
    auto state = [](void* buf, uint32_t size) { return _NET_CU_DEV_STATE_QUERY{0, 1, buf, size}; };
    auto heard_nvr = [](void*, int, void*) {};
    auto heard_list = [](void*, void*) {};
    auto heard_format = [](void*, void*) {};
    auto heard_search = [](void*, void*) {};
    // Each row builds its record when it is called and leaves out one thing, so a refusal can be
    // traced to that one omission.
    struct Row {
        const char* what;
        std::function<int()> call;
        int refused = 0;  // the export's result
    };
    const Row rows[] = {
        {"query without a buffer",
         [&] {
             auto q = record(5, nullptr, 8);
             return NET_CU_QUERY_PARAM(h, &q);
         }},
        {"query into a size of 0",
         [&] {
             auto q = record(5, buffer, 0);
             return NET_CU_QUERY_PARAM(h, &q);
         }},
        {"version without a buffer",
         [&] {
             auto q = record(1, nullptr, 388);
             return NET_CU_QUERY_PARAM(h, &q);
         }},
        {"query without a record", [&] { return NET_CU_QUERY_PARAM(h, nullptr); }},
        {"set without its record",
         [&] {
             _NET_CU_PARAM_SET s{0, 5, nullptr, 8, 5};
             return NET_CU_SET_PARAM(h, &s);
         }},
        {"capabilities without a record", [&] { return NET_CU_GET_DEV_CAPABILITIES(h, nullptr); }},
        {"device states without a buffer",
         [&] {
             auto q = state(nullptr, 896);
             return NET_CU_DEVICE_STATES(h, &q);
         }},
        {"device states into a size of 0",
         [&] {
             auto q = state(buffer, 0);
             return NET_CU_DEVICE_STATES(h, &q);
         }},
        {"device states without a record", [&] { return NET_CU_DEVICE_STATES(h, nullptr); }},
        {"NVR channels without a callback",
         [&] {
             _NET_CU_NVR_CHNL_QUERY q{buffer, nullptr};
             return NET_CU_GET_NVR_CHNL_LIST(h, &q);
         }},
        {"NVR channels without a record", [&] { return NET_CU_GET_NVR_CHNL_LIST(h, nullptr); }},
        {"NVR search list without a callback",
         [&] {
             _NET_CU_NVR_DEVLIST_QUERY q{0, buffer, nullptr};
             return NET_CU_GET_NVR_SEARCH_DEV_LIST(h, &q);
         }},
        {"format progress without a callback",
         [&] {
             _NET_CU_FORMAT_DISK f{2, buffer, nullptr};
             return NET_CU_QUERY_FORMAT_PROGRESS(h, &f);
         }},
        {"capture without a callback",
         [&] {
             _NET_CU_CAPTURE_INFO c{0, 0, buffer, nullptr};
             return NET_CU_CAPTURE(h, &c);
         }},
        {"record search without a record", [&] { return NET_CU_QUERY_RECORD(h, nullptr); }},
        {"record search V2 without a record", [&] { return NET_CU_QUERY_RECORD_V2(h, nullptr); }},
        {"picture search without a record", [&] { return NET_CU_QUERY_CAPTURE(h, nullptr); }},
        // A kind no search serves: nothing would be sent even if it started.
        {"LAN search without a callback",
         [&] {
             _NET_CU_SEARCH_INFO info{99, buffer, 0, nullptr};
             return NET_CU_SEARCH_DEV(&info);
         },
         EINVAL},
        {"LAN search without a record", [&] { return NET_CU_SEARCH_DEV(nullptr); }, EINVAL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A query on handle 0 sets NET_CU_ERR_NOT_CONNECTED first. Without it, a refusal that
        // forgot to set the last error could pass on the value left by the row before.
        _NET_CU_PARAM_QUERY stale = record(5, buffer, 8);
        NET_CU_QUERY_PARAM(0, &stale);  // leaves another last error behind
        ASSERT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_NOT_CONNECTED);
        const int before = requests();
        EXPECT_EQ(row.call(), row.refused);
        EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_BAD_RECORD);
        // An answered request after it: the connection keeps its order, so a request the
        // refused call had sent would have been counted first.
        _NET_CU_DEV_CONTROL control{4, 0};
        ASSERT_EQ(NET_CU_DEVICE_CONTROL(h, &control), 1);
        // The one request is the device control just above.
        EXPECT_EQ(requests() - before, 1) << "the refused call asked the device";
    }
    // Those with room still work, each leaving 0 as the last error.
    _NET_CU_NVR_CHNL_QUERY nvr{buffer, heard_nvr};
    _NET_CU_NVR_DEVLIST_QUERY list{0, buffer, heard_list};
    _NET_CU_FORMAT_DISK format{2, buffer, heard_format};
    _NET_CU_SEARCH_INFO search{99, buffer, 0, heard_search};
    auto q = record(5, buffer, 8);
    auto sq = state(buffer, sizeof buffer);
    // A list with a count of 0 is still a valid answer, so the export is expected to return 1.
    dev.set_param(1015, 0, std::vector<char>(31748, 0));
    dev.set_param(1010, 1, std::vector<char>(896, 1));
    EXPECT_EQ(NET_CU_QUERY_PARAM(h, &q), 1);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), 0);
    EXPECT_EQ(NET_CU_DEVICE_STATES(h, &sq), 1);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), 0);
    EXPECT_EQ(NET_CU_GET_NVR_SEARCH_DEV_LIST(h, &list), 1);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), 0);
    EXPECT_EQ(NET_CU_GET_NVR_CHNL_LIST(h, &nvr), 1);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), 0);
    EXPECT_EQ(NET_CU_QUERY_FORMAT_PROGRESS(h, &format), 1);
    // This export is given no size, so the caller's buffer must have room for the whole
    // capabilities record.
    EXPECT_EQ(NET_CU_GET_DEV_CAPABILITIES(h, buffer), 1);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), 0);
    // Success is 0 here, unlike the other exports in this test, which return 1. That is why its
    // refusals above are EINVAL and not 0.
    EXPECT_EQ(NET_CU_SEARCH_DEV(&search), 0);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), 0);
    // The search was given buffer as its user value, so it is stopped before that local goes out
    // of scope.
    NET_CU_STOP_SEARCH();
}

TEST_F(NetCuDeviceOps, NothingIsSentForALoggedOutDevice) {
    NET_CU_LOGOUT(h);
    // Taken after the log-out, so that whatever the log-out itself sent before returning is not
    // held against the calls below.
    int before = requests();
    _NET_CU_DEV_CONTROL control{4, 0};
    _NET_DEV_PTZ_CTRL ptz{};
    uint32_t state[4];
    _NET_CU_DEV_STATE_QUERY sq{0, 1, state, sizeof state};
    EXPECT_EQ(NET_CU_DEVICE_CONTROL(h, &control), 0);
    EXPECT_EQ(NET_CU_PTZ_CONTROL(h, 0, &ptz), 0);
    EXPECT_EQ(NET_CU_DEVICE_STATES(h, &sq), 0);
    // Gives a request sent by mistake time to reach the device before the counts are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(requests(), before);
}

}  // namespace
