// The direct-device layer's object that two loops serve, the row of the suite's two-loop table
// that lives here (NOTES.md): a stream's RTSP session tells its description on one of its
// loops (the connection's, or the timer's when a tick comes between an answer and its
// delivery) and reads its packets on the connection's loop. The seam of
// network/rtsp/tests/description_elsewhere.h makes the timer's loop tell the description and
// holds it there, with the framer set up from it, until the connection's loop has taken the
// first packet. What must hold: the stream shows pictures each time, and the thread sanitizer
// reports nothing (it reported the framer written on the timer's loop and read by the packet
// loop with the fix undone).
#include <gtest/gtest.h>

#include <string>

#include "description_elsewhere.h"
#include "quorin.h"
#include "quorin_fixture.h"
#include "window/testing/recording_window.h"

using namespace quorin_test;

namespace {

using rtsp_testing::DescriptionElsewhere;

struct Row {
    const char* name;
    const char* path;  // the stream's path on the test server
};

class TwoLoops : public testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() {
        DescriptionElsewhere::Install();
        server_ = start_suite();
    }
    static void TearDownTestSuite() {
        stop_suite(server_);
        server_ = nullptr;
        DescriptionElsewhere::Remove();
    }
    void SetUp() override { ASSERT_NE(server_, nullptr) << "the RTSP test server did not start"; }
    static inline rtsp_play::Server* server_ = nullptr;
};

TEST_P(TwoLoops, OpenAndCloseManyTimes) {
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
    const int moved = DescriptionElsewhere::moved();
    for (int i = 0; i < 12 && !HasFailure(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        DirectOpenParam p{};
        snprintf(p.address, sizeof p.address, "127.0.0.1/%s", GetParam().path);
        p.rtsp_port = server_->port;
        snprintf(p.user, sizeof p.user, "admin");
        snprintf(p.password, sizeof p.password, "s3cret");
        const uint32_t h = Quorin_Open(&p, 0);
        ASSERT_NE(h, 0u);
        const size_t shown = window->picture_count();
        ASSERT_EQ(Quorin_SetWindow(h, window->handle()), QUORIN_OK);
        EXPECT_TRUE(window->wait_pictures(shown + 5, 20000)) << "no pictures reached the window";
        EXPECT_EQ(Quorin_Close(h), QUORIN_OK);
    }
    // The seam made the timer's loop tell the description at least once.
    EXPECT_GT(DescriptionElsewhere::moved(), moved);
}

INSTANTIATE_TEST_SUITE_P(Direct, TwoLoops, testing::Values(Row{"QuorinLive", "h264"}),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
