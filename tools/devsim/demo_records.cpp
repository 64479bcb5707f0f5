#include "demo_records.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <vector>

#include "bodies/pt_control_alarm_state.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_control_ptz_encode.h"
#include "bodies/pt_image_analysis.h"
#include "bodies/pt_image_camera.h"
#include "bodies/pt_image_device.h"
#include "bodies/pt_image_lift.h"
#include "bodies/pt_settings_alarm.h"
#include "bodies/pt_settings_host.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_net.h"
#include "bodies/pt_settings_schedule.h"
#include "bodies/pt_settings_video.h"

namespace devsim {
namespace {

// The picture every position of the camera's records is given in.
constexpr int32_t kPictureW = 704, kPictureH = 576;

template <class T>
void put(Device& dev, int32_t id, const T& record, int32_t item = 0) {
    const char* b = reinterpret_cast<const char*>(&record);
    dev.set_param(id, item, std::vector<char>(b, b + sizeof record));
}

void text(char* field, size_t size, const char* value) { pt_copy_text(field, size, value); }

void put_word(uint8_t* words, int i, uint32_t value) { memcpy(words + 4 * i, &value, 4); }

// Armed every day, all day: the one entry of the every-day row.
_NET_DEV_SCHED_WEEK AllWeek() {
    _NET_DEV_SCHED_WEEK week{};
    week.Count = 1;
    week.Days[0].Count = 1;
    week.Days[0].DayId = 7;
    week.Days[0].AllDayFlag = 1;
    week.Days[0].Segs[0] = {1, 0, 0, 23, 59};
    return week;
}

// The whole picture as the one area.
_NET_DEV_AREA WholePicture() {
    _NET_DEV_AREA area{};
    area.MaxWidth = kPictureW;
    area.MaxHeight = kPictureH;
    area.Count = 1;
    area.RectMask = 1;
    area.Rects[0] = {0, 0, uint16_t(kPictureW), uint16_t(kPictureH)};
    return area;
}

// What the camera has and offers: its counts, the capability words its pages read, its two
// streams (1080p or 720p, and 576, 288 or 360 lines, both up to 25 frames a second) and
// their codecs.
void SeedCapabilities(Device& dev) {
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
    caps.StreamCount = 2;
    caps.Rs485Count = 1;
    caps.SystemCap = 0x83;  // PTZ, a Wi-Fi card, a lift camera's floor display
    caps.Ima = 0x0007FFFF | 0x03000000 | 0x00400000;    // every image control, stabilisation
    caps.CamConfig = 1;                                 // one camera module
    caps.DayNightCap = 0x0F | 0x00010000;               // day, night, light level, schedule
    caps.IvsCap = 0x3E;                                 // abnormal-video detection
    caps.VideoEncType = 0x11;                           // H.264, H.265
    caps.AudioEncType = 0x03;                           // G.711 A-law and µ-law
    put_word(caps.Resolution, 0, 1u << 12 | 1u << 14);  // 1280*720, 1920*1080
    put_word(caps.Resolution, 1, 1u << 1 | 1u << 3 | 1u << 19);  // 352*288, 704*576, 640*360
    put_word(caps.FPS, 0, 25);
    put_word(caps.FPS, 1, 25);
    put(dev, 1002, caps);
}

void SeedSystem(Device& dev) {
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

    // Set up where it runs: the computer's zone, as its clock keeps it.
    _NET_DEV_NTPCFG ntp{};
    ntp.EnableNTP = 1;
    text(ntp.NTPServer, sizeof ntp.NTPServer, "127.0.0.1");
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    ntp.TimeZone = std::clamp(int32_t(local.tm_gmtoff / 3600), -12, 13);
    ntp.UpdateInterval = 24;
    put(dev, 41, ntp);

    _NET_DEV_AUTO_REBOOT_CFG reboot{};
    reboot.WeekDay = 7;
    reboot.Time = 3 * 3600;
    put(dev, 64, reboot);

    // The RS-485 port drives the PTZ head: the port's line and the head's settings agree.
    _NET_DEV_SERIAL_CFG serial{0, 1, 0, 9600, 8, 1, 0, 0};
    put(dev, 34, serial);
    _NET_DEV_PTZ_CFG ptz{};
    ptz.SerialNo = 0;
    ptz.PtzAddr = 1;
    ptz.Protol = 0;  // pelcoD
    ptz.BaudRate = 9600;
    ptz.DataBit = 8;
    ptz.StopBit = 1;
    put(dev, 33, ptz);

    // The SD card holds the recordings: formatted (EXT4), four fifths free.
    _NET_DEV_PHY_DISK disks{};
    disks.DiskCount = 1;
    disks.PhyDisks[0] = {1, 61035, 48828, 0, 0, 4, 5};
    put(dev, 27, disks);

    _NET_DEV_CMS_CFG platform{};
    text(platform.PuId, sizeof platform.PuId, "DEMO0001");
    text(platform.CmsIP, sizeof platform.CmsIP, "127.0.0.1");
    platform.CmsPort = 5060;
    put(dev, 48, platform);
}

void SeedNetwork(Device& dev) {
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

    _NET_DEV_FTPUPLOAD_CFG ftp{};
    text(ftp.IpAddr, sizeof ftp.IpAddr, "127.0.0.1");
    ftp.Port = 21;
    ftp.TopDirMode = 1;
    ftp.SubDirMode = 1;
    ftp.EnableAnony = 1;
    put(dev, 42, ftp);

    // The wireless card has joined the first of the networks it sees.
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
    wifi.EnableWifi = 1;
    wifi.NicCfg.EnableDHCP = 1;
    wifi.NicCfg.EnableAutoDNS = 1;
    text(wifi.NicCfg.MACAddr, sizeof wifi.NicCfg.MACAddr, "02:00:00:00:00:02");
    text(wifi.EssID, sizeof wifi.EssID, names[0]);
    wifi.Security = 2;
    put(dev, 37, wifi);
    // Both cards are on line (network state, type 0: the wired card first, the wireless fifth).
    _NET_DEV_MSG_DEV_STATE_RSP state{};
    state.StateType = 0;
    state.NetState.NicState[0] = 1;
    state.NetState.NicState[4] = 1;
    put(dev, 1010, state, 0);

    _NET_DEV_SMTP_CFG smtp{};
    text(smtp.IpAddr, sizeof smtp.IpAddr, "127.0.0.1");
    smtp.Port = 25;
    put(dev, 43, smtp);

    // Off; mapped, when switched on, to the ports the family's devices use.
    _NET_DEV_UPNP_CFG upnp{};
    text(upnp.IpAddr.IpV4, sizeof upnp.IpAddr.IpV4, "127.0.0.1");
    upnp.NatMode = 1;  // the router maps the ports itself
    upnp.RefreshTime = 1;
    upnp.ExpectMsgPort = {1, 8080};
    upnp.ExpectRtspPort = {1, 554};
    upnp.ExpectHttpPort = {1, 80};
    upnp.ExpectRtmpPort = {1, 1935};
    put(dev, 44, upnp);

    _NET_DEV_DDNS_CFG ddns{};
    ddns.Type = 1;
    ddns.Port = 80;
    ddns.UpdateInterval = 24;
    put(dev, 45, ddns);

    _NET_DEV_ONVIF_CFG onvif{};
    onvif.OnvifPort = 8899;
    onvif.OnvifRtspPort = 554;
    put(dev, 61, onvif);
}

// The two streams as they leave the factory: the main stream in 1080p with sound, the second
// in 576 lines, both 25 frames a second at a variable bit rate.
void SeedEncoding(Device& dev) {
    _NET_DEV_ENCODECFG enc{};
    auto stream = [](int32_t level, int32_t resolution, int32_t kbps) {
        _NET_DEV_ENCODE_STREAM s{};
        s.EncodeLevel = level;
        s.StreamMixType = 1;  // video and audio
        s.FrameRate = 25;
        s.IframeInterval = 50;
        s.VideoEncodeType = 0;  // H.264
        s.VideoFormat = 0;      // PAL
        s.ImageResolution = resolution;
        s.QPValue = 79;     // "better"
        s.BitRateType = 2;  // variable
        s.BitRate = kbps;
        s.AudioEncodeType = 0;  // G.711 A-law
        s.IQpValue = 28;
        s.PQpValue = 30;
        return s;
    };
    enc.Main = stream(2, 14, 4096);  // HIGH, 1920*1080
    enc.Second = stream(1, 3, 512);  // MAIN, 704*576
    for (int ch = 0; ch < dev.channels(); ++ch) put(dev, 13, enc, ch);
}

// The picture as a fresh camera sets it up, with the time and its name on it.
void SeedPicture(Device& dev) {
    _NET_DEV_VIDEO_INPUT_EFFECT effect{0, 128, 128, 128, 128, 128};
    _NET_DEV_CAMERACFG camera{};
    camera.CameraParam.AntiFlicker = 1;
    camera.CameraParam.WdrStreng = 64;
    camera.CameraParam.DeNoiseLevel = 2;
    camera.CameraParam.AwbRed = camera.CameraParam.AwbBlue = 128;
    camera.CameraParam.AECompLevel = 8;
    camera.CameraParam.Gamma = 2;
    _NET_DEV_DAYNIGHT daynight{};
    daynight.DayNightFilterType = 2;
    daynight.IRThreshold = 40;
    daynight.Segs[0] = {1, 19, 0, 23, 59};
    daynight.Segs[1] = {1, 0, 0, 6, 30};
    _NET_DEV_CAM_CFG module{};
    module.PvCamCfg.Brightness = module.PvCamCfg.Contrast = 128;
    module.PvCamCfg.FocusNLimit = 3;

    _NET_DEV_VENC_OSD osd{};
    osd.DisplayColor = 0xFFFFFF;
    osd.MaxWidth = kPictureW;
    osd.MaxHeight = kPictureH;
    osd.TimeEnable = 1;
    osd.TimeW = 320;
    osd.TimeH = 27;
    osd.WeekEnable = 1;
    osd.Texts[0] = {1, 0, kPictureH - 27, 176, 27, {}};
    text(osd.Texts[0].TextData, sizeof osd.Texts[0].TextData, "Demo camera");
    for (int i = 0; i < 5; ++i) put_word(osd.TextColor, i, 0xFFFFFF);

    _NET_DEV_VENC_OVERLAY overlay{};
    overlay.Area = WholePicture();
    overlay.Area.Count = 0;  // nothing masked
    _NET_DEV_ROI roi{};
    roi.AbsQp = 1;
    roi.QpVal = 26;
    roi.Area = WholePicture();
    roi.Area.Count = 0;

    for (int ch = 0; ch < dev.channels(); ++ch) {
        put(dev, 10, effect, ch);
        put(dev, 12, camera, ch);
        put(dev, 35, daynight, ch);
        put(dev, 56, module, ch);
        put(dev, 15, osd, ch);
        put(dev, 14, overlay, ch);
        put(dev, 16, roi, ch);
    }

    _NET_DEV_LIFT_FLOOR_CFG lift{};
    lift.FloorCount = 3;
    lift.DisplayPosX = 600;
    lift.DisplayPosY = 40;
    lift.DisplayColor = 0xFFFFFF;
    for (int i = 0; i < 3; ++i) snprintf(lift.Floor[i].FloorName, 16, "%dF", i + 1);
    put(dev, 59, lift);
}

// Alarms of a camera put up at a door: motion over the whole picture records and takes a
// picture, the door contact sounds and sets off the siren, a lost or covered picture sounds.
void SeedAlarms(Device& dev) {
    for (int ch = 0; ch < dev.channels(); ++ch) {
        _NET_DEV_MOTION_ALARM motion{1, 3, 10, WholePicture(), AllWeek()};
        put(dev, 17, motion, ch);
        _NET_DEV_LOST_ALARM lost{1, 10, AllWeek()};
        put(dev, 18, lost, ch);
        _NET_DEV_HIDE_ALARM blind{0, 10, 3, WholePicture(), AllWeek()};
        put(dev, 19, blind, ch);
    }
    _NET_DEV_ALARMIN_ALARM in{};
    text(in.Name, sizeof in.Name, "Door contact");
    in.Enable = 1;
    in.AlarmInterval = 10;
    in.Week = AllWeek();
    put(dev, 20, in, 0);
    _NET_DEV_ALARMOUTCFG out{};
    text(out.Name, sizeof out.Name, "Siren");
    out.Enable = 1;
    out.OutDelay = 10;
    out.Week = AllWeek();
    put(dev, 21, out, 0);

    // The linkages by their item: the alarm type, and the number in the high half.
    enum : int32_t { kSound = 0x01, kRecord = 0x02, kOutput = 0x04, kSnapshot = 0x10 };
    struct Linkage {
        uint16_t type;
        int32_t mask;
    };
    const Linkage linkages[] = {
        {0, kRecord | kSnapshot}, {1, kSound}, {2, kSound}, {3, kSound | kRecord | kOutput}};
    for (const Linkage& l : linkages) {
        _NET_DEV_ALARM_JOINT joint{};
        joint.AlarmType = l.type;
        joint.AlarmNo = 0;
        joint.Process.TypeMask = l.mask;
        joint.Process.RecordChannMask[0] = (l.mask & kRecord) ? 1 : 0;
        joint.Process.SnapChannMask[0] = (l.mask & kSnapshot) ? 1 : 0;
        joint.Process.AlarmOutMask[0] = (l.mask & kOutput) ? 1 : 0;
        put(dev, 23, joint, l.type);
    }

    _NET_DEV_AVD_CFG avd{};
    avd.Enable = 1;
    for (auto& rule : avd.Rules) rule = {1, 2, 5, {}};
    avd.Week = AllWeek();
    // A trip wire across the doorway, either way.
    _NET_DEV_PEAOSC_CFG rules{};
    rules.Enable = 1;
    rules.Level = 1;
    rules.Week = AllWeek();
    rules.MaxWidth = kPictureW;
    rules.MaxHeight = kPictureH;
    rules.RuleCount = 1;
    _NET_DEV_PEAOSC_RULE& wire = rules.Rules[0];
    wire.Enable = 1;
    wire.Level = 1;
    text(wire.Name, sizeof wire.Name, "Doorway");
    wire.RuleType = 0;
    wire.Param.Line = {{176, 400}, {528, 400}, 0};
    rules.AnalyticsSet = {10, 50, 0, 0, 1, 5, 50, 5, 50};
    for (int ch = 0; ch < dev.channels(); ++ch) {
        put(dev, 51, avd, ch);
        put(dev, 52, rules, ch);
    }
}

// Recording on the schedule to the SD card, in files of an hour, and pictures on alarm.
void SeedStorage(Device& dev) {
    _NET_DEV_RECORD record{};
    record.Week = AllWeek();
    record.EnableWeek = 1;
    record.PreRecord = 5;
    record.AutoCover = 1;
    record.RecordTime = 30;
    record.AudioRec = 1;
    record.RecPackTime = 60;
    _NET_DEV_SNAPPIC snap{};
    snap.Week = AllWeek();
    snap.TimerParam.Quality = 80;
    snap.TimerParam.Interval = 10;
    snap.AlarmParam.Enable = 1;
    snap.AlarmParam.Quality = 80;
    snap.AlarmParam.Interval = 1;
    snap.AlarmParam.Times = 3;
    for (int ch = 0; ch < dev.channels(); ++ch) {
        put(dev, 25, record, ch);
        put(dev, 26, snap, ch);
    }
}

}  // namespace

Config DemoConfig() {
    Config cfg;
    cfg.channels = 1;  // an IP camera: what it serves and refuses is its one channel
    cfg.running_clock = true;
    return cfg;
}

void SeedDemoRecords(Device& dev) {
    SeedCapabilities(dev);
    SeedSystem(dev);
    SeedNetwork(dev);
    SeedEncoding(dev);
    SeedPicture(dev);
    SeedAlarms(dev);
    SeedStorage(dev);
}

std::vector<Recording> DemoRecordings(int channel, time_t now) {
    std::vector<Recording> out;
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
    std::erase_if(out, [now](const Recording& r) { return r.begin >= uint32_t(now); });
    for (auto& r : out) r.end = std::min(r.end, uint32_t(now));
    return out;
}

}  // namespace devsim
