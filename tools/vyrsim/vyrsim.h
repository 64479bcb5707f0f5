// A Vyr device of each wire family on loopback, for the tests and the demo run.
//
// XML family: the command port (log-in, keep-alive, parameters, notifications, the
// upgrade request), the talk port and the upgrade data port. Binary family: the command
// port (log-in, keep-alive, parameters, PTZ, alarms) and the data port (live streams and
// talk). Both answer device searches on one UDP port each; a dispatch server answers
// device-id look-ups. The XML family's live and recorded video come from the device's own
// RTSP server (rtsp_device.h), or from another RTSP server whose base URL the options name.
//
// Strict as a device: wrong credentials are refused, requests before the log-in, replayed
// or out-of-order sequence numbers, unknown messages, records of the wrong size and
// over-long lengths close the connection. Clients are served concurrently, each on its
// own thread. Faults are set on demand and apply to the next matching moment.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "digest_peer.h"
#include "rtsp_device.h"

namespace vyrsim {

struct Options {
    std::string user = "admin";
    std::string password = "secret";
    std::string address = "127.0.0.1";  // every socket binds here
    // 0 takes a free port.
    int xml_port = 0, xml_talk_port = 0, xml_upg_port = 0;
    int bin_port = 0, bin_data_port = 0;
    int xml_search_port = 0, bin_search_port = 0;
    int dispatch_port = 0;
    // The upload port the upgrade answer names; 0: xml_upg_port (a device whose upload port
    // does not answer names another).
    int xml_upg_announced = 0;
    std::string rtsp_base;  // e.g. "rtsp://127.0.0.1:8554": stream URLs are rtsp_base + "/h264"
    std::string rtsp_mount = "/h264";
    // The device's own RTSP server (rtsp_device.h), whose URLs the XML family hands out when
    // rtsp_base is empty. It streams bin_video once (a recorded span: followed by a frame of
    // kind "end") at bin_fps, and G.711 audio every 20 ms.
    int rtsp_port = 0;
    int rtsp_audio_pt = 8;               // the audio track's payload type; -1: no audio track
    std::string rtsp_audio_rtpmap;       // its rtpmap encoding ("PCMU/8000"); empty: none
    uint32_t rtsp_audio_header_enc = 0;  // audio extensions as a whole frame header with this
                                         // encoding; 0: the short form
    // HTTP-style authentication the device's RTSP server asks at every request (a 401 with
    // the peer's challenge until its check passes); null: none.
    std::shared_ptr<digest_peer::Peer> rtsp_auth;
    int rtsp_bad_ext_frame = -1;  // this video frame's extension reaches past its packet's end
    std::string scramble_key = "Vy7rK2qLm9Xz4Tb8Wc3Np6Hd1Jf5Gs0Re2Ua7Yo4Ik9El3Qx";
    std::string device_id = "VYR-SIM-0001";
    // The session id a firmware upgrade answer names; the upload port expects it as four
    // decimal digits before the file.
    long long upgrade_session = 4321;
    int channels = 4;
    // Binary live stream: frames per second and bytes per frame of the test pattern.
    int bin_fps = 25;
    int bin_frame_bytes = 3000;
    // When given, the binary live stream sends these H.264 pictures instead of the test
    // pattern, once each in order at bin_fps, each behind the SDK's 32-byte frame header;
    // afterwards the stream stays open and quiet (a camera whose clip ended).
    struct VideoFrame {
        std::vector<uint8_t> data;  // one access unit, Annex B
        bool key = false;
    };
    std::vector<VideoFrame> bin_video;
    uint16_t bin_video_width = 0, bin_video_height = 0;
    // The recordings of every channel, [begin, end) in seconds since 1970. When given, a
    // recorded span of the XML family's RTSP server plays those in it one after the other,
    // gaps stepped over, as 25 pictures a second that show their recording time
    // (tools/devsim's time pictures) instead of bin_video, and the record search (parameter
    // 31) answers them.
    struct Recording {
        uint32_t begin, end;
    };
    std::vector<Recording> recordings;
    // The recordings' video frames carry their extension as the whole frame header, with the
    // frame's recording time, instead of the short form.
    bool rtsp_frame_times = false;
};

enum class Fault {
    kNone,
    kDrop,      // the next request closes the connection unanswered
    kSilence,   // the connection stays open and nothing is answered any more
    kRefuse,    // log-ins are refused
    kOversize,  // the next answer announces a length beyond any limit
    kCut,       // the next answer is cut short and the connection closed
    kRedirect,  // the dispatch server names 127.0.0.3, where nothing listens
    // The next answer goes after kStrangers messages of a type no client knows (a device of
    // newer firmware) / answers to numbers no request carried.
    kUnknownMessages,
    kUnaskedAnswers,
    kBadFrame,  // the next frame of a binary stream goes with a header of another magic
    // The next binary stream or talk open, or XML talk log-in, is refused (answered 1, then
    // the connection closed).
    kRefuseMedia,
};
constexpr int kStrangers = 300;

// What the simulator saw, for the tests.
struct Stats {
    int xml_logins = 0, bin_logins = 0, refused_logins = 0;
    int xml_hearts = 0, bin_hearts = 0;  // keep-alives received, answered or not
    int protocol_errors = 0;             // connections closed for bad input
    int talk_bytes_in = 0;
    int upgrade_bytes = 0;
    bool upgrade_complete = false;
    int searches = 0, sets = 0;
    int dispatch_lookups = 0;
    int bin_stream_opens = 0, bin_stream_ctrls = 0, bin_stops = 0;
    int max_seq_seen = 0;
    int rtsp_refused = 0;  // device RTSP requests answered with an error or closed on
};

class Sim {
public:
    Sim();
    ~Sim();
    bool Start(const Options& options);
    void Stop();

    const Options& options() const { return opt_; }
    void SetFault(Fault f);
    // Out-of-order mode: the next `n` parameter answers (reads and writes) of a connection
    // are held until all `n` are due, then sent last first. 0 turns it off.
    void AnswerOutOfOrder(int n);
    // A device that stops answering in the middle of a request: while held, parameter
    // answers (reads and writes, a stream's URL among them) are kept back, and sent once
    // the hold ends; keep-alives are answered meanwhile, so the log-in stays.
    // ParamAnswersHeld() counts the answers kept back now.
    void HoldParamAnswers(bool hold);
    int ParamAnswersHeld();
    Stats stats();
    // PTZ records (16 bytes each) in arrival order.
    std::vector<std::vector<uint8_t>> ptz();
    // The stored record of a parameter (empty when none).
    std::vector<uint8_t> param(int channel, int id);
    // Channels named in stream-URL requests, in order.
    std::vector<int> url_channels();
    // Sends a notification to every logged-in XML client / an alarm to every binary one.
    void Notify(int type, const std::vector<uint8_t>& data);
    void Alarm(const std::vector<uint8_t>& data);
    // The test pattern frame `n` of the binary live stream (`bytes` long): the SDK's frame
    // header (number n, no picture size) and bytes of a pattern.
    static std::vector<uint8_t> PatternFrame(uint32_t n, int bytes);
    // The requests the device's RTSP server received, in order.
    std::vector<RtspRequest> rtsp_requests();
    // Frame `n` of bin_video as the stream sends it: header and picture.
    std::vector<uint8_t> VideoFrame(uint32_t n) const;

    struct Impl;

private:
    Options opt_;
    std::unique_ptr<Impl> impl_;
};

// Parameter records of the device: id and size in bytes.
struct ParamKind {
    int id;
    int size;
    bool writable;
};
const std::vector<ParamKind>& param_kinds();

}  // namespace vyrsim
