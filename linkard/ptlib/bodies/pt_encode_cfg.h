// The encoding record (three stream blocks), apart from the PTZ bodies that
// share its codec unit, so that code which also sees the device API's own
// PTZ command record can use it.
#pragma once

#include <cstdint>

struct _NET_DEV_ENCODE_STREAM {
    int32_t EncodeLevel;
    int32_t StreamMixType;
    int32_t FrameRate;
    int32_t IsFrameRatePreferred;
    int32_t IframeInterval;
    int32_t VideoEncodeType;
    int32_t VideoFormat;
    int32_t ImageResolution;
    int32_t QPValue;
    int32_t BitRateType;
    int32_t BitRate;
    int32_t AudioInputMode;
    int32_t AudioEncodeType;
    int32_t HdmiEncAutoAdp;
    int32_t AudioInputGain;
    int32_t AudioOutputGain;
    int32_t IQpValue;
    int32_t PQpValue;
    int32_t GOPMode;
    int32_t AudioDenoise;
};
static_assert(sizeof(_NET_DEV_ENCODE_STREAM) == 80);

struct _NET_DEV_ENCODECFG {
    _NET_DEV_ENCODE_STREAM Main;
    _NET_DEV_ENCODE_STREAM Second;
    _NET_DEV_ENCODE_STREAM Third;
};
static_assert(sizeof(_NET_DEV_ENCODECFG) == 240);
