// The RTSP client and the frame assembly read every RTP header form as RFC 3550 gives it:
// a stream of FFmpeg's muxer (H.264, AAC and A-law) relayed in each form of rtp_forms.h
// gives the frames that the plain packets give, byte for byte, and what a receiver must
// leave out is dropped and counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "h264_framer.h"
#include "rtp_forms.h"
#include "rtsp_relay.h"
#include "rtsp_session.h"
#include "sdp_message.h"
#include "testing/test_clips.h"
#include "base/testing/wait_until.h"

namespace {

using rtp_forms::Frame;

Frame frame_of(const _NET_DEV_MEDIA_FRAME& h) {
    return {h.codec, h.frame_type, h.time_stamp, h.length, rtp_forms::digest(h.data, h.length)};
}

// The frame assembly of one presentation (media in the order of the description: video,
// AAC, A-law), as a media session runs it.
class Assembly {
public:
    explicit Assembly(const std::string& sdp_text) {
        h264_frm_setup_from_sdp(&video_, &h265_, sdp_text.c_str(), sdp_text.size());
        sdp_message* sdp = nullptr;
        sdp_message_new(&sdp);
        sdp_message_parse_buffer(sdp_text.c_str(), uint32_t(sdp_text.size()) + 1, sdp);
        for (uint32_t i = 0; i < sdp_message_medias_len(sdp); ++i) {
            const sdp_media* m = sdp_message_get_media(sdp, i);
            sdp_rtpmap map{};
            if (!sdp_media_get_rtpmap(m, &map)) continue;
            kinds_.push_back(strcmp(sdp_str(m->media), "video") == 0 ? 0
                             : aac_rtp_config_from_sdp(m, &aac_)     ? 1
                                                                     : 2);
            if (kinds_.back() == 2) g711_ = h264_audio_format(map);
        }
        sdp_message_free(sdp);
    }
    ~Assembly() {
        if (video_) _frm_fin(video_);
    }
    // One RTP packet of the media at `index` (in the description's order).
    void take(size_t index, const uint8_t* data, uint32_t len) {
        if (index >= kinds_.size()) return;
        std::lock_guard<std::mutex> g(m_);
        if (kinds_[index] == 0) {
            frm_t* f = nullptr;
            if (h264_frm_fill(video_, data, len, &f, h265_) == 1 && f) {
                uint32_t total = 0;
                frames_.push_back(frame_of(*f->frm_get(f, &total)));
                f->frm_unref(f);
            }
            return;
        }
        std::vector<uint8_t> copy(data, data + len);
        _NET_DEV_MEDIA_FRAME h{};
        if (kinds_[index] == 2) {
            rtp_header rh;
            if (rtp_header_read(data, len, &rh) != RTP_HEADER_OK) return;
            if (h264_g711_fill(&h, copy.data(), len, rh.timestamp, g711_) == 0)
                frames_.push_back(frame_of(h));
            return;
        }
        aac_rtp_units units;
        if (h264_aac_units_begin(&units, data, len, &aac_) < 1) return;
        uint8_t unit[0x1FFF];
        while (h264_aac_units_next(&units, &h, unit, sizeof unit) == 1)
            frames_.push_back(frame_of(h));
    }
    std::vector<Frame> frames() {
        std::lock_guard<std::mutex> g(m_);
        return frames_;
    }

private:
    frm_ctx* video_ = nullptr;
    bool h265_ = false;
    std::vector<int> kinds_;  // 0 video, 1 AAC, 2 G.711
    aac_rtp_config aac_{};
    frm_audio_format g711_{};
    std::mutex m_;
    std::vector<Frame> frames_;  // m_
};

// A session's packets into an assembly, each by the media of its stream (A-law has the
// static type 8); the session's last call tells it is gone.
struct Owner {
    Assembly* assembly;
    std::atomic<bool> destroyed{false};
    static void on_data(void* user, const rtp_packet* pkt, const rtp_stream_info*, int) {
        if (!pkt) return;
        auto* o = static_cast<Owner*>(user);
        o->assembly->take(pkt->kind == RTP_KIND_VIDEO ? 0
                          : pkt->payload_type == 8    ? 2
                                                      : 1,
                          pkt->data, pkt->length);
    }
    static void on_exception(void* user, int why) {
        if (why == RTSP_WHY_DESTROYED) static_cast<Owner*>(user)->destroyed = true;
    }
};

TEST(RtpForms, EveryHeaderFormGivesTheFramesOfThePlainPacketsOverTcpAndUdp) {
    const testclips::RtpCapture capture = testclips::rtp_capture(
        "rtp_forms/h264_aac_pcma",
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=8000:samples_per_frame=160:duration=2",
        {"-map 0:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0",
         "-map 1:a -c:a aac -ac 1", "-map 2:a -c:a pcm_alaw"});
    ASSERT_FALSE(capture.packets.empty());
    // The reference: the plain packets straight into the assembly.
    Assembly plain(capture.sdp);
    for (const testclips::RtpPacket& p : capture.packets)
        if (!p.rtcp) plain.take(size_t(p.media), p.data.data(), uint32_t(p.data.size()));
    const std::vector<Frame> want = plain.frames();
    ASSERT_GE(want.size(), 200u);  // 50 pictures, 94 AAC units, 100 A-law packets
    size_t rtp = 0;
    for (const testclips::RtpPacket& p : capture.packets) rtp += !p.rtcp;
    rtsp_session_mgr_init(1);
    std::vector<rtp_forms::Row> rows = rtp_forms::rows();
    rows.insert(rows.begin(), {"plain", rtp_forms::Form::kPlain});
    for (int transport : {RTSP_TRANSPORT_TCP, RTSP_TRANSPORT_UDP}) {
        for (const rtp_forms::Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) +
                         (transport == RTSP_TRANSPORT_TCP ? ", TCP" : ", UDP"));
            script_rtsp::Relay relay(capture);
            Assembly got(capture.sdp);
            Owner o{&got};
            rtsp_session* s = rtsp_session_new();
            ASSERT_NE(s, nullptr);
            s->user = &o;
            s->data_cb = Owner::on_data;
            s->exception_cb = Owner::on_exception;
            rtsp_session_set_started(s);
            ASSERT_EQ(rtsp_session_open(s, relay.url().c_str(), transport, nullptr, nullptr),
                      RTSP_OK);
            rtsp_session_play(s, 0, 0);
            rtp_forms::Rewriter rewrite(row.form);
            ASSERT_TRUE(relay.play_expanded(std::ref(rewrite)));
            const bool extra = row.form == rtp_forms::Form::kOtherVersions ||
                               row.form == rtp_forms::Form::kForeignSsrc;
            // Every packet was judged once the frames are in and the extra packets counted.
            EXPECT_TRUE(base::testing::wait_until([&] {
                return got.frames().size() >= want.size() &&
                       (!extra || rtsp_session_dropped_packets(s) >= rtp);
            })) << got.frames().size()
                << " frames, " << rtsp_session_dropped_packets(s) << " dropped";
            const uint32_t dropped = rtsp_session_dropped_packets(s);
            rtsp_session_destroy(s);
            // The assembly goes with this row: no call of the session may come after.
            ASSERT_TRUE(base::testing::wait_until([&] { return o.destroyed.load(); }));
            const std::vector<Frame> frames = got.frames();
            EXPECT_EQ(frames.size(), want.size());
            for (uint32_t codec :
                 {NET_DEV_MEDIA_CODEC_H264, NET_DEV_MEDIA_CODEC_AAC, NET_DEV_MEDIA_CODEC_G711A})
                EXPECT_EQ(rtp_forms::same_frames(frames, want, codec),
                          rtp_forms::count_frames(want, codec))
                    << "codec " << codec << ": the first frame that differs";
            // Every packet the form adds is dropped; none of the stream's.
            EXPECT_EQ(dropped, extra ? rtp : 0);
        }
    }
}

}  // namespace
