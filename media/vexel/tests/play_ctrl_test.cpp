#include "play_ctrl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "test_support.h"
#include "vidrel.h"
#include "window/testing/recording_window.h"
#include "base/testing/call_elsewhere.h"
#include "base/testing/wait_until.h"

using namespace vexel_test;
namespace fs = std::filesystem;

namespace {

// Events as the play control reports them, with what their pointers showed
// during the call.
struct Events {
    struct Ev {
        int code, flag;
        intptr_t arg;
        void* ptr;
        std::string path;  // record entry path or snapshot path
        PLAYCTRL_WINDOW_EVENT window{};
        uint64_t limit = 0;
        RECT rect{};
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<Ev> list;

    static void cb(int code, int flag, intptr_t arg, void* ptr, void* user) {
        auto* self = static_cast<Events*>(user);
        Ev e{code, flag, arg, ptr, {}, {}, 0};
        if ((code == 3 || code == 4) && ptr) {
            auto* entry = static_cast<PLAYCTRL_RECORD_ENTRY*>(ptr);
            e.path = entry->path;
            e.limit = entry->limit;
        }
        if (code == 1 || code == 7) e.path = reinterpret_cast<const char*>(arg);
        if (code == 5 && ptr) e.rect = *static_cast<RECT*>(ptr);
        if (code == 2) e.window = *reinterpret_cast<PLAYCTRL_WINDOW_EVENT*>(arg);
        std::lock_guard<std::mutex> lock(self->m);
        self->list.push_back(e);
        self->cv.notify_all();
    }
    std::vector<int> codes() {
        std::lock_guard<std::mutex> lock(m);
        std::vector<int> out;
        for (auto& e : list) out.push_back(e.code);
        return out;
    }
    std::vector<Ev> of(int code) {
        std::lock_guard<std::mutex> lock(m);
        std::vector<Ev> out;
        for (auto& e : list)
            if (e.code == code) out.push_back(e);
        return out;
    }
    bool wait(int code, size_t n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] {
            size_t k = 0;
            for (auto& e : list) k += e.code == code;
            return k >= n;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m);
        list.clear();
    }
};

std::vector<uint8_t> stream_header() {
    std::vector<uint8_t> h(ST_STREAM_HEADER_LEN, 0);
    return h;
}

struct Item {
    int kind;  // 0 text, 1 time
    bool visible;
    int x, y;  // pixels, multiples of 16
    std::string text;
};

// A private header of the given magic in front of the payload.
void wrap(Frame& f, uint32_t magic, const std::vector<Item>& items = {}, uint32_t stamp = 0) {
    std::vector<uint8_t> h(20, 0);
    for (const auto& it : items) {
        uint32_t len = it.kind == 1 ? 4 : uint32_t(4 + it.text.size() + 1 + 3) & ~3u;
        uint32_t c = len | (uint32_t(it.kind) << 9) | (uint32_t(it.visible) << 13) |
                     (uint32_t(it.x / 16) << 18) | (uint32_t(it.y / 16) << 25);
        size_t at = h.size();
        h.resize(at + len, 0);
        std::memcpy(&h[at], &c, 4);
        if (it.kind == 0) std::memcpy(&h[at + 4], it.text.data(), it.text.size());
    }
    uint32_t words[4] = {magic, uint32_t(h.size()), 0, stamp};
    std::memcpy(h.data(), words, sizeof words);
    f.payload.insert(f.payload.begin(), h.begin(), h.end());
}

struct Ctrl {
    CVexel* c = new CVexel;
    ~Ctrl() { delete c; }
    CVexel* operator->() { return c; }
};

// The control reports to `ev` and shows its stream in `w`.
bool open_on(Ctrl& ctrl, Events& ev, window::RecordingWindow& w) {
    ctrl->SetEventCallback(&Events::cb, &ev);
    auto hdr = stream_header();
    return ctrl->OpenStream(w.handle(), 1, hdr.data(), int(hdr.size())) == 0;
}

}  // namespace

// The play control strips private headers, shows every picture and records
// what it shows; "HBMS" streams are recorded too.
TEST(PlayCtrl, ShowsAndRecordsStreamsWithAndWithoutPrivateHeaders) {
    struct Case {
        const char* name;
        uint32_t magic;
        uint16_t video, audio;
        const char* vname;
    };
    const Case cases[] = {
        {"plain", 0, NET_DEV_MEDIA_CODEC_H264, NET_DEV_MEDIA_CODEC_G711A, "h264"},
        {"hbms", HBMS_MAGIC, NET_DEV_MEDIA_CODEC_H265, NET_DEV_MEDIA_CODEC_AAC, "hevc"},
        {"msv2", MSV2_MAGIC, NET_DEV_MEDIA_CODEC_H264, NET_DEV_MEDIA_CODEC_AAC, "h264"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = c.video == NET_DEV_MEDIA_CODEC_H264 ? testclips::h264(320, 240)
                                                        : testclips::h265(320, 240);
        auto video = video_frames(clip, c.video, 320, 240);
        auto audio = audio_frames(c.audio);
        if (c.magic) {
            for (auto& f : video) wrap(f, c.magic, {{0, true, 16, 16, "Gate 1"}});
            for (auto& f : audio) wrap(f, c.magic);
        }
        auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
        Events ev;
        Ctrl ctrl;
        ASSERT_TRUE(open_on(ctrl, ev, *w));
        EXPECT_EQ(ctrl->GetPlayType(), 0);
        auto path = (out_dir() / (std::string("ctrl_") + c.name + ".mp4")).string();
        std::vector<char> p(path.begin(), path.end());
        p.push_back(0);
        ASSERT_EQ(ctrl->StartRecord(p.data(), 0, 128, 1, nullptr), 0);
        ASSERT_EQ(ev.of(3).size(), 1u);
        EXPECT_EQ(ev.of(3)[0].arg, reinterpret_cast<intptr_t>(w->handle()));
        EXPECT_EQ(ev.of(3)[0].path, path);
        EXPECT_EQ(ev.of(3)[0].limit, 128ull << 20);
        EXPECT_EQ(ctrl->IsRecording(nullptr), 1);
        for (Frame* f : interleave(video, audio))
            ASSERT_EQ(ctrl->InputData(f->get(), f->total(), 0), 0);
        EXPECT_GE(w->picture_count(), video.size());
        ctrl->StopRecord(w->handle());
        EXPECT_EQ(ctrl->IsRecording(nullptr), 0);
        ASSERT_EQ(ev.of(4).size(), 1u);
        EXPECT_EQ(ev.of(4)[0].path, path);
        ctrl->Close();
        auto closed = ev.of(2);
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].window.window, w->handle());
        EXPECT_EQ(closed[0].window.state, 1);

        auto s = probe(path);
        EXPECT_EQ(s["video"]["codec_name"], c.vname);
        EXPECT_EQ(s["video"]["nb_read_packets"], std::to_string(video.size()));
        EXPECT_EQ(num(s["audio"], "nb_read_packets"), double(audio.size()));
        EXPECT_EQ(decode_errors(path), "");
    }
}

TEST(PlayCtrl, PrivateHeaderLimitsAndCorruptHeaders) {
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    Ctrl ctrl;
    auto hdr = stream_header();
    // Without a stream nothing is taken.
    EXPECT_EQ(ctrl->InputData(video[0].get(), video[0].total(), 0), -1);
    ASSERT_EQ(ctrl->OpenStream(w->handle(), 0, hdr.data(), int(hdr.size())), 0);
    EXPECT_EQ(ctrl->GetPlayType(), 1);
    ctrl->SetAudioMuted(0);
    wrap(video[0], MSV2_MAGIC);
    ASSERT_EQ(ctrl->InputData(video[0].get(), video[0].total(), 0), 0);
    EXPECT_GE(w->picture_count(), 1u);
    // The caller's header keeps its length; the payload moved within its buffer.
    EXPECT_EQ(video[0].header.length, video[0].payload.size());

    uint8_t samples[2017];
    std::memset(samples, 0xD5, sizeof samples);
    for (size_t len : {size_t(2016), size_t(2017)}) {
        Frame a = audio_frame(NET_DEV_MEDIA_CODEC_G711A, samples, len - 20, 0);
        wrap(a, MSV2_MAGIC);
        ASSERT_EQ(a.payload.size(), len);
        EXPECT_EQ(ctrl->InputData(a.get(), a.total(), 0), len == 2016 ? 0 : -1) << len;
    }
    // A header longer than its payload is refused rather than moved.
    Frame bad = video[1];
    wrap(bad, MSV2_MAGIC);
    uint32_t huge = 0x1FF;
    std::memcpy(&bad.payload[4], &huge, 4);
    bad.payload.resize(100);
    EXPECT_EQ(ctrl->InputData(bad.get(), bad.total(), 0), -1);

    // A frame whose payload length runs past the total the caller gave is
    // refused before any byte of it is read or moved.
    Frame lying = video[2];
    wrap(lying, MSV2_MAGIC);
    const auto kept = lying.payload;
    _NET_DEV_MEDIA_FRAME* lf = lying.get();
    EXPECT_EQ(ctrl->InputData(lf, lying.total() - 100, 0), -1);
    EXPECT_EQ(lying.payload, kept);
    lf->length = 16;
    lf->data = nullptr;
    EXPECT_EQ(ctrl->InputData(lf, lying.total(), 0), -1);
}

TEST(PlayCtrl, RecordingEntryPathIsCutOnACharacterBoundary) {
    // The recording entry holds at most 259 bytes of the path. A folder of 201 bytes from the
    // root puts the run of é (two bytes each) that follows it across byte 259, wherever the
    // test runs: beside the test's files when their folder is short enough, else in a short
    // temporary one.
    std::filesystem::path root = out_dir();
    std::string temp;
    if (root.string().size() >= 200) {
        temp = (std::filesystem::temp_directory_path() / "vexel_cut_XXXXXX").string();
        ASSERT_NE(mkdtemp(temp.data()), nullptr);
        root = temp;
    }
    ASSERT_LT(root.string().size(), 200u);
    auto dir = root / std::string(200 - root.string().size(), 'd');
    ASSERT_EQ(dir.string().size(), 201u);
    std::filesystem::create_directories(dir);
    std::string name;
    for (int i = 0; i < 40; ++i) name += "\xC3\xA9";  // é, two bytes each
    const std::string full = (dir / (name + ".mp4")).string();
    ASSERT_GT(full.size(), 259u);
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    Events ev;
    Ctrl ctrl;
    ASSERT_TRUE(open_on(ctrl, ev, *w));
    std::vector<char> p(full.begin(), full.end());
    p.push_back(0);
    ASSERT_EQ(ctrl->StartRecord(p.data(), 0, 128, 1, nullptr), 0);
    ASSERT_EQ(ev.of(3).size(), 1u);
    const std::string cut = ev.of(3)[0].path;
    // Bytes 258 and 259 are an é: it goes whole rather than split.
    EXPECT_EQ(cut, full.substr(0, 258));
    ctrl->Close();
    if (!temp.empty()) std::filesystem::remove_all(temp);
}

// Every pair of limit words the callers of a local recording pass (the device library's
// live pane and playback, the browser control's direct play, the P2P interface) records
// three seconds of pictures until it is stopped, or to its bound: no limit of nothing
// ends a recording at its first frame. The clock runs with the frames.
TEST(PlayCtrl, EveryLimitRecordsUntilItsStopOrItsBound) {
    static uint64_t ticks = 0;
    vexel_set_tick_source([] { return ticks; });
    auto video = video_frames(testclips::h264(320, 240, 3.0), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    ASSERT_EQ(video.size(), 75u);
    struct Row {
        const char* who;
        int kind, limit;
        uint64_t ms_per_frame;  // how far the clock moves with each frame
        size_t recorded;        // frames in the file
        bool stopped_by_bound;
    };
    const Row rows[] = {
        {"live pane and playback export (0, 128)", 0, 128, 40, 75, false},
        {"megabytes, none (0, 0)", 0, 0, 40, 75, false},
        {"megabytes, negative (0, -1)", 0, -1, 40, 75, false},
        {"minutes, none (1, 0): the old playback clip", 1, 0, 40, 75, false},
        {"minutes (1, 30): the playback clip", 1, 30, 40, 75, false},
        {"minutes (1, 60)", 1, 60, 40, 75, false},
        {"no limit (2, 0): the P2P interface", 2, 0, 40, 75, false},
        {"no limit (2, -1): the browser control", 2, -1, 40, 75, false},
        {"one megabyte (0, 1), more than these three seconds", 0, 1, 40, 75, false},
        {"one minute (1, 1) reached at the 61st frame", 1, 1, 1000, 61, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.who);
        auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
        Events ev;
        Ctrl ctrl;
        ASSERT_TRUE(open_on(ctrl, ev, *w));
        const std::string path = (out_dir() / ("limit_" + std::to_string(r.kind) + "_" +
                                               std::to_string(r.limit) + ".mp4"))
                                     .string();
        std::vector<char> p(path.begin(), path.end());
        p.push_back(0);
        ticks = 5000;
        ASSERT_EQ(ctrl->StartRecord(p.data(), r.kind, r.limit, 1, nullptr), 0);
        for (Frame& f : video) {
            ASSERT_EQ(ctrl->InputData(f.get(), f.total(), 0), 0);
            ticks += r.ms_per_frame;
        }
        EXPECT_EQ(ctrl->IsRecording(nullptr), r.stopped_by_bound ? 0 : 1);
        ctrl->StopRecord(nullptr);
        EXPECT_EQ(ev.of(4).size(), 1u);  // one end, by the stop or by the bound
        ctrl->Close();
        auto v = probe(path)["video"];
        EXPECT_EQ(v["nb_read_packets"], std::to_string(r.recorded));
        EXPECT_GE(num(v, "duration"), double(r.recorded - 1) / 25.0 - 0.01);
        std::filesystem::remove(path);
    }
    vexel_set_tick_source(nullptr);
}

TEST(PlayCtrl, RecordingLimitsRefusalsAndRestarts) {
    static uint64_t ticks = 0;
    vexel_set_tick_source([] { return ticks; });
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    auto other = window::create<window::RecordingWindow>(window::Size{160, 120}, 2);
    Events ev;
    Ctrl ctrl;
    ASSERT_TRUE(open_on(ctrl, ev, *w));
    auto path = [](const char* name) {
        static std::vector<std::vector<char>> keep;
        auto s = (out_dir() / name).string();
        keep.emplace_back(s.begin(), s.end());
        keep.back().push_back(0);
        return keep.back().data();
    };

    EXPECT_EQ(ctrl->StartRecord(nullptr, 0, 1, 1, nullptr), PLAYCTRL_ERR_ARG);
    EXPECT_EQ(ctrl->StartRecord(path("type2.mp4"), 0, 1, 2, nullptr), PLAYCTRL_ERR_RECORD);
    EXPECT_TRUE(ev.codes().empty());
    // A file that cannot be made says why (event 7, the system's reason), then ends (4).
    EXPECT_EQ(ctrl->StartRecord(path("no/such/dir.mp4"), 0, 1, 1, nullptr), PLAYCTRL_ERR_RECORD);
    ASSERT_EQ(ev.codes(), (std::vector<int>{7, 4}));
    EXPECT_EQ(ev.of(7)[0].flag, ENOENT);
    EXPECT_EQ(ev.of(7)[0].path, path("no/such/dir.mp4"));
    EXPECT_EQ(ev.of(4)[0].arg, 0);
    EXPECT_EQ(ev.of(4)[0].ptr, nullptr);
    ev.clear();

    // Limits do not wrap in 32 bits; a negative one is none.
    ASSERT_EQ(ctrl->StartRecord(path("big.mp4"), 0, 4096, 1, nullptr), 0);
    EXPECT_EQ(ev.of(3)[0].limit, 4096ull << 20);
    ASSERT_EQ(ctrl->StartRecord(path("endless.mp4"), 0, -1, 1, nullptr), 0);
    EXPECT_EQ(ev.codes(), (std::vector<int>{3, 4, 3}));  // the first file closed before the next
    ev.clear();

    // A file that can no longer be written ends its recording only.
    std::string full = "/dev/full";
    ASSERT_EQ(ctrl->StartRecord(full.data(), 0, 128, 1, nullptr), 0);
    uint8_t alaw[320] = {};
    Frame a = audio_frame(NET_DEV_MEDIA_CODEC_G711A, alaw, sizeof alaw, 0);
    ASSERT_EQ(ctrl->InputData(video[0].get(), video[0].total(), 0), 0);
    ASSERT_EQ(ctrl->InputData(a.get(), a.total(), 0), 0);
    EXPECT_EQ(ctrl->IsRecording(nullptr), 0);
    EXPECT_EQ(ev.codes(), (std::vector<int>{4, 3, 7, 4}));
    EXPECT_EQ(ev.of(7)[0].flag, ENOSPC);
    EXPECT_EQ(ev.of(7)[0].path, full);
    EXPECT_TRUE(fs::exists(full));
    ev.clear();

    // So does a frame the multiplexer refuses (AAC wrapped in ADTS twice, the track's first);
    // the pictures go on being shown, and the file is whole.
    auto aac = audio_frames(NET_DEV_MEDIA_CODEC_AAC);
    aac[0] = nested_adts(aac[0]);
    ASSERT_EQ(ctrl->StartRecord(path("refused.mp4"), 0, 128, 1, nullptr), 0);
    for (Frame* f : interleave(video, aac)) {
        const int rc = ctrl->InputData(f->get(), f->total(), 0);
        if (f->header.frame_type != NET_DEV_MEDIA_FRAME_TYPE_AUDIO) {
            EXPECT_EQ(rc, 0);
        }
    }
    EXPECT_EQ(ctrl->IsRecording(nullptr), 0);
    ASSERT_EQ(ev.codes(), (std::vector<int>{3, 4}));
    EXPECT_EQ(ev.of(4)[0].path, path("refused.mp4"));
    EXPECT_EQ(probe(path("refused.mp4"))["video"]["codec_name"], "h264");
    EXPECT_EQ(decode_errors(path("refused.mp4")), "");
    ev.clear();

    // One minute by the tick count.
    ticks = 1000;
    ASSERT_EQ(ctrl->StartRecord(path("minute.mp4"), 1, 1, 1, nullptr), 0);
    ticks = 1000 + 59999;
    ASSERT_EQ(ctrl->InputData(video[1].get(), video[1].total(), 0), 0);
    EXPECT_EQ(ctrl->IsRecording(nullptr), 1);
    ticks = 1000 + 60000;
    ASSERT_EQ(ctrl->InputData(video[2].get(), video[2].total(), 0), 0);
    EXPECT_EQ(ctrl->IsRecording(nullptr), 0);
    ev.clear();

    // A recording keyed by an extra window ends with that window.
    ASSERT_EQ(ctrl->AddPlayWindow(other->handle(), nullptr), 0);
    ASSERT_EQ(ctrl->StartRecord(path("other.mp4"), 2, 0, 1, other->handle()), 0);
    EXPECT_EQ(ctrl->IsRecording(other->handle()), 1);
    ctrl->RemovePlayWindow(other->handle());
    EXPECT_EQ(ctrl->IsRecording(other->handle()), 0);
    auto stops = ev.of(4);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].arg, reinterpret_cast<intptr_t>(other->handle()));
    auto wins = ev.of(2);
    ASSERT_EQ(wins.size(), 2u);
    EXPECT_EQ(wins[0].window.state, 2);
    EXPECT_EQ(wins[0].window.extra, 1);
    EXPECT_EQ(wins[1].window.state, 3);
    vexel_set_tick_source(nullptr);
}

TEST(PlayCtrl, SnapshotsAreFilesOfThePicture) {
    const struct {
        const char* path;
        int type;
    } types[] = {{"a.bmp", 0}, {"a.BMP", 0}, {"a.Bmp", 1}, {"a.jpg", 1}, {"noext", 1}, {".bmp", 1}};
    for (const auto& t : types) EXPECT_EQ(CVexel::SnapshotType(t.path), t.type) << t.path;

    auto clip = testclips::h264(320, 240);
    auto video = video_frames(clip, NET_DEV_MEDIA_CODEC_H264, 320, 240);
    auto reference = testclips::reference_rgb(clip, 320, 240);
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    Events ev;
    Ctrl ctrl;
    ctrl->SetEventCallback(&Events::cb, &ev);
    auto hdr = stream_header();
    EXPECT_EQ(ctrl->Snapshot(w->handle(), (out_dir() / "early.bmp").c_str()), -1);
    ASSERT_EQ(ctrl->OpenStream(w->handle(), 1, hdr.data(), int(hdr.size())), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(ctrl->InputData(video[i].get(), video[i].total(), 0), 0);

    auto bmp = (out_dir() / "shot.bmp").string();
    auto jpg = (out_dir() / "shot.jpg").string();
    // The display may write a snapshot only when it draws the next picture,
    // and keeps one request per window: take them one by one, feeding the
    // stream a picture at a time until each is reported. The request reaches
    // the display from a thread of its own, which may start late: a picture
    // is fed only once the last one had time to serve it, so the clip's
    // pictures do not run out before the request is there.
    size_t fed = 5;
    auto shoot = [&](HWND window, const std::string& path) {
        size_t had = ev.of(1).size();
        ASSERT_EQ(ctrl->Snapshot(window, path.c_str()), 0);
        auto reported = [&] { return ev.of(1).size() > had; };
        for (; fed < video.size() &&
               !base::testing::wait_until(reported, std::chrono::milliseconds(250));
             ++fed)
            ASSERT_EQ(ctrl->InputData(video[fed].get(), video[fed].total(), 0), 0);
        ASSERT_TRUE(ev.wait(1, had + 1));
    };
    shoot(w->handle(), bmp);
    shoot(w->handle(), jpg);
    shoot(nullptr, (out_dir() / "nowindow.jpg").string());
    // A file the display cannot write says why first (7, the system's reason), then ends (1).
    const std::string unmade = (out_dir() / "no such folder" / "shot.jpg").string();
    shoot(w->handle(), unmade);
    ASSERT_TRUE(ev.wait(1, 4));
    for (const auto& e : ev.of(1)) {
        EXPECT_EQ(e.flag, 1);
        bool ok = e.path == bmp || e.path == jpg;
        EXPECT_EQ(reinterpret_cast<intptr_t>(e.ptr) == 0, ok) << e.path;
        if (e.path == unmade) {
            EXPECT_EQ(reinterpret_cast<intptr_t>(e.ptr), ENOENT);
        }
    }
    ASSERT_EQ(ev.of(7).size(), 1u);
    EXPECT_EQ(ev.of(7)[0].flag, ENOENT);
    EXPECT_EQ(ev.of(7)[0].path, unmade);
    const std::vector<int> codes = ev.codes();
    const auto failed = std::find(codes.begin(), codes.end(), 7);
    ASSERT_NE(failed, codes.end());
    EXPECT_EQ(*(failed + 1), 1);
    EXPECT_EQ(run("djpeg -pnm '" + jpg + "' | head -c 2"), "P6");
    EXPECT_NE(run("djpeg -pnm '" + jpg + "' | head -2").find("320 240"), std::string::npos);

    for (const auto& [file, tolerance] : {std::pair{bmp, 3.0}, std::pair{jpg, 6.0}}) {
        SCOPED_TRACE(file);
        auto raw = run("ffmpeg -nostdin -v error -i '" + file + "' -f rawvideo -pix_fmt bgr0 -");
        ASSERT_EQ(raw.size(), 320u * 240 * 4);
        // The picture shown when the file was written: one of those fed. The
        // display's own JPEG encoder stores the video's studio-range levels
        // (16-235) as they are, so that mapping of the reference counts too.
        double best = 1e9;
        for (bool studio : {false, true}) {
            for (size_t k = 4; k < fed && k < reference.size(); ++k) {
                const auto& ref = reference[k];
                double sum = 0;
                for (size_t i = 0; i < ref.size(); ++i) {
                    for (int c = 0; c < 3; ++c) {
                        int a = uint8_t(raw[i * 4 + c]);
                        int b = (ref[i] >> (8 * c)) & 0xFF;
                        if (studio) b = 16 + b * 219 / 255;
                        sum += std::abs(a - b);
                    }
                }
                best = std::min(best, sum / (ref.size() * 3.0));
            }
        }
        EXPECT_LT(best, tolerance);
    }

    // A snapshot still in flight when the play control goes away is waited
    // for (its thread never runs on a closed channel) and told once, before
    // the close returns.
    ev.clear();
    ASSERT_EQ(ctrl->Snapshot(w->handle(), (out_dir() / "last.jpg").c_str()), 0);
    ctrl->Close();
    EXPECT_EQ(ev.of(1).size(), 1u);
    EXPECT_EQ(ctrl->Snapshot(w->handle(), (out_dir() / "closed.jpg").c_str()), -1);
    // A sound-only channel has no window: the player refuses the snapshot, and that is told.
    ev.clear();
    ASSERT_EQ(ctrl->OpenAudio(1, 8000, 320), 0);
    ASSERT_EQ(ctrl->Snapshot(w->handle(), (out_dir() / "sound.jpg").c_str()), 0);
    ASSERT_TRUE(ev.wait(1, 1));
    EXPECT_NE(reinterpret_cast<intptr_t>(ev.of(1)[0].ptr), 0);
    ctrl->Close();
    EXPECT_EQ(ev.of(1).size(), 1u);
}

namespace {

// Bounding box of the pixels that `match` picks on a 32-bit canvas.
struct Box {
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    int height() const { return bottom - top + 1; }
};

template <class Match>
Box find(const std::vector<uint32_t>& px, int w, int h, Match match, RECT area = {0, 0, 0, 0}) {
    if (area.right == 0) area = {0, 0, w, h};
    Box b;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
            if (!match(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF))) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    }
    return b;
}

bool reddish(int r, int g, int b) { return r > 180 && g < 160 && b < 120; }
bool whitish(int r, int g, int b) { return r > 180 && g > 180 && b > 180; }

}  // namespace

// The overlay text is centred in the picture, in a font that grows with the
// picture's width.
TEST(PlayCtrl, OverlayTextFontFollowsThePictureWidth) {
    const struct {
        int width, height, min_h, max_h;
    } cases[] = {{1920, 1080, 30, 60}, {704, 576, 12, 24}, {352, 288, 5, 12}};
    Ctrl ctrl;
    auto w = window::create<window::RecordingWindow>();
    EXPECT_EQ(ctrl->SetOverlayText(w->handle(), "HHHH"), PLAYCTRL_ERR_DRAW);  // no stream: kept
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<uint32_t> px(size_t(c.width) * c.height, 0);
        HDC dc = gdi::create_dc(px.data(), c.width, c.height, c.width * 4);
        ASSERT_NE(dc, nullptr);
        RECT r{0, 0, c.width, c.height};
        EXPECT_EQ(CVexel::DrawOverlay(dc, &r, ctrl.c), 1);
        gdi::release_dc(dc);
        Box b = find(px, c.width, c.height, reddish);
        ASSERT_FALSE(b.empty());
        EXPECT_GE(b.height(), c.min_h);
        EXPECT_LE(b.height(), c.max_h);
        EXPECT_NEAR((b.left + b.right) / 2.0, c.width / 2.0, 3);
        EXPECT_NEAR((b.top + b.bottom) / 2.0, c.height / 2.0, c.max_h / 2.0);
    }
    // Without text nothing red is drawn.
    ctrl->SetOverlayText(w->handle(), nullptr);
    std::vector<uint32_t> px(352 * 288, 0);
    HDC dc = gdi::create_dc(px.data(), 352, 288, 352 * 4);
    RECT r{0, 0, 352, 288};
    CVexel::DrawOverlay(dc, &r, ctrl.c);
    gdi::release_dc(dc);
    EXPECT_TRUE(find(px, 352, 288, reddish).empty());
}

// The on-screen items of an "HBMS" key frame are drawn where they say, the
// hidden ones not at all; the draw event hands the picture to the caller.
TEST(PlayCtrl, OnScreenItemsAndDrawEvent) {
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    wrap(video[0], HBMS_MAGIC,
         {{0, true, 16, 16, "AB"}, {0, false, 160, 160, "CD"}, {1, true, 16, 192, ""}}, 28800);
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    Events ev;
    Ctrl ctrl;
    ctrl->SetEventCallback(&Events::cb, &ev);
    EXPECT_EQ(ctrl->SetDrawCallback(w->handle(), 1), PLAYCTRL_ERR_DRAW);
    auto hdr = stream_header();
    ASSERT_EQ(ctrl->OpenStream(w->handle(), 1, hdr.data(), int(hdr.size())), 0);
    ASSERT_EQ(ctrl->InputData(video[0].get(), video[0].total(), 0), 0);

    std::vector<uint32_t> px(320 * 240, 0);
    HDC dc = gdi::create_dc(px.data(), 320, 240, 320 * 4);
    RECT r{0, 0, 320, 240};
    CVexel::DrawOverlay(dc, &r, ctrl.c);
    gdi::release_dc(dc);
    EXPECT_FALSE(find(px, 320, 240, whitish, {16, 16, 80, 48}).empty());
    EXPECT_TRUE(find(px, 320, 240, whitish, {150, 150, 320, 190}).empty());
    Box time = find(px, 320, 240, whitish, {0, 190, 320, 240});
    ASSERT_FALSE(time.empty());
    EXPECT_GT(time.right - time.left, 60);  // "1970-01-01 00:00:00"

    ASSERT_EQ(ctrl->SetDrawCallback(w->handle(), 1), 0);
    ASSERT_EQ(ctrl->InputData(video[1].get(), video[1].total(), 0), 0);
    auto draws = ev.of(5);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].arg, 0);
    EXPECT_EQ(draws[0].rect.right, 320);
    EXPECT_EQ(draws[0].rect.bottom, 240);
    ASSERT_EQ(ctrl->SetDrawCallback(w->handle(), 0), 0);
    ASSERT_EQ(ctrl->InputData(video[2].get(), video[2].total(), 0), 0);
    EXPECT_EQ(ev.of(5).size(), 1u);
}

// Extra windows, the mirror that follows its key window, and a recording
// that moves with the role of its window.
TEST(PlayCtrl, WindowsMirrorAndTransfer) {
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    auto main_w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    auto key = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    auto mirror = window::create<window::RecordingWindow>(window::Size{160, 120}, 2);
    auto target = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    Events ev;
    Ctrl ctrl;
    ctrl->SetEventCallback(&Events::cb, &ev);
    PLAYCTRL_VIDEO_INFO info{7, 8, 9};
    ctrl->GetVideoInfo(&info, main_w->handle());
    EXPECT_EQ(info.width, 7);
    EXPECT_EQ(info.aspect_mode, -1);
    EXPECT_EQ(ctrl->AddPlayWindow(key->handle(), nullptr), 0);  // no stream: nothing
    EXPECT_TRUE(ev.codes().empty());
    EXPECT_EQ(ctrl->StartSmooth(), -1);
    EXPECT_EQ(ctrl->InterceptShow(main_w->handle(), 1), -1);

    auto hdr = stream_header();
    ASSERT_EQ(ctrl->OpenStream(main_w->handle(), 1, hdr.data(), int(hdr.size())), 0);
    // Extra windows join once the picture size is known.
    ASSERT_EQ(ctrl->InputData(video[0].get(), video[0].total(), 0), 0);
    ASSERT_EQ(ctrl->AddPlayWindow(key->handle(), nullptr), 0);
    ASSERT_EQ(ctrl->AddPlayWindow(mirror->handle(), key->handle()), 0);
    ASSERT_EQ(ctrl->AddPlayWindow(target->handle(), nullptr), 0);
    std::vector<size_t> before;
    for (auto* win : {main_w.get(), key.get(), mirror.get(), target.get()})
        before.push_back(win->picture_count());
    ASSERT_EQ(ctrl->InputData(video[1].get(), video[1].total(), 0), 0);
    size_t i = 0;
    for (auto* win : {main_w.get(), key.get(), mirror.get(), target.get()})
        EXPECT_EQ(win->picture_count(), before[i++] + 1);
    ctrl->GetVideoInfo(&info, key->handle());
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(ctrl->SetScreenScale(nullptr, 1), PLAYCTRL_ERR_WINDOW);
    EXPECT_EQ(ctrl->SetScreenScale(key->handle(), 1), 0);

    auto path = (out_dir() / "moved.mp4").string();
    std::vector<char> p(path.begin(), path.end());
    p.push_back(0);
    ASSERT_EQ(ctrl->StartRecord(p.data(), 2, 0, 1, key->handle()), 0);
    ASSERT_EQ(ctrl->InputData(video[0].get(), video[0].total(), 0), 0);
    ev.clear();
    RECT zoom{0, 0, 160, 120};
    ctrl->TransferWindow(target->handle(), key->handle(), mirror->handle(), &zoom);
    // The recording moved without closing its file; the mirror follows the target.
    auto codes = ev.codes();
    EXPECT_EQ(codes, (std::vector<int>{4, 3, 6}));
    EXPECT_EQ(ev.of(4)[0].flag, 0);
    EXPECT_EQ(ev.of(3)[0].arg, reinterpret_cast<intptr_t>(target->handle()));
    EXPECT_EQ(ev.of(6)[0].ptr, key->handle());
    EXPECT_EQ(ctrl->IsRecording(target->handle()), 1);
    EXPECT_EQ(ctrl->IsRecording(key->handle()), 0);
    ctrl->GetVideoInfo(&info, target->handle());
    EXPECT_EQ(info.aspect_mode, 1);  // the source's aspect mode came along
    ASSERT_TRUE(mirror->wait_messages(1));
    EXPECT_EQ(
        mirror->messages()[0],
        (window::Message{WM_PLAYCTRL_MIRROR, 0, reinterpret_cast<intptr_t>(target->handle())}));

    // Removing the key window closes the mirror too.
    ctrl->RemovePlayWindow(target->handle());
    ASSERT_TRUE(mirror->wait_messages(2));
    EXPECT_EQ(mirror->messages()[1], (window::Message{WM_PLAYCTRL_MIRROR, 0, 0}));
    size_t mirror_before = mirror->picture_count(), key_before = key->picture_count();
    ASSERT_EQ(ctrl->InputData(video[2].get(), video[2].total(), 0), 0);
    EXPECT_EQ(mirror->picture_count(), mirror_before);
    EXPECT_EQ(key->picture_count(), key_before + 1);
    EXPECT_EQ(probe(path)["video"]["nb_read_packets"], "1");
}

// Every way out of an open releases the player library again.
TEST(PlayCtrl, AudioOnlyAndFileOpensReleaseThePlayer) {
    _NET_DEV_MEDIA_FRAME none{};
    auto library_held = [&] { return QIV_InputData(nullptr, &none, 32) != -1; };
    Ctrl ctrl;
    EXPECT_EQ(ctrl->InputAudio("x", 1, 1, 8000), PLAYCTRL_ERR_ARG);
    ASSERT_EQ(ctrl->OpenAudio(1, 8000, 320), 0);
    EXPECT_EQ(ctrl->GetPlayType(), 3);
    EXPECT_TRUE(library_held());
    uint8_t block[320] = {};
    EXPECT_EQ(ctrl->InputAudio(block, sizeof block, 1, 8000), 0);
    EXPECT_EQ(ctrl->InputAudio(block, 0, 1, 8000), PLAYCTRL_ERR_ARG);
    ctrl->Close();
    EXPECT_FALSE(library_held());

    // A file open over an open channel closes that channel first.
    ASSERT_EQ(ctrl->OpenAudio(1, 8000, 320), 0);
    EXPECT_EQ(ctrl->OpenFile(nullptr, nullptr), PLAYCTRL_ERR_FILE);
    EXPECT_EQ(ctrl->GetPlayType(), 2);
    EXPECT_FALSE(library_held());
    auto w = window::create<window::RecordingWindow>();
    auto hdr = stream_header();
    EXPECT_EQ(ctrl->OpenStream(w->handle(), 1, hdr.data(), 4), PLAYCTRL_ERR_OPEN);
    EXPECT_FALSE(library_held());
    EXPECT_EQ(ctrl->IsAudioMuted(), 1);
    ctrl->SetAudioMuted(0);
    EXPECT_EQ(ctrl->IsAudioMuted(), 0);
    EXPECT_EQ(ctrl->ReservedG(), 1);
    EXPECT_EQ(ctrl->ReservedI(), -1);
}

// Audio reaches the player only while sound is on; every Close turns it off
// again, so a reopened stream starts silent.
TEST(PlayCtrl, AudioIsPlayedOnlyWhileUnmutedAndCloseMutesAgain) {
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    uint8_t block[160];
    std::memset(block, 0xD5, sizeof block);
    // The player's answer shows whether a frame reached it (the player
    // library's audio device is its own, out of this test's sight): audio of
    // a codec it cannot play is refused with -1, and a frame held back is 0.
    Frame a = audio_frame(99, block, sizeof block, 0);
    Ctrl ctrl;
    auto hdr = stream_header();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(ctrl->OpenStream(w->handle(), 1, hdr.data(), int(hdr.size())), 0);
        EXPECT_EQ(ctrl->IsAudioMuted(), 1);
        EXPECT_EQ(ctrl->InputData(a.get(), a.total(), 0), 0);
        ctrl->SetAudioMuted(0);
        EXPECT_EQ(ctrl->InputData(a.get(), a.total(), 0), -1);
        ctrl->Close();
        EXPECT_EQ(ctrl->IsAudioMuted(), 1);
    }
}

// A private header alone (a 20-byte payload) does not make a header stream: a
// 20-byte key frame settles the stream as plain, and later headers stay in
// the payload. One byte more and the header is stripped.
TEST(PlayCtrl, PrivateHeaderNeedsMoreThanTwentyBytesToDecideTheStream) {
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    const struct {
        uint32_t magic;
        size_t first_payload;  // bytes after the 20-byte header of the first frame
        bool stripped;
    } cases[] = {{HBMS_MAGIC, 0, false},
                 {HBMS_MAGIC, 1, true},
                 {MSV2_MAGIC, 0, false},
                 {MSV2_MAGIC, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.magic) + " + " + std::to_string(c.first_payload));
        auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
        Ctrl ctrl;
        auto hdr = stream_header();
        ASSERT_EQ(ctrl->OpenStream(w->handle(), 1, hdr.data(), int(hdr.size())), 0);
        Frame first = video[0];
        first.payload.assign(c.first_payload, 0x65);
        wrap(first, c.magic);
        ASSERT_EQ(first.payload.size(), 20 + c.first_payload);
        ctrl->InputData(first.get(), first.total(), 0);  // the decoder's view of it does not matter
        Frame next = video[0];
        wrap(next, c.magic);
        const auto sent = next.payload;
        ASSERT_EQ(ctrl->InputData(next.get(), next.total(), 0), 0);
        // Stripping moves the payload to the front of the caller's buffer.
        const bool moved = !std::equal(sent.begin(), sent.begin() + 20, next.payload.begin());
        EXPECT_EQ(moved, c.stripped);
        if (c.stripped) {
            EXPECT_TRUE(
                std::equal(video[0].payload.begin(), video[0].payload.end(), next.payload.begin()));
        }
    }
}

// A device that leaves out the audio frame rate: the recording derives it
// from the sample rate and the block length, so 16 kHz audio in 320-byte
// blocks (50 a second) is written as 16 kHz, and 8 kHz in 480-byte blocks as
// 8 kHz. So does a rate that does not fit the frame's sample rate: the stream's first
// frames carry a default (50) before their rate is known, and 128 ms blocks declared so were
// written as 51200 Hz. A stereo block holds half as many samples as bytes.
TEST(PlayCtrl, RecordedAudioRateComesFromTheBlockLengthWhenTheDeviceGivesNoneThatFits) {
    const struct {
        uint8_t khz;
        size_t block;
        int16_t declared;
        const char* rate;
        uint8_t channels = 1;
    } cases[] = {{16, 320, 0, "16000"},   {8, 480, 0, "8000"},    {8, 320, 0, "8000"},
                 {8, 1024, 50, "8000"},   {8, 160, 50, "8000"},   {16, 320, 50, "16000"},
                 {8, 320, 50, "8000", 2}, {8, 320, 0, "8000", 2}, {8, 320, 25, "8000", 2}};
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.khz) + " kHz in " + std::to_string(c.block) + ", " +
                     std::to_string(c.declared) + " a second, " + std::to_string(c.channels) +
                     " channels");
        const double block_s = double(c.block) / c.channels / (c.khz * 1000.0);
        std::vector<uint8_t> samples(c.block, 0xD5);
        std::vector<Frame> audio;
        for (int i = 0; i * block_s < 1.0; ++i) {
            audio.push_back(audio_frame(NET_DEV_MEDIA_CODEC_G711A, samples.data(), c.block,
                                        uint32_t(i * block_s * 1000)));
            media_frame_set_audio_format(audio.back().header, c.khz, 16, c.channels);
            audio.back().header.frame_rate = c.declared;
        }
        auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
        Ctrl ctrl;
        auto hdr = stream_header();
        ASSERT_EQ(ctrl->OpenStream(w->handle(), 1, hdr.data(), int(hdr.size())), 0);
        auto path =
            (out_dir() / ("rate" + std::to_string(c.khz) + "_" + std::to_string(c.block) + "_" +
                          std::to_string(c.declared) + "_" + std::to_string(c.channels) + ".mp4"))
                .string();
        std::vector<char> p(path.begin(), path.end());
        p.push_back(0);
        ASSERT_EQ(ctrl->StartRecord(p.data(), 0, 128, 1, nullptr), 0);
        for (Frame* f : interleave(video, audio))
            ASSERT_EQ(ctrl->InputData(f->get(), f->total(), 0), 0);
        ctrl->Close();
        auto s = probe(path);
        EXPECT_EQ(s["audio"]["sample_rate"], c.rate);
        EXPECT_NEAR(num(s["audio"], "duration"), double(audio.size()) * block_s, 0.05);
    }
}

// The stream worker feeds an "HBMS" stream with audio, the player draws (in
// smooth play on its pacing thread, else on the worker) with the on-screen and
// draw-event routines, and the GUI thread changes windows, text, sound and the
// draw window meanwhile. Under ThreadSanitizer this is the race check of the
// play control; everywhere, nothing may deadlock.
TEST(PlayCtrl, StreamWorkerDrawingAndGuiAtOnce) {
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    for (auto& f : video)
        wrap(f, HBMS_MAGIC, {{0, true, 16, 16, "Gate 1"}, {1, true, 16, 192, ""}});
    const auto wrapped = video;
    uint8_t alaw[160];
    std::memset(alaw, 0xD5, sizeof alaw);
    auto main_w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    auto extra = window::create<window::RecordingWindow>(window::Size{160, 120}, 2);
    Events ev;
    Ctrl ctrl;
    ctrl->SetEventCallback(&Events::cb, &ev);
    auto hdr = stream_header();
    ASSERT_EQ(ctrl->OpenStream(main_w->handle(), 1, hdr.data(), int(hdr.size())), 0);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        uint32_t n = 0;
        while (!stop) {
            for (size_t i = 0; i < video.size() && !stop; ++i, ++n) {
                video[i].payload = wrapped[i].payload;  // stripping moved the last copy
                video[i].header.time_stamp = n * 4;
                EXPECT_EQ(ctrl->InputData(video[i].get(), video[i].total(), 0), 0);
                Frame a = audio_frame(NET_DEV_MEDIA_CODEC_G711A, alaw, sizeof alaw, n * 4);
                wrap(a, HBMS_MAGIC);
                EXPECT_EQ(ctrl->InputData(a.get(), a.total(), 0), 0);
            }
        }
    });
    ASSERT_TRUE(main_w->wait_pictures(1));
    for (int round = 0; round < 40; ++round) {
        if (round % 8 == 0) {
            EXPECT_EQ(ctrl->StartSmooth(), 0);
        } else if (round % 8 == 4) {
            EXPECT_EQ(ctrl->StopSmooth(), 0);
        }
        EXPECT_EQ(ctrl->AddPlayWindow(extra->handle(), nullptr), 0);
        ctrl->SetDrawCallback(round % 2 ? main_w->handle() : extra->handle(), 1);
        ctrl->SetOverlayText(main_w->handle(), round % 3 ? "overlay" : nullptr);
        ctrl->SetAudioMuted(round % 2);
        EXPECT_EQ(ctrl->InterceptShow(extra->handle(), round % 4 == 1), 0);
        PLAYCTRL_VIDEO_INFO info{};
        ctrl->GetVideoInfo(&info, main_w->handle());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (round % 5 == 4) ctrl->RemovePlayWindow(extra->handle());
    }
    // The last round left the draw event on the main window, which the worker still feeds.
    EXPECT_TRUE(base::testing::wait_until(
        [&] { return main_w->picture_count() > 1 && !ev.of(5).empty(); }));
    stop = true;
    worker.join();
    ctrl->Close();
    EXPECT_GT(main_w->picture_count(), 1u);
    EXPECT_FALSE(ev.of(5).empty());
}

// Opens of one play control from two threads: whichever comes last wins and
// the final Close leaves nothing open.
TEST(PlayCtrl, OpensFromTwoThreadsLeaveNothingBehind) {
    _NET_DEV_MEDIA_FRAME none{};
    Ctrl ctrl;
    std::thread files([&] {
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(ctrl->OpenFile(nullptr, nullptr), PLAYCTRL_ERR_FILE);
    });
    for (int i = 0; i < 200; ++i) EXPECT_EQ(ctrl->OpenAudio(1, 8000, 320), 0);
    files.join();
    ctrl->Close();
    EXPECT_EQ(QIV_InputData(nullptr, &none, 32), -1);  // the player library was let go
}

// Events are delivered with no play-control lock held: a recording that stops
// on the stream worker may wait, in its event, for a call the GUI thread makes
// meanwhile. The event carries a copy of the entry, valid during the call.
TEST(PlayCtrl, EventsMayWaitForAnotherThreadsCall) {
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    struct Owner {
        CVexel* ctrl = nullptr;
        std::mutex m;
        std::condition_variable cv;
        bool asked = false, answered = false, gave_up = false;
        std::string path;
        static void cb(int code, int, intptr_t, void* ptr, void* user) {
            auto* self = static_cast<Owner*>(user);
            if (code != PLAYCTRL_EVENT_RECORD_STOP || !ptr) return;
            std::unique_lock<std::mutex> l(self->m);
            self->path = static_cast<PLAYCTRL_RECORD_ENTRY*>(ptr)->path;
            self->asked = true;
            self->cv.notify_all();
            if (!self->cv.wait_for(l, base::testing::kWaitLimit, [&] { return self->answered; }))
                self->gave_up = true;
        }
    } owner;
    Ctrl ctrl;
    owner.ctrl = ctrl.c;
    ctrl->SetEventCallback(&Owner::cb, &owner);
    auto hdr = stream_header();
    ASSERT_EQ(ctrl->OpenStream(w->handle(), 1, hdr.data(), int(hdr.size())), 0);
    auto path = (out_dir() / "event_wait.mp4").string();
    std::vector<char> p(path.begin(), path.end());
    p.push_back(0);
    // Ends at its minute, which the first frame finds passed.
    static uint64_t ticks = 0;
    vexel_set_tick_source([] { return ticks; });
    ticks = 0;
    ASSERT_EQ(ctrl->StartRecord(p.data(), 1, 1, 1, nullptr), 0);
    ticks = 60000;
    bool answered_in_time = false;
    std::thread gui([&] {
        {
            std::unique_lock<std::mutex> l(owner.m);
            if (!owner.cv.wait_for(l, base::testing::kWaitLimit, [&] { return owner.asked; }))
                return;
        }
        const int recording = owner.ctrl->IsRecording(nullptr);  // takes the play-control mutex
        std::lock_guard<std::mutex> l(owner.m);
        answered_in_time = !owner.gave_up && recording == 0;
        owner.answered = true;
        owner.cv.notify_all();
    });
    ASSERT_EQ(ctrl->InputData(video[0].get(), video[0].total(), 0), 0);
    gui.join();
    vexel_set_tick_source(nullptr);
    EXPECT_TRUE(answered_in_time);
    EXPECT_EQ(owner.path, path);
}

namespace {

// The owner of a play control whose event (the first of its code) waits for another thread's
// call on the play control, then starts a local recording itself, as the device library's
// caller may. The default call (the draw event's switch) takes the play control's mutex, then
// the player's channel lock (100 ms at most) and the window's card's lock: with any of them
// held across the event it waits for the event or gives up.
struct WaitsInItsEvent {
    CVexel* ctrl = nullptr;
    HWND window = nullptr;
    int code = 0;
    std::function<int()> operation;  // 0: it did what it should
    std::string record;              // started from the event once the call returned
    std::atomic<int> calls{0}, started{-99};
    std::atomic<bool> through{true}, returned{false};
    std::atomic<intptr_t> result{-99};  // the first event's ptr (a snapshot's result)
    std::atomic<std::thread::id> thread{};
    base::testing::CallsElsewhere others;

    static void cb(int code, int, intptr_t, void* ptr, void* user) {
        auto* self = static_cast<WaitsInItsEvent*>(user);
        if (code != self->code || self->calls++ > 0) return;
        self->result = reinterpret_cast<intptr_t>(ptr);
        self->thread = std::this_thread::get_id();
        int r = -1;
        const bool in_time =
            self->others.call(self->operation, std::chrono::milliseconds(3000), &r);
        self->through = in_time && r == 0;
        // Waited out, the other thread may hold what a start needs until this returns.
        if (in_time && !self->record.empty()) {
            std::vector<char> p(self->record.begin(), self->record.end());
            p.push_back(0);
            self->started = self->ctrl->StartRecord(p.data(), 0, 128, 1, nullptr);
        }
        self->returned = true;
    }
};

}  // namespace

// Every event the player raises inside its drawing or a snapshot's capture comes with no lock of
// the play control, the player or the display held: the snapshot a later one replaced, the one a
// picture served, the draw event; each waits for another thread's call that takes the play
// control's mutex and then the window's card, and then starts a local recording (the calls that
// met across the card's lock and the mutex). A draw event in smooth play waits for a call on
// another thread while a third closes the play control: the close lets go of the mutex before
// it waits for the pacing thread. A snapshot still pending when the channel closes (Close, a
// reopen as sound only or as a file) is told as not taken, once, on the closing thread after
// the mutex and before the close returns.
TEST(PlayCtrl, EventsOfTheDrawingAndTheSnapshotsMayCallAnyOperation) {
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    struct Row {
        const char* what;
        int code;
        bool smooth, record, pictures;  // pictures come after `act`
        std::function<void(CVexel&, HWND)> act;
        // `act` ends the channel: its snapshot's event (-1) came on this thread, once, before
        // `act` returned; the call the event waits for is one that takes the mutex.
        bool closes = false;
    };
    const std::string dir = out_dir().string();
    const Row rows[] = {
        {"snapshot replaced", PLAYCTRL_EVENT_SNAPSHOT, false, true, false,
         [&](CVexel& c, HWND w) {
             EXPECT_EQ(c.Snapshot(w, (dir + "/replaced1.jpg").c_str()), 0);
             EXPECT_EQ(c.Snapshot(w, (dir + "/replaced2.jpg").c_str()), 0);
         }},
        {"snapshot served by a picture", PLAYCTRL_EVENT_SNAPSHOT, false, true, true,
         [&](CVexel& c, HWND w) { EXPECT_EQ(c.Snapshot(w, (dir + "/served.jpg").c_str()), 0); }},
        {"draw event", PLAYCTRL_EVENT_DRAW, false, true, true,
         [](CVexel& c, HWND w) { EXPECT_EQ(c.SetDrawCallback(w, 1), 0); }},
        {"draw event, smooth play, closed meanwhile", PLAYCTRL_EVENT_DRAW, true, false, true,
         [](CVexel& c, HWND w) { EXPECT_EQ(c.SetDrawCallback(w, 1), 0); }},
        {"snapshot pending at Close", PLAYCTRL_EVENT_SNAPSHOT, false, false, false,
         [&](CVexel& c, HWND w) {
             EXPECT_EQ(c.Snapshot(w, (dir + "/at_close.jpg").c_str()), 0);
             c.Close();
         },
         true},
        {"snapshot pending at a reopen as sound only", PLAYCTRL_EVENT_SNAPSHOT, false, false, false,
         [&](CVexel& c, HWND w) {
             EXPECT_EQ(c.Snapshot(w, (dir + "/at_audio.jpg").c_str()), 0);
             EXPECT_EQ(c.OpenAudio(1, 8000, 320), 0);
         },
         true},
        {"snapshot pending at a reopen as a file", PLAYCTRL_EVENT_SNAPSHOT, false, false, false,
         [&](CVexel& c, HWND w) {
             EXPECT_EQ(c.Snapshot(w, (dir + "/at_file.jpg").c_str()), 0);
             EXPECT_EQ(c.OpenFile(nullptr, nullptr), PLAYCTRL_ERR_FILE);
         },
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
        Ctrl ctrl;
        WaitsInItsEvent owner;
        owner.ctrl = ctrl.c;
        owner.window = w->handle();
        owner.code = r.code;
        if (r.record) owner.record = dir + "/from_event.mp4";
        owner.operation = [&] { return owner.ctrl->SetDrawCallback(owner.window, 1); };
        std::atomic<bool> fed{false};
        if (r.smooth) {
            // The close comes once the stream worker has stopped (no call during a close);
            // the mutex is free again once the close has muted the sound.
            ctrl->SetAudioMuted(0);
            owner.operation = [&] {
                if (!base::testing::wait_until([&] { return fed.load(); })) return -1;
                owner.others.start([&] { owner.ctrl->Close(); });
                if (!base::testing::wait_until([&] { return owner.ctrl->IsAudioMuted() == 1; },
                                               std::chrono::milliseconds(1500)))
                    return -1;
                return owner.ctrl->IsRecording(nullptr);
            };
        }
        if (r.closes) owner.operation = [&] { return owner.ctrl->IsRecording(nullptr); };
        ctrl->SetEventCallback(&WaitsInItsEvent::cb, &owner);
        auto hdr = stream_header();
        ASSERT_EQ(ctrl->OpenStream(w->handle(), 1, hdr.data(), int(hdr.size())), 0);
        if (r.smooth) {
            ASSERT_EQ(ctrl->StartSmooth(), 0);
        }
        r.act(*ctrl.c, w->handle());
        if (r.closes) {
            EXPECT_EQ(owner.calls.load(), 1);
            EXPECT_TRUE(owner.returned.load());
            EXPECT_EQ(owner.result.load(), -1);
            EXPECT_EQ(owner.thread.load(), std::this_thread::get_id());
        }
        // A snapshot reaches the display from a thread of its own: a picture at a time, each
        // once the one before had time to serve it.
        for (size_t i = 0; r.pictures && owner.calls == 0 && i < video.size(); ++i) {
            ASSERT_EQ(ctrl->InputData(video[i].get(), video[i].total(), 0), 0);
            base::testing::wait_until([&] { return owner.calls > 0; },
                                      std::chrono::milliseconds(100));
        }
        fed = true;
        EXPECT_TRUE(base::testing::wait_until([&] { return owner.returned.load(); }));
        ctrl->Close();
        owner.others.join();
        EXPECT_TRUE(owner.through);
        if (r.closes) {
            EXPECT_EQ(owner.calls.load(), 1);  // told once
        }
        if (r.record) {
            EXPECT_EQ(owner.started.load(), 0);
        }
    }
}
