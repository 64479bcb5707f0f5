// The intercom object: plays the talk audio a device sends and hands every
// captured microphone block to its owner as an audio frame.
#pragma once

#include <mutex>
#include <vector>

#include "audio/voice.h"
#include "vexel.h"

class CIntercomObjImple : public IIntercomObj {
public:
    CIntercomObjImple() = default;
    ~CIntercomObjImple() override;

    void Open(INTERCOM_AUDIO_FORMAT* format) override;
    void SetCallback(IntercomAudioCB callback, void* user) override;
    void InputAudio(const void* data, int length) override;
    void Close() override;

    // The audio library's capture routine; `user` is the object.
    static int OnCapturedSamples(void* data, unsigned long length, unsigned long user);

private:
    int Captured(const void* data, unsigned long length);

    ST_FF_AUDIO_FORMAT format_{};
    // Guards the callback, the header and the buffer against the capture
    // thread.
    std::mutex mutex_;
    IntercomAudioCB callback_ = nullptr;
    void* user_ = nullptr;
    _NET_DEV_MEDIA_FRAME header_{};
    std::vector<uint8_t> buffer_;
    void* playback_ = nullptr;
    void* capture_ = nullptr;
};
