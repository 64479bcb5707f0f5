// MP4 video reader over libavformat's ISO demuxer and libavcodec's Annex B filters.
//
// A fragmented file (the multiplexer's) declares no length in its header: the length is
// then read from the samples themselves (one pass over the packets, no decoding), which
// also lets the demuxer index every fragment, so seeking works afterwards.
#include "mp4/mp4_reader.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "mp4/mp4_mux.h"

namespace mp4 {

namespace {

class AvReader : public Reader {
public:
    ~AvReader() override {
        av_packet_free(&packet_);
        av_bsf_free(&bsf_);
        avformat_close_input(&fmt_);
    }

    bool Open(const std::string& path) {
        std::string url = "file:" + path;
        if (avformat_open_input(&fmt_, url.c_str(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(fmt_, nullptr) < 0) return false;
        int s = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (s < 0) return false;
        stream_ = fmt_->streams[s];
        const AVCodecParameters* par = stream_->codecpar;
        const char* filter = nullptr;
        if (par->codec_id == AV_CODEC_ID_H264) {
            info_.codec = VLCMP4_CODEC_H264;
            filter = "h264_mp4toannexb";
        } else if (par->codec_id == AV_CODEC_ID_HEVC) {
            info_.codec = VLCMP4_CODEC_H265;
            filter = "hevc_mp4toannexb";
        } else {
            return false;
        }
        info_.width = par->width;
        info_.height = par->height;
        AVRational rate = stream_->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0) info_.frame_rate = int(av_q2d(rate) + 0.5);
        const AVBitStreamFilter* f = av_bsf_get_by_name(filter);
        packet_ = av_packet_alloc();
        if (!f || !packet_ || av_bsf_alloc(f, &bsf_) < 0 ||
            avcodec_parameters_copy(bsf_->par_in, par) < 0)
            return false;
        bsf_->time_base_in = stream_->time_base;
        if (av_bsf_init(bsf_) < 0) return false;
        return MeasureLength();
    }

    const VideoInfo& info() const override { return info_; }

    int next(VideoFrame* out) override {
        for (;;) {
            int r = av_bsf_receive_packet(bsf_, packet_);
            if (r == 0) {
                Fill(out);
                av_packet_unref(packet_);
                return 1;
            }
            if (r == AVERROR_EOF) return 0;
            if (r != AVERROR(EAGAIN)) return -1;
            r = ReadVideoPacket();
            if (r == AVERROR_EOF) {
                if (av_bsf_send_packet(bsf_, nullptr) < 0) return 0;
                continue;
            }
            if (r < 0) return -1;
            r = av_bsf_send_packet(bsf_, packet_);
            av_packet_unref(packet_);
            if (r < 0) return -1;
        }
    }

    bool seek(int64_t ms) override {
        int64_t ts =
            av_rescale_q(std::max<int64_t>(ms, 0), AVRational{1, 1000}, stream_->time_base);
        if (stream_->start_time != AV_NOPTS_VALUE) ts += stream_->start_time;
        if (av_seek_frame(fmt_, stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
        av_bsf_flush(bsf_);
        return true;
    }

private:
    // The next packet of the video track (others are dropped), or a negative error.
    int ReadVideoPacket() {
        for (;;) {
            int r = av_read_frame(fmt_, packet_);
            if (r < 0) return r;
            if (packet_->stream_index == stream_->index) return 0;
            av_packet_unref(packet_);
        }
    }

    int64_t TimeMs(int64_t pts) const {
        if (pts == AV_NOPTS_VALUE) return 0;
        if (stream_->start_time != AV_NOPTS_VALUE) pts -= stream_->start_time;
        return av_rescale_q(pts, stream_->time_base, AVRational{1, 1000});
    }

    void Fill(VideoFrame* out) const {
        out->data.assign(packet_->data, packet_->data + packet_->size);
        out->key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        out->time_ms = TimeMs(packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts);
    }

    // The end of the last sample: the header's duration when it has one, else the samples'.
    bool MeasureLength() {
        if (stream_->duration > 0 && stream_->duration != AV_NOPTS_VALUE) {
            info_.duration_ms = av_rescale_q(stream_->duration, stream_->time_base, {1, 1000});
            return true;
        }
        int64_t end = 0;
        while (ReadVideoPacket() == 0) {
            int64_t pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            if (pts != AV_NOPTS_VALUE) end = std::max(end, TimeMs(pts + packet_->duration));
            av_packet_unref(packet_);
        }
        info_.duration_ms = end;
        return seek(0);
    }

    AVFormatContext* fmt_ = nullptr;
    AVStream* stream_ = nullptr;
    AVBSFContext* bsf_ = nullptr;
    AVPacket* packet_ = nullptr;
    VideoInfo info_;
};

}  // namespace

std::unique_ptr<Reader> Reader::open(const std::string& path) {
    auto r = std::make_unique<AvReader>();
    if (!r->Open(path)) return nullptr;
    return r;
}

}  // namespace mp4
