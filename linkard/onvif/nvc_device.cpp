/*
 * Opens an ONVIF device over SOAP and fills its handle with the service addresses and media
 * profiles it reports. The open stores the credentials, asks the device service for its
 * capabilities, then asks the media address found there for the profiles; both requests run as
 * lambdas under nvc_exchange_auth. Contexts made by __soap_new carry a plugin that collects the
 * HTTP challenges of an answer and adds an Authorization line to later requests, with the state
 * kept in the handle's http_auth so that it outlasts one context. Addresses the device reports are
 * checked before they are stored. Answers are copied into plain C structures, because the SOAP
 * objects die with their context.
 */
#include "onvif/nvc_device.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/port_text.h"
#include "net/net_connect.h"
#include "onvif/nvc_soap.h"
#include "onvif/nvc_wsse.h"
#include "rtsp_auth.h"
#include "rtsp_util.h"

namespace {

// The SOAP library opens its sockets without close-on-exec; every context the client makes
// opens through this, which marks them before the library uses them.
SOAP_SOCKET (*g_library_open)(soap*, const char*, const char*, int) = nullptr;

// Stands in for a context's fopen. g_library_open must be set before this can run, which
// nvc_soap_close_on_exec sees to; a failed open is handed back unchanged.
SOAP_SOCKET open_close_on_exec(soap* s, const char* endpoint, const char* host, int port) {
    SOAP_SOCKET sk = g_library_open(s, endpoint, host, port);
    if (soap_valid_socket(sk)) net::mark_close_on_exec(sk);
    return sk;
}

// The lengths are compared first, so "cam" does not match "camera" and strncasecmp stays within
// both strings.
bool equal_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The normalised text of a numeric address (IPv4, IPv6, IPv4-mapped IPv6 read as IPv4);
// empty for anything else. Never resolves a name.
std::string numeric_address(std::string text) {
    // An IPv6 host in a URL stands in brackets, as "[::1]", which inet_pton does not accept.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    char out[INET6_ADDRSTRLEN] = "";
    in_addr v4{};
    in6_addr v6{};
    // Printing the parsed bytes again gives one spelling for each address, so the callers can
    // compare plain text: "0:0:0:0:0:0:0:1" and "::1" both come out as "::1".
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out);
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        memcpy(&v4, &v6.s6_addr[12], 4);
        return inet_ntop(AF_INET, &v4, out, sizeof out);
    }
    return inet_ntop(AF_INET6, &v6, out, sizeof out);
}

// The addresses a host text names without a name server: itself when numeric, loopback for
// "localhost", and the entries of the local hosts file (read with bounds, comments skipped).
std::vector<std::string> local_addresses(const std::string& host, const char* hosts_file) {
    std::string numeric = numeric_address(host);
    if (!numeric.empty()) return {numeric};
    std::string name = host;
    // A final dot only marks a name as complete, so "cam.lan." is looked up as "cam.lan". A lone
    // dot becomes empty and names nothing.
    if (!name.empty() && name.back() == '.') name.pop_back();
    std::vector<std::string> out;
    if (name.empty()) return out;
    std::string lower = name;
    for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost" || lower.ends_with(".localhost")) out = {"127.0.0.1", "::1"};
    // The "e" keeps the descriptor from child processes. Without a readable file the loopback
    // addresses found so far still count.
    FILE* f = hosts_file ? fopen(hosts_file, "re") : nullptr;
    if (!f) return out;
    char line[1024];
    for (int lines = 0; lines < 10000 && fgets(line, sizeof line, f); ++lines) {
        // Cuts the line at a comment or at its end; a line left blank yields no first word and is
        // skipped below.
        line[strcspn(line, "#\r\n")] = '\0';
        char* save = nullptr;
        const char* first = strtok_r(line, " \t", &save);
        std::string address = first ? numeric_address(first) : std::string();
        if (address.empty()) continue;
        // The words after the address are its names. A name listed on several lines collects all
        // their addresses.
        while (const char* alias = strtok_r(nullptr, " \t", &save))
            if (equal_ignoring_case(alias, name)) out.push_back(address);
    }
    fclose(f);
    return out;
}

// Stores one service address when present; an address on another host than the device is
// refused unless the caller allowed it, so the password digest never travels elsewhere. The
// host checked is the one the SOAP library will connect to, and an address it would not use
// as one single endpoint is refused always.
template <class Cap>
void take_xaddr(const Cap* cap, const char* ip, const nvc_device* device, char (&dst)[256],
                uint32_t bit, uint32_t& flags) {
    if (!cap || cap->XAddr.empty()) return;
    const char* xaddr = cap->XAddr.c_str();
    // A text of 256 characters would leave no room for the terminator in the 256-byte field. It is
    // refused whole, since a shortened address would name another place.
    if (!nvc_endpoint_usable(xaddr) || cap->XAddr.size() >= sizeof dst) {
        NVC_WARN("refused XAddr %s: not one usable address", xaddr);
        return;
    }
    // The host comparison is skipped only when the caller set xaddr_any_host or gave no ip. A null
    // device does not lift it.
    if (!(device && device->xaddr_any_host) && ip && !nvc_same_host(nvc_endpoint_host(xaddr), ip)) {
        NVC_WARN("refused XAddr %s: host differs from the device address %s", xaddr, ip);
        return;
    }
    // The flag is set only together with a stored address, so a set bit means that the matching
    // field is filled.
    nvc_copy(dst, sizeof dst, cap->XAddr);
    flags |= bit;
}

// Works for any configuration type with a Name and a token. A null configuration leaves both
// fields as they were, which is empty in a record fresh from calloc.
template <class Conf>
void take_named(const Conf* conf, char (&name)[64], char (&token)[64]) {
    if (!conf) return;
    nvc_copy(name, sizeof name, conf->Name);
    nvc_copy(token, sizeof token, conf->token);
}
}  // namespace

bool nvc_same_host(const std::string& a, const std::string& b, const char* hosts_file) {
    // An empty host matches nothing, not even another empty one, so an address that could not be
    // parsed never passes as the device's.
    if (a.empty() || b.empty()) return false;
    if (equal_ignoring_case(a, b)) return true;
    std::vector<std::string> x = local_addresses(a, hosts_file);
    for (const std::string& y : local_addresses(b, hosts_file))
        if (std::find(x.begin(), x.end(), y) != x.end()) return true;
    return false;
}

namespace {

// The defaults, an empty host and port 0, stand for an endpoint that could not be taken apart.
struct Target {
    std::string host;
    int port = 0;
};

// The host and port the SOAP library connects to for an endpoint: its own parse.
Target endpoint_target(const char* endpoint) {
    if (!endpoint || !*endpoint) return {};
    soap* s = soap_new1(SOAP_C_UTFSTRING);
    if (!s) return {};
    soap_set_endpoint(s, endpoint);
    // The host is a buffer inside the context, so it is copied out before the context is freed.
    Target t{s->host, s->port};
    soap_end(s);
    soap_free(s);
    return t;
}

}  // namespace

std::string nvc_endpoint_host(const char* endpoint) { return endpoint_target(endpoint).host; }

// Tells whether a text can be used as one endpoint. The cheap checks on the text come first; the
// library's own parse runs only on what passes them.
bool nvc_endpoint_usable(const char* endpoint) {
    if (!endpoint || !*endpoint) return false;
    size_t n = strlen(endpoint);
    if (n >= SOAP_TAGLEN) return false;  // the library would cut it
    for (size_t i = 0; i < n; ++i) {
        // Without the cast, a byte above 127 would be negative where char is signed and would be
        // refused as a control character.
        unsigned char c = static_cast<unsigned char>(endpoint[i]);
        if (c <= 0x20 || c == 0x7F) return false;
    }
    // The scheme may be in either case. Anything other than HTTP or HTTPS is refused here, before
    // the library could treat it in a way of its own.
    if (strncasecmp(endpoint, "http://", 7) != 0 && strncasecmp(endpoint, "https://", 8) != 0)
        return false;
    // The library reads the port as a number and connects to its low 16 bits: -1 would be
    // 65535, 65616 port 80. A number that names no port (base/port_text.h) sends nothing.
    const Target t = endpoint_target(endpoint);
    return !t.host.empty() && base::port_number(std::to_string(t.port)) != 0;
}

// Records whether the request just made was refused for its credentials. HTTP 401 counts at once;
// otherwise an authentication fault counts only if its subcode contains NotAuthorized.
void nvc_note_refusal(soap* s, nvc_device* device, int err) {
    if (!device) return;
    bool refused = err == 401;
    if (!refused && nvc_auth_fault(err)) {
        const char* sub = soap_fault_subcode(s);
        refused = sub && strstr(sub, "NotAuthorized");
    }
    // Written after success too, so the field speaks of the last request only: a 401 followed by
    // an accepted retry leaves 0.
    device->auth_refused = refused ? 1 : 0;
}

namespace {

// HTTP authentication of a context (RFC 7235): the challenges of the last answer, and the
// device's credentials that every request answers its challenge with.
struct HttpAuth {
    // Borrowed from the device handle, so what one context learns from a challenge serves the
    // next. The handle must outlive every context made for it.
    rtsp_auth* auth;
    int32_t* basic_in_clear;              // the device's flag (nvc_device::basic_in_clear)
    std::vector<std::string> challenges;  // WWW-Authenticate values of the last answer
    // The hooks that were in place before the plugin; its own hooks pass each header line on to
    // them.
    int (*fposthdr)(soap*, const char*, const char*);
    int (*fparsehdr)(soap*, const char*, const char*);
};
const char kHttpAuthPlugin[] = "nvc-http-auth";
// Bounds what one answer can make the client store. Further challenge fields are not kept but
// still reach the library's parser.
constexpr size_t kMaxChallenges = 16;  // fields kept of one answer

HttpAuth* http_auth_of(soap* s) {
    return static_cast<HttpAuth*>(soap_lookup_plugin(s, kHttpAuthPlugin));
}

// The request's header lines: the Authorization goes last, once a challenge was taken.
int post_header(soap* s, const char* key, const char* value) {
    HttpAuth* h = http_auth_of(s);
    if (!h) return SOAP_PLUGIN_ERROR;
    // The library calls this hook with a null key to end the header block, which is the last
    // moment a line can be added. The realm is null until a challenge was taken, so a first
    // request goes out without Authorization.
    if (!key && h->auth && h->auth->realm) {
        // The request target as the library writes it in the request line.
        const std::string uri = s->path[0] == '/' ? s->path : "/" + std::string(s->path);
        // A Digest answer covers the method and the target, so both must equal what stands in the
        // request line, or the device computes another value.
        char* answer =
            rtsp_auth_header(h->auth, s->status == SOAP_GET ? "GET" : "POST", uri.c_str());
        // An empty answer adds no line. The result is kept rather than returned at once, so that
        // the answer is freed on the failing path too.
        const int e = *answer ? h->fposthdr(s, "Authorization", answer) : SOAP_OK;
        // Basic on a connection without TLS: the password is on the wire in Base64.
        if (*answer && rtsp_auth_basic(h->auth) && h->basic_in_clear &&
            strncasecmp(s->endpoint, "https:", 6) != 0)
            __atomic_store_n(h->basic_in_clear, 1, __ATOMIC_RELAXED);
        my_free(answer);
        if (e) return e;
    }
    // Ordinary header lines, and the null key that closes the block, go on to the library's hook.
    return h->fposthdr(s, key, value);
}

// Keeps each WWW-Authenticate value as it came, since a device may offer Digest and Basic in
// separate fields. They are judged later, in nvc_http_challenge_taken.
int parse_header(soap* s, const char* key, const char* value) {
    HttpAuth* h = http_auth_of(s);
    if (!h) return SOAP_PLUGIN_ERROR;
    if (key && value && strcasecmp(key, "WWW-Authenticate") == 0 &&
        h->challenges.size() < kMaxChallenges)
        h->challenges.emplace_back(value);
    return h->fparsehdr(s, key, value);
}

// Called by soap_register_plugin_arg with the device as arg, which may be null; then the context
// has no credentials and post_header adds nothing.
int http_auth_plugin(soap* s, soap_plugin* p, void* arg) {
    p->id = kHttpAuthPlugin;
    auto* device = static_cast<nvc_device*>(arg);
    // The current hooks are saved here, before they are replaced below. In the other order
    // post_header and parse_header would be saved as their own successors and call themselves
    // without end.
    p->data = new HttpAuth{device ? device->http_auth : nullptr,
                           device ? &device->basic_in_clear : nullptr,
                           {},
                           s->fposthdr,
                           s->fparsehdr};
    p->fcopy = nullptr;
    // Frees the plugin's record only; the rtsp_auth it points to belongs to the device.
    p->fdelete = [](soap*, soap_plugin* plugin) { delete static_cast<HttpAuth*>(plugin->data); };
    s->fposthdr = post_header;
    s->fparsehdr = parse_header;
    return SOAP_OK;
}

}  // namespace

// Readies a context for its next request. The old header must go before the token is added,
// because the token is placed in the header; old challenges must go so that only the next answer's
// are judged.
void nvc_prepare_request(soap* s, const nvc_device* device) {
    s->header = nullptr;  // the previous answer's header, owned by the context
    if (HttpAuth* h = http_auth_of(s)) h->challenges.clear();
    if (device && device->auth_enabled) nvc_wsse_add_token(s, device->user_name, device->passwd);
}

// Hands the challenges of the last answer to the device's authentication state. True means one was
// taken and the request can be repeated with an Authorization line; false leaves the 401 as the
// result.
bool nvc_http_challenge_taken(soap* s) {
    HttpAuth* h = http_auth_of(s);
    if (!h || !h->auth || h->challenges.empty()) return false;
    std::vector<const char*> values;
    // The pointers borrow from h->challenges, which does not change until the call below has
    // returned.
    for (const std::string& c : h->challenges) values.push_back(c.c_str());
    if (rtsp_auth_challenges(h->auth, values.data(), values.size()) == 0) return true;
    NVC_WARN("HTTP 401 of %s not answered: %s", s->endpoint,
             rtsp_auth_refusal_text(h->auth->refusal));
    return false;
}

// Reads the flag that post_header sets. A relaxed load is enough, as no other data is published
// through it. A null device counts as false.
bool nvc_basic_in_clear(const nvc_device* device) {
    return device && __atomic_load_n(&device->basic_in_clear, __ATOMIC_RELAXED);
}

std::string nvc_device_service(const char* ip, int port) {
    return "http://" + std::string(ip ? ip : "") + ":" + std::to_string(port) +
           "/onvif/device_service";
}

void nvc_soap_close_on_exec(soap* s) {
    static std::once_flag once;
    // Only the first context's hook is saved. Saving again on a context already treated would
    // store open_close_on_exec as the library's open, and it would then call itself.
    std::call_once(once, [s] { g_library_open = s->fopen; });  // the library's own open
    s->fopen = open_close_on_exec;
}

// Makes a context ready to send, or returns null. The caller releases it with __soap_free; a null
// device gives default time limits and no credentials.
soap* __soap_new(nvc_device* device) {
    // Strings are the suite's UTF-8 both ways; without the mode the library takes each byte
    // above 127 as Latin-1 and sends a user name like "jürgen" encoded twice.
    soap* s = soap_new1(SOAP_C_UTFSTRING);
    if (!s) return nullptr;
    nvc_soap_close_on_exec(s);
    soap_set_namespaces(s, namespaces);
    // Only positive values pass, because the library reads 0 as no limit and a negative number as
    // microseconds.
    int timeout = device && device->timeout > 0 ? device->timeout : 5;
    s->recv_timeout = timeout;
    s->connect_timeout = timeout;
    // http_auth is read from the device at this point, so a context made before an open would hold
    // the state that the open frees.
    if (soap_register_plugin_arg(s, http_auth_plugin, device)) {
        __soap_free(s);
        return nullptr;
    }
    if (device && device->auth_enabled) nvc_wsse_add_token(s, device->user_name, device->passwd);
    return s;
}

// The order matters: first the C++ objects and the data the context manages, then its plugins and
// settings, and last the context itself. Anything deserialized from an answer is gone afterwards.
void __soap_free(soap* s) {
    if (!s) return;
    soap_destroy(s);
    soap_end(s);
    soap_done(s);
    soap_free(s);
}

// The zeroed handle is a valid closed one: null pointers, authentication off, and a timeout of 0,
// which means 5 seconds. Release it with nvc_close_device.
nvc_device* nvc_alloc_device() { return static_cast<nvc_device*>(calloc(1, sizeof(nvc_device))); }

// Drops the results of an open but keeps the credentials and settings. The pointers are cleared,
// so calling it again does nothing and nvc_find_profile finds no list.
void nvc_release_device_info(nvc_device* device) {
    if (!device) return;
    free(device->capabilities);
    free(device->profiles);
    device->capabilities = nullptr;
    device->profiles = nullptr;
}

// Frees the handle itself as well, so the caller's pointer and any profile found through it end
// here, and no context made for it may still be in use.
void nvc_close_device(nvc_device* device) {
    if (!device) return;
    nvc_release_device_info(device);
    rtsp_auth_free(device->http_auth);
    free(device);
}

// Returns a structure the caller must free, or null with the reason in err. A service that is
// missing, or whose address was refused, does not make the call fail.
nvc_capabilities* __nvc_get_capability(const char* ip, int port, nvc_device* device, int* err) {
    nvc_capabilities* caps = nullptr;
    std::string endpoint = nvc_device_service(ip, port);
    // The request and the response are local to the lambda, so each run of it starts with empty
    // ones.
    int rc = nvc_exchange_auth(device, "verify passwd, and try again!!", [&](soap* s) -> int {
        _tds__GetCapabilities req;
        _tds__GetCapabilitiesResponse res;
        req.Category.push_back(tt__CapabilityCategory::All);
        int e = NVC_CALL_LOGGED(s, device, endpoint.c_str(), __tds__GetCapabilities,
                                "soap_call___tds__GetCapabilities", NVC_CH_WARNING, &req, res);
        // Noted before the error check, so that a refusal is recorded as well as a success.
        nvc_note_refusal(s, device, e);
        if (e != SOAP_OK) return e;
        // The zeroed block makes every service not found read as an empty address with its flag
        // clear.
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
    // Whatever an earlier step left is dropped, so a non-null result always comes with SOAP_OK.
    if (rc != SOAP_OK) {
        free(caps);
        caps = nullptr;
    }
    if (err) *err = rc;
    return caps;
}

// Returns the profiles as one block the caller must free. Null does not by itself mean failure: a
// device without profiles gives null with SOAP_OK, so err has to be looked at.
nvc_profile_list* __nvc_get_profiles(const char* media_cap_xaddr, nvc_device* device, int* err,
                                     int* use_count) {
    nvc_profile_list* list = nullptr;
    char endpoint[256];
    // The same size as the address fields of nvc_capabilities, so an address stored there fits
    // whole.
    nvc_copy(endpoint, sizeof endpoint, media_cap_xaddr);
    int rc = nvc_exchange_auth(device, "verify error, send again!", [&](soap* s) -> int {
        _trt__GetProfiles req;
        _trt__GetProfilesResponse res;
        int e = NVC_CALL(s, device, endpoint, __trt__GetProfiles, &req, res);
        nvc_note_refusal(s, device, e);
        if (e != SOAP_OK) return e;
        // Drops the list of an earlier run of this lambda before a new one is built.
        free(list);
        list = nullptr;
        if (res.Profiles.empty()) {
            NVC_WARN("unlikely happen: profiles_res.Profiles = NULL!");
            return SOAP_OK;
        }
        size_t n = res.Profiles.size();
        // One block holds the count and the n records behind it, so a single free releases
        // everything. Fields not filled below stay zero or empty.
        list = static_cast<nvc_profile_list*>(
            calloc(1, sizeof(nvc_profile_list) + n * sizeof(nvc_profile)));
        if (!list) return NVC_ERR_SOAP;
        list->count = int32_t(n);
        for (size_t i = 0; i < n; ++i) {
            const tt__Profile* p = res.Profiles[i];
            nvc_profile& out = list->profiles[i];
            // A null entry keeps its zeroed record, so the indexes still match the answer's order
            // and count stays true.
            if (!p) continue;
            nvc_copy(out.profile_token, sizeof out.profile_token, p->token);
            if (const auto* vs = p->VideoSourceConfiguration) {
                take_named(vs, out.video_src_name, out.video_src_token);
                nvc_copy(out.video_src_sourcetoken, sizeof out.video_src_sourcetoken,
                         vs->SourceToken);
                // Only the first profile's use count is reported. The caller's value stays
                // untouched if that profile has no video source.
                if (i == 0 && use_count) *use_count = vs->UseCount;
            }
            if (const auto* as = p->AudioSourceConfiguration) {
                take_named(as, out.audio_src_name, out.audio_src_token);
                nvc_copy(out.audio_src_sourcetoken, sizeof out.audio_src_sourcetoken,
                         as->SourceToken);
            }
            if (const auto* ve = p->VideoEncoderConfiguration) {
                take_named(ve, out.video_enc_name, out.video_enc_token);
                // The enumeration's number is stored as it is; the header lists what the values
                // mean.
                out.video_enc = int32_t(ve->Encoding);
                if (ve->RateControl) out.frame_rate = uint16_t(ve->RateControl->FrameRateLimit);
            }
            if (const auto* ae = p->AudioEncoderConfiguration) {
                take_named(ae, out.audio_enc_name, out.audio_enc_token);
                out.audio_enc = int32_t(ae->Encoding);
            }
            // Passed without a check, since take_named ignores a null configuration.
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
            // The encoder's resolution is preferred, as it is the size of the stream. Without one,
            // the bounds of the video source serve instead: an encoder of 640 x 480 on a 1920 x
            // 1080 source gives 640 x 480. With neither, both stay 0.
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
    // On failure no list is returned, even if a run had already built one.
    if (rc != SOAP_OK) {
        free(list);
        list = nullptr;
    }
    if (err) *err = rc;
    return list;
}

// Fills a handle from nvc_alloc_device and may be called again on it to reconnect. Returns 0 or
// the error of the step that failed, which nvc_outcome_of sorts; a missing argument is reported
// before the handle is changed.
int nvc_open_device(nvc_device* device, const char* ip, int port, const char* user_name,
                    const char* passwd, int timeout) {
    if (!device || !ip || !user_name || !passwd) {
        NVC_WARN("parameter error:ip == NULL || user_name == NULL || passwd == NULL");
        return NVC_ERR_ARG;
    }
    nvc_copy(device->user_name, sizeof device->user_name, user_name);
    nvc_copy(device->passwd, sizeof device->passwd, passwd);
    device->timeout = timeout;
    device->auth_refused = 0;
    // Replaced before the first request, because each context picks up this pointer when it is
    // made. A new open thus starts without the challenge of the old one.
    rtsp_auth_free(device->http_auth);
    device->http_auth = rtsp_auth_new(device->user_name, device->passwd);

    int err = 0;
    int use_count = 0;
    // The results of an earlier open are freed before the pointers are overwritten.
    nvc_release_device_info(device);
    // The profiles are asked for only when this succeeds, since the address to ask comes from its
    // result. Each step writes err, so it ends with the outcome of the last one run.
    device->capabilities = __nvc_get_capability(ip, port, device, &err);
    if (device->capabilities)
        device->profiles =
            __nvc_get_profiles(device->capabilities->media_cap_xaddr, device, &err, &use_count);
    if (device->profiles) nvc_profiles_print(device->profiles);
    // The address is kept even when the open failed; the results are not.
    nvc_copy(device->ip, sizeof device->ip, ip);
    device->port = port;
    device->video_src_use_count = use_count;
    // If only the profiles failed, the capabilities already read are dropped too, so a failed open
    // leaves neither.
    if (err != 0) nvc_release_device_info(device);
    return err;
}

// Sorts an error code by testing ranges in turn. The client's own codes, 800 to 802, lie outside
// the HTTP statuses: 404 is a refusal, while 801 means that nothing was sent.
nvc_outcome nvc_outcome_of(int err) {
    if (err == SOAP_OK) return NVC_OUTCOME_OK;
    if (err == NVC_ERR_ARG || err == NVC_ERR_PROFILE || err == NVC_ERR_SOAP)
        return NVC_OUTCOME_NOT_SENT;
    // A fault, or an HTTP status the device answered with (401, 404, 500 without a fault).
    if (soap_soap_error_check(err) || (err >= 100 && err < 600)) return NVC_OUTCOME_REFUSED;
    // Something arrived but could not be read as XML, HTTP, an attachment or compressed data.
    if (soap_xml_error_check(err) || soap_http_error_check(err) || soap_mime_error_check(err) ||
        soap_dime_error_check(err) || soap_zlib_error_check(err))
        return NVC_OUTCOME_BAD_ANSWER;
    // Connect failures, time-outs and closed connections.
    return NVC_OUTCOME_NO_ANSWER;
}

// Returns the first profile with exactly this token. The pointer leads into the handle's list and
// ends with the next open or release. err is written only when nothing is found, so a caller
// should set it beforehand.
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
// The macro makes the label from the field's own name, so the log text follows a renamed field. It
// suits the text fields only; the numbers are printed separately below.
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

// Logs each record under its index in the list, the same order in which the device answered.
void nvc_profiles_print(const nvc_profile_list* list) {
    if (!list) return;
    for (int32_t i = 0; i < list->count; ++i) {
        NVC_MSG("    ----> profile[ %d ]", i);
        nvc_profile_print(&list->profiles[i]);
    }
}
