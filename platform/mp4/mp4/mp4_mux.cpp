// MP4 multiplexer over libavformat's ISO muxers.
//
// libavformat wants every track before the file header, while the record
// writers declare audio only when the first audio frame turns up. Samples are
// therefore held back until the set of tracks is known: both declared, or a
// video track and kWaitVideoFrames frames without audio, or an audio track alone.
// A track declared after that is left out of the file.
//
// The ISO muxers shift every track by the first packet's time so that the file starts
// at 0 (avoid_negative_ts "make_zero", which fragmented output takes): a first packet of
// sound that starts after the first picture moved the pictures below 0, and libavformat
// aborted the process on the next fragment (an assertion in movenc.c). With a video
// track the first packet is therefore always the first picture, at 0 (the sound waits
// for it); put() checks every packet against the muxer's rules before handing it over
// and ends the recording (VLCMP4_ERR_ENDED) where one would break them.
#include "mp4/mp4_mux.h"
#include "mp4/mp4_mux_testing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <climits>
#include <deque>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "base/pending_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kWaitVideoFrames = 50;
// Sound held for the first picture beyond this many samples (a stream whose pictures
// stopped inside the reorder window) lets the window's pictures go.
constexpr size_t kMaxHeldForPicture = 4096;
constexpr int kVideoTimescale = 90000;
// Timed video frames held back to see how far B-frames reorder presentation.
constexpr size_t kReorderDepth = 4;
// A step between two frames' times beyond these (ms) is a break in the clock (RTP time
// stamps wrap at 2^32 / 90 ms), not a real gap: the frame follows at the usual spacing.
constexpr int64_t kMaxStepBackMs = VLCMP4_CLOCK_BACK_MS;
constexpr int64_t kMaxStepMs = VLCMP4_CLOCK_AHEAD_MS;

// The file takes nothing more after these.
bool final_error(int rc) { return rc == VLCMP4_ERR_LOST || rc == VLCMP4_ERR_ENDED; }

// The system's error number in a libavformat result (its file protocol gives AVERROR(errno));
// EIO for a failure that carries none.
int system_error(int averror) { return averror < 0 && averror > -4096 ? AVUNERROR(averror) : EIO; }

struct Sample {
    std::vector<uint8_t> data;
    bool video = false;
    bool key = false;
    int64_t duration = 0;  // in the track's time base
    int64_t pts = -1;      // timed video: presentation and decoding time, 90 kHz, from 0
    int64_t dts = -1;
    bool timed = false;  // pts and dts are set
};

// One ADTS frame inside a payload.
struct Adts {
    size_t header = 0;  // 7, or 9 with a CRC
    size_t frame = 0;   // whole frame, header included
    int object_type = 0;
    int rate_index = 0;
    int channels = 0;
    int blocks = 1;
};

bool parse_adts(const uint8_t* p, size_t len, Adts* a) {
    if (len < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;
    a->header = (p[1] & 1) ? 7 : 9;
    a->object_type = (p[2] >> 6) + 1;
    a->rate_index = (p[2] >> 2) & 0x0F;
    a->channels = ((p[2] & 1) << 2) | (p[3] >> 6);
    a->frame = (size_t(p[3] & 3) << 11) | (size_t(p[4]) << 3) | (p[5] >> 5);
    a->blocks = (p[6] & 3) + 1;
    return a->rate_index < 13 && a->frame > a->header && a->frame <= len;
}

constexpr int kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};

// G.711 sample rate from whole blocks per second times the block's samples.
// The blocks per second were rounded to an integer, so the product misses the
// real rate by up to one block (8000 Hz in 480-byte blocks: 16 × 480 = 7680);
// the usual rate nearest to it within one block is the one the stream has.
long g711_rate(long blocks_per_second, long block_samples) {
    static const long usual[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    const long product = blocks_per_second * block_samples;
    long best = product, distance = block_samples;
    for (long r : usual) {
        const long d = r > product ? r - product : product - r;
        if (d < distance) {
            best = r;
            distance = d;
        }
    }
    return best;
}

// Parameter-set NAL units of an Annex B access unit, each behind a 4-byte
// start code: what the muxer builds the sample description from.
std::vector<uint8_t> parameter_sets(const uint8_t* p, size_t len, bool hevc) {
    std::vector<uint8_t> out;
    size_t i = 0;
    auto next_start = [&](size_t from, size_t* code) {
        for (size_t k = from; k + 3 <= len; ++k) {
            if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1) {
                *code = (k > from && p[k - 1] == 0) ? 4 : 3;
                return k + 3;
            }
        }
        return len;
    };
    size_t code = 0;
    i = next_start(0, &code);
    while (i < len) {
        size_t nal = i;
        size_t next = next_start(nal, &code);
        size_t end = next >= len ? len : next - code;
        if (end > nal) {
            int type = hevc ? (p[nal] >> 1) & 0x3F : p[nal] & 0x1F;
            bool ps = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
            if (ps) {
                static const uint8_t sc[4] = {0, 0, 0, 1};
                out.insert(out.end(), sc, sc + 4);
                out.insert(out.end(), p + nal, p + end);
            }
        }
        i = next;
    }
    return out;
}

// Picture size from the parameter sets of an Annex B access unit.
bool parsed_size(AVCodecID id, const std::vector<uint8_t>& unit, int* width, int* height) {
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
    bool ok = false;
    if (parser && ctx && !unit.empty()) {
        std::vector<uint8_t> in(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(in.data(), unit.data(), unit.size());
        uint8_t* out = nullptr;
        int out_size = 0;
        av_parser_parse2(parser, ctx, &out, &out_size, in.data(), int(unit.size()), AV_NOPTS_VALUE,
                         AV_NOPTS_VALUE, 0);
        av_parser_parse2(parser, ctx, &out, &out_size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                         0);
        int w = parser->width > 0 ? parser->width : ctx->width;
        int h = parser->height > 0 ? parser->height : ctx->height;
        if (w > 0 && h > 0 && w <= 16384 && h <= 16384) {
            *width = w;
            *height = h;
            ok = true;
        }
    }
    avcodec_free_context(&ctx);
    if (parser) av_parser_close(parser);
    return ok;
}

struct Mux {
    std::string path;
    // Until its first picture is on disk (an audio-only file: its first sample) the file is
    // written as a temporary beside the path, so no file without a frame ever stands under
    // the final name: a disk with room for the header but not for a fragment leaves nothing.
    // Devices and pipes named as the path are written directly (no temporary).
    base::PendingFile part;
    bool named = false;  // the file stands under the path (written there directly, or moved)
    AVIOContext* pb = nullptr;
    AVFormatContext* fmt = nullptr;
    bool header_done = false;
    bool failed = false;  // the file is lost (VLCMP4_ERR_LOST)
    int error = 0;        // the system's error number of the first failed write (0: none)
    // Where the last whole fragment ends in the file: a write that failed midway may have
    // left part of the next one, which the close cuts off.
    int64_t whole_end = 0;
    bool ended = false;  // a sample libavformat would refuse ended the recording
    // Per track (video, audio): where the last packet handed to libavformat ends (its
    // decoding time plus its duration, in the stream's time base) and whether one was; and
    // whether any packet was handed over yet.
    int64_t track_end[2] = {0, 0};
    bool track_written[2] = {false, false};
    bool any_written = false;
    int stopped() const { return failed ? VLCMP4_ERR_LOST : ended ? VLCMP4_ERR_ENDED : VLCMP4_OK; }
    // The file is lost; `e` says why when nothing did before.
    void lose(int e) {
        failed = true;
        if (error == 0) error = e;
    }

    bool has_video = false;
    VLCMP4_VIDEO_TRACK video{};
    std::vector<uint8_t> video_extra;
    bool has_audio = false;
    VLCMP4_AUDIO_TRACK audio{};
    int audio_rate = 0;
    std::vector<uint8_t> audio_extra;  // AAC AudioSpecificConfig

    int video_index = -1, audio_index = -1;
    int64_t video_pts = 0, audio_pts = 0;

    // Timed video: frames in decoding order waiting for their decoding time.
    bool rate_given = false;
    bool timed_seen = false;
    uint32_t first_ms = 0;  // time of the first timed video frame
    uint32_t last_ms = 0;
    int64_t clock_ms = 0;        // unwrapped time of the last frame
    std::deque<Sample> reorder;  // pts set, dts not yet
    std::multiset<int64_t> pending_pts;
    bool shift_known = false;
    bool reorders = true;  // until the first window shows presentation in decoding order
    bool untimed = false;  // the first window's times do not advance: spaced by the rate
    int64_t shift = 0;     // added to every pts so that none precedes its dts
    int64_t base = -1;     // first decoding time: the file starts at 0
    int64_t last_dts = -1;
    int64_t last_step = 0;  // spacing of the last two decoding times
    // Frame spacing of a constant-rate stream (90 kHz ticks), 0 when the times are not
    // on such a grid: millisecond times of a 15 fps stream (66, 67, 67 ms) are put back
    // on its 6000-tick grid.
    double grid = 0;
    int64_t snap(int64_t ticks) const {
        if (grid <= 0) return ticks;
        const int64_t on = llround(double(llround(double(ticks) / grid)) * grid);
        return std::llabs(on - ticks) <= kVideoTimescale / 1000 ? on : ticks;
    }

    int timed_video(Sample s, uint32_t time_ms, bool flush);
    int release_timed(bool flush);

    // Timed audio: samples are placed at their time stamps. A gap (lost packets) is
    // filled with silence (G.711) or by lengthening the sample in front of it (AAC, whose
    // last sample is held back until the next one shows whether a gap follows).
    bool audio_timed_seen = false;
    uint32_t audio_last_ms = 0;
    int64_t audio_time_ms = 0;  // unwrapped time of the last timed payload, from the first
    int64_t audio_placed = 0;   // samples placed: where the next one goes
    int64_t audio_skew = 0;     // samples between the time stamps and the placement
    bool aac_holding = false;
    Sample aac_held;
    int audio_samples(const uint8_t* p, size_t len, std::vector<Sample>* out);
    int64_t start_audio_at(int64_t lead_ms, std::vector<Sample>* samples);
    int place_audio(Sample s);
    int timed_audio(std::vector<Sample> samples, uint32_t time_ms);
    int held_video = 0;
    bool held_audio = false;
    std::deque<Sample> held;

    int fps() const { return video.frame_rate > 0 ? video.frame_rate : 25; }

    bool start();
    bool name_file();
    bool acceptable(const AVPacket* pkt, int track) const;
    int put(const Sample& s);
    int take(Sample s);
    // The file's first picture is still to be put (the sound waits for it).
    bool picture_pending() const { return video_index >= 0 && !track_written[0]; }
    int release_held(bool all);
    int close();
};

bool Mux::start() {
    // QuickTime's sample entries carry G.711; the plain mp4 profile does not.
    bool g711 = has_audio && audio.codec != VLCMP4_CODEC_AAC;
    if (has_audio && audio.codec == VLCMP4_CODEC_AAC && audio_extra.empty()) has_audio = false;
    if (!has_video && !has_audio) return false;
    if (avformat_alloc_output_context2(&fmt, nullptr, g711 ? "mov" : "mp4", nullptr) < 0 || !fmt)
        return false;
    fmt->pb = pb;
    auto set_extra = [](AVCodecParameters* par, const std::vector<uint8_t>& extra) {
        if (extra.empty()) return true;
        par->extradata =
            static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return false;
        std::memcpy(par->extradata, extra.data(), extra.size());
        par->extradata_size = int(extra.size());
        return true;
    };
    if (has_video) {
        AVStream* st = avformat_new_stream(fmt, nullptr);
        if (!st) return false;
        st->time_base = AVRational{1, kVideoTimescale};
        st->avg_frame_rate = AVRational{fps(), 1};
        if (!rate_given) {
            // No rate declared: the spacing of the held frames' times gives it.
            int64_t first = -1, last = -1, n = 0;
            for (const auto& h : held) {
                if (!h.video || !h.timed) continue;
                if (first < 0) first = h.dts;
                last = h.dts;
                ++n;
            }
            if (n >= 2 && last > first)
                st->avg_frame_rate =
                    av_d2q(double(n - 1) * kVideoTimescale / double(last - first), 100000);
        }
        AVCodecParameters* par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = video.codec == VLCMP4_CODEC_H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
        par->width = video.width;
        par->height = video.height;
        if (par->width == 0 || par->height == 0) {
            // The first key frame is held, or (timed video, when sound set the tracks)
            // still waits in the reorder window.
            const Sample* key = nullptr;
            for (const std::deque<Sample>* frames : {&held, &reorder})
                for (const auto& h : *frames)
                    if (!key && h.video && h.key) key = &h;
            if (key && !parsed_size(par->codec_id, key->data, &par->width, &par->height))
                return false;
        }
        if (!set_extra(par, video_extra)) return false;
        video_index = st->index;
    }
    if (has_audio) {
        AVStream* st = avformat_new_stream(fmt, nullptr);
        if (!st) return false;
        st->time_base = AVRational{1, audio_rate};
        AVCodecParameters* par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = audio.codec == VLCMP4_CODEC_G711A   ? AV_CODEC_ID_PCM_ALAW
                        : audio.codec == VLCMP4_CODEC_G711U ? AV_CODEC_ID_PCM_MULAW
                                                            : AV_CODEC_ID_AAC;
        par->sample_rate = audio_rate;
        av_channel_layout_default(&par->ch_layout, audio.channels);
        if (par->codec_id == AV_CODEC_ID_AAC) {
            par->frame_size = 1024;
        } else {
            par->bits_per_coded_sample = 8;
            par->block_align = audio.channels;
        }
        if (!set_extra(par, audio_extra)) return false;
        audio_index = st->index;
    }
    AVDictionary* opts = nullptr;
    // One fragment per sample, flushed at once: the file on disk is always
    // complete up to the last sample written.
    av_dict_set(&opts, "movflags", "frag_custom+empty_moov+default_base_moof", 0);
    int rc = avformat_write_header(fmt, &opts);
    av_dict_free(&opts);
    if (rc >= 0) avio_flush(pb);
    if (rc < 0 || pb->error < 0) {
        if (pb->error < 0) error = system_error(pb->error);
        return false;
    }
    whole_end = avio_tell(pb);
    header_done = true;
    return true;
}

// The caller chose (and claimed) the path: the file takes it once it holds a frame, over a
// file the caller put there for it (its own temporary), never over one another writer made
// since.
bool Mux::name_file() {
    if (named) return true;
    named = part.commit(base::OnTaken::replace_prior);
    if (!named) lose(part.error() ? part.error() : EIO);
    return named;
}

// What libavformat takes without moving or refusing it: the file's first packet at 0 (the
// muxer would shift the other tracks by its time); on each track a packet that starts at 0
// or later, where the one before ended or after it (the muxer moves an earlier one and
// drops its presentation time), presentation never before decoding, and a duration the
// file can hold.
bool Mux::acceptable(const AVPacket* pkt, int track) const {
    if (pkt->dts < track_end[track] || pkt->pts < pkt->dts) return false;
    if (pkt->duration < 1 || pkt->duration > INT_MAX) return false;
    return any_written || pkt->dts == 0;
}

int Mux::put(const Sample& s) {
    if (int rc = stopped()) return rc;
    int index = s.video ? video_index : audio_index;
    if (index < 0) return VLCMP4_ERR_REFUSED;  // a track left out of the file
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) {
        lose(ENOMEM);
        return VLCMP4_ERR_LOST;
    }
    pkt->data = const_cast<uint8_t*>(s.data.data());
    pkt->size = int(s.data.size());
    pkt->stream_index = index;
    int64_t& clock = s.video ? video_pts : audio_pts;
    AVRational tb = s.video ? AVRational{1, kVideoTimescale} : AVRational{1, audio_rate};
    AVStream* st = fmt->streams[index];
    if (s.timed) {
        // Timed video: its own decoding and presentation times.
        pkt->dts = av_rescale_q(s.dts, tb, st->time_base);
        pkt->pts = av_rescale_q(s.pts, tb, st->time_base);
        pkt->duration = av_rescale_q(s.dts + s.duration, tb, st->time_base) - pkt->dts;
        clock = s.dts + s.duration;
    } else {
        pkt->pts = pkt->dts = av_rescale_q(clock, tb, st->time_base);
        pkt->duration = av_rescale_q(clock + s.duration, tb, st->time_base) - pkt->pts;
        clock += s.duration;
    }
    if (s.key || !s.video) pkt->flags |= AV_PKT_FLAG_KEY;
    const int track = s.video ? 0 : 1;
    if (!acceptable(pkt, track)) {
        av_packet_free(&pkt);
        ended = true;
        return VLCMP4_ERR_ENDED;
    }
    const int64_t end = pkt->dts + pkt->duration;
    int rc = av_write_frame(fmt, pkt);
    av_packet_free(&pkt);
    if (rc < 0 && fmt->pb->error == 0) {
        // Refused without a write error (bytes it will not take, such as an AAC payload
        // that begins like an ADTS header): the file written so far is whole.
        ended = true;
        return VLCMP4_ERR_ENDED;
    }
    if (rc >= 0) rc = av_write_frame(fmt, nullptr);  // close the fragment
    if (rc >= 0) {
        avio_flush(fmt->pb);
        rc = fmt->pb->error;
    }
    if (rc < 0) {
        lose(system_error(fmt->pb->error < 0 ? fmt->pb->error : rc));
        return VLCMP4_ERR_LOST;
    }
    whole_end = avio_tell(fmt->pb);
    track_end[track] = end;
    track_written[track] = true;
    any_written = true;
    if ((s.video || video_index < 0) && !name_file()) return VLCMP4_ERR_LOST;
    return VLCMP4_OK;
}

int Mux::take(Sample s) {
    if (int rc = stopped()) return rc;
    const bool video = s.video;
    if (header_done && held.empty() && (video || !picture_pending())) return put(s);
    if (video)
        ++held_video;
    else
        held_audio = true;
    held.push_back(std::move(s));
    if (!video && header_done && picture_pending() && held.size() > kMaxHeldForPicture &&
        !reorder.empty())
        return release_timed(true);
    if (!header_done) {
        bool ready = (has_video && has_audio && held_audio) ||
                     (has_video && !has_audio && held_video >= kWaitVideoFrames) ||
                     (!has_video && has_audio && held_audio);
        if (!ready) return VLCMP4_OK;
        if (!start()) {
            lose(EIO);
            return VLCMP4_ERR_LOST;
        }
    }
    return release_held(false);
}

// Puts what was held, in the order it came, but the first picture first: with a video
// track, sound waits until it is in the file (timed video waits in the reorder window while
// its sound comes on). At close (`all`) the sound goes in without it. A sample refused on a
// track left out of the file (VLCMP4_ERR_REFUSED) does not stop the others.
int Mux::release_held(bool all) {
    if (picture_pending() && !all) {
        auto first =
            std::find_if(held.begin(), held.end(), [](const Sample& h) { return h.video; });
        if (first == held.end()) return VLCMP4_OK;
        std::rotate(held.begin(), first, first + 1);
    }
    while (!held.empty()) {
        Sample h = std::move(held.front());
        held.pop_front();
        int r = put(h);
        if (final_error(r)) {
            held.clear();
            return r;
        }
    }
    return VLCMP4_OK;
}

int Mux::close() {
    int rc = VLCMP4_OK;
    if (!stopped()) release_timed(true);
    if (!stopped() && aac_holding) take(std::move(aac_held));
    aac_holding = false;
    if (!header_done && !stopped() && !held.empty() && !start()) lose(EIO);
    if (!stopped() && !held.empty()) release_held(true);
    held.clear();
    if (header_done && !failed && av_write_trailer(fmt) < 0)
        lose(system_error(fmt->pb ? fmt->pb->error : 0));
    if (fmt) {
        fmt->pb = nullptr;
        avformat_free_context(fmt);
        fmt = nullptr;
    }
    if (pb) {
        avio_flush(pb);
        if (pb->error < 0) lose(system_error(pb->error));
        if (int closed = avio_closep(&pb); closed < 0) lose(system_error(closed));
    }
    // No frame reached the file (none came, or the disk took the header but not the first
    // fragment): it never got its name, and its temporary goes.
    if (!header_done || !named) {
        part.discard();
        return VLCMP4_ERR_EMPTY;
    }
    if (failed) {
        // What a failed write left of a fragment goes (a disk that filled up took part of it).
        if (part.committed() && whole_end > 0) ::truncate(part.path().c_str(), whole_end);
        rc = VLCMP4_ERR_REFUSED;
    }
    return rc;
}

// Takes one timed video frame in decoding order. Decoding times are the presentation
// times sorted (known once kReorderDepth later frames are in); the presentation times are
// moved by the largest lead a frame needed in the first window, so that no frame is shown
// before it is decoded.
int Mux::timed_video(Sample s, uint32_t time_ms, bool) {
    const int64_t nominal_ms = 1000 / fps();
    if (!timed_seen) {
        timed_seen = true;
        clock_ms = 0;
        first_ms = time_ms;
    } else {
        int64_t step = int32_t(time_ms - last_ms);
        if (step < -kMaxStepBackMs || step > kMaxStepMs) step = nominal_ms;
        clock_ms += step;
    }
    last_ms = time_ms;
    s.pts = clock_ms * (kVideoTimescale / 1000);
    pending_pts.insert(s.pts);
    reorder.push_back(std::move(s));
    return release_timed(false);
}

int Mux::release_timed(bool flush) {
    int rc = VLCMP4_OK;
    // A stream whose first window is in presentation order is taken as one without
    // B-frames and written without holding frames back (a killed recording keeps them).
    while (reorder.size() > (flush ? 0 : reorders ? kReorderDepth : 0)) {
        if (!shift_known) {
            shift_known = true;
            std::vector<int64_t> sorted(pending_pts.begin(), pending_pts.end());
            int64_t step = 0;
            for (size_t i = 1; i < sorted.size(); ++i) {
                const int64_t d = sorted[i] - sorted[i - 1];
                if (d > 0 && (step == 0 || d < step)) step = d;
            }
            const long rate = step > 0 ? lround(double(kVideoTimescale) / double(step)) : 0;
            if (rate >= 1 && rate <= 240 &&
                std::fabs(double(kVideoTimescale) / double(rate) - double(step)) <=
                    kVideoTimescale / 1000)
                grid = double(kVideoTimescale) / double(rate);
            // Times that never advance (a sender without a clock) say nothing: such a
            // stream is spaced by its rate as if it had no times.
            untimed = step == 0 && sorted.size() > 1;
            if (untimed) reorders = false;
            for (size_t i = 0; i < reorder.size() && !untimed; ++i)
                shift = std::max(shift, snap(sorted[i]) - snap(reorder[i].pts));
            reorders = !std::equal(sorted.begin(), sorted.end(), reorder.begin(),
                                   [](int64_t t, const Sample& s) { return t == s.pts; });
        }
        Sample s = std::move(reorder.front());
        reorder.pop_front();
        if (untimed) {
            pending_pts.erase(pending_pts.begin());
            s.duration = kVideoTimescale / fps();
            s.dts = s.pts = last_dts < 0 ? 0 : last_dts + s.duration;
            s.timed = true;
            last_dts = s.dts;
            int r = take(std::move(s));
            if (final_error(r)) return r;
            if (r != VLCMP4_OK) rc = r;
            continue;
        }
        int64_t dts = snap(*pending_pts.begin());
        pending_pts.erase(pending_pts.begin());
        if (base < 0) base = dts;
        dts -= base;
        // A frame is decoded no later than it is shown. Where the window's presentation times
        // have a hole (a recording stopped before a picture shown earlier than the ones in
        // came), the sorted time is later than the frame's own: it takes its own.
        const auto shown_at = [&](const Sample& f) { return snap(f.pts) - base + shift; };
        dts = std::min(dts, shown_at(s));
        // Times that went back (beyond what the reorder window saw) follow on where the
        // frame before ends: libavformat takes no sample that starts inside the one before.
        if (last_dts >= 0 && dts < last_dts + last_step) dts = last_dts + last_step;
        s.dts = dts;
        s.timed = true;
        s.pts = std::max(shown_at(s), dts);
        if (!pending_pts.empty()) {
            const int64_t next =
                std::min(snap(*pending_pts.begin()) - base, shown_at(reorder.front()));
            s.duration = next > dts ? next - dts : 1;
        } else {
            s.duration = grid > 0        ? llround(grid)
                         : last_step > 0 ? last_step
                                         : kVideoTimescale / fps();
        }
        last_step = s.duration;
        last_dts = dts;
        int r = take(std::move(s));
        if (final_error(r)) return r;
        if (r != VLCMP4_OK) rc = r;
    }
    return rc;
}

// One audio payload as samples: G.711 one (a byte per sample and channel), AAC one per
// ADTS frame with its header dropped (the first one gives the track's configuration).
// VLCMP4_ERR_REFUSED when nothing could be taken.
int Mux::audio_samples(const uint8_t* p, size_t len, std::vector<Sample>* out) {
    if (audio.codec != VLCMP4_CODEC_AAC) {
        Sample s;
        s.duration = int64_t(len) / audio.channels;
        if (s.duration <= 0) return VLCMP4_ERR_REFUSED;
        s.data.assign(p, p + len);
        out->push_back(std::move(s));
        return VLCMP4_OK;
    }
    size_t off = 0;
    while (off < len) {
        Adts a;
        if (!parse_adts(p + off, len - off, &a)) break;
        if (audio_extra.empty() && !header_done) {
            audio_rate = kAdtsRates[a.rate_index];
            int ch = a.channels ? a.channels : audio.channels;
            audio.channels = ch;
            audio_extra = {uint8_t((a.object_type << 3) | (a.rate_index >> 1)),
                           uint8_t(((a.rate_index & 1) << 7) | (ch << 3))};
        }
        if (audio_extra.empty()) break;  // track set up without a configuration
        Sample s;
        s.duration = 1024 * a.blocks;
        s.data.assign(p + off + a.header, p + off + a.frame);
        out->push_back(std::move(s));
        off += a.frame;
    }
    return out->empty() ? VLCMP4_ERR_REFUSED : VLCMP4_OK;
}

// Places one timed audio sample after what was placed before (AAC: holds it back).
int Mux::place_audio(Sample s) {
    audio_placed += s.duration;
    if (audio.codec != VLCMP4_CODEC_AAC) return take(std::move(s));
    int rc = VLCMP4_OK;
    if (aac_holding) rc = take(std::move(aac_held));
    aac_held = std::move(s);
    aac_holding = true;
    return rc;
}

// The first audio payload on the video's clock, lead_ms after the video's first frame: the
// audio track starts there, so that sound and pictures keep the distance their times give
// (a sender's audio that comes later than its pictures, several frames to a packet, or
// begins with the encoder's delay ahead of them). Samples before the video's start are left
// out (an AAC frame that lies more than half before it; G.711 cut to the start); the
// samples left out, which the placement counts as played.
int64_t Mux::start_audio_at(int64_t lead_ms, std::vector<Sample>* samples) {
    int64_t at = llround(double(lead_ms) * audio_rate / 1000.0);
    // The first picture is presented this far into the file (B-frames, once known).
    if (shift_known) at += llround(double(shift - base) * audio_rate / kVideoTimescale);
    if (at >= 0) {
        audio_pts = at;
        return 0;
    }
    int64_t dropped = 0;
    while (!samples->empty() && at < 0) {
        Sample& first = samples->front();
        if (audio.codec != VLCMP4_CODEC_AAC && -at < first.duration) {
            first.data.erase(first.data.begin(),
                             first.data.begin() + long(-at) * long(audio.channels));
            first.duration += at;
            return dropped - at;
        }
        if (audio.codec == VLCMP4_CODEC_AAC && at + first.duration / 2 >= 0) break;
        at += first.duration;
        dropped += first.duration;
        samples->erase(samples->begin());
    }
    return dropped;
}

// The samples of one payload: the first at the payload's time, the others after it.
// A payload later than what was placed before by more than half a sample (and 10 ms)
// follows a gap, which is filled; one that comes earlier is placed right after the
// others and the time stamps are taken from there on (a clock that runs slow drops no
// sound). A step beyond -5 s/+10 s is a break in the clock: the payload just follows.
int Mux::timed_audio(std::vector<Sample> samples, uint32_t time_ms) {
    bool anchor = !audio_timed_seen;
    // On the video's clock when its time is near the video's latest: unrelated clocks (each
    // RTP stream starts at a random time stamp) are not.
    // A payload that lies all before the video's start is left out as if it had not come:
    // the next one starts the track.
    int64_t dropped = 0;
    if (!audio_timed_seen && timed_seen) {
        const int64_t step = int32_t(time_ms - last_ms);
        if (step >= -kMaxStepBackMs && step <= kMaxStepMs)
            dropped = start_audio_at(int32_t(time_ms - first_ms), &samples);
        if (samples.empty()) return VLCMP4_OK;
    }
    if (audio_timed_seen) {
        const int64_t step = int32_t(time_ms - audio_last_ms);
        if (step < -kMaxStepBackMs || step > kMaxStepMs)
            anchor = true;
        else
            audio_time_ms += step;
    }
    audio_timed_seen = true;
    audio_last_ms = time_ms;
    const int64_t at = llround(double(audio_time_ms) * audio_rate / 1000.0);
    int64_t gap = at - audio_skew - audio_placed;
    if (anchor) {
        // The first sample kept is `dropped` samples after the payload's time.
        audio_skew += gap + dropped;
        gap = 0;
    }
    const int64_t tolerance = std::max<int64_t>(samples.front().duration / 2, audio_rate / 100);
    if (gap < -tolerance) {
        audio_skew += gap;
        gap = 0;
    }
    int rc = VLCMP4_OK;
    if (gap > tolerance) {
        if (audio.codec == VLCMP4_CODEC_AAC) {
            // Whole frames were lost: the gap is a number of them (the millisecond times
            // are not exact). The frame before the gap plays on over it.
            const int64_t frame = samples.front().duration;
            gap = (gap + frame / 2) / frame * frame;
            if (aac_holding) aac_held.duration += gap;
            audio_placed += gap;
        } else {
            Sample silence;
            silence.duration = gap;
            silence.data.assign(size_t(gap) * size_t(audio.channels),
                                audio.codec == VLCMP4_CODEC_G711A ? 0xD5 : 0xFF);
            rc = place_audio(std::move(silence));
        }
    }
    for (Sample& s : samples) {
        if (final_error(rc)) break;
        int r = place_audio(std::move(s));
        if (r != VLCMP4_OK) rc = r;
    }
    return rc;
}

}  // namespace

void* vlcmp4_mux_open(const char* path) {
    if (!path || !*path) return nullptr;
    auto* m = new (std::nothrow) Mux;
    if (!m) return nullptr;
    m->path = path;
    struct stat st {};
    if (::stat(path, &st) != 0 || S_ISREG(st.st_mode)) {
        m->part = base::PendingFile(m->path);
        if (!m->part.ok()) {
            const int e = m->part.error();
            delete m;
            errno = e ? e : EIO;
            return nullptr;
        }
    }
    m->named = m->part.temporary().empty();
    // The "file:" prefix keeps a path from being read as another protocol's URL.
    std::string url = "file:" + (m->part.temporary().empty() ? m->path : m->part.temporary());
    if (int rc = avio_open(&m->pb, url.c_str(), AVIO_FLAG_WRITE); rc < 0) {
        delete m;
        errno = system_error(rc);
        return nullptr;
    }
    return m;
}

int vlcmp4_mux_add_video(void* handle, const VLCMP4_VIDEO_TRACK* t) {
    auto* m = static_cast<Mux*>(handle);
    if (!m || !t || m->has_video || m->header_done) return VLCMP4_ERR_REFUSED;
    if (t->codec != VLCMP4_CODEC_H264 && t->codec != VLCMP4_CODEC_H265) return VLCMP4_ERR_REFUSED;
    // 0 is a size the sender did not know: it is read from the key frame.
    if (t->width < 0 || t->height < 0 || t->width > 16384 || t->height > 16384)
        return VLCMP4_ERR_REFUSED;
    m->video = *t;
    m->rate_given = t->frame_rate > 0 && t->frame_rate <= 1000;
    if (!m->rate_given) m->video.frame_rate = 25;
    if (t->first_payload && t->first_length > 0)
        m->video_extra = parameter_sets(t->first_payload, size_t(t->first_length),
                                        t->codec == VLCMP4_CODEC_H265);
    m->video.first_payload = nullptr;
    m->has_video = true;
    return VLCMP4_OK;
}

int vlcmp4_mux_add_audio(void* handle, const VLCMP4_AUDIO_TRACK* t) {
    auto* m = static_cast<Mux*>(handle);
    if (!m || !t || m->has_audio || m->header_done) return VLCMP4_ERR_REFUSED;
    if (t->codec < VLCMP4_CODEC_G711A || t->codec > VLCMP4_CODEC_AAC) return VLCMP4_ERR_REFUSED;
    if (t->channels < 1 || t->channels > 8) return VLCMP4_ERR_REFUSED;
    m->audio = *t;
    if (t->codec != VLCMP4_CODEC_AAC) {
        // Blocks per second times samples per block; devices send 8 kHz
        // unless they say otherwise.
        long rate = t->frame_rate > 0 && t->first_length > 0
                        ? g711_rate(t->frame_rate, long(t->first_length) / t->channels)
                        : 8000;
        m->audio_rate = (rate >= 4000 && rate <= 96000) ? int(rate) : 8000;
    }
    m->has_audio = true;
    return VLCMP4_OK;
}

int vlcmp4_mux_write(void* handle, const void* data, int length, int, int kind) {
    auto* m = static_cast<Mux*>(handle);
    if (!m || !data || length <= 0) return VLCMP4_ERR_REFUSED;
    const auto* p = static_cast<const uint8_t*>(data);
    if (kind == VLCMP4_KIND_KEY || kind == VLCMP4_KIND_VIDEO) {
        if (!m->has_video) return VLCMP4_ERR_REFUSED;
        Sample s;
        s.video = true;
        s.key = kind == VLCMP4_KIND_KEY;
        s.duration = kVideoTimescale / m->fps();
        s.data.assign(p, p + length);
        return m->take(std::move(s));
    }
    if (kind != VLCMP4_KIND_AUDIO || !m->has_audio) return VLCMP4_ERR_REFUSED;
    std::vector<Sample> samples;
    int rc = m->audio_samples(p, size_t(length), &samples);
    for (Sample& s : samples) {
        rc = m->take(std::move(s));
        if (final_error(rc)) return rc;
    }
    return rc;
}

int vlcmp4_mux_write_timed(void* handle, const void* data, int length, int kind, uint32_t time_ms) {
    auto* m = static_cast<Mux*>(handle);
    if (!m || !data || length <= 0) return VLCMP4_ERR_REFUSED;
    const auto* p = static_cast<const uint8_t*>(data);
    if (kind == VLCMP4_KIND_AUDIO) {
        if (!m->has_audio) return VLCMP4_ERR_REFUSED;
        if (int rc = m->stopped()) return rc;
        std::vector<Sample> samples;
        int rc = m->audio_samples(p, size_t(length), &samples);
        return samples.empty() ? rc : m->timed_audio(std::move(samples), time_ms);
    }
    if (kind != VLCMP4_KIND_KEY && kind != VLCMP4_KIND_VIDEO) return VLCMP4_ERR_REFUSED;
    if (!m->has_video) return VLCMP4_ERR_REFUSED;
    if (int rc = m->stopped()) return rc;
    Sample s;
    s.video = true;
    s.key = kind == VLCMP4_KIND_KEY;
    s.data.assign(p, p + length);
    return m->timed_video(std::move(s), time_ms, false);
}

int vlcmp4_mux_write_at(void* handle, const void* data, int length, int kind, int64_t dts,
                        int64_t pts, int64_t duration) {
    auto* m = static_cast<Mux*>(handle);
    if (!m || !data || length <= 0) return VLCMP4_ERR_REFUSED;
    const bool video = kind == VLCMP4_KIND_KEY || kind == VLCMP4_KIND_VIDEO;
    if (video ? !m->has_video
              : kind != VLCMP4_KIND_AUDIO || !m->has_audio || m->audio.codec == VLCMP4_CODEC_AAC)
        return VLCMP4_ERR_REFUSED;
    if (int rc = m->stopped()) return rc;
    const auto* p = static_cast<const uint8_t*>(data);
    Sample s;
    s.video = video;
    s.key = kind == VLCMP4_KIND_KEY;
    s.data.assign(p, p + length);
    s.dts = dts;
    s.pts = pts;
    s.timed = true;
    s.duration = duration;
    return m->take(std::move(s));
}

int vlcmp4_mux_error(void* handle) {
    auto* m = static_cast<Mux*>(handle);
    return m && m->failed ? (m->error ? m->error : EIO) : 0;
}

int vlcmp4_mux_close(void* handle) {
    auto* m = static_cast<Mux*>(handle);
    if (!m) return VLCMP4_ERR_REFUSED;
    int rc = m->close();
    const int error = m->error ? m->error : EIO;
    delete m;
    if (rc == VLCMP4_ERR_REFUSED) errno = error;
    return rc;
}
