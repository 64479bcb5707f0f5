#include "OnvifRTVideoStreamObj.h"

#include "net_cu_log.h"
#include "onvif/nvc_device.h"
#include "rtsp_auth.h"

std::string COnvifRTVideoStreamObj::GetStreamUrl() {
    return device_->GetStreamUrl(info_.channel, uint8_t(info_.stream_type), int(info_.kind),
                                 nullptr, 0, 0);
}

bool COnvifRTVideoStreamObj::SameHost(const std::string& url, const std::string& address) {
    rtsp_url parsed{};
    if (rtsp_url_parse(url.c_str(), &parsed) != 0) return false;
    bool same = parsed.host && nvc_same_host(parsed.host, address);
    rtsp_url_clear(&parsed);
    return same;
}

bool COnvifRTVideoStreamObj::OpenStream(const std::string& url) {
    // A URI the RTSP client cannot open (no host, a port outside 1-65535, no path) fails the
    // stream at once: the media session would otherwise try it again and again without a word.
    rtsp_url parsed{};
    const bool usable =
        rtsp_url_parse(url.c_str(), &parsed) == 0 && parsed.host && *parsed.host && parsed.path;
    rtsp_url_clear(&parsed);
    if (!usable) {
        NETCU_LOG(kError,
                  "stream URI of the device %s names no host, no port 1-65535 or no path: refused",
                  info_.address.c_str());
        return false;
    }
    if (SameHost(url, info_.address)) return OpenSession(url, info_.user, info_.password);
    NETCU_LOG(kWarning,
              "stream URI names another host than the device %s: opened without "
              "the device's credentials",
              info_.address.c_str());
    return OpenSession(url, std::string(), std::string());
}
