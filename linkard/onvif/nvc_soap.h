#pragma once
// Internal: the exchange pattern shared by every request of the client.
#include <string>

#include "onvif/nvc_device.h"
#include "onvif/nvc_log.h"
#include "soapH.h"

std::string nvc_device_service(const char* ip, int port);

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
