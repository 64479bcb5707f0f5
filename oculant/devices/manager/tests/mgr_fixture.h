// Test fixture of the manager against the simulated own-protocol device on
// loopback: the three message windows are recording windows, the observers
// record their calls, and the test thread plays the GUI thread (it hands the
// state messages of the tree window back to the manager, as the tree panel's
// handler does).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/time_scale.h"
#include "bodies/pt_settings_net.h"
#include "dev_data_agent.h"
#include "devsim.h"
#include "local_device_obj_mgr.h"
#include "window/testing/recording_window.h"

namespace mgrtest {

// Every observer call, as text, in order.
struct Calls : CDevTreeObserver, CVideoMngObserver, CPlayBackMngObserver {
    std::vector<std::string> log;
    CLocalDeviceObjMgr* mgr = nullptr;  // a grid that stops the pane's preview, as panes do

    void AddAreaItem(const AreaData& a) override { add("AddArea", a.AreaID); }
    void ModifyAreaItem(const AreaData& a) override { add("ModifyArea", a.AreaID); }
    void DeleteAreaItem(const std::vector<int32_t>& ids) override {
        add("DeleteArea", ids.empty() ? 0 : ids[0]);
    }
    void AddDeviceItem(const DeviceData& d) override { add("AddDevice", d.DevID); }
    void ModifyDeviceItem(const DeviceData& d) override { add("ModifyDevice", d.DevID); }
    void DeleteDeviceItem(int32_t id) override { add("DeleteDevice", id); }
    void AddChannelItem(const ChannelData& c) override { add("AddChannel", c.ChannelID); }
    void ModifyChannelItem(const ChannelData& c) override { add("ModifyChannel", c.ChannelID); }
    void DeleteChannelItem(int32_t id) override { add("DeleteChannel", id); }
    void SetChannelIcon(int32_t id, int picture) override {
        add("Icon" + std::to_string(picture), id);
    }
    void RebuildTree() override { add("Rebuild", 0); }
    void ShowLoginRefused(int32_t id, bool refused) override {
        add(refused ? "Refused" : "NotRefused", id);
    }
    void CloseVideoOfChannel(int32_t id) override {
        add("CloseVideo", id);
        _CHANNEL_INFO__* c = mgr ? mgr->FindChannel(id) : nullptr;
        if (c && c->Previewing) {
            PreviewTarget t;
            t.ChannelID = id;
            t.DevID = c->DevID;
            mgr->StopPreview(t);
        }
    }
    void StopPlayOfWnd(int32_t w) override { add("StopPlay", w); }
    void StopDownloadOfWnd(int32_t w) override { add("StopDownload", w); }

    void add(const std::string& what, int32_t id) {
        log.push_back(what + " " + std::to_string(id));
    }
    size_t count(const std::string& entry) const {
        return size_t(std::count(log.begin(), log.end(), entry));
    }
};

inline DeviceData device_data(int id, uint16_t port, const char* password = "admin") {
    DeviceData d;
    d.DevID = id;
    d.AreaID = 1;
    d.DevIP = "127.0.0.1";
    d.ServerName = "sim " + std::to_string(id);
    d.DevPort = port;
    d.ChannelNum = 4;
    d.LoginName = "admin";
    d.LoginPsw = password;
    d.ProtocolType = NET_CU_PROTOCOL_OWN;
    d.AutoLogin = 1;
    return d;
}

inline ChannelData channel_data(int dev_id, int ch_no) {
    ChannelData c;
    c.ChannelID = dev_id * 100 + ch_no;
    c.DevID = dev_id;
    c.ChNo = ch_no;
    c.ChName = "CH" + std::to_string(ch_no);
    return c;
}

class ManagerTest : public testing::Test {
protected:
    explicit ManagerTest(devsim::Config config = {}) : dev(std::move(config)) {}

    void SetUp() override {
        setenv("SUITE_AUDIO_DEVICE", "null", 0);  // no sound card in tests
        ASSERT_GT(dev.start(), 0);
        set_media_port(8554);
        set_capabilities();
        ASSERT_EQ(NET_CU_INIT(), 1);
        g_hDevTreeWnd = tree->handle();
        g_hVideoMngWnd = grid->handle();
        g_hPlayBackMngWnd = playback->handle();
        mgr = std::make_unique<CLocalDeviceObjMgr>();
        calls.mgr = mgr.get();
        mgr->SetDevTreeDlg(&calls);
        mgr->SetVideoMngDlg(&calls);
        mgr->SetPlayBackMngDlg(&calls);
        mgr->SetUserRights({RightBit(kRightDeviceManage) | RightBit(kRightConfigure)});
        TakeQueuedAlarms();
    }
    void TearDown() override {
        mgr->LogoutAllDevices();
        mgr.reset();
        NET_CU_RELEASE();
        g_hDevTreeWnd = nullptr;
        g_hVideoMngWnd = nullptr;
        g_hPlayBackMngWnd = nullptr;
        for (auto* w : {&tree, &grid, &playback}) (*w)->close();
        dev.stop();
    }

    // The capability record the device answers at a log-in.
    void set_capabilities(uint8_t disks = 0, uint8_t patterns = 0, uint8_t cruises = 0) {
        std::vector<char> caps(sizeof(_NET_DEV_CAPABILITIES), 0);
        auto* c = reinterpret_cast<_NET_DEV_CAPABILITIES*>(caps.data());
        strcpy(c->ProductName, "SIM-4");
        c->DevType = 2;
        c->EncChnCount = 4;
        c->StreamCount = 2;
        c->DiskCount = disks;
        c->PatternPerChn = patterns;
        c->CruisesPerChn = cruises;
        dev.set_param(1002, 0, caps);
    }

    void set_media_port(uint16_t media_port) {
        _NET_DEV_SERVICECFG ports{dev.port(), media_port, 80, 1935};
        dev.set_param(5, 0,
                      std::vector<char>(reinterpret_cast<char*>(&ports),
                                        reinterpret_cast<char*>(&ports) + sizeof ports));
    }

    // Adds the device with its four channel records.
    _SERVER_INFO__* add(int id, const char* password = "admin") {
        _SERVER_INFO__* rec = mgr->AddDevice(device_data(id, dev.port(), password));
        for (int ch = 1; ch <= 4; ++ch) mgr->NewChannel(channel_data(id, ch));
        return rec;
    }

    // Plays the GUI thread: hands every new state message of the tree window
    // to the manager, until one with this device and code has come that an
    // earlier wait did not take.
    bool wait_state(int32_t dev_id, int code, int ms = 15000) {
        auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(base::testing::scaled_ms(ms));
        for (;;) {
            pump();
            auto it = std::find(states_.begin(), states_.end(), std::make_pair(dev_id, code));
            if (it != states_.end()) {
                states_.erase(it);
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void pump() {
        auto msgs = tree->messages();
        for (; handled_ < msgs.size(); ++handled_) {
            const window::Message& m = msgs[handled_];
            if (m.msg != WM_DEVICE_LOGIN_STATE) continue;
            mgr->HandleLoginState(int32_t(m.lparam), int(m.wparam));
            states_.emplace_back(int32_t(m.lparam), int(m.wparam));
        }
    }

    // A read on the device's connection. The device answers requests in order, so once
    // this comes back it has taken every request sent before, such as the clock that a
    // log-in sets without waiting for the answer.
    bool round_trip(int32_t dev_id) {
        _SERVER_INFO__* rec = mgr->FindDevice(dev_id);
        if (!rec || !rec->LoginHandle) return false;
        _NET_DEV_SERVICECFG ports{};  // the record set_media_port gives the device
        _NET_CU_PARAM_QUERY q{0, 5, 0, 0, &ports, sizeof ports, 0, 5};
        return NET_CU_QUERY_PARAM(rec->LoginHandle, &q) == 1;
    }

    // Messages of one kind a window received.
    static std::vector<window::Message> of(const std::shared_ptr<window::RecordingWindow>& w,
                                           uint32_t msg) {
        std::vector<window::Message> out;
        for (auto& m : w->messages())
            if (m.msg == msg) out.push_back(m);
        return out;
    }
    static bool wait_count(const std::shared_ptr<window::RecordingWindow>& w, uint32_t msg,
                           size_t n, int ms = 10000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (of(w, msg).size() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return of(w, msg).size() == n;
    }
    static bool wait_message(const std::shared_ptr<window::RecordingWindow>& w,
                             const window::Message& want, int ms = 15000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            for (auto& m : w->messages())
                if (m == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    devsim::Device dev;
    std::shared_ptr<window::RecordingWindow> tree = window::create<window::RecordingWindow>();
    std::shared_ptr<window::RecordingWindow> grid = window::create<window::RecordingWindow>();
    std::shared_ptr<window::RecordingWindow> playback = window::create<window::RecordingWindow>();
    Calls calls;
    std::unique_ptr<CLocalDeviceObjMgr> mgr;
    size_t handled_ = 0;
    std::vector<std::pair<int32_t, int>> states_;  // handled, not yet waited for
};

}  // namespace mgrtest
