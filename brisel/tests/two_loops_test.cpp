// The SDK's objects that two loops or threads serve, each opened and closed many times against
// the simulated device while both of its loops act on it: the rows of the suite's two-loop
// table that live in the SDK (NOTES.md, "Who owns what"). An XML stream's RTSP session tells its
// description on one of its loops and reads its packets on another now and then (a timer tick
// between the answer and its delivery); the seam of network/rtsp/tests/description_elsewhere.h
// makes that happen at every session whose timer runs on another loop. What must hold: the
// stream plays video and sound each time, and the thread sanitizer reports nothing (each row
// was reported there with its fix undone: the description wrote the framer, the audio kind and
// payload type that the packet loop read).
#include <gtest/gtest.h>

#include "base/byte_reader.h"
#include "description_elsewhere.h"
#include "sdk_fixture.h"
#include "testing/test_clips.h"

using namespace sdktest;

namespace {

using rtsp_testing::DescriptionElsewhere;

enum class Kind { Live, Playback };

struct Row {
    const char* name;
    Kind kind;
};

class TwoLoops : public Sdk, public testing::WithParamInterface<Row> {
protected:
    static void SetUpTestSuite() {
        units_ = testclips::video_units(testclips::h264(160, 120));
        DescriptionElsewhere::Install();
    }
    static void TearDownTestSuite() { DescriptionElsewhere::Remove(); }
    vyrsim::Options SimOptions() override {
        vyrsim::Options o;
        for (const auto& u : units_) o.bin_video.push_back({u.data, u.key});
        o.bin_video_width = 160;
        o.bin_video_height = 120;
        return o;  // G.711 beside the video (payload type 8)
    }
    // Opens the row's stream, waits for pictures and sound, closes it (a playback's events go
    // to the log-in's recorder).
    void Play(int login, Recorder* events, Recorder* r) {
        const int h = Open(login, events, r);
        ASSERT_GT(h, 0);
        const bool both = r->Wait([&] { return Count(*r, false) >= 3 && Count(*r, true) >= 3; });
        Close(h);
        std::lock_guard<std::mutex> g(r->mu);
        EXPECT_TRUE(both) << "pictures " << Count(*r, false) << ", sound " << Count(*r, true);
    }
    // Opens the row's stream and starts a playback; 0 or less when the open failed.
    int Open(int login, Recorder* events, Recorder* r) {
        int out = 0;
        const int h = GetParam().kind == Kind::Live
                          ? ZoltStreamOpen(login, 1, 0, 0, Recorder::OnFrame, r, &out)
                          : ZoltRecOpen4Time(login, 0, 1, 0, "20261217120000", "20261217130000", 1,
                                             0, Recorder::OnFrame, r, &out);
        if (h > 0 && GetParam().kind == Kind::Playback) {
            EXPECT_TRUE(events->Wait([&] { return Opens(*events) > opens_; }));
            {
                std::lock_guard<std::mutex> g(events->mu);
                opens_ = Opens(*events);
            }
            EXPECT_EQ(ZoltRecCtrl(h, ZOLT_PB_CTRL_START, 0), 0);
        }
        return h;
    }
    void Close(int h) {
        if (GetParam().kind == Kind::Live)
            ZoltStreamClose(h);
        else
            ZoltRecClose(h);
    }
    // Caller holds r.mu.
    static size_t Count(Recorder& r, bool audio) {
        size_t n = 0;
        for (auto& f : r.frames) n += (base::le32(f.data() + 8) == ZOLT_FRAME_AUDIO) == audio;
        return n;
    }
    // Caller holds r.mu.
    static size_t Opens(Recorder& r) {
        size_t n = 0;
        for (auto& e : r.events) n += e.type == ZOLT_EV_REC_OPEN;
        return n;
    }
    size_t opens_ = 0;  // playbacks opened so far
    static inline std::vector<testclips::Unit> units_;
};

TEST_P(TwoLoops, OpenAndCloseManyTimesWithSound) {
    Recorder login;
    const int h = Login(ZOLT_PROTOCOL_XML, &login);
    ASSERT_TRUE(login.WaitEvent(ZOLT_EV_LOGIN_OK));
    const int moved = DescriptionElsewhere::moved();
    for (int i = 0; i < 12 && !HasFailure(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        Recorder r;
        Play(h, &login, &r);
    }
    // The seam made the other loop tell the description at least once.
    EXPECT_GT(DescriptionElsewhere::moved(), moved);
    ZoltLogout(h);
}

// A close returns only once no frame is being delivered on a loop: the caller frees what the
// callback uses right after it. The frame function holds its first frame until the close has
// returned (or a second has passed, as a close that waits for it lets it), so a close that does
// not wait returns while the frame is still in the caller's function. A playback's close tells
// its end on the closing thread first (a delivery of its own there), and that delivery once
// counted as the closer's own for every delivery under way.
TEST_P(TwoLoops, CloseWaitsForTheFrameUnderWay) {
    Recorder login;
    const int h = Login(ZOLT_PROTOCOL_XML, &login);
    ASSERT_TRUE(login.WaitEvent(ZOLT_EV_LOGIN_OK));
    Recorder r;
    bool held = false, closed = false, left = false;  // r.mu
    r.on_frame = [&](int, void*, int) {
        std::unique_lock<std::mutex> g(r.mu);
        if (held) return 0;
        held = true;
        r.cv.notify_all();
        r.cv.wait_for(g, 1s, [&] { return closed; });
        left = true;
        r.cv.notify_all();
        return 0;
    };
    const int s = Open(h, &login, &r);
    ASSERT_GT(s, 0);
    const bool delivering = r.Wait([&] { return held; });
    Close(s);
    {
        std::lock_guard<std::mutex> g(r.mu);
        EXPECT_TRUE(delivering);
        EXPECT_TRUE(left) << "the close returned while a frame was in the frame function";
        closed = true;
        r.cv.notify_all();
    }
    // Whatever the close did, the frame function is out of r before r goes.
    EXPECT_TRUE(r.Wait([&] { return left; }));
    ZoltLogout(h);
}

INSTANTIATE_TEST_SUITE_P(Sdk, TwoLoops,
                         testing::Values(Row{"XmlLiveStream", Kind::Live},
                                         Row{"XmlPlayback", Kind::Playback}),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
