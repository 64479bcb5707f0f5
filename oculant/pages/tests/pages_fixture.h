// A logged-in device for the page tests: the simulated device of the
// manager fixture, the device's stored row, the program's link and request
// worker, the registry of the pages and what a container needs of them.
// The derived test makes its application object first (offscreen or on its
// own X server), then calls Start.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "../../devices/data/tests/dev_data_test_util.h"
#include "../../devices/manager/tests/mgr_fixture.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_image_device.h"
#include "bodies/pt_settings_host.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_net.h"
#include "bodies/pt_settings_video.h"
#include "device_link.h"
#include "param_container.h"
#include "param_page.h"
#include "request_runner.h"
#include "alarm_record_pages.h"
#include "network_pages.h"
#include "ptz_cfg_page.h"
#include "image_pages.h"
#include "system_pages.h"

namespace pagetest {

template <class T>
std::vector<char> Bytes(const T& record) {
    const char* b = reinterpret_cast<const char*>(&record);
    return std::vector<char>(b, b + sizeof record);
}

// The record the simulated device holds for a parameter.
template <class T>
T Stored(devsim::Device& dev, int32_t id, int32_t channel = 0) {
    T out{};
    const std::vector<char> b = dev.param(id, channel);
    memcpy(&out, b.data(), std::min(sizeof out, b.size()));
    return out;
}

// Until the page's request came back (on the worker, handed back through
// the event loop).
inline bool Idle(config::CParamPage* p) {
    ui::pump_until([p] { return !p->controller().Busy(); }, 20000);
    return !p->controller().Busy();
}

// Saves, then reads again; both answered and the save taken.
inline void SaveAndReload(config::CParamPage* p) {
    p->Save();
    ASSERT_FALSE(p->refusal()) << p->refusal().text;
    ASSERT_TRUE(Idle(p));
    ASSERT_EQ(p->controller().status().state, config::PageState::kSaved)
        << int(p->controller().status().answer.outcome);
    p->Refresh();
    ASSERT_TRUE(Idle(p));
    ASSERT_EQ(p->controller().status().state, config::PageState::kLoaded);
}

// An NVR with two video outputs and two disks: every part of the system
// pages shows for it.
inline _NET_DEV_CAPABILITIES NvrCapabilities() {
    _NET_DEV_CAPABILITIES caps{};
    strcpy(caps.ProductName, "SIM-NVR");
    caps.DevType = 1;
    caps.EncChnCount = 4;
    caps.StreamCount = 2;
    caps.VoutCount = 2;
    caps.DiskCount = 2;
    caps.EthCount = 1;
    caps.VoMode = 0x1E1;
    return caps;
}

class DevicePages : public mgrtest::ManagerTest {
protected:
    // The device (own protocol, on the simulator) stored, recorded and
    // logged in; a container's environment over it.
    void Start(const std::string& name, const _NET_DEV_CAPABILITIES& caps = NvrCapabilities()) {
        dev.set_param(1002, 0, Bytes(caps));
        DeviceData row = mgrtest::device_data(0, dev.port());
        row.ServerName = name;
        ASSERT_NO_FATAL_FAILURE(AddAndLogIn(row));
        ASSERT_EQ(device->Capability.DevType, 1);
        StartLink();
    }
    // The device's row stored, the device and its channels in the manager, logged in.
    void AddAndLogIn(DeviceData row) {
        db.SetDatabaseFolder(folder.folder());
        ASSERT_TRUE(db.InitSQLiteDatabase());
        ASSERT_TRUE(db.AddDevice(row));
        id = row.DevID;
        device = mgr->AddDevice(row);
        std::vector<ChannelData> channels;
        ASSERT_TRUE(db.GetChannelOfDevice(id, channels));
        for (const ChannelData& ch : channels) mgr->NewChannel(ch);
        mgr->LoginDevice(id);
        ASSERT_TRUE(wait_state(id, NET_CU_EVENT_LOGGED_IN));
    }
    // The program's link and worker over the manager (for devices added otherwise).
    void StartLink() {
        const UserRights rights{0xFFFFFFFFu};
        link = std::make_unique<config::NetCuLink>(*mgr, rights);
        runner = std::make_unique<config::ThreadRunner>(config::ThreadRunner::QtEventLoop());
        pages::AddSystemPages(registry);
        pages::AddNetworkPages(registry);
        pages::AddAlarmRecordPages(registry);
        pages::AddPtzPages(registry);
        pages::AddImagePages(registry);
        env = std::make_unique<config::ConfigEnv>(
            config::ConfigEnv{*mgr, &db, *link, *runner, rights, registry, false});
    }
    void TearDown() override {
        Close();
        runner.reset();
        if (mgr) ManagerTest::TearDown();
    }
    // The containers go before the worker.
    virtual void Close() {}
    // What an NVR reports besides its capabilities: version, base settings,
    // clock, one card, NTP, FTP, automatic reboot, two disks.
    void SeedRecords() {
        _NET_DEV_VERSION v{};
        v.DevType = 1;
        strcpy(v.ProductName, "SIM-NVR");
        strcpy(v.SerialNo, "NVR20240501");
        strcpy(v.SoftwareVer, "V4.0.2 build 240501");
        strcpy(v.SoftwareDate, "2024-05-01");
        strcpy(v.DspSoftwareVer, "V2.3.1");
        strcpy(v.DspSoftwareDate, "2024-04-11");
        strcpy(v.PanelVer, "V1.1");
        strcpy(v.HardwareVer, "HW-C");
        strcpy(v.CompanyName, "Demo Devices");
        strcpy(v.CompanyAddr, "Loopback 1");
        dev.set_param(1, 0, pagetest::Bytes(v));
        _NET_DEV_BASECFG base{};
        strcpy(base.DevName, "NVR-01");
        base.Language = 1;
        base.VoMode = 5;
        base.DevIRId = 8;
        base.StandbyTime = 10;
        dev.set_param(2, 0, pagetest::Bytes(base));
        _NET_DEV_TIME_EX t{8, 2024, 5, 3, 10, 20, 30, 6, 0};
        dev.set_param(3, 0, pagetest::Bytes(t));
        _NET_DEV_ETHCFG eth{};
        eth.NICCount = 1;
        strcpy(eth.NICs[0].IPAddr.IpV4, "127.0.0.1");
        strcpy(eth.NICs[0].Netmask.IpV4, "255.0.0.0");
        strcpy(eth.NICs[0].Gateway.IpV4, "127.0.0.1");
        strcpy(eth.NICs[0].MACAddr, "02:00:00:00:00:01");
        strcpy(eth.NICs[0].DNS1.IpV4, "127.0.0.53");
        dev.set_param(4, 0, pagetest::Bytes(eth));
        _NET_DEV_NTPCFG ntp{};
        ntp.EnableNTP = 1;
        strcpy(ntp.NTPServer, "127.0.0.1");
        ntp.TimeZone = 8;
        ntp.UpdateInterval = 24;
        dev.set_param(41, 0, pagetest::Bytes(ntp));
        _NET_DEV_FTPUPLOAD_CFG ftp{};
        strcpy(ftp.IpAddr, "127.0.0.1");
        ftp.Port = 21;
        strcpy(ftp.UserName, "upload");
        strcpy(ftp.PassWord, "devpw");
        ftp.DirLevel = 1;
        ftp.TopDirMode = 1;
        ftp.SubDirMode = 1;
        dev.set_param(42, 0, pagetest::Bytes(ftp));
        _NET_DEV_AUTO_REBOOT_CFG reboot{1, {0, 0}, 7, 3 * 3600};
        dev.set_param(64, 0, pagetest::Bytes(reboot));
        _NET_DEV_PHY_DISK disks{};
        disks.DiskCount = 2;
        disks.PhyDisks[0] = {1, 953869, 812340, 0, 0, 0, 5};
        disks.PhyDisks[1] = {2, 61035, 48828, 1, 1, 4, 5};
        dev.set_param(27, 0, pagetest::Bytes(disks));
    }

    DevDataFolder folder;
    CDevDataAgent db;
    int id = 0;
    _SERVER_INFO__* device = nullptr;
    std::unique_ptr<config::NetCuLink> link;
    std::unique_ptr<config::ThreadRunner> runner;
    config::PageRegistry registry;
    std::unique_ptr<config::ConfigEnv> env;
};

}  // namespace pagetest
