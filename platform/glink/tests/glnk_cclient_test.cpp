// The client calls against the device side over the in-process transport: log-in outcomes,
// requests, live media, loss and recovery, release from a callback, stale handles, and a
// device that refuses what a strict peer must refuse.
#include "glnk_cclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_reader.h"
#include "base/testing/call_hook.h"
#include "base/testing/no_hang.h"
#include "base/testing/wait_until.h"
#include "base/thread_count.h"
#include "glnk_device.h"
#include "glnk_link.h"
#include "glnk_memory_transport.h"

// This program is linked with base::ThreadCount::start wrapped (CMakeLists.txt): a test may
// hold the thread that started one (a channel's session thread, its media thread just
// started) before the start returns, as a loaded machine may.
namespace {
// Run by every wrapped start in the program while it is set, whichever thread makes the start. The
// test that sets it clears it again.
base::testing::CallHook g_after_start;
}  // namespace

// The linker's wrap option sends calls of the member function to the __wrap_ symbol and leaves the
// original under __real_. Both are declared as free functions, with the object as the first
// parameter in place of `this`. The labels spell out the mangled name, so a change to the name or
// the parameters of ThreadCount::start must be made here and in the link options as well.
std::jthread real_thread_count_start(
    base::ThreadCount* count,
    std::function<void(std::stop_token)>
        body) __asm__("__real__ZN4base11ThreadCount5startESt8functionIFvSt10stop_tokenEE");
std::jthread wrapped_thread_count_start(
    base::ThreadCount* count,
    std::function<void(std::stop_token)>
        body) __asm__("__wrap__ZN4base11ThreadCount5startESt8functionIFvSt10stop_tokenEE");
std::jthread wrapped_thread_count_start(base::ThreadCount* count,
                                        std::function<void(std::stop_token)> body) {
    // The new thread may already be running its body when the hook runs: the hook holds back the
    // thread that called start, not the one it started.
    std::jthread t = real_thread_count_start(count, std::move(body));
    g_after_start.run();
    return t;
}

namespace glnk {
namespace {

using namespace std::chrono_literals;

// The defaults of StartClient and Open repeat these values, so a test that passes none of its own
// logs in. A change here has to be made there too, and in the case table of the log-in test.
const DeviceSettings kCamera{"ABCD-000123-XYZWV", "admin",     "secret", "abcd",
                             "12345678",          "0123456789"};

// The camera behind the device side. Its answers follow from the request or the frame index by
// simple rules, so the tests can work out what must arrive at the client.
class TestCamera : public DeviceHandler {
public:
    GlnkDeviceInfo Info() override {
        GlnkDeviceInfo i{};
        strcpy(i.comid, "comid-1");
        strcpy(i.name, "Porch");
        i.year = 2017;
        i.month = 3;
        i.day = 5;
        return i;
    }
    int Ptz(int code, int argument) override {
        std::lock_guard<std::mutex> g(lock);
        // Codes 0 to 24 are taken. A refused code is not recorded, so the list holds just the
        // accepted commands, in their order.
        if (code < 0 || code > 24) return -1;
        ptz.push_back({code, argument});
        return 0;
    }
    SearchAnswer SearchFiles(const Search& q) override {
        SearchAnswer a;
        for (int i = 0; i < 3; ++i) {
            // Only places 0, 3, 6 and 15 are filled, the same four that the item callback keeps.
            // For a search that begins in 2024 at hour 10, the third item has 1, 2024, 12 and 2
            // there.
            std::array<int32_t, kSearchValues> item{};
            item[0] = 1;
            item[3] = q.begin.year;
            item[6] = q.begin.hour + i;
            item[15] = i;
            a.items.push_back(item);
        }
        return a;
    }
    std::vector<uint8_t> Format(uint32_t, uint32_t stream) override {
        // Streams 0 and 1 have a format; any other gets an empty answer.
        if (stream > 1) return {};
        std::vector<uint8_t> f(kFormatSize);
        base::put_le16(f.data() + 12, 320);
        base::put_le16(f.data() + 14, 240);
        return f;
    }
    bool Frame(uint32_t, uint32_t, uint64_t index, MediaFrame* out) override {
        // Size and content both follow from the index, so the receiver can check a frame by its
        // number alone. Frame 10 is 103 bytes of value 10 and a key frame; frame 300 is 106 bytes
        // of value 44, as the byte wraps at 256.
        out->data.assign(100 + index % 7, uint8_t(index));
        out->key = index % 10 == 0;
        out->frame_no = uint32_t(index);
        out->timestamp = uint32_t(index * 40);
        return true;
    }
    int FrameIntervalMs() override { return 5; }

    std::mutex lock;
    std::vector<std::pair<int, int>> ptz;  // lock
};

// What one channel's callbacks reported.
struct Events {
    // Guards the results below. The two hooks are assigned without it, which holds only because
    // the tests set them before the channel is started, when no callback can run yet.
    std::mutex lock;
    std::condition_variable cv;
    std::vector<int> authorized;
    int connected = 0, disconnected = 0, formats = 0;
    std::vector<uint16_t> frames;
    std::vector<int> keys;
    // Start values that no expected answer has, so a response that never came can't pass for one
    // with result 0 or a count of 0.
    int search_result = -99, search_count = -1;
    std::vector<std::vector<int>> items;
    std::function<void()> on_authorized;  // run after the result is noted
    std::function<void()> on_video;       // run after the frame is noted

    template <class P>
    bool wait(P pred, std::chrono::milliseconds t = 8000ms) {
        // The predicate runs with the lock held, so it reads the fields directly and must not lock
        // again. The time is only an upper limit: a condition that already holds returns at once.
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, t, pred);
    }
};

// Builds the callbacks that note what a channel reports. The lambdas capture nothing, as they must
// turn into plain function pointers; each finds its Events through the listener pointer that Open
// gave when it made the channel.
glnk_channel_callbacks channel_table() {
    glnk_channel_callbacks t{};
    auto ev = [](void* l) { return static_cast<Events*>(l); };
    t.onConnected = [](void* l, int, const char*, uint16_t) {
        auto* e = static_cast<Events*>(l);
        std::lock_guard<std::mutex> g(e->lock);
        ++e->connected;
    };
    t.onDisconnected = [](void* l, int) {
        auto* e = static_cast<Events*>(l);
        std::lock_guard<std::mutex> g(e->lock);
        ++e->disconnected;
        e->cv.notify_all();
    };
    t.onAuthorized = [](void* l, int result) {
        auto* e = static_cast<Events*>(l);
        // The hook is copied under the lock and run after it is let go. A hook may release the
        // channel or the whole client, and that may have to wait for another thread which is
        // itself in a callback and needs this lock.
        std::function<void()> then;
        {
            std::lock_guard<std::mutex> g(e->lock);
            e->authorized.push_back(result);
            then = e->on_authorized;
            e->cv.notify_all();
        }
        if (then) then();
    };
    t.onAVStreamFormat = [](void* l, const void*, int length) {
        auto* e = static_cast<Events*>(l);
        std::lock_guard<std::mutex> g(e->lock);
        // Only a format of the full 40 bytes counts, so a cut one shows up as a missing format.
        if (length == 40) ++e->formats;
    };
    t.onVideoData = [](void* l, const void* data, int length, uint16_t no, unsigned, int key) {
        auto* e = static_cast<Events*>(l);
        std::function<void()> then;
        {
            std::lock_guard<std::mutex> g(e->lock);
            // The payload is the frame the camera made: its bytes are its number.
            if (length == int(100 + no % 7) && static_cast<const uint8_t*>(data)[0] == uint8_t(no))
                e->frames.push_back(no);
            // Key frames are noted whether or not the payload matched. A frame with a wrong
            // payload is missing from `frames` only, where it leaves a gap that the order check
            // finds.
            if (key) e->keys.push_back(no);
            then = e->on_video;
            e->cv.notify_all();
        }
        if (then) then();
    };
    t.onRemoteFileSearchResp = [](void* l, int result, int count) {
        auto* e = static_cast<Events*>(l);
        std::lock_guard<std::mutex> g(e->lock);
        // Nobody is woken here: the search test waits for the items and reads these two
        // afterwards, so it relies on the response being delivered before the last item.
        e->search_result = result;
        e->search_count = count;
    };
    t.onRemoteFileSearchItem = [](void* l, int a, int, int, int d, int, int, int g1, int, int, int,
                                  int, int, int, int, int, int p, int) {
        auto* e = static_cast<Events*>(l);
        std::lock_guard<std::mutex> g(e->lock);
        // Keeps places 0, 3, 6 and 15 of the 17 values, the ones TestCamera fills.
        e->items.push_back({a, d, g1, p});
        e->cv.notify_all();
    };
    (void)ev;
    return t;
}

// The gid and status of each report, in the order they came. One log serves the whole fixture, so
// a test that starts several clients finds all their reports in it.
struct StatusLog {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::pair<std::string, int>> seen;
};

class GlnkClient : public ::testing::Test {
protected:
    // The default transport is set before any client is made, because a client uses the one in
    // place at its creation. The camera's start is one use of the transport, so Users() is 1 while
    // no client is started.
    void SetUp() override {
        transport_ = std::make_shared<MemoryTransport>();
        set_default_transport(transport_);
        device_ = std::make_unique<Device>(transport_, kCamera, &camera_);
        ASSERT_EQ(device_->Start(""), 0);
    }
    // Channels go first, then their client, then the camera, and only then must the count of users
    // be back at 0. A test that releases something itself has to take it out of channels_ or set
    // client_ to null, or it would be released a second time here.
    void TearDown() override {
        for (auto ch : channels_) glnk_cclient_glnkchannel_release(ch);
        if (client_) glnk_cclient_release(client_);
        device_->Stop();
        set_default_transport(nullptr);
        EXPECT_EQ(transport_->Users(), 0) << "every start has its stop";
    }

    // Makes a client and takes it through the order the calls need: init before start, and start
    // before any channel is made. A failed ASSERT leaves only this function, not the test that
    // called it; the test then goes on with what client_ holds.
    void StartClient(const char* vendor = "abcd", const char* code = "12345678",
                     const char* key = "0123456789") {
        glnk_client_callbacks t{};
        // The `l` here is the status_ log, handed over by setStatusChangedListener below and not
        // at creation.
        t.onStatusChanged = [](void* l, const char* gid, int status) {
            auto* s = static_cast<StatusLog*>(l);
            std::lock_guard<std::mutex> g(s->lock);
            s->seen.push_back({gid, status});
            s->cv.notify_all();
        };
        ASSERT_EQ(glnk_cclient_create(&client_, &t, 0), 0);
        ASSERT_NE(client_, nullptr);
        ASSERT_EQ(glnk_cclient_init(client_, vendor, code, key, 1, 2), 0);
        ASSERT_EQ(glnk_cclient_setStatusChangedListener(client_, &status_), 0);
        ASSERT_EQ(glnk_cclient_setStatusAutoUpdate(client_, 1), 0);
        ASSERT_EQ(glnk_cclient_start(client_), 0);
        ASSERT_EQ(glnk_cclient_addGID(client_, kCamera.gid.c_str()), 0);
    }

    // `before_start` runs with the channel made but not started yet: where a test sets the
    // events' hooks (the log-in may be done before the start's caller goes on).
    glnk_channel_t Open(Events* e, const char* user = "admin", const char* password = "secret",
                        int kind = 0,
                        const std::function<void(glnk_channel_t)>& before_start = nullptr) {
        // Makes, sets up and starts a channel whose callbacks go to `e`. Tests that wait for
        // frames pass kind 2; with the default 0 they use log-in and requests only.
        glnk_channel_t ch = nullptr;
        EXPECT_EQ(glnk_cclient_glnkchannel_create(&ch, client_, &table_, e), 0);
        EXPECT_EQ(glnk_cclient_glnkchannel_setMetaData(ch, kCamera.gid.c_str(), user, password, 0,
                                                       0, kind),
                  0);
        if (before_start) before_start(ch);
        EXPECT_EQ(glnk_cclient_glnkchannel_start(ch), 0);
        // Noted after the start, even when a callback has released the channel by then. Tests
        // whose hook does so clear channels_ once Open has returned.
        channels_.push_back(ch);
        return ch;
    }

    // The fixture keeps every channel's events until TearDown released the channels: a media
    // thread may still deliver a frame after the test body has returned.
    Events& NewEvents() { return events_.emplace_back(); }

    // True once `result` is among the outcomes, wherever it stands. After a reconnect an earlier
    // outcome still counts, so tests of a second log-in look at the size of the list instead.
    bool Authorized(Events& e, int result = 1) {
        return e.wait([&] {
            return std::find(e.authorized.begin(), e.authorized.end(), result) !=
                   e.authorized.end();
        });
    }

    // Declared before device_, which holds a pointer to it: members are destroyed in reverse
    // order, so the camera outlives the device.
    TestCamera camera_;
    std::shared_ptr<MemoryTransport> transport_;
    std::unique_ptr<Device> device_;
    glnk_cclient_t client_ = nullptr;
    glnk_channel_callbacks table_ = channel_table();
    std::vector<glnk_channel_t> channels_;
    // A deque because references to its elements stay valid as it grows. Running channels hold
    // pointers to earlier entries, and Events could not be moved anyway with its mutex.
    std::deque<Events> events_;
    StatusLog status_;
};

// Each case differs from the first in one value. A wrong user or password gives 2, and a wrong
// vendor, code or key gives -10. The service settings belong to the client's init, so every round
// needs a client of its own, while the camera stays the same throughout.
TEST_F(GlnkClient, LoginOutcomesFollowTheSettingsAndTheCredentials) {
    struct Case {
        const char* what;
        const char *vendor, *code, *key, *user, *password;
        int result;
    } cases[] = {
        {"all right", "abcd", "12345678", "0123456789", "admin", "secret", 1},
        {"wrong password", "abcd", "12345678", "0123456789", "admin", "secreT", 2},
        {"wrong user", "abcd", "12345678", "0123456789", "root", "secret", 2},
        {"wrong service key", "abcd", "12345678", "0123456780", "admin", "secret", -10},
        {"wrong vendor", "abce", "12345678", "0123456789", "admin", "secret", -10},
        {"wrong code", "abcd", "12345670", "0123456789", "admin", "secret", -10},
    };
    int refused = 0;
    for (const auto& c : cases) {
        StartClient(c.vendor, c.code, c.key);
        Events& e = NewEvents();
        Open(&e, c.user, c.password);
        ASSERT_TRUE(e.wait([&] { return !e.authorized.empty(); })) << c.what;
        {
            std::lock_guard<std::mutex> g(e.lock);
            // Compared as a whole list, so a second outcome reported by now fails the case as
            // well.
            EXPECT_EQ(e.authorized, std::vector<int>{c.result}) << c.what;
        }
        if (c.result != 1) ++refused;
        // The camera's count runs on over all the cases: 0 after the first, then one more for
        // each, up to 5.
        EXPECT_EQ(device_->Stats().refused_logins, refused) << c.what;
        for (auto ch : channels_) EXPECT_EQ(glnk_cclient_glnkchannel_release(ch), 0);
        channels_.clear();
        EXPECT_EQ(glnk_cclient_release(client_), 0);
        client_ = nullptr;
    }
}

TEST_F(GlnkClient, RefusedCredentialsAreNotTriedAgain) {
    StartClient();
    Events& e = NewEvents();
    Open(&e, "admin", "wrong");
    ASSERT_TRUE(Authorized(e, 2));
    std::this_thread::sleep_for(3s);  // longer than the wait between two attempts
    // One session means the channel did not connect again after the refusal.
    EXPECT_EQ(device_->Stats().sessions, 1);
}

TEST_F(GlnkClient, RequestsReachTheCameraAndAnswersComeBack) {
    StartClient();
    Events& e = NewEvents();
    glnk_channel_t ch = Open(&e);
    ASSERT_TRUE(Authorized(e));

    GlnkDeviceInfo info{};
    ASSERT_EQ(glnk_cclient_glnkchannel_getDeviceInfo(ch, &info), 0);
    EXPECT_STREQ(info.comid, "comid-1");
    EXPECT_STREQ(info.name, "Porch");
    EXPECT_EQ(info.year, 2017);
    EXPECT_EQ(info.day, 5);

    // The call returns the camera's own result, so each command has been handled when it returns,
    // and the list below can be checked without waiting. Code 0 is the lowest one taken.
    EXPECT_EQ(glnk_cclient_glnkchannel_sendPTZCmd(ch, 15, 4), 0);
    EXPECT_EQ(glnk_cclient_glnkchannel_sendPTZCmd(ch, 0, 4), 0);
    EXPECT_EQ(glnk_cclient_glnkchannel_sendPTZCmd(ch, 99, 4), -1) << "the camera refused it";
    {
        std::lock_guard<std::mutex> g(camera_.lock);
        // Two entries, not three: the camera turned 99 down before recording it.
        EXPECT_EQ(camera_.ptz, (std::vector<std::pair<int, int>>{{15, 4}, {0, 4}}));
    }

    ASSERT_EQ(glnk_cclient_glnkchannel_searchRemoteFile(ch, 1, 0, 255, 2024, 5, 6, 10, 0, 0, 2024,
                                                        5, 6, 11, 59, 59),
              0);
    ASSERT_TRUE(e.wait([&] { return e.items.size() == 3; }));
    std::lock_guard<std::mutex> g(e.lock);
    EXPECT_EQ(e.search_result, 0);
    EXPECT_EQ(e.search_count, 3);
    // The search began at hour 10 and the third item adds 2, hence 12; the last 2 is the item's
    // index.
    EXPECT_EQ(e.items[2], (std::vector<int>{1, 2024, 12, 2}));
}

// Each case spoils one value of an otherwise good search, with limits just passed: month 13, hour
// 24, minute 60.
TEST_F(GlnkClient, BadRequestArgumentsSendNothing) {
    StartClient();
    Events& e = NewEvents();
    glnk_channel_t ch = Open(&e);
    ASSERT_TRUE(Authorized(e));
    struct Case {
        const char* what;
        int max, month, hour, minute;
    } cases[] = {
        {"no room for items", 0, 5, 10, 0},
        {"month 13", 255, 13, 10, 0},
        {"hour 24", 255, 5, 24, 0},
        {"minute 60", 255, 5, 10, 60},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            glnk_cclient_glnkchannel_searchRemoteFile(ch, 1, 0, c.max, 2024, c.month, 6, c.hour,
                                                      c.minute, 0, 2024, 5, 6, 11, 59, 59),
            -1)
            << c.what;
    EXPECT_EQ(glnk_cclient_glnkchannel_getDeviceInfo(ch, nullptr), -1);
    // The camera had nothing to refuse, which fits calls that failed on the client's side.
    EXPECT_EQ(device_->Stats().refused_messages, 0);
}

// The camera numbers its frames from 0, so the place in the list and the frame number must be
// equal. One lost, repeated, damaged or swapped frame breaks that at its place.
TEST_F(GlnkClient, LiveChannelDeliversFormatThenFramesInOrder) {
    StartClient();
    Events& e = NewEvents();
    Open(&e, "admin", "secret", 2);
    ASSERT_TRUE(e.wait([&] { return e.frames.size() >= 40; }));
    std::lock_guard<std::mutex> g(e.lock);
    EXPECT_EQ(e.formats, 1);
    for (size_t i = 0; i < e.frames.size(); ++i) ASSERT_EQ(e.frames[i], i);
    // Every tenth frame is a key frame, so frames 0 to 39 hold four of them: 0, 10, 20 and 30. The
    // second one is therefore number 10.
    ASSERT_GE(e.keys.size(), 3u);
    EXPECT_EQ(e.keys[1], 10);
}

TEST_F(GlnkClient, ALostSessionIsReportedAndOpenedAgain) {
    StartClient();
    Events& e = NewEvents();
    Open(&e);
    ASSERT_TRUE(Authorized(e));
    {
        std::unique_lock<std::mutex> g(status_.lock);
        // The first status must be in the log before the cut, or the sequence of 1, 0, 1 checked
        // below could lack its start.
        ASSERT_TRUE(status_.cv.wait_for(g, 5s, [&] { return status_.seen.size() == 1; }));
    }
    transport_->Cut();
    // The second outcome comes from a log-in on a new session, which the channel opens without any
    // call from the test.
    ASSERT_TRUE(e.wait([&] { return e.disconnected == 1 && e.authorized.size() == 2; }));
    std::unique_lock<std::mutex> g(status_.lock);
    ASSERT_TRUE(status_.cv.wait_for(g, 5s, [&] { return status_.seen.size() == 3; }));
    EXPECT_EQ(status_.seen[0], std::make_pair(kCamera.gid, 1));
    EXPECT_EQ(status_.seen[1], std::make_pair(kCamera.gid, 0));
    EXPECT_EQ(status_.seen[2], std::make_pair(kCamera.gid, 1));
}

TEST_F(GlnkClient, AChannelMayBeReleasedFromItsOwnCallback) {
    StartClient();
    Events& e = NewEvents();
    glnk_channel_t ch = Open(&e, "admin", "secret", 2, [&e](glnk_channel_t made) {
        // `made` is captured by value, since the hook runs after the function that received it may
        // have returned. Taking it from Open's result would be too late, as the log-in can be done
        // before Open returns.
        e.on_authorized = [made] {
            glnk_cclient_glnkchannel_stop(made);
            glnk_cclient_glnkchannel_release(made);
        };
    });
    // The hook releases the channel, so TearDown must not do it again.
    channels_.clear();
    ASSERT_TRUE(Authorized(e));
    // At the camera's interval of 5 ms this leaves time for dozens of frames, had the channel gone
    // on.
    std::this_thread::sleep_for(300ms);
    std::lock_guard<std::mutex> g(e.lock);
    EXPECT_TRUE(e.frames.empty()) << "no callback follows the release";
    EXPECT_EQ(glnk_cclient_glnkchannel_start(ch), -1) << "the handle names nothing now";
}

// The client released from a callback of one of its live channels, on the channel's session
// thread (log-in) or its media thread (a frame), with the channel stopped and released first or
// not: the release returns, stops the transport, and no callback follows. A media thread's
// release used to wait for its channel's session thread, which was joining that media thread.
TEST_F(GlnkClient, TheClientMayBeReleasedFromACallbackOfItsChannels) {
    struct Case {
        const char* what;
        bool media;          // from a frame, else from the log-in's outcome
        bool channel_first;  // the channel stopped and released before the client
    } cases[] = {
        {"the log-in callback", false, false},
        {"the log-in callback, its channel released first", false, true},
        {"a frame callback", true, false},
        {"a frame callback, its channel released first", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartClient();
        Events& e = NewEvents();
        // The frame hook runs for every frame, so `fired` lets only the first call release
        // anything. The result starts at -99, which can't be mistaken for success.
        std::atomic<bool> fired{false}, returned{false};
        std::atomic<int> result{-99};
        glnk_channel_t ch = Open(&e, "admin", "secret", 2, [&](glnk_channel_t made) {
            auto release = [&, made] {
                if (fired.exchange(true)) return;
                if (c.channel_first) {
                    glnk_cclient_glnkchannel_stop(made);
                    glnk_cclient_glnkchannel_release(made);
                }
                // Stored before `returned` is set, so the test's thread reads the final result
                // once it sees the flag.
                result = glnk_cclient_release(client_);
                returned = true;
            };
            (c.media ? e.on_video : e.on_authorized) = release;
        });
        channels_.clear();
        base::testing::returns_or_end([&] { return returned.load(); },
                                      std::string("the client's release from ") + c.what);
        // Set to null only after the hook has returned, since the hook reads client_ through the
        // fixture.
        client_ = nullptr;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(transport_->Users(), 1) << "only the camera's start is left";
        size_t seen;
        {
            std::lock_guard<std::mutex> g(e.lock);
            // Taken after the release returned; a frame delivered later would raise the count and
            // fail the comparison below.
            seen = e.frames.size();
        }
        // The next client's release waits for every thread the last one let go.
        StartClient();
        EXPECT_EQ(glnk_cclient_release(client_), 0);
        client_ = nullptr;
        {
            std::lock_guard<std::mutex> g(e.lock);
            EXPECT_EQ(e.frames.size(), seen) << "no callback follows the release";
        }
        if (!c.channel_first) {
            // A channel's handle outlives its client: it still has to be released by itself, and
            // that succeeds after the client is gone.
            EXPECT_EQ(glnk_cclient_glnkchannel_release(ch), 0);
        }
        // By now the channel has been released in every case, by the hook or by the call above.
        EXPECT_EQ(glnk_cclient_glnkchannel_start(ch), -1) << "the handle names nothing now";
    }
}

// A live channel stopped and released from its media thread's first callback, while its
// session thread, which has just started that media thread, has not gone on yet (held here
// until the callback's calls returned, 5 s at most): the calls return. The media thread
// used to be known as such only once the session thread went on, so its stop joined the
// session thread, which then joined the media thread.
TEST_F(GlnkClient, AChannelMayBeStoppedFromItsMediaThreadBeforeItsSessionGoesOn) {
    StartClient();
    Events& e = NewEvents();
    std::atomic<bool> fired{false}, returned{false}, held{false};
    // Holds whichever thread has just started another through ThreadCount::start, until the
    // callback's calls are done. The limit keeps a stop that waits for the held thread from being
    // blocked by the hook itself for good.
    g_after_start.set([&] {
        held = true;
        base::testing::wait_until([&] { return returned.load(); }, 5000ms);
    });
    glnk_channel_t ch = Open(&e, "admin", "secret", 2, [&](glnk_channel_t made) {
        e.on_video = [&, made] {
            // Later frames may find the hook still in place, but only the first one stops and
            // releases the channel.
            if (fired.exchange(true)) return;
            glnk_cclient_glnkchannel_stop(made);
            glnk_cclient_glnkchannel_release(made);
            returned = true;
        };
    });
    channels_.clear();
    base::testing::returns_or_end([&] { return returned.load(); },
                                  "the channel's stop from its first frame");
    // On a slow machine the first frame's calls may be done before the session thread comes
    // to the hook: it still comes.
    EXPECT_TRUE(base::testing::wait_until([&] { return held.load(); }))
        << "the media thread was started through base::ThreadCount::start";
    // The hook refers to this test's local variables, so it is cleared before they go and before
    // the release below.
    g_after_start.set(nullptr);
    EXPECT_EQ(glnk_cclient_glnkchannel_start(ch), -1) << "the handle names nothing now";
    EXPECT_EQ(glnk_cclient_release(client_), 0);
    client_ = nullptr;
}

TEST_F(GlnkClient, ReleasingTheClientEndsItsChannelsFirst) {
    StartClient();
    Events& e = NewEvents();
    Open(&e, "admin", "secret", 2);
    ASSERT_TRUE(e.wait([&] { return e.frames.size() >= 5; }));
    // The channel is released neither here nor before: its handle stays in channels_, and TearDown
    // releases it after its client.
    ASSERT_EQ(glnk_cclient_release(client_), 0);
    client_ = nullptr;
    EXPECT_EQ(transport_->Users(), 1) << "only the camera's start is left";
    size_t seen;
    {
        std::lock_guard<std::mutex> g(e.lock);
        seen = e.frames.size();
    }
    // Enough for about 40 more frames at the camera's 5 ms interval.
    std::this_thread::sleep_for(200ms);
    std::lock_guard<std::mutex> g(e.lock);
    EXPECT_EQ(e.frames.size(), seen) << "the channel ended with its client";
}

TEST_F(GlnkClient, HandlesThatNameNothingAreRefused) {
    glnk_channel_t ch = nullptr;
    // The table is a good one, so the missing client alone makes this fail, and the output handle
    // stays null.
    EXPECT_EQ(glnk_cclient_glnkchannel_create(&ch, nullptr, &table_, nullptr), -1);
    EXPECT_EQ(ch, nullptr);
    StartClient();
    // The old value is kept to call with after the release. Releasing it again, adding a gid and
    // making a channel must all fail with it.
    glnk_cclient_t old = client_;
    EXPECT_EQ(glnk_cclient_release(client_), 0);
    client_ = nullptr;
    EXPECT_EQ(glnk_cclient_release(old), -1);
    EXPECT_EQ(glnk_cclient_addGID(old, "X"), -1);
    EXPECT_EQ(glnk_cclient_glnkchannel_create(&ch, old, &table_, nullptr), -1);
    EXPECT_EQ(glnk_cclient_glnkchannel_sendPTZCmd(reinterpret_cast<glnk_channel_t>(12345), 1, 4),
              -1);

    // A client handle is no channel handle, and a channel handle no client handle.
    StartClient();
    // Released by hand further down and not entered in channels_, as Open is not used here.
    glnk_channel_t live = nullptr;
    ASSERT_EQ(glnk_cclient_glnkchannel_create(&live, client_, &table_, nullptr), 0);
    auto as_channel = reinterpret_cast<glnk_channel_t>(client_);
    auto as_client = reinterpret_cast<glnk_cclient_t>(live);
    EXPECT_EQ(glnk_cclient_glnkchannel_release(as_channel), -1);
    EXPECT_EQ(glnk_cclient_glnkchannel_sendPTZCmd(as_channel, 1, 4), -1);
    EXPECT_EQ(glnk_cclient_addGID(as_client, "X"), -1);
    // Refused with no effect on the channel: its proper release in the next line still succeeds.
    EXPECT_EQ(glnk_cclient_release(as_client), -1);
    EXPECT_EQ(glnk_cclient_glnkchannel_release(live), 0);
    EXPECT_EQ(glnk_cclient_release(client_), 0);
    client_ = nullptr;

    // A client that was not started makes no channel; one without init does not start.
    glnk_client_callbacks t{};
    // Stays in client_ for TearDown to release. It was never started, so its release must not stop
    // the transport: a stop without a start would leave the count of users at -1.
    ASSERT_EQ(glnk_cclient_create(&client_, &t, 0), 0);
    EXPECT_EQ(glnk_cclient_glnkchannel_create(&ch, client_, &table_, nullptr), -1);
    EXPECT_EQ(glnk_cclient_start(client_), -1);
    EXPECT_EQ(glnk_cclient_init(client_, "abcd", "1", "2", 1, 3), -1) << "the fixed numbers";
    EXPECT_EQ(glnk_cclient_init(client_, "abcd", "", "2", 1, 2), -1) << "an empty setting";
}

TEST_F(GlnkClient, SeveralChannelsAtOnce) {
    StartClient();
    Events* e[4];
    glnk_channel_t ch[4];
    // Each channel gets an Events of its own, so one channel's log-in can't be taken for
    // another's.
    for (int i = 0; i < 4; ++i) ch[i] = Open(e[i] = &NewEvents());
    std::vector<std::thread> ask;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Authorized(*e[i]));
        // Each thread asks on its own channel while the others do the same. An answer counts only
        // if the call succeeded and the year is the camera's, so 4 threads with 10 requests each
        // make 40.
        ask.emplace_back([&, i] {
            for (int n = 0; n < 10; ++n) {
                GlnkDeviceInfo info{};
                if (glnk_cclient_glnkchannel_getDeviceInfo(ch[i], &info) == 0 && info.year == 2017)
                    ++answered;
            }
        });
    }
    for (auto& t : ask) t.join();
    EXPECT_EQ(answered, 40);
    // One session per channel: none was lost and opened again under the load.
    EXPECT_EQ(device_->Stats().sessions, 4);
}

// A raw client of the device: messages written with chosen sequence numbers, answers read
// through the codec.
class RawSession {
public:
    // The initialisers rely on the order of the members: id_ is declared before link_, so the
    // session is open when the link is built on it.
    explicit RawSession(std::shared_ptr<Transport> t)
        : t_(t), id_(t->Connect(kCamera.gid, 5)), link_(t, id_) {}
    bool Write(uint16_t type, const std::vector<uint8_t>& body, uint32_t seq) {
        // Goes past link_ straight to the transport, because the test picks the sequence number.
        // Link_ only reads, so its count of the device's messages stays right whatever is sent
        // here.
        auto m = encode(type, seq, body.data(), body.size());
        return t_->Write(id_, kControlChannel, m.data(), m.size(), 1000) == int(m.size());
    }
    // Must be the first read on a session, as the device speaks first. The nonce in it is needed
    // for LoginFor.
    Hello Greeting() {
        Hello h;
        EXPECT_TRUE(Next(kHello, &body_) && get_hello(body_, &h));
        return h;
    }
    // A correct log-in for the session that sent `h`. Both proofs are made over its nonce, so the
    // same bytes are worth nothing in another session. Camera, stream and kind stay 0.
    static std::vector<uint8_t> LoginFor(const Hello& h) {
        Login l;
        l.user = kCamera.user;
        l.vendor = kCamera.vendor;
        service_proof(kCamera.key, h.nonce, kCamera.vendor, kCamera.code, l.service_proof);
        user_proof(kCamera.password, h.nonce, kCamera.user, l.user_proof);
        std::vector<uint8_t> b;
        put_login(l, &b);
        return b;
    }
    // The next message when it is of `type`.
    bool Next(uint16_t type, std::vector<uint8_t>* body) {
        uint16_t got = 0;
        // The message is taken off the channel even when it is of another type, so a failed call
        // can't be repeated with the type that came.
        return link_.ReceiveWithin(kControlChannel, 5000, &got, body) == Link::kMessage &&
               got == type;
    }
    int Auth() {
        int32_t r = 0;
        // 0 stands for no answer or one that can't be read; an accepted log-in gives 1.
        return Next(kAuth, &body_) && get_words(body_, &r, 1) ? r : 0;
    }
    // Until the device ends the session (true) or its refusal linger and 2 s more pass: after
    // a refusal the device waits for the client's close for up to kRefusalLingerMs.
    bool Ended() {
        uint16_t type;
        // Reads in steps of at most 100 ms and drops any message that still comes before the end.
        for (int i = 0; i < (Device::kRefusalLingerMs + 2000) / 100; ++i)
            if (link_.Receive(kControlChannel, 100, &type, &body_) == Link::kEnded) return true;
        return false;
    }

private:
    std::shared_ptr<Transport> t_;
    int id_;
    Link link_;
    std::vector<uint8_t> body_;
};

// Speaks to the device with messages a proper client would never send. Each kind of bad message
// must end the session, and the camera's counters must show that it was refused.
TEST_F(GlnkClient, TheCameraRefusesReplaysAndBadMessages) {
    // A log-in made for one session's nonce is refused in the next session.
    std::vector<uint8_t> old_login;
    {
        RawSession s(transport_);
        old_login = RawSession::LoginFor(s.Greeting());
        ASSERT_TRUE(s.Write(kLogin, old_login, 1));
        ASSERT_EQ(s.Auth(), 1);
    }
    {
        RawSession s(transport_);
        s.Greeting();
        ASSERT_TRUE(s.Write(kLogin, old_login, 1));
        // Either outcome will do here, a refusal or no answer, as long as the log-in is not
        // accepted.
        EXPECT_NE(s.Auth(), 1);
        EXPECT_TRUE(s.Ended());
    }

    int32_t ptz[2] = {15, 4};
    // The log-in is message 1 and a good command message 2, so 3 is the number due. The first two
    // cases send 2 and 4; the others use 3, so that only their type or body is at fault.
    struct Case {
        const char* what;
        uint16_t type;
        std::vector<uint8_t> body;
        uint32_t seq;
    } after_login[] = {
        {"the same sequence again", kPtz, put_words(ptz, 2), 2},
        {"a sequence that skips", kPtz, put_words(ptz, 2), 4},
        {"a second log-in", kLogin, {}, 3},
        {"a type only the camera sends", kInfo, std::vector<uint8_t>(72), 3},
        {"a body of the wrong size", kPtz, std::vector<uint8_t>(7), 3},
    };
    // Read after the replayed log-in, so whatever that added is not counted against the cases.
    int refused = device_->Stats().refused_messages;
    for (auto& c : after_login) {
        RawSession s(transport_);
        auto login = RawSession::LoginFor(s.Greeting());
        ASSERT_TRUE(s.Write(kLogin, login, 1));
        ASSERT_EQ(s.Auth(), 1) << c.what;
        // A good command first: its acknowledgement shows that the session works, so the end that
        // follows is due to the bad message.
        ASSERT_TRUE(s.Write(kPtz, put_words(ptz, 2), 2));
        std::vector<uint8_t> ack;
        ASSERT_TRUE(s.Next(kPtzAck, &ack)) << c.what;
        // The body depends on this session's nonce and can't stand in the table. With valid
        // proofs, it is refused for being a second log-in and not for its content.
        if (c.type == kLogin) c.body = login;
        ASSERT_TRUE(s.Write(c.type, c.body, c.seq));
        EXPECT_TRUE(s.Ended()) << c.what;
        EXPECT_EQ(device_->Stats().refused_messages, ++refused) << c.what;
    }

    // A log-in out of sequence gets no answer at all.
    RawSession s(transport_);
    // Correct proofs under number 2, where the first message must have 1.
    ASSERT_TRUE(s.Write(kLogin, RawSession::LoginFor(s.Greeting()), 2));
    EXPECT_TRUE(s.Ended());
    // Six accepted log-ins in all: neither the replayed one nor the one out of sequence is among
    // them.
    EXPECT_EQ(device_->Stats().logins, 1 + 5) << "the first session and one per case";
}

}  // namespace
}  // namespace glnk
