// The ONVIF live stream: the device names the RTSP URI of a profile, the own-protocol
// client's media session plays it (re-opening it by itself after a loss) and hands whole
// frames to the common intake.
//
// The device's credentials go only to the host the device was logged in at: a URI that
// names another host is opened without them. A URI that names no host, no port of 1-65535 or
// no path is not opened: the stream reports 203 at once.
#pragma once

#include "QivRTVideoStreamObj.h"

class COnvifRTVideoStreamObj : public CQivRTVideoStreamObj {
public:
    using CQivRTVideoStreamObj::CQivRTVideoStreamObj;

    // True when the RTSP client would connect to `address` for `url` (its own parse of the
    // URL, hosts compared as the ONVIF client compares service addresses).
    static bool SameHost(const std::string& url, const std::string& address);

protected:
    std::string GetStreamUrl() override;
    bool OpenStream(const std::string& url) override;
};
