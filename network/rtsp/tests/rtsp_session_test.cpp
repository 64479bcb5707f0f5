/*
 * Checks the text of the requests an RTSP session sends, what the session remembers of them, the
 * life of the global session manager, and the reading of clock ranges. The fixture puts one end of
 * a socket pair on the session; the send functions write there, and sent() takes the bytes from
 * the other end. CSeq grows with each request, so the numbers a test expects depend on the order
 * of its sends.
 */
#include "rtsp_session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "rtsp_util.h"

namespace {

// A session whose connection watch writes into a socket pair (not on any loop), so
// that the requests can be read back as they go out.
class SessionRequests : public testing::Test {
protected:
    void SetUp() override {
        // Must come first, because rtsp_session_new returns null while no manager runs.
        rtsp_session_mgr_init(1);
        s = rtsp_session_new();
        ASSERT_NE(s, nullptr);
        // Non-blocking, so that sent() returns an empty string at once when no request went out,
        // where a blocking read would hang the test.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sp), 0);
        rtsp_url_parse("rtsp://10.0.0.1/0/0/0/", &s->url);
        s->conn = io_watch_new(sp[0], nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // The test drops the watch itself and clears the pointer, so that rtsp_session_destroy
        // does not meet a watch already released here.
        vx_gsource_unref(&s->conn->base);
        s->conn = nullptr;
        rtsp_session_destroy(s);
        close(sp[1]);
    }
    // Takes whatever is queued, up to 8192 bytes. A stream keeps no boundaries between messages:
    // two sends without a call in between would come back as one string.
    std::string sent() {
        char buf[8192];
        ssize_t n = read(sp[1], buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    rtsp_session* s = nullptr;
    int sp[2];
};

TEST_F(SessionRequests, UrisFieldsAndCSeq) {
    EXPECT_EQ(rtsp_send_describe(s), 0);
    std::string d = sent();
    EXPECT_EQ(d.rfind("DESCRIBE rtsp://10.0.0.1:554/0/0/0/ RTSP/1.0\r\nCSeq: 1\r\nAccept: "
                      "application/sdp\r\n",
                      0),
              0u)
        << d;
    EXPECT_EQ(s->pending, static_cast<uint32_t>(RTSP_DESCRIBE));
    EXPECT_EQ(s->wait_cseq, 1u);

    EXPECT_EQ(rtsp_send_get_parameter(s), 0);
    EXPECT_EQ(sent().rfind("GET_PARAMETER rtsp://10.0.0.1:554/0/0/0/ RTSP/1.0\r\nCSeq: 2\r\n", 0),
              0u);
    EXPECT_EQ(s->wait_cseq, 1u);  // keep-alives await no answer

    auto* media = static_cast<rtsp_media*>(my_alloc(sizeof(rtsp_media)));
    *media = rtsp_media{my_strdup("rtsp://10.0.0.1:554/0/0/0/"), nullptr, nullptr, 0, 0, s};
    sdp_message_new(&media->sdp);
    const char sdp[] =
        "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:rtsp://10.0.0.1:554/0/0/0/trackID=1\r\n";
    sdp_message_parse_buffer(sdp, sizeof sdp, media->sdp);
    media->count = 1;
    s->media = media;
    s->session_id = my_strdup("12345678");
    EXPECT_EQ(rtsp_send_setup(s), 0);
    std::string setup = sent();
    EXPECT_EQ(setup.rfind("SETUP rtsp://10.0.0.1:554/0/0/0/trackID=1 RTSP/1.0\r\nCSeq: 3\r\n"
                          "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 12345678\r\n",
                          0),
              0u)
        << setup;
    EXPECT_EQ(rtsp_send_setup(s), -1);  // every media is set up

    // The start is cut to whole seconds, 1000.9 to 1000, and not rounded to 1001.
    EXPECT_EQ(rtsp_send_play(s, 1000.9, -2), 0);
    std::string play = sent();
    EXPECT_EQ(play.rfind(
                  "PLAY rtsp://10.0.0.1:554/0/0/0/ RTSP/1.0\r\nCSeq: 4\r\nRange: clock_utc=1000\r\n"
                  "Scale: -2.0\r\nSession: 12345678\r\n",
                  0),
              0u)
        << play;
    // A scale of 0 leaves the Scale line out, and a start of 0 gives an npt range in place of
    // clock_utc.
    EXPECT_EQ(rtsp_send_play(s, 0, 0), 0);
    play = sent();
    EXPECT_NE(play.find("Range: npt=0.000-\r\n"), std::string::npos);
    EXPECT_EQ(play.find("Scale"), std::string::npos);
}

TEST_F(SessionRequests, PlayCarriesTheExactScale) {
    struct {
        double scale;
        const char* field;  // nullptr: refused, nothing sent
    } cases[] = {
        {0.0625, "Scale: 0.0625\r\n"},
        {0.125, "Scale: 0.125\r\n"},
        {0.5, "Scale: 0.5\r\n"},
        {16, "Scale: 16.0\r\n"},
        {-0.25, "Scale: -0.25\r\n"},
        {0.1, "Scale: 0.1\r\n"},
        {1.0 / 3, "Scale: 0.3333333333333333\r\n"},
        {std::nan(""), nullptr},
        {HUGE_VAL, nullptr},
        {1e300, nullptr},
        {1e-30, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        int r = rtsp_send_play(s, 0, c.scale);
        std::string play = sent();
        if (!c.field) {
            EXPECT_EQ(r, RTSP_EINVAL);
            EXPECT_EQ(play, "");
            continue;
        }
        EXPECT_EQ(r, 0);
        EXPECT_NE(play.find(c.field), std::string::npos) << play;
        // Whatever the form, the server reads back the very value asked for.
        size_t at = play.find("Scale: ");
        ASSERT_NE(at, std::string::npos);
        // Skips the 7 characters of "Scale: "; strtod stops at the line end. The comparison is
        // exact: for 1.0 / 3 the 16 digits sent must give back the same double.
        EXPECT_EQ(std::strtod(play.c_str() + at + 7, nullptr), c.scale);
    }
}

TEST_F(SessionRequests, PlayAndPauseBeforeSetUp) {
    EXPECT_EQ(rtsp_session_play(s, 10, std::nan("")), RTSP_EINVAL);  // never kept for later
    EXPECT_EQ(s->play_wanted, 0);
    EXPECT_EQ(rtsp_session_pause(s), 0);
    // With nothing set up yet the play is only noted: play_wanted and play_start hold it, and no
    // bytes go out.
    EXPECT_EQ(rtsp_session_play(s, 10, 0), 0);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(s->play_wanted, 1);
    EXPECT_EQ(s->play_start, 10);
}

TEST(SessionManager, NewWithoutManagerAndDoubleDestroy) {
    rtsp_session_mgr_init(0);
    rtsp_session_mgr_init(3);  // a second start changes nothing
    rtsp_session* s = rtsp_session_new();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->timeout, 60);
    EXPECT_EQ(s->cseq, 0u);
    EXPECT_EQ(s->state, 0);
    EXPECT_EQ(rtsp_session_destroy(s), 0);
    rtsp_session* t = rtsp_session_new();
    rtsp_session_mgr_lock();
    rtsp_session_mgr_kill_all();
    rtsp_session_mgr_unlock();
    rtsp_session_mgr_forget();
    EXPECT_EQ(rtsp_session_new(), nullptr);
    // The session was ended together with the manager, so this reports -1, where the first destroy
    // above gave 0.
    EXPECT_EQ(rtsp_session_destroy(t), -1);
    rtsp_session_mgr_init(1);
    EXPECT_NE(rtsp_session_mgr_scheduler(), nullptr);
}

// Where a recording's server says a PLAY plays from: the start of an absolute-time range, in
// ms since 1970; any other range, or one cut or out of range, names none.
TEST(RtspClockRange, StartOfAnAbsoluteTimeRangeOnly) {
    struct Row {
        const char* range;
        bool read;
        int64_t ms;
    };
    // A time of 0 is a valid result, so success is reported apart from the value. Fractions count
    // in tenths and below of a second: .250 adds 250 ms, and .9 adds 900.
    const Row rows[] = {
        {"clock=20260310T140000Z-", true, 1773151200000},
        {"clock=20260310T140000.250Z-20260310T150000Z", true, 1773151200250},
        {" Clock = 20260310t140000z-", true, 1773151200000},
        {"clock=19700101T000000Z-", true, 0},
        {"clock=20240229T235959.9Z-", true, 1709251199900},
        {"npt=0.000-", false, 0},
        {"smpte=0:00:00-", false, 0},
        {"clock=20260310T1400Z-", false, 0},
        {"clock=20260310T140000-", false, 0},
        {"clock=20261310T140000Z-", false, 0},
        {"clock=20260310T250000Z-", false, 0},
        {"clock=", false, 0},
        {"", false, 0},
    };
    for (const Row& r : rows) {
        // No row expects -7, so a call that returned true without writing the time would fail.
        int64_t ms = -7;
        EXPECT_EQ(rtsp_clock_range_start(r.range, &ms), r.read) << r.range;
        if (r.read) {
            EXPECT_EQ(ms, r.ms) << r.range;
        }
    }
}

}  // namespace
