// Runs one simulated device on loopback until interrupted.
//   devsim [port] [user:password ...] [--rtsp SERVER_PORT MOUNT]
// The device holds recordings of the last eight days on every channel and
// plays them back. With --rtsp its live video comes from the RTSP server on
// 127.0.0.1:SERVER_PORT, every live media URL pointed at MOUNT; playback stays
// the device's own on the same RTSP port.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bodies/pt_settings_net.h"
#include "bodies/pt_control_capabilities.h"
#include "devsim.h"
#include "media_proxy.h"
#include "record_server.h"

namespace {
volatile sig_atomic_t g_stop;

// A day of a camera: hourly scheduled recordings with two gaps, and short
// alarm recordings every three hours; today's only up to now.
std::vector<devsim::Recording> DemoRecordings(int channel) {
    std::vector<devsim::Recording> out;
    const time_t now = time(nullptr);
    tm day{};
    localtime_r(&now, &day);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_mday -= 7;
    for (int d = 0; d < 8; ++d, ++day.tm_mday) {
        tm t = day;
        t.tm_isdst = -1;
        const time_t midnight = mktime(&t);
        auto at = [&](int h, int m) { return uint32_t(midnight + h * 3600 + m * 60); };
        for (int h = 0; h < 24; ++h) {
            if (h == 13) continue;
            const uint32_t begin = at(h, h == 8 ? 30 : 0), end = at(h + 1, 0);
            out.push_back({2, begin, end, ""});
            if (h % 3 == 1)
                out.push_back({4, at(h, 15 + 5 * channel), at(h, 25 + 5 * channel), ""});
        }
    }
    std::erase_if(out, [now](const devsim::Recording& r) { return r.begin >= uint32_t(now); });
    for (auto& r : out) r.end = std::min(r.end, uint32_t(now));
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    devsim::Config cfg;
    uint16_t port = 0;
    long rtsp_server = 0;
    std::string mount;
    std::vector<std::string> users;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rtsp" && i + 2 < argc) {
            rtsp_server = std::strtol(argv[i + 1], nullptr, 10);
            mount = argv[i + 2];
            i += 2;
        } else if (i == 1 && a.find(':') == std::string::npos) {
            port = uint16_t(atoi(argv[1]));
        } else {
            users.push_back(a);
        }
    }
    if (!users.empty()) cfg.users.clear();
    for (const std::string& u : users) {
        size_t colon = u.find(':');
        cfg.users.emplace_back(u.substr(0, colon),
                               colon == std::string::npos ? "" : u.substr(colon + 1));
    }
    devsim::Device dev(cfg);
    if (!dev.start(port)) {
        fprintf(stderr, "devsim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    for (int ch = 0; ch < cfg.channels; ++ch) dev.set_recordings(ch, DemoRecordings(ch));
    {
        // A camera that records to a disk of its own.
        _NET_DEV_CAPABILITIES caps{};
        snprintf(caps.ProductName, sizeof caps.ProductName, "SIM-%d", cfg.channels);
        caps.DevType = 2;
        caps.EncChnCount = uint8_t(cfg.channels);
        caps.StreamCount = 2;
        caps.DiskCount = 1;
        auto* b = reinterpret_cast<char*>(&caps);
        dev.set_param(1002, 0, std::vector<char>(b, b + sizeof caps));
    }
    devsim::RecordServer playback(dev);
    devsim::MediaProxy media;
    media.set_playback(&playback);
    uint16_t rtsp_port = playback.start();
    if (rtsp_server > 0 && rtsp_server < 65536)
        rtsp_port = media.start(uint16_t(rtsp_server), mount);
    if (rtsp_port == 0) {
        fprintf(stderr, "devsim: cannot listen for RTSP\n");
        return 1;
    }
    {
        _NET_DEV_SERVICECFG ports{dev.port(), rtsp_port, 80, 1935};
        dev.set_param(5, 0,
                      std::vector<char>(reinterpret_cast<char*>(&ports),
                                        reinterpret_cast<char*>(&ports) + sizeof ports));
        printf("devsim RTSP on 127.0.0.1:%u\n", rtsp_port);
    }
    printf("devsim listening on 127.0.0.1:%u\n", dev.port());
    fflush(stdout);
    signal(SIGINT, [](int) { g_stop = 1; });
    signal(SIGTERM, [](int) { g_stop = 1; });
    while (!g_stop) pause();
    playback.stop();  // before the proxy: its sessions may be playback's
    media.stop();
    return 0;
}
