// Audio play and capture for the media stack: blocks of G.711 A-law or
// µ-law, 16-bit PCM or AAC (ADTS) in, sound out; microphone blocks out.
//
// The output device is ALSA's "default", or the device named by the
// environment variable SUITE_AUDIO_DEVICE; the name "null" selects a device
// that plays nothing and captures silence in real time (tests, headless
// machines).
#pragma once

#include <cstdint>

// Codec numbers of ST_FF_AUDIO_FORMAT.
enum { FF_AUDIO_G711A = 1, FF_AUDIO_G711U = 2, FF_AUDIO_PCM16 = 3, FF_AUDIO_AAC = 4 };

#pragma pack(push, 1)
struct ST_FF_AUDIO_FORMAT {
    int32_t codec;  // FF_AUDIO_*
    uint16_t channels;
    int32_t sample_rate;
    int32_t bits;
    int32_t block;  // bytes per block
};
#pragma pack(pop)
static_assert(sizeof(ST_FF_AUDIO_FORMAT) == 18);

// Called on the capture thread with each captured, encoded block.
typedef int (*FFSampleCB)(void* data, unsigned long length, unsigned long user);

// Playback handle, or null when the format is unusable or the device does not open.
void* FFOpenAudio(const ST_FF_AUDIO_FORMAT* format);
// Plays one block: 0, or -1 for a bad handle or data the codec cannot decode.
long FFInputAudio(void* handle, const void* data, long length);
void FFCloseAudio(void* handle);

// Capture handle, or null. Captured blocks are `block` bytes of 16-bit PCM
// before encoding; AAC is delivered as ADTS frames of 1024 samples each.
void* FFOpenAudioSpeak(const ST_FF_AUDIO_FORMAT* format);
int FFRegisterSampleCB(void* handle, FFSampleCB routine, unsigned long user);
void FFCloseAudioSpeak(void* handle);

namespace audio {

// G.711, one byte per sample.
int16_t alaw_to_pcm(uint8_t a);
int16_t ulaw_to_pcm(uint8_t u);
uint8_t pcm_to_alaw(int16_t s);
uint8_t pcm_to_ulaw(int16_t s);

// What the null device played, for tests: interleaved samples with their
// rate and channel count. Set to null to stop observing.
using NullSinkObserver = void (*)(const int16_t* samples, int frames, int rate, int channels,
                                  void* user);
void set_null_sink_observer(NullSinkObserver observer, void* user);

}  // namespace audio
