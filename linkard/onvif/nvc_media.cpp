/*
 * Asks a device's ONVIF media service for stream and snapshot addresses and reads or writes
 * encoder settings. The public functions find the service address and, for the encoder calls, the
 * profile whose tokens are needed; a double-underscore function then does the SOAP exchange, and
 * the outcome is logged. The inner functions refuse empty addresses or tokens with NVC_ERR_ARG,
 * and those that read clear their output first and copy the answer into caller-owned fields.
 * Writing video settings first reads the current ones, so that values the caller's struct lacks
 * are carried over.
 */
#include "onvif/nvc_media.h"

#include <cstring>

#include "onvif/nvc_soap.h"

namespace {
// An empty address stands for a device without capabilities; the inner functions reject it before
// any exchange.
const char* xaddr_media(const nvc_device* device) {
    return device->capabilities ? device->capabilities->media_cap_xaddr : "";
}
}  // namespace

uint16_t nvc_quality_level(float quality) {
    double level = 5.0 - double(quality) / 20.0;
    // A device's "NaN" must not reach the integer conversion (undefined for NaN).
    if (!(level > 0)) return 0;
    if (level > 5) return 5;
    return uint16_t(level);
}

// url must have room for 256 bytes; the language does not enforce the size in the parameter. It is
// cleared first, so a failed exchange leaves no stale address behind.
int __nvc_get_stream_url(const char* xaddr, const char* token, char url[256], nvc_device* device) {
    memset(url, 0, 256);
    if (!*xaddr || !*token) {
        NVC_WARN("parameter(media_cap_xaddr:%s or profile_token:%s) length=0", xaddr, token);
        return NVC_ERR_ARG;
    }
    return nvc_exchange(device, [&](soap* s) -> int {
        _trt__GetStreamUri req;
        _trt__GetStreamUriResponse res;
        // The request is linked together by pointers to these locals, which must live until the
        // call returns.
        tt__StreamSetup setup;
        tt__Transport transport;
        transport.Protocol = tt__TransportProtocol::TCP;
        setup.Stream = tt__StreamType::RTP_Unicast;
        setup.Transport = &transport;
        req.StreamSetup = &setup;
        char tok[64];
        nvc_copy(tok, sizeof tok, token);
        req.ProfileToken = tok;
        int e = NVC_CALL(s, device, xaddr, __trt__GetStreamUri, &req, res);
        if (e != SOAP_OK) return e;
        // An answer without MediaUri still counts as success and leaves url empty, so a caller has
        // to test the text as well as the result.
        if (res.MediaUri) nvc_copy(url, 256, res.MediaUri->Uri);
        return SOAP_OK;
    });
}

int nvc_get_media_url(nvc_device* device, const char* profile_token, char url[256]) {
    if (!device || !profile_token || !url) return NVC_ERR_ARG;
    int err = __nvc_get_stream_url(xaddr_media(device), profile_token, url, device);
    if (err != 0)
        NVC_WARN("__nvc_get_stream_url failed, err=%d", err);
    else
        NVC_MSG("__nvc_get_stream_url success, url:%s", url);
    return err;
}

// size must be above 0: a negative one would become a huge count in the memset. nvc_get_snap_url
// checks this before it calls.
int __nvc_get_snap_url(const char* xaddr, const char* token, char* url, int size,
                       nvc_device* device) {
    memset(url, 0, size_t(size));
    if (!*xaddr || !*token) {
        NVC_WARN("parameter(media_cap_xaddr:%s or profile_token:%s) length=0", xaddr, token);
        return NVC_ERR_ARG;
    }
    return nvc_exchange(device, [&](soap* s) -> int {
        _trt__GetSnapshotUri req;
        _trt__GetSnapshotUriResponse res;
        req.ProfileToken = token;
        int e = NVC_CALL(s, device, xaddr, __trt__GetSnapshotUri, &req, res);
        if (e != SOAP_OK) return e;
        if (res.MediaUri) nvc_copy(url, size_t(size), res.MediaUri->Uri);
        return SOAP_OK;
    });
}

int nvc_get_snap_url(nvc_device* device, const char* profile_token, char* url, int size) {
    if (!device || !profile_token || !url || size <= 0) return NVC_ERR_ARG;
    int err = __nvc_get_snap_url(xaddr_media(device), profile_token, url, size, device);
    if (err != 0)
        NVC_WARN("__nvc_get_snap_url failed, err=%d", err);
    else
        NVC_MSG("__nvc_get_snap_url success, url:%s", url);
    return err;
}

int __nvc_get_video_enc_configuration(const char* xaddr, const char* enc_token,
                                      nvc_video_enc_conf* conf, nvc_device* device) {
    // Parts the device leaves out stay 0. A size of 0 x 0 has a meaning later:
    // __nvc_set_video_enc_configuration takes it as a wish to keep the current size.
    memset(conf, 0, sizeof *conf);
    if (!*xaddr || !*enc_token) {
        NVC_WARN("parameter(media_cap_xaddr:%s or video_enc_token:%s) length=0", xaddr, enc_token);
        return NVC_ERR_ARG;
    }
    return nvc_exchange(device, [&](soap* s) -> int {
        _trt__GetVideoEncoderConfiguration req;
        _trt__GetVideoEncoderConfigurationResponse res;
        req.ConfigurationToken = enc_token;
        int e = NVC_CALL(s, device, xaddr, __trt__GetVideoEncoderConfiguration, &req, res);
        if (e != SOAP_OK) return e;
        if (const tt__VideoEncoderConfiguration* c = res.Configuration) {
            conf->enc_type = int32_t(c->Encoding);
            if (c->Resolution) {
                conf->resolution.width = uint16_t(c->Resolution->Width);
                conf->resolution.height = uint16_t(c->Resolution->Height);
            }
            if (c->RateControl) {
                conf->frame_rate = uint16_t(c->RateControl->FrameRateLimit);
                conf->bitrate = uint16_t(c->RateControl->BitrateLimit);
            }
            // quality_value is what a write sends back; quality is a coarse level worked out from
            // it, so 50 and 55 both read as 2.
            conf->quality_value = c->Quality;
            conf->quality = nvc_quality_level(c->Quality);
            if (c->H264) {
                conf->gov_length = uint16_t(c->H264->GovLength);
                // level carries the H.264 profile enum, and the write casts it back the same way.
                conf->level = uint16_t(c->H264->H264Profile);
            }
        }
        return SOAP_OK;
    });
}

// Reads the current configuration, lays conf over it and writes the whole back. conf->quality is
// not looked at: to change the quality, set quality_value. A failed read ends the call before
// anything is written.
int __nvc_set_video_enc_configuration(const char* xaddr, const char* enc_token,
                                      const char* enc_name, const nvc_video_enc_conf* conf,
                                      nvc_device* device) {
    if (!*xaddr || !*enc_token || !*enc_name) {
        NVC_WARN(
            "parameter(media_cap_xaddr:%s or video_enc_token:%s or video_enc_name:%s) length=0",
            xaddr, enc_token, enc_name);
        return NVC_ERR_ARG;
    }
    return nvc_exchange(device, [&](soap* s) -> int {
        _trt__GetVideoEncoderConfiguration get;
        _trt__GetVideoEncoderConfigurationResponse cur;
        get.ConfigurationToken = enc_token;
        int e = NVC_CALL(s, device, xaddr, __trt__GetVideoEncoderConfiguration, &get, cur);
        if (e != SOAP_OK) return e;
        // Null when the answer carried no configuration, so the uses below test it first. c can
        // end up holding old->Resolution by pointer, so cur must stay alive until the second call
        // is done.
        const tt__VideoEncoderConfiguration* old = cur.Configuration;
        tt__VideoEncoderConfiguration c;
        tt__VideoResolution resolution;
        tt__VideoRateControl rate;
        tt__H264Configuration h264;
        c.Name = enc_name;
        c.token = enc_token;
        c.UseCount = old ? old->UseCount : 0;
        c.Encoding = tt__VideoEncoding(conf->enc_type);
        resolution.Width = conf->resolution.width;
        resolution.Height = conf->resolution.height;
        // No size (a nil Resolution read back as 0 x 0) keeps what the device has.
        c.Resolution = resolution.Width > 0 && resolution.Height > 0 ? &resolution
                       : old                                         ? old->Resolution
                                                                     : nullptr;
        c.Quality = conf->quality_value;  // the device's own scale, exactly as given
        rate.FrameRateLimit = conf->frame_rate;
        // conf has no field for the interval, so the device's value is carried over; a plain 0
        // would overwrite it.
        rate.EncodingInterval = old && old->RateControl ? old->RateControl->EncodingInterval : 0;
        rate.BitrateLimit = conf->bitrate;
        c.RateControl = &rate;
        h264.GovLength = conf->gov_length;
        h264.H264Profile = tt__H264Profile(conf->level);
        c.H264 = &h264;
        if (old) {
            c.MPEG4 = old->MPEG4;
            c.Multicast = old->Multicast;
            c.SessionTimeout = old->SessionTimeout;
        } else {
            // A zero-length duration in XML Schema form, used when there is no earlier value to
            // carry over.
            c.SessionTimeout = "PT0S";
        }
        _trt__SetVideoEncoderConfiguration req;
        _trt__SetVideoEncoderConfigurationResponse res;
        req.Configuration = &c;
        // Persistence is requested only when there was a configuration to build on.
        req.ForcePersistence = old != nullptr;
        e = NVC_CALL(s, device, xaddr, __trt__SetVideoEncoderConfiguration, &req, res);
        return e;
    });
}

int __nvc_get_audio_enc_configuration(const char* xaddr, const char* enc_token,
                                      nvc_audio_enc_conf* conf, nvc_device* device) {
    // Set before the checks, so a failure leaves 0. Success can leave 0 as well, when the answer
    // holds no configuration.
    conf->enc_type = 0;
    if (!*xaddr || !*enc_token) {
        NVC_WARN("parameter(media_cap_xaddr:%s or audio_enc_token:%s) length=0", xaddr, enc_token);
        return NVC_ERR_ARG;
    }
    return nvc_exchange(device, [&](soap* s) -> int {
        _trt__GetAudioEncoderConfiguration req;
        _trt__GetAudioEncoderConfigurationResponse res;
        req.ConfigurationToken = enc_token;
        int e = NVC_CALL(s, device, xaddr, __trt__GetAudioEncoderConfiguration, &req, res);
        if (e != SOAP_OK) return e;
        if (res.Configuration) conf->enc_type = int32_t(res.Configuration->Encoding);
        return SOAP_OK;
    });
}

int __nvc_get_video_enc_quality_range(const char* xaddr, const nvc_profile* p,
                                      nvc_quality_range* range, nvc_device* device) {
    *range = nvc_quality_range{};
    if (!*xaddr || !p->video_enc_token[0]) {
        NVC_WARN("parameter(media_cap_xaddr:%s or video_enc_token:%s) length=0", xaddr,
                 p->video_enc_token);
        return NVC_ERR_ARG;
    }
    return nvc_exchange(device, [&](soap* s) -> int {
        _trt__GetVideoEncoderConfigurationOptions req;
        _trt__GetVideoEncoderConfigurationOptionsResponse res;
        // The request takes these tokens by pointer, so the strings must outlast the call.
        std::string enc_token = p->video_enc_token, profile_token = p->profile_token;
        req.ConfigurationToken = &enc_token;
        req.ProfileToken = &profile_token;
        int e = NVC_CALL(s, device, xaddr, __trt__GetVideoEncoderConfigurationOptions, &req, res);
        // A SOAP fault is an answer too: the device was reached but did not give its options, so
        // the default range applies. Other errors, such as a lost connection, go back to the
        // caller.
        const bool answered =
            e == SOAP_OK || e == SOAP_CLI_FAULT || e == SOAP_SVR_FAULT || e == SOAP_FAULT;
        if (!answered) return e;
        const tt__IntRange* q = e == SOAP_OK && res.Options ? res.Options->QualityRange : nullptr;
        // An empty or reversed range counts as unusable: 5 to 5 would leave no width to place a
        // value in.
        if (!q || q->Max <= q->Min) {
            // A device that answers without a usable range keeps its encoding settings
            // readable on the scale most devices use; its own value is still written back
            // exactly when the level is left as read.
            NVC_WARN("video encoder %s: no usable QualityRange, taking 0 to 100",
                     p->video_enc_token);
            *range = nvc_quality_range{0, 100};
            return SOAP_OK;
        }
        range->min = float(q->Min);
        range->max = float(q->Max);
        return SOAP_OK;
    });
}

int nvc_get_video_enc_quality_range(nvc_device* device, nvc_quality_range* range,
                                    const char* profile_token) {
    int err = 0;
    nvc_profile* p = nvc_profile_for(device, range, profile_token, &err);
    // Without a profile, err holds the code to return, and p must not be touched.
    if (!p) return err;
    err = __nvc_get_video_enc_quality_range(xaddr_media(device), p, range, device);
    return nvc_report(err, "__nvc_get_video_enc_quality_range");
}

int nvc_get_video_enc_configuration(nvc_device* device, nvc_video_enc_conf* conf,
                                    const char* profile_token) {
    int err = 0;
    nvc_profile* p = nvc_profile_for(device, conf, profile_token, &err);
    if (!p) return err;
    // conf is cleared before the exchange, so its old contents are gone even when this fails.
    err = __nvc_get_video_enc_configuration(xaddr_media(device), p->video_enc_token, conf, device);
    if (err != 0)
        NVC_WARN("__nvc_get_video_enc_configuration failed, err=%d", err);
    else
        nvc_video_enc_configuration_print(conf);
    return err;
}

int nvc_set_video_enc_configuration(nvc_device* device, nvc_video_enc_conf* conf,
                                    const char* profile_token) {
    int err = 0;
    nvc_profile* p = nvc_profile_for(device, conf, profile_token, &err);
    if (!p) return err;
    // Token and name both come from the stored profile, not from conf; if either is empty the call
    // ends with NVC_ERR_ARG and nothing is sent.
    err = __nvc_set_video_enc_configuration(xaddr_media(device), p->video_enc_token,
                                            p->video_enc_name, conf, device);
    return nvc_report(err, "__nvc_set_video_enc_configuration");
}

int nvc_get_audio_enc_configuration(nvc_device* device, nvc_audio_enc_conf* conf,
                                    const char* profile_token) {
    int err = 0;
    nvc_profile* p = nvc_profile_for(device, conf, profile_token, &err);
    if (!p) return err;
    // A profile whose audio encoder token is empty ends here with NVC_ERR_ARG, not with a default
    // type.
    err = __nvc_get_audio_enc_configuration(xaddr_media(device), p->audio_enc_token, conf, device);
    if (err != 0)
        NVC_WARN("__nvc_get_audio_enc_configuration failed, err=%d", err);
    else
        nvc_audio_enc_configuration_print(conf);
    return err;
}

// c is read unchecked, so it must not be null. The fields go out as separate lines, and lines from
// other threads may fall between them.
void nvc_video_enc_configuration_print(const nvc_video_enc_conf* c) {
    NVC_MSG("    video_enc_conf->enc_type:%d", c->enc_type);
    NVC_MSG("    video_enc_conf->resolution.width:%d", c->resolution.width);
    NVC_MSG("    video_enc_conf->resolution.height:%d", c->resolution.height);
    NVC_MSG("    video_enc_conf->frame_rate:%d", c->frame_rate);
    NVC_MSG("    video_enc_conf->bitrate:%d", c->bitrate);
    NVC_MSG("    video_enc_conf->quality:%d", c->quality);
    NVC_MSG("    video_enc_conf->quality_value:%g", double(c->quality_value));
    NVC_MSG("    video_enc_conf->gov_length:%d", c->gov_length);
    NVC_MSG("    video_enc_conf->level:%d", c->level);
}

void nvc_audio_enc_configuration_print(const nvc_audio_enc_conf* c) {
    NVC_MSG("    audio_enc_conf->enc_type:%d", c->enc_type);
}
