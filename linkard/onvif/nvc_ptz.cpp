/*
 * Turns one PTZ command into one ONVIF request, and reads a profile's PTZ configuration and preset
 * list. nvc_ptz_control checks the profile, takes the service address from the capability record
 * and hands both to the worker for the command; the workers can also be called directly with an
 * address and a token. A worker tests its texts, then sends from a lambda run by nvc_exchange,
 * which frees the SOAP context afterwards, so whatever the caller needs from an answer is copied
 * out inside the lambda.
 */
#include "onvif/nvc_ptz.h"

#include <cstring>

#include "onvif/nvc_soap.h"

namespace {
// Without a capability record the address is empty, which the workers' length tests turn into
// NVC_ERR_ARG. `device` itself must not be null.
const char* xaddr_ptz(const nvc_device* device) {
    return device->capabilities ? device->capabilities->ptz_cap_xaddr : "";
}

// Reads the first character of both texts, so an empty one is reported but neither pointer may be
// null.
bool bad_ptz_args(const char* xaddr, const char* token) {
    if (*xaddr && *token) return false;
    NVC_WARN("parameter(ptz_cap_xaddr:%s or profile_token:%s) length=0", xaddr, token);
    return true;
}

// Direction of each move command: pan, tilt, zoom as multiples of the speed.
struct Move {
    int8_t x, y, z;
};
// Indexed by command value, so the order must follow the enum in nvc_ptz.h. Entry 8, all zeros,
// holds the place of NVC_PTZ_STOP_PANTILT, which has its own case; without it NVC_PTZ_ZOOM_IN (9)
// would pick the zoom-out row.
const Move kMoves[] = {
    {0, 1, 0},   {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {-1, 1, 0}, {1, 1, 0},
    {-1, -1, 0}, {1, -1, 0}, {0, 0, 0},  {0, 0, 1}, {0, 0, -1},
};

// The three preset requests share their argument test, context and failure line; only the
// request sent differs.
enum PresetOp { kCall, kSet, kDel };
// `arg` is a preset name for kSet and a preset token for kCall and kDel. An empty text is refused
// before a context is made.
int preset_request(PresetOp op, const char* xaddr, const char* profile_token, const char* arg,
                   nvc_device* device) {
    if (!*xaddr || !*profile_token || !*arg) {
        if (op == kSet)
            NVC_WARN("parameter(ptz_cap_xaddr:%s or profile_token:%s or preset_name:%s) length=0",
                     xaddr, profile_token, arg);
        else
            NVC_WARN("parameter(ptz_cap_xaddr:%s or profile_token:%s or preset_token:%s) length=0",
                     xaddr, profile_token, arg);
        return NVC_ERR_ARG;
    }
    return nvc_exchange(device, [&](soap* s) -> int {
        if (op == kCall) {
            _tptz__GotoPreset req;
            _tptz__GotoPresetResponse res;
            req.ProfileToken = profile_token;
            req.PresetToken = arg;
            return NVC_CALL(s, device, xaddr, __tptz__GotoPreset, &req, res);
        }
        if (op == kSet) {
            _tptz__SetPreset req;
            _tptz__SetPresetResponse res;
            // PresetName is set by pointer, so the string has to live until the call returns. The
            // answer is not passed on: a caller that needs the new preset's token reads the preset
            // list.
            std::string name = arg;
            req.ProfileToken = profile_token;
            req.PresetName = &name;
            return NVC_CALL(s, device, xaddr, __tptz__SetPreset, &req, res);
        }
        _tptz__RemovePreset req;
        _tptz__RemovePresetResponse res;
        req.ProfileToken = profile_token;
        req.PresetToken = arg;
        return NVC_CALL(s, device, xaddr, __tptz__RemovePreset, &req, res);
    });
}
}  // namespace

// `v` holds the pan, tilt and zoom velocities. A part that is zero is left out of the request:
// {0.3, -0.3, 0} sends PanTilt alone, {0, 0, 1} sends Zoom alone.
int nvc_ptz_continuous_move(const char* xaddr, const char* profile_token, const float v[3],
                            nvc_device* device) {
    if (bad_ptz_args(xaddr, profile_token)) return NVC_ERR_ARG;
    return nvc_exchange(device, [&](soap* s) -> int {
        _tptz__ContinuousMove req;
        _tptz__ContinuousMoveResponse res;
        // The request only points at these three, so they must stay in scope until NVC_CALL
        // returns.
        tt__PTZSpeed velocity;
        tt__Vector2D pan_tilt;
        tt__Vector1D zoom;
        char tok[64];
        nvc_copy(tok, sizeof tok, profile_token);
        req.ProfileToken = tok;
        // One non-zero axis is enough to send the pair: a pure pan carries tilt 0.
        if (v[0] != 0 || v[1] != 0) {
            pan_tilt.x = v[0];
            pan_tilt.y = v[1];
            velocity.PanTilt = &pan_tilt;
        }
        if (v[2] != 0) {
            zoom.x = v[2];
            velocity.Zoom = &zoom;
        }
        req.Velocity = &velocity;
        int e = NVC_CALL(s, device, xaddr, __tptz__ContinuousMove, &req, res);
        return e;
    });
}

// `which` is a mask, so 0x3 stops both movements in one request. A clear bit leaves its element
// out instead of sending false.
int nvc_ptz_stop(const char* xaddr, const char* profile_token, int which, nvc_device* device) {
    if (bad_ptz_args(xaddr, profile_token)) return NVC_ERR_ARG;
    return nvc_exchange(device, [&](soap* s) -> int {
        _tptz__Stop req;
        _tptz__StopResponse res;
        bool yes = true;
        req.ProfileToken = profile_token;
        if (which & NVC_STOP_PANTILT) req.PanTilt = &yes;
        if (which & NVC_STOP_ZOOM) req.Zoom = &yes;
        int e = NVC_CALL(s, device, xaddr, __tptz__Stop, &req, res);
        return e;
    });
}

int nvc_ptz_preset_call(const char* xaddr, const char* profile_token, const char* preset_token,
                        nvc_device* device) {
    return preset_request(kCall, xaddr, profile_token, preset_token, device);
}

int nvc_ptz_preset_set(const char* xaddr, const char* profile_token, const char* preset_name,
                       nvc_device* device) {
    return preset_request(kSet, xaddr, profile_token, preset_name, device);
}

int nvc_ptz_preset_del(const char* xaddr, const char* profile_token, const char* preset_token,
                       nvc_device* device) {
    return preset_request(kDel, xaddr, profile_token, preset_token, device);
}

// Null arguments are refused first, then an unknown profile, then an unknown command, all before a
// request is made. A worker's error is logged and returned unchanged.
int nvc_ptz_control(nvc_device* device, const nvc_ptz_cmd* c, const char* profile_token) {
    if (!device || !c || !profile_token) return NVC_ERR_ARG;
    int err = 0;
    if (!nvc_find_profile(device, profile_token, &err)) return err;
    const char* xaddr = xaddr_ptz(device);
    switch (c->cmd) {
        case NVC_PTZ_STOP_PANTILT:
            err = nvc_ptz_stop(xaddr, profile_token, NVC_STOP_PANTILT, device);
            break;
        case NVC_PTZ_STOP_ZOOM:
            err = nvc_ptz_stop(xaddr, profile_token, NVC_STOP_ZOOM, device);
            break;
        case NVC_PTZ_PRESET_CALL:
            err = nvc_ptz_preset_call(xaddr, profile_token, c->preset_token, device);
            break;
        case NVC_PTZ_PRESET_SET:
            err = nvc_ptz_preset_set(xaddr, profile_token, c->preset_name, device);
            break;
        case NVC_PTZ_PRESET_DEL:
            err = nvc_ptz_preset_del(xaddr, profile_token, c->preset_token, device);
            break;
        default:
            // Stops and presets have their own cases, so only moves (0 to 7, 9 and 10) and values
            // outside the enum, such as 15, arrive here. This test keeps the table index within
            // its 11 entries.
            if (c->cmd < 0 || c->cmd > NVC_PTZ_ZOOM_OUT) {
                NVC_WARN("nvc_ptz_control cmd type(%d) error!", c->cmd);
                return NVC_PTZ_ERR_CMD;
            } else {
                const Move& m = kMoves[c->cmd];
                // Example: NVC_PTZ_LEFT_UP at speed 5 gives v = 0.5 and the velocity {-0.5, 0.5,
                // 0}. At speed 0 the move is still sent, with neither PanTilt nor Zoom.
                float v = float(c->speed / 10.0);
                float velocity[3] = {m.x * v, m.y * v, m.z * v};
                err = nvc_ptz_continuous_move(xaddr, profile_token, velocity, device);
            }
            break;
    }
    if (err != 0)
        NVC_WARN("nvc_ptz_control(cmd type=%d) failed, err=%d", c->cmd, err);
    else
        NVC_WARN("nvc_ptz_control(cmd type=%d) success", c->cmd);
    return err;
}

int __nvc_get_ptz_configuration(const char* xaddr, const char* conf_token,
                                nvc_ptz_configuration* conf, nvc_device* device) {
    // Cleared ahead of the argument test, so a failure leaves empty texts and not the caller's old
    // bytes.
    memset(conf, 0, sizeof *conf);
    if (!*xaddr || !*conf_token) {
        NVC_WARN("parameter(ptz_cap_xaddr:%s or ptz_configuration_token:%s) length=0", xaddr,
                 conf_token);
        return NVC_ERR_ARG;
    }
    return nvc_exchange(device, [&](soap* s) -> int {
        _tptz__GetConfiguration req;
        _tptz__GetConfigurationResponse res;
        req.PTZConfigurationToken = conf_token;
        int e = NVC_CALL(s, device, xaddr, __tptz__GetConfiguration, &req, res);
        if (e != SOAP_OK) return e;
        // An answer that holds no configuration still counts as success, with both spaces empty.
        if (const tt__PTZConfiguration* pc = res.PTZConfiguration) {
            nvc_copy(conf->continuous_pan_tilt_space, sizeof conf->continuous_pan_tilt_space,
                     pc->DefaultContinuousPanTiltVelocitySpace);
            nvc_copy(conf->continuous_zoom_space, sizeof conf->continuous_zoom_space,
                     pc->DefaultContinuousZoomVelocitySpace);
        }
        return SOAP_OK;
    });
}

int nvc_get_ptz_configuration(nvc_device* device, nvc_ptz_configuration* conf,
                              const char* profile_token) {
    int err = 0;
    // The configuration token comes from the profile record; if it is empty, the worker returns
    // NVC_ERR_ARG and nothing is sent.
    nvc_profile* p = nvc_profile_for(device, conf, profile_token, &err);
    if (!p) return err;
    err = __nvc_get_ptz_configuration(xaddr_ptz(device), p->ptz_conf_token, conf, device);
    if (err != 0) {
        NVC_WARN("__nvc_get_ptz_configuration failed, err=%d", err);
    } else {
        NVC_MSG("continuous_pan_tilt_space:%s", conf->continuous_pan_tilt_space);
        NVC_MSG("continuous_zoom_space:%s", conf->continuous_zoom_space);
    }
    return err;
}

int __nvc_get_ptz_presets(const char* xaddr, const char* profile_token, nvc_presets* presets,
                          nvc_device* device) {
    // Cleared first, so the list reads as empty after a refused argument or a failed call.
    memset(presets, 0, sizeof *presets);
    if (bad_ptz_args(xaddr, profile_token)) return NVC_ERR_ARG;
    return nvc_exchange(device, [&](soap* s) -> int {
        _tptz__GetPresets req;
        _tptz__GetPresetsResponse res;
        req.ProfileToken = profile_token;
        int e = NVC_CALL(s, device, xaddr, __tptz__GetPresets, &req, res);
        if (e != SOAP_OK) return e;
        // The record holds 256 presets: of 300 in an answer, the first 256 are kept and the rest
        // dropped.
        size_t n = res.Preset.size() > 256 ? 256 : res.Preset.size();
        presets->count = int32_t(n);
        for (size_t i = 0; i < n; ++i) {
            // A null entry still counts and keeps its slot, with name and token empty.
            if (const tt__PTZPreset* p = res.Preset[i]) {
                nvc_copy(presets->preset[i].name, sizeof presets->preset[i].name, p->Name);
                nvc_copy(presets->preset[i].token, sizeof presets->preset[i].token, p->token);
            }
        }
        return SOAP_OK;
    });
}

// Unlike nvc_ptz_control, this does not look the profile up first: an unknown token goes to the
// device, whose error comes back.
int nvc_get_ptz_presets(nvc_device* device, nvc_presets* presets, const char* profile_token) {
    if (!device || !presets || !profile_token) return NVC_ERR_ARG;
    int err = __nvc_get_ptz_presets(xaddr_ptz(device), profile_token, presets, device);
    if (err != 0)
        NVC_WARN("__nvc_get_ptz_preset failed, err=%d", err);
    else
        nvc_presets_print(presets);
    return err;
}

// Logs the first two presets and the last, with one dotted line for those between. With 5 presets
// it shows 0, 1, the dots and 4; with 3 it shows them all and no dots.
void nvc_presets_print(const nvc_presets* presets) {
    if (presets->count == 0) {
        NVC_MSG("    ----> presets->count == 0");
        return;
    }
    for (int32_t i = 0; i < presets->count; ++i) {
        if (i >= 2 && i != presets->count - 1) {
            if (i == 2) NVC_MSG("    ......");
            continue;
        }
        NVC_MSG("    ----> preset[ %d ]", i);
        NVC_MSG("    preset->name:%s", presets->preset[i].name);
        NVC_MSG("    preset->token:%s", presets->preset[i].token);
    }
}
