// Talk audio: G.711, the capture-and-send object, the player of received
// audio, and the audio exports over the process-wide talk state.
//
// Lock order: g_talk.mutex (the process's sender and play slot), then a
// sender's own lock. No user callback runs under either.
#include "link_audio.h"

#include <cstring>
#include <ctime>

#include "audio/voice.h"
#include "stravik_log.h"

namespace strav {

// Captured sound and received sound take separate paths through this code. The audio layer's
// callback hands PCM to deliver, which cuts it into blocks, lets a target encode each and writes
// the result to the link. Received blocks come in through CKiroPlayAudio, are held briefly by the
// player, then decoded and given to the output. Both paths rest on the G.711 converters below and
// on one Talk object, whose lock decides who may start, use or end a capture or the play slot.
int g711_encode(size_t pcm_bytes, const g711_state& state, uint8_t* out, const uint8_t* pcm) {
    if (state.codec != kCodecG711A && state.codec != kCodecG711U) return -1;
    size_t samples = pcm_bytes / 2;
    for (size_t i = 0; i < samples; ++i) {
        // Low byte first, read bytewise so the buffer needs no alignment: 0x34, 0x12 gives 0x1234.
        // An odd last byte is ignored.
        int16_t s = int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8);
        out[i] = state.codec == kCodecG711A ? audio::pcm_to_alaw(s) : audio::pcm_to_ulaw(s);
    }
    return int(samples);
}

// Each input byte becomes two, so pcm needs room for 2 * count bytes.
int g711_decode(const g711_state& state, const uint8_t* in, size_t count, uint8_t* pcm) {
    if (state.codec != kCodecG711A && state.codec != kCodecG711U) return -1;
    for (size_t i = 0; i < count; ++i) {
        int16_t s =
            state.codec == kCodecG711A ? audio::alaw_to_pcm(in[i]) : audio::ulaw_to_pcm(in[i]);
        pcm[2 * i] = uint8_t(s);
        pcm[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
    }
    return int(count * 2);
}

size_t g711_prefix(const uint8_t* block, size_t length) {
    // The length is tested first, so block[2] is never read from a shorter block. The third byte
    // must be 160 for 324 bytes (160 * 2 = 320) and 240 for 484.
    if ((length == 324 || length == 484) && size_t(block[2]) * 2 == length - 4) return 4;
    return 0;
}

// ---- audio_sender ----

audio_sender::audio_sender() = default;

audio_sender::~audio_sender() { close(); }

bool audio_sender::open() {
    if (capture_) return true;
    ST_FF_AUDIO_FORMAT format{FF_AUDIO_PCM16, 1, 8000, 16, int32_t(kTalkBlockBytes)};
    capture_ = FFOpenAudioSpeak(&format);
    if (!capture_) {
        stravik_log("audio_sender_open capture device failed\n");
        return false;
    }
    return true;
}

bool audio_sender::start() {
    if (!capture_) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the callback is registered, because deliver discards whatever arrives while
        // this is false.
        running_ = true;
    }
    return FFRegisterSampleCB(capture_, on_captured, reinterpret_cast<unsigned long>(this)) == 0;
}

// Targets of one Kind share a group and thus one encoding. The pointer is kept, not owned, so the
// target must outlive its stay here. No group is ever left empty, which every front() call relies
// on.
int audio_sender::add_target(IAudioTarget* target) {
    if (!target) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& group : groups_) {
        if (group.front()->Kind() != target->Kind()) continue;
        for (IAudioTarget* t : group)
            if (t->IsSame(*target)) return 0;
        group.push_back(target);
        return 1;
    }
    groups_.push_back({target});
    return 1;
}

int audio_sender::remove_target(const IAudioTarget* target) {
    if (!target) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto g = groups_.begin(); g != groups_.end(); ++g) {
        if (g->front()->Kind() != target->Kind()) continue;
        for (auto t = g->begin(); t != g->end(); ++t) {
            if (!(*t)->IsSame(*target)) continue;
            g->erase(t);
            // Erasing invalidates g, so the loop must be left at once.
            if (g->empty()) groups_.erase(g);
            return 1;
        }
    }
    return 0;
}

// Taking the lock waits for a deliver under way; once this returns, later callbacks touch no
// target. The partial block goes too, so old sound cannot lead a later start.
void audio_sender::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    groups_.clear();
    pending_.clear();
}

// Must be called without mutex_ held: the capture thread needs it in deliver, and the join would
// never end.
void audio_sender::close() {
    if (!capture_) return;
    FFRegisterSampleCB(capture_, nullptr, 0);
    FFCloseAudioSpeak(capture_);  // joins the capture thread
    capture_ = nullptr;
}

uint64_t audio_sender::blocks_sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_sent_;
}

int audio_sender::on_captured(void* data, unsigned long length, unsigned long user) {
    reinterpret_cast<audio_sender*>(user)->deliver(static_cast<const uint8_t*>(data), length);
    return 0;
}

void audio_sender::deliver(const uint8_t* pcm, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    pending_.insert(pending_.end(), pcm, pcm + length);
    uint8_t encoded[kTalkBlockBytes];
    // Captures need not match the block size: 1500 bytes send one block of 960 and leave 540,
    // which the next 420 complete.
    while (pending_.size() >= kTalkBlockBytes) {
        for (auto& group : groups_) {
            IAudioTarget* first = group.front();
            int n = first->Encode(pending_.data(), kTalkBlockBytes, encoded);
            first->OnEncoded(codec_kind_);
            if (n <= 0) continue;
            for (size_t i = 0; i < group.size(); ++i) {
                if (CKiroWriteData(link_, encoded, uint32_t(n), 1, codec_kind_, hdr6_, 0,
                                   uint32_t(time(nullptr)), 0, 0))
                    ++blocks_sent_;
            }
        }
        // Removed only after every group has had the block; a write that was not accepted is not
        // repeated.
        pending_.erase(pending_.begin(), pending_.begin() + kTalkBlockBytes);
    }
}

// ---- audio_player ----

audio_player::~audio_player() {
    if (out_) FFCloseAudio(out_);
}

bool audio_player::open() {
    if (out_) return true;
    ST_FF_AUDIO_FORMAT format{FF_AUDIO_PCM16, 1, 8000, 16, 960};
    out_ = FFOpenAudio(&format);
    return out_ != nullptr;
}

bool audio_player::write(const uint8_t* block, size_t length) {
    if (!block || length == 0 || length > kMaxPlayBlock) {
        stravik_log("audio_player_write block of %zu bytes refused\n", length);
        return false;
    }
    // The first three blocks are only stored. The fourth ends the holding for the life of this
    // player, plays the three in order and then itself.
    if (holding_) {
        if (held_.size() < size_t(kHeldBlocks)) {
            held_.emplace_back(block, block + length);
            return true;
        }
        holding_ = false;
        for (const auto& b : held_) play(b.data(), b.size());
        held_.clear();
    }
    return play(block, length);
}

bool audio_player::play(const uint8_t* block, size_t length) {
    size_t skip = g711_prefix(block, length);
    // Large enough only because write refuses blocks over kMaxPlayBlock.
    uint8_t pcm[2 * kMaxPlayBlock];
    g711_state state{codec_};
    int n = g711_decode(state, block + skip, length - skip, pcm);
    if (n <= 0) return false;
    return out_ && FFInputAudio(out_, pcm, n) == 0;
}

// ---- process-wide talk state ----

namespace {

struct Talk {
    std::mutex mutex;                      // guards every field below
    std::unique_ptr<audio_sender> sender;  // while a capture runs
    CDuvAudioTarget target;
    bool slot = false;                     // a play slot exists
    std::unique_ptr<audio_player> player;  // the slot's player, when it opened
    int owner_key = 0;
    int codec = kCodecG711A;
    // Separate from mutex, so a plain conversion does not wait while a device is opened under the
    // talk lock.
    std::mutex codec_mutex;  // guards the two codec states
    g711_state decoder, encoder;
};

Talk& talk() {
    static Talk* t = new Talk;  // used until the process ends
    return *t;
}

}  // namespace

bool talk_sender_active() {
    std::lock_guard<std::mutex> lock(talk().mutex);
    return talk().sender != nullptr;
}

void talk_sender_stop() {
    std::unique_ptr<audio_sender> sender;
    {
        std::lock_guard<std::mutex> lock(talk().mutex);
        // Moving the sender out under the lock gives it to one caller; a second finds null and
        // returns.
        sender = std::move(talk().sender);
        if (!sender) return;
        sender->remove_target(&talk().target);
        sender->stop();
    }
    // Closing joins the capture thread, which may be waiting for the data
    // queue: done without the talk lock.
    sender->close();
}

}  // namespace strav

using namespace strav;

extern "C" {

int CAudioDecode(const uint8_t* data, int data_len, uint8_t* pcm, int codec) {
    g711_state state;
    {
        std::lock_guard<std::mutex> lock(talk().codec_mutex);
        talk().decoder.codec = codec;
        // Working on a copy keeps this call's codec even if another thread sets a different one
        // meanwhile. A 324-byte block with its prefix gives 320 samples, 640 bytes.
        state = talk().decoder;
    }
    if (data_len <= 0 || !data || !pcm) return data_len == 0 ? 0 : -1;
    size_t skip = g711_prefix(data, size_t(data_len));
    return g711_decode(state, data + skip, size_t(data_len) - skip, pcm);
}

int CAudioEncode(const uint8_t* pcm, int pcm_len, uint8_t* out, int codec) {
    g711_state state;
    {
        std::lock_guard<std::mutex> lock(talk().codec_mutex);
        talk().encoder.codec = codec;
        state = talk().encoder;
    }
    if (pcm_len <= 0 || !pcm || !out) return pcm_len == 0 ? 0 : -1;
    return g711_encode(size_t(pcm_len), state, out, pcm);
}

int CKiroStartCaptureAudioAndSend(stravik* link, int hdr6, int codec) {
    Talk& t = talk();
    std::lock_guard<std::mutex> lock(t.mutex);
    // A second capture while one runs would leave the first capturing for
    // good: refused.
    if (t.sender) {
        stravik_log("KiroStartCaptureAudioAndSend capture already running\n");
        return -1;
    }
    // Safe to change here, since no sender exists that could be encoding with the target.
    t.target.bind(link);
    t.target.set_codec(kCodecG711A);
    auto sender = std::make_unique<audio_sender>();
    if (!sender->open()) return -1;
    // deliver reads these three fields, and their setters take no lock, so they are set before
    // start.
    sender->set_link(link);
    sender->set_hdr6(hdr6);
    sender->set_codec_kind(codec);
    sender->start();
    int added = sender->add_target(&t.target);
    t.sender = std::move(sender);
    return added;
}

int CKiroInitAudioAndPlay(int owner_key, int codec) {
    Talk& t = talk();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.slot) return -1;
    // The slot is taken even if the output fails to open: the call still returns 0, and a second
    // one gets -1 until CKiroUnInitAudioAndPlay.
    t.slot = true;
    t.codec = codec;
    t.owner_key = owner_key;
    auto player = std::make_unique<audio_player>();
    player->set_codec(codec);
    if (player->open())
        t.player = std::move(player);
    else
        stravik_log("KiroInitAudioAndPlay audio output failed; nothing will be played\n");
    return 0;
}

void CKiroPlayAudio(int owner_key, const stravik_frame* frame, int codec) {
    Talk& t = talk();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Frames under a key other than the slot's are silently ignored.
    if (!frame || !t.slot || owner_key != t.owner_key) return;
    t.codec = codec;
    if (!t.player) return;
    t.player->set_codec(codec);
    t.player->write(frame->data, frame->data_len);
}

int CKiroUnInitAudioAndPlay(void) {
    Talk& t = talk();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Destroying the player closes the output and drops blocks still held; the lock keeps
    // CKiroPlayAudio out meanwhile.
    t.player.reset();
    t.slot = false;
    t.owner_key = 0;
    return 0;
}

}  // extern "C"
