/*
 * Declares two layers: the attribute calls take a device and a profile and use 0 to 255 values,
 * while the double-underscore calls take a service address and a source token and use the device's
 * own floats.
 */
#pragma once
// ONVIF imaging service: brightness, contrast, saturation and sharpness of a profile's video
// source, shown as 0..255 whatever range the device uses.
#include <cstdint>

#include "onvif/nvc_device.h"

struct nvc_imaging_attribute {
    uint8_t brightness;
    uint8_t contrast;
    uint8_t saturation;
    uint8_t sharpness;
};

// A range the device does not report reads 0 at both ends.
struct nvc_imaging_options {
    float brightness_max, brightness_min;
    float contrast_max, contrast_min;
    float saturation_max, saturation_min;
    float sharpness_max, sharpness_min;
};

// In the device's own units, meaningful only next to nvc_imaging_options.
struct nvc_imaging_settings {
    float brightness;
    float contrast;
    float saturation;
    float sharpness;
};

int nvc_get_imaging_attribute(nvc_device* device, nvc_imaging_attribute* attribute,
                              const char* profile_token);
// Writes all four settings, so to change one, start from an attribute that was just read.
int nvc_set_imaging_attribute(nvc_device* device, const nvc_imaging_attribute* attribute,
                              const char* profile_token);

int __nvc_get_imaging_options(const char* imaging_cap_xaddr, const char* video_src_sourcetoken,
                              nvc_imaging_options* options, nvc_device* device);
int __nvc_get_imaging_settings(const char* imaging_cap_xaddr, const char* video_src_sourcetoken,
                               nvc_imaging_settings* settings, nvc_device* device);
int __nvc_set_imaging_settings(const char* imaging_cap_xaddr, const char* video_src_sourcetoken,
                               const nvc_imaging_settings* settings, nvc_device* device);

// Device value to 0..255 for the range [min, max] and back.
uint8_t nvc_imaging_scale(float value, float min, float max);
// Going there and back can differ a little through rounding.
float nvc_imaging_unscale(uint8_t value, float min, float max);

void nvc_imaging_attribute_print(const nvc_imaging_attribute* attribute);
