// Talk audio both ways, over the project's audio layer (platform/audio: ALSA,
// or its "null" device in tests).
//
// - G.711: g711_encode / g711_decode with a g711_state of codec 101 (A-law)
//   or 103 (mu-law); any other codec gives -1.
// - audio_sender: captures 8 kHz mono 16-bit PCM in 960-byte blocks (60 ms),
//   encodes each with the first target of every target group and sends the
//   result on its link as a talk-audio data frame. The capture runs on the
//   audio layer's thread; the target groups are guarded by the sender's lock.
// - audio_player: decodes received G.711 blocks and plays them; holds back the
//   first 3 blocks. Blocks over 2048 bytes are refused.
//
// The process-wide talk state (one sender, one play slot) lives here too;
// every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "stravik.h"

namespace strav {

constexpr int kCodecG711A = 101;
constexpr int kCodecG711U = 103;
constexpr size_t kTalkBlockBytes = 960;  // 60 ms of 8 kHz 16-bit PCM
constexpr size_t kMaxPlayBlock = 2048;   // longest received block played
constexpr int kHeldBlocks = 3;

struct g711_state {
    int codec = kCodecG711A;
};

// pcm_bytes / 2 samples into out: the bytes written, or -1.
int g711_encode(size_t pcm_bytes, const g711_state& state, uint8_t* out, const uint8_t* pcm);
// One 16-bit sample per byte into pcm: the PCM bytes written, or -1.
int g711_decode(const g711_state& state, const uint8_t* in, size_t count, uint8_t* pcm);
// A 324- or 484-byte block whose third byte times two is its length less 4
// starts with a 4-byte prefix: the offset of its audio (0 or 4).
size_t g711_prefix(const uint8_t* block, size_t length);

// A consumer of captured audio.
class IAudioTarget {
public:
    virtual ~IAudioTarget() = default;
    virtual int Setup(int, int, int) = 0;
    virtual bool IsSame(const IAudioTarget& other) const = 0;
    // Encodes `count` PCM bytes into out (room for count / 2 bytes): the bytes written.
    virtual int Encode(const uint8_t* pcm, size_t count, uint8_t* out) = 0;
    virtual int OnEncoded(int codec) = 0;
    virtual int Kind() const = 0;
    // The link the encoded audio goes to (0: none).
    virtual stravik* Link() const = 0;
};

// The library's one target: G.711 for a link.
class CDuvAudioTarget : public IAudioTarget {
public:
    int Setup(int, int, int) override { return 0; }
    bool IsSame(const IAudioTarget& other) const override {
        return other.Kind() == Kind() && other.Link() == Link();
    }
    int Encode(const uint8_t* pcm, size_t count, uint8_t* out) override {
        return g711_encode(count, state_, out, pcm);
    }
    int OnEncoded(int) override { return 0; }
    int Kind() const override { return 1; }
    stravik* Link() const override { return link_; }

    void bind(stravik* link) { link_ = link; }
    void set_codec(int codec) { state_.codec = codec; }

private:
    g711_state state_;
    stravik* link_ = nullptr;
};

class audio_sender {
public:
    audio_sender();
    ~audio_sender();
    audio_sender(const audio_sender&) = delete;
    audio_sender& operator=(const audio_sender&) = delete;

    // Opens the capture device; false when it cannot be set up.
    bool open();
    // Starts delivering captured blocks to the targets.
    bool start();
    // 1 added, 0 a same target is present already.
    int add_target(IAudioTarget* target);
    // 1 removed, 0 none matched.
    int remove_target(const IAudioTarget* target);
    void stop();   // no more blocks are delivered; the target groups are dropped
    void close();  // the capture device is closed and its thread joined

    void set_link(stravik* link) { link_ = link; }
    void set_codec_kind(int kind) { codec_kind_ = uint8_t(kind); }
    void set_hdr6(int hdr6) { hdr6_ = uint8_t(hdr6); }

    // Blocks sent so far (tests).
    uint64_t blocks_sent() const;

private:
    static int on_captured(void* data, unsigned long length, unsigned long user);
    void deliver(const uint8_t* pcm, size_t length);

    void* capture_ = nullptr;  // the audio layer's capture handle; opened and closed by the owner
    stravik* link_ = nullptr;
    uint8_t codec_kind_ = kCodecG711A;
    uint8_t hdr6_ = 0;
    mutable std::mutex mutex_;
    bool running_ = false;                            // guarded by mutex_
    std::vector<std::vector<IAudioTarget*>> groups_;  // guarded by mutex_
    std::vector<uint8_t> pending_;                    // guarded by mutex_: PCM short of a block
    uint64_t blocks_sent_ = 0;                        // guarded by mutex_
};

class audio_player {
public:
    ~audio_player();
    // Opens the output; false when the device does not open.
    bool open();
    // Plays one received block (held back while fewer than 3 are held).
    // False for a block refused (empty or over 2048 bytes) or not decodable.
    bool write(const uint8_t* block, size_t length);
    void set_codec(int codec) { codec_ = codec; }
    size_t held() const { return held_.size(); }

private:
    bool play(const uint8_t* block, size_t length);

    void* out_ = nullptr;  // the audio layer's player
    int codec_ = kCodecG711A;
    bool holding_ = true;
    std::vector<std::vector<uint8_t>> held_;
};

// Talk state of the process behind CKiroStartTalkback / CKiroStopTalkback.
bool talk_sender_active();
// Ends a running capture-and-send (remove the target, stop, close, destroy).
void talk_sender_stop();

}  // namespace strav
