// The last release or clean-up of each library of the suite that keeps threads and
// connections, met by a stress round: six threads start and stop what the library runs (log-ins
// and streams, channels, clients, links) at random against the library's test peer, and the
// release comes from the test's thread while they go on. It must return; every start from its
// beginning on is refused; and once it has returned, the process holds no thread or descriptor
// of the library beyond what a first cycle left (the few its header says live until the
// process ends), round after round. The rows: the Vyr SDK (brisel), the Glink client layer
// (platform/glink), the newp2p client (lantra/newp2p), the cloud-device link (cloud/stravik)
// and the P2P session library (luntro, whose release may meet no other call: its round's
// threads end first). The device library's rows are linkard's `NetCuRelease.*`.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/hold_watchdog.h"
#include "base/testing/no_hang.h"
#include "base/testing/process_counts.h"
#include "base/testing/wait_until.h"
#include "brisel.h"
#include "camera.h"
#include "glnk_cclient.h"
#include "glnk_device.h"
#include "glnk_memory_transport.h"
#include "link.h"
#include "luntro.h"
#include "newp2p.h"
#include "np_camera.h"
#include "np_platform.h"
#include "qel_global.h"
#include "sim_device.h"
#include "stravik.h"
#include "test_secrets.h"
#include "testing/test_clips.h"
#include "vx_socket.h"
#include "vyrsim.h"

namespace {

using base::testing::ProcessCounts;
using base::testing::wait_until;
using std::chrono::milliseconds;

// Handles a round's threads share; each is taken out before it is stopped or closed.
template <class H>
class Pool {
public:
    void Put(H h) {
        std::lock_guard<std::mutex> g(lock_);
        items_.push_back(h);
    }
    H Take(std::mt19937& random) {
        std::lock_guard<std::mutex> g(lock_);
        if (items_.empty()) return H{};
        const size_t at = random() % items_.size();
        H h = items_[at];
        items_.erase(items_.begin() + long(at));
        return h;
    }
    H Any(std::mt19937& random) {
        std::lock_guard<std::mutex> g(lock_);
        return items_.empty() ? H{} : items_[random() % items_.size()];
    }
    size_t Size() {
        std::lock_guard<std::mutex> g(lock_);
        return items_.size();
    }
    std::vector<H> TakeAll() {
        std::lock_guard<std::mutex> g(lock_);
        return std::move(items_);
    }

private:
    std::mutex lock_;
    std::vector<H> items_;  // lock_
};

// One library of the table: its peers, its start, one random action of a round's thread, its
// last release, and a start tried after the release began (true when it was accepted).
class Library {
public:
    virtual ~Library() = default;
    virtual bool Peers() = 0;
    virtual bool Start() = 0;
    virtual void Act(std::mt19937& random) = 0;
    virtual void Release() = 0;
    // Called after each release, once the threads that ran at its return have been read.
    virtual void Returned() {}
    virtual bool LateStart() = 0;
    // What a cycle may leave for the rest of the process (from the cycle that first needs it
    // on): threads, sockets, event descriptors.
    struct Few {
        int threads = 0, sockets = 0, events = 0;
    };
    virtual Few Lives() { return {}; }
    // The most a round's thread waits between two actions.
    virtual int PauseMs() { return 10; }
    // False for a library whose release may not meet another call (its header says so): the
    // round's threads end first.
    virtual bool ReleaseAmongStarts() { return true; }
};

// ---- the Vyr SDK ----------------------------------------------------------------------------

class VyrSdk : public Library {
public:
    ~VyrSdk() override { sim_.Stop(); }
    bool Peers() override {
        vyrsim::Options o;
        const std::string clip = testclips::h264(160, 120);
        if (clip.empty()) return false;
        for (const auto& u : testclips::video_units(clip)) o.bin_video.push_back({u.data, u.key});
        o.bin_video_width = 160;
        o.bin_video_height = 120;
        return sim_.Start(o);
    }
    bool Start() override {
        releasing_ = false;
        returned_ = false;
        closing_ = 0;
        return ZoltInit("last-release") == 0;
    }
    void Act(std::mt19937& random) override {
        switch (random() % 7) {
            case 0:
            case 1: {
                const bool binary = random() % 2;
                const int h = LogIn(binary ? ZOLT_PROTOCOL_BINARY : ZOLT_PROTOCOL_XML);
                if (h > 0) logins_.Put(h);
                if (h > 0 && binary) binary_logins_.Put(h);  // may be logged out meanwhile
                break;
            }
            case 2:
                if (const int h = logins_.Take(random)) ZoltLogout(h);
                break;
            case 3:
                if (const int h = logins_.Any(random)) {
                    int out = 0;
                    if (ZoltStreamOpen(h, 0, 0, 0, &OnFrame, nullptr, &out) > 0) streams_.Put(out);
                }
                break;
            case 4:
                if (const int s = streams_.Take(random)) ZoltStreamClose(s);
                break;
            case 5:
                // A stream that closes itself from its first frame, a few a cycle: a binary
                // family's stream, whose frames come on a thread of its own (the XML family's
                // come on the RTSP client's loops, which stay).
                if (const int h = binary_logins_.Any(random); h && closing_.load() < 6) {
                    int out = 0;
                    if (ZoltStreamOpen(h, 0, 0, 0, &OnFrameClosing, this, &out) > 0) ++closing_;
                }
                break;
            default: {
                int out = 0;
                const int s = ZoltMBOpen("127.0.0.1", sim_.options().xml_search_port, &OnFound,
                                         nullptr, ZOLT_PROTOCOL_XML, &out);
                if (s > 0) {
                    ZoltMBSearch(s, 1);
                    ZoltMBClose(s);
                }
                break;
            }
        }
    }
    void Release() override {
        releasing_ = true;
        ZoltCleanup();
        logins_.TakeAll();
        binary_logins_.TakeAll();
        streams_.TakeAll();
    }
    void Returned() override { returned_ = true; }
    bool LateStart() override {
        const int h = LogIn(ZOLT_PROTOCOL_XML);
        if (h > 0) ZoltLogout(h);
        return h > 0;
    }
    // The SDK's copy of the RTSP client keeps its two loops (a thread, an epoll descriptor and
    // a socket pair each), from the first stream on.
    Few Lives() override { return {2, 4, 2}; }
    // Log-ins as fast as the threads can make them (tens of thousands a run kept a cleanup
    // delivering their events for ever).
    int PauseMs() override { return 0; }

private:
    int LogIn(int protocol) {
        const int port =
            protocol == ZOLT_PROTOCOL_XML ? sim_.options().xml_port : sim_.options().bin_port;
        int out = 0;
        return ZoltLogin("127.0.0.1", port, "admin", "secret", 3, &OnEvent, nullptr, protocol, &out,
                         nullptr);
    }
    static int OnEvent(int, int, int, void*, int, void*) { return 0; }
    static int OnFrame(int, void*, int, void*) { return 0; }
    // Closes its own stream (its thread is let go, the cleanup's to wait for) and stays in the
    // frame function until the cleanup waits for the threads let go, or has returned and the
    // threads that ran then were read: a cleanup that does not wait returns while it runs.
    static int OnFrameClosing(int handle, void*, int, void* user) {
        auto* self = static_cast<VyrSdk*>(user);
        if (ZoltStreamClose(handle) != 0) return 0;  // closed already: one hold a stream
        // Hang guards only: a cleanup comes within the round.
        wait_until([&] { return self->releasing_.load(); }, milliseconds(60000));
        wait_until([&] { return self->returned_.load() || brisel::vx_threads().waiting() > 0; },
                   milliseconds(60000));
        return 0;
    }
    static int OnFound(int, int, int, int, void*, void*, int, void*) { return 0; }

    vyrsim::Sim sim_;
    Pool<int> logins_, binary_logins_, streams_;
    std::atomic<int> closing_{0};  // streams that close themselves opened this cycle
    std::atomic<bool> releasing_{false}, returned_{false};
};

// ---- the Glink client layer -----------------------------------------------------------------

const glnk::DeviceSettings kGlinkCamera{"ABCD-000123-XYZWV", "admin",     "secret", "abcd",
                                        "12345678",          "0123456789"};

class GlinkSource : public glnk::DeviceHandler {
public:
    GlnkDeviceInfo Info() override { return GlnkDeviceInfo{}; }
    int Ptz(int, int) override { return 0; }
    glnk::SearchAnswer SearchFiles(const glnk::Search&) override { return {}; }
    std::vector<uint8_t> Format(uint32_t, uint32_t) override {
        return std::vector<uint8_t>(glnk::kFormatSize);
    }
    bool Frame(uint32_t, uint32_t, uint64_t index, glnk::MediaFrame* out) override {
        out->data.assign(64, 1);
        out->key = true;
        out->frame_no = uint32_t(index);
        return true;
    }
    int FrameIntervalMs() override { return 10; }
};

class Glink : public Library {
public:
    ~Glink() override {
        ReleaseChannels();
        if (device_) device_->Stop();
        glnk::set_default_transport(nullptr);
    }
    bool Peers() override {
        transport_ = std::make_shared<glnk::MemoryTransport>();
        glnk::set_default_transport(transport_);
        device_ = std::make_unique<glnk::Device>(transport_, kGlinkCamera, &source_);
        return device_->Start("") == 0;
    }
    bool Start() override {
        ReleaseChannels();  // of the client released before
        glnk_client_callbacks ct{};
        return glnk_cclient_create(&client_, &ct, 0) == 0 &&
               glnk_cclient_init(client_, kGlinkCamera.vendor.c_str(), kGlinkCamera.code.c_str(),
                                 kGlinkCamera.key.c_str(), 1, 2) == 0 &&
               glnk_cclient_start(client_) == 0;
    }
    void Act(std::mt19937& random) override {
        switch (random() % 4) {
            case 0:
            case 1: {
                // A channel made now and started now or by a later action.
                glnk_channel_t ch = nullptr;
                static const glnk_channel_callbacks table{};
                if (glnk_cclient_glnkchannel_create(&ch, client_, &table, nullptr) != 0) break;
                glnk_cclient_glnkchannel_setMetaData(ch, kGlinkCamera.gid.c_str(), "admin",
                                                     "secret", 0, 0, random() % 2 ? 2 : 0);
                if (random() % 2)
                    glnk_cclient_glnkchannel_start(ch);
                else
                    made_.Put(ch);
                channels_.Put(ch);
                break;
            }
            case 2:
                if (glnk_channel_t ch = made_.Take(random)) glnk_cclient_glnkchannel_start(ch);
                break;
            default:
                if (glnk_channel_t ch = channels_.Take(random))
                    glnk_cclient_glnkchannel_release(ch);
                break;
        }
    }
    void Release() override {
        // Channels made just before: their start comes after the release began.
        for (int i = 0; i < 3; ++i) {
            glnk_channel_t ch = nullptr;
            static const glnk_channel_callbacks table{};
            if (glnk_cclient_glnkchannel_create(&ch, client_, &table, nullptr) != 0) continue;
            glnk_cclient_glnkchannel_setMetaData(ch, kGlinkCamera.gid.c_str(), "admin", "secret", 0,
                                                 0, 2);
            late_.Put(ch);  // released by the next start
        }
        glnk_cclient_release(client_);
    }
    bool LateStart() override {
        // A channel made before the release and started after it, or made on the released client.
        thread_local std::mt19937 random(std::random_device{}());
        glnk_channel_t ch = late_.Take(random);
        if (ch) {
            const bool started = glnk_cclient_glnkchannel_start(ch) == 0;
            done_.Put(ch);
            return started;
        }
        static const glnk_channel_callbacks table{};
        return glnk_cclient_glnkchannel_create(&ch, client_, &table, nullptr) == 0;
    }

private:
    void ReleaseChannels() {
        made_.TakeAll();
        for (Pool<glnk_channel_t>* pool : {&channels_, &late_, &done_})
            for (glnk_channel_t ch : pool->TakeAll()) glnk_cclient_glnkchannel_release(ch);
    }

    GlinkSource source_;
    std::shared_ptr<glnk::MemoryTransport> transport_;
    std::unique_ptr<glnk::Device> device_;
    glnk_cclient_t client_ = nullptr;
    // Every channel not yet released; those made but not started; those made right before the
    // release, and those of them the late starts tried.
    Pool<glnk_channel_t> channels_, made_, late_, done_;
};

// ---- the newp2p client ----------------------------------------------------------------------

class NewP2P : public Library {
public:
    static constexpr const char* kPlatformId = "PLAT-000001-ABCDE";
    static constexpr const char* kCameraId = "QVXA-000501-ABCDE";
    static constexpr const char* kKey = "8133920567";
    ~NewP2P() override {
        if (camera_) camera_->Stop();
        if (platform_) platform_->Stop();
        glnk::set_default_transport(nullptr);
        unsetenv("NEWP2P_CONFIG");
        if (!settings_.empty()) unlink(settings_.c_str());
    }
    bool Peers() override {
        transport_ = std::make_shared<glnk::MemoryTransport>();
        glnk::set_default_transport(transport_);
        settings_ =
            std::string(SUITE_BINARY_DIR) + "/last-release-" + std::to_string(getpid()) + ".ini";
        std::ofstream(settings_) << "platform_id=" << kPlatformId << "\nkey=" << kKey << "\n";
        setenv("NEWP2P_CONFIG", settings_.c_str(), 1);
        platform_ = std::make_unique<newp2psim::Platform>(
            transport_, newp2psim::PlatformConfig{kPlatformId, kKey, {"operator"}});
        newp2psim::CameraConfig cc;
        cc.id = kCameraId;
        cc.user = "admin";
        cc.password = "p2p-pass";
        const std::string clip = testclips::h264(160, 120, 1.0);
        cc.streams[0] = {clip, 160, 120};
        cc.mixed = {clip, 160, 120};
        camera_ = std::make_unique<newp2psim::Camera>(transport_, cc);
        return platform_->Start("") == 0 && camera_->Load() && camera_->Start("") == 0;
    }
    bool Start() override { return NEWP2P_InitClientSDK() == 0; }
    void Act(std::mt19937& random) override {
        if (random() % 3) {
            if (NEWP2P_CONTEXT c = Create()) contexts_.Put(c);
        } else if (NEWP2P_CONTEXT c = contexts_.Take(random)) {
            NEWP2P_ReleaseNewP2P(c);
        }
    }
    void Release() override {
        NEWP2P_CleanupClientSDK();
        contexts_.TakeAll();
    }
    bool LateStart() override {
        NEWP2P_CONTEXT c = Create();
        if (c) NEWP2P_ReleaseNewP2P(c);
        return c != 0;
    }

private:
    NEWP2P_CONTEXT Create() {
        p2p_create_param_t p;
        p.platform_user = "operator";
        p.platform_address = "203.0.113.1";
        p.device_id = kCameraId;
        p.device_user = "admin";
        p.device_password = "p2p-pass";
        p.client_version = "1.0.0.1";
        p.callback = [](HWND, int, p2p_status_t*, void*) {};
        p.context = nullptr;
        return NEWP2P_CreateNewP2P(&p);
    }

    std::string settings_;
    std::shared_ptr<glnk::MemoryTransport> transport_;
    std::unique_ptr<newp2psim::Platform> platform_;
    std::unique_ptr<newp2psim::Camera> camera_;
    Pool<NEWP2P_CONTEXT> contexts_;
};

// ---- the cloud-device link ------------------------------------------------------------------

class CloudLink : public Library {
public:
    ~CloudLink() override {
        if (device_) device_->Stop();
    }
    bool Peers() override {
        camera_ = std::make_unique<kirosim::Camera>(kirosim::Clip{}, kirosim::Camera::Options{});
        kirosim::DeviceConfig config;
        config.device_id = "CAM-1";
        config.lan = {kirosim::ip_of("127.0.0.21"), 0};
        config.lan_user = "user";
        config.lan_pass = "pass";
        device_ = std::make_unique<kirosim::SimDevice>(config, camera_->Handler());
        return device_->Start();
    }
    bool Start() override { return CKiroLIB_StravikInit("127.0.0.2:1", 0, 0) == 0; }
    void Act(std::mt19937& random) override {
        if (random() % 3) {
            stravik_callbacks cb{[](void*) {}, nullptr};
            stravik* h = CKiroLocalInit(this, "CAM-1", "user", "pass", &cb);
            if (!h) return;
            CKiroStartLocalConn(h, "127.0.0.21", device_->LanEndpoint().port);
            links_.Put(h);
        } else if (stravik* h = links_.Take(random)) {
            CKiroClean(h);
        }
    }
    void Release() override {
        CKiroLIB_StravikUnInit();
        links_.TakeAll();
    }
    bool LateStart() override {
        stravik_callbacks cb{[](void*) {}, nullptr};
        stravik* h = CKiroLocalInit(this, "CAM-1", "user", "pass", &cb);
        if (h) CKiroClean(h);
        return h != nullptr;
    }

private:
    stravik_test::TestSecrets secrets_;
    std::unique_ptr<kirosim::Camera> camera_;
    std::unique_ptr<kirosim::SimDevice> device_;
    Pool<stravik*> links_;
};

// ---- the P2P session library ----------------------------------------------------------------

// Its release may not meet another call (luntro.h): the round's connects and listens, to a
// server nobody serves, end before it.
class Luntro : public Library {
public:
    bool Peers() override { return true; }
    bool Start() override {
        static const std::string init = luntro::encode_init_string("1;127.0.0.1") + "-x";
        return P2P_Init(init.c_str(), 4, 8, 128, 0, nullptr) == 0;
    }
    void Act(std::mt19937& random) override {
        char did[32];
        snprintf(did, sizeof did, "ABCD-%06u-EFGH", unsigned(random() % 1000));
        if (random() % 4)
            P2P_Connect(did, 0, 0, 0);
        else
            P2P_Listen(did, 1, 0, 0);  // a second
    }
    void Release() override { P2P_DeInit(); }
    bool LateStart() override { return P2P_Connect("ABCD-000001-EFGH", 0, 0, 0) >= 0; }
    bool ReleaseAmongStarts() override { return false; }
};

// ---- the table ------------------------------------------------------------------------------

enum class Row { VyrSdk, Glink, NewP2P, CloudLink, Luntro };

std::unique_ptr<Library> library_for(Row r) {
    switch (r) {
        case Row::VyrSdk:
            return std::make_unique<VyrSdk>();
        case Row::Glink:
            return std::make_unique<Glink>();
        case Row::NewP2P:
            return std::make_unique<NewP2P>();
        case Row::CloudLink:
            return std::make_unique<CloudLink>();
        case Row::Luntro:
            return std::make_unique<Luntro>();
    }
    return nullptr;
}

int round_ms() {
    const char* env = getenv("LAST_RELEASE_MS");
    return env && atoi(env) > 0 ? atoi(env) : 2000;
}

// The name of the peers' threads (and of theirs: a thread is named as the thread that made it),
// which are not the library's.
constexpr const char* kPeerThreads = "peers";

class LastRelease : public testing::TestWithParam<Row> {
protected:
    // The library started, six threads acting for `ms`, the release while they go on, then
    // starts tried after it began; the threads end once it has returned. `at_return`: the
    // threads that ran when it returned, but the test's own and the peers'.
    void Round(Library& lib, int ms, std::map<int, std::string>* at_return) {
        ASSERT_TRUE(lib.Start());
        std::atomic<bool> stop{false}, releasing{false};
        std::atomic<int> late{0}, tried{0};
        std::atomic<int> own[7] = {int(syscall(SYS_gettid)), 0, 0, 0, 0, 0, 0};
        std::vector<std::jthread> threads;
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&, i] {
                own[i + 1] = int(syscall(SYS_gettid));
                std::mt19937 random(unsigned(i) * 7919u + std::random_device{}());
                while (!stop) {
                    // Once the release returned, every start is refused.
                    if (releasing.load()) {
                        ++tried;
                        if (lib.LateStart()) ++late;
                    } else {
                        lib.Act(random);
                    }
                    if (lib.PauseMs() > 0)
                        std::this_thread::sleep_for(milliseconds(random() % lib.PauseMs()));
                }
            });
        std::this_thread::sleep_for(milliseconds(ms));
        if (!lib.ReleaseAmongStarts()) {
            stop = true;
            threads.clear();
            stop = false;
        }
        const std::map<int, std::string> before_release = base::testing::running_threads();
        {
            base::testing::HoldWatchdog deadline(
                [] {
                    base::testing::fail_and_end(
                        "the release did not return while other threads went on");
                },
                milliseconds(60000));
            lib.Release();
        }
        // At once: a thread the release joined has begun its exit, one it left runs. Of those
        // that ran before it began: the round's actions go on a moment (a search may start
        // as the release returns).
        *at_return = base::testing::running_threads();
        lib.Returned();
        releasing = true;
        for (const std::atomic<int>& tid : own) at_return->erase(tid.load());
        std::erase_if(*at_return, [&](const auto& t) {
            return t.second == kPeerThreads || !before_release.count(t.first);
        });
        if (threads.empty()) {
            for (int i = 0; i < 12; ++i) {
                ++tried;
                if (lib.LateStart()) ++late;
            }
        }
        wait_until([&] { return tried.load() >= 12; });
        stop = true;
        threads.clear();
        EXPECT_EQ(late, 0) << "starts accepted after the release returned";
    }
};

TEST_P(LastRelease, RefusesStartsAndLeavesNothingOfTheLibrary) {
    auto lib = library_for(GetParam());
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_setname_np(pthread_self(), kPeerThreads);
    const bool peers = lib->Peers();
    pthread_setname_np(pthread_self(), name);
    ASSERT_TRUE(peers);
    base::testing::start_sanitizer_threads();  // not the library's
    const ProcessCounts before = base::testing::process_counts();
    // A first cycle: what it leaves lives until the process ends (the library's few).
    std::mt19937 random(1);
    ASSERT_TRUE(lib->Start());
    for (int i = 0; i < 20; ++i) lib->Act(random);
    lib->Release();
    lib->Returned();
    const Library::Few few = lib->Lives();
    ProcessCounts first;
    EXPECT_TRUE(wait_until([&] {
        first = base::testing::process_counts();
        return base::testing::within(first, before, few.threads, few.sockets, few.events);
    })) << "a first cycle left: "
        << base::testing::beyond(first, before);
    for (int round = 0; round < 2 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::map<int, std::string> at_return;
        Round(*lib, round_ms(), &at_return);
        // The library's few may come with a later cycle (its first stream), never more.
        ProcessCounts now;
        EXPECT_TRUE(wait_until(
            [&] {
                now = base::testing::process_counts();
                return base::testing::within(now, before, few.threads, few.sockets, few.events);
            },
            milliseconds(15000)))
            << "left after the release: " << base::testing::beyond(now, first);
        // Counted at the release's return: what ran then and has ended since was the
        // library's and not waited for (what runs on is its few, counted above).
        const std::map<int, std::string> later = base::testing::running_threads();
        for (const auto& [tid, thread] : at_return)
            EXPECT_TRUE(later.count(tid))
                << "thread " << tid << " (" << thread << ") ran on after the release returned";
    }
}

std::string row_name(const testing::TestParamInfo<Row>& info) {
    static const char* const names[] = {"VyrSdk", "Glink", "NewP2P", "CloudLink", "Luntro"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Libraries, LastRelease,
                         testing::Values(Row::VyrSdk, Row::Glink, Row::NewP2P, Row::CloudLink,
                                         Row::Luntro),
                         row_name);

}  // namespace
