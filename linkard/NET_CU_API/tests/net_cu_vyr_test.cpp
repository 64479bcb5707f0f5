// Vyr devices (log-in type 2) through the API: the SDK's frames turned into the
// intake's frame headers, and the exports against the simulated device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Device/VyrDeviceObj.h"
#include "Device/VyrParamMap.h"
#include "DualTalk/VyrDualTalkObj.h"
#include "family_serves.h"
#include "Device/VyrSdkRecords.h"
#include "DeviceDiscovery/DeviceDiscovery.h"
#include "NET_CU_API.h"
#include "RTVideoStream/VyrRTVideoStreamObj.h"
#include "audio/testing/no_sound_card.h"
#include "base/byte_reader.h"
#include "base/testing/closed_port.h"
#include "base/testing/wait_until.h"
#include "bodies/pt_control_capabilities.h"
#include "brisel.h"
#include "net_cu_events.h"
#include "net_cu_families.h"
#include "net_cu_handles.h"
#include "testing/test_clips.h"
#include "vyrsim.h"
#include "window/testing/recording_window.h"

namespace {

std::vector<uint8_t> sdk_frame(uint32_t kind, uint32_t encode, uint16_t width, uint16_t height,
                               uint32_t sec, int32_t usec, size_t data,
                               uint32_t tag = ZOLT_FRAME_TAG, int64_t claimed = -1) {
    ZOLT_FRAME h{tag,    70000, kind,
                 encode, width, height,
                 sec,    usec,  claimed < 0 ? uint32_t(data) : uint32_t(claimed)};
    std::vector<uint8_t> f(sizeof h + data, 0xAB);
    memcpy(f.data(), &h, sizeof h);
    return f;
}

TEST(VyrFrames, KindsEncodingsAndTimesBecomeFrameHeaders) {
    struct Case {
        uint32_t kind, encode;
        uint16_t width, height;
        uint32_t sec;
        int32_t usec;
        uint8_t type;
        uint16_t codec;
        uint32_t stamp;
        uint16_t out_width, out_height;
    };
    const Case cases[] = {
        {ZOLT_FRAME_I, ZOLT_ENC_H264, 320, 240, 12, 345678, 1, NET_DEV_MEDIA_CODEC_H264, 12345, 320,
         240},
        {ZOLT_FRAME_P, ZOLT_ENC_H265, 1920, 1080, 0, 999, 2, NET_DEV_MEDIA_CODEC_H265, 0, 1920,
         1080},
        {ZOLT_FRAME_I, ZOLT_ENC_MJPEG, 640, 480, 1, 0, 1, NET_DEV_MEDIA_CODEC_VIDEO_OTHER, 1000,
         640, 480},
        // Audio: the rate byte in kHz, then 16 bits and one channel.
        {ZOLT_FRAME_AUDIO, ZOLT_ENC_G711A, 8, 0, 4000000, 1500, 4, NET_DEV_MEDIA_CODEC_G711A,
         uint32_t(4000000ull * 1000 + 1), 8 | (16 << 8), 1},
        {ZOLT_FRAME_AUDIO, ZOLT_ENC_G711U, 16, 0, 2, 0, 4, NET_DEV_MEDIA_CODEC_G711U, 2000,
         16 | (16 << 8), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.encode);
        auto f = sdk_frame(c.kind, c.encode, c.width, c.height, c.sec, c.usec, 100);
        _NET_DEV_MEDIA_FRAME m;
        ASSERT_TRUE(CVyrRTVideoStreamObj::ToMediaFrame(f.data(), int(f.size()), &m));
        EXPECT_EQ(m.frame_type, c.type);
        EXPECT_EQ(m.codec, c.codec);
        EXPECT_EQ(m.time_stamp, c.stamp);
        EXPECT_EQ(m.width, c.out_width);
        EXPECT_EQ(m.height, c.out_height);
        EXPECT_EQ(m.frame_no, uint16_t(70000));
        EXPECT_EQ(m.length, 100u);
        EXPECT_EQ(m.data, f.data() + sizeof(ZOLT_FRAME));
    }
}

TEST(VyrFrames, FramesThatAreNotQueued) {
    const std::vector<uint8_t> frames[] = {
        sdk_frame(ZOLT_FRAME_SKIP, ZOLT_ENC_H264, 1, 1, 0, 0, 10),
        sdk_frame(ZOLT_FRAME_GENERIC, ZOLT_ENC_H264, 1, 1, 0, 0, 10),
        sdk_frame(ZOLT_FRAME_END, ZOLT_ENC_H264, 1, 1, 0, 0, 10),
        sdk_frame(99, ZOLT_ENC_H264, 1, 1, 0, 0, 10),
        sdk_frame(ZOLT_FRAME_I, ZOLT_ENC_H264, 1, 1, 0, 0, 10, 0x12345678),
        // A data length past the frame, or past any frame at all.
        sdk_frame(ZOLT_FRAME_I, ZOLT_ENC_H264, 1, 1, 0, 0, 10, ZOLT_FRAME_TAG, 11),
        sdk_frame(ZOLT_FRAME_I, ZOLT_ENC_H264, 1, 1, 0, 0, 10, ZOLT_FRAME_TAG, 0xFFFFFFFE),
    };
    for (const auto& f : frames) {
        _NET_DEV_MEDIA_FRAME m;
        EXPECT_FALSE(CVyrRTVideoStreamObj::ToMediaFrame(f.data(), int(f.size()), &m));
    }
    auto f = sdk_frame(ZOLT_FRAME_I, ZOLT_ENC_H264, 1, 1, 0, 0, 0);
    _NET_DEV_MEDIA_FRAME m;
    EXPECT_FALSE(CVyrRTVideoStreamObj::ToMediaFrame(f.data(), int(f.size()) - 1, &m));
    EXPECT_FALSE(CVyrRTVideoStreamObj::ToMediaFrame(nullptr, 100, &m));
    EXPECT_TRUE(CVyrRTVideoStreamObj::ToMediaFrame(f.data(), int(f.size()), &m));
}

}  // namespace

// ---- against the simulated device, both wire families ------------------------------

namespace {

constexpr const char* kPassword = "s3cret";

enum class Family { kXml, kBinary };

std::string family_name(const testing::TestParamInfo<Family>& info) {
    return info.param == Family::kXml ? "Xml" : "Binary";
}

// The SDK records as the mapping writes and reads them, kept in memory: what the device
// must have stored after a set, and what a query must give for what it stored.
class Records : public vyr_param::Device {
public:
    int Get(int id, void* record, size_t size) override {
        auto it = store.find(id);
        if (it == store.end()) return -6;
        memcpy(record, it->second.data(), std::min(size, it->second.size()));
        return 0;
    }
    int Set(int id, const void* record, size_t size) override {
        auto* b = static_cast<const uint8_t*>(record);
        store[id].assign(b, b + size);
        return 0;
    }
    std::map<int, std::vector<uint8_t>> store;
};

class NetCuVyr : public testing::TestWithParam<Family> {
protected:
    static void SetUpTestSuite() {
        // Talk captures from the null audio device (silence at its own pace), as in the
        // other talk tests; without it the test depended on another suite having set it.
        setenv("SUITE_AUDIO_DEVICE", "null", 1);
        clip_ = testclips::h264(320, 240);
    }
    void SetUp() override {
        ASSERT_FALSE(clip_.empty());
        // The XML device's own RTSP server streams the clip (25 pictures of 320x240).
        vyrsim::Options o;
        o.password = kPassword;
        for (const auto& u : testclips::video_units(clip_)) o.bin_video.push_back({u.data, u.key});
        o.bin_video_width = 320;
        o.bin_video_height = 240;
        o.xml_port = xml_held_.port();
        o.bin_port = bin_held_.port();
        ASSERT_TRUE(sim_.Start(o));
        ASSERT_EQ(NET_CU_INIT(), 1);
    }
    void TearDown() override {
        if (device_) NET_CU_LOGOUT(device_);
        NET_CU_RELEASE();
        sim_.Stop();
    }
    bool xml() const { return GetParam() == Family::kXml; }
    int port() const { return xml() ? sim_.options().xml_port : sim_.options().bin_port; }
    _NET_CU_LOGIN_INFO login_info(const char* password, Events* events) {
        _NET_CU_LOGIN_INFO info{};
        info.ProtocolType = NET_CU_PROTOCOL_VYR;
        info.VyrFamily = xml() ? 0 : 1;
        strcpy(info.Address, "127.0.0.1");
        info.Port = uint16_t(port());
        strcpy(info.UserName, "admin");
        strcpy(info.Password, password);
        info.TimeoutS = 3;
        info.User = events;
        info.EventCallback = &Events::on_event;
        return info;
    }
    void login() {
        auto info = login_info(kPassword, &events_);
        ASSERT_EQ(NET_CU_LOGIN(&info, &device_), 1);
        ASSERT_TRUE(events_.wait(NET_CU_EVENT_LOGGED_IN));
    }

    static std::string clip_;
    // The command ports: once the device stops, they refuse, and nobody else answers there.
    const base::testing::ClosedPort xml_held_{base::testing::ClosedPort::Share::with_server};
    const base::testing::ClosedPort bin_held_{base::testing::ClosedPort::Share::with_server};
    vyrsim::Sim sim_;
    Events events_;
    NET_CU_HANDLE device_ = 0;
};
std::string NetCuVyr::clip_;

TEST_P(NetCuVyr, LogInReportsOnlineAndARefusalIsReportedAsLost) {
    LogLines log;
    login();
    auto dev = netcu::device_as<CVyrDeviceObj>(device_);
    ASSERT_TRUE(dev);
    EXPECT_TRUE(dev->IsOnline());
    EXPECT_EQ(dev->Family(), xml() ? ZOLT_PROTOCOL_XML : ZOLT_PROTOCOL_BINARY);
    EXPECT_TRUE(log.said("vyr log in ip: 127.0.0.1"));
    EXPECT_FALSE(log.said(kPassword)) << "the password is never logged";

    Events refused;
    auto info = login_info("wrong", &refused);
    NET_CU_HANDLE h = 0;
    EXPECT_EQ(NET_CU_LOGIN(&info, &h), 1);
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(refused.wait(NET_CU_EVENT_CONNECTION_LOST));
    EXPECT_EQ(refused.count(NET_CU_EVENT_LOGGED_IN), 0u);
    NET_CU_LOGOUT(h);
    EXPECT_GE(sim_.stats().refused_logins, 1);
}

TEST_P(NetCuVyr, CapabilitiesComeFromTheDevicesBlock) {
    login();
    _NET_DEV_CAPABILITIES c;
    memset(&c, 0x5A, sizeof c);
    ASSERT_EQ(NET_CU_GET_DEV_CAPABILITIES(device_, &c), 1);
    // The simulator's block: features 0x5, one Ethernet port, its channels, two streams.
    EXPECT_EQ(c.EncChnCount, sim_.options().channels);
    EXPECT_EQ(c.EthCount, 1);
    EXPECT_EQ(c.AlarmInCount, 0) << "feature bit 4 clear";
    EXPECT_EQ(c.SystemCap, 0) << "feature bit 6 clear";
    EXPECT_EQ(c.StreamCount, 2);
    EXPECT_EQ(c.AudioEncType, 3);
    EXPECT_EQ(c.DecChnCount, 0);
    EXPECT_EQ(c.ProductName[0], 0) << "the rest of the record is cleared";
}

// The device's SDK records of one channel, read and written straight through the SDK.
class DirectSdk : public vyr_param::Device {
public:
    DirectSdk(const CVyrDeviceObj* dev, int channel) : dev_(dev), channel_(channel) {}
    int Get(int id, void* record, size_t size) override {
        return ZoltGetParam(dev_->LoginId(), channel_, id, record, int(size), nullptr, nullptr);
    }
    int Set(int id, const void* record, size_t size) override {
        return dev_->SdkSet(channel_, id, record, size);
    }

private:
    const CVyrDeviceObj* dev_;
    int channel_;
};

// Every mapped parameter through the exports on channel 2: the device stores exactly the
// SDK records the mapping makes of the caller's record, and a query gives what the mapping
// makes of the records the device holds.
TEST_P(NetCuVyr, EveryMappedParameterIsWrittenAndReadOnTheCallersChannel) {
    login();
    auto dev = netcu::device_as<CVyrDeviceObj>(device_);
    ASSERT_TRUE(dev);
    const int streams = dev->StreamCount();
    DirectSdk direct(dev.get(), 2);
    // A network record with a wireless second interface, so the Wi-Fi set has one to write.
    vyr_sdk::Network net{};
    strcpy(net.nics[0].ip, "192.0.2.5");
    net.nics[1].kind = 1;
    strcpy(net.nics[1].ip, "198.51.100.5");
    net.msg_port = 6000;
    ASSERT_EQ(direct.Set(ZOLT_PARAM_NETWORK, &net, sizeof net), 0);

    const uint32_t ids[] = {1, 3, 4, 5, 10, 13, 15, 17, 23, 27, 36, 37, 38, 41};
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        const size_t size = vyr_param::RecordSize(id);
        ASSERT_GT(size, 0u);
        // A record of recognisable bytes that every mapping can take.
        std::vector<uint8_t> record(size);
        for (size_t i = 0; i < size; ++i) record[i] = uint8_t('a' + (i * 7 + id) % 26);
        if (id == 13)
            for (size_t s = 0; s < 3; ++s) {
                int32_t resolution = 5;  // a code the device knows
                memcpy(record.data() + 80 * s + 28, &resolution, 4);
            }
        // What the set must write: the mapping over the device's records as they are now.
        Records expected;
        std::vector<uint8_t> held_net(592);
        ASSERT_EQ(direct.Get(ZOLT_PARAM_NETWORK, held_net.data(), held_net.size()), 0);
        expected.store[ZOLT_PARAM_NETWORK] = held_net;
        ASSERT_EQ(vyr_param::Set(expected, id, record.data(), size, streams),
                  vyr_param::Result::kOk);
        bool writable = true;
        for (const auto& [sdk, bytes] : expected.store) {
            if (sdk == ZOLT_PARAM_NETWORK && bytes == held_net) continue;  // only read
            for (const vyrsim::ParamKind& k : vyrsim::param_kinds())
                if (k.id == sdk && !k.writable) writable = false;
        }
        _NET_CU_PARAM_SET set{};
        set.Channel = 2;
        set.ParamId = id;
        set.Record = record.data();
        set.RecordSize = uint32_t(size);
        // The device keeps some parameters read-only (version, disks, access points).
        EXPECT_EQ(NET_CU_SET_PARAM(device_, &set), writable ? 1 : 0);
        for (const auto& [sdk, bytes] : expected.store) {
            if (!writable || sdk == ZOLT_PARAM_ENCODE) continue;  // encoding: one per stream
            EXPECT_EQ(sim_.param(2, sdk), bytes) << "SDK parameter " << sdk;
            EXPECT_TRUE(sim_.param(0, sdk).empty()) << "SDK parameter " << sdk << " on channel 0";
        }
        if (id == 13 && writable) {
            EXPECT_FALSE(sim_.param(2, ZOLT_PARAM_ENCODE).empty());
        }
        // The query: what the mapping makes of the device's records.
        std::vector<uint8_t> got(size, 0x11), want(size, 0x11);
        _NET_CU_PARAM_QUERY q{};
        q.Channel = 2;
        q.ParamId = id;
        q.Buffer = got.data();
        q.BufferSize = uint32_t(size);
        ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &q), 1);
        ASSERT_EQ(vyr_param::Query(direct, id, want.data(), size, streams), vyr_param::Result::kOk);
        EXPECT_EQ(got, want);
    }
}

// Every parameter failure leaves its reason as the thread's last error, as for the other
// families, and a success clears it. The silent device waits out the SDK's answer time-out
// (the log-in's 3 s), the stopped one its loss report.
TEST_P(NetCuVyr, ParameterFailuresLeaveTheirReasonAsTheLastError) {
    LogLines log;
    login();
    using Outcome = std::pair<int, int>;  // the export's result, the last error
    const uint32_t version_size = uint32_t(vyr_param::RecordSize(1));
    auto query = [&](uint32_t id, uint32_t size) {
        std::vector<uint8_t> buffer(2048);
        _NET_CU_PARAM_QUERY q{};
        q.ParamId = id;
        q.Buffer = buffer.data();
        q.BufferSize = size;
        const int r = NET_CU_QUERY_PARAM(device_, &q);
        return Outcome{r, NET_CU_GET_LAST_ERROR()};
    };
    auto set = [&](uint32_t id, std::vector<uint8_t> record) {
        _NET_CU_PARAM_SET p{};
        p.ParamId = id;
        p.Record = record.data();
        p.RecordSize = uint32_t(record.size());
        const int r = NET_CU_SET_PARAM(device_, &p);
        return Outcome{r, NET_CU_GET_LAST_ERROR()};
    };
    EXPECT_EQ(query(2, 2048), Outcome(0, NET_CU_ERR_NOT_SERVED));
    EXPECT_TRUE(log.said("unsupported parameter id: 2"));
    EXPECT_EQ(query(4, 100), Outcome(0, NET_CU_ERR_BAD_RECORD));  // the network record needs 692
    // An encoding whose resolution has no SDK code: refused before anything is written.
    std::vector<uint8_t> encoding(vyr_param::RecordSize(13), 0);
    for (size_t stream = 0; stream < 3; ++stream) {
        int32_t resolution = 16;
        memcpy(encoding.data() + 80 * stream + 28, &resolution, 4);
    }
    EXPECT_EQ(set(13, encoding), Outcome(0, NET_CU_ERR_BAD_RECORD));
    EXPECT_TRUE(sim_.param(0, ZOLT_PARAM_ENCODE).empty());
    // The device keeps its version read-only: it refuses the write.
    EXPECT_EQ(set(1, std::vector<uint8_t>(version_size, 'v')), Outcome(0, NET_CU_ERR_REFUSED));
    EXPECT_EQ(query(1, version_size), Outcome(1, 0));
    sim_.SetFault(vyrsim::Fault::kSilence);
    EXPECT_EQ(query(1, version_size), Outcome(0, NET_CU_ERR_NO_ANSWER));
    sim_.Stop();
    ASSERT_TRUE(events_.wait(NET_CU_EVENT_CONNECTION_LOST, 1, 30000));
    EXPECT_EQ(query(1, version_size), Outcome(0, NET_CU_ERR_NOT_CONNECTED));
}

// PTZ commands as the device recorded them: the caller's action, its stop, and nothing for
// an action the device has no command for.
TEST_P(NetCuVyr, PtzCommandsAsTheDeviceGotThem) {
    login();
    struct Case {
        uint32_t action, flag, speed, no;
        int result;
        int command;  // -1: nothing sent
    } cases[] = {
        {2, 1, 60, 0, 1, 3},  {2, 0, 60, 0, 1, 17}, {13, 1, 5, 0, 1, 15},
        {13, 0, 5, 0, 1, 17}, {11, 1, 0, 7, 1, 20}, {0, 0, 0, 0, 1, 17},
        {19, 1, 5, 0, 0, -1}, {25, 1, 5, 0, 0, -1}, {40, 1, 5, 0, 0, -1},
    };
    size_t recorded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action * 10 + c.flag);
        _NET_DEV_PTZ_CTRL p{};
        p.Action = c.action;
        p.Flag = c.flag;
        p.Speed = c.speed;
        p.B = c.no;
        EXPECT_EQ(NET_CU_PTZ_CONTROL(device_, 1, &p), c.result);
        auto got = sim_.ptz();
        if (c.command < 0) {
            EXPECT_EQ(got.size(), recorded);
            continue;
        }
        ASSERT_EQ(got.size(), ++recorded);
        ASSERT_EQ(got.back().size(), 16u);
        EXPECT_EQ(base::le16(got.back().data()), c.command);
        EXPECT_EQ(got.back()[3], uint8_t(c.speed));
        EXPECT_EQ(got.back()[4], uint8_t(c.action == 11 ? c.no : 0));
    }
    ExpectTheFamilyTableAsTheExportsServe(device_, NET_CU_PROTOCOL_VYR, 1, true);
}

struct Found {
    std::vector<_NET_CU_RECORD_ENTRY> entries;
    int calls = 0, final_count = -1;
};

TEST_P(NetCuVyr, RecordSearchPagesThroughTheDevicesRecords) {
    login();
    static Found* current;
    Found found;
    current = &found;
    auto query = std::make_unique<_NET_CU_RECORD_QUERY>();
    memset(query.get(), 0, sizeof *query);
    query->Channel = 1;
    query->BeginTime = 1796083200;  // 2026-12-01
    query->EndTime = 1796169599;
    query->User = &found;
    query->Callback = [](void* entry, void* user, int value) {
        if (user) {
            current->calls++;
            current->entries.push_back(*static_cast<_NET_CU_RECORD_ENTRY*>(entry));
        } else {
            current->final_count = value;
        }
    };
    EXPECT_EQ(NET_CU_QUERY_RECORD(device_, query.get()), 1);
    // The device holds 30 records: two answers, 30 entries and the final call.
    EXPECT_EQ(found.calls, 30);
    EXPECT_EQ(found.final_count, 30);
    ASSERT_EQ(found.entries.size(), 30u);
    EXPECT_STREQ(found.entries[0].Property, "rec0000.h264");
    EXPECT_STREQ(found.entries[29].Property, "rec0029.h264");
    EXPECT_EQ(found.entries[29].Size, 30000u);
    EXPECT_EQ(found.entries[1].EndTime - found.entries[1].BeginTime, 30u * 60);
    EXPECT_STREQ(query->Entries[29].Property, "rec0029.h264");
}

// Live video of the XML family into a recording window: every frame of the clip shown,
// the first picture as FFmpeg decodes it.
TEST_P(NetCuVyr, LiveVideoReachesTheWindow) {
    if (!xml()) GTEST_SKIP() << "the binary family's video is checked below";
    login();
    auto reference = testclips::reference_rgb(clip_, 320, 240);
    ASSERT_EQ(reference.size(), 25u);
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 1000);
    StreamEvents f;
    _NET_CU_PREVIEW_INFO p{};
    p.Channel = 3;
    p.Window = window->handle();
    p.StreamCallback = &StreamEvents::on_stream;
    p.StreamUser = &f;
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device_, &p, &st), 1);
    EXPECT_TRUE(f.wait([&] { return f.heard(NET_CU_STREAM_OPENED); }));
    EXPECT_TRUE(window->wait_pictures(25, 15000)) << window->picture_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    NET_CU_STOP_PREVIEW(st);
    EXPECT_EQ(window->picture_count(), 25u);
    ASSERT_FALSE(window->pictures().empty());
    auto first = window->pictures().front();
    window->close();
    ASSERT_EQ(first->width, 320);
    ASSERT_EQ(first->height, 240);
    EXPECT_LT(mean_rgb_difference(*first, reference[0]), 3.0);
    // The stream asked for the caller's channel, not channel 0.
    auto channels = sim_.url_channels();
    ASSERT_FALSE(channels.empty());
    EXPECT_EQ(channels.back(), 3);
}

// The binary family's live stream: the device sends the clip's pictures behind the SDK's
// frame header on its data connection; every picture reaches the window, and the stop
// preview ends the stream with the stop message.
TEST_P(NetCuVyr, BinaryLiveVideoReachesTheWindow) {
    if (xml()) GTEST_SKIP() << "the XML family's video is checked above";
    ASSERT_EQ(sim_.options().bin_video.size(), 25u);
    auto reference = testclips::reference_rgb(clip_, 320, 240);
    ASSERT_EQ(reference.size(), 25u);
    login();

    auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 1000);
    StreamEvents f;
    _NET_CU_PREVIEW_INFO p{};
    p.Channel = 3;
    p.Window = window->handle();
    p.StreamCallback = &StreamEvents::on_stream;
    p.StreamUser = &f;
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device_, &p, &st), 1);
    EXPECT_TRUE(window->wait_pictures(25, 15000)) << window->picture_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim_.stats().bin_stream_opens, 1);
    NET_CU_STOP_PREVIEW(st);
    EXPECT_EQ(window->picture_count(), 25u);
    auto pictures = window->pictures();
    window->close();
    ASSERT_EQ(pictures.size(), 25u);
    for (size_t i : {size_t(0), size_t(12), size_t(24)}) {
        ASSERT_EQ(pictures[i]->width, 320);
        ASSERT_EQ(pictures[i]->height, 240);
        EXPECT_LT(mean_rgb_difference(*pictures[i], reference[i]), 3.0) << i;
    }
    EXPECT_TRUE(base::testing::wait_until([&] { return sim_.stats().bin_stops >= 1; }));
    EXPECT_EQ(sim_.stats().protocol_errors, 0);
}

TEST_P(NetCuVyr, FormatProgressIsKeptPerDevice) {
    login();
    Events other_events;
    auto info = login_info(kPassword, &other_events);
    NET_CU_HANDLE other = 0;
    ASSERT_EQ(NET_CU_LOGIN(&info, &other), 1);
    ASSERT_TRUE(other_events.wait(NET_CU_EVENT_LOGGED_IN));
    _NET_CU_FORMAT_DISK format{};
    format.Disk = 1;
    ASSERT_EQ(NET_CU_FORMAT_DISK(device_, &format), xml() ? 1 : 1);
    struct Progress {
        uint32_t disk = 99, progress = 99;
        static void on(void* answer, void* user) {
            memcpy(&static_cast<Progress*>(user)->disk, answer, 4);
            memcpy(&static_cast<Progress*>(user)->progress, static_cast<uint8_t*>(answer) + 4, 4);
        }
    };
    Progress mine, theirs, other_disk;
    auto ask = [&](NET_CU_HANDLE h, uint32_t disk, Progress* p) {
        _NET_CU_FORMAT_DISK q{};
        q.Disk = disk;
        q.User = p;
        q.Callback = &Progress::on;
        return NET_CU_QUERY_FORMAT_PROGRESS(h, &q);
    };
    if (xml()) {
        // The XML device announces 50 and then 100 for the disk it formats.
        int refused = 0;
        EXPECT_TRUE(base::testing::wait_until([&] {
            refused += ask(device_, 1, &mine) != 1;
            return mine.progress == 100;
        }));
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(mine.disk, 1u);
        EXPECT_EQ(mine.progress, 100u);
    }
    EXPECT_EQ(ask(other, 1, &theirs), 1);
    EXPECT_EQ(theirs.progress, 0u) << "another device formats nothing";
    EXPECT_EQ(ask(device_, 2, &other_disk), 1);
    EXPECT_EQ(other_disk.progress, 0u) << "the progress named another disk";
    NET_CU_LOGOUT(other);
}

TEST_P(NetCuVyr, DeviceControlAndStates) {
    login();
    _NET_CU_DEV_CONTROL c{2, 0};
    EXPECT_EQ(NET_CU_DEVICE_CONTROL(device_, &c), 1);
    for (uint32_t refused : {1u, 4u, 5u}) {
        c.Command = refused;
        EXPECT_EQ(NET_CU_DEVICE_CONTROL(device_, &c), 0) << refused;
    }
    uint8_t answer[896];
    memset(answer, 0x77, sizeof answer);
    _NET_CU_DEV_STATE_QUERY s{};
    s.StateType = 1;
    s.Buffer = answer;
    s.BufferSize = sizeof answer;
    EXPECT_EQ(NET_CU_DEVICE_STATES(device_, &s), 0) << "state type 1 is not served";
    EXPECT_EQ(answer[4], 0x77);
    s.StateType = 0;
    s.BufferSize = 4;  // the state byte lies past it
    EXPECT_EQ(NET_CU_DEVICE_STATES(device_, &s), 0);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_BAD_RECORD);
    EXPECT_EQ(answer[4], 0x77);
    s.BufferSize = sizeof answer;
    EXPECT_EQ(NET_CU_DEVICE_STATES(device_, &s), 1);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), 0);
    EXPECT_LE(answer[4], 2);
}

TEST_P(NetCuVyr, UpgradeSendsTheWholeFile) {
    if (!xml()) GTEST_SKIP() << "the binary family has no upgrade";
    login();
    const std::string path = std::string(SUITE_BINARY_DIR) + "/vyr_upgrade.bin";
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 300000; ++i) out.put(char(i * 13));
    }
    struct Progress {
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::pair<int, int>> got;
        static void on(int kind, int value, void* user) {
            auto* p = static_cast<Progress*>(user);
            std::lock_guard<std::mutex> g(p->m);
            p->got.emplace_back(kind, value);
            p->cv.notify_all();
        }
    } progress;
    _NET_CU_UPGRADE_INFO info{};
    strcpy(info.FilePath, path.c_str());
    info.User = &progress;
    info.Callback = &Progress::on;
    NET_CU_HANDLE up = 0;
    ASSERT_EQ(NET_CU_START_REMOTE_UPGRADE(device_, &info, &up), 1);
    {
        std::unique_lock<std::mutex> g(progress.m);
        EXPECT_TRUE(progress.cv.wait_for(g, std::chrono::seconds(15), [&] {
            return !progress.got.empty() &&
                   (progress.got.back().first == 1 || progress.got.back().second == 100);
        }));
        ASSERT_FALSE(progress.got.empty());
        EXPECT_EQ(progress.got.back(), std::make_pair(0, 100));
    }
    NET_CU_STOP_REMOTE_UPGRADE(up);
    // The device counts the file once its data connection has ended.
    EXPECT_TRUE(base::testing::wait_until([&] { return sim_.stats().upgrade_complete; }));
    EXPECT_EQ(sim_.stats().upgrade_bytes, 300000);
    unlink(path.c_str());
}

TEST_P(NetCuVyr, TalkSendsTheMicrophoneToTheDevice) {
    login();
    if (xml()) {
        // The XML family talks on the device's talk port; the simulator's is not the usual one.
        auto dev = netcu::device_as<CVyrDeviceObj>(device_);
        ASSERT_TRUE(dev);
        int ports[2] = {0, sim_.options().xml_talk_port};
        ASSERT_EQ(ZoltSetWWP2PParam(dev->LoginId(), ports), 1);
    }
    NET_CU_HANDLE talk = 0;
    ASSERT_EQ(NET_CU_START_DUALTALK(device_, nullptr, &talk), 1);
    auto obj = netcu::handles().find_as<CVyrDualTalkObj>(talk, netcu::Kind::Talk);
    ASSERT_TRUE(obj);
    base::testing::wait_until(
        [&] { return sim_.stats().talk_bytes_in >= 3200 && obj->Played() >= 20; });
    NET_CU_STOP_DUALTALK(talk);
    EXPECT_GE(sim_.stats().talk_bytes_in, 3200);
    // The device's audio (a block every 20 ms) is played, none refused as malformed.
    EXPECT_GE(obj->Played(), 20);
}

// Without a sound card the start fails with its reason and hands out no handle.
TEST_P(NetCuVyr, TalkWithoutAMicrophoneFailsAndAsksTheDeviceNothing) {
    login();
    audiotest::NoSoundCard no_card;
    ASSERT_TRUE(no_card.ok());
    NET_CU_HANDLE talk = 0;
    EXPECT_EQ(NET_CU_START_DUALTALK(device_, nullptr, &talk), 0);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_NO_MICROPHONE);
    EXPECT_EQ(talk, 0u);
}

TEST_P(NetCuVyr, PlaybackShowsTheRecording) {
    if (!xml()) GTEST_SKIP() << "the binary family has no playback";
    login();
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 1000);
    StreamEvents f;
    _NET_CU_RECORD_PLAY_INFO p{};
    p.Channel = 1;
    p.BeginTime = 1796083200;
    p.EndTime = 1796083200 + 3600;
    p.Window = window->handle();
    p.Callback = &StreamEvents::on_stream;
    p.User = &f;
    NET_CU_HANDLE pb = 0;
    ASSERT_EQ(NET_CU_START_RECORD_PLAY(device_, &p, &pb), 1);
    EXPECT_TRUE(f.wait([&] { return f.heard(304); }, 15000));
    EXPECT_TRUE(window->wait_pictures(10, 15000)) << window->picture_count();
    NET_CU_STOP_RECORD_PLAY(pb);
    window->close();
}

INSTANTIATE_TEST_SUITE_P(Families, NetCuVyr, testing::Values(Family::kXml, Family::kBinary),
                         family_name);

// The multicast search of both families through NET_CU_SEARCH_DEV (kind 3), sent to the
// simulator's search ports on loopback.
TEST(NetCuVyrSearch, BothFamiliesAnswerTheSearch) {
    vyrsim::Sim sim;
    ASSERT_TRUE(sim.Start(vyrsim::Options{}));
    ASSERT_EQ(NET_CU_INIT(), 1);
    auto saved = CDeviceDiscovery::GetVyrTargets();
    CDeviceDiscovery::SetVyrTargets(
        {"127.0.0.1", sim.options().xml_search_port, sim.options().bin_search_port});
    struct Got {
        std::mutex m;
        std::condition_variable cv;
        std::vector<_NET_CU_SEARCH_RESULT> results;
        int finals = 0;
        static void on(void* r, void* user) {
            auto* g = static_cast<Got*>(user);
            std::lock_guard<std::mutex> l(g->m);
            if (r)
                g->results.push_back(*static_cast<_NET_CU_SEARCH_RESULT*>(r));
            else
                g->finals++;
            g->cv.notify_all();
        }
    } got;
    _NET_CU_SEARCH_INFO info{};
    info.Kind = NET_CU_SEARCH_KIND_VYR;
    info.User = &got;
    info.Callback = &Got::on;
    ASSERT_EQ(NET_CU_SEARCH_DEV(&info), 0);
    {
        std::unique_lock<std::mutex> l(got.m);
        EXPECT_TRUE(got.cv.wait_for(l, std::chrono::seconds(10), [&] { return got.finals > 0; }));
    }
    NET_CU_STOP_SEARCH();
    CDeviceDiscovery::SetVyrTargets(saved);
    NET_CU_RELEASE();
    EXPECT_EQ(sim.stats().searches, 2);
    ASSERT_EQ(got.results.size(), 2u);
    std::map<std::string, _NET_CU_SEARCH_RESULT> by_family;
    for (auto& r : got.results) by_family[r.Text2] = r;
    ASSERT_EQ(by_family.count("xml"), 1u);
    ASSERT_EQ(by_family.count("binary"), 1u);
    EXPECT_EQ(by_family["xml"].MsgPort, sim.options().xml_port);
    EXPECT_EQ(by_family["binary"].MsgPort, sim.options().bin_port);
    for (auto& [family, r] : by_family) {
        EXPECT_STREQ(r.DeviceId, "VYR-SIM-0001") << family;
        EXPECT_STREQ(r.EthCfg.NICs[0].IPAddr.IpV4, "127.0.0.1") << family;
        EXPECT_EQ(r.Source, NET_CU_SEARCH_SOURCE_VYR);
    }
    sim.Stop();
}

}  // namespace
