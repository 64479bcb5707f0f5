/*
 * Plays G.711, 16-bit PCM and AAC sound through ALSA, and captures sound into the same codecs. For
 * playback, FFOpenAudio makes a Player, and FFInputAudio decodes a buffer to interleaved 16-bit
 * samples and writes them to the player's Sink on the caller's thread. For capture,
 * FFOpenAudioSpeak starts a thread that reads blocks, encodes them and hands them to the routine
 * set with FFRegisterSampleCB, until FFCloseAudioSpeak joins it. The device name "null" needs no
 * sound card: playback goes to the observer, and capture delivers silence at the real pace.
 */
#include "audio/voice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace audio {

// The XOR undoes A-law's inversion of the even bits; a set top bit then means positive. 0xD5
// becomes 0x80, segment 0, and gives 8; 0xAA becomes 0xFF and gives (240 + 264) << 6 = 32256. The
// added 8 is half a step, which puts the result in the middle of its interval.
int16_t alaw_to_pcm(uint8_t a) {
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return int16_t((a & 0x80) ? t : -t);
}

// All bits are stored inverted, so after the complement a set top bit means negative. The bias
// 0x84 is added before the shift and taken off after it: 0xFF gives 0, and 0x80 gives (252 << 7) -
// 132 = 32124.
int16_t ulaw_to_pcm(uint8_t u) {
    u = ~u;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

namespace {

// The index of the first upper bound that v does not pass, or 8 when v lies above them all. The
// bounds must ascend.
int segment(int v, const int* ends) {
    for (int i = 0; i < 8; ++i)
        if (v <= ends[i]) return i;
    return 8;
}

}  // namespace

// Works on the upper 13 bits. 1000 gives v = 125, segment 2 and low bits 15, so 0x2F ^ 0xD5 =
// 0xFA, which alaw_to_pcm turns back into 1008.
uint8_t pcm_to_alaw(int16_t s) {
    static const int ends[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int v = s >> 3;
    int mask = 0xD5;
    if (v < 0) {
        mask = 0x55;
        // One's complement rather than negation: -1 to -8 become 0, and -32768 becomes 4095, which
        // still fits the last segment.
        v = -v - 1;
    }
    int seg = segment(v, ends);
    if (seg >= 8) return uint8_t(0x7F ^ mask);
    int a = seg << 4;
    // Segments 0 and 1 have the same step, so both shift by 1.
    a |= seg < 2 ? (v >> 1) & 0x0F : (v >> seg) & 0x0F;
    return uint8_t(a ^ mask);
}

// Works on the upper 14 bits. 1000 gives v = 250, with the bias 283, segment 3 and low bits 1, so
// 0x31 ^ 0xFF = 0xCE, which ulaw_to_pcm turns back into 988.
uint8_t pcm_to_ulaw(int16_t s) {
    static const int ends[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int v = s >> 2;
    int mask = 0xFF;
    if (v < 0) {
        v = -v;
        mask = 0x7F;
    }
    // The limit plus the bias is 8192, one above the last bound, so the loudest samples get
    // segment 8 and the full-scale code below.
    v = std::min(v, 8159) + 0x21;
    int seg = segment(v, ends);
    if (seg >= 8) return uint8_t(0x7F ^ mask);
    return uint8_t(((seg << 4) | ((v >> (seg + 1)) & 0x0F)) ^ mask);
}

namespace {

// Guards the observer and its user pointer, and stays held while the observer runs: an observer
// must not call set_null_sink_observer.
std::mutex g_observer_mutex;
NullSinkObserver g_observer = nullptr;
void* g_observer_user = nullptr;

std::string device_name() {
    const char* d = std::getenv("SUITE_AUDIO_DEVICE");
    return d && *d ? d : "default";
}

// The device opened and set to 16-bit interleaved samples of `rate` and
// `channels`, or null (logged with ALSA's reason).
// Devices whose last opening failed (name and direction), and said why: a device that keeps
// failing (no sound card, and an alarm each second) is said once until it opens again.
std::mutex g_failing_lock;
std::set<std::string> g_failing;  // g_failing_lock

snd_pcm_t* open_pcm(const std::string& name, snd_pcm_stream_t stream, int rate, int channels) {
    route_alsa_errors();
    const char* what = stream == SND_PCM_STREAM_CAPTURE ? "capture" : "playback";
    // The direction belongs to the key: a device that plays but does not record is reported for
    // capture alone.
    const std::string key = std::string(what) + " " + name;
    bool said;
    {
        // Released before the device is opened, so a slow opening does not hold up openings on
        // other threads.
        std::lock_guard<std::mutex> g(g_failing_lock);
        said = g_failing.count(key) != 0;
    }
    auto failed = [&] {
        std::lock_guard<std::mutex> g(g_failing_lock);
        g_failing.insert(key);
    };
    // Lives until the function returns, so it covers setting the parameters as well as the
    // opening.
    std::optional<QuietAlsaLines> quiet;
    if (said) quiet.emplace();
    snd_pcm_t* pcm = nullptr;
    int r = snd_pcm_open(&pcm, name.c_str(), stream, 0);
    if (r < 0) {
        if (!said)
            log_error("open_pcm",
                      "the %s device \"%s\" does not open: %s (said once until it opens)", what,
                      name.c_str(), snd_strerror(r));
        failed();
        return nullptr;
    }
    // The 1 lets ALSA resample when the device lacks this rate; 200000 is the wanted latency in
    // microseconds.
    r = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                           unsigned(channels), unsigned(rate), 1, 200000);
    if (r < 0) {
        if (!said)
            log_error("open_pcm", "the %s device \"%s\" takes no %d Hz %d-channel sound: %s", what,
                      name.c_str(), rate, channels, snd_strerror(r));
        snd_pcm_close(pcm);
        failed();
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_failing_lock);
    // From here a new failure of this device is logged again.
    g_failing.erase(key);
    return pcm;
}

// Where decoded PCM goes.
class Sink {
public:
    virtual ~Sink() = default;
    // `frames` counts samples per channel, so `samples` holds frames times channels values. False
    // means that the sound could not be written.
    virtual bool write(const int16_t* samples, int frames) = 0;
};

class NullSink : public Sink {
public:
    NullSink(int rate, int channels) : rate_(rate), channels_(channels) {}
    bool write(const int16_t* s, int frames) override {
        std::lock_guard<std::mutex> lock(g_observer_mutex);
        if (g_observer) g_observer(s, frames, rate_, channels_, g_observer_user);
        return true;
    }

private:
    int rate_, channels_;
};

class AlsaSink : public Sink {
public:
    ~AlsaSink() override {
        if (pcm_) snd_pcm_close(pcm_);
    }
    bool open(const std::string& name, int rate, int channels) {
        pcm_ = open_pcm(name, SND_PCM_STREAM_PLAYBACK, rate, channels);
        channels_ = channels;
        return pcm_ != nullptr;
    }
    // The device is opened in blocking mode, so this waits until the device has taken the whole
    // buffer, which paces the caller.
    bool write(const int16_t* s, int frames) override {
        while (frames > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, s, snd_pcm_uframes_t(frames));
            if (n < 0) {
                // An underrun after a network pause is normal: recover and go on.
                if (snd_pcm_recover(pcm_, int(n), 1) < 0) return false;
                continue;
            }
            // ALSA counts frames, the pointer samples: 160 stereo frames move it by 320.
            s += n * channels_;
            frames -= int(n);
        }
        return true;
    }

private:
    snd_pcm_t* pcm_ = nullptr;
    int channels_ = 1;
};

std::unique_ptr<Sink> open_sink(int rate, int channels) {
    // Checked here too, because the rate and channels of an AAC stream come from its decoded
    // frames and do not pass format_ok.
    if (rate <= 0 || channels <= 0 || channels > 8) return nullptr;
    std::string name = device_name();
    if (name == "null") return std::make_unique<NullSink>(rate, channels);
    auto s = std::make_unique<AlsaSink>();
    if (!s->open(name, rate, channels)) return nullptr;
    return s;
}

// One playback handle. It has no lock of its own, so calls on the same handle must not overlap.
struct Player {
    ST_FF_AUDIO_FORMAT format{};
    std::unique_ptr<Sink> sink;
    int sink_rate = 0, sink_channels = 0;
    std::vector<int16_t> pcm;
    AVCodecContext* aac = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Player() {
        avcodec_free_context(&aac);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // Opens the sink when there is none or the sound's format has changed; an AAC player gets its
    // first sink here. After a failed opening the sink is null, so the next call tries again.
    bool play(int rate, int channels, const int16_t* s, int frames) {
        if (!sink || rate != sink_rate || channels != sink_channels) {
            sink = open_sink(rate, channels);
            sink_rate = sink ? rate : 0;
            sink_channels = sink ? channels : 0;
            if (!sink) return false;
        }
        return sink->write(s, frames);
    }

    // May stop halfway: the destructor frees whatever was allocated by then.
    bool open_aac() {
        const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_AAC);
        if (!dec) return false;
        aac = avcodec_alloc_context3(dec);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return aac && packet && frame && avcodec_open2(aac, dec, nullptr) == 0;
    }

    // One ADTS frame (or several back to back) to PCM.
    long play_aac(const uint8_t* data, long length) {
        packet->data = const_cast<uint8_t*>(data);
        packet->size = int(length);
        int r = avcodec_send_packet(aac, packet);
        // The packet only borrowed the caller's bytes; no pointer to them may stay behind after
        // the call.
        packet->data = nullptr;
        packet->size = 0;
        if (r < 0) return -1;
        // One packet can yield no frame or several, so the decoder is drained before the next
        // packet is sent.
        while (avcodec_receive_frame(aac, frame) == 0) {
            const int ch = frame->ch_layout.nb_channels, n = frame->nb_samples;
            pcm.resize(size_t(n) * ch);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < ch; ++c) {
                    float v = frame->format == AV_SAMPLE_FMT_FLTP
                                  ? reinterpret_cast<const float*>(frame->data[c])[i]
                              : frame->format == AV_SAMPLE_FMT_S16P
                                  ? reinterpret_cast<const int16_t*>(frame->data[c])[i] / 32768.f
                                  : 0.f;
                    // Clamped first, because decoded floats can pass 1.0 and would overflow 16
                    // bits: 1.2 becomes 32767. The planes are interleaved on the way.
                    pcm[size_t(i) * ch + c] = int16_t(std::lrint(std::clamp(v, -1.f, 1.f) * 32767));
                }
            bool ok = play(frame->sample_rate, ch, pcm.data(), n);
            av_frame_unref(frame);
            if (!ok) return -1;
        }
        return 0;
    }
};

// The lower limits matter later: the channels and the rate are used as divisors.
bool format_ok(const ST_FF_AUDIO_FORMAT* f) {
    return f && f->codec >= FF_AUDIO_G711A && f->codec <= FF_AUDIO_AAC && f->channels >= 1 &&
           f->channels <= 8 && f->sample_rate > 0 && f->sample_rate <= 192000;
}

// Captured PCM to AAC in ADTS frames, for talk to devices that take AAC.
class AacEncoder {
public:
    ~AacEncoder() {
        avcodec_free_context(&ctx_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }

    bool open(int rate, int channels) {
        static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};
        // The position in this table is the rate index that the ADTS header carries: 8000 Hz is
        // 11. The header has three bits for the channels, hence the limit of 7.
        for (rate_index_ = 0; rate_index_ < 13 && rates[rate_index_] != rate;) ++rate_index_;
        if (rate_index_ == 13 || channels > 7) return false;
        const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!enc || !(ctx_ = avcodec_alloc_context3(enc))) return false;
        ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx_->sample_rate = rate;
        av_channel_layout_default(&ctx_->ch_layout, channels);
        ctx_->bit_rate = 16000 * channels;
        ctx_->profile = FF_PROFILE_AAC_LOW;
        if (avcodec_open2(ctx_, enc, nullptr) < 0) return false;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!frame_ || !packet_) return false;
        // The sample count, format and layout must be set before av_frame_get_buffer, which sizes
        // the planes by them.
        frame_->nb_samples = ctx_->frame_size;
        frame_->format = ctx_->sample_fmt;
        frame_->sample_rate = rate;
        if (av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout) < 0) return false;
        channels_ = channels;
        return av_frame_get_buffer(frame_, 0) == 0;
    }

    // Queues interleaved samples; `emit` gets each finished ADTS frame.
    template <class Emit>
    void encode(const int16_t* s, size_t samples, Emit emit) {
        // `samples` counts the values of all channels. What does not fill a frame waits for the
        // next call: with 1024-sample frames and blocks of 320 mono samples, the fourth call sends
        // one frame and keeps 256.
        pending_.insert(pending_.end(), s, s + samples);
        const size_t need = size_t(ctx_->frame_size) * channels_;
        size_t used = 0;
        while (pending_.size() - used >= need) {
            // The encoder may still hold the buffer of the previous frame; writing into it
            // directly would change sound already queued.
            if (av_frame_make_writable(frame_) < 0) break;
            for (int c = 0; c < channels_; ++c) {
                auto* plane = reinterpret_cast<float*>(frame_->data[c]);
                for (int i = 0; i < ctx_->frame_size; ++i)
                    plane[i] = pending_[used + size_t(i) * channels_ + c] / 32768.f;
            }
            frame_->pts = pts_;
            pts_ += ctx_->frame_size;
            used += need;
            if (avcodec_send_frame(ctx_, frame_) < 0) break;
            while (avcodec_receive_packet(ctx_, packet_) == 0) {
                // The length in the header includes its own 7 bytes and is spread over bytes 3 to
                // 5: a packet of 200 bytes gives 207, so byte 4 is 25 and the top three bits of
                // byte 5 are 7.
                const size_t len = 7 + size_t(packet_->size);
                out_.resize(len);
                out_[0] = 0xFF;
                out_[1] = 0xF1;                                                 // MPEG-4, no CRC
                out_[2] = uint8_t(1 << 6 | rate_index_ << 2 | channels_ >> 2);  // AAC LC
                out_[3] = uint8_t((channels_ & 3) << 6 | len >> 11);
                out_[4] = uint8_t(len >> 3);
                // The low five bits and the 0xFC after them set the buffer fullness field to all
                // ones, the mark of a variable bit rate.
                out_[5] = uint8_t((len & 7) << 5 | 0x1F);
                out_[6] = 0xFC;
                std::memcpy(out_.data() + 7, packet_->data, size_t(packet_->size));
                av_packet_unref(packet_);
                // out_ is reused for the next packet, so the receiver must copy what it wants to
                // keep.
                emit(out_);
            }
        }
        pending_.erase(pending_.begin(), pending_.begin() + long(used));
    }

private:
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int rate_index_ = 0, channels_ = 1;
    int64_t pts_ = 0;
    std::vector<int16_t> pending_;
    std::vector<uint8_t> out_;
};

// One capture handle. The thread reads format, aac and pcm without a lock, so they are set before
// it starts; the routine and its user value are atomic because they may change while it runs.
struct Capture {
    ST_FF_AUDIO_FORMAT format{};
    AacEncoder aac;
    std::atomic<FFSampleCB> routine{nullptr};
    std::atomic<unsigned long> user{0};
    snd_pcm_t* pcm = nullptr;
    std::jthread thread;

    void run(std::stop_token stop) {
        const int channels = format.channels;
        // The block size is in bytes of 16-bit PCM whatever the codec: 320 bytes of mono are 160
        // frames, or 20 ms at 8000 Hz, and leave as 160 bytes of G.711. A block smaller than one
        // frame is raised to one.
        const int frames = std::max(1, format.block / (2 * channels));
        std::vector<int16_t> in(size_t(frames) * channels);
        std::vector<uint8_t> out;
        const auto period =
            std::chrono::microseconds(int64_t(frames) * 1000000 / format.sample_rate);
        auto next = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            if (pcm) {
                snd_pcm_sframes_t n = snd_pcm_readi(pcm, in.data(), snd_pcm_uframes_t(frames));
                if (n < 0) {
                    // After an overrun the block is read again; an error that ALSA cannot recover
                    // from ends the thread, and the routine is not called any more.
                    if (snd_pcm_recover(pcm, int(n), 1) < 0) break;
                    continue;
                }
            } else {
                // Counted from the previous deadline rather than from now, so the time spent in
                // the routine does not add up to a drift.
                next += period;
                std::this_thread::sleep_until(next);
                std::fill(in.begin(), in.end(), int16_t(0));
            }
            if (format.codec == FF_AUDIO_AAC) {
                aac.encode(in.data(), in.size(), [&](const std::vector<uint8_t>& adts) {
                    // Loaded once, so that the pointer tested is the pointer called, even if
                    // another thread clears it in between.
                    if (FFSampleCB r = routine.load())
                        r(const_cast<uint8_t*>(adts.data()), adts.size(), user.load());
                });
                continue;
            }
            if (format.codec == FF_AUDIO_PCM16) {
                out.assign(reinterpret_cast<uint8_t*>(in.data()),
                           reinterpret_cast<uint8_t*>(in.data() + in.size()));
            } else {
                out.resize(in.size());
                for (size_t i = 0; i < in.size(); ++i)
                    out[i] =
                        format.codec == FF_AUDIO_G711A ? pcm_to_alaw(in[i]) : pcm_to_ulaw(in[i]);
            }
            // Runs on the capture thread, and the buffer is overwritten by the next block. A slow
            // routine delays the next read.
            if (FFSampleCB r = routine.load()) r(out.data(), out.size(), user.load());
        }
    }
};

}  // namespace

// Waits for a running observer call to end, so once this returns the old observer and its user
// pointer are no longer used.
void set_null_sink_observer(NullSinkObserver observer, void* user) {
    std::lock_guard<std::mutex> lock(g_observer_mutex);
    g_observer = observer;
    g_observer_user = user;
}

}  // namespace audio

using audio::Capture;
using audio::Player;

void* FFOpenAudio(const ST_FF_AUDIO_FORMAT* format) {
    if (!audio::format_ok(format)) return nullptr;
    auto p = std::unique_ptr<Player>(new (std::nothrow) Player);
    if (!p) return nullptr;
    p->format = *format;
    if (format->codec == FF_AUDIO_AAC) {
        // The stream's own rate and channels are known with the first frame.
        if (!p->open_aac()) return nullptr;
    } else {
        p->sink = audio::open_sink(format->sample_rate, format->channels);
        if (!p->sink) return nullptr;
        p->sink_rate = format->sample_rate;
        p->sink_channels = format->channels;
    }
    return p.release();
}

long FFInputAudio(void* handle, const void* data, long length) {
    auto* p = static_cast<Player*>(handle);
    // The upper limit of 16 MiB keeps the length and frame count within int for the casts further
    // on.
    if (!p || !data || length <= 0 || length > (1 << 24)) return -1;
    const auto* b = static_cast<const uint8_t*>(data);
    const auto& f = p->format;
    if (f.codec == FF_AUDIO_AAC) return p->play_aac(b, length);
    size_t samples = f.codec == FF_AUDIO_PCM16 ? size_t(length) / 2 : size_t(length);
    // Drops a trailing incomplete frame: 7 bytes of stereo PCM are 3 samples, of which 2 are
    // played.
    samples -= samples % f.channels;
    p->pcm.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
        if (f.codec == FF_AUDIO_PCM16)
            std::memcpy(&p->pcm[i], b + 2 * i, 2);
        else
            p->pcm[i] =
                f.codec == FF_AUDIO_G711A ? audio::alaw_to_pcm(b[i]) : audio::ulaw_to_pcm(b[i]);
    }
    return p->play(f.sample_rate, f.channels, p->pcm.data(), int(samples / f.channels)) ? 0 : -1;
}

void FFCloseAudio(void* handle) { delete static_cast<Player*>(handle); }

void* FFOpenAudioSpeak(const ST_FF_AUDIO_FORMAT* format) {
    if (!audio::format_ok(format) || format->block < 2) return nullptr;
    auto c = std::unique_ptr<Capture>(new (std::nothrow) Capture);
    if (!c) return nullptr;
    c->format = *format;
    // The encoder comes before the device, so a rate or channel count it does not take fails
    // without touching the sound card.
    if (format->codec == FF_AUDIO_AAC && !c->aac.open(format->sample_rate, format->channels))
        return nullptr;
    std::string name = audio::device_name();
    if (name != "null") {
        c->pcm =
            audio::open_pcm(name, SND_PCM_STREAM_CAPTURE, format->sample_rate, format->channels);
        if (!c->pcm) return nullptr;
    }
    // Started last, when the fields that run() reads are in place. The bare pointer holds because
    // FFCloseAudioSpeak joins the thread before it deletes the object.
    c->thread = std::jthread([p = c.get()](std::stop_token stop) { p->run(stop); });
    return c.release();
}

int FFRegisterSampleCB(void* handle, FFSampleCB routine, unsigned long user) {
    auto* c = static_cast<Capture*>(handle);
    if (!c) return -1;
    // Stored before the routine, so the first call of a newly set routine already finds its user
    // value.
    c->user = user;
    c->routine = routine;
    return 0;
}

void FFCloseAudioSpeak(void* handle) {
    auto* c = static_cast<Capture*>(handle);
    if (!c) return;
    // The order matters: the stop request makes the loop end, dropping the stream keeps a waiting
    // read from holding up the join, and the device is closed once the thread no longer uses it.
    // The routine must not call this function, since the thread would then join itself.
    c->thread.request_stop();
    if (c->pcm) snd_pcm_drop(c->pcm);
    if (c->thread.joinable()) c->thread.join();
    if (c->pcm) snd_pcm_close(c->pcm);
    delete c;
}
