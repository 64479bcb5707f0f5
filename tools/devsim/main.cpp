// Runs one simulated device on loopback until interrupted.
//   devsim [port] [user:password ...] [--rtsp SERVER_PORT MOUNT] [--log FILE]
// The device holds recordings of the last eight days on every channel, plays
// them back and serves their downloads (its media port takes data-transfer
// connections too). With --rtsp its live video comes from the RTSP server on
// 127.0.0.1:SERVER_PORT, every live media URL pointed at MOUNT; playback and
// downloads stay the device's own on the same RTSP port. With --log its lines (the ports it
// listens on, each PTZ command, why it could not start) go to FILE, bounded as every log
// file is; otherwise to its standard output.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <ctime>
#include <memory>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log_files.h"
#include "base/termination_wait.h"

#include "bodies/pt_control_ptz_encode.h"
#include "bodies/pt_settings_net.h"
#include "demo_records.h"
#include "device_media.h"
#include "devsim.h"
#include "pt_msg.h"
#include "media_proxy.h"
#include "record_server.h"

namespace {
// A client can send PTZ commands as fast as it likes: the file of a demo run stays a few
// MiB (1 MiB a file, four older files).
constexpr base::LogFileBound kLogBound{1 << 20, 4};
std::unique_ptr<base::LogFile> g_log;  // set before the device starts, then only read

// A line to the log file, else to `console`.
void Say(FILE* console, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Say(FILE* console, const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (g_log) {
        g_log->Append(line);
        return;
    }
    fputs(line, console);
    fflush(console);
}

const char* PtzActionName(int32_t action) {
    static const char* const kNames[] = {
        "stop",           "auto scan",   "left",       "right",       "up",          "down",
        "up-left",        "down-left",   "up-right",   "down-right",  "set preset",  "go to preset",
        "clear preset",   "zoom in",     "zoom out",   "focus near",  "focus far",   "iris close",
        "iris open",      "action 19",   "action 20",  "action 21",   "action 22",   "start cruise",
        "stop cruise",    "3D position", "left limit", "right limit", "random scan", "run pattern",
        "record pattern", "end pattern"};
    return action >= 0 && size_t(action) < sizeof kNames / sizeof kNames[0] ? kNames[action]
                                                                            : "unknown";
}

// One line per PTZ command the camera took, so whoever runs the demo sees the
// camera turn.
void LogPtz(int32_t msg_id, int32_t channel, const std::vector<char>& body) {
    _NET_DEV_PTZ_CTRL c{};
    if (msg_id != 1004 || body.size() != sizeof c) return;
    memcpy(&c, body.data(), sizeof c);
    Say(stdout, "devsim PTZ channel %d: %s (action %d) flag %d speed %d number %d\n", channel + 1,
        PtzActionName(c.Action), c.Action, c.Flag, c.Speed, c.Param.Item.No);
}

}  // namespace

int main(int argc, char** argv) {
    base::TerminationWait termination;  // before any thread
    devsim::Config cfg = devsim::DemoConfig();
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
        } else if (a == "--log" && i + 1 < argc) {
            g_log = std::make_unique<base::LogFile>(argv[++i], kLogBound);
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
    SeedDemoRecords(dev);
    dev.set_command_hook(LogPtz);
    if (!dev.start(port)) {
        Say(stderr, "devsim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    for (int ch = 0; ch < cfg.channels; ++ch)
        dev.set_recordings(ch, devsim::DemoRecordings(ch, time(nullptr)));
    // The media port serves the recordings' playback and their downloads
    // (data-transfer connections); with --rtsp the live front takes both over.
    devsim::DeviceMedia recorded(dev);
    devsim::MediaProxy media;
    media.set_playback(&recorded.playback());
    media.set_data(&recorded.data());
    uint16_t rtsp_port = recorded.start();
    if (rtsp_server > 0 && rtsp_server < 65536)
        rtsp_port = media.start(uint16_t(rtsp_server), mount);
    if (rtsp_port == 0) {
        Say(stderr, "devsim: cannot listen for RTSP\n");
        return 1;
    }
    {
        _NET_DEV_SERVICECFG ports{dev.port(), rtsp_port, 80, 1935};
        dev.set_param(5, 0,
                      std::vector<char>(reinterpret_cast<char*>(&ports),
                                        reinterpret_cast<char*>(&ports) + sizeof ports));
        Say(stdout, "devsim RTSP on 127.0.0.1:%u\n", rtsp_port);
    }
    Say(stdout, "devsim listening on 127.0.0.1:%u\n", dev.port());
    termination.wait();
    recorded.stop();  // before the proxy: its sessions may be the recordings'
    media.stop();
    return 0;
}
