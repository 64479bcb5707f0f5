#pragma once
// ONVIF client: the device handle, opening a device (capabilities, then profiles), the SOAP
// context factory with its switch to WS-Security, profile lookup and the log convention.
#include <cstdint>
#include <memory>
#include <string>

struct soap;
struct rtsp_auth;
namespace base {
class LogSink;
}

enum {
    NVC_OK = 0,
    NVC_ERR_ARG = 800,      // a required pointer is NULL, or a needed address or token is empty
    NVC_ERR_PROFILE = 801,  // no profile with the token in the handle's list
    NVC_ERR_SOAP = 802,     // no SOAP context could be made
};

// What a result of the client's calls says: success; the device could not be reached or
// did not answer in time; the device refused the request (a SOAP fault or an HTTP error
// status); it answered with something the client could not read; or the client did not
// send the request (NVC_ERR_*: a missing address, token or profile).
enum nvc_outcome {
    NVC_OUTCOME_OK,
    NVC_OUTCOME_NO_ANSWER,
    NVC_OUTCOME_REFUSED,
    NVC_OUTCOME_BAD_ANSWER,
    NVC_OUTCOME_NOT_SENT,
};
nvc_outcome nvc_outcome_of(int err);

// Capability flag bits, one per service address found.
enum {
    NVC_CAP_ANALYTICS = 0x01,
    NVC_CAP_DEVICE = 0x02,
    NVC_CAP_EVENTS = 0x04,
    NVC_CAP_IMAGING = 0x08,
    NVC_CAP_MEDIA = 0x10,
    NVC_CAP_PTZ = 0x20,
};

struct nvc_capabilities {
    uint32_t flags;
    char analytics_cap_xaddr[256];
    char device_cap_xaddr[256];
    char events_cap_xaddr[256];
    char imaging_cap_xaddr[256];
    char media_cap_xaddr[256];
    char ptz_cap_xaddr[256];
};

struct nvc_profile {
    char profile_token[64];
    char video_src_name[64];
    char video_src_token[64];
    char video_src_sourcetoken[64];
    char audio_src_name[64];
    char audio_src_token[64];
    char audio_src_sourcetoken[64];
    char video_enc_name[64];
    char video_enc_token[64];
    char audio_enc_name[64];
    char audio_enc_token[64];
    char video_ana_name[64];
    char video_ana_token[64];
    char ptz_conf_token[64];
    char ptz_conf_nodetoken[64];
    char metadata_conf_name[64];
    char metadata_conf_token[64];
    char audio_output_conf_name[64];
    char audio_output_conf_token[64];
    char audio_output_conf_outtoken[64];
    char audio_dec_name[64];
    char audio_dec_token[64];
    int32_t video_enc;  // 0 JPEG, 1 MPEG4, 2 H264
    int32_t audio_enc;  // 0 G711, 1 G726, 2 AAC
    uint16_t width;
    uint16_t height;
    uint16_t frame_rate;
};

struct nvc_profile_list {
    int32_t count;
    nvc_profile profiles[];  // count records, in answer order
};

struct nvc_device {
    char ip[32];
    int32_t port;
    int32_t video_src_use_count;
    int32_t auth_enabled;  // only ever goes from 0 to 1
    int32_t timeout;       // seconds; 0 or less means 5
    char user_name[64];
    char passwd[32];  // only for the digest; never logged
    nvc_profile_list* profiles;
    nvc_capabilities* capabilities;
    // Set by the caller before the open to accept service addresses on another host than
    // `ip`; otherwise such addresses are refused so that no digest goes to a third host.
    int32_t xaddr_any_host;
    // Set by the open when the device refused the user name or password (a NotAuthorized
    // fault or HTTP 401 to the last request it made), so a caller can tell a refused
    // log-in from a device that could not be reached.
    int32_t auth_refused;
    // The HTTP authentication the device asks (a 401's Digest or Basic challenge, answered
    // on every later request of the handle): made by the open, freed with the handle. Used
    // by one call at a time, as every field.
    rtsp_auth* http_auth;
    // Set (atomically, by whichever call sent it) once a request went with HTTP Basic
    // credentials over plain HTTP: the device had the password in clear. Never cleared.
    int32_t basic_in_clear;
};

typedef void (*nvc_log_hook)(const char* text);

// True when two host texts name the same host. Numeric addresses compare by value; a name
// counts only through the local hosts file or as "localhost" (loopback), never through a
// name server, because these names come from the device. `hosts_file` is for tests.
bool nvc_same_host(const std::string& a, const std::string& b,
                   const char* hosts_file = "/etc/hosts");

int nvc_open_device(nvc_device* device, const char* ip, int port, const char* user_name,
                    const char* passwd, int timeout);
void nvc_close_device(nvc_device* device);
nvc_device* nvc_alloc_device();
void nvc_release_device_info(nvc_device* device);
nvc_profile* nvc_find_profile(nvc_device* device, const char* profile_token, int* err);

// A context with the device's time limits and token; its sockets are close-on-exec.
soap* __soap_new(nvc_device* device);
// Makes the sockets a context opens close-on-exec (every context the client connects with).
void nvc_soap_close_on_exec(soap* s);
void __soap_free(soap* context);
nvc_capabilities* __nvc_get_capability(const char* ip, int port, nvc_device* device, int* err);
nvc_profile_list* __nvc_get_profiles(const char* media_cap_xaddr, nvc_device* device, int* err,
                                     int* use_count);

void nvc_profiles_print(const nvc_profile_list* list);
void nvc_profile_print(const nvc_profile* profile);

void nvc_set_msg_hook(nvc_log_hook hook);
void nvc_set_warning_hook(nvc_log_hook hook);
// Both channels to one sink, each record's level its channel (NVC_CH_MSG 0, NVC_CH_WARNING 1):
// the device library's log takes them so. nullptr: nowhere again.
void nvc_set_log_sink(std::shared_ptr<base::LogSink> sink);
// True once a request of the device went with HTTP Basic over plain HTTP (basic_in_clear).
bool nvc_basic_in_clear(const nvc_device* device);
