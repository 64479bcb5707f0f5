#pragma once
// An ONVIF device on a socket of our choosing: device, media, PTZ and imaging services over
// SOAP 1.2 with WS-Security digest checking, a snapshot over HTTP, and WS-Discovery answers.
// A test peer: state lives in memory and reads back what was written.
//
// Strict like a real device: every connection is served on a thread of its own (a client
// that keeps its connection open blocks nobody), an idle connection is closed after
// `idle_seconds`, a client that goes away never ends the process (no SIGPIPE), the request's
// header is never sent back, and a UsernameToken is refused (ter:NotAuthorized) when its
// nonce was seen before or its Created lies outside `created_window` seconds of the device
// clock. GetSystemDateAndTime is served without authentication, as devices must.
//
// Locks: `mutex_` guards `state_` (handlers run under it); `conn_mutex_` guards the
// connection count and the set of open connection sockets; `hold_mutex_` the PTZ hold.
// Never two at once.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "digest_peer.h"

struct OnvifSimConfig {
    std::string host = "127.0.0.1";  // address the services listen on and name in their addresses
    int port = 0;                    // 0: any free port
    std::string user = "admin";
    std::string password = "admin";
    bool require_auth = false;
    std::vector<std::string> stream_uris = {"rtsp://127.0.0.1:8554/main",
                                            "rtsp://127.0.0.1:8554/sub"};
    std::string xaddr_host;    // host named in the service addresses; empty: `host`
    std::string media_xaddr;   // the media address GetCapabilities names; empty: the usual one
    int idle_seconds = 5;      // an idle connection is closed after this long
    int max_connections = 16;  // connections beyond this are closed at once
    int created_window = 300;  // seconds a token's Created may differ from the device clock
    bool discovery = false;    // answer WS-Discovery probes on `host`
    bool forge = false;        // also send a ProbeMatches that relates to no probe
    bool garble = false;       // first send the prober a datagram that is no SOAP message
    int repeat = 1;            // the garbled and forged answers, each this often a probe
    // HTTP authentication asked on every SOAP request (a 401 with the peer's challenge until
    // its check passes), beside or instead of WS-Security; null: none.
    std::shared_ptr<digest_peer::Peer> http_auth;
    std::string uuid = "5f0c3b4e-7d7a-4c1e-9a53-0a1b2c3d4e5f";
    std::string name = "SimCam";
};

struct OnvifSimEncoder {
    std::string name, token;
    int encoding = 2;  // H264
    int width = 0, height = 0;
    float quality = 80;
    int quality_min = 0,
        quality_max = 100;         // the QualityRange of its options (a camera's own scale)
    bool options_refused = false;  // its options are answered with a fault
    int frame_rate = 25, encoding_interval = 1, bitrate = 4096;
    int gov_length = 50, h264_profile = 1;
    bool has_h264 = true;
    bool audio = true;  // the profile has an audio encoder (false: a video-only camera)
    std::string multicast_address = "239.255.42.1";  // per profile: .1, .2, ...
    int multicast_port = 0, multicast_ttl = 8;
    bool multicast_auto_start = false;
};

struct OnvifSimPreset {
    std::string name, token;
};

struct OnvifSimState {
    std::vector<OnvifSimEncoder> encoders;  // one per profile
    float brightness = 50, contrast = 50, saturation = 50, sharpness = 50;
    float pan_speed = 0, tilt_speed = 0, zoom_speed = 0;
    bool pan_tilt_sent = false, zoom_sent = false;
    int stops_pan_tilt = 0, stops_zoom = 0;
    std::vector<OnvifSimPreset> presets;
    std::string last_goto;
    std::vector<std::string> ptz_log;  // "ContinuousMove" and "Stop" in the order they came
    std::string last_stream_setup;     // "<stream>/<protocol>" of the last GetStreamUri served
    int next_preset = 1;
    // network
    std::string if_token = "eth0", if_name = "eth0", mac = "02:00:00:00:00:01";
    std::string ip = "192.168.1.64";
    int prefix = 24;
    bool dhcp = false;
    std::string gateway = "192.168.1.1";
    std::vector<std::string> dns = {"192.168.1.1"};
    bool dns_from_dhcp = false;
    std::string ntp = "192.168.1.2";
    int ntp_type = 0;  // of `ntp`, as NetworkHostType: 0 an IPv4 address, 1 IPv6, 2 a DNS name
    bool ntp_from_dhcp = false;
    bool network_protocols = true;  // false: SetNetworkProtocols is not served (a fault)
    int http_port = 80, rtsp_port = 554;
    bool reboot_needed = false;
    int reboots = 0;
    // clock: offset of the device's UTC clock from ours
    long long clock_offset = 0;
    std::string tz = "CST-8";
    std::string hostname = "simcam";
    std::string firmware = "1.0.0", serial = "SIM0001";  // GetDeviceInformation
    bool has_tz = true;
    bool media_capability = true;      // false: GetCapabilities names no media service
    bool profiles = true;              // false: GetProfiles answers an empty list
    std::map<std::string, int> calls;  // operation name -> requests served
    int auth_failures = 0;
    int replays_refused = 0;                  // tokens refused for a nonce seen before
    int stale_refused = 0;                    // tokens refused for a Created outside the window
    int tokens_seen = 0;                      // requests that carried a UsernameToken
    std::map<std::string, long long> nonces;  // nonce text -> device time it was first seen
};

class OnvifSim {
public:
    explicit OnvifSim(OnvifSimConfig config);
    ~OnvifSim();
    OnvifSim(const OnvifSim&) = delete;
    OnvifSim& operator=(const OnvifSim&) = delete;

    // Binds and starts serving; false when the socket cannot be bound.
    bool start();
    void stop();
    int port() const { return port_; }
    std::string device_service() const;
    std::string snapshot_uri() const;

    // The device state, for tests to read and change between requests.
    template <class F>
    auto with_state(F&& fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(state_);
    }

    const OnvifSimConfig& config() const { return config_; }
    // Used by the operation handlers.
    std::mutex& mutex() { return mutex_; }
    OnvifSimState& state() { return state_; }
    std::string xaddr(const char* path) const;
    const std::vector<unsigned char>& snapshot() const { return snapshot_; }

    // A camera slow to answer PTZ: while held, each ContinuousMove and Stop is
    // logged when it comes (OnvifSimState::ptz_log) and answered only once the
    // hold ends (or the device stops). Other requests are served meanwhile.
    void hold_ptz(bool hold);
    // PTZ requests waiting at the hold now.
    int ptz_held();
    // Used by the PTZ handlers: logs the request and waits out a hold.
    void ptz_request(const char* op);

    // A device that stops answering in the middle of a request: while held, every
    // request is read and then waits, unanswered, until the hold ends (or the device
    // stops). requests_held() counts the requests waiting now.
    void hold_requests(bool hold);
    int requests_held();

    // Connections being served now (tests wait for a client's connection to be closed).
    int connections() {
        std::lock_guard<std::mutex> lock(conn_mutex_);
        return connections_;
    }

private:
    void serve(std::stop_token stop);
    void serve_connection(struct soap* s, const std::stop_token& stop);
    void serve_discovery(std::stop_token stop);

    OnvifSimConfig config_;
    OnvifSimState state_;
    std::mutex mutex_;
    std::vector<unsigned char> snapshot_;
    struct soap* http_ = nullptr;
    struct soap* udp_ = nullptr;
    int port_ = 0;
    std::jthread http_thread_;  // its stop also ends the connections it accepted
    std::jthread udp_thread_;
    std::mutex conn_mutex_;
    std::condition_variable conn_done_;
    int connections_ = 0;         // guarded by conn_mutex_
    std::set<int> open_sockets_;  // guarded by conn_mutex_; shut down by stop()
    // A hold: while on, the requests it applies to wait (counted) until it is lifted.
    struct Hold {
        bool on = false;
        int waiting = 0;
    };
    void set_hold(Hold& h, bool on);
    int waiting_at(const Hold& h);
    void wait_out(Hold& h);
    std::mutex hold_mutex_;  // never taken with mutex_
    std::condition_variable hold_cv_;
    Hold ptz_hold_, request_hold_;  // hold_mutex_
    bool stopping_ = false;         // hold_mutex_
};

// What a request's UsernameToken said, copied out of the header before it is dropped.
struct OnvifSimToken {
    bool present = false;
    std::string user, password, password_type, nonce, created;
};

// The `user` of a connection's SOAP context.
struct OnvifSimConnection {
    OnvifSim* sim;
    OnvifSimToken token;                  // of the request being served
    std::string authorization;            // its Authorization field ("" when none)
    std::vector<std::string> challenges;  // the WWW-Authenticate fields of a 401 being sent
};

// The namespace table of the simulator's answers: the bindings' table and the ONVIF error
// namespace of fault subcodes.
const struct Namespace* onvif_sim_namespaces();
