// Links against the simulated camera: every device command round-tripped,
// video, audio, pictures and extend data received and compared with the clip,
// talk audio received by the camera, heartbeats and statistics, failures and
// clean-up. The link runs over a socket pair here (the camera's end served by
// kirosim::Camera), plain and enciphered; the frame reader's bookkeeping is
// driven directly without threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/case_name.h"
#include "base/testing/process_counts.h"
#include "camera.h"
#include "kiro_device_msg.h"
#include "kiro_rpc.h"
#include "link.h"
#include "link_audio.h"
#include "link_frame.h"
#include "log_capture.h"
#include "test_secrets.h"
#include "testing/test_clips.h"
#include "base/testing/wait_until.h"

using namespace strav;
using stravik_test::TestSecrets;

namespace {

// Built once, on first use, and shared by the tests of this program as both the camera's source
// and the expected result. It stays const so that one test cannot change what another compares
// with.
const kirosim::Clip& test_clip() {
    static const kirosim::Clip clip = [] {
        kirosim::Clip c;
        for (auto& u : testclips::video_units(testclips::h264(320, 240, 1.0)))
            c.video.push_back({u.data, u.key});
        // One second of mono sound at 8000 Hz is 8000 bytes of A-law, which the loop below cuts
        // into 25 blocks of 320 bytes, 40 ms each.
        std::vector<uint8_t> alaw = testclips::file_bytes(testclips::clip(
            "stravik/talk.alaw", "-f lavfi -i sine=frequency=440:duration=1 -ar 8000 -ac 1"));
        // A rest shorter than 320 bytes is left out, so each block has the same size.
        for (size_t off = 0; off + 320 <= alaw.size(); off += 320)
            c.audio.emplace_back(alaw.begin() + off, alaw.begin() + off + 320);
        // A picture well above 64 KiB, so that its size needs the 32-bit field.
        c.picture.resize(150000);
        // The pattern repeats only after 251 bytes, a prime, so parts of a usual size that are
        // swapped or lost shift it and the comparison fails.
        for (size_t i = 0; i < c.picture.size(); ++i) c.picture[i] = uint8_t(i * 7 % 251);
        // Three payloads of very different size: 3 bytes, 3000 bytes and a single byte.
        c.extend = {{1, 2, 3}, std::vector<uint8_t>(3000, 0x5A), {0xFF}};
        return c;
    }();
    return clip;
}

// What the link's callbacks report. They run on the link's threads while the test body looks on,
// so the fields are touched under the mutex.
struct Received {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> extend;
    int errors = 0;
};

void on_error(void* user) {
    auto* r = static_cast<Received*>(user);
    std::lock_guard<std::mutex> lock(r->mutex);
    ++r->errors;
}

// The bytes are copied within the call, so the record does not depend on how long the link keeps
// its buffer.
void on_extend(void* user, const void* data, int length) {
    auto* r = static_cast<Received*>(user);
    std::lock_guard<std::mutex> lock(r->mutex);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    r->extend.emplace_back(p, p + length);
}

// The time is an upper bound for a condition that is polled; a test goes on as soon as done()
// holds. False means that the time ran out.
bool wait_for(const std::function<bool()>& done, int ms = 10000) {
    return base::testing::wait_until(done, std::chrono::milliseconds(ms));
}

// One link to one camera on the LAN: the library initialised with the
// encrypt flag, the link started with CKiroStartLocalConn against kirosim's
// device (LocalAuth, confirmation, ready notice) serving the camera.
class LinkPair {
public:
    // A constructor cannot use the ASSERT macros, so a failed set-up just leaves started false.
    // Each test has to check started before it uses the link.
    explicit LinkPair(int encrypt_flag, kirosim::Camera::Options options = {}) {
        // The flag goes to the camera, the device and the library. The three must agree, or one
        // end would encipher what the other reads as plain.
        options.encrypt_flag = encrypt_flag;
        camera = std::make_unique<kirosim::Camera>(test_clip(), options);
        kirosim::DeviceConfig config;
        config.device_id = "CAM-1";
        // Port 0 lets the system choose a free port. The port to connect to is therefore taken
        // from LanEndpoint() once the device has started.
        config.lan = {kirosim::ip_of("127.0.0.21"), 0};
        config.lan_user = "user";
        config.lan_pass = "pass";
        config.encrypt_flag = uint32_t(encrypt_flag);
        device = std::make_unique<kirosim::SimDevice>(config, camera->Handler());
        if (!device->Start() || CKiroLIB_StravikInit("127.0.0.2:1", encrypt_flag, 0) != 0) return;
        stravik_callbacks cb{on_error, on_extend};
        // The address of received is the user pointer that on_error and on_extend cast back, so it
        // has to stay valid until the link is cleaned.
        handle = CKiroLocalInit(&received, "CAM-1", "user", "pass", &cb);
        // Tests reach into the link through this reference. It is counted, so the object also
        // stays alive after a clean for as long as the pair exists.
        link = link_find(handle);
        started =
            link && CKiroStartLocalConn(handle, "127.0.0.21", device->LanEndpoint().port) == 0;
    }
    // The link is cleaned first, while the device and the received record still exist, so its
    // threads do not call into something already gone. The library is shut down last.
    ~LinkPair() {
        CKiroClean(handle);
        device->Stop();
        CKiroLIB_StravikUnInit();
    }
    stravik* h() const { return handle; }
    // Takes the far end away in the middle of a test. The destructor stops the device again, so
    // Stop must bear a second call.
    void CloseCamera() { device->Stop(); }

    // Members are destroyed in reverse order: received outlives the link that reports to it, and
    // the camera outlives the device that uses its handler.
    Received received;
    std::unique_ptr<kirosim::Camera> camera;
    std::unique_ptr<kirosim::SimDevice> device;
    stravik* handle = nullptr;
    LinkRef link;
    bool started = false;
};

// The parameter is the encrypt flag handed to LinkPair: 0 for plain, 1 for enciphered.
class LinkTest : public ::testing::TestWithParam<int> {
protected:
    TestSecrets secrets;
};

}  // namespace

// The rows share one camera and run in order. A Get row reads back what the Set row before it
// stored, so moving a row can change what a later one expects.
TEST_P(LinkTest, EveryDeviceCommandRoundTrips) {
    LinkPair p(GetParam());
    ASSERT_TRUE(p.started);
    stravik* h = p.h();
    GetNetinfo_RpcResponse net = GetNetinfo_RpcResponse_init_zero;
    net.info1 = 1;
    strcpy(net.ipaddr, "10.0.0.9");
    strcpy(net.netmask, "255.0.0.0");
    strcpy(net.gateway, "10.0.0.1");
    net.info9 = 2;
    strcpy(net.dns_name1, "10.0.0.2");
    strcpy(net.dns_name2, "10.0.0.3");
    net.info15 = 3;
    osd_settings osd{};
    osd.chan_name_show = 1;
    osd.show_name_x = 3;
    osd.show_name_y = 4;
    osd.custom2_show = 1;
    strcpy(osd.show_custom2_str, "porch");
    osd.show_custom2_x = 50;
    osd.show_custom2_y = 60;
    const uint32_t week[] = {1, 3, 5};
    const uint32_t chans[] = {0, 1};
    const char* const methods[] = {"led_on"};

    // The lambdas capture by reference, so the records they use are declared above the table and
    // stay in place until the last row has run.
    struct Case {
        const char* method;  // what the camera must have accepted
        std::function<void()> run;
    } cases[] = {
        {"SetFlip", [&] { EXPECT_EQ(CKiroSetFlip(h, 0, 1), 0); }},
        {"GetFlip",
         [&] {
             GetFlip_RpcResponse r{};
             EXPECT_EQ(CKiroGetFlip(h, 0, &r), 0);
             EXPECT_EQ(r.info1, 1u);
         }},
        {"SetPowerfreq", [&] { EXPECT_EQ(CKiroSetPowerfreq(h, 0, 60), 0); }},
        {"GetPowerfreq",
         [&] {
             GetPowerfreq_RpcResponse r{};
             EXPECT_EQ(CKiroGetPowerfreq(h, 0, &r), 0);
             EXPECT_EQ(r.info1, 60u);
         }},
        {"SetAlarm", [&] { EXPECT_EQ(CKiroSetAlarm(h, 0, 1, 2, 3, 4, 5, 6), 0); }},
        {"GetAlarm",
         [&] {
             GetAlarm_RpcResponse r{};
             EXPECT_EQ(CKiroGetAlarm(h, 0, &r), 0);
             // The first and the last value passed to SetAlarm are checked, so arguments that were
             // shifted or cut off on the way show up.
             EXPECT_EQ(r.info1, 1u);
             EXPECT_EQ(r.info11, 6u);
         }},
        {"SetNetinfo", [&] { EXPECT_EQ(CKiroSetNetinfo(h, 0, net), 0); }},
        {"GetNetinfo",
         [&] {
             GetNetinfo_RpcResponse r{};
             EXPECT_EQ(CKiroGetNetinfo(h, 0, &r), 0);
             EXPECT_STREQ(r.ipaddr, "10.0.0.9");
             EXPECT_STREQ(r.dns_name2, "10.0.0.3");
             EXPECT_EQ(r.info15, 3u);
         }},
        {"SetWifi", [&] { EXPECT_EQ(CKiroSetWifi(h, 0, "home", "secret phrase", 4), 0); }},
        {"GetWifi",
         [&] {
             GetWifi_RpcResponse r{};
             EXPECT_EQ(CKiroGetWifi(h, 0, &r), 0);
             EXPECT_STREQ(r.essid, "home");
             EXPECT_STREQ(r.auth_key, "secret phrase");
             EXPECT_EQ(r.info3, 4u);
         }},
        {"SetWifiAp",
         [&] {
             EXPECT_EQ(CKiroSetWifiAp(h, 0, 1, "192.168.4.1", "255.255.255.0", "192.168.4.1",
                                      "1.1.1.1", "8.8.8.8", "cam-ap", "appass12", 11),
                       0);
         }},
        {"GetWifiAp",
         [&] {
             GetWifiAp_RpcResponse r{};
             EXPECT_EQ(CKiroGetWifiAp(h, 0, &r), 0);
             EXPECT_EQ(r.info1, 1u);
             // This must be an ASSERT, since the next lines read entry 1. The access point set by
             // SetWifiAp is the second entry.
             ASSERT_EQ(r.wifi_list_count, 2u);
             EXPECT_STREQ(r.wifi_list[1].essid, "cam-ap");
             EXPECT_EQ(r.wifi_list[1].info3, 11u);
         }},
        {"SetTime",
         [&] {
             // The time needs more than 32 bits: cut down, 0x123456789 would come back as
             // 0x23456789. The null is the first NTP server.
             EXPECT_EQ(CKiroSetTime(h, 0, 0x123456789LL, "Europe/Paris", nullptr, "ntp.b"), 0);
         }},
        {"GetTime",
         [&] {
             GetTime_RpcResponse r{};
             EXPECT_EQ(CKiroGetTime(h, 0, &r), 0);
             EXPECT_EQ(r.time_value, 0x123456789LL);
             EXPECT_STREQ(r.time_zone, "Europe/Paris");
             // A null server is left out of the message and not sent as an empty string, so the
             // has_ flag comes back false for the first server and true for the second.
             EXPECT_FALSE(r.has_ntpServer1);
             EXPECT_TRUE(r.has_ntpServer2);
             EXPECT_STREQ(r.ntpServer2, "ntp.b");
         }},
        {"SetOsd", [&] { EXPECT_EQ(CKiroSetOsd(h, 0, osd), 0); }},
        {"GetOsd",
         [&] {
             osd_settings r{};
             r.show_datetime_x = 77;  // not sent by the camera: kept
             EXPECT_EQ(CKiroGetOsd(h, 0, &r), 0);
             EXPECT_EQ(r.chan_name_show, 1u);
             EXPECT_EQ(r.show_name_y, 4u);
             EXPECT_EQ(r.show_datetime_x, 77u);
             EXPECT_STREQ(r.show_custom2_str, "porch");
             EXPECT_EQ(r.show_custom2_y, 60u);
         }},
        {"RecPlanSet",
         [&] { EXPECT_EQ(CKiroRecPlanSet(h, 0, 2, 3, week, "08:00:00", "08:00:00", 1), 0); }},
        {"RecPlanGet",
         [&] {
             RecPlanGet_RpcResponse r{};
             EXPECT_EQ(CKiroRecPlanGet(h, 0, &r), 0);
             ASSERT_EQ(r.rec_plans_count, 1u);
             EXPECT_EQ(r.rec_plans[0].week_count, 3u);
             EXPECT_EQ(r.rec_plans[0].week[2], 5u);
             // Start and end were set to the same time, which is accepted; only a start later than
             // the end is refused.
             EXPECT_STREQ(r.rec_plans[0].end_time, "08:00:00");
         }},
        {"SetVideo",
         [&] {
             SetVideo_RpcResponse r{};
             EXPECT_EQ(CKiroSetVideo(h, 0, 512, &r), 0);
             EXPECT_TRUE(r.has_info1);
         }},
        {"PtzCtrl", [&] { EXPECT_EQ(CKiroPtzCtrl(h, 0, 1, 2, 3), 0); }},
        {"SetChan", [&] { EXPECT_EQ(CKiroSetChan(h, 0, 2, chans), 0); }},
        {"StopVideo", [&] { EXPECT_EQ(CKiroStopVideo(h, 0), 0); }},
        {"StopAudio", [&] { EXPECT_EQ(CKiroStopAudio(h, 0), 0); }},
        {"StartTalkback",
         [&] {
             StartTalkback_RpcResponse r{};
             EXPECT_EQ(CKiroStartTalkback(h, 0, &r), 0);
             EXPECT_EQ(r.info1, 101u);
         }},
        {"StopTalkback", [&] { EXPECT_EQ(CKiroStopTalkback(h, 0), 0); }},
        {"DevDef", [&] { EXPECT_EQ(CKiroDevDef(h, 0), 0); }},
        {"DevReboot", [&] { EXPECT_EQ(CKiroDevReboot(h, 0), 0); }},
        {"RunMethod", [&] { EXPECT_EQ(CKiroRunMethod(h, 0, 1, methods), 0); }},
        {"SdcFormat", [&] { EXPECT_EQ(CKiroSdcFormat(h, 0), 0); }},
        {"GetBaseinfo",
         [&] {
             GetBaseinfo_RpcResponse r{};
             EXPECT_EQ(CKiroGetBaseinfo(h, 0, &r), 0);
             EXPECT_STREQ(r.info1, "KIROSIM-CAMERA-0001");
             // 32 shifted left by 30 is 34359738368, which does not fit in 32 bits, so this also
             // checks the width of the field.
             EXPECT_EQ(r.info15, 32ull << 30);
         }},
        {"GetColor",
         [&] {
             GetColor_RpcResponse r{};
             EXPECT_EQ(CKiroGetColor(h, 0, &r), 0);
             EXPECT_EQ(r.info4, 50u);
         }},
        {"GetFunlist",
         [&] {
             funlist f{};
             EXPECT_EQ(CKiroGetFunlist(h, 0, &f), 0);
             // An ASSERT again, because the checks below index up to 40.
             ASSERT_EQ(f.count, 41u);
             EXPECT_STREQ(f.names[0], "STRAVIKCMD_DEVDEF");
             EXPECT_STREQ(f.names[40], "STRAVIKCMD_GETOSD");
             // The caller owns the list: each name is freed on its own, then the array that held
             // them.
             for (uint32_t i = 0; i < f.count; ++i) free(f.names[i]);
             free(f.names);
         }},
        {"RecList",
         [&] {
             RecList_RpcResponse r{};
             EXPECT_EQ(CKiroRecList(h, 0, 2, 30, 1700000000, &r), 0);
             ASSERT_EQ(r.rec_list_count, 3u);
             // The third recording lies 1200 seconds after the base time 1700000000 given in the
             // request.
             EXPECT_EQ(r.rec_list[2].info5, 1700001200);
         }},
        {"RecPlay", [&] { EXPECT_EQ(CKiroRecPlay(h, 0, 1700000000), 0); }},
        {"RecStop", [&] { EXPECT_EQ(CKiroRecStop(h, 0), 0); }},
        {"RecAction", [&] { EXPECT_EQ(CKiroRecAction(h, 0, 1), 0); }},
        {"RecSetrate", [&] { EXPECT_EQ(CKiroRecSetrate(h, 0, 4), 0); }},
        {"GetScreen",
         [&] {
             // With a null buffer the call succeeds and only reports the size. The picture is
             // still requested from the camera, as the accepted count for this row shows.
             uint32_t size = 0;
             EXPECT_EQ(CKiroGetScreen(h, 0, nullptr, &size), 0);
             EXPECT_EQ(size, test_clip().picture.size());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Taken anew for each row. The count must rise by exactly one, so a command sent twice or
        // under another method name fails even if its result looks right.
        uint64_t before = p.camera->accepted(c.method);
        c.run();
        EXPECT_EQ(p.camera->accepted(c.method), before + 1);
    }
    EXPECT_EQ(p.camera->stats().refused, 0u);
    // StartVideo, StartAudio, ExtendMethod: the media test.
}

TEST_P(LinkTest, CommandFailuresReportTheirCause) {
    LinkPair p(GetParam());
    ASSERT_TRUE(p.started);
    stravik* h = p.h();
    const uint32_t week[] = {1};

    // The camera's own code, the out record left cleared.
    p.camera->FailNext("GetFlip", 5);
    // Only info1 is set, to a value no answer here would give, so the 0 below proves that the call
    // cleared the record although the command failed.
    GetFlip_RpcResponse flip;
    flip.info1 = 99;
    EXPECT_EQ(CKiroGetFlip(h, 0, &flip), 5);
    EXPECT_EQ(flip.info1, 0u);
    // A channel the camera does not have.
    EXPECT_EQ(CKiroSetFlip(h, 9, 1), int(kirosim::kCamBadChannel));
    // Arguments refused before anything is sent.
    uint64_t requests = p.camera->stats().requests;
    // The calls are made while this array is being built; the loop below only compares their
    // results. The request count therefore has to be read before the table.
    struct Case {
        const char* name;
        int result;
    } refused[] = {
        {"stale handle", CKiroSetFlip(reinterpret_cast<stravik*>(uintptr_t(0xFFFFFF)), 0, 1)},
        {"null link", CKiroDevReboot(nullptr, 0)},
        {"missing out", CKiroGetTime(h, 0, nullptr)},
        {"missing wifi key", CKiroSetWifi(h, 0, "e", nullptr, 0)},
        {"start time of 7", CKiroRecPlanSet(h, 0, 0, 1, week, "8:00:00", "09:00:00", 0)},
        {"hour 24", CKiroRecPlanSet(h, 0, 0, 1, week, "24:00:00", "23:00:00", 0)},
        {"negative hour", CKiroRecPlanSet(h, 0, 0, 1, week, "-1:00:00", "09:00:00", 0)},
        {"start after end", CKiroRecPlanSet(h, 0, 0, 1, week, "10:00:00", "09:59:59", 0)},
        {"eight days", CKiroRecPlanSet(h, 0, 0, 8, week, "08:00:00", "09:00:00", 0)},
    };
    for (const Case& c : refused) EXPECT_EQ(c.result, -2) << c.name;
    // An unchanged count shows that the refusals came from the library itself and that nothing was
    // sent to the camera.
    EXPECT_EQ(p.camera->stats().requests, requests);
    // Extend data answered under its fixed id.
    const uint8_t data[] = {9, 8, 7};
    EXPECT_EQ(CKiroExtendMethod(h, 5, data, sizeof data), 0);
    // Checked with ASSERT before element 0 is read.
    ASSERT_EQ(p.camera->extend_payloads().size(), 1u);
    EXPECT_EQ(p.camera->extend_payloads()[0], std::vector<uint8_t>(data, data + 3));
    // Data frames: only kind 1, never empty.
    EXPECT_EQ(CKiroWriteData(h, data, 3, 2, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(CKiroWriteData(h, data, 0, 1, 0, 0, 0, 0, 0, 0), 0);
}

TEST_P(LinkTest, MediaFramesArriveWholeAndInOrder) {
    LinkPair p(GetParam());
    ASSERT_TRUE(p.started);
    stravik* h = p.h();
    const kirosim::Clip& clip = test_clip();

    StartVideo_RpcResponse sv{};
    ASSERT_EQ(CKiroStartVideo(h, 0, 1, 0, 0, &sv), 0);
    // The camera answers with the number of video units in its clip.
    EXPECT_EQ(sv.info1, clip.video.size());
    size_t got = 0;
    ASSERT_TRUE(wait_for([&] {
        // Each poll empties the queue. Reading one frame per poll would let a fast camera fill it,
        // and frames dropped for lack of room would fail the test.
        while (stravik_frame* f = CKiroReadVideo_V2(h)) {
            // A surplus frame must not index past the end of the clip. It is still counted, and
            // the exact comparison after the wait reports it.
            if (got < clip.video.size()) {
                EXPECT_EQ(std::vector<uint8_t>(f->data, f->data + f->data_len),
                          clip.video[got].data)
                    << "video frame " << got;
                EXPECT_EQ(f->is_keyframe != 0, clip.video[got].key) << got;
            }
            ++got;
            CKiroDestroyAVData_v2(f);
        }
        return got >= clip.video.size();
    }));
    EXPECT_EQ(got, clip.video.size());
    // The extend payloads arrive through the callback on another thread and may come later than
    // the last video frame, so they are waited for separately.
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> lock(p.received.mutex);
        return p.received.extend.size() == clip.extend.size();
    }));
    {
        std::lock_guard<std::mutex> lock(p.received.mutex);
        EXPECT_EQ(p.received.extend, clip.extend);
    }

    ASSERT_EQ(CKiroStartAudio(h, 0), 0);
    size_t audio = 0;
    ASSERT_TRUE(wait_for([&] {
        stravik_frame f;
        // This form fills a record owned by the caller, so only its data is freed. The _v2 readers
        // return the record as well, and that goes back through CKiroDestroyAVData_v2.
        while (CKiroReadAudio(h, &f)) {
            if (audio < clip.audio.size()) {
                EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.data_len), clip.audio[audio]);
            }
            ++audio;
            free(f.data);
        }
        return audio >= clip.audio.size();
    }));
    EXPECT_EQ(audio, clip.audio.size());

    screen_data* s = CKiroGetScreen_v2(h, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(s->data, s->data + s->size), clip.picture);
    EXPECT_EQ(s->pic_format, 1u);
    CKiroDestroyScreenData_v2(s);
    std::vector<uint8_t> picture(clip.picture.size());
    // The size works both ways: it goes in as the room in the buffer and comes back as the size of
    // the picture.
    uint32_t size = uint32_t(picture.size());
    ASSERT_EQ(CKiroGetScreen(h, 0, picture.data(), &size), 0);
    EXPECT_EQ(picture, clip.picture);
    size = 100;  // too small: refused, the size told
    EXPECT_EQ(CKiroGetScreen(h, 0, picture.data(), &size), -1);
    EXPECT_EQ(size, clip.picture.size());

    // Every 20 media frames acknowledged.
    kirosim::Camera::Stats st = p.camera->stats();
    // The division rounds down: 45 frames ask for at least 2 acknowledgements.
    EXPECT_GE(st.flow_acks, (st.video_frames + st.audio_frames) / 20);
    // With fewer than 20 frames the check above would pass as 0 >= 0; this one makes sure that
    // acknowledgements were really sent.
    EXPECT_GT(st.flow_acks, 0u);
}

// A slow camera or network: the last fragment of a stream's first frame, and the last part of
// the first picture, come seconds after the others (longer than a read once waited for a
// fragment, longer than a picture's collection waits). Every frame still arrives whole and in
// order, and a picture whose command gave up never begins the next picture. Each row waits
// for the late fragment on purpose: about 2.5 s, the picture's 3.5 s.
enum class Media { video, audio, picture };

// The parameter is a pair: the kind of media that comes late, and the encrypt flag.
class SlowCamera : public ::testing::TestWithParam<std::tuple<Media, int>> {
protected:
    TestSecrets secrets;
};

TEST_P(SlowCamera, LateFragmentsAndPartsStayWithTheirFrame) {
    const auto [media, encrypt_flag] = GetParam();
    kirosim::Camera::Options options;
    // Both delays are set in each row. Which of them takes effect depends on what the row asks the
    // camera for.
    options.late_last_fragment_ms = 2500;
    options.late_last_picture_part_ms = 3500;
    if (media == Media::audio) options.fragment = 160;  // two fragments a block
    LinkPair p(encrypt_flag, options);
    ASSERT_TRUE(p.started);
    stravik* h = p.h();
    const kirosim::Clip& clip = test_clip();
    if (media == Media::picture) {
        // The command gives up before the last part arrives 3.5 s late, and returns null rather
        // than a picture with its end missing.
        EXPECT_EQ(CKiroGetScreen_v2(h, 0), nullptr) << "the late picture was waited for";
        // Answered once the late part went out, so that part reached the link before.
        ASSERT_TRUE(wait_for([&] { return p.camera->stats().pictures == 1; }));
        GetFlip_RpcResponse flip{};
        ASSERT_EQ(CKiroGetFlip(h, 0, &flip), 0);
        screen_data* s = CKiroGetScreen_v2(h, 0);
        ASSERT_NE(s, nullptr);
        // Compared with == inside EXPECT_TRUE, so that a failure does not print 150000 bytes.
        EXPECT_TRUE(std::vector<uint8_t>(s->data, s->data + s->size) == clip.picture)
            << "the next picture began with the late part";
        CKiroDestroyScreenData_v2(s);
        return;
    }
    const bool video = media == Media::video;
    // Video units and audio blocks are brought into one form here, so the loop below can serve
    // both.
    std::vector<std::vector<uint8_t>> sent;
    for (const auto& unit : clip.video) sent.push_back(unit.data);
    if (!video) sent = clip.audio;
    // If the first frame fitted into one fragment, no fragment would be late and the row would
    // pass without testing anything.
    ASSERT_GT(sent[0].size(), options.fragment) << "the first frame must come in fragments";
    if (video) {
        StartVideo_RpcResponse sv{};
        ASSERT_EQ(CKiroStartVideo(h, 0, 1, 0, 0, &sv), 0);
    } else {
        ASSERT_EQ(CKiroStartAudio(h, 0), 0);
    }
    size_t got = 0;
    EXPECT_TRUE(wait_for(
        [&] {
            // Both _v2 readers return a frame that the caller owns and releases the same way, or
            // null when no whole frame is ready.
            while (stravik_frame* f = video ? CKiroReadVideo_V2(h) : CKiroReadAudio_v2(h)) {
                if (got < sent.size()) {
                    EXPECT_TRUE(std::vector<uint8_t>(f->data, f->data + f->data_len) == sent[got])
                        << "frame " << got << " of " << f->data_len << " bytes";
                }
                ++got;
                CKiroDestroyAVData_v2(f);
            }
            return got >= sent.size();
        },
        20000));
    EXPECT_EQ(got, sent.size());
}

// Three kinds of media, each plain and enciphered, make six tests with names such as
// audio_enciphered.
INSTANTIATE_TEST_SUITE_P(Kinds, SlowCamera,
                         ::testing::Combine(::testing::Values(Media::video, Media::audio,
                                                              Media::picture),
                                            ::testing::Values(0, 1)),
                         [](const auto& info) {
                             const Media m = std::get<0>(info.param);
                             return std::string(m == Media::video   ? "video"
                                                : m == Media::audio ? "audio"
                                                                    : "picture") +
                                    (std::get<1>(info.param) ? "_enciphered" : "_plain");
                         });

TEST_P(LinkTest, TalkAudioReachesTheCamera) {
    // Set before the capture opens its device. The null device delivers silence, which makes the
    // blocks sent predictable.
    setenv("SUITE_AUDIO_DEVICE", "null", 1);
    LinkPair p(GetParam());
    ASSERT_TRUE(p.started);
    stravik* h = p.h();
    StartTalkback_RpcResponse r{};
    ASSERT_EQ(CKiroStartTalkback(h, 0, &r), 0);
    // This export reports success with 1, where the commands around it return 0.
    ASSERT_EQ(CKiroStartCaptureAudioAndSend(h, 6, 101), 1);
    EXPECT_EQ(CKiroStartCaptureAudioAndSend(h, 6, 101), -1);  // one capture at a time
    EXPECT_EQ(CKiroStartTalkback(h, 0, &r), -1);              // refused while capturing
    // At 60 ms a block, five blocks take about 300 ms of capture.
    ASSERT_TRUE(wait_for([&] { return p.camera->stats().talk_frames >= 5; }));
    EXPECT_EQ(CKiroStopTalkback(h, 0), 0);
    // Nothing stopped the capture separately: stopping the talkback has ended it by the time the
    // call returns.
    EXPECT_FALSE(talk_sender_active());
    for (const auto& block : p.camera->talk_blocks()) {
        // 60 ms at 8000 samples a second are 480 samples, one byte each in A-law.
        ASSERT_EQ(block.size(), 480u);  // 60 ms of silence, A-law
        EXPECT_EQ(block, std::vector<uint8_t>(480, 0xD5));
    }
    EXPECT_EQ(p.camera->stats().talk_refused, 0u);
    EXPECT_EQ(CKiroStartTalkback(h, 0, &r), 0);  // accepted again
}

TEST_P(LinkTest, HeartbeatsFeedTheQualityRecord) {
    LinkPair p(GetParam());
    ASSERT_TRUE(p.started);
    ASSERT_TRUE(wait_for([&] {
        conn_quality q;
        // The result is tested first, because q is not initialised here and is read only after a
        // call that succeeded.
        return CKiroGetConnQuality(p.h(), &q) == 0 && q.hb_info3 == 9;
    }));
    conn_quality q;
    ASSERT_EQ(CKiroGetConnQuality(p.h(), &q), 0);
    // A link started with CKiroStartLocalConn reports type 3, which tells it from the types that
    // links through CKiroStartConn report.
    EXPECT_EQ(q.conn_type, 3);
    EXPECT_EQ(q.valid, 1);
    EXPECT_EQ(q.hb_info2, 7u);
    EXPECT_GT(q.total_bytes, 0u);
    EXPECT_GT(q.start_time, 0u);
    EXPECT_GE(p.camera->stats().heartbeats, 1u);
    EXPECT_EQ(CKiroGetConnQuality(p.h(), nullptr), -2);
}

TEST_P(LinkTest, ACameraThatLeavesCallsTheErrorCallbackOnce) {
    LinkPair p(GetParam());
    ASSERT_TRUE(p.started);
    p.CloseCamera();
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> lock(p.received.mutex);
        return p.received.errors > 0;
    }));
    // The wait above ends at the first error. These 200 ms give a wrong second callback the time
    // to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> lock(p.received.mutex);
        EXPECT_EQ(p.received.errors, 1);
    }
    // Commands fail without waiting for an answer that cannot come.
    GetFlip_RpcResponse r;
    stravikclean(p.link);
    // A cleaned link can still be found by its handle for some seconds, so the answer is -1 for a
    // failed command and not the -2 of a stale handle.
    EXPECT_EQ(CKiroGetFlip(p.h(), 0, &r), -1);
    stravik_frame f;
    // Zero means that no frame was read; f is left alone, as nothing was handed over to free.
    EXPECT_EQ(CKiroReadVideo(p.h(), &f), 0);
    stravikclean(p.link);  // twice: only logged
}

TEST_P(LinkTest, ExtendCallbacksRunInOrderAndEndWithTheClean) {
    // Declared before the pair, so it is destroyed after it: the link's worker holds a pointer to
    // this object until the clean has joined it.
    struct Slow {
        std::atomic<int> started{0}, finished{0};
        std::mutex mutex;
        std::vector<uint8_t> order;
    } slow;
    LinkPair p(GetParam());
    ASSERT_TRUE(p.started);
    // A lambda without captures converts to the plain callback pointer; its state comes through
    // user_data. Both are replaced before the first extend frame is dispatched, since the worker
    // uses them from then on.
    p.link->callbacks.extend = [](void* user, const void* data, int) {
        auto* s = static_cast<Slow*>(user);
        ++s->started;
        // Longer than the clean needs to stop the link threads.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        std::lock_guard<std::mutex> lock(s->mutex);
        s->order.push_back(*static_cast<const uint8_t*>(data));
        ++s->finished;
    };
    p.link->user_data = &slow;
    for (uint8_t i = 1; i <= 3; ++i) {
        // The vector is filled with i and the header then overwrites the front, so the single
        // payload byte left is i. The callback records it as the order of arrival.
        std::vector<uint8_t> f(kMediaHeaderSize + 1, i);
        MediaHeader h;
        write_media_header(f.data(), kFrameExtend, uint32_t(f.size()), h);
        // The test plays the part of the reader thread here. The call only hands the payload on;
        // the slow callback runs on the worker.
        ASSERT_TRUE(link_dispatch_frame(*p.link, f.data(), f.size()));
    }
    ASSERT_TRUE(wait_for([&] { return slow.started > 0; }));
    // One worker, joined by the clean: no callback runs after it returned.
    stravikclean(p.link);
    int finished = slow.finished;
    // Equal counts mean that the clean waited for a running callback to finish and did not return
    // in the middle of it.
    EXPECT_EQ(slow.started.load(), finished);
    // At least one and not three: payloads still waiting when the clean begins may be left
    // undelivered.
    EXPECT_GE(finished, 1);
    // Longer than one callback takes (1200 ms), so a callback started after the clean would have
    // finished by now and raised the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(slow.finished.load(), finished);
    std::lock_guard<std::mutex> lock(slow.mutex);
    // However many ran, they must be the first ones in order: 1, then 2, then 3.
    for (size_t i = 0; i < slow.order.size(); ++i) EXPECT_EQ(slow.order[i], i + 1);
}

TEST_P(LinkTest, NoThreadOutlivesTheLinkOrTheLibrary) {
    auto threads = [] {
        size_t n = 0;
        // On Linux this directory has one entry for each thread of the process.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            (void)entry;
            ++n;
        }
        return n;
    };
    setenv("SUITE_AUDIO_DEVICE", "null", 1);
    base::testing::start_sanitizer_threads();  // not the link's
    // Counted before the pair exists, so the threads of the library and of the simulated camera
    // are also part of what has to disappear.
    size_t before = threads();
    {
        LinkPair p(GetParam());
        ASSERT_TRUE(p.started);
        StartVideo_RpcResponse sv{};
        ASSERT_EQ(CKiroStartVideo(p.h(), 0, 0, 0, 0, &sv), 0);
        ASSERT_EQ(CKiroStartAudio(p.h(), 0), 0);
        StartTalkback_RpcResponse talk{};
        ASSERT_EQ(CKiroStartTalkback(p.h(), 0, &talk), 0);
        ASSERT_EQ(CKiroStartCaptureAudioAndSend(p.h(), 0, 101), 1);
        EXPECT_GT(threads(), before + 5);  // the link's five, the capture, the camera's
        ASSERT_EQ(CKiroStopTalkback(p.h(), 0), 0);
    }  // clean, camera stopped, library uninitialised
    // Polled, because an ended thread can stay listed for a moment after it was joined.
    EXPECT_TRUE(wait_for([&] { return threads() == before; })) << threads() << " " << before;
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, LinkTest, ::testing::Values(0, 1));

// ---- The reader's bookkeeping, without threads ----

namespace {

// A link that is created but not connected, so no thread reads for it. The tests pass frames to
// link_dispatch_frame themselves and can look at the queues between two steps.
struct Bare {
    Bare() {
        handle = link_create(nullptr, "CAM", "u", "p", nullptr, false);
        // The handle given to callers is the link's number carried in a pointer; it is looked up
        // and not dereferenced.
        link = link_find(reinterpret_cast<stravik*>(uintptr_t(handle)));
    }
    ~Bare() { stravikclean(link); }
    uint32_t handle;
    LinkRef link;
};

// Builds one media frame: the header, then payload bytes that repeat the sequence number. The
// defaults, 1 of 1, make it a whole frame in a single fragment.
std::vector<uint8_t> media(uint32_t kind, bool key, size_t payload, uint16_t seq = 1,
                           uint16_t total = 1) {
    std::vector<uint8_t> f(kMediaHeaderSize + payload, uint8_t(seq));
    MediaHeader h;
    h.keyframe = key;
    h.seq = seq;
    h.total_seq = total;
    write_media_header(f.data(), kind, uint32_t(f.size()), h);
    return f;
}

// An encoded answer with the given request id, which is what a waiting command looks for. The
// bytes are copied out because msg is gone on return.
std::vector<uint8_t> response(uint32_t id, const char* method = "GetFlip") {
    rpc_body_buf body{};
    rpc_msg_buf msg;
    kiro_rpc_RpcHeader_encode(&msg, method, 2, &body, id, 0);
    return std::vector<uint8_t>(msg.data, msg.data + msg.len);
}

// Counts by taking the messages out, so the queue is empty afterwards; the tests below use that to
// make room. The data and the message are released separately.
size_t queued(message_queue* q) {
    size_t n = 0;
    while (message_queue_message* m = message_queue_pop(q)) {
        ++n;
        free(m->data);
        message_queue_message_free(q, m);
    }
    return n;
}

}  // namespace

TEST(LinkReader, UnclaimedResponsesAreBounded) {
    Bare b;
    // No command waits for these answers, so they are kept for a later reader. Beyond
    // kMaxResponses the oldest go, and the list then starts at id 100 - kMaxResponses + 1.
    for (uint32_t id = 1; id <= 100; ++id) {
        auto f = response(id);
        ASSERT_TRUE(link_dispatch_frame(*b.link, f.data(), f.size()));
    }
    {
        std::lock_guard<std::mutex> lock(b.link->rsp_mutex);
        EXPECT_EQ(b.link->responses.size(), kMaxResponses);
        EXPECT_EQ(b.link->responses.front().id, 100 - kMaxResponses + 1);
    }
    std::vector<uint8_t> out;
    // The newest answer is still there, and it is handed over as the complete frame, unchanged.
    EXPECT_EQ(stravikreadrpcmd(*b.link, &out, 100), 1);
    EXPECT_EQ(out, response(100));
    // A time-out below one wait step gives up at once.
    b.link->rsp_timeout_us = 299998;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stravikreadrpcmd(*b.link, &out, 12345), 0);
    // The limit lies well below the 299998 microseconds set above, so a read that sat out its
    // time-out would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

TEST(LinkReader, FramesThatAreNotWhatTheySayAreDropped) {
    Bare b;
    auto ok = media(kFrameVideo, true, 10);
    auto lying = ok;
    // The word announces one byte more than is passed in; the rest of the frame is valid, so the
    // length is the only reason to drop it.
    put_frame_word(lying.data(), kFrameVideo, uint32_t(ok.size() + 1));
    auto short_media = media(kFrameAudio, false, 0);
    short_media.resize(20);
    // The word is corrected to 20, so length and data agree and only the incomplete 24-byte header
    // is wrong.
    put_frame_word(short_media.data(), kFrameAudio, 20);
    auto empty_extend = media(kFrameExtend, false, 0);
    auto ignored = media(6, false, 4);
    auto bye = response(1, "ByeBye");
    // Dropping a frame still returns true, which means that the link goes on; false is kept for
    // the frame that ends it.
    for (auto* f : {&lying, &short_media, &empty_extend, &ignored})
        EXPECT_TRUE(link_dispatch_frame(*b.link, f->data(), f->size()));
    EXPECT_EQ(queued(&b.link->video_q) + queued(&b.link->audio_q), 0u);
    EXPECT_TRUE(b.link->ext_backlog.empty());
    EXPECT_FALSE(link_dispatch_frame(*b.link, bye.data(), bye.size()));  // ends the link
}

TEST(LinkReader, AFullVideoQueueDropsUntilTheNextKeyFrame) {
    Bare b;
    auto key = media(kFrameVideo, true, 8), p = media(kFrameVideo, false, 8);
    // Exactly as many frames as the queue holds. They are no key frames, which shows that a key
    // frame is needed only once dropping has begun.
    for (uint32_t i = 0; i < kQueueCapacity; ++i)
        ASSERT_TRUE(link_dispatch_frame(*b.link, p.data(), p.size()));
    ASSERT_TRUE(link_dispatch_frame(*b.link, p.data(), p.size()));  // full: dropping starts
    EXPECT_TRUE(b.link->video_dropping);
    // The count equals the capacity, so the frame that found the queue full was not stored.
    // Counting also empties the queue for the next step.
    EXPECT_EQ(queued(&b.link->video_q), kQueueCapacity);
    ASSERT_TRUE(link_dispatch_frame(*b.link, p.data(), p.size()));  // room, but no key frame
    EXPECT_EQ(queued(&b.link->video_q), 0u);
    // The key frame ends the dropping and is itself queued, as is the frame after it: two in the
    // queue.
    ASSERT_TRUE(link_dispatch_frame(*b.link, key.data(), key.size()));
    ASSERT_TRUE(link_dispatch_frame(*b.link, p.data(), p.size()));
    EXPECT_FALSE(b.link->video_dropping);
    EXPECT_EQ(queued(&b.link->video_q), 2u);
    // Twenty media frames queue one acknowledgement; RPC frames do not count.
    size_t acks = queued(&b.link->cmd_q);
    (void)acks;
    // The frames above have been counted too. Resetting the counter and emptying the command queue
    // lets the next twenty start from a known point.
    b.link->flow_ack_count = 0;
    auto rsp = response(7);
    // Nineteen media frames and one RPC frame: if the RPC frame counted, an acknowledgement would
    // be queued already.
    for (int i = 0; i < 19; ++i) link_dispatch_frame(*b.link, key.data(), key.size());
    link_dispatch_frame(*b.link, rsp.data(), rsp.size());
    EXPECT_EQ(queued(&b.link->cmd_q), 0u);
    link_dispatch_frame(*b.link, key.data(), key.size());
    message_queue_message* m = message_queue_pop(&b.link->cmd_q);
    ASSERT_NE(m, nullptr);
    // The acknowledgement is the five-byte dot frame, sent as it stands.
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(m->data),
                                   static_cast<uint8_t*>(m->data) + m->length),
              std::vector<uint8_t>(kDotFrame, kDotFrame + 5));
    free(m->data);
    message_queue_message_free(&b.link->cmd_q, m);
}

// Fragments reach the reader as the camera sends them, however late; each case is a stream
// of fragments of video or of audio, with reads between them, and the frames the reads give.
// A read never waits for a fragment that has not come, a fragment that comes late is still
// joined with its frame, and a fragment is never handed over as a frame whose head is gone.
struct FragmentCase {
    const char* name;
    // A fragment {seq, total_seq, payload bytes}, a read, or a restart of the stream (as
    // StartVideo and StartAudio restart it).
    struct Step {
        uint16_t seq = 0, total = 0;
        size_t bytes = 0;
        // A fragment is the default, so a row can write {1, 3, 100} and only reads and restarts
        // have to be named.
        enum { fragment, read, restart } what = fragment;
    };
    std::vector<Step> steps;
    // The frames the reads gave, as "seq of the last fragment: bytes" ("-": none).
    std::vector<std::string> read;
};

constexpr FragmentCase::Step kRead{.what = FragmentCase::Step::read};
constexpr FragmentCase::Step kRestart{.what = FragmentCase::Step::restart};

class LinkFragments : public ::testing::TestWithParam<std::tuple<FragmentCase, uint32_t>> {};

TEST_P(LinkFragments, JoinAsTheyComeAndNeverStartAFrameMidway) {
    const auto& [c, kind] = GetParam();
    Bare b;
    // The queue and the read function are chosen together. The rest of the test is the same for
    // both kinds, as the two readers have the same signature.
    message_queue* queue = kind == kFrameVideo ? &b.link->video_q : &b.link->audio_q;
    int (*read)(Link&, stravik_frame*) = kind == kFrameVideo ? stravikreadvideo : stravikreadaudio;
    std::vector<std::string> got;
    // Goes up by one with each fragment sent. Joined in order, a payload stays level within a
    // fragment and rises by one at a seam: 100 ones, 200 twos, 300 threes in the first case.
    uint8_t fill = 0;
    for (const FragmentCase::Step& s : c.steps) {
        if (s.what == FragmentCase::Step::restart) {
            link_restart_stream(*b.link, queue);
        } else if (s.what == FragmentCase::Step::read) {
            stravik_frame out{};
            const auto t0 = std::chrono::steady_clock::now();
            const int r = read(*b.link, &out);
            // Far below the seconds a late fragment may take, so a read that waits for one is
            // caught.
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500))
                << c.name << ": the read waited";
            // The header of a joined frame carries the number of its last fragment, so three
            // fragments of 100, 200 and 300 bytes read as "3: 600".
            got.push_back(r ? std::to_string(out.seq) + ": " + std::to_string(out.data_len) : "-");
            // The payloads in the order their fragments came.
            for (uint32_t i = 1; r && i < out.data_len; ++i)
                if (out.data[i] != out.data[i - 1] && out.data[i] != uint8_t(out.data[i - 1] + 1))
                    ADD_FAILURE() << c.name << ": payload out of order at " << i;
            // After a read without a frame, data is still null from the initialisation, and free
            // accepts null.
            free(out.data);
        } else {
            auto f = media(kind, true, s.bytes, s.seq, s.total);
            std::fill(f.begin() + kMediaHeaderSize, f.end(), ++fill);
            ASSERT_TRUE(link_dispatch_frame(*b.link, f.data(), f.size()));
        }
    }
    EXPECT_EQ(got, c.read) << c.name;
}

// Fragments are numbered from 1 up to the total. In the last case the second {1, 2} replaces the
// first one: the result is 7 + 3 = 10 bytes, where joining the stale start as well would give 20.
const FragmentCase kFragmentCases[] = {
    {"three fragments", {{1, 3, 100}, {2, 3, 200}, {3, 3, 300}, kRead}, {"3: 600"}},
    {"a frame of one fragment", {{1, 1, 40}, kRead, kRead}, {"1: 40", "-"}},
    {"one fragment numbered 0", {{0, 0, 40}, kRead}, {"0: 40"}},
    {"the last fragment comes after a read",
     {{1, 2, 10}, kRead, kRead, {2, 2, 20}, kRead},
     {"-", "-", "2: 30"}},
    {"a tail whose first fragment never came",
     {{2, 2, 10}, kRead, {1, 1, 5}, kRead},
     {"-", "1: 5"}},
    {"a fragment missing in the middle",
     {{1, 3, 10}, {3, 3, 10}, {1, 1, 5}, kRead, kRead},
     {"1: 5", "-"}},
    {"a frame begun before the stream restarted", {{1, 2, 10}, kRestart, {2, 2, 10}, kRead}, {"-"}},
    {"a new first fragment before the last one",
     {{1, 2, 10}, {1, 2, 7}, {2, 2, 3}, kRead},
     {"2: 10"}},
};

// Each case runs once against the video queue and once against the audio queue.
INSTANTIATE_TEST_SUITE_P(Kinds, LinkFragments,
                         ::testing::Combine(::testing::ValuesIn(kFragmentCases),
                                            ::testing::Values(uint32_t(kFrameVideo),
                                                              uint32_t(kFrameAudio))),
                         [](const auto& info) {
                             return base::testing::case_name(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == kFrameVideo ? "_video" : "_audio");
                         });

TEST(LinkReader, RateIsARollingFiveSecondWindow) {
    RateWindow w;
    struct Step {
        uint64_t bytes;
        // The rate is the mean of the last five values, or of fewer at the start: 100, 400/2,
        // 600/3, 600/4, 1000/5. With the sixth value the first 100 falls out: (300 + 200 + 0 + 400
        // + 1000) / 5 = 380.
        uint32_t rate;
    } steps[] = {{100, 100}, {300, 200}, {200, 200}, {0, 150}, {400, 200}, {1000, 380}, {0, 320}};
    for (const Step& s : steps) EXPECT_EQ(w.push(s.bytes), s.rate) << s.bytes;
    // No drop after 30 seconds: the window only ever holds the last five.
    for (int i = 0; i < 40; ++i) w.push(500);
    // After more than five equal values nothing older is left in the window, so the mean is
    // exactly 500.
    EXPECT_EQ(w.push(500), 500u);
}

TEST(LinkLife, CleanedLinksAreFreedByTheManagerAndHandlesGoStale) {
    // The manager frees a cleaned link more than 8 seconds after its clean:
    // this test waits that long.
    ASSERT_EQ(CKiroLIB_StravikInit("127.0.0.1", 0, 0), 0);
    ASSERT_EQ(CKiroLIB_StravikInit("127.0.0.1", 1, 5), 0);  // the second changes nothing
    stravik_callbacks cb{nullptr, nullptr};
    stravik* h = CKiroInit(0, nullptr, "CAM", "u", "p", 0, &cb, 0, 0, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    LinkRef link = link_find(h);
    ASSERT_TRUE(link);
    // The first initialisation holds: the flag is 0 and not the 1 of the second, and its time-out
    // argument of 0 gave 3 seconds.
    EXPECT_EQ(link->encrypt_flag, 0);
    EXPECT_EQ(link->rsp_timeout_us, 3000000u);
    // Watches the object without keeping it alive. The strong reference is dropped next, as it
    // would stop the link from being freed.
    std::weak_ptr<Link> weak = link;
    link.reset();
    CKiroClean(h);
    // The clean alone does not retire the handle; the link stays findable until the manager
    // removes it.
    EXPECT_TRUE(link_find(h));
    EXPECT_TRUE(wait_for([&] { return !link_find(h); }, 11000));
    // The manager's thread lets go of its last reference after the handle goes stale.
    EXPECT_TRUE(wait_for([&] { return weak.expired(); }, 5000));
    // The handle is stale now, so the command is refused with -2 without reaching a link.
    EXPECT_EQ(CKiroSetFlip(h, 0, 1), -2);
    CKiroLIB_StravikUnInit();
    // The address of cb serves only as some non-null user pointer; both callbacks are null.
    EXPECT_EQ(CKiroLocalInit(&cb, "CAM", "u", "p", &cb), nullptr) << "a link after the uninit";
    ASSERT_EQ(CKiroLIB_StravikInit("127.0.0.1", 0, 0), 0);
    stravik* later = CKiroLocalInit(&cb, "CAM", "u", "p", &cb);
    ASSERT_NE(later, nullptr);
    // If numbers were used again, an old handle could silently reach a newer link.
    EXPECT_NE(later, h);  // ids are never reused
    CKiroClean(later);
    CKiroLIB_StravikUnInit();
    EXPECT_EQ(CKiroLinkDevice(), 100);
    EXPECT_EQ(CKiroNvrAddDevs(), -2);
    EXPECT_EQ(CKiroNvrApptoIpcInit(), 0);
    // Releasing a null frame is allowed and returns 0.
    EXPECT_EQ(CKiroDestroyAVData_v2(nullptr), 0);
}
