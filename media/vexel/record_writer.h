// The record writer: turns 32-byte-header frames into an MP4 file through
// the platform multiplexer. The file starts at the first video key frame;
// the audio track is declared by the first audio frame of a known codec.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/media_frame.h"

class IRecordWriter {
public:
    virtual void SetOption(intptr_t) {}
    virtual int Open(const char* path, const char* mode) = 0;
    virtual int WriteHeader(const void* data, int length) = 0;
    // Payload bytes written; 0 when the frame was not written; -1 when the
    // file can no longer be written (the recording should stop).
    virtual int WriteFrame(_NET_DEV_MEDIA_FRAME* frame, int total_length) = 0;
    virtual int Close() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IRecordWriter() = default;
};

class CRawDataToMP4 : public IRecordWriter {
public:
    // Audio frames held while no video frame has been seen; after this many
    // the stream counts as audio only and the file is written without video.
    static constexpr int kAudioOnlyAfter = 50;

    int Open(const char* path, const char* mode) override;
    int WriteHeader(const void* data, int length) override;
    int WriteFrame(_NET_DEV_MEDIA_FRAME* frame, int total_length) override;
    // 0, or -1 when the file could not be completed.
    int Close() override;
    void Release() override;

private:
    ~CRawDataToMP4() override;
    int WriteAudio(_NET_DEV_MEDIA_FRAME* frame);
    int Emit(const uint8_t* data, uint32_t length, int kind, uint32_t time_ms);
    void FlushHeldAudio();

    void* mux_ = nullptr;
    int video_pending_ = 0;
    int audio_pending_ = 1;
    bool audio_only_ = false;
    bool seen_video_ = false;
    struct Held {
        _NET_DEV_MEDIA_FRAME header;
        std::vector<uint8_t> payload;
    };
    std::vector<Held> held_audio_;
};
