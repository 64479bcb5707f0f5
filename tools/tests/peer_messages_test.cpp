// Every protocol client of the suite that keeps a connection against its test peer, when the
// peer (a device of newer firmware) sends what the client never asked for: messages of a
// type the client does not know, and answers to requests nobody made. Each is passed over
// with a line under the client's log limit; the connection stays and the next request is
// answered on it. The clients: the own-protocol client (linkard/src) against the simulated
// device, both Vyr wire families (brisel) against the simulated Vyr device, the Glink client
// (platform/glink) against its device side, the newp2p client (lantra/newp2p) against the
// simulated camera, and the cloud-device link (cloud/stravik) against the simulated camera.
//
// Second table: a connection the library closes itself (a header it cannot read) or that the
// peer closes is told to its owner at once, not at the silence limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_reader.h"
#include "base/log_limit.h"
#include "base/log_sink.h"
#include "base/testing/wait_until.h"
#include "brisel.h"
#include "camera.h"
#include "devsim.h"
#include "glnk_cclient.h"
#include "glnk_device.h"
#include "glnk_log.h"
#include "glnk_memory_transport.h"
#include "link.h"
#include "newp2p.h"
#include "np_camera.h"
#include "np_log.h"
#include "np_platform.h"
#include "stravik_log.h"
#include "test_secrets.h"
#include "testing/np_test_support.h"
#include "testing/test_clips.h"
#include "vcx_net_api.h"
#include "vcx_recorder.h"
#include "vx_io.h"
#include "vyrsim.h"

namespace {

using namespace std::chrono_literals;
using base::testing::wait_until;

// How many strangers a run asks its peer for. The Vyr runs pass their simulator only a fault and
// no count.
constexpr int kStrangers = 300;

// The lines one client wrote, as its log sink or hook saw them.
class Lines {
public:
    // The lock lets a client log from one thread while With counts on another.
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(line);
    }
    // Counts lines, not matches: the break leaves a line that holds two of the parts at 1. The
    // search is a plain, case-sensitive substring match, so the parts must be spelled exactly as
    // the client writes them.
    int With(const std::vector<const char*>& parts) {
        std::lock_guard<std::mutex> g(lock_);
        int n = 0;
        for (const std::string& l : lines_)
            for (const char* p : parts)
                if (l.find(p) != std::string::npos) {
                    ++n;
                    break;
                }
        return n;
    }
    // The sink keeps a bare pointer to this object, so it must be uninstalled before the Lines
    // goes out of scope. Each run that uses it installs a null sink before it returns.
    std::shared_ptr<base::LogSink> Sink() {
        return base::make_log_sink([this](const base::LogRecord& r) { Add(r.text); });
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// What the strangers are. Each run translates the form into its own peer's setting, since the
// peers share no common call for it.
enum class Form { kUnknownType, kUnaskedAnswer };

// What a run reports to the test. The defaults are the failing values, so a run whose peer does
// not start or whose log-in fails needs no error path of its own: served stays false and the test
// fails.
struct Outcome {
    bool served = false;  // the request after the strangers got its answer
    bool kept = false;    // the connection stayed: no loss told, no second log-in
    int lines = 0;        // lines about the strangers
};

// ---- own protocol -----------------------------------------------------------------------

Lines* g_vcx_lines = nullptr;
// The log hook takes a bare function without a user pointer, so the collecting Lines is reached
// through a global, which is null while no run collects.
void vcx_line(const char* line) {
    if (g_vcx_lines) g_vcx_lines->Add(line);
}

// Logs in to the device, has it push the strangers, then makes one real request on the same
// connection and compares what the client and the device each counted.
Outcome own_protocol(Form form) {
    Outcome out;
    Lines lines;
    vcx_net_init();
    devsim::Device dev(devsim::Config{{{"admin", "admin"}}});
    // start() gives the port it listens on; 0 means it did not start.
    if (dev.start() == 0) return out;
    vcx_testing::Recorder rec;
    vcx_conn* c = vcx_net_dev_login("127.0.0.1", dev.port(), "admin", "admin", 4, &rec,
                                    vcx_testing::Recorder::cb);
    // Strangers go out only after the log-in is reported, so that they meet an established
    // connection and not the log-in exchange.
    if (rec.wait(1, 0)) {
        // The pointer is set before the hook is installed and cleared only after the hook is
        // replaced by null, so a logged line finds either a live Lines or none.
        g_vcx_lines = &lines;
        vcx_log_set(3, vcx_line);
        for (int i = 0; i < kStrangers; ++i) {
            // The unasked answers carry 1103, the same number as the real request below, so that
            // number alone does not tell them apart. The second argument differs for each:
            // 0x70000000 for the first, 0x7000012B for the last (i = 299).
            if (form == Form::kUnknownType)
                dev.push_text(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Message Version=\"1.0\" "
                    "Name=\"POST_NET_DEV_MSG_FACE_CAPTURE\" Type=\"REQ\" Session=\"\" />");
            else
                dev.answer(1103, 0x70000000u + uint32_t(i));
        }
        vcx_testing::Answer a;
        vcx_req_cb cb{1, &a, vcx_testing::keep_answer};
        // Both the call's result and the error kept from the answer must be 0. The && reads
        // a.error only after the call has come back with 0.
        out.served = vcx_net_dev_ctl(c, 0, 1103, nullptr, 0, &cb) == 0 && a.error == 0;
        vcx_log_set(1, nullptr);
        g_vcx_lines = nullptr;
        // The client's events and the device's own count are both asked: a client that lost the
        // connection and quietly logged in again would leave logins_ok at 2, even if it reported
        // nothing.
        out.kept = rec.count(2, 0) == 0 && rec.count(1, 1) == 0 && dev.counters().logins_ok == 1;
        out.lines = lines.With({"undecodable", "answer to nothing"});
    }
    // The connection holds the address of rec, so it is logged out while rec still exists.
    vcx_net_logout(c);
    dev.stop();
    vcx_net_uninit();
    return out;
}

// ---- both Vyr families --------------------------------------------------------------------

struct VyrEvents {
    // Guards types, which the library's callback appends to while the test thread polls Count.
    std::mutex lock;
    std::vector<int> types;
    // Static so that it fits the library's plain callback; the object comes back through the user
    // pointer given to ZoltLogin. Only the event type is kept.
    static int On(int, int type, int, void*, int, void* user) {
        auto* e = static_cast<VyrEvents*>(user);
        std::lock_guard<std::mutex> g(e->lock);
        e->types.push_back(type);
        return 0;
    }
    int Count(int type) {
        std::lock_guard<std::mutex> g(lock);
        return int(std::count(types.begin(), types.end(), type));
    }
};

Lines* g_vyr_lines = nullptr;
// Same arrangement as vcx_line: a hook without a user pointer, forwarding to whichever Lines is
// being collected.
void vyr_line(const char* line) {
    if (g_vyr_lines) g_vyr_lines->Add(line);
}

// The library, the simulated device and one log-in of `protocol` to it; `run` once logged in.
void with_vyr_login(int protocol,
                    const std::function<void(vyrsim::Sim&, int handle, VyrEvents&)>& run) {
    vyrsim::Sim sim;
    if (ZoltInit("peers") == 0 && sim.Start(vyrsim::Options())) {
        VyrEvents events;
        // The simulator listens on one port per wire family, so the port has to follow the
        // protocol.
        int port = protocol == ZOLT_PROTOCOL_XML ? sim.options().xml_port : sim.options().bin_port;
        int out = 0;
        int h = ZoltLogin("127.0.0.1", port, "admin", "secret", 3, VyrEvents::On, &events, protocol,
                          &out, nullptr);
        // A positive handle does not yet mean logged in: that is told by an event, which is waited
        // for here. If it does not come, run is not called and the caller keeps its failing
        // defaults.
        if (h > 0 && wait_until([&] { return events.Count(ZOLT_EV_LOGIN_OK) == 1; }))
            run(sim, h, events);
        // Must come before events goes out of scope, because the library was given its address for
        // the callbacks.
        ZoltLogout(h);
    }
    ZoltCleanup();
    sim.Stop();
}

// One parameter read; 0 or the SDK's error.
int vyr_read(int h) {
    // The first kind in the simulator's table will do for a read. Its size sets both the buffer
    // and the length passed with it, so the two cannot differ.
    const vyrsim::ParamKind& kind = vyrsim::param_kinds().front();
    std::vector<uint8_t> buf(size_t(kind.size));
    return ZoltGetParam(h, 0, kind.id, buf.data(), kind.size, nullptr, nullptr);
}

// Shared by both wire families; only the port, the login counter and the log-in call depend on the
// protocol. The log hook is in place before the library is initialised and is taken away after its
// clean-up, while lines is still alive.
Outcome vyr(int protocol, Form form) {
    Outcome out;
    Lines lines;
    g_vyr_lines = &lines;
    ZoltSetLogHook(vyr_line);
    with_vyr_login(protocol, [&](vyrsim::Sim& sim, int h, VyrEvents& events) {
        // Set only once logged in, so the log-in itself runs undisturbed and the next reads meet
        // the strangers.
        sim.SetFault(form == Form::kUnknownType ? vyrsim::Fault::kUnknownMessages
                                                : vyrsim::Fault::kUnaskedAnswers);
        // A second request on the same connection: a close after the first would show.
        out.served = vyr_read(h) == 0 && vyr_read(h) == 0;
        vyrsim::Stats st = sim.stats();
        // The simulator counts log-ins per family, so the counter of the protocol in use is
        // picked; 1 means that the client did not log in again.
        out.kept = events.Count(ZOLT_EV_LOGIN_FAIL) == 0 &&
                   (protocol == ZOLT_PROTOCOL_XML ? st.xml_logins : st.bin_logins) == 1;
        out.lines = lines.With({"unknow type", "nobody asked", "OnRetGetParam"});
    });
    ZoltSetLogHook(nullptr);
    g_vyr_lines = nullptr;
    return out;
}

// ---- Glink ----------------------------------------------------------------------------------

const glnk::DeviceSettings kGlinkCamera{"ABCD-000123-XYZWV", "admin",     "secret", "abcd",
                                        "12345678",          "0123456789"};

// The camera behind the simulated Glink device, which calls these methods for its answers and
// pictures. Only the name from Info and the size of a picture matter to the tests; the rest is the
// least that works.
class GlinkCamera : public glnk::DeviceHandler {
public:
    explicit GlinkCamera(bool broken_media = false) : broken_media_(broken_media) {}
    GlnkDeviceInfo Info() override {
        GlnkDeviceInfo i{};
        strcpy(i.name, "Porch");
        return i;
    }
    int Ptz(int, int) override { return 0; }
    glnk::SearchAnswer SearchFiles(const glnk::Search&) override { return {}; }
    std::vector<uint8_t> Format(uint32_t, uint32_t) override {
        return std::vector<uint8_t>(glnk::kFormatSize);
    }
    // A camera whose tenth picture passes the bound of a picture: the client refuses it.
    bool Frame(uint32_t, uint32_t, uint64_t index, glnk::MediaFrame* out) override {
        // The && binds tighter than the ?:, so both conditions must hold for the large picture.
        // With broken_media_ set, index 9 gives 64 bytes and index 10 gives kMaxVideo + 1, one
        // byte past the bound; without it every picture has 64.
        out->data.assign(broken_media_ && index == 10 ? glnk::kMaxVideo + 1 : 64, 1);
        out->key = true;
        out->frame_no = uint32_t(index);
        return true;
    }
    // With 10 ms between pictures, the tenth is due about 0.1 s into the stream, small against
    // kToldWithin.
    int FrameIntervalMs() override { return 10; }

private:
    const bool broken_media_;
};

// Counters raised by the channel's callbacks and polled by the test; atomic, so that neither side
// needs a lock.
struct GlinkEvents {
    std::atomic<int> authorized{0}, disconnected{0};
    static glnk_channel_callbacks Table() {
        glnk_channel_callbacks t{};
        // Only result 1 counts as authorized. A refusal leaves the count at 0, and
        // with_glink_channel then gives up when its wait runs out.
        t.onAuthorized = [](void* l, int result) {
            if (result == 1) ++static_cast<GlinkEvents*>(l)->authorized;
        };
        t.onDisconnected = [](void* l, int) { ++static_cast<GlinkEvents*>(l)->disconnected; };
        return t;
    }
};

// A client, one channel to the camera (kind 0 requests, 2 live) and its events; `run` between
// the log-in and the release.
bool with_glink_channel(int kind, GlinkEvents* events,
                        const std::function<void(glnk_channel_t)>& run) {
    glnk_client_callbacks ct{};
    glnk_cclient_t client = nullptr;
    if (glnk_cclient_create(&client, &ct, 0) != 0 ||
        glnk_cclient_init(client, kGlinkCamera.vendor.c_str(), kGlinkCamera.code.c_str(),
                          kGlinkCamera.key.c_str(), 1, 2) != 0 ||
        glnk_cclient_start(client) != 0)
        return false;
    glnk_channel_callbacks table = GlinkEvents::Table();
    glnk_channel_t ch = nullptr;
    // The order matters: the channel gets its camera id, user and kind before it is started, and
    // the && stops at the first step that fails.
    bool ok = glnk_cclient_glnkchannel_create(&ch, client, &table, events) == 0 &&
              glnk_cclient_glnkchannel_setMetaData(ch, kGlinkCamera.gid.c_str(), "admin", "secret",
                                                   0, 0, kind) == 0 &&
              glnk_cclient_glnkchannel_start(ch) == 0 &&
              wait_until([&] { return events->authorized.load() == 1; });
    if (ok) run(ch);
    // The channel goes before the client it was created from, and both go before the caller's
    // events, whose address the callbacks hold.
    glnk_cclient_glnkchannel_release(ch);
    glnk_cclient_release(client);
    return ok;
}

Outcome glink(Form form) {
    Outcome out;
    Lines lines;
    glnk::set_log_sink(lines.Sink());
    auto transport = std::make_shared<glnk::MemoryTransport>();
    // Client and device meet over this one in-process transport: the device is given it directly,
    // the client finds it as the default, so it is set before the client is created.
    glnk::set_default_transport(transport);
    GlinkCamera camera;
    glnk::Device device(transport, kGlinkCamera, &camera);
    GlinkEvents events;
    if (device.Start("") == 0) {
        with_glink_channel(0, &events, [&](glnk_channel_t ch) {
            // The strangers are sent ahead of the next info answer, so the client must get past
            // them while its own request is waiting.
            device.StrangersBeforeNextInfo(form == Form::kUnknownType
                                               ? glnk::Strangers::kUnknownTypes
                                               : glnk::Strangers::kUnaskedAnswers,
                                           kStrangers);
            GlnkDeviceInfo info{};
            // The name shows that the answer is the camera's own and not a stranger taken for it.
            // The second call shows that the connection still works after the first.
            out.served = glnk_cclient_glnkchannel_getDeviceInfo(ch, &info) == 0 &&
                         std::string(info.name) == "Porch" &&
                         glnk_cclient_glnkchannel_getDeviceInfo(ch, &info) == 0;
            out.kept = events.disconnected.load() == 0 && device.Stats().sessions == 1;
        });
        device.Stop();
    }
    glnk::set_default_transport(nullptr);
    glnk::set_log_sink(nullptr);
    out.lines = lines.With({"passed over"});
    return out;
}

// ---- newp2p ---------------------------------------------------------------------------------

Outcome newp2p(Form form) {
    Outcome out;
    Lines lines;
    np::set_log_sink(lines.Sink());
    const char* const platform_id = "PLAT-000001-ABCDE";
    const char* const camera_id = "QVXA-000501-ABCDE";
    const char* const key = "8133920567";
    auto transport = std::make_shared<glnk::MemoryTransport>();
    glnk::set_default_transport(transport);
    // The process id keeps test processes running side by side from writing each other's settings.
    std::string settings =
        std::string(SUITE_BINARY_DIR) + "/peer-messages-" + std::to_string(getpid()) + ".ini";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the library is pointed to it.
    std::ofstream(settings) << "platform_id=" << platform_id << "\nkey=" << key << "\n";
    setenv("NEWP2P_CONFIG", settings.c_str(), 1);
    newp2psim::Platform platform(transport,
                                 newp2psim::PlatformConfig{platform_id, key, {"operator"}});
    newp2psim::CameraConfig cc;
    cc.id = camera_id;
    cc.user = "admin";
    cc.password = "p2p-pass";
    std::string clip = testclips::h264(160, 120, 1.0);
    cc.streams[0] = {clip, 160, 120};
    cc.mixed = {clip, 160, 120};
    newp2psim::Camera camera(transport, cc);
    nptest::Statuses statuses;
    NEWP2P_CONTEXT c = 0;
    // The clip is loaded before the camera starts. A failure anywhere in the chain leaves c at 0,
    // which the clean-up below checks.
    if (platform.Start("") == 0 && camera.Load() && camera.Start("") == 0) {
        p2p_create_param_t p;
        // Must be one of the users given to the simulated platform above, as the id and password
        // below must match the camera's configuration.
        p.platform_user = "operator";
        p.platform_address = "203.0.113.1";
        p.device_id = camera_id;
        p.device_user = "admin";
        p.device_password = "p2p-pass";
        p.client_version = "1.0.0.1";
        p.callback = &nptest::Statuses::Callback;
        p.context = &statuses;
        c = NEWP2P_CreateNewP2P(&p);
        // The device log-in is tried only after the platform log-in was reported, for which up to
        // 10 s are allowed.
        if (c && statuses.Wait(NEWP2P_STATUS_PLATFORM_LOGGED_IN, 10000) &&
            NEWP2P_LoginDev(c, 0) == 0) {
            camera.StrangersBeforeNextPtzAck(form == Form::kUnknownType
                                                 ? glnk::Strangers::kUnknownTypes
                                                 : glnk::Strangers::kUnaskedAnswers,
                                             kStrangers);
            // The first command's acknowledgement comes behind the strangers; the second command
            // goes over whatever connection is left after them.
            out.served = NEWP2P_CtrlPtz(c, 0, 1) == 0 && NEWP2P_CtrlPtz(c, 0, 2) == 0;
            out.kept = statuses.Count(NEWP2P_STATUS_DEVICE_LOST) == 0 && camera.Stats().logins == 1;
        }
    }
    // The client is released while its peers still run and statuses, its callback context, still
    // exists.
    if (c) NEWP2P_ReleaseNewP2P(c);
    camera.Stop();
    platform.Stop();
    glnk::set_default_transport(nullptr);
    // The environment belongs to the whole process, so the setting is taken back for the tests
    // that run after this one.
    unsetenv("NEWP2P_CONFIG");
    unlink(settings.c_str());
    np::set_log_sink(nullptr);
    out.lines = lines.With({"passed over"});
    return out;
}

// ---- the cloud-device link ----------------------------------------------------------------

int g_link_errors = 0;
// Guards g_link_errors, which the library's callback raises and the test reads.
std::mutex g_link_lock;
void on_link_error(void*) {
    std::lock_guard<std::mutex> g(g_link_lock);
    ++g_link_errors;
}
int link_errors() {
    std::lock_guard<std::mutex> g(g_link_lock);
    return g_link_errors;
}

Outcome cloud_link(Form form) {
    Outcome out;
    Lines lines;
    stravik_test::TestSecrets secrets;
    stravik_log_enable();
    stravik_log_outlet().Install(lines.Sink());
    {
        // The count is global and both forms may run in one process, so it is reset before the
        // client exists; otherwise an error of an earlier run would count against this one.
        std::lock_guard<std::mutex> g(g_link_lock);
        g_link_errors = 0;
    }
    kirosim::Camera camera(kirosim::Clip{}, kirosim::Camera::Options{});
    kirosim::DeviceConfig config;
    config.device_id = "CAM-1";
    // Port 0 lets the system choose a free port; the client is given the real one from
    // LanEndpoint() after the start.
    config.lan = {kirosim::ip_of("127.0.0.21"), 0};
    config.lan_user = "user";
    config.lan_pass = "pass";
    kirosim::SimDevice device(config, camera.Handler());
    stravik* h = nullptr;
    if (device.Start() && CKiroLIB_StravikInit("127.0.0.2:1", 0, 0) == 0) {
        stravik_callbacks cb{on_link_error, nullptr};
        h = CKiroLocalInit(&out, "CAM-1", "user", "pass", &cb);
        if (h && CKiroStartLocalConn(h, "127.0.0.21", device.LanEndpoint().port) == 0) {
            // Bound to the method by name: the strangers precede the answer to the next GetTime,
            // the request made below.
            camera.StrangersBeforeNext("GetTime",
                                       form == Form::kUnknownType
                                           ? kirosim::Camera::Strangers::kUnknownMethods
                                           : kirosim::Camera::Strangers::kUnaskedResponses,
                                       kStrangers);
            GetTime_RpcResponse t = GetTime_RpcResponse_init_zero;
            out.served = CKiroGetTime(h, 0, &t) == 0 && CKiroGetTime(h, 0, &t) == 0;
            // camera.stats().links is the camera's own view: a link made a second time would bring
            // it to 2.
            out.kept = link_errors() == 0 && camera.stats().links == 1;
        }
        CKiroClean(h);
        CKiroLIB_StravikUnInit();
    }
    device.Stop();
    stravik_log_outlet().Install(nullptr);
    out.lines = lines.With({"passed over", "unclaimed response"});
    return out;
}

// ---- the table ------------------------------------------------------------------------------

struct Client {
    const char* name;
    std::function<Outcome(Form)> run;
};

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
const Client kClients[] = {
    {"OwnProtocol", own_protocol},
    {"VyrXml", [](Form f) { return vyr(ZOLT_PROTOCOL_XML, f); }},
    {"VyrBinary", [](Form f) { return vyr(ZOLT_PROTOCOL_BINARY, f); }},
    {"Glink", glink},
    {"NewP2P", newp2p},
    {"CloudLink", cloud_link},
};

// Points into kClients, which lives as long as the program, so copying a Cell is cheap and leaves
// nothing dangling.
struct Cell {
    const Client* client;
    Form form;
};

// Each client with each form: 6 clients and 2 forms give 12 tests.
std::vector<Cell> cells() {
    std::vector<Cell> v;
    for (const Client& c : kClients)
        for (Form f : {Form::kUnknownType, Form::kUnaskedAnswer}) v.push_back({&c, f});
    return v;
}

// GoogleTest finds this by the argument's type and uses it in failure messages; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const Cell& c, std::ostream* os) {
    *os << c.client->name << (c.form == Form::kUnknownType ? " unknown type" : " unasked answer");
}

// Without spaces, unlike PrintTo, because GoogleTest does not accept them in a test name:
// "VyrXmlUnknownType", for example.
std::string cell_name(const testing::TestParamInfo<Cell>& info) {
    return std::string(info.param.client->name) +
           (info.param.form == Form::kUnknownType ? "UnknownType" : "UnaskedAnswer");
}

class Strangers : public testing::TestWithParam<Cell> {};

// The log is bounded on both sides: passing the strangers over in silence fails as much as a line
// for each beyond the limit's burst.
TEST_P(Strangers, ArePassedOverUnderTheLimitAndTheConnectionStays) {
    Outcome o = GetParam().client->run(GetParam().form);
    EXPECT_TRUE(o.served) << "the request after " << kStrangers << " strangers";
    EXPECT_TRUE(o.kept) << "the connection was lost or made again";
    EXPECT_GE(o.lines, 1) << "nothing said of them";
    EXPECT_LE(o.lines, int(base::LogLimit::kBurst)) << "of " << kStrangers;
}

INSTANTIATE_TEST_SUITE_P(Clients, Strangers, testing::ValuesIn(cells()), cell_name);

// ---- a connection the library closes itself -------------------------------------------------

// The loss must be told well inside the clients' silence limits (15 s for the Vyr families;
// the Glink control channel, which its keep-alives keep alive, has none once its media
// channel failed).
constexpr auto kToldWithin = 4s;

// The time from the fault to the loss told to the owner; kToldWithin * 2 when never told.
using ClosedRun = std::function<std::chrono::milliseconds()>;

// Uses the steady clock, so a change of the system time during a test cannot distort the result.
// Fractions of a millisecond are cut off.
std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t);
}

std::chrono::milliseconds own_protocol_closed() {
    // 8 s, twice the limit, so a run that never hears of the loss, or never gets as far as the
    // fault, fails the test without a separate flag.
    auto never = std::chrono::milliseconds(kToldWithin * 2);
    vcx_net_init();
    devsim::Device dev(devsim::Config{{{"admin", "admin"}}});
    std::chrono::milliseconds told = never;
    if (dev.start() != 0) {
        vcx_testing::Recorder rec;
        vcx_conn* c = vcx_net_dev_login("127.0.0.1", dev.port(), "admin", "admin", 10, &rec,
                                        vcx_testing::Recorder::cb);
        if (rec.wait(1, 0)) {
            // A packet past the receive buffer: the library drops the connection.
            auto at = std::chrono::steady_clock::now();
            dev.push_text(std::string(VX_IO_RBUF_SIZE + 1024, ' '));
            // Either form of the loss event counts. The wait goes on to twice the limit so that a
            // late notice is reported with its real time: one after 5 s fails as about 5000 ms,
            // not as never told.
            if (wait_until([&] { return rec.count(2, 0) + rec.count(2, -1) > 0; }, kToldWithin * 2))
                told = since(at);
        }
        vcx_net_logout(c);
    }
    dev.stop();
    vcx_net_uninit();
    return told;
}

std::chrono::milliseconds vyr_closed(int protocol) {
    std::chrono::milliseconds told(kToldWithin * 2);
    with_vyr_login(protocol, [&](vyrsim::Sim& sim, int h, VyrEvents& events) {
        // An answer whose length passes every bound: the library closes the connection.
        sim.SetFault(vyrsim::Fault::kOversize);
        auto at = std::chrono::steady_clock::now();
        // The result is ignored: the read only provokes the oversized answer. The clock already
        // runs, so time spent inside this call counts too.
        vyr_read(h);
        if (wait_until([&] { return events.Count(ZOLT_EV_LOGIN_FAIL) > 0; }, kToldWithin * 2))
            told = since(at);
    });
    return told;
}

// Here the fault hits the stream's connection, so the loss is expected as a stream event and not
// as a failed log-in.
std::chrono::milliseconds vyr_stream_closed() {
    std::chrono::milliseconds told(kToldWithin * 2);
    with_vyr_login(ZOLT_PROTOCOL_BINARY, [&](vyrsim::Sim& sim, int h, VyrEvents& events) {
        std::atomic<int> frames{0};
        // The lambda captures nothing, so it converts to the plain callback the library takes; the
        // counter travels through the user pointer instead.
        auto on_frame = [](int, void*, int, void* user) {
            ++*static_cast<std::atomic<int>*>(user);
            return 0;
        };
        int out = 0;
        int s = ZoltStreamOpen(h, 0, 0, 0, on_frame, &frames, &out);
        // A first frame proves that the stream works before the fault is set, so the failure
        // measured is the one caused by the bad header.
        if (s > 0 && wait_until([&] { return frames.load() > 0; })) {
            // A frame header of another magic: the library closes the stream's connection.
            sim.SetFault(vyrsim::Fault::kBadFrame);
            auto at = std::chrono::steady_clock::now();
            if (wait_until([&] { return events.Count(ZOLT_EV_STREAM_FAIL) > 0; }, kToldWithin * 2))
                told = since(at);
        }
        // Closed before frames goes out of scope, since the stream's callback writes to it.
        if (s > 0) ZoltStreamClose(s);
    });
    return told;
}

std::chrono::milliseconds glink_media_closed() {
    std::chrono::milliseconds told(kToldWithin * 2);
    auto transport = std::make_shared<glnk::MemoryTransport>();
    glnk::set_default_transport(transport);
    GlinkCamera camera(true);
    glnk::Device device(transport, kGlinkCamera, &camera);
    GlinkEvents events;
    if (device.Start("") == 0) {
        // Taken before the channel is made, because the fault comes by itself with the tenth
        // picture. The time told therefore includes the log-in and the first pictures, and errs on
        // the strict side.
        auto at = std::chrono::steady_clock::now();
        // The returned false needs no check: if the channel is not authorized, told keeps its 8 s
        // and the test fails.
        with_glink_channel(2, &events, [&](glnk_channel_t) {
            // The tenth picture passes the bound: the media channel refuses it.
            if (wait_until([&] { return events.disconnected.load() > 0; }, kToldWithin * 2))
                told = since(at);
        });
        device.Stop();
    }
    glnk::set_default_transport(nullptr);
    return told;
}

struct Closer {
    const char* name;
    ClosedRun run;
};

// Each entry provokes a different refusal in the client. The names go into the test names
// unchanged.
const Closer kClosers[] = {
    {"OwnProtocolPacketPastTheBuffer", own_protocol_closed},
    {"VyrXmlAnswerPastTheBound", [] { return vyr_closed(ZOLT_PROTOCOL_XML); }},
    {"VyrBinaryAnswerPastTheBound", [] { return vyr_closed(ZOLT_PROTOCOL_BINARY); }},
    {"VyrBinaryStreamFrameOfAnotherMagic", vyr_stream_closed},
    {"GlinkMediaPicturePastTheBound", glink_media_closed},
};

void PrintTo(const Closer& c, std::ostream* os) { *os << c.name; }

class ClosedByTheLibrary : public testing::TestWithParam<Closer> {};

// A run that was never told returns 8000 ms and fails against the limit of 4000.
TEST_P(ClosedByTheLibrary, IsToldAtOnce) {
    std::chrono::milliseconds told = GetParam().run();
    EXPECT_LT(told, std::chrono::milliseconds(kToldWithin))
        << "told after " << told.count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Clients, ClosedByTheLibrary, testing::ValuesIn(kClosers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
