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

#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_control_ptz_encode.h"
#include "bodies/pt_image_lift.h"
#include "bodies/pt_image_analysis.h"
#include "bodies/pt_image_camera.h"
#include "bodies/pt_image_device.h"
#include "bodies/pt_settings_host.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_net.h"
#include "bodies/pt_settings_video.h"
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

template <class T>
void put(devsim::Device& dev, int32_t id, const T& record) {
    const char* b = reinterpret_cast<const char*>(&record);
    dev.set_param(id, 0, std::vector<char>(b, b + sizeof record));
}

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

void text(char* field, size_t size, const char* value) { pt_copy_text(field, size, value); }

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

// What the demo camera reports before anyone changed it: an IP camera with
// one channel, one network card, one disk and the settings a fresh device has.
void SeedDemoRecords(devsim::Device& dev) {
    _NET_DEV_CAPABILITIES caps{};
    text(caps.ProductName, sizeof caps.ProductName, "DEMO-IPC");
    caps.DevType = 2;
    caps.EncChnCount = uint8_t(dev.channels());
    caps.AudioInCount = 1;
    caps.AlarmInCount = 1;
    caps.AlarmOutCount = 1;
    caps.EthCount = 1;
    caps.DiskCount = 1;
    caps.VoutCount = 1;
    caps.VoMode = 0x121;  // cvbs, 1080P25, 1080P60
    caps.StreamCount = 1;
    caps.Rs485Count = 1;
    caps.SystemCap = 0x83;  // PTZ, a Wi-Fi card, a lift camera's floor display
    caps.Ima = 0x0007FFFF | 0x03000000 | 0x00400000;  // every image control, stabilisation
    caps.CamConfig = 1;                               // one camera module
    caps.DayNightCap = 0x0F | 0x00010000;             // day, night, light level, schedule
    caps.IvsCap = 0x3E;                               // abnormal-video detection
    put(dev, 1002, caps);

    _NET_DEV_VERSION version{};
    version.DevType = 2;
    text(version.ProductName, sizeof version.ProductName, "DEMO-IPC");
    text(version.SerialNo, sizeof version.SerialNo, "DEMO0001");
    text(version.SoftwareVer, sizeof version.SoftwareVer, "V2.1.0");
    text(version.SoftwareDate, sizeof version.SoftwareDate, "2024-03-01");
    text(version.DspSoftwareVer, sizeof version.DspSoftwareVer, "V1.4.2");
    text(version.DspSoftwareDate, sizeof version.DspSoftwareDate, "2024-02-20");
    text(version.PanelVer, sizeof version.PanelVer, "V1.0");
    text(version.HardwareVer, sizeof version.HardwareVer, "HW-B");
    text(version.CompanyName, sizeof version.CompanyName, "Demo Devices");
    text(version.CompanyAddr, sizeof version.CompanyAddr, "Loopback 1");
    put(dev, 1, version);

    _NET_DEV_BASECFG base{};
    text(base.DevName, sizeof base.DevName, "Demo camera");
    base.Language = 1;
    base.VoMode = 5;
    put(dev, 2, base);

    _NET_DEV_ETHCFG eth{};
    eth.NICCount = 1;
    _NET_DEV_NICCFG& nic = eth.NICs[0];
    text(nic.IPAddr.IpV4, sizeof nic.IPAddr.IpV4, "127.0.0.1");
    text(nic.Netmask.IpV4, sizeof nic.Netmask.IpV4, "255.0.0.0");
    text(nic.Gateway.IpV4, sizeof nic.Gateway.IpV4, "127.0.0.1");
    text(nic.MACAddr, sizeof nic.MACAddr, "02:00:00:00:00:01");
    text(nic.DNS1.IpV4, sizeof nic.DNS1.IpV4, "127.0.0.53");
    nic.Mtu = 220;  // 1500 as the device keeps it in a byte
    nic.Interface = 5;
    put(dev, 4, eth);

    _NET_DEV_NTPCFG ntp{};
    ntp.EnableNTP = 1;
    text(ntp.NTPServer, sizeof ntp.NTPServer, "127.0.0.1");
    ntp.TimeZone = 8;
    ntp.UpdateInterval = 24;
    put(dev, 41, ntp);

    _NET_DEV_FTPUPLOAD_CFG ftp{};
    text(ftp.IpAddr, sizeof ftp.IpAddr, "127.0.0.1");
    ftp.Port = 21;
    ftp.TopDirMode = 1;
    ftp.SubDirMode = 1;
    ftp.EnableAnony = 1;
    put(dev, 42, ftp);

    _NET_DEV_AUTO_REBOOT_CFG reboot{};
    reboot.WeekDay = 7;
    reboot.Time = 3 * 3600;
    put(dev, 64, reboot);

    _NET_DEV_PHY_DISK disks{};
    disks.DiskCount = 1;
    disks.PhyDisks[0] = {1, 61035, 48828, 0, 1, 4, 5};  // an SD card with EXT4
    put(dev, 27, disks);

    _NET_DEV_SERIAL_CFG serial{0, 1, 0, 9600, 8, 1, 0, 0};  // a PTZ port
    put(dev, 34, serial);

    _NET_DEV_WIFI_APSET networks{};
    networks.Count = 2;
    const char* names[] = {"Demo office", "Demo guest"};
    for (int i = 0; i < 2; ++i) {
        text(networks.APs[i].EssId, sizeof networks.APs[i].EssId, names[i]);
        networks.APs[i].Security = 2 - i;  // WPA-PSK, WEP
        networks.APs[i].Quality = 80 - 30 * i;
        networks.APs[i].BitRate = 54000000;
    }
    put(dev, 36, networks);
    _NET_DEV_WIFICFG wifi{};
    wifi.NicCfg.EnableDHCP = 1;
    wifi.NicCfg.EnableAutoDNS = 1;
    text(wifi.NicCfg.MACAddr, sizeof wifi.NicCfg.MACAddr, "02:00:00:00:00:02");
    put(dev, 37, wifi);

    _NET_DEV_SMTP_CFG smtp{};
    text(smtp.IpAddr, sizeof smtp.IpAddr, "127.0.0.1");
    smtp.Port = 25;
    put(dev, 43, smtp);

    _NET_DEV_DDNS_CFG ddns{};
    ddns.Type = 1;
    ddns.Port = 80;
    ddns.UpdateInterval = 24;
    put(dev, 45, ddns);

    _NET_DEV_CMS_CFG platform{};
    platform.CmsPort = 5060;
    put(dev, 48, platform);

    _NET_DEV_ONVIF_CFG onvif{};
    onvif.OnvifPort = 8899;
    onvif.OnvifRtspPort = 554;
    put(dev, 61, onvif);

    _NET_DEV_LIFT_FLOOR_CFG lift{};
    lift.FloorCount = 3;
    lift.DisplayPosX = 600;
    lift.DisplayPosY = 40;
    lift.DisplayColor = 0xFFFFFF;
    for (int i = 0; i < 3; ++i) snprintf(lift.Floor[i].FloorName, 16, "%dF", i + 1);
    put(dev, 59, lift);
    // The picture as a fresh camera sets it up.
    _NET_DEV_VIDEO_INPUT_EFFECT effect{0, 128, 128, 128, 128, 128};
    put(dev, 10, effect);
    _NET_DEV_CAMERACFG camera{};
    camera.CameraParam.AntiFlicker = 1;
    camera.CameraParam.WdrStreng = 64;
    camera.CameraParam.DeNoiseLevel = 2;
    camera.CameraParam.AwbRed = camera.CameraParam.AwbBlue = 128;
    camera.CameraParam.AECompLevel = 8;
    camera.CameraParam.Gamma = 2;
    put(dev, 12, camera);
    _NET_DEV_DAYNIGHT daynight{};
    daynight.DayNightFilterType = 2;
    daynight.IRThreshold = 40;
    daynight.Segs[0] = {1, 19, 0, 23, 59};
    daynight.Segs[1] = {1, 0, 0, 6, 30};
    put(dev, 35, daynight);
    _NET_DEV_CAM_CFG module{};
    module.PvCamCfg.Brightness = module.PvCamCfg.Contrast = 128;
    module.PvCamCfg.FocusNLimit = 3;
    put(dev, 56, module);
    _NET_DEV_AVD_CFG avd{};
    avd.Enable = 1;
    for (auto& rule : avd.Rules) rule = {1, 2, 5, {}};
    put(dev, 51, avd);
}
}  // namespace

int main(int argc, char** argv) {
    base::TerminationWait termination;  // before any thread
    devsim::Config cfg;
    cfg.channels = 1;  // an IP camera: what it serves and refuses is its one channel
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
    for (int ch = 0; ch < cfg.channels; ++ch) dev.set_recordings(ch, DemoRecordings(ch));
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
