// A live stream that brings no picture is told: each time the library opens it again for want
// of media, the stream callback hears NET_CU_STREAM_NO_MEDIA with the count of re-opens since
// the last picture (1, 2, ...). For each family whose streams the library re-opens by itself
// (own protocol against devsim, ONVIF against onvifsim, Vyr through its SDK against vyrsim),
// with a stream URL whose port refuses every connection, and one whose server answers PLAY
// and then sends nothing. The silent server takes a silence limit per re-open (own and ONVIF
// about 10 s: 5 s without a picture, 5 s before the re-open; Vyr 10 s, after one re-open with
// the RFC's open range), so a row waits up to a minute.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_script_server.h"
#include "NET_CU_API.h"
#include "base/testing/closed_port.h"
#include "devsim.h"
#include "onvif_sim.h"
#include "vyrsim.h"

namespace {

enum class Family { Own, Onvif, Vyr };
enum class Fault { Refused, Silent };

struct Row {
    Family family;
    Fault fault;
};

std::string name_of(const Row& r) {
    static const char* const families[] = {"Own", "Onvif", "Vyr"};
    return std::string(families[int(r.family)]) +
           (r.fault == Fault::Refused ? "PortRefuses" : "ServerSendsNothing");
}
std::string row_name(const testing::TestParamInfo<Row>& info) { return name_of(info.param); }
void PrintTo(const Row& r, std::ostream* out) { *out << name_of(r); }

// What the stream callback heard: codes, and the arguments of NET_CU_STREAM_NO_MEDIA.
struct Heard {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> codes, no_media;
    int frames = 0;

    static void on_stream(void* user, int code, int argument) {
        auto* h = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> g(h->m);
        h->codes.push_back(code);
        if (code == NET_CU_STREAM_NO_MEDIA) h->no_media.push_back(argument);
        h->cv.notify_all();
    }
    static void on_raw(_NET_DEV_MEDIA_FRAME*, void* user) {
        auto* h = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> g(h->m);
        ++h->frames;
    }
};

struct Login {
    std::mutex m;
    std::condition_variable cv;
    bool online = false;
    static void on_event(int code, void* user) {
        auto* l = static_cast<Login*>(user);
        std::lock_guard<std::mutex> g(l->m);
        l->online = l->online || code == NET_CU_EVENT_LOGGED_IN;
        l->cv.notify_all();
    }
};

class NetCuNoMedia : public testing::TestWithParam<Row> {};

TEST_P(NetCuNoMedia, EveryReopenForWantOfMediaIsTold) {
    const Row row = GetParam();
    // The server that answers PLAY and sends nothing, or a port where nothing listens.
    script_rtsp::Server silent(
        [](const script_rtsp::Request& r) { return script_rtsp::standard_answer(r); });
    const base::testing::ClosedPort closed;
    const uint16_t port = row.fault == Fault::Silent ? uint16_t(silent.port) : closed.port();
    ASSERT_GT(port, 0);
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(port);

    devsim::Device own;
    std::unique_ptr<OnvifSim> onvif;
    vyrsim::Sim vyr;
    _NET_CU_LOGIN_INFO info{};
    strcpy(info.Address, "127.0.0.1");
    strcpy(info.UserName, "admin");
    info.TimeoutS = 3;
    switch (row.family) {
        case Family::Own:
            ASSERT_GT(own.start(), 0);
            own.set_media_port(port);
            info.ProtocolType = NET_CU_PROTOCOL_OWN;
            info.Port = own.port();
            strcpy(info.Password, "admin");
            break;
        case Family::Onvif: {
            OnvifSimConfig cfg;
            cfg.host = "127.0.0.1";
            cfg.password = "s3cret";
            cfg.stream_uris = {base + "/h264", base + "/h264"};
            onvif = std::make_unique<OnvifSim>(cfg);
            ASSERT_TRUE(onvif->start());
            info.ProtocolType = NET_CU_PROTOCOL_ONVIF;
            info.Port = uint16_t(onvif->port());
            strcpy(info.Password, "s3cret");
            break;
        }
        case Family::Vyr: {
            vyrsim::Options o;
            o.password = "s3cret";
            o.rtsp_base = base;
            ASSERT_TRUE(vyr.Start(o));
            info.ProtocolType = NET_CU_PROTOCOL_VYR;
            info.Port = uint16_t(vyr.options().xml_port);
            strcpy(info.Password, "s3cret");
            break;
        }
    }
    ASSERT_EQ(NET_CU_INIT(), 1);
    Login login;
    info.User = &login;
    info.EventCallback = &Login::on_event;
    NET_CU_HANDLE device = 0;
    ASSERT_EQ(NET_CU_LOGIN(&info, &device), 1);
    {
        std::unique_lock<std::mutex> g(login.m);
        ASSERT_TRUE(login.cv.wait_for(g, std::chrono::seconds(20), [&] { return login.online; }));
    }
    Heard heard;
    _NET_CU_PREVIEW_INFO p{};
    p.StreamCallback = &Heard::on_stream;
    p.StreamUser = &heard;
    p.RawData = 1;
    p.RawCallback = &Heard::on_raw;
    p.RawUser = &heard;
    NET_CU_HANDLE stream = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &stream), 1);
    {
        std::unique_lock<std::mutex> g(heard.m);
        EXPECT_TRUE(heard.cv.wait_for(g, std::chrono::seconds(90),
                                      [&] { return heard.no_media.size() >= 2; }));
    }
    NET_CU_STOP_PREVIEW(stream);
    NET_CU_LOGOUT(device);
    NET_CU_RELEASE();
    std::lock_guard<std::mutex> g(heard.m);
    ASSERT_GE(heard.no_media.size(), 2u);
    EXPECT_EQ(heard.no_media[0], 1);
    EXPECT_EQ(heard.no_media[1], 2);
    EXPECT_EQ(heard.frames, 0);
    for (int code : heard.codes) EXPECT_NE(code, NET_CU_STREAM_OPENED);
}

INSTANTIATE_TEST_SUITE_P(
    FamiliesTimesFaults, NetCuNoMedia,
    testing::Values(Row{Family::Own, Fault::Refused}, Row{Family::Own, Fault::Silent},
                    Row{Family::Onvif, Fault::Refused}, Row{Family::Onvif, Fault::Silent},
                    Row{Family::Vyr, Fault::Refused}, Row{Family::Vyr, Fault::Silent}),
    row_name);

}  // namespace
