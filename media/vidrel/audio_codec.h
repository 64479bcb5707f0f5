// A channel's audio output: blocks go to the audio layer, which is reopened
// when the format changes or a block outgrows the opened block size.
#pragma once

#include "audio/voice.h"
#include "vyr_unknown.h"

namespace vidrel {

class CAudioCodec : public IVyrUnknown {
public:
    ~CAudioCodec() override { Close(); }
    // 0, -1 when the audio layer refuses the format, -100 for null.
    int Open(const ST_FF_AUDIO_FORMAT* format);
    // The audio layer's result; -100 when not open or for bad arguments.
    int Input(const ST_FF_AUDIO_FORMAT* format, const void* data, int length);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
    ST_FF_AUDIO_FORMAT format_{};
    bool opened_ = false;  // Open was called at least once
};

}  // namespace vidrel
