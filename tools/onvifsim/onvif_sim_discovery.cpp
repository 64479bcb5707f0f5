// WS-Discovery answers of the simulated device: a ProbeMatches sent back to the prober.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "onvif/nvc_discovery.h"
#include "onvif_sim.h"
#include "soapH.h"

namespace {
const char kMatchesAction[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches";
const char kAnonymous[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";

// Sends one ProbeMatches datagram from a SOAP context of its own, so the listening context keeps
// its state while several answers go out for one probe. The message borrows pointers to the
// caller's strings and to locals here, which stay alive because the send is over before the
// function returns.
void send_matches(const sockaddr_in& to, const std::string& relates_to, const std::string& address,
                  const std::string& xaddrs, const std::string& scopes,
                  const std::string& message_id) {
    soap* out = soap_new1(SOAP_IO_UDP | SOAP_C_UTFSTRING);
    soap_set_namespaces(out, nvc_discovery_namespaces());
    // The new context has no header yet; soap_header allocates it, and the assignments below need
    // it to exist.
    soap_header(out);
    wsa__Relationship rel;
    rel.__item = const_cast<char*>(relates_to.c_str());
    out->header->wsa__MessageID = const_cast<char*>(message_id.c_str());
    out->header->wsa__RelatesTo = &rel;
    out->header->wsa__To = const_cast<char*>(kAnonymous);
    out->header->wsa__Action = const_cast<char*>(kMatchesAction);
    wsdd__ProbeMatchType match;
    wsdd__ScopesType scope_list;
    match.wsa__EndpointReference.Address = const_cast<char*>(address.c_str());
    match.Types = const_cast<char*>("dn:NetworkVideoTransmitter tds:Device");
    scope_list.__item = const_cast<char*>(scopes.c_str());
    match.Scopes = &scope_list;
    match.XAddrs = const_cast<char*>(xaddrs.c_str());
    match.MetadataVersion = 1;
    wsdd__ProbeMatchesType matches;
    matches.__sizeProbeMatch = 1;
    matches.ProbeMatch = &match;
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &to.sin_addr, ip, sizeof ip);
    std::string endpoint =
        "soap.udp://" + std::string(ip) + ":" + std::to_string(ntohs(to.sin_port));
    soap_send___wsdd__ProbeMatches(out, endpoint.c_str(), nullptr, &matches);
    // The header points at the local `rel` and at strings this context doesn't own, so it is
    // detached before the context is torn down.
    out->header = nullptr;
    soap_destroy(out);
    soap_end(out);
    soap_done(out);
    soap_free(out);
}
}  // namespace

// Runs on the discovery thread through soap_serve. Here `user` is the OnvifSim itself, not an
// OnvifSimConnection as on the HTTP side, so the two casts can't be exchanged. It reads just the
// configuration and the port, and so takes no state lock.
int __wsdd__Probe(soap* s, wsdd__ProbeType* probe) {
    auto& sim = *static_cast<OnvifSim*>(s->user);
    const OnvifSimConfig& cfg = sim.config();
    std::string types = probe && probe->Types ? probe->Types : "";
    // An empty Types matches. Otherwise one of the two names must occur somewhere in the text,
    // whatever its prefix: "dn:NetworkVideoTransmitter" is answered, "dn:Printer" gets silence.
    if (!types.empty() && types.find("NetworkVideoTransmitter") == std::string::npos &&
        types.find("Device") == std::string::npos)
        return SOAP_OK;
    // The probe's MessageID becomes RelatesTo, by which a prober pairs the answer with its
    // question. It may arrive in either of two WS-Addressing namespaces; without one the answer
    // relates to "".
    const char* id = "";
    if (s->header && s->header->wsa__MessageID)
        id = s->header->wsa__MessageID;
    else if (s->header && s->header->wsa5__MessageID)
        id = s->header->wsa5__MessageID;
    sockaddr_in to{};
    memcpy(&to, &s->peer.in, sizeof to);
    std::string scopes =
        "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/" + cfg.name;
    if (cfg.garble) {
        // Another device's broken answer: the client must go on listening after it.
        static const char kJunk[] = "<?xml version=\"1.0\"?><NotAnEnvelope/>";
        // A plain socket bypasses the SOAP library, which would write a proper envelope. If it
        // can't be opened the junk is skipped and the real answer still goes out.
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        for (int i = 0; fd >= 0 && i < cfg.repeat; ++i)
            sendto(fd, kJunk, sizeof kJunk - 1, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
        if (fd >= 0) close(fd);
    }
    for (int i = 0; cfg.forge && i < cfg.repeat; ++i) {
        // An answer that relates to no probe, naming another device; a client must ignore it.
        send_matches(to, "urn:uuid:00000000-0000-4000-8000-000000000000",
                     "urn:uuid:11111111-2222-4333-8444-555555555555",
                     "http://10.99.99.99:8000/onvif/device_service",
                     "onvif://www.onvif.org/name/Forged",
                     "urn:uuid:forged-" + std::to_string(sim.port()));
    }
    // The genuine answer goes last, after the garbled and forged ones, so a client that stops at
    // the first datagram misses it.
    send_matches(to, id, "urn:uuid:" + cfg.uuid, sim.device_service(), scopes,
                 "urn:uuid:" + cfg.uuid + "-m");
    return SOAP_OK;
}

void onvif_sim_link_discovery() {}
