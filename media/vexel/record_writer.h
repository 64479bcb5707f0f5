// The record writer: turns 32-byte-header frames into an MP4 file through
// the platform multiplexer. The file starts at the first video key frame;
// the audio track is declared by the first audio frame of a known codec.
// Audio that arrives before the first key frame is held: senders send sound ahead of
// the pictures of the same time, so that sound after the first picture came before it;
// at the key frame what is on its clock goes to the multiplexer after it, which leaves
// out what lies before the picture.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "frame/media_frame.h"
#include "frame/start_point.h"

// Results of IRecordWriter::Close.
enum {
    RECORD_CLOSED = 0,       // the file is complete
    RECORD_INCOMPLETE = -1,  // the file could not be completed (what was flushed stays)
    RECORD_NO_FILE = -2,     // nothing was written (no key frame came): no file is left
};

class IRecordWriter {
public:
    virtual void SetOption(intptr_t) {}
    virtual int Open(const char* path, const char* mode) = 0;
    virtual int WriteHeader(const void* data, int length) = 0;
    // Payload bytes written; 0 when the frame was not written; -1 when the
    // file can no longer be written (the recording should stop): it is lost, or the
    // multiplexer would refuse the frame (the file is then whole up to the frame before).
    virtual int WriteFrame(_NET_DEV_MEDIA_FRAME* frame, int total_length) = 0;
    // RECORD_CLOSED, RECORD_INCOMPLETE or RECORD_NO_FILE.
    virtual int Close() = 0;
    // The system's error number (errno) that kept the file from being made (Open), lost it
    // (WriteFrame's -1) or kept it from being completed (Close's RECORD_INCOMPLETE); 0 while
    // none did (a frame the multiplexer refuses ends a recording with none). Kept until the
    // next Open.
    virtual int Error() const { return 0; }
    virtual void Release() = 0;

protected:
    virtual ~IRecordWriter() = default;
};

class CRawDataToMP4 : public IRecordWriter {
public:
    // Audio held while no key frame has been seen: at most this many frames, bytes and
    // milliseconds by their times (the oldest go first). Reached with no video frame at all,
    // the stream counts as audio only and the file is written without video. By time, as a
    // sender's frames may hold one access unit each (an AAC frame is 21 ms at 48 kHz) or many.
    static constexpr size_t kAudioHeldMax = 500;
    static constexpr size_t kAudioHeldBytes = 1u << 20;
    static constexpr int32_t kAudioOnlyAfterMs = 3000;

    int Open(const char* path, const char* mode) override;
    int WriteHeader(const void* data, int length) override;
    int WriteFrame(_NET_DEV_MEDIA_FRAME* frame, int total_length) override;
    int Close() override;
    int Error() const override { return error_; }
    void Release() override;

private:
    ~CRawDataToMP4() override;
    int WriteAudio(_NET_DEV_MEDIA_FRAME* frame);
    int Emit(const uint8_t* data, uint32_t length, int kind, uint32_t time_ms);
    void HoldAudio(const _NET_DEV_MEDIA_FRAME* frame);
    int WriteHeldAudio(uint32_t key_ms);
    void FlushHeldAudio();

    void* mux_ = nullptr;
    int error_ = 0;
    int video_pending_ = 0;
    int audio_pending_ = 1;
    bool audio_only_ = false;
    bool seen_video_ = false;
    media_start_point start_;  // the file's first key picture
    struct Held {
        _NET_DEV_MEDIA_FRAME header;
        std::vector<uint8_t> payload;
    };
    std::deque<Held> held_audio_;
    size_t held_bytes_ = 0;
};
