// The service operations the simulated device implements; the generated dispatch calls them.
// Every other operation answers with a fault through the generated weak defaults.
#include <arpa/inet.h>
#include <sys/random.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <iterator>

#include "onvif/nvc_wsse.h"
#include "onvif/sha1_digest.h"
#include "onvif_sim.h"
#include "soapH.h"

namespace {
// The one password type accepted; a token with a plain-text password or no type is refused by the
// comparison in authorised().
const char kDigestType[] =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-username-token-profile-1.0#PasswordDigest";

// Valid for contexts run by serve_connection, which points `user` at its local OnvifSimConnection.
// The discovery context stores an OnvifSim there instead and must not come through here.
OnvifSimConnection& conn_of(soap* s) { return *static_cast<OnvifSimConnection*>(s->user); }
OnvifSim& sim_of(soap* s) { return *conn_of(s).sim; }

// "YYYY-MM-DDThh:mm:ss[.fraction]Z" as seconds since 1970; false for any other form.
bool parse_created(const std::string& text, long long* when) {
    // Zeroed first, because strptime fills in just the fields its format names and timegm reads
    // the others too.
    struct tm t {};
    // strptime returns where it stopped, or null on a mismatch. "1970-01-02T00:00:05.9Z" leaves
    // ".9Z"; the digits are skipped, "Z" remains and the result is 86405, with the fraction
    // dropped.
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
    if (!end) return false;
    if (*end == '.') {
        ++end;
        // A dot needs at least one digit after it, so "05.Z" is refused.
        if (!isdigit(static_cast<unsigned char>(*end))) return false;
        while (isdigit(static_cast<unsigned char>(*end))) ++end;
    }
    // The rest must be exactly "Z": an offset such as "+02:00", trailing text or a missing zone is
    // refused. `when` is written after this test, so a failure leaves it untouched.
    if (strcmp(end, "Z") != 0) return false;
    *when = (long long)timegm(&t);
    return true;
}

// The reason for a refusal isn't returned; stale_refused and replays_refused in the state tell
// those two cases apart from the rest.
enum class Auth { kOk, kRefused };

// Checks the request's UsernameToken when the device asks for authentication: the digest,
// then a Created within the window of the device clock, then a nonce never seen before.
// Called with the state lock held.
Auth authorised(soap* s, OnvifSim& sim, OnvifSimState& st, const char* op) {
    // The token comes from the connection's copy, since take_token has already removed the SOAP
    // header by the time a handler runs.
    const OnvifSimToken& t = conn_of(s).token;
    // Counted before the authentication switch is looked at, so tests can see that a client sent a
    // token even when none was required.
    if (t.present) ++st.tokens_seen;
    // Clients read the clock before they log in, to compute their Created.
    if (!sim.config().require_auth || strcmp(op, "GetSystemDateAndTime") == 0) return Auth::kOk;
    // Every part is needed for the digest or the replay check, so a token lacking one is refused
    // before any decoding.
    if (!t.present || t.user.empty() || t.password.empty() || t.nonce.empty() || t.created.empty())
        return Auth::kRefused;
    if (sim.config().user != t.user || t.password_type != kDigestType) return Auth::kRefused;
    // The digest is computed over the decoded nonce bytes, not their base64 text. The decoded
    // buffer belongs to the SOAP context and is released with the request's other memory.
    int nonce_len = 0;
    const char* nonce = soap_base642s(s, t.nonce.c_str(), nullptr, 0, &nonce_len);
    if (!nonce || nonce_len <= 0) return Auth::kRefused;
    // A SHA-1 digest has 20 bytes, which base64 turns into 28 characters; the 29th holds the
    // terminating zero.
    char expect[29];
    // The digest covers nonce, Created and password, so it is recomputed from the token's own
    // nonce and Created plus the configured password. Testing it before the window and the nonce
    // means a token with a wrong password neither counts as stale nor uses up a nonce.
    if (!nvc_wsse_digest(reinterpret_cast<const uint8_t*>(nonce), size_t(nonce_len),
                         t.created.c_str(), sim.config().password.c_str(), expect) ||
        t.password != expect)
        return Auth::kRefused;
    long long created = 0;
    // The device clock is the host clock plus the offset that SetSystemDateAndTime stores, so
    // changing the device time also moves the window tokens are judged by.
    long long now = (long long)time(nullptr) + st.clock_offset;
    long long window = sim.config().created_window;
    // The window is open to both sides and includes its ends. With 300 seconds and a device time
    // of 10000, a Created from 9700 to 10300 passes; 9699 is refused. A text that doesn't parse
    // counts as stale too.
    if (!parse_created(t.created, &created) || created < now - window || created > now + window) {
        ++st.stale_refused;
        return Auth::kRefused;
    }
    // Nonces are kept as long as their Created could still pass the window.
    for (auto it = st.nonces.begin(); it != st.nonces.end();)
        it = it->second < now - 2 * window ? st.nonces.erase(it) : std::next(it);
    // emplace does the lookup and the insert in one step; false means the nonce is already stored.
    // The purge above allows twice the window: a token first seen at 1000 may carry a Created of
    // 1300 and would pass until 1600, so with a window of 300 its nonce is dropped once the clock
    // is past 1600.
    if (!st.nonces.emplace(t.nonce, now).second) {
        ++st.replays_refused;
        return Auth::kRefused;
    }
    return Auth::kOk;
}

// Common prologue: counts the call, takes the state lock and checks the caller.
#define SIM_ENTER(op)                                                                     \
    OnvifSim& sim = sim_of(s);                                                            \
    std::lock_guard<std::mutex> lock(sim.mutex());                                        \
    OnvifSimState& st = sim.state();                                                      \
    ++st.calls[op];                                                                       \
    if (authorised(s, sim, st, op) != Auth::kOk) {                                        \
        ++st.auth_failures;                                                               \
        return soap_sender_fault_subcode(s, "ter:NotAuthorized", "Sender not authorized", \
                                         nullptr);                                        \
    }                                                                                     \
    (void)st

// Optional string elements are pointers in the bindings. The copy is owned by the SOAP context and
// lives until soap_destroy, because the answer is written after the handler has returned and
// released the state lock; a pointer into the state could change by then.
std::string* str(soap* s, const std::string& v) {
    std::string* p = soap_new_std__string(s);
    *p = v;
    return p;
}
// Like str(), for optional plain values. soap_malloc gives raw memory that is freed without a
// destructor, so T must be a trivial type such as float or an enum.
template <class T>
T* val(soap* s, T v) {
    T* p = static_cast<T*>(soap_malloc(s, sizeof(T)));
    *p = v;
    return p;
}

// Turns a stored encoder into the bindings' form, for GetProfiles and the encoder read requests
// alike, so a client sees the same values whichever way it asks. Values are copied, and the caller
// must hold the state lock while `e` is read.
tt__VideoEncoderConfiguration* encoder_conf(soap* s, const OnvifSimEncoder& e) {
    auto* c = soap_new_tt__VideoEncoderConfiguration(s);
    c->Name = e.name;
    c->token = e.token;
    // One, because each encoder belongs to a single profile.
    c->UseCount = 1;
    // The state keeps the enum's number as an int, which SetVideoEncoderConfiguration stores with
    // the reverse cast.
    c->Encoding = tt__VideoEncoding(e.encoding);
    // A width of 0 or less leaves Resolution null, so the element is missing from the answer.
    // Tests can set this to play a camera that doesn't report its size.
    if (e.width > 0) {
        c->Resolution = soap_new_tt__VideoResolution(s);
        c->Resolution->Width = e.width;
        c->Resolution->Height = e.height;
    }
    c->Quality = e.quality;
    c->RateControl = soap_new_tt__VideoRateControl(s);
    c->RateControl->FrameRateLimit = e.frame_rate;
    c->RateControl->EncodingInterval = e.encoding_interval;
    c->RateControl->BitrateLimit = e.bitrate;
    // False once a client has written a configuration without an H264 part; the read-back then
    // lacks it as well.
    if (e.has_h264) {
        c->H264 = soap_new_tt__H264Configuration(s);
        c->H264->GovLength = e.gov_length;
        c->H264->H264Profile = tt__H264Profile(e.h264_profile);
    }
    // A strict client writes the configuration back as read: every required element is set.
    c->Multicast = soap_new_tt__MulticastConfiguration(s);
    c->Multicast->Address = soap_new_tt__IPAddress(s);
    c->Multicast->Address->Type = tt__IPType::IPv4;
    c->Multicast->Address->IPv4Address = str(s, e.multicast_address);
    c->Multicast->Port = e.multicast_port;
    c->Multicast->TTL = e.multicast_ttl;
    c->Multicast->AutoStart = e.multicast_auto_start;
    // An XML Schema duration: 60 seconds.
    c->SessionTimeout = "PT60S";
    return c;
}

// The profile's audio encoder and PTZ configuration, the same in GetProfiles and in their own
// read requests.
tt__AudioEncoderConfiguration* audio_encoder_conf(soap* s) {
    auto* c = soap_new_tt__AudioEncoderConfiguration(s);
    c->Name = "AudioEncoder";
    // Profiles with audio share this one configuration, and GetAudioEncoderConfiguration accepts
    // no other token.
    c->token = "aenc0";
    c->Encoding = tt__AudioEncoding::G711;
    c->SessionTimeout = "PT60S";
    return c;
}

tt__PTZConfiguration* ptz_conf(soap* s) {
    auto* c = soap_new_tt__PTZConfiguration(s);
    c->Name = "PTZ";
    // The handlers that look up a PTZ configuration compare with this literal, and NodeToken must
    // equal the token GetNodes reports; change them together.
    c->token = "ptzcfg0";
    c->NodeToken = "ptznode0";
    // The default spaces must be among those ptz_spaces() lists, or a client would find a default
    // that the node doesn't support.
    c->DefaultContinuousPanTiltVelocitySpace =
        str(s, "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace");
    c->DefaultContinuousZoomVelocitySpace =
        str(s, "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace");
    return c;
}

// Profiles aren't stored: a token is derived from the encoder's position. Index 0 gives
// "profile_main", index 1 gives "profile_1".
std::string profile_token(size_t i) {
    return i == 0 ? "profile_main" : "profile_" + std::to_string(i);
}

// The inverse of profile_token(): tries each position and returns -1 for an unknown token. It
// reads the encoder list without locking, so call it after SIM_ENTER has taken the state lock.
int profile_index(OnvifSim& sim, const std::string& token) {
    for (size_t i = 0; i < sim.state().encoders.size(); ++i)
        if (profile_token(i) == token) return int(i);
    return -1;
}

tt__FloatRange* range(soap* s, float min, float max) {
    auto* r = soap_new_tt__FloatRange(s);
    r->Min = min;
    r->Max = max;
    return r;
}
// Allocated in the request's context like the other helpers here, so nothing has to be freed by
// the handlers.
tt__VideoResolution* resolution(soap* s, int width, int height) {
    auto* r = soap_new_tt__VideoResolution(s);
    r->Width = width;
    r->Height = height;
    return r;
}

tt__IntRange* int_range(soap* s, int min, int max) {
    auto* r = soap_new_tt__IntRange(s);
    r->Min = min;
    r->Max = max;
    return r;
}

// One video source configuration is shared by the profiles, so `users` is their number and is
// reported as UseCount.
tt__VideoSourceConfiguration* video_source_conf(soap* s, size_t users) {
    auto* c = soap_new_tt__VideoSourceConfiguration(s);
    c->Name = "VideoSource";
    c->token = "vsc0";
    c->SourceToken = "vs0";
    c->UseCount = int(users);
    c->Bounds = soap_new_tt__IntRectangle(s);
    // The full sensor size, the same as GetVideoSources reports and the single size that the
    // source's options allow.
    c->Bounds->width = 1920;
    c->Bounds->height = 1080;
    return c;
}

// Both axes run from -1 to 1, the sign giving the direction.
tt__Space2DDescription* space_2d(soap* s, const char* uri) {
    auto* d = soap_new_tt__Space2DDescription(s);
    d->URI = uri;
    d->XRange = range(s, -1, 1);
    d->YRange = range(s, -1, 1);
    return d;
}

// The lower end is a parameter because a velocity is signed (-1 to 1), while a speed has no
// direction (0 to 1).
tt__Space1DDescription* space_1d(soap* s, const char* uri, float min) {
    auto* d = soap_new_tt__Space1DDescription(s);
    d->URI = uri;
    d->XRange = range(s, min, 1);
    return d;
}

// Shared by GetNodes and GetConfigurationOptions, so both advertise the same spaces. Absolute and
// relative moves aren't listed; continuous movement is what the simulator serves.
tt__PTZSpaces* ptz_spaces(soap* s) {
    auto* spaces = soap_new_tt__PTZSpaces(s);
    spaces->ContinuousPanTiltVelocitySpace.push_back(
        space_2d(s, "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace"));
    spaces->ContinuousZoomVelocitySpace.push_back(
        space_1d(s, "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace", -1));
    spaces->PanTiltSpeedSpace.push_back(
        space_1d(s, "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace", 0));
    return spaces;
}
}  // namespace

// Service pointers left null are omitted from the answer, which is how a device says that it lacks
// a service.
int __tds__GetCapabilities(soap* s, _tds__GetCapabilities*, _tds__GetCapabilitiesResponse& res) {
    SIM_ENTER("GetCapabilities");
    auto* c = soap_new_tt__Capabilities(s);
    c->Device = soap_new_tt__DeviceCapabilities(s);
    c->Device->XAddr = sim.xaddr("/onvif/device_service");
    // A test clears media_capability to play a device without media; GetServices then leaves the
    // service out as well.
    if (st.media_capability) {
        c->Media = soap_new_tt__MediaCapabilities(s);
        // media_xaddr replaces the whole address, not just the host, and applies to this answer;
        // GetServices goes on naming the usual address.
        c->Media->XAddr = sim.config().media_xaddr.empty() ? sim.xaddr("/onvif/media_service")
                                                           : sim.config().media_xaddr;
    }
    c->PTZ = soap_new_tt__PTZCapabilities(s);
    c->PTZ->XAddr = sim.xaddr("/onvif/ptz_service");
    c->Imaging = soap_new_tt__ImagingCapabilities(s);
    c->Imaging->XAddr = sim.xaddr("/onvif/imaging_service");
    res.Capabilities = c;
    return SOAP_OK;
}

// Builds one profile per encoder on the fly, so changes made through the Set requests or
// with_state show up in the next answer.
int __trt__GetProfiles(soap* s, _trt__GetProfiles*, _trt__GetProfilesResponse& res) {
    SIM_ENTER("GetProfiles");
    // With `profiles` false the loop doesn't run, and the client gets a successful answer with an
    // empty list, not a fault.
    for (size_t i = 0; st.profiles && i < st.encoders.size(); ++i) {
        auto* p = soap_new_tt__Profile(s);
        p->Name = profile_token(i);
        p->token = profile_token(i);
        p->VideoSourceConfiguration = video_source_conf(s, st.encoders.size());
        p->VideoEncoderConfiguration = encoder_conf(s, st.encoders[i]);
        if (st.encoders[i].audio) p->AudioEncoderConfiguration = audio_encoder_conf(s);
        p->PTZConfiguration = ptz_conf(s);
        res.Profiles.push_back(p);
    }
    return SOAP_OK;
}

// Checks run from the profile to the set-up, and nothing is recorded until they pass, so
// last_stream_setup names a request that was served.
int __trt__GetStreamUri(soap* s, _trt__GetStreamUri* req, _trt__GetStreamUriResponse& res) {
    SIM_ENTER("GetStreamUri");
    int i = profile_index(sim, req->ProfileToken);
    if (i < 0) return soap_sender_fault(s, "No such profile", nullptr);
    // The set-up is required; this device serves unicast RTP only, over RTSP on UDP, TCP
    // or RTSP interleaving, and no HTTP tunnel.
    const tt__StreamSetup* setup = req->StreamSetup;
    // Both levels are pointers that a request may leave out; they are tested here because the next
    // condition reads through them.
    if (setup == nullptr || setup->Transport == nullptr)
        return soap_sender_fault_subcode(s, "ter:InvalidArgVal", "StreamSetup missing", nullptr);
    if (setup->Stream != tt__StreamType::RTP_Unicast ||
        setup->Transport->Protocol == tt__TransportProtocol::HTTP ||
        setup->Transport->Tunnel != nullptr)
        return soap_sender_fault_subcode(s, "ter:InvalidStreamSetup", "Stream set-up not supported",
                                         nullptr);
    // Indexed by the protocol's enum number, so the order has to follow tt__TransportProtocol. The
    // mask keeps the index within the four entries, even for a number outside the enum.
    static const char* const kProtocols[] = {"UDP", "TCP", "RTSP", "HTTP"};
    st.last_stream_setup =
        std::string("RTP-Unicast/") + kProtocols[static_cast<int>(setup->Transport->Protocol) & 3];
    res.MediaUri = soap_new_tt__MediaUri(s);
    // The constructor makes one encoder per stream address, in order, so the profile's index also
    // picks its address. A test that adds encoders through with_state must keep the two lists
    // matched.
    res.MediaUri->Uri = sim.config().stream_uris[size_t(i)];
    // A duration of zero seconds.
    res.MediaUri->Timeout = "PT0S";
    return SOAP_OK;
}

// The profile is checked but doesn't change the result: one picture serves them all, delivered by
// the HTTP GET handler at this address.
int __trt__GetSnapshotUri(soap* s, _trt__GetSnapshotUri* req, _trt__GetSnapshotUriResponse& res) {
    SIM_ENTER("GetSnapshotUri");
    if (profile_index(sim, req->ProfileToken) < 0)
        return soap_sender_fault(s, "No such profile", nullptr);
    res.MediaUri = soap_new_tt__MediaUri(s);
    res.MediaUri->Uri = sim.snapshot_uri();
    res.MediaUri->Timeout = "PT0S";
    return SOAP_OK;
}

int __trt__GetVideoEncoderConfiguration(soap* s, _trt__GetVideoEncoderConfiguration* req,
                                        _trt__GetVideoEncoderConfigurationResponse& res) {
    SIM_ENTER("GetVideoEncoderConfiguration");
    // Looks for the encoder's own token, such as "enc_main" or "enc_1", not the profile's.
    for (const auto& e : st.encoders)
        if (e.token == req->ConfigurationToken) {
            res.Configuration = encoder_conf(s, e);
            return SOAP_OK;
        }
    return soap_sender_fault(s, "No such configuration", nullptr);
}

// Finds the encoder by the token inside the configuration and stores the written values there,
// where encoder_conf() picks them up for later reads.
int __trt__SetVideoEncoderConfiguration(soap* s, _trt__SetVideoEncoderConfiguration* req,
                                        _trt__SetVideoEncoderConfigurationResponse&) {
    SIM_ENTER("SetVideoEncoderConfiguration");
    const tt__VideoEncoderConfiguration* c = req->Configuration;
    if (!c) return soap_sender_fault(s, "No configuration", nullptr);
    for (auto& e : st.encoders) {
        if (e.token != c->token) continue;
        // Written as a negated "inside the range" so that a NaN, for which both comparisons are
        // false, is refused. Both ends are allowed. An encoder that refuses to tell its options
        // has no published range, so its quality isn't checked.
        if (!e.options_refused &&
            !(c->Quality >= float(e.quality_min) && c->Quality <= float(e.quality_max)))
            return soap_sender_fault(s, "Quality out of range", nullptr);
        e.encoding = int(c->Encoding);
        // Resolution and RateControl are optional in the request; when one is left out, the stored
        // values stay.
        if (c->Resolution) {
            e.width = c->Resolution->Width;
            e.height = c->Resolution->Height;
        }
        e.quality = c->Quality;
        if (c->RateControl) {
            e.frame_rate = c->RateControl->FrameRateLimit;
            e.encoding_interval = c->RateControl->EncodingInterval;
            e.bitrate = c->RateControl->BitrateLimit;
        }
        // The address is reached through three pointers, each of which may be null. The simulator
        // insists on it, as encoder_conf() sends a complete Multicast part that a client is
        // expected to return.
        if (!c->Multicast || !c->Multicast->Address || !c->Multicast->Address->IPv4Address)
            return soap_sender_fault(s, "Multicast configuration missing", nullptr);
        e.multicast_address = *c->Multicast->Address->IPv4Address;
        e.multicast_port = c->Multicast->Port;
        e.multicast_ttl = c->Multicast->TTL;
        e.multicast_auto_start = c->Multicast->AutoStart;
        // Leaving H264 out switches the part off for later reads, but the old GOP length and
        // profile stay in the state until a request brings new ones.
        e.has_h264 = c->H264 != nullptr;
        if (c->H264) {
            e.gov_length = c->H264->GovLength;
            e.h264_profile = int(c->H264->H264Profile);
        }
        return SOAP_OK;
    }
    return soap_sender_fault(s, "No such configuration", nullptr);
}

int __trt__GetAudioEncoderConfiguration(soap* s, _trt__GetAudioEncoderConfiguration* req,
                                        _trt__GetAudioEncoderConfigurationResponse& res) {
    SIM_ENTER("GetAudioEncoderConfiguration");
    // There is one audio configuration, built fresh by audio_encoder_conf(), so the token is
    // compared with its fixed name and no state is searched.
    if (req->ConfigurationToken != "aenc0")
        return soap_sender_fault(s, "No such configuration", nullptr);
    res.Configuration = audio_encoder_conf(s);
    return SOAP_OK;
}

int __timg__GetOptions(soap* s, _timg__GetOptions* req, _timg__GetOptionsResponse& res) {
    SIM_ENTER("GetOptions");
    // "vs0" is the single video source, the token that GetVideoSources reports; the imaging
    // requests address the source, not a profile.
    if (req->VideoSourceToken != "vs0") return soap_sender_fault(s, "No such source", nullptr);
    res.ImagingOptions = soap_new_tt__ImagingOptions20(s);
    res.ImagingOptions->Brightness = range(s, 0, 100);
    res.ImagingOptions->Contrast = range(s, 0, 100);
    res.ImagingOptions->ColorSaturation = range(s, 0, 100);
    res.ImagingOptions->Sharpness = range(s, 0, 100);
    return SOAP_OK;
}

int __timg__GetImagingSettings(soap* s, _timg__GetImagingSettings* req,
                               _timg__GetImagingSettingsResponse& res) {
    SIM_ENTER("GetImagingSettings");
    if (req->VideoSourceToken != "vs0") return soap_sender_fault(s, "No such source", nullptr);
    res.ImagingSettings = soap_new_tt__ImagingSettings20(s);
    // These elements are optional pointers in the bindings, hence a copy from val() for each
    // value.
    res.ImagingSettings->Brightness = val(s, st.brightness);
    res.ImagingSettings->Contrast = val(s, st.contrast);
    res.ImagingSettings->ColorSaturation = val(s, st.saturation);
    res.ImagingSettings->Sharpness = val(s, st.sharpness);
    return SOAP_OK;
}

int __timg__SetImagingSettings(soap* s, _timg__SetImagingSettings* req,
                               _timg__SetImagingSettingsResponse&) {
    SIM_ENTER("SetImagingSettings");
    // A request without settings gets the same fault as one with a wrong source.
    if (req->VideoSourceToken != "vs0" || !req->ImagingSettings)
        return soap_sender_fault(s, "No such source", nullptr);
    const tt__ImagingSettings20* is = req->ImagingSettings;
    // Like a real device: values outside the advertised range are refused, not clipped.
    for (const float* v : {is->Brightness, is->Contrast, is->ColorSaturation, is->Sharpness})
        if (v && (*v < 0 || *v > 101)) return soap_sender_fault(s, "Setting out of range", nullptr);
    // The loop above has looked at every value given before the first is stored, so a refused
    // request changes nothing. A null pointer means the client didn't send that setting, and the
    // old value stays.
    if (is->Brightness) st.brightness = *is->Brightness;
    if (is->Contrast) st.contrast = *is->Contrast;
    if (is->ColorSaturation) st.saturation = *is->ColorSaturation;
    if (is->Sharpness) st.sharpness = *is->Sharpness;
    return SOAP_OK;
}

int __tptz__ContinuousMove(soap* s, _tptz__ContinuousMove* req, _tptz__ContinuousMoveResponse&) {
    // Must come before SIM_ENTER: ptz_request takes the state lock itself to log the call and may
    // then wait in a hold. Calling it with the lock held would deadlock, and waiting under the
    // lock would block the other handlers. It also means that a request is logged before its
    // caller is checked.
    sim_of(s).ptz_request("ContinuousMove");
    SIM_ENTER("ContinuousMove");
    if (profile_index(sim, req->ProfileToken) < 0)
        return soap_sender_fault(s, "No such profile", nullptr);
    const tt__PTZSpeed* v = req->Velocity;
    // The two flags let a test tell an axis that wasn't sent from one sent as zero. A Velocity
    // with just Zoom 0.5 gives pan_tilt_sent false, pan and tilt 0, and zoom 0.5. The speeds stay
    // as they are until the next move or stop.
    st.pan_tilt_sent = v && v->PanTilt;
    st.zoom_sent = v && v->Zoom;
    st.pan_speed = st.pan_tilt_sent ? v->PanTilt->x : 0;
    st.tilt_speed = st.pan_tilt_sent ? v->PanTilt->y : 0;
    st.zoom_speed = st.zoom_sent ? v->Zoom->x : 0;
    return SOAP_OK;
}

int __tptz__Stop(soap* s, _tptz__Stop* req, _tptz__StopResponse&) {
    // Before SIM_ENTER for the same reason as in ContinuousMove: the log needs the state lock, and
    // a hold must not be waited out under it.
    sim_of(s).ptz_request("Stop");
    SIM_ENTER("Stop");
    if (profile_index(sim, req->ProfileToken) < 0)
        return soap_sender_fault(s, "No such profile", nullptr);
    // The flags are optional booleans: null is tested first, then the value. Each axis has its own
    // counter, so a test can see which one the client meant to stop.
    if (req->PanTilt && *req->PanTilt) {
        ++st.stops_pan_tilt;
        st.pan_speed = st.tilt_speed = 0;
    }
    // Handled apart from pan and tilt, so a zoom stop leaves a running pan alone, and one request
    // may stop both.
    if (req->Zoom && *req->Zoom) {
        ++st.stops_zoom;
        st.zoom_speed = 0;
    }
    return SOAP_OK;
}

int __tptz__SetPreset(soap* s, _tptz__SetPreset* req, _tptz__SetPresetResponse& res) {
    SIM_ENTER("SetPreset");
    if (!req->PresetName) return soap_sender_fault(s, "No preset name", nullptr);
    // The number is taken before it is incremented, so the first preset is "preset_1". The counter
    // isn't lowered when a preset is removed, so a token isn't handed out twice and a client
    // holding an old one gets a fault.
    OnvifSimPreset p{*req->PresetName, "preset_" + std::to_string(st.next_preset++)};
    st.presets.push_back(p);
    res.PresetToken = p.token;
    return SOAP_OK;
}

int __tptz__GotoPreset(soap* s, _tptz__GotoPreset* req, _tptz__GotoPresetResponse&) {
    SIM_ENTER("GotoPreset");
    for (const auto& p : st.presets)
        if (p.token == req->PresetToken) {
            // No movement is simulated; the token is kept so that a test can check which preset
            // was called.
            st.last_goto = p.token;
            return SOAP_OK;
        }
    return soap_sender_fault(s, "No such preset", nullptr);
}

int __tptz__RemovePreset(soap* s, _tptz__RemovePreset* req, _tptz__RemovePresetResponse&) {
    SIM_ENTER("RemovePreset");
    for (auto it = st.presets.begin(); it != st.presets.end(); ++it)
        if (it->token == req->PresetToken) {
            // Erasing invalidates the iterator, so the handler returns at once instead of
            // continuing the loop.
            st.presets.erase(it);
            return SOAP_OK;
        }
    return soap_sender_fault(s, "No such preset", nullptr);
}

int __tptz__GetPresets(soap* s, _tptz__GetPresets* req, _tptz__GetPresetsResponse& res) {
    SIM_ENTER("GetPresets");
    if (profile_index(sim, req->ProfileToken) < 0)
        return soap_sender_fault(s, "No such profile", nullptr);
    // Listed in the order they were created. Name and token are both optional in the bindings,
    // hence the copies from str().
    for (const auto& p : st.presets) {
        auto* preset = soap_new_tt__PTZPreset(s);
        preset->Name = str(s, p.name);
        preset->token = str(s, p.token);
        res.Preset.push_back(preset);
    }
    return SOAP_OK;
}

int __tptz__GetConfiguration(soap* s, _tptz__GetConfiguration* req,
                             _tptz__GetConfigurationResponse& res) {
    SIM_ENTER("GetConfiguration");
    // The token is the one that ptz_conf() writes, which clients learn from GetProfiles or
    // GetConfigurations.
    if (req->PTZConfigurationToken != "ptzcfg0")
        return soap_sender_fault(s, "No such configuration", nullptr);
    res.PTZConfiguration = ptz_conf(s);
    return SOAP_OK;
}

int __tds__GetDeviceInformation(soap* s, _tds__GetDeviceInformation*,
                                _tds__GetDeviceInformationResponse& res) {
    SIM_ENTER("GetDeviceInformation");
    res.Manufacturer = "Simulated";
    // The model is the configured name, which also appears in the scopes. Firmware and serial come
    // from the state, so a test can change them while the device runs.
    res.Model = sim.config().name;
    res.FirmwareVersion = st.firmware;
    res.SerialNumber = st.serial;
    res.HardwareId = "onvifsim";
    return SOAP_OK;
}

int __tds__GetNetworkInterfaces(soap* s, _tds__GetNetworkInterfaces*,
                                _tds__GetNetworkInterfacesResponse& res) {
    SIM_ENTER("GetNetworkInterfaces");
    // A disabled interface first: the enabled one is what a client must pick.
    auto* off = soap_new_tt__NetworkInterface(s);
    // This entry has neither Info nor IPv4, so a client that reads an address without testing for
    // one fails here.
    off->token = "wlan0";
    off->Enabled = false;
    res.NetworkInterfaces.push_back(off);
    auto* ni = soap_new_tt__NetworkInterface(s);
    ni->token = st.if_token;
    ni->Enabled = true;
    ni->Info = soap_new_tt__NetworkInterfaceInfo(s);
    ni->Info->Name = str(s, st.if_name);
    ni->Info->HwAddress = st.mac;
    ni->IPv4 = soap_new_tt__IPv4NetworkInterface(s);
    ni->IPv4->Enabled = true;
    ni->IPv4->Config = soap_new_tt__IPv4Configuration(s);
    ni->IPv4->Config->DHCP = st.dhcp;
    // The same address and prefix are reported either way; the DHCP flag decides which element
    // carries them. A client that looks just at Manual finds nothing once DHCP is on.
    auto* a = soap_new_tt__PrefixedIPv4Address(s);
    a->Address = st.ip;
    a->PrefixLength = st.prefix;
    if (st.dhcp)
        ni->IPv4->Config->FromDHCP = a;
    else
        ni->IPv4->Config->Manual.push_back(a);
    res.NetworkInterfaces.push_back(ni);
    return SOAP_OK;
}

int __tds__SetNetworkInterfaces(soap* s, _tds__SetNetworkInterfaces* req,
                                _tds__SetNetworkInterfacesResponse& res) {
    SIM_ENTER("SetNetworkInterfaces");
    // Compared with the enabled interface's token, "eth0" unless a test changed it; the disabled
    // one can't be configured.
    if (req->InterfaceToken != st.if_token)
        return soap_sender_fault(s, "No such interface", nullptr);
    const tt__NetworkInterfaceSetConfiguration* c = req->NetworkInterface;
    if (c && c->IPv4) {
        // DHCP is an optional boolean, so null means "leave as it is" and differs from false.
        if (c->IPv4->DHCP) st.dhcp = *c->IPv4->DHCP;
        // The device has one address, so the first manual entry is used and further ones are
        // ignored. The prefix is tested before either field is written, which keeps address and
        // prefix a matching pair.
        if (!c->IPv4->Manual.empty() && c->IPv4->Manual[0]) {
            int prefix = c->IPv4->Manual[0]->PrefixLength;
            if (prefix < 0 || prefix > 32)
                return soap_sender_fault(s, "Invalid prefix length", nullptr);
            st.ip = c->IPv4->Manual[0]->Address;
            st.prefix = prefix;
        }
    }
    // A value chosen by the test, to see how a client reacts. The new address is just remembered:
    // the listening socket stays where it was bound.
    res.RebootNeeded = st.reboot_needed;
    return SOAP_OK;
}

int __tds__SystemReboot(soap* s, _tds__SystemReboot*, _tds__SystemRebootResponse& res) {
    SIM_ENTER("SystemReboot");
    // Counted, not performed: the services go on running and the state is kept.
    ++st.reboots;
    res.Message = "Rebooting";
    return SOAP_OK;
}

int __tds__GetNetworkProtocols(soap* s, _tds__GetNetworkProtocols*,
                               _tds__GetNetworkProtocolsResponse& res) {
    SIM_ENTER("GetNetworkProtocols");
    // The ports are reported values from the state, 80 and 554 at first, and have no link with the
    // port the simulator listens on. HTTPS is fixed, so a client has to cope with an entry that a
    // write doesn't change.
    struct {
        tt__NetworkProtocolType name;
        int port;
    } list[] = {{tt__NetworkProtocolType::HTTP, st.http_port},
                {tt__NetworkProtocolType::HTTPS, 443},
                {tt__NetworkProtocolType::RTSP, st.rtsp_port}};
    for (const auto& e : list) {
        auto* p = soap_new_tt__NetworkProtocol(s);
        p->Name = e.name;
        p->Enabled = true;
        p->Port.push_back(e.port);
        res.NetworkProtocols.push_back(p);
    }
    return SOAP_OK;
}

int __tds__SetNetworkProtocols(soap* s, _tds__SetNetworkProtocols* req,
                               _tds__SetNetworkProtocolsResponse&) {
    SIM_ENTER("SetNetworkProtocols");
    // Plays a device without this operation. It is a receiver fault, meaning that the request was
    // sound but the device can't serve it.
    if (!st.network_protocols)
        return soap_receiver_fault_subcode(s, "ter:ActionNotSupported",
                                           "SetNetworkProtocols is not supported", nullptr);
    for (const tt__NetworkProtocol* p : req->NetworkProtocols) {
        // An entry without a port has nothing to store and is passed over without a fault. For the
        // others the first port counts, and protocols besides HTTP and RTSP are ignored.
        if (!p || p->Port.empty()) continue;
        if (p->Name == tt__NetworkProtocolType::HTTP)
            st.http_port = p->Port[0];
        else if (p->Name == tt__NetworkProtocolType::RTSP)
            st.rtsp_port = p->Port[0];
    }
    return SOAP_OK;
}

int __tds__GetNTP(soap* s, _tds__GetNTP*, _tds__GetNTPResponse& res) {
    SIM_ENTER("GetNTP");
    res.NTPInformation = soap_new_tt__NTPInformation(s);
    res.NTPInformation->FromDHCP = st.ntp_from_dhcp;
    auto* h = soap_new_tt__NetworkHost(s);
    // The type says which of the three fields is filled, and the conditional below picks that
    // pointer to assign to. With ntp_type 2 and "pool.example", DNSname is set and both address
    // fields stay null. ntp_from_dhcp then selects the list the host is put in.
    h->Type = tt__NetworkHostType(st.ntp_type);
    (st.ntp_type == 0   ? h->IPv4Address
     : st.ntp_type == 1 ? h->IPv6Address
                        : h->DNSname) = str(s, st.ntp);
    (st.ntp_from_dhcp ? res.NTPInformation->NTPFromDHCP : res.NTPInformation->NTPManual)
        .push_back(h);
    return SOAP_OK;
}

// Like a device: every host must carry the address or name its type says, an address must
// be one, and a name must not be empty.
int __tds__SetNTP(soap* s, _tds__SetNTP* req, _tds__SetNTPResponse&) {
    SIM_ENTER("SetNTP");
    // Scratch space for inet_pton, large enough for an IPv6 address. Just the return value
    // matters, 1 for a well-formed address, so the bytes are dropped.
    unsigned char addr[16];
    for (const tt__NetworkHost* h : req->NTPManual) {
        const bool ok =
            h && ((h->Type == tt__NetworkHostType::IPv4 && h->IPv4Address &&
                   inet_pton(AF_INET, h->IPv4Address->c_str(), addr) == 1) ||
                  (h->Type == tt__NetworkHostType::IPv6 && h->IPv6Address &&
                   inet_pton(AF_INET6, h->IPv6Address->c_str(), addr) == 1) ||
                  (h->Type == tt__NetworkHostType::DNS && h->DNSname && !h->DNSname->empty()));
        if (!ok) return soap_sender_fault_subcode(s, "ter:InvalidArgVal", "Bad NTP host", nullptr);
    }
    // Reached when every host has passed, so a bad second entry also leaves the old settings in
    // place. An empty list changes the DHCP flag alone and keeps the stored server.
    st.ntp_from_dhcp = req->FromDHCP;
    if (!req->NTPManual.empty()) {
        // One server is stored, the first. The pointer for its type can be followed without a
        // test, because the loop above has proved it to be set.
        const tt__NetworkHost* h = req->NTPManual[0];
        st.ntp_type = int(h->Type);
        st.ntp = h->Type == tt__NetworkHostType::IPv4   ? *h->IPv4Address
                 : h->Type == tt__NetworkHostType::IPv6 ? *h->IPv6Address
                                                        : *h->DNSname;
    }
    return SOAP_OK;
}

int __tds__GetDNS(soap* s, _tds__GetDNS*, _tds__GetDNSResponse& res) {
    SIM_ENTER("GetDNS");
    res.DNSInformation = soap_new_tt__DNSInformation(s);
    res.DNSInformation->FromDHCP = st.dns_from_dhcp;
    // The whole list goes to one side, DHCP or manual, according to the flag. Entries are reported
    // as IPv4, the form SetDNS stores.
    for (const auto& d : st.dns) {
        auto* a = soap_new_tt__IPAddress(s);
        a->Type = tt__IPType::IPv4;
        a->IPv4Address = str(s, d);
        (st.dns_from_dhcp ? res.DNSInformation->DNSFromDHCP : res.DNSInformation->DNSManual)
            .push_back(a);
    }
    return SOAP_OK;
}

int __tds__SetDNS(soap* s, _tds__SetDNS* req, _tds__SetDNSResponse&) {
    SIM_ENTER("SetDNS");
    st.dns_from_dhcp = req->FromDHCP;
    // The request replaces the list, so an empty one removes the servers, unlike
    // SetNetworkDefaultGateway, where an empty list keeps the old value. Entries without an IPv4
    // address are dropped.
    st.dns.clear();
    for (const tt__IPAddress* a : req->DNSManual)
        if (a && a->IPv4Address) st.dns.push_back(*a->IPv4Address);
    return SOAP_OK;
}

int __tds__GetNetworkDefaultGateway(soap* s, _tds__GetNetworkDefaultGateway*,
                                    _tds__GetNetworkDefaultGatewayResponse& res) {
    SIM_ENTER("GetNetworkDefaultGateway");
    res.NetworkGateway = soap_new_tt__NetworkGateway(s);
    res.NetworkGateway->IPv4Address.push_back(st.gateway);
    return SOAP_OK;
}

int __tds__SetNetworkDefaultGateway(soap* s, _tds__SetNetworkDefaultGateway* req,
                                    _tds__SetNetworkDefaultGatewayResponse&) {
    SIM_ENTER("SetNetworkDefaultGateway");
    // One gateway is kept, the first of the list.
    if (!req->IPv4Address.empty()) st.gateway = req->IPv4Address[0];
    return SOAP_OK;
}

int __tds__GetSystemDateAndTime(soap* s, _tds__GetSystemDateAndTime*,
                                _tds__GetSystemDateAndTimeResponse& res) {
    SIM_ENTER("GetSystemDateAndTime");
    // The same clock that authorised() uses, so a client that computes its Created from this
    // answer falls inside the window even if the host's clock differs from its own.
    time_t now = time(nullptr) + time_t(st.clock_offset);
    struct tm u;
    // gmtime_r fills the local struct; gmtime would use a buffer shared by the connection threads.
    gmtime_r(&now, &u);
    auto* sdt = soap_new_tt__SystemDateTime(s);
    sdt->DateTimeType = tt__SetDateTimeType::Manual;
    // Without a zone the element is omitted, which lets tests play a device that reports none.
    if (st.has_tz) {
        sdt->TimeZone = soap_new_tt__TimeZone(s);
        sdt->TimeZone->TZ = st.tz;
    }
    sdt->UTCDateTime = soap_new_tt__DateTime(s);
    sdt->UTCDateTime->Date = soap_new_tt__Date(s);
    // struct tm counts years from 1900 and months from 0, while ONVIF uses the calendar's numbers:
    // 124 and 0 become 2024 and 1.
    sdt->UTCDateTime->Date->Year = u.tm_year + 1900;
    sdt->UTCDateTime->Date->Month = u.tm_mon + 1;
    sdt->UTCDateTime->Date->Day = u.tm_mday;
    sdt->UTCDateTime->Time = soap_new_tt__Time(s);
    sdt->UTCDateTime->Time->Hour = u.tm_hour;
    sdt->UTCDateTime->Time->Minute = u.tm_min;
    sdt->UTCDateTime->Time->Second = u.tm_sec;
    res.SystemDateAndTime = sdt;
    return SOAP_OK;
}

int __tds__SetSystemDateAndTime(soap* s, _tds__SetSystemDateAndTime* req,
                                _tds__SetSystemDateAndTimeResponse&) {
    SIM_ENTER("SetSystemDateAndTime");
    // A request without a zone makes later reads omit it, though the old text stays in the state.
    st.has_tz = req->TimeZone != nullptr;
    if (req->TimeZone) st.tz = req->TimeZone->TZ;
    // The clock is set when both date and time are present; otherwise the offset stays as it was.
    if (req->UTCDateTime && req->UTCDateTime->Date && req->UTCDateTime->Time) {
        struct tm u {};
        u.tm_year = req->UTCDateTime->Date->Year - 1900;
        u.tm_mon = req->UTCDateTime->Date->Month - 1;
        u.tm_mday = req->UTCDateTime->Date->Day;
        u.tm_hour = req->UTCDateTime->Time->Hour;
        u.tm_min = req->UTCDateTime->Time->Minute;
        u.tm_sec = req->UTCDateTime->Time->Second;
        // The host's clock isn't touched; the difference is stored, so the device time goes on
        // running. Told 12:00:30 when the host has 12:00:00 UTC, the offset is 30, and a read ten
        // seconds later gives 12:00:40.
        st.clock_offset = (long long)timegm(&u) - (long long)time(nullptr);
    }
    return SOAP_OK;
}

// What ordinary clients ask first, before any profile operation.

int __tds__GetServices(soap* s, _tds__GetServices* req, _tds__GetServicesResponse& res) {
    SIM_ENTER("GetServices");
    const struct {
        const char* ns;
        const char* path;
        int major, minor;
    } services[] = {
        {"http://www.onvif.org/ver10/device/wsdl", "/onvif/device_service", 2, 60},
        {"http://www.onvif.org/ver10/media/wsdl", "/onvif/media_service", 2, 60},
        {"http://www.onvif.org/ver20/ptz/wsdl", "/onvif/ptz_service", 2, 60},
        {"http://www.onvif.org/ver20/imaging/wsdl", "/onvif/imaging_service", 2, 60},
    };
    for (const auto& d : services) {
        // The media entry is recognised by its path, so a path added to the table must not contain
        // "media" unless it should vanish with that service.
        if (!st.media_capability && strstr(d.path, "media")) continue;
        auto* service = soap_new_tds__Service(s);
        service->Namespace = d.ns;
        service->XAddr = sim.xaddr(d.path);
        service->Version = soap_new_tt__OnvifVersion(s);
        service->Version->Major = d.major;
        service->Version->Minor = d.minor;
        // The bindings carry no capability contents: an empty element where they are asked for.
        if (req->IncludeCapability) service->Capabilities = soap_new__tds__Service_Capabilities(s);
        res.Service.push_back(service);
    }
    return SOAP_OK;
}

int __tds__GetScopes(soap* s, _tds__GetScopes*, _tds__GetScopesResponse& res) {
    SIM_ENTER("GetScopes");
    // The type and name scopes repeat what the discovery answer sends, so a client can match a
    // found device with the one it connects to. Keep the two places in step.
    const std::string items[] = {"onvif://www.onvif.org/type/video_encoder",
                                 "onvif://www.onvif.org/Profile/Streaming",
                                 "onvif://www.onvif.org/name/" + sim.config().name,
                                 "onvif://www.onvif.org/hardware/onvifsim"};
    for (const auto& item : items) {
        auto* scope = soap_new_tt__Scope(s);
        // Fixed marks a scope as set by the device and not changeable by a client.
        scope->ScopeDef = tt__ScopeDefinition::Fixed;
        scope->ScopeItem = item;
        res.Scopes.push_back(scope);
    }
    return SOAP_OK;
}

int __tds__GetHostname(soap* s, _tds__GetHostname*, _tds__GetHostnameResponse& res) {
    SIM_ENTER("GetHostname");
    res.HostnameInformation = soap_new_tt__HostnameInformation(s);
    res.HostnameInformation->FromDHCP = false;
    res.HostnameInformation->Name = str(s, st.hostname);
    return SOAP_OK;
}

int __trt__GetVideoSources(soap* s, _trt__GetVideoSources*, _trt__GetVideoSourcesResponse& res) {
    SIM_ENTER("GetVideoSources");
    auto* source = soap_new_tt__VideoSource(s);
    // The token that the imaging requests accept and that video_source_conf() names as its source.
    source->token = "vs0";
    source->Framerate = 25;
    source->Resolution = resolution(s, 1920, 1080);
    res.VideoSources.push_back(source);
    return SOAP_OK;
}

int __trt__GetVideoSourceConfigurations(soap* s, _trt__GetVideoSourceConfigurations*,
                                        _trt__GetVideoSourceConfigurationsResponse& res) {
    SIM_ENTER("GetVideoSourceConfigurations");
    // A single entry, the configuration that the profiles share, with the number of encoders as
    // its use count.
    res.Configurations.push_back(video_source_conf(s, st.encoders.size()));
    return SOAP_OK;
}

int __trt__GetVideoEncoderConfigurations(soap* s, _trt__GetVideoEncoderConfigurations*,
                                         _trt__GetVideoEncoderConfigurationsResponse& res) {
    SIM_ENTER("GetVideoEncoderConfigurations");
    for (const auto& e : st.encoders) res.Configurations.push_back(encoder_conf(s, e));
    return SOAP_OK;
}

int __trt__GetVideoSourceConfigurationOptions(
    soap* s, _trt__GetVideoSourceConfigurationOptions*,
    _trt__GetVideoSourceConfigurationOptionsResponse& res) {
    SIM_ENTER("GetVideoSourceConfigurationOptions");
    res.Options = soap_new_tt__VideoSourceConfigurationOptions(s);
    res.Options->BoundsRange = soap_new_tt__IntRectangleRange(s);
    // Each range has equal ends, so the one rectangle allowed is 1920 by 1080 at 0,0, the size
    // video_source_conf() reports.
    res.Options->BoundsRange->XRange = int_range(s, 0, 0);
    res.Options->BoundsRange->YRange = int_range(s, 0, 0);
    res.Options->BoundsRange->WidthRange = int_range(s, 1920, 1920);
    res.Options->BoundsRange->HeightRange = int_range(s, 1080, 1080);
    res.Options->VideoSourceTokensAvailable.push_back("vs0");
    return SOAP_OK;
}

int __trt__GetVideoEncoderConfigurationOptions(
    soap* s, _trt__GetVideoEncoderConfigurationOptions* req,
    _trt__GetVideoEncoderConfigurationOptionsResponse& res) {
    SIM_ENTER("GetVideoEncoderConfigurationOptions");
    // The options of the encoder named (by its token, or by a profile's), else the general ones
    // (those of the first encoder). A token that names nothing is refused.
    const OnvifSimEncoder* enc = st.encoders.empty() ? nullptr : &st.encoders[0];
    if (req && req->ConfigurationToken) {
        // Cleared so that a token without a match ends in the fault below and doesn't fall back to
        // the first encoder. When both tokens are sent, the configuration's decides.
        enc = nullptr;
        for (const auto& e : st.encoders)
            if (e.token == *req->ConfigurationToken) enc = &e;
    } else if (req && req->ProfileToken) {
        const int i = profile_index(sim, *req->ProfileToken);
        enc = i >= 0 && size_t(i) < st.encoders.size() ? &st.encoders[size_t(i)] : nullptr;
    }
    if (!enc) return soap_sender_fault(s, "No such configuration", nullptr);
    // Tested after the lookup, so the refusal affects one encoder while the others still answer.
    // It also turns off the quality check in SetVideoEncoderConfiguration.
    if (enc->options_refused) return soap_receiver_fault(s, "Action not supported", nullptr);
    auto* o = soap_new_tt__VideoEncoderConfigurationOptions(s);
    // The same two fields that SetVideoEncoderConfiguration checks against, so a quality within
    // this range is accepted there.
    o->QualityRange = int_range(s, enc->quality_min, enc->quality_max);
    o->H264 = soap_new_tt__H264Options(s);
    // The first element spells out its type so that the compiler can deduce the list's; the plain
    // braces after it convert to the same pair.
    for (auto [w, h] : {std::pair{1920, 1080}, {1280, 720}, {640, 360}})
        o->H264->ResolutionsAvailable.push_back(resolution(s, w, h));
    o->H264->GovLengthRange = int_range(s, 1, 250);
    o->H264->FrameRateRange = int_range(s, 1, 30);
    o->H264->EncodingIntervalRange = int_range(s, 1, 1);
    o->H264->H264ProfilesSupported = {tt__H264Profile::Baseline, tt__H264Profile::Main,
                                      tt__H264Profile::High};
    res.Options = o;
    return SOAP_OK;
}

int __tptz__GetNodes(soap* s, _tptz__GetNodes*, _tptz__GetNodesResponse& res) {
    SIM_ENTER("GetNodes");
    auto* node = soap_new_tt__PTZNode(s);
    // The token that ptz_conf() names as its NodeToken.
    node->token = "ptznode0";
    node->Name = str(s, "PTZ");
    node->SupportedPTZSpaces = ptz_spaces(s);
    node->MaximumNumberOfPresets = 256;
    node->HomeSupported = false;
    res.PTZNode.push_back(node);
    return SOAP_OK;
}

int __tptz__GetConfigurations(soap* s, _tptz__GetConfigurations*,
                              _tptz__GetConfigurationsResponse& res) {
    SIM_ENTER("GetConfigurations");
    // The same single configuration that GetConfiguration returns for "ptzcfg0".
    res.PTZConfiguration.push_back(ptz_conf(s));
    return SOAP_OK;
}

int __tptz__GetConfigurationOptions(soap* s, _tptz__GetConfigurationOptions* req,
                                    _tptz__GetConfigurationOptionsResponse& res) {
    SIM_ENTER("GetConfigurationOptions");
    if (req->ConfigurationToken != "ptzcfg0")
        return soap_sender_fault(s, "No such configuration", nullptr);
    res.PTZConfigurationOptions = soap_new_tt__PTZConfigurationOptions(s);
    res.PTZConfigurationOptions->Spaces = ptz_spaces(s);
    res.PTZConfigurationOptions->PTZTimeout = soap_new_tt__DurationRange(s);
    // Durations from 1 to 60 seconds, given as XML Schema text.
    res.PTZConfigurationOptions->PTZTimeout->Min = "PT1S";
    res.PTZConfigurationOptions->PTZTimeout->Max = "PT60S";
    return SOAP_OK;
}

int __tptz__GetStatus(soap* s, _tptz__GetStatus* req, _tptz__GetStatusResponse& res) {
    SIM_ENTER("GetStatus");
    if (profile_index(sim, req->ProfileToken) < 0)
        return soap_sender_fault(s, "No such profile", nullptr);
    auto* status = soap_new_tt__PTZStatus(s);
    status->MoveStatus = soap_new_tt__PTZMoveStatus(s);
    // Movement is read from the last speeds stored: a non-zero pan or tilt counts as moving until
    // a Stop or a new move sets both to zero. Zoom is judged by itself, so one axis can be idle
    // while the other moves.
    bool moving = st.pan_speed != 0 || st.tilt_speed != 0;
    status->MoveStatus->PanTilt = val(s, moving ? tt__MoveStatus::MOVING : tt__MoveStatus::IDLE);
    status->MoveStatus->Zoom =
        val(s, st.zoom_speed != 0 ? tt__MoveStatus::MOVING : tt__MoveStatus::IDLE);
    // The device's clock, offset included, so it agrees with GetSystemDateAndTime.
    status->UtcTime = time(nullptr) + time_t(st.clock_offset);
    res.PTZStatus = status;
    return SOAP_OK;
}

// Referenced from OnvifSim::start so that the linker takes these operations before the
// generated weak defaults in the bindings archive.
void onvif_sim_link_operations() {}
