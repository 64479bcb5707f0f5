// The Vyr live stream: the device SDK opens the stream of the caller's channel on the
// device's log-in and hands whole frames (ZOLT_FRAME) to the common intake on its
// receive thread. The SDK gives no stream header: the intake gets an empty one before
// the first key frame.
//
// The SDK's frame function reaches the object through its stream handle (the user
// value): a frame after NET_CU_STOP_PREVIEW finds nothing. Each re-open of the SDK's for
// want of media (ZOLT_EV_STREAM_FAIL) reaches the caller as NET_CU_STREAM_NO_MEDIA, found
// by the same handle.
#pragma once

#include <atomic>

#include "RTVideoStreamObjBase.h"

class CVyrDeviceObj;

class CVyrRTVideoStreamObj : public CRTVideoStreamObjBase {
public:
    explicit CVyrRTVideoStreamObj(std::shared_ptr<CVyrDeviceObj> device);
    ~CVyrRTVideoStreamObj() override;

    // The frame header of an SDK frame (`len` bytes: the 32-byte ZOLT_FRAME header and
    // its data); false for a frame that is not queued (skipped, end or unknown kinds, a
    // bad tag or a data length past the frame). `out->data` points into `frame`.
    static bool ToMediaFrame(const void* frame, int len, _NET_DEV_MEDIA_FRAME* out);

protected:
    std::string GetStreamUrl() override;
    bool OpenStream(const std::string& url) override;
    void CloseStream() override;

private:
    static int OnFrame(int stream, void* frame, int len, void* user);

    const std::shared_ptr<CVyrDeviceObj> vyr_;
    int stream_id_ = 0;                     // worker thread only
    std::atomic<bool> header_sent_{false};  // the empty header went ahead of the first key frame
    std::atomic<int> reopens_{0};  // the SDK's re-opens for want of media since the last picture
};
