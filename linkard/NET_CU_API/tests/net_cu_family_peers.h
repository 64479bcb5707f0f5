// Test helpers: the peers of each device family the callback tables run against, started in
// process on loopback, and the log-in record of a device of each.
//
// OwnPeers: the own-protocol device, its media front with the live clip, its playback
// (recordings of channel 0 at kT0) and its data side (the recording "rec" of a 1 s clip sent in
// small chunks, the firmware file in the folder of the test's files). OnvifPeers: the RTSP test
// server behind the ONVIF camera (WS-Security and Digest with the same credentials). VyrPeers:
// the Vyr device of both wire families (recordings of channel 1 at kDay), its multicast search
// aimed at it, a firmware file. P2PPeers: the Glink P2P camera over the in-process transport,
// with the client's settings file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_play_client.h"
#include "DeviceDiscovery/DeviceDiscovery.h"
#include "NET_CU_API.h"
#include "base/log_sink.h"
#include "base/testing/closed_port.h"
#include "base/testing/held_udp_port.h"
#include "base/testing/no_hang.h"
#include "data_server.h"
#include "devsim.h"
#include "glnk_memory_transport.h"
#include "media_proxy.h"
#include "net_cu_handles.h"
#include "net_cu_log.h"
#include "onvif_sim.h"
#include "p2p_camera.h"
#include "record_server.h"
#include "testing/test_clips.h"
#include "vcx_data.h"
#include "vyrsim.h"

namespace netcu_peers {

inline _NET_CU_LOGIN_INFO login_record(uint32_t protocol, uint16_t port, const char* password) {
    _NET_CU_LOGIN_INFO info{};
    info.ProtocolType = protocol;
    strcpy(info.Address, "127.0.0.1");
    info.Port = port;
    strcpy(info.UserName, "admin");
    strcpy(info.Password, password);
    info.TimeoutS = 3;
    return info;
}

// A worker's object destroyed under its body, or a data session closed from its own callback,
// is logged: the test ends at once, before the code goes on in it (removed with
// netcu::log_outlet().Install(nullptr)).
inline void end_at_canary_lines() {
    netcu::log_outlet().Install(base::make_log_sink([](const base::LogRecord& r) {
        if (strstr(r.text, "destroyed while its worker's body ran"))
            base::testing::fail_and_end("a worker's object went under its body");
        if (strstr(r.text, "session closed from its own callback"))
            base::testing::fail_and_end("a data session was closed from its own callback");
    }));
}

// The stop export of what a handle names (by its kind): NET_CU_LOGOUT for a device.
inline void stop_handle(NET_CU_HANDLE h) {
    switch (netcu::kind_of(h)) {
        case netcu::Kind::Device:
            NET_CU_LOGOUT(h);
            break;
        case netcu::Kind::Stream:
            NET_CU_STOP_PREVIEW(h);
            break;
        case netcu::Kind::Playback:
            NET_CU_STOP_RECORD_PLAY(h);
            break;
        case netcu::Kind::Download:
            NET_CU_STOP_DOWNLOAD_RECORD(h);
            break;
        case netcu::Kind::Talk:
            NET_CU_STOP_DUALTALK(h);
            break;
        case netcu::Kind::Upgrade:
            NET_CU_STOP_REMOTE_UPGRADE(h);
            break;
    }
}

// A live stream of the device's first channel in raw-data mode, its frames to `cb`; the
// stream's handle, or 0 when it did not start.
inline NET_CU_HANDLE start_raw_preview(NET_CU_HANDLE device, NET_CU_RAW_DATA_CB cb, void* user) {
    _NET_CU_PREVIEW_INFO p{};
    p.RawData = 1;
    p.RawCallback = cb;
    p.RawUser = user;
    NET_CU_HANDLE stream = 0;
    return NET_CU_START_PREVIEW(device, &p, &stream) == 1 ? stream : 0;
}

struct OwnPeers {
    static constexpr uint32_t kT0 = 1714989600;
    static constexpr const char* kPassword = "admin";

    OwnPeers() : live(testclips::stream_clips(), "none"), rec(dev) {}
    ~OwnPeers() {
        dev.stop();
        rec.stop();
        media.stop();
        data.stop();
        vcx_upg_set_chunks_per_tick(1);
        if (!dir.empty()) rtsp_play::run("rm -rf '" + dir + "'");
    }
    // False when a peer did not start.
    bool Start() {
        if (live.port <= 0 || data.start() <= 0 || rec.start() <= 0) return false;
        media.set_playback(&rec);
        media.set_data(&data);
        if (media.start(uint16_t(live.port), "h264") <= 0 || dev.start() <= 0) return false;
        dev.set_media_port(media.port());
        // Two seconds are left to play from kT0 + 58, so a playback's end comes soon.
        dev.set_recordings(0, {{2, kT0, kT0 + 60, ""}});
        const std::string clip = testclips::clip(
            "netcu_callback/g5.h264",
            "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -pix_fmt yuv420p -c:v libx264 "
            "-preset ultrafast -bf 0 -g 5");
        if (clip.empty()) return false;
        for (auto& u : testclips::video_units(clip)) frames.push_back({u.data, u.key, u.pts_ms});
        data.add_recording("rec", frames, 320, 240);
        data.set_chunk(2000);  // many progress reports
        return true;
    }
    // The folder of the test's files (named after `name` and the process), with the firmware
    // to send: 1 MiB at 16 blocks a tick, progress every tick and the end within a second.
    void MakeDir(const std::string& name) {
        dir = std::string(SUITE_BINARY_DIR) + "/" + name + "." + std::to_string(getpid());
        rtsp_play::run("mkdir -p '" + dir + "'");
        firmware = dir + "/fw.bin";
        const std::vector<uint8_t> bytes = devsim::make_firmware(1u << 20, 7);
        std::ofstream(firmware, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        vcx_upg_set_chunks_per_tick(16);
    }
    _NET_CU_LOGIN_INFO Login() { return login_record(NET_CU_PROTOCOL_OWN, dev.port(), kPassword); }
    // The bytes of the recording "rec".
    uint32_t RecordingSize() const {
        uint32_t size = 0;
        for (auto& f : frames) size += uint32_t(f.data.size());
        return size;
    }
    // Makes the device push an alarm to every log-in.
    void PushAlarm() {
        std::vector<char> body(84, 0);
        dev.push(1012, body.data(), uint32_t(body.size()));
    }

    rtsp_play::Server live;
    devsim::DataServer data;
    devsim::Device dev;
    devsim::RecordServer rec;
    devsim::MediaProxy media;
    std::vector<devsim::DataServer::Frame> frames;
    std::string dir, firmware;
};

struct OnvifPeers {
    static constexpr const char* kPassword = "s3cret";  // the RTSP test server's too

    OnvifPeers() : server(testclips::stream_clips(), "digest") {}
    ~OnvifPeers() {
        for (auto& c : cameras) c->stop();
    }
    // A camera whose stream URIs are `uris` (the test server's /h264 when empty), on `port`
    // (a free one when 0); null when it did not start.
    OnvifSim* Camera(std::vector<std::string> uris = {}, int port = 0) {
        if (server.port <= 0) return nullptr;
        OnvifSimConfig cfg;
        cfg.host = "127.0.0.1";
        cfg.password = kPassword;
        cfg.require_auth = true;
        cfg.name = "OnvifCam-7";
        cfg.port = port;
        const std::string uri = "rtsp://127.0.0.1:" + std::to_string(server.port) + "/h264";
        cfg.stream_uris = uris.empty() ? std::vector<std::string>{uri, uri} : uris;
        cameras.push_back(std::make_unique<OnvifSim>(cfg));
        return cameras.back()->start() ? cameras.back().get() : nullptr;
    }
    static _NET_CU_LOGIN_INFO Login(const OnvifSim& camera) {
        return login_record(NET_CU_PROTOCOL_ONVIF, uint16_t(camera.port()), kPassword);
    }

    rtsp_play::Server server;
    std::vector<std::unique_ptr<OnvifSim>> cameras;
};

struct VyrPeers {
    static constexpr uint32_t kDay = 1796083200;  // the device's recordings: 2026-12-01
    static constexpr const char* kPassword = "s3cret";

    ~VyrPeers() {
        sim.Stop();
        if (!started) return;
        CDeviceDiscovery::SetVyrTargets(saved);
        if (!firmware.empty()) unlink(firmware.c_str());
    }
    // Holds numbers for every port of the device (before Start): stopped and started again,
    // it comes back on them whatever another test of a parallel run takes meanwhile.
    void HoldNumbers() {
        using base::testing::ClosedPort;
        using base::testing::HeldUdpPort;
        for (int i = 0; i < 7; ++i)
            held_tcp.push_back(std::make_unique<ClosedPort>(ClosedPort::Share::with_server));
        for (int i = 0; i < 2; ++i)
            held_udp.push_back(std::make_unique<HeldUdpPort>(HeldUdpPort::Share::with_listeners));
    }
    bool Start() {
        vyrsim::Options o;
        o.password = kPassword;
        o.rtsp_base = rtsp_base;
        if (!held_tcp.empty()) {
            int* tcp[] = {&o.xml_port,      &o.xml_talk_port, &o.xml_upg_port, &o.bin_port,
                          &o.bin_data_port, &o.dispatch_port, &o.rtsp_port};
            for (size_t i = 0; i < std::size(tcp); ++i) *tcp[i] = held_tcp[i]->port();
            o.xml_search_port = held_udp[0]->port();
            o.bin_search_port = held_udp[1]->port();
        }
        const std::string clip = testclips::h264(320, 240);
        if (clip.empty()) return false;
        for (const auto& u : testclips::video_units(clip)) o.bin_video.push_back({u.data, u.key});
        o.bin_video_width = 320;
        o.bin_video_height = 240;
        if (!sim.Start(o)) return false;
        started = true;
        saved = CDeviceDiscovery::GetVyrTargets();
        CDeviceDiscovery::SetVyrTargets(
            {"127.0.0.1", sim.options().xml_search_port, sim.options().bin_search_port});
        firmware = std::string(SUITE_BINARY_DIR) + "/netcu_callback_vyr." +
                   std::to_string(getpid()) + ".bin";
        std::ofstream out(firmware, std::ios::binary);
        for (int i = 0; i < 300000; ++i) out.put(char(i * 13));
        return true;
    }
    // A log-in of the XML family, or of the binary one.
    _NET_CU_LOGIN_INFO Login(bool binary = false) {
        _NET_CU_LOGIN_INFO info = login_record(
            NET_CU_PROTOCOL_VYR, uint16_t(binary ? sim.options().bin_port : sim.options().xml_port),
            kPassword);
        info.VyrFamily = binary ? 1 : 0;
        return info;
    }

    std::string rtsp_base;  // set before Start: the server of the XML family's streams
    std::vector<std::unique_ptr<base::testing::ClosedPort>> held_tcp;  // HoldNumbers
    std::vector<std::unique_ptr<base::testing::HeldUdpPort>> held_udp;
    vyrsim::Sim sim;
    bool started = false;
    CDeviceDiscovery::VyrTargets saved;
    std::string firmware;
};

struct P2PPeers {
    static constexpr const char* kGid = "QVXA-000401-ABCDE";
    static constexpr int64_t kDay = 1700000000 / 86400 * 86400;
    static constexpr const char* kPassword = "p2p-pass";

    ~P2PPeers() {
        if (camera) camera->Stop();
        if (settings.empty()) return;
        glnk::set_default_transport(nullptr);
        unlink(settings.c_str());
        unsetenv("LINKARD_P2P_CONFIG");
    }
    // Before NET_CU_INIT, which reads the settings. Two recordings of 10:00 on kDay.
    bool Start() {
        settings = std::string(SUITE_BINARY_DIR) + "/netcu_state/p2p-cb-" +
                   std::to_string(getpid()) + ".ini";
        std::ofstream(settings) << "[p2p]\nvendor=qvxa\ncode=40027118\nkey=8133920567\n"
                                   "servers=unused-here\n";
        setenv("LINKARD_P2P_CONFIG", settings.c_str(), 1);
        transport = std::make_shared<glnk::MemoryTransport>();
        glnk::set_default_transport(transport);
        p2psim::CameraConfig c;
        c.settings = {kGid, "admin", kPassword, "qvxa", "40027118", "8133920567"};
        c.clip = testclips::h264(320, 240, 2.0);
        c.recordings = {{1, kDay + 10 * 3600, kDay + 10 * 3600 + 600, 111},
                        {2, kDay + 10 * 3600 + 900, kDay + 10 * 3600 + 1200, 222}};
        camera = std::make_unique<p2psim::Camera>(c);
        return camera->Load() && camera->Start(transport, "") == 0;
    }
    static _NET_CU_LOGIN_INFO Login() {
        _NET_CU_LOGIN_INFO info = login_record(NET_CU_PROTOCOL_GLINK_P2P, 0, kPassword);
        strcpy(info.P2PId, kGid);
        info.TimeoutS = 5;
        return info;
    }

    std::string settings;
    std::shared_ptr<glnk::MemoryTransport> transport;
    std::unique_ptr<p2psim::Camera> camera;
};

}  // namespace netcu_peers
