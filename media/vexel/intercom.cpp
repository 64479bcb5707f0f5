#include "intercom.h"

#include <cstring>

CIntercomObjImple::~CIntercomObjImple() { Close(); }

bool CIntercomObjImple::Open(INTERCOM_AUDIO_FORMAT* format) {
    if (!format) return capture_ != nullptr;
    if (!playback_) {
        format_.codec = format->kind == 0   ? FF_AUDIO_G711A
                        : format->kind == 1 ? FF_AUDIO_G711U
                        : format->kind == 2 ? FF_AUDIO_PCM16
                                            : FF_AUDIO_AAC;
        format_.channels = format->channels;
        format_.sample_rate = format->rate;
        format_.bits = format->bits;
        format_.block = format->block;
        playback_ = FFOpenAudio(&format_);
        if (!playback_) return false;
    }
    if (!capture_) {
        // Talk audio always goes to the device at 8 kHz.
        format_.sample_rate = 8000;
        capture_ = FFOpenAudioSpeak(&format_);
        if (capture_)
            FFRegisterSampleCB(capture_, &CIntercomObjImple::OnCapturedSamples,
                               reinterpret_cast<unsigned long>(this));
    }
    return capture_ != nullptr;
}

void CIntercomObjImple::SetCallback(IntercomAudioCB callback, void* user) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
    user_ = user;
}

void CIntercomObjImple::InputAudio(const void* data, int length) {
    if (playback_ && data && length > 0) FFInputAudio(playback_, data, length);
}

void CIntercomObjImple::Close() {
    // Capture first: no block arrives once the buffer is gone.
    if (capture_) FFCloseAudioSpeak(capture_);
    capture_ = nullptr;
    if (playback_) FFCloseAudio(playback_);
    playback_ = nullptr;
    std::vector<uint8_t>().swap(buffer_);
    header_ = {};
}

int CIntercomObjImple::OnCapturedSamples(void* data, unsigned long length, unsigned long user) {
    auto* self = reinterpret_cast<CIntercomObjImple*>(user);
    return self ? self->Captured(data, length) : 0;
}

int CIntercomObjImple::Captured(const void* data, unsigned long length) {
    IntercomAudioCB callback;
    void* user;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback = callback_;
        user = user_;
    }
    if (!callback || !data || length > 0x7FFFFFFF) return 0;
    // The header and the buffer belong to the capture thread (Close stops it
    // before it frees them), so the owner is called with no lock held.
    header_ = {};
    header_.codec = format_.codec == FF_AUDIO_G711U ? NET_DEV_MEDIA_CODEC_G711U
                    : format_.codec == FF_AUDIO_AAC ? NET_DEV_MEDIA_CODEC_AAC
                                                    : NET_DEV_MEDIA_CODEC_G711A;
    header_.frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    media_frame_set_audio_format(header_, 8, uint8_t(format_.bits), uint8_t(format_.channels));
    // The buffer grows to the largest block and is reused after that.
    if (buffer_.size() < length) buffer_.resize(length);
    std::memcpy(buffer_.data(), data, length);
    header_.length = uint32_t(length);
    header_.data = buffer_.data();
    callback(&header_, NET_DEV_MEDIA_FRAME_HEADER_LEN, user);
    return 1;
}
