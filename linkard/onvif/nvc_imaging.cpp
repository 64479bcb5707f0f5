/*
 * Reads and writes a video source's picture settings over ONVIF and converts them between the
 * device's own float range and 0 to 255. Both public calls look up the profile and then fetch the
 * device's ranges, because neither direction can be converted without them. The get call goes on
 * to read the settings and scale them; the set call unscales the caller's four values and sends
 * them together. The double-underscore functions hold the SOAP requests and check their address
 * and token first.
 */
#include "onvif/nvc_imaging.h"

#include <cstring>

#include "onvif/nvc_soap.h"

namespace {
// A device without capabilities yields an empty address, which bad_imaging_args turns into
// NVC_ERR_ARG before any exchange.
const char* xaddr_imaging(const nvc_device* device) {
    return device->capabilities ? device->capabilities->imaging_cap_xaddr : "";
}

bool bad_imaging_args(const char* xaddr, const char* token) {
    if (*xaddr && *token) return false;
    NVC_WARN("parameter(imaging_cap_xaddr:%s or video_src_sourcetoken:%s) length=0", xaddr, token);
    return true;
}

// A range the device left out keeps what was there, here the zeros from the memset. max comes
// before min, and both are floats, so the compiler would not notice a swap.
void take_range(const tt__FloatRange* r, float& max, float& min) {
    if (r) {
        max = r->Max;
        min = r->Min;
    }
}
}  // namespace

// Spreads 0 to 255 over a width of max - min + 1 and rounds by adding 0.5. For 50 in 0 to 100: 50
// * 255 / 101 + 0.5 = 126.74, so 126. A NaN fails the v > 0 test and gives 0.
uint8_t nvc_imaging_scale(float value, float min, float max) {
    double d = (double(max) - double(min)) + 1.0;
    // A max exactly one below min makes the width 0, which would divide by zero.
    if (d == 0) return 0;
    double v = (double(value) - double(min)) * 255.0 / d + 0.5;
    // Values outside the device's range are held at the ends instead of wrapping round.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return uint8_t(v);
}

// Inverse of nvc_imaging_scale up to rounding: 126 in 0 to 100 gives 126 * 101 / 255 = 49.91, and
// 0 gives min.
float nvc_imaging_unscale(uint8_t value, float min, float max) {
    return float(double(value) * ((double(max) - double(min)) + 1.0) / 255.0 + double(min));
}

int __nvc_get_imaging_options(const char* xaddr, const char* token, nvc_imaging_options* o,
                              nvc_device* device) {
    memset(o, 0, sizeof *o);
    if (bad_imaging_args(xaddr, token)) return NVC_ERR_ARG;
    return nvc_exchange(device, [&](soap* s) -> int {
        _timg__GetOptions req;
        _timg__GetOptionsResponse res;
        req.VideoSourceToken = token;
        int e = NVC_CALL(s, device, xaddr, __timg__GetOptions, &req, res);
        if (e != SOAP_OK) return e;
        if (const tt__ImagingOptions20* io = res.ImagingOptions) {
            take_range(io->Brightness, o->brightness_max, o->brightness_min);
            take_range(io->Contrast, o->contrast_max, o->contrast_min);
            take_range(io->ColorSaturation, o->saturation_max, o->saturation_min);
            take_range(io->Sharpness, o->sharpness_max, o->sharpness_min);
        }
        return SOAP_OK;
    });
}

int __nvc_get_imaging_settings(const char* xaddr, const char* token, nvc_imaging_settings* st,
                               nvc_device* device) {
    memset(st, 0, sizeof *st);
    if (bad_imaging_args(xaddr, token)) return NVC_ERR_ARG;
    return nvc_exchange(device, [&](soap* s) -> int {
        _timg__GetImagingSettings req;
        _timg__GetImagingSettingsResponse res;
        req.VideoSourceToken = token;
        int e = NVC_CALL(s, device, xaddr, __timg__GetImagingSettings, &req, res);
        if (e != SOAP_OK) return e;
        // Settings the device does not report stay 0, so a 0 can mean absent as well as a real
        // zero.
        if (const tt__ImagingSettings20* is = res.ImagingSettings) {
            if (is->Brightness) st->brightness = *is->Brightness;
            if (is->Contrast) st->contrast = *is->Contrast;
            if (is->ColorSaturation) st->saturation = *is->ColorSaturation;
            if (is->Sharpness) st->sharpness = *is->Sharpness;
        }
        return SOAP_OK;
    });
}

int __nvc_set_imaging_settings(const char* xaddr, const char* token, const nvc_imaging_settings* st,
                               nvc_device* device) {
    if (bad_imaging_args(xaddr, token)) return NVC_ERR_ARG;
    return nvc_exchange(device, [&](soap* s) -> int {
        _timg__SetImagingSettings req;
        _timg__SetImagingSettingsResponse res;
        tt__ImagingSettings20 settings;
        // The request holds pointers to these locals, so they must stay in scope until the call
        // returns.
        float brightness = st->brightness, contrast = st->contrast, saturation = st->saturation,
              sharpness = st->sharpness;
        bool persist = true;
        settings.Brightness = &brightness;
        settings.Contrast = &contrast;
        settings.ColorSaturation = &saturation;
        settings.Sharpness = &sharpness;
        req.VideoSourceToken = token;
        req.ImagingSettings = &settings;
        req.ForcePersistence = &persist;
        int e = NVC_CALL(s, device, xaddr, __timg__SetImagingSettings, &req, res);
        return e;
    });
}

int nvc_get_imaging_attribute(nvc_device* device, nvc_imaging_attribute* a,
                              const char* profile_token) {
    int err = 0;
    nvc_profile* p = nvc_profile_for(device, a, profile_token, &err);
    if (!p) return err;
    nvc_imaging_options o;
    nvc_imaging_settings st;
    err = __nvc_get_imaging_options(xaddr_imaging(device), p->video_src_sourcetoken, &o, device);
    // st is filled only when the options came through, so the error check has to stand before the
    // scaling.
    if (err == 0)
        err = __nvc_get_imaging_settings(xaddr_imaging(device), p->video_src_sourcetoken, &st,
                                         device);
    if (err != 0) {
        NVC_WARN("__nvc_get_imaging_options or __nvc_get_imaging_settings failed, err=%d", err);
        return err;
    }
    a->brightness = nvc_imaging_scale(st.brightness, o.brightness_min, o.brightness_max);
    a->contrast = nvc_imaging_scale(st.contrast, o.contrast_min, o.contrast_max);
    a->saturation = nvc_imaging_scale(st.saturation, o.saturation_min, o.saturation_max);
    a->sharpness = nvc_imaging_scale(st.sharpness, o.sharpness_min, o.sharpness_max);
    nvc_imaging_attribute_print(a);
    return 0;
}

int nvc_set_imaging_attribute(nvc_device* device, const nvc_imaging_attribute* a,
                              const char* profile_token) {
    int err = 0;
    nvc_profile* p = nvc_profile_for(device, a, profile_token, &err);
    if (!p) return err;
    nvc_imaging_options o;
    err = __nvc_get_imaging_options(xaddr_imaging(device), p->video_src_sourcetoken, &o, device);
    if (err != 0) return err;
    // st starts uninitialised, so a setting added to the struct needs its own line here before the
    // write.
    nvc_imaging_settings st;
    st.brightness = nvc_imaging_unscale(a->brightness, o.brightness_min, o.brightness_max);
    st.contrast = nvc_imaging_unscale(a->contrast, o.contrast_min, o.contrast_max);
    st.saturation = nvc_imaging_unscale(a->saturation, o.saturation_min, o.saturation_max);
    st.sharpness = nvc_imaging_unscale(a->sharpness, o.sharpness_min, o.sharpness_max);
    err = __nvc_set_imaging_settings(xaddr_imaging(device), p->video_src_sourcetoken, &st, device);
    return nvc_report(err, "__nvc_set_imaging_settings");
}

void nvc_imaging_attribute_print(const nvc_imaging_attribute* a) {
    NVC_MSG("    imaging_attribute->brightness:%d", a->brightness);
    NVC_MSG("    imaging_attribute->contrast:%d", a->contrast);
    NVC_MSG("    imaging_attribute->saturation:%d", a->saturation);
    NVC_MSG("    imaging_attribute->sharpness:%d", a->sharpness);
}
