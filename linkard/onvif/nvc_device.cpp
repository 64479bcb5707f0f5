#include "onvif/nvc_device.h"

#include <cstdlib>
#include <cstring>

#include "onvif/nvc_soap.h"
#include "onvif/nvc_wsse.h"

namespace {
// Host part of an "http://host[:port]/path" address.
std::string xaddr_host(const std::string& xaddr) {
    size_t start = xaddr.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = xaddr.find_first_of("/", start);
    std::string authority =
        xaddr.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        return authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    size_t colon = authority.find(':');
    return authority.substr(0, colon);
}

// Stores one service address when present; an address on another host than the device is
// refused unless the caller allowed it, so the password digest never travels elsewhere.
template <class Cap>
void take_xaddr(const Cap* cap, const char* ip, const nvc_device* device, char (&dst)[256],
                uint32_t bit, uint32_t& flags) {
    if (!cap || cap->XAddr.empty()) return;
    if (!(device && device->xaddr_any_host) && ip && xaddr_host(cap->XAddr) != ip) {
        NVC_WARN("refused XAddr %s: host differs from the device address %s", cap->XAddr.c_str(),
                 ip);
        return;
    }
    nvc_copy(dst, sizeof dst, cap->XAddr);
    flags |= bit;
}

template <class Conf>
void take_named(const Conf* conf, char (&name)[64], char (&token)[64]) {
    if (!conf) return;
    nvc_copy(name, sizeof name, conf->Name);
    nvc_copy(token, sizeof token, conf->token);
}
}  // namespace

std::string nvc_device_service(const char* ip, int port) {
    return "http://" + std::string(ip ? ip : "") + ":" + std::to_string(port) +
           "/onvif/device_service";
}

soap* __soap_new(nvc_device* device) {
    soap* s = soap_new();
    if (!s) return nullptr;
    soap_set_namespaces(s, namespaces);
    int timeout = device && device->timeout > 0 ? device->timeout : 5;
    s->recv_timeout = timeout;
    s->connect_timeout = timeout;
    if (device && device->auth_enabled) nvc_wsse_add_token(s, device->user_name, device->passwd);
    return s;
}

void __soap_free(soap* s) {
    if (!s) return;
    soap_destroy(s);
    soap_end(s);
    soap_done(s);
    soap_free(s);
}

nvc_device* nvc_alloc_device() { return static_cast<nvc_device*>(calloc(1, sizeof(nvc_device))); }

void nvc_release_device_info(nvc_device* device) {
    if (!device) return;
    free(device->capabilities);
    free(device->profiles);
    device->capabilities = nullptr;
    device->profiles = nullptr;
}

void nvc_close_device(nvc_device* device) {
    if (!device) return;
    nvc_release_device_info(device);
    free(device);
}

nvc_capabilities* __nvc_get_capability(const char* ip, int port, nvc_device* device, int* err) {
    nvc_capabilities* caps = nullptr;
    std::string endpoint = nvc_device_service(ip, port);
    int rc = nvc_exchange_auth(device, "verify passwd, and try again!!", [&](soap* s) -> int {
        _tds__GetCapabilities req;
        _tds__GetCapabilitiesResponse res;
        req.Category.push_back(tt__CapabilityCategory::All);
        int e = soap_call___tds__GetCapabilities(s, endpoint.c_str(), nullptr, &req, res);
        if (e != SOAP_OK) return e;
        caps = static_cast<nvc_capabilities*>(calloc(1, sizeof(nvc_capabilities)));
        if (!caps) return NVC_ERR_SOAP;
        if (tt__Capabilities* c = res.Capabilities) {
            take_xaddr(c->Analytics, ip, device, caps->analytics_cap_xaddr, NVC_CAP_ANALYTICS,
                       caps->flags);
            take_xaddr(c->Device, ip, device, caps->device_cap_xaddr, NVC_CAP_DEVICE, caps->flags);
            take_xaddr(c->Events, ip, device, caps->events_cap_xaddr, NVC_CAP_EVENTS, caps->flags);
            take_xaddr(c->Imaging, ip, device, caps->imaging_cap_xaddr, NVC_CAP_IMAGING,
                       caps->flags);
            take_xaddr(c->Media, ip, device, caps->media_cap_xaddr, NVC_CAP_MEDIA, caps->flags);
            take_xaddr(c->PTZ, ip, device, caps->ptz_cap_xaddr, NVC_CAP_PTZ, caps->flags);
            NVC_MSG("cap_res.Capabilities->Device->XAddr:%s", caps->device_cap_xaddr);
            NVC_MSG("cap_res.Capabilities->Media->XAddr:%s", caps->media_cap_xaddr);
            NVC_MSG("cap_res.Capabilities->PTZ->XAddr:%s", caps->ptz_cap_xaddr);
        }
        return SOAP_OK;
    });
    if (rc != SOAP_OK) {
        if (rc != NVC_ERR_SOAP) NVC_WARN("soap_call___tds__GetCapabilities failed!!, err=%d", rc);
        free(caps);
        caps = nullptr;
    }
    if (err) *err = rc;
    return caps;
}

nvc_profile_list* __nvc_get_profiles(const char* media_cap_xaddr, nvc_device* device, int* err,
                                     int* use_count) {
    nvc_profile_list* list = nullptr;
    char endpoint[256];
    nvc_copy(endpoint, sizeof endpoint, media_cap_xaddr);
    int rc = nvc_exchange_auth(device, "verify error, send again!", [&](soap* s) -> int {
        _trt__GetProfiles req;
        _trt__GetProfilesResponse res;
        int e = soap_call___trt__GetProfiles(s, endpoint, nullptr, &req, res);
        if (e != SOAP_OK) {
            NVC_MSG("soap_call___trt__GetProfiles failed, err=%d!", e);
            return e;
        }
        free(list);
        list = nullptr;
        if (res.Profiles.empty()) {
            NVC_WARN("unlikely happen: profiles_res.Profiles = NULL!");
            return SOAP_OK;
        }
        size_t n = res.Profiles.size();
        list = static_cast<nvc_profile_list*>(
            calloc(1, sizeof(nvc_profile_list) + n * sizeof(nvc_profile)));
        if (!list) return NVC_ERR_SOAP;
        list->count = int32_t(n);
        for (size_t i = 0; i < n; ++i) {
            const tt__Profile* p = res.Profiles[i];
            nvc_profile& out = list->profiles[i];
            if (!p) continue;
            nvc_copy(out.profile_token, sizeof out.profile_token, p->token);
            if (const auto* vs = p->VideoSourceConfiguration) {
                take_named(vs, out.video_src_name, out.video_src_token);
                nvc_copy(out.video_src_sourcetoken, sizeof out.video_src_sourcetoken,
                         vs->SourceToken);
                if (i == 0 && use_count) *use_count = vs->UseCount;
            }
            if (const auto* as = p->AudioSourceConfiguration) {
                take_named(as, out.audio_src_name, out.audio_src_token);
                nvc_copy(out.audio_src_sourcetoken, sizeof out.audio_src_sourcetoken,
                         as->SourceToken);
            }
            if (const auto* ve = p->VideoEncoderConfiguration) {
                take_named(ve, out.video_enc_name, out.video_enc_token);
                out.video_enc = int32_t(ve->Encoding);
                if (ve->RateControl) out.frame_rate = uint16_t(ve->RateControl->FrameRateLimit);
            }
            if (const auto* ae = p->AudioEncoderConfiguration) {
                take_named(ae, out.audio_enc_name, out.audio_enc_token);
                out.audio_enc = int32_t(ae->Encoding);
            }
            take_named(p->VideoAnalyticsConfiguration, out.video_ana_name, out.video_ana_token);
            if (const auto* pc = p->PTZConfiguration) {
                nvc_copy(out.ptz_conf_token, sizeof out.ptz_conf_token, pc->token);
                nvc_copy(out.ptz_conf_nodetoken, sizeof out.ptz_conf_nodetoken, pc->NodeToken);
            }
            take_named(p->MetadataConfiguration, out.metadata_conf_name, out.metadata_conf_token);
            if (p->Extension) {
                if (const auto* ao = p->Extension->AudioOutputConfiguration) {
                    take_named(ao, out.audio_output_conf_name, out.audio_output_conf_token);
                    nvc_copy(out.audio_output_conf_outtoken, sizeof out.audio_output_conf_outtoken,
                             ao->OutputToken);
                }
                take_named(p->Extension->AudioDecoderConfiguration, out.audio_dec_name,
                           out.audio_dec_token);
            }
            const auto* ve = p->VideoEncoderConfiguration;
            // A nil Resolution element arrives as 0 x 0: that is no resolution either.
            if (ve && ve->Resolution && (ve->Resolution->Width > 0 || ve->Resolution->Height > 0)) {
                out.width = uint16_t(ve->Resolution->Width);
                out.height = uint16_t(ve->Resolution->Height);
            } else if (p->VideoSourceConfiguration && p->VideoSourceConfiguration->Bounds) {
                out.width = uint16_t(p->VideoSourceConfiguration->Bounds->width);
                out.height = uint16_t(p->VideoSourceConfiguration->Bounds->height);
            }
        }
        return SOAP_OK;
    });
    if (rc != SOAP_OK) {
        free(list);
        list = nullptr;
    }
    if (err) *err = rc;
    return list;
}

int nvc_open_device(nvc_device* device, const char* ip, int port, const char* user_name,
                    const char* passwd, int timeout) {
    if (!device || !ip || !user_name || !passwd) {
        NVC_WARN("parameter error:ip == NULL || user_name == NULL || passwd == NULL");
        return NVC_ERR_ARG;
    }
    nvc_copy(device->user_name, sizeof device->user_name, user_name);
    nvc_copy(device->passwd, sizeof device->passwd, passwd);
    device->timeout = timeout;

    int err = 0;
    int use_count = 0;
    nvc_release_device_info(device);
    device->capabilities = __nvc_get_capability(ip, port, device, &err);
    if (device->capabilities)
        device->profiles =
            __nvc_get_profiles(device->capabilities->media_cap_xaddr, device, &err, &use_count);
    if (device->profiles) nvc_profiles_print(device->profiles);
    nvc_copy(device->ip, sizeof device->ip, ip);
    device->port = port;
    device->video_src_use_count = use_count;
    if (err != 0) nvc_release_device_info(device);
    return err;
}

nvc_profile* nvc_find_profile(nvc_device* device, const char* profile_token, int* err) {
    if (device && device->profiles && profile_token) {
        for (int32_t i = 0; i < device->profiles->count; ++i) {
            if (strcmp(device->profiles->profiles[i].profile_token, profile_token) == 0)
                return &device->profiles->profiles[i];
        }
    }
    if (err) *err = NVC_ERR_PROFILE;
    return nullptr;
}

void nvc_profile_print(const nvc_profile* p) {
    if (!p) return;
#define NVC_PRINT_TEXT(f) NVC_MSG("    profile->" #f ":%s", p->f)
    NVC_PRINT_TEXT(profile_token);
    NVC_PRINT_TEXT(video_src_name);
    NVC_PRINT_TEXT(video_src_token);
    NVC_PRINT_TEXT(video_src_sourcetoken);
    NVC_PRINT_TEXT(audio_src_name);
    NVC_PRINT_TEXT(audio_src_token);
    NVC_PRINT_TEXT(audio_src_sourcetoken);
    NVC_PRINT_TEXT(video_enc_name);
    NVC_PRINT_TEXT(video_enc_token);
    NVC_PRINT_TEXT(audio_enc_name);
    NVC_PRINT_TEXT(audio_enc_token);
    NVC_PRINT_TEXT(video_ana_name);
    NVC_PRINT_TEXT(video_ana_token);
    NVC_PRINT_TEXT(ptz_conf_token);
    NVC_PRINT_TEXT(ptz_conf_nodetoken);
    NVC_PRINT_TEXT(metadata_conf_name);
    NVC_PRINT_TEXT(metadata_conf_token);
    NVC_PRINT_TEXT(audio_output_conf_name);
    NVC_PRINT_TEXT(audio_output_conf_token);
    NVC_PRINT_TEXT(audio_output_conf_outtoken);
    NVC_PRINT_TEXT(audio_dec_name);
    NVC_PRINT_TEXT(audio_dec_token);
#undef NVC_PRINT_TEXT
    NVC_MSG("    profile->video_enc:%d", p->video_enc);
    NVC_MSG("    profile->audio_enc:%d", p->audio_enc);
    NVC_MSG("    profile->width:%d", p->width);
    NVC_MSG("    profile->height:%d", p->height);
    NVC_MSG("    profile->frame_rate:%d", p->frame_rate);
}

void nvc_profiles_print(const nvc_profile_list* list) {
    if (!list) return;
    for (int32_t i = 0; i < list->count; ++i) {
        NVC_MSG("    ----> profile[ %d ]", i);
        nvc_profile_print(&list->profiles[i]);
    }
}
