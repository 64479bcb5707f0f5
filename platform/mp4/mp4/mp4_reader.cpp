// MP4 video reader over libavformat's ISO demuxer and libavcodec's Annex B filters.
//
// A fragmented file (the multiplexer's) declares no length in its header: the length is
// then read from the samples themselves (one pass over the packets, no decoding), which
// also lets the demuxer index every fragment, so seeking works afterwards.
#include "mp4/mp4_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "mp4/mp4_mux.h"

namespace mp4 {

namespace {

constexpr size_t kAdtsHeader = 7;
constexpr size_t kAdtsMaxFrame = 8191;      // 13 bits of frame length, header included
constexpr size_t kG711MaxSample = 1 << 20;  // far beyond any block a device sends

// What an ADTS header needs of an AudioSpecificConfig: object types 1 to 4 (two bits
// in the header), a rate of the table, channel configurations 1 to 7.
struct AacConfig {
    int object_type = 0, rate_index = 0, channels = 0;
};

bool ParseAudioSpecificConfig(const uint8_t* p, int size, AacConfig* c) {
    if (!p || size < 2) return false;
    c->object_type = p[0] >> 3;
    c->rate_index = ((p[0] & 7) << 1) | (p[1] >> 7);
    c->channels = (p[1] >> 3) & 0x0F;
    return c->object_type >= 1 && c->object_type <= 4 && c->rate_index < 13 && c->channels >= 1 &&
           c->channels <= 7;
}

void AdtsHeader(const AacConfig& c, size_t frame, uint8_t* h) {
    h[0] = 0xFF;
    h[1] = 0xF1;  // MPEG-4, no CRC
    h[2] = uint8_t(((c.object_type - 1) << 6) | (c.rate_index << 2) | (c.channels >> 2));
    h[3] = uint8_t(((c.channels & 3) << 6) | ((frame >> 11) & 3));
    h[4] = uint8_t((frame >> 3) & 0xFF);
    h[5] = uint8_t(((frame & 7) << 5) | 0x1F);
    h[6] = 0xFC;
}

class AvReader : public Reader {
public:
    ~AvReader() override {
        av_packet_free(&packet_);
        av_bsf_free(&bsf_);
        avformat_close_input(&fmt_);
    }

    bool Open(const std::string& path) {
        // Only a regular file: the open of a FIFO would wait for a writer, a device might
        // never end. The type is taken from the file itself, opened without waiting, and
        // the demuxer reads that very file (its descriptor's name), so the name cannot be
        // given to another file between the check and the read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const std::string url = "file:/proc/self/fd/" + std::to_string(fd);
        regular = regular && avformat_open_input(&fmt_, url.c_str(), nullptr, nullptr) >= 0;
        ::close(fd);
        if (!regular) return false;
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
        if (stream_->start_time != AV_NOPTS_VALUE)
            start_ms_ = av_rescale_q(stream_->start_time, stream_->time_base, AVRational{1, 1000});
        AVRational rate = stream_->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0) info_.frame_rate = int(av_q2d(rate) + 0.5);
        const AVBitStreamFilter* f = av_bsf_get_by_name(filter);
        packet_ = av_packet_alloc();
        if (!f || !packet_ || av_bsf_alloc(f, &bsf_) < 0 ||
            avcodec_parameters_copy(bsf_->par_in, par) < 0)
            return false;
        bsf_->time_base_in = stream_->time_base;
        if (av_bsf_init(bsf_) < 0) return false;
        const int a = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, s, nullptr, 0);
        if (a >= 0) OpenAudio(fmt_->streams[a]);
        return MeasureLength();
    }

    const AudioInfo& audio_info() const override { return audio_info_; }
    void keep_audio(bool keep) override {
        keep_audio_ = keep && audio_;
        if (!keep_audio_) kept_.clear();
    }
    int next_audio(AudioSample* out, std::string* error) override {
        if (kept_.empty()) return 0;
        Kept k = std::move(kept_.front());
        kept_.pop_front();
        if (!k.error.empty()) {
            if (error) *error = std::move(k.error);
            return -1;
        }
        *out = std::move(k.sample);
        return 1;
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
        kept_.clear();
        return true;
    }

private:
    struct Kept {
        AudioSample sample;
        std::string error;  // "" for a good sample
    };

    void OpenAudio(AVStream* st) {
        const AVCodecParameters* par = st->codecpar;
        const int channels = par->ch_layout.nb_channels;
        if (channels < 1 || channels > 8 || par->sample_rate <= 0 || par->sample_rate > 192000)
            return;
        int codec = kAudioNone;
        if (par->codec_id == AV_CODEC_ID_PCM_ALAW) codec = kAudioG711A;
        if (par->codec_id == AV_CODEC_ID_PCM_MULAW) codec = kAudioG711U;
        if (par->codec_id == AV_CODEC_ID_AAC) {
            if (!ParseAudioSpecificConfig(par->extradata, par->extradata_size, &aac_)) return;
            codec = kAudioAac;
        }
        if (codec == kAudioNone) return;
        audio_ = st;
        audio_info_ = {codec, par->sample_rate, channels};
    }

    // Keeps the audio packet read last, or the reason it is bad.
    void KeepAudio() {
        Kept k;
        const int64_t pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        const size_t size = packet_->size > 0 && packet_->data ? size_t(packet_->size) : 0;
        if (pts == AV_NOPTS_VALUE) {
            k.error = "an audio sample without a time";
        } else {
            k.sample.time_ms =
                av_rescale_q(pts, audio_->time_base, AVRational{1, 1000}) - start_ms_;
            const std::string at = " at " + std::to_string(k.sample.time_ms) + " ms";
            if (size == 0) {
                k.error = "an empty audio sample" + at;
            } else if (packet_->flags & AV_PKT_FLAG_CORRUPT) {
                k.error = "a truncated audio sample" + at;
            } else if (audio_info_.codec == kAudioAac) {
                if (size + kAdtsHeader > kAdtsMaxFrame) {
                    k.error = "an AAC sample of " + std::to_string(size) +
                              " bytes, too long for a frame" + at;
                } else {
                    k.sample.data.resize(kAdtsHeader + size);
                    AdtsHeader(aac_, kAdtsHeader + size, k.sample.data.data());
                    memcpy(k.sample.data.data() + kAdtsHeader, packet_->data, size);
                }
            } else if (size > kG711MaxSample) {
                k.error = "a G.711 sample of " + std::to_string(size) + " bytes" + at;
            } else {
                k.sample.data.assign(packet_->data, packet_->data + size);
            }
        }
        kept_.push_back(std::move(k));
        if (kept_.size() > kAudioKept) kept_.pop_front();
    }

    // The next packet of the video track (others are dropped), or a negative error.
    int ReadVideoPacket() {
        for (;;) {
            int r = av_read_frame(fmt_, packet_);
            if (r < 0) return r;
            if (packet_->stream_index == stream_->index) return 0;
            if (keep_audio_ && packet_->stream_index == audio_->index) KeepAudio();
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
    AVStream* audio_ = nullptr;  // none when the file has no audio track the reader gives
    AudioInfo audio_info_;
    AacConfig aac_;
    bool keep_audio_ = false;
    int64_t start_ms_ = 0;  // the video's start: audio times count from it too
    std::deque<Kept> kept_;
};

}  // namespace

std::unique_ptr<Reader> Reader::open(const std::string& path) {
    auto r = std::make_unique<AvReader>();
    if (!r->Open(path)) return nullptr;
    return r;
}

}  // namespace mp4
