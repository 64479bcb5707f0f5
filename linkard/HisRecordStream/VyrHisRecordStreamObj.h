// Record playback of a Vyr device: a recorded-stream session of the device SDK (XML wire
// family) over the device's log-in, for the caller's channel and span; its frames
// (ZOLT_FRAME) go through the common intake, pacing and play control of the own-protocol
// playback. The end frame of the recording ends the playback as a normal end (300, 100).
#pragma once

#include <atomic>

#include "HisRecordStreamObj.h"

class CVyrDeviceObj;

class CVyrHisRecordStreamObj : public CQivHisRecordStreamObj {
public:
    explicit CVyrHisRecordStreamObj(std::shared_ptr<CVyrDeviceObj> device);
    ~CVyrHisRecordStreamObj() override;

    // The SDK's time text of a time in seconds since 1970 (UTC, YYYYMMDDhhmmss).
    static std::string SdkTime(uint32_t seconds);

protected:
    bool OpenRecord() override;
    void CloseRecord() override;
    bool RecordCtl(int code, int value) override;
    bool PlaysAnswered() const override { return false; }

private:
    static int OnFrame(int playback, void* frame, int len, void* user);

    const std::shared_ptr<CVyrDeviceObj> vyr_;

    std::mutex session_lock_;
    int session_ = 0;                       // session_lock_; the worker opens and closes it
    std::atomic<bool> header_sent_{false};  // the empty header went ahead of the first key frame
};
