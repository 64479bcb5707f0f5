// The XML-family device's own RTSP server: live and recorded video (and audio) over
// interleaved TCP, as the device writes it: H.264 in single-unit and FU-A packets, each
// frame's first packet with the device's private header extension (kind, width, height,
// frame number), G.711 audio with the same extension.
//
// It takes requests in the device's forms only. Paths: "/dev=0/media=0/channel=N&level=L"
// (live) and the same followed by "/recordType=R&startTime=T&endTime=T" (recorded span,
// 14-digit times). PLAY: "Range: npt=0.000-0.000" (start), with "Scale: -1.0" (resume),
// "Scale: d.d" alone (speed, recorded only) or "Range: clock=YYYYMMDDThhmmss.000Z-" alone
// (a seek within the span, recorded only). A request line that is not "METHOD URL
// RTSP/1.0", a header line without a name, a CSeq that is missing, not decimal or not
// larger than the last, or an over-long request closes the connection; a wrong session is
// 454, a request out of order 455, an unknown path 404, a transport other than
// interleaved TCP 461, a PLAY in none of the forms 457 (its range) or 400.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vyrsim {

struct Options;

// One request as the device received it.
struct RtspRequest {
    std::string method, uri;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
    int status = 0;                                            // answered; 0 closed unanswered
    // The value of a header ("" when absent); names compare without case.
    std::string header(const char* name) const;
};

// Serves one connection until it closes, the device closes it or `stop` is requested.
// `record` receives every request with the status it got.
void rtsp_device_serve(int fd, const Options& opt, std::stop_token stop,
                       const std::function<void(const RtspRequest&)>& record);

// The device's stream path of a channel and level.
std::string rtsp_device_path(int channel, int level);

}  // namespace vyrsim
