#pragma once
// ONVIF media service: stream and snapshot URIs, video and audio encoder configurations.
#include <cstddef>
#include <cstdint>

#include "onvif/nvc_device.h"

struct nvc_video_enc_conf {
    int32_t enc_type;  // 0 JPEG, 1 MPEG4, 2 H264
    struct {
        uint16_t width;
        uint16_t height;
    } resolution;
    uint16_t frame_rate;
    uint16_t bitrate;
    uint16_t quality;  // 0 best .. 5 worst, from quality_value (read only: the write sends that)
    uint16_t gov_length;
    uint16_t level;  // H.264 profile: 0 Baseline, 1 Main, 2 Extended, 3 High
    // The device's own Quality, on its own scale (the QualityRange of its encoder options),
    // read and written exactly as it is.
    float quality_value;
};

// The Quality an encoder takes: the QualityRange of its options.
struct nvc_quality_range {
    float min;
    float max;
};

struct nvc_audio_enc_conf {
    int32_t enc_type;  // 0 G711, 1 G726, 2 AAC
};

int nvc_get_media_url(nvc_device* device, const char* profile_token, char url[256]);
int nvc_get_snap_url(nvc_device* device, const char* profile_token, char* url, int size);
int nvc_get_video_enc_configuration(nvc_device* device, nvc_video_enc_conf* conf,
                                    const char* profile_token);
int nvc_set_video_enc_configuration(nvc_device* device, nvc_video_enc_conf* conf,
                                    const char* profile_token);
int nvc_get_audio_enc_configuration(nvc_device* device, nvc_audio_enc_conf* conf,
                                    const char* profile_token);
// The QualityRange of the profile's video encoder (GetVideoEncoderConfigurationOptions with
// its encoder and profile tokens). A device that answers with a fault, without a range or
// with Max not above Min is taken to use 0 to 100; only a request that gets no answer fails.
int nvc_get_video_enc_quality_range(nvc_device* device, nvc_quality_range* range,
                                    const char* profile_token);

int __nvc_get_stream_url(const char* media_cap_xaddr, const char* profile_token, char url[256],
                         nvc_device* device);
int __nvc_get_snap_url(const char* media_cap_xaddr, const char* profile_token, char* url, int size,
                       nvc_device* device);
int __nvc_get_video_enc_configuration(const char* media_cap_xaddr, const char* video_enc_token,
                                      nvc_video_enc_conf* conf, nvc_device* device);
int __nvc_set_video_enc_configuration(const char* media_cap_xaddr, const char* video_enc_token,
                                      const char* video_enc_name, const nvc_video_enc_conf* conf,
                                      nvc_device* device);
int __nvc_get_audio_enc_configuration(const char* media_cap_xaddr, const char* audio_enc_token,
                                      nvc_audio_enc_conf* conf, nvc_device* device);

// Quality level (0 best .. 5 worst) of an ONVIF Quality value (0 worst .. 100 best).
uint16_t nvc_quality_level(float quality);

void nvc_video_enc_configuration_print(const nvc_video_enc_conf* conf);
void nvc_audio_enc_configuration_print(const nvc_audio_enc_conf* conf);
