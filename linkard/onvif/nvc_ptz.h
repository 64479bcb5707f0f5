/*
 * Lets a caller drive a camera through nvc_ptz_control, which takes a filled nvc_ptz_cmd and finds
 * the service address itself, or through the functions that are given the address and token
 * directly. What is read from the device lands in fixed-size records owned by the caller.
 */
#pragma once
// ONVIF PTZ service: continuous moves, stops, presets, the PTZ configuration and preset list.
#include <cstdint>

#include "onvif/nvc_device.h"

// Values up to NVC_PTZ_ZOOM_OUT index the move table in nvc_ptz.cpp, so reordering them means
// reordering that table too. A value after it needs its own case in nvc_ptz_control.
enum {
    NVC_PTZ_UP,
    NVC_PTZ_DOWN,
    NVC_PTZ_LEFT,
    NVC_PTZ_RIGHT,
    NVC_PTZ_LEFT_UP,
    NVC_PTZ_RIGHT_UP,
    NVC_PTZ_LEFT_DOWN,
    NVC_PTZ_RIGHT_DOWN,
    NVC_PTZ_STOP_PANTILT,
    NVC_PTZ_ZOOM_IN,
    NVC_PTZ_ZOOM_OUT,
    NVC_PTZ_STOP_ZOOM,
    NVC_PTZ_PRESET_CALL,
    NVC_PTZ_PRESET_SET,
    NVC_PTZ_PRESET_DEL,
};
// Returned by nvc_ptz_control for a command outside the enum; no request is sent then.
enum { NVC_PTZ_ERR_CMD = -799 };
enum { NVC_STOP_PANTILT = 0x1, NVC_STOP_ZOOM = 0x2 };

struct nvc_ptz_cmd {
    int32_t cmd;
    uint8_t speed;  // tenths: velocity = speed / 10
    // Read for NVC_PTZ_PRESET_CALL and NVC_PTZ_PRESET_DEL.
    char preset_token[64];
    // Read for NVC_PTZ_PRESET_SET, where an empty name is refused.
    char preset_name[64];
};

struct nvc_ptz_configuration {
    char continuous_pan_tilt_space[1024];
    char continuous_zoom_space[1024];
};

struct nvc_preset {
    char name[64];
    char token[64];
};

struct nvc_presets {
    // Slots in use, 0 to 256; a read leaves the slots after them zeroed.
    int32_t count;
    nvc_preset preset[256];
};

int nvc_ptz_control(nvc_device* device, const nvc_ptz_cmd* command, const char* profile_token);
int nvc_ptz_continuous_move(const char* ptz_cap_xaddr, const char* profile_token,
                            const float velocity[3], nvc_device* device);
int nvc_ptz_stop(const char* ptz_cap_xaddr, const char* profile_token, int which,
                 nvc_device* device);
int nvc_ptz_preset_call(const char* ptz_cap_xaddr, const char* profile_token,
                        const char* preset_token, nvc_device* device);
int nvc_ptz_preset_set(const char* ptz_cap_xaddr, const char* profile_token,
                       const char* preset_name, nvc_device* device);
int nvc_ptz_preset_del(const char* ptz_cap_xaddr, const char* profile_token,
                       const char* preset_token, nvc_device* device);

int nvc_get_ptz_configuration(nvc_device* device, nvc_ptz_configuration* conf,
                              const char* profile_token);
int __nvc_get_ptz_configuration(const char* ptz_cap_xaddr, const char* ptz_conf_token,
                                nvc_ptz_configuration* conf, nvc_device* device);
int nvc_get_ptz_presets(nvc_device* device, nvc_presets* presets, const char* profile_token);
int __nvc_get_ptz_presets(const char* ptz_cap_xaddr, const char* profile_token,
                          nvc_presets* presets, nvc_device* device);
void nvc_presets_print(const nvc_presets* presets);
