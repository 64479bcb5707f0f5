// The intercom object: plays the talk audio a device sends and hands every
// captured microphone block to its owner as an audio frame.
//
// The owner's callback runs on the capture thread with no lock held; it may
// call SetCallback and InputAudio, but not Close (which waits for that thread).
#pragma once

#include <mutex>
#include <vector>

#include "audio/voice.h"
#include "vexel.h"

class CIntercomObjImple : public IIntercomObj {
public:
    CIntercomObjImple() = default;
    ~CIntercomObjImple() override;

    bool Open(INTERCOM_AUDIO_FORMAT* format) override;
    void SetCallback(IntercomAudioCB callback, void* user) override;
    void InputAudio(const void* data, int length) override;
    void Close() override;

    // The audio library's capture routine; `user` is the object.
    static int OnCapturedSamples(void* data, unsigned long length, unsigned long user);

private:
    int Captured(const void* data, unsigned long length);

    // The owner's thread; the capture thread reads format_ only while it runs.
    ST_FF_AUDIO_FORMAT format_{};
    void* playback_ = nullptr;
    void* capture_ = nullptr;

    std::mutex mutex_;
    IntercomAudioCB callback_ = nullptr;  // mutex_
    void* user_ = nullptr;                // mutex_

    // The capture thread's while it runs; Close frees them after stopping it.
    _NET_DEV_MEDIA_FRAME header_{};
    std::vector<uint8_t> buffer_;
};
