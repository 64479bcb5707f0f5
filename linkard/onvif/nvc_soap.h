#pragma once
// Internal: the exchange pattern shared by every request of the client, and the one wrapper
// through which every generated call is made.
#include <string>

#include "onvif/nvc_device.h"
#include "onvif/nvc_log.h"
#include "soapH.h"

std::string nvc_device_service(const char* ip, int port);

// True when the SOAP library would send to `endpoint` over HTTP(S) to a named host, and to
// that host alone. An empty endpoint makes the library write the request (token included)
// to the standard output and read the answer from the standard input; a space-separated
// list makes it fall over to the next address; control characters have no place in one; a
// port that names none of 1-65535 would be cut to 16 bits (-1 connects to 65535).
bool nvc_endpoint_usable(const char* endpoint);

// The host the SOAP library connects to for `endpoint` (its own parse); empty when none.
std::string nvc_endpoint_host(const char* endpoint);

// Drops the header of the previous answer (the context keeps the device's answer header
// after a call) and, when the handle authenticates, adds a fresh UsernameToken: a new nonce
// and Created for every request, so none is ever sent twice.
void nvc_prepare_request(soap* s, const nvc_device* device);

// After an HTTP 401: true when the answer's challenge was taken (the handle's credentials
// answer it from now on) and the request may go again; false when none is usable or the
// credentials were refused (rtsp_auth_challenges: Digest or Basic, a stale nonce answered
// once in a row).
bool nvc_http_challenge_taken(soap* s);

// One generated call: refuses an unusable endpoint with 800 before anything is sent,
// prepares the request header, sends (again after a 401 whose HTTP challenge was taken: a
// device that asks HTTP Digest on its services), and logs a failure with the call's name.
template <class Send>
int nvc_call_at(soap* s, const nvc_device* device, const char* endpoint, const char* name,
                nvc_channel channel, const char* function, const char* file, int line,
                Send&& send) {
    if (!nvc_endpoint_usable(endpoint)) {
        nvc_log(NVC_CH_WARNING, function, file, line, "%s refused, endpoint \"%s\" not usable",
                name, endpoint ? endpoint : "");
        return NVC_ERR_ARG;
    }
    nvc_prepare_request(s, device);
    int e = send(s, endpoint);
    // A stale nonce is answered once in a row, so this ends.
    for (int again = 0; e == 401 && again < 3 && nvc_http_challenge_taken(s); ++again) {
        nvc_prepare_request(s, device);
        e = send(s, endpoint);
    }
    if (e != SOAP_OK)
        nvc_log(channel, function, file, line,
                channel == NVC_CH_MSG ? "%s failed, err=%d!" : "%s failed!!, err=%d", name, e);
    return e;
}

// NVC_CALL(context, device, endpoint, operation, request, answer) runs
// soap_call_<operation>; the failure line is "soap_call_<operation> failed, err=%d!".
// NVC_CALL_LOGGED takes the logged name and channel where a call's failure line differs.
#define NVC_CALL_LOGGED(s, device, endpoint, op, name, channel, ...)                          \
    nvc_call_at(s, device, endpoint, name, channel, __func__, __FILE__, __LINE__,             \
                [&](soap* call_context, const char* call_endpoint) {                          \
                    return soap_call_##op(call_context, call_endpoint, nullptr, __VA_ARGS__); \
                })
#define NVC_CALL(s, device, endpoint, op, ...) \
    NVC_CALL_LOGGED(s, device, endpoint, op, "soap_call_" #op, NVC_CH_MSG, __VA_ARGS__)

// Argument test (800) and profile lookup (801) that open every profile operation.
inline nvc_profile* nvc_profile_for(nvc_device* device, const void* record, const char* token,
                                    int* err) {
    if (!device || !record || !token) {
        *err = NVC_ERR_ARG;
        return nullptr;
    }
    return nvc_find_profile(device, token, err);
}

inline bool nvc_auth_fault(int err) { return err == SOAP_CLI_FAULT || err == SOAP_FAULT; }

// Records on the handle whether the answer of one request refused the credentials: a fault
// whose subcode is NotAuthorized, or HTTP 401.
void nvc_note_refusal(soap* s, nvc_device* device, int err);

// Makes a context, runs one exchange (fn sends and copies the answer), frees the context.
template <class F>
int nvc_exchange(nvc_device* device, F&& fn) {
    soap* s = __soap_new(device);
    if (!s) {
        NVC_WARN("soap_new() failed!");
        return NVC_ERR_SOAP;
    }
    int err = fn(s);
    __soap_free(s);
    return err;
}

// The same, but a first client or SOAP fault on a handle without authentication switches
// authentication on and repeats the exchange once with the UsernameToken.
template <class F>
int nvc_exchange_auth(nvc_device* device, const char* warning, F&& fn) {
    int err = nvc_exchange(device, fn);
    if (device && nvc_auth_fault(err) && !device->auth_enabled) {
        device->auth_enabled = 1;
        NVC_WARN("%s", warning);
        err = nvc_exchange(device, fn);
    }
    return err;
}
