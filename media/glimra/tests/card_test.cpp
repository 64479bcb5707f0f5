#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "direct_d3d.h"
#include "display_log.h"
#include "glimra.h"
#include "mem_surface.h"
#include "video_show.h"
#include "test_util.h"
#include "window/testing/placed_window.h"
#include "yuv_convert.h"
#include "base/log_sink.h"
#include "base/testing/call_elsewhere.h"

namespace glimra {
namespace {

using window::RecordingWindow;

// A 320x240 picture of four flat quadrants, so scaled pixels away from the
// quadrant borders keep their exact colour.
struct Quadrants {
    static constexpr int W = 320, H = 240;
    static constexpr uint8_t kYuv[4][3] = {
        {81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {180, 100, 150}};
    std::vector<uint8_t> y, u, v;
    Quadrants() : y(W * H), u(W * H / 4), v(W * H / 4) {
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x) {
                int q = (r >= H / 2) * 2 + (x >= W / 2);
                y[r * W + x] = kYuv[q][0];
                if (r % 2 == 0 && x % 2 == 0) {
                    u[(r / 2) * (W / 2) + x / 2] = kYuv[q][1];
                    v[(r / 2) * (W / 2) + x / 2] = kYuv[q][2];
                }
            }
    }
    static uint32_t colour(int q) { return yuv_to_rgb32_pixel(kYuv[q][0], kYuv[q][1], kYuv[q][2]); }
};

bool near(uint32_t a, uint32_t b, int tol) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tol) return false;
    return true;
}

struct Card : ::testing::Test {
    void SetUp() override {
        dir = test::scratch_dir();
        display_log_set_path(dir + "/Glimra.log");
    }
    void TearDown() override {
        display_log_set_path("");
        test::run("rm -rf " + dir);
    }
    std::string dir;
    Quadrants pic;
    RECT src{0, 0, Quadrants::W, Quadrants::H};

    // A 320x240 card of `kind` in a window of that size, which *w keeps.
    IVideoShow* open_card(long kind, std::shared_ptr<RecordingWindow>* w) {
        *w = window::create<RecordingWindow>(window::Size{320, 240});
        return CreateCard(nullptr, 320, 240, kind, 3, (*w)->handle());
    }
    long fill(IVideoShow* card, RECT* dst = nullptr) {
        return FillCardYUV2(card, pic.y.data(), pic.u.data(), pic.v.data(), Quadrants::W, dst,
                            &src);
    }
};

// Checks that `r` (window coordinates) holds the four quadrants, scaled, and
// that everything outside it is black.
void expect_picture_in(const window::Picture& p, const RECT& r, int tol) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    for (int q = 0; q < 4; ++q) {
        int cx = r.left + (2 * (q % 2) + 1) * w / 4, cy = r.top + (2 * (q / 2) + 1) * h / 4;
        EXPECT_TRUE(near(p.at(cx, cy), Quadrants::colour(q), tol))
            << "quadrant " << q << " at " << cx << "," << cy << ": " << std::hex << p.at(cx, cy)
            << " vs " << Quadrants::colour(q);
    }
    EXPECT_NE(p.at(r.left, r.top), 0u);
    EXPECT_NE(p.at(r.right - 1, r.bottom - 1), 0u);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            if (!inside) {
                ASSERT_EQ(p.at(x, y), 0u) << x << "," << y;
            }
        }
}

TEST_F(Card, PicturesReachTheWindowScaledForEachAspectMode) {
    struct Case {
        long kind, mode;
        unsigned long aspect;
        int ww, wh;
        RECT expected;
    } cases[] = {
        {0, 3, 0, 640, 360, {0, 0, 640, 360}},
        {0, 3, 1, 640, 360, {80, 0, 560, 360}},  // picture 4:3
        {0, 3, 2, 400, 400, {0, 50, 400, 350}},  // 4:3
        {0, 3, 3, 400, 400, {0, 87, 400, 313}},  // 16:9
        {0, 3, 3, 640, 360, {0, 0, 640, 360}},
        {0, 3, 5, 400, 400, {0, 0, 400, 400}},   // unknown modes stretch
        {0, 0, 1, 640, 360, {80, 0, 560, 360}},  // RGB surface
        {1, 3, 0, 640, 360, {0, 0, 640, 360}},
        {1, 3, 1, 640, 360, {80, 0, 560, 360}},
        {1, 3, 7, 400, 400, {0, 50, 400, 350}},  // any nonzero mode keeps the aspect
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode << " aspect "
                                        << c.aspect << " window " << c.ww << "x" << c.wh);
        auto w = window::create<RecordingWindow>(window::Size{c.ww, c.wh});
        IVideoShow* card = CreateCard(nullptr, c.ww, c.wh, c.kind, c.mode, w->handle());
        ASSERT_NE(card, nullptr);
        // The picture's own aspect is taken from the picture rectangle known
        // when the mode is set, so fill once before.
        ASSERT_EQ(fill(card), 0);
        SetRateMode(card, c.aspect);
        EXPECT_EQ(GetRateMode(card), c.aspect);
        ASSERT_EQ(fill(card), 0);
        EXPECT_EQ(ShowCard(card), 0);
        auto p = w->last_picture();
        ASSERT_TRUE(p);
        ASSERT_EQ(p->width, c.ww);
        ASSERT_EQ(p->height, c.wh);
        // Software conversion is exact on flat areas; the scaler's own
        // YUV conversion may differ by a level or two.
        expect_picture_in(*p, c.expected, c.kind == 1 ? 1 : 3);
        CloseCard(card);
    }
}

TEST_F(Card, DigitalZoomIsKeptButDoesNotCrop) {
    for (long kind : {0L, 1L}) {
        auto w = window::create<RecordingWindow>(window::Size{320, 240});
        IVideoShow* card = CreateCard(nullptr, 320, 240, kind, 3, w->handle());
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(fill(card), 0);
        auto before = w->last_picture();
        RECT zoom{10, 10, 100, 80};
        EXPECT_EQ(SetDigitalZoom(card, &zoom), 0);
        ASSERT_EQ(fill(card), 0);
        EXPECT_EQ(w->last_picture()->pixels, before->pixels);
        EXPECT_EQ(SetDigitalZoom(card, nullptr), 0);
        CloseCard(card);
    }
}

struct OverlaySeen {
    int calls = 0;
    RECT rect{};
};

int draw_box(HDC dc, RECT* r, void* user) {
    auto* seen = static_cast<OverlaySeen*>(user);
    ++seen->calls;
    seen->rect = *r;
    HGDIOBJ brush = gdi::create_solid_brush(gdi::rgb(255, 255, 255));
    RECT box{100, 60, 140, 100};
    gdi::fill_rect(dc, &box, brush);
    gdi::delete_object(brush);
    return 0;
}

TEST_F(Card, OverlayDrawsOverEachPicture) {
    for (long kind : {0L, 1L}) {
        auto w = window::create<RecordingWindow>(window::Size{640, 480});
        IVideoShow* card = CreateCard(nullptr, 640, 480, kind, 3, w->handle());
        ASSERT_NE(card, nullptr);
        OverlaySeen seen;
        SetCardSurfaceDC_CB(card, draw_box, &seen);
        ASSERT_EQ(fill(card), 0);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.rect.right, Quadrants::W);
        EXPECT_EQ(seen.rect.bottom, Quadrants::H);
        auto p = w->last_picture();
        // The box (picture 100..140 x 60..100) lands doubled in the window.
        EXPECT_EQ(p->at(240, 160), 0xFFFFFFu) << "kind " << kind;
        EXPECT_TRUE(near(p->at(100, 60), Quadrants::colour(0), 3));
        SetCardSurfaceDC_CB(card, nullptr, nullptr);
        ASSERT_EQ(fill(card), 0);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_TRUE(near(w->last_picture()->at(240, 160), Quadrants::colour(0), 3));
        CloseCard(card);
    }
}

struct ShotSeen {
    int calls = 0, type = -1, result = -9;
    std::string path;
};

int on_shot(const char* path, int type, int result, void* user) {
    auto* s = static_cast<ShotSeen*>(user);
    ++s->calls;
    s->type = type;
    s->result = result;
    s->path = path;
    return 0;
}

TEST_F(Card, SnapshotsAreServedByTheNextPlanarFill) {
    for (long kind : {0L, 1L}) {
        SCOPED_TRACE(kind);
        auto w = window::create<RecordingWindow>(window::Size{320, 240});
        IVideoShow* card = CreateCard(nullptr, 320, 240, kind, 3, w->handle());
        ASSERT_NE(card, nullptr);
        std::string jpg = dir + "/shot" + std::to_string(kind) + ".jpg";
        ShotSeen seen;
        CaptureVideo2(card, jpg.c_str(), 1, on_shot, &seen);
        EXPECT_FALSE(test::exists(jpg));
        ASSERT_EQ(fill(card), 0);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.type, 1);
        EXPECT_EQ(seen.result, 0);
        EXPECT_EQ(seen.path, jpg);
        auto j = test::read_file(jpg);
        ASSERT_GT(j.size(), 623u);
        EXPECT_EQ(j[0], 0xFF);
        EXPECT_EQ(j[1], 0xD8);
        ASSERT_EQ(fill(card), 0);
        EXPECT_EQ(seen.calls, 1);  // served once

        // A BMP without callback, after a change of picture size.
        std::string bmp = dir + "/shot" + std::to_string(kind) + ".bmp";
        CaptureVideo(card, bmp.c_str());
        RECT small{0, 0, 160, 120};
        ASSERT_EQ(FillCardYUV2(card, pic.y.data(), pic.u.data(), pic.v.data(), Quadrants::W,
                               nullptr, &small),
                  0);
        auto b = test::read_file(bmp);
        ASSERT_EQ(b.size(), 54u + 160 * 120 * 4);
        int32_t bw, bh;
        std::memcpy(&bw, &b[18], 4);
        std::memcpy(&bh, &b[22], 4);
        EXPECT_EQ(bw, 160);
        EXPECT_EQ(bh, 120);
        // Bottom-up rows: the last row of the file is the picture's top row.
        uint32_t top_left;
        std::memcpy(&top_left, &b[54 + 119 * 160 * 4], 4);
        EXPECT_EQ(top_left, Quadrants::colour(0));

        // A failing path reaches the callback with the system's reason.
        ShotSeen bad;
        CaptureVideo2(card, (dir + "/no/such.jpg").c_str(), 1, on_shot, &bad);
        ASSERT_EQ(fill(card), 0);
        EXPECT_EQ(bad.result, ENOENT);
        CloseCard(card);
    }
}

TEST_F(Card, ReplacedOrUnservedSnapshotsStillReachTheirCaller) {
    for (long kind : {0L, 1L}) {
        SCOPED_TRACE(kind);
        auto w = window::create<RecordingWindow>(window::Size{320, 240});
        IVideoShow* card = CreateCard(nullptr, 320, 240, kind, 3, w->handle());
        ASSERT_NE(card, nullptr);
        ShotSeen first, second, unserved;
        std::string a = dir + "/first" + std::to_string(kind) + ".jpg";
        std::string b = dir + "/second" + std::to_string(kind) + ".jpg";
        CaptureVideo2(card, a.c_str(), 1, on_shot, &first);
        CaptureVideo2(card, b.c_str(), 1, on_shot, &second);
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(first.result, -1);
        EXPECT_EQ(first.path, a);
        ASSERT_EQ(fill(card), 0);
        EXPECT_EQ(second.calls, 1);
        EXPECT_EQ(second.result, 0);
        EXPECT_FALSE(test::exists(a));

        CaptureVideo2(card, (dir + "/never.jpg").c_str(), 1, on_shot, &unserved);
        CloseCard(card);
        EXPECT_EQ(unserved.calls, 1);
        EXPECT_EQ(unserved.result, -1);
    }
}

// The caller's function of a card (an overlay or a snapshot's report) that waits for another
// thread's call on the same card, as a function that hands work to its GUI thread would. The
// call takes the card's lock: it gets through only when the card let go of it to call out.
struct WaitsForItsCard {
    IVideoShow* card = nullptr;
    int calls = 0;
    bool through = true;  // every other thread's call returned while the function waited
    base::testing::CallsElsewhere others;

    void wait_for_other_thread() {
        ++calls;
        int ignored;
        through = through && others.call([c = card] { return int(GetRateMode(c)); },
                                         std::chrono::milliseconds(2000), &ignored);
    }
    static int overlay(HDC, RECT*, void* user) {
        static_cast<WaitsForItsCard*>(user)->wait_for_other_thread();
        return 0;
    }
    static int shot(const char*, int, int, void* user) {
        static_cast<WaitsForItsCard*>(user)->wait_for_other_thread();
        return 0;
    }
};

// Every place a card calls the caller's function runs it with the card's lock let go, so the
// function may wait for another thread's call on its card (and call any export itself): the
// overlay of every fill and of a reset, a snapshot served by a planar or a packed fill, one
// replaced by the next capture, the host's log sink with a line the card writes. With the lock held
// across the call the other thread waits for the function, which waits for it, and the row sees it
// stay out.
TEST_F(Card, EveryCallbackRunsWithTheCardsLockLetGo) {
    const int W = 32, H = 16;
    std::vector<uint32_t> packed(W * H, 0x00336699);
    RECT psrc{0, 0, W, H};
    struct Row {
        const char* what;
        std::vector<long> kinds;
        std::function<void(IVideoShow*, WaitsForItsCard*)> run;
    };
    auto overlay = [](IVideoShow* c, WaitsForItsCard* w) {
        SetCardSurfaceDC_CB(c, &WaitsForItsCard::overlay, w);
    };
    auto planar_fill = [&](IVideoShow* c) { ASSERT_EQ(fill(c), 0); };
    // The host's log sink is the caller's function too.
    auto log_to = [](WaitsForItsCard* w) {
        display_log_set_sink(
            base::make_log_sink([w](const base::LogRecord&) { w->wait_for_other_thread(); }));
    };
    HWND stale;
    {
        auto gone = window::create<RecordingWindow>();
        stale = gone->handle();
    }
    auto packed_fill = [&](IVideoShow* c) {
        ASSERT_EQ(FillCard(c, packed.data(), long(packed.size() * 4), nullptr, &psrc), 0);
    };
    auto capture = [&](IVideoShow* c, WaitsForItsCard* w, const char* name) {
        CaptureVideo2(c, (dir + "/" + name).c_str(), 1, w ? &WaitsForItsCard::shot : nullptr, w);
    };
    const Row rows[] = {
        {"overlay, planar fill",
         {0, 1},
         [&](IVideoShow* c, WaitsForItsCard* w) {
             overlay(c, w);
             planar_fill(c);
         }},
        {"overlay, packed fill",
         {0, 1},
         [&](IVideoShow* c, WaitsForItsCard* w) {
             overlay(c, w);
             packed_fill(c);
         }},
        {"overlay, reset",
         {1},
         [&](IVideoShow* c, WaitsForItsCard* w) {
             planar_fill(c);
             overlay(c, w);
             ResetCard(c);
         }},
        {"snapshot, planar fill",
         {0, 1},
         [&](IVideoShow* c, WaitsForItsCard* w) {
             capture(c, w, "planar.jpg");
             planar_fill(c);
         }},
        {"snapshot, packed fill",
         {0},
         [&](IVideoShow* c, WaitsForItsCard* w) {
             capture(c, w, "packed.bmp");
             packed_fill(c);
         }},
        {"snapshot replaced",
         {0, 1},
         [&](IVideoShow* c, WaitsForItsCard* w) {
             capture(c, w, "first.jpg");
             capture(c, nullptr, "second.jpg");
         }},
        {"log line, a window that is gone",
         {0, 1},
         [&](IVideoShow* c, WaitsForItsCard* w) {
             log_to(w);
             SetCardWnd(c, stale);
             display_log_set_sink(nullptr);
         }},
    };
    for (const Row& r : rows)
        for (long kind : r.kinds) {
            SCOPED_TRACE(testing::Message() << r.what << ", kind " << kind);
            std::shared_ptr<RecordingWindow> w;
            IVideoShow* card = open_card(kind, &w);
            ASSERT_NE(card, nullptr);
            WaitsForItsCard waits;
            waits.card = card;
            r.run(card, &waits);
            waits.others.join();  // a call that waited for the lock has its turn now
            EXPECT_EQ(waits.calls, 1);
            EXPECT_TRUE(waits.through);
            CloseCard(card);
        }
}

// Reports a snapshot, noting whether it came while the overlay that closed its card still ran.
struct ClosedFromItsOverlay {
    IVideoShow* card = nullptr;
    std::string path;
    bool drawing = false;
    int result = -9, reports = 0;
    bool during_overlay = false;

    static int overlay(HDC, RECT*, void* user) {
        auto* self = static_cast<ClosedFromItsOverlay*>(user);
        self->drawing = true;
        // A snapshot the card still holds when it goes is told -1 as it goes.
        CaptureVideo2(self->card, self->path.c_str(), 1, &ClosedFromItsOverlay::shot, self);
        CloseCard(self->card);  // the caller's only reference
        self->drawing = false;
        return 0;
    }
    static int shot(const char*, int, int result, void* user) {
        auto* self = static_cast<ClosedFromItsOverlay*>(user);
        self->result = result;
        ++self->reports;
        self->during_overlay = self->drawing;
        return 0;
    }
};

// The overlay may close its card: the fill holds the card until it returns, so the card goes
// (its pending snapshot told -1) after the overlay, not under the fill's feet.
TEST_F(Card, AnOverlayMayCloseItsCard) {
    for (long kind : {0L, 1L}) {
        SCOPED_TRACE(kind);
        std::shared_ptr<RecordingWindow> w;
        IVideoShow* card = open_card(kind, &w);
        ASSERT_NE(card, nullptr);
        ClosedFromItsOverlay closes;
        closes.card = card;
        closes.path = dir + "/never" + std::to_string(kind) + ".jpg";
        SetCardSurfaceDC_CB(card, &ClosedFromItsOverlay::overlay, &closes);
        EXPECT_EQ(fill(card), 0);
        EXPECT_EQ(closes.reports, 1);
        EXPECT_EQ(closes.result, -1);
        EXPECT_FALSE(closes.during_overlay);
        EXPECT_FALSE(test::exists(closes.path));
    }
}

// Kind 2 keeps no picture of its own to write: a capture is told -1 at once, never left
// waiting.
TEST_F(Card, SurfaceCardTellsACaptureAtOnce) {
    ST_MONITOR_INFO m{};
    m.rcMonitor = RECT{0, 0, 64, 32};
    auto w = window::create<RecordingWindow>(window::Size{64, 32});
    IVideoShow* card = CreateCard(&m, 64, 32, 2, 3, w->handle());
    ASSERT_NE(card, nullptr);
    ShotSeen seen;
    EXPECT_EQ(CaptureVideo2(card, (dir + "/d3d.jpg").c_str(), 1, on_shot, &seen), 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.result, -1);
    CloseCard(card);
}

TEST_F(Card, PackedPicturesAreBoundedByTheirLength) {
    const int W = 64, H = 32;
    RECT psrc{0, 0, W, H};
    std::vector<uint32_t> full(W * H, 0x00336699);
    // Kind 0 in mode 3 keeps a YV12 surface: packed pixels go in converted.
    for (long kind : {0L, 1L}) {
        for (long mode : {0L, 3L}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " mode " << mode);
            auto w = window::create<RecordingWindow>(window::Size{W, H});
            IVideoShow* card = CreateCard(nullptr, W, H, kind, mode, w->handle());
            ASSERT_NE(card, nullptr);
            ASSERT_EQ(FillCard(card, full.data(), long(full.size() * 4), nullptr, &psrc), 0);
            EXPECT_TRUE(near(w->last_picture()->at(W / 2, H / 2), 0x336699, mode == 3 ? 3 : 0));
            // Half a picture: exactly that many bytes exist, the rest stays black.
            std::vector<uint32_t> half(W * H / 2, 0x00FFFFFF);
            ASSERT_EQ(FillCard(card, half.data(), long(half.size() * 4), nullptr, &psrc), 0);
            EXPECT_TRUE(near(w->last_picture()->at(3, 3), 0xFFFFFF, mode == 3 ? 3 : 0));
            EXPECT_TRUE(near(w->last_picture()->at(3, H - 3), 0, mode == 3 ? 3 : 0));
            CloseCard(card);
        }
    }
}

TEST_F(Card, PackedFillsServeBmpOnlyOnKindZero) {
    const int W = 16, H = 8;
    RECT psrc{0, 0, W, H};
    std::vector<uint32_t> px(W * H, 0x00102030);
    for (long kind : {0L, 1L}) {
        auto w = window::create<RecordingWindow>(window::Size{W, H});
        IVideoShow* card = CreateCard(nullptr, W, H, kind, 0, w->handle());
        ShotSeen seen;
        std::string path = dir + "/packed" + std::to_string(kind);
        CaptureVideo2(card, path.c_str(), 1, on_shot, &seen);
        ASSERT_EQ(FillCard(card, px.data(), long(px.size() * 4), nullptr, &psrc), 0);
        if (kind == 0) {
            // Whatever type was asked for, a packed picture gives a BMP.
            EXPECT_EQ(seen.calls, 1);
            EXPECT_EQ(test::read_file(path).size(), 54u + W * H * 4);
        } else {
            EXPECT_EQ(seen.calls, 0);  // stays pending until a planar fill
            EXPECT_FALSE(test::exists(path));
            ASSERT_EQ(fill(card), 0);
            EXPECT_EQ(seen.calls, 1);
        }
        CloseCard(card);
    }
}

TEST_F(Card, ResetRefreshAndUnsupportedOperations) {
    auto w = window::create<RecordingWindow>(window::Size{320, 240});
    IVideoShow* k0 = CreateCard(nullptr, 320, 240, 0, 3, w->handle());
    ASSERT_NE(k0, nullptr);
    EXPECT_EQ(RefreshCard(k0), 0);  // nothing shown yet
    EXPECT_EQ(w->picture_count(), 0u);
    ASSERT_EQ(FillCardYUV(k0, pic.y.data(), pic.u.data(), pic.v.data(), nullptr, &src), 0);
    size_t shown = w->picture_count();
    EXPECT_EQ(RefreshCard(k0), 1);
    EXPECT_EQ(w->picture_count(), shown + 1);
    ResetCard(k0);
    for (uint32_t px : w->last_picture()->pixels) ASSERT_EQ(px, 0u);
    EXPECT_EQ(RefreshCard(k0), 0);
    CloseCard(k0);

    auto w1 = window::create<RecordingWindow>(window::Size{320, 240});
    IVideoShow* k1 = CreateCard(nullptr, 320, 240, 1, 3, w1->handle());
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(FillCardYUV(k1, pic.y.data(), pic.u.data(), pic.v.data(), nullptr, &src), -1);
    EXPECT_EQ(w1->picture_count(), 0u);
    ASSERT_EQ(fill(k1), 0);
    ResetCard(k1);
    for (uint32_t px : w1->last_picture()->pixels) ASSERT_EQ(px, 0u);
    EXPECT_EQ(RefreshCard(k1), 0);
    EXPECT_EQ(GetD3DDevice2(k1), nullptr);
    // Without planes the surface is cleared.
    ASSERT_EQ(FillCardYUV2(k1, nullptr, nullptr, nullptr, 320, nullptr, &src), 0);
    for (uint32_t px : w1->last_picture()->pixels) ASSERT_EQ(px, 0u);
    CloseCard(k1);
}

TEST_F(Card, CardsWithoutWindowNeedADestination) {
    for (long kind : {0L, 1L}) {
        IVideoShow* card = CreateCard(nullptr, 320, 240, kind, 3, nullptr);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(fill(card), -1);
        RECT dst{0, 0, 160, 120};
        EXPECT_EQ(fill(card, &dst), 0);
        EXPECT_EQ(FillCardYUV2(card, pic.y.data(), pic.u.data(), pic.v.data(), 320, &dst, nullptr),
                  -1);
        // A pitch narrower than the picture, or a picture starting before the planes.
        EXPECT_EQ(FillCardYUV2(card, pic.y.data(), pic.u.data(), pic.v.data(), 319, &dst, &src),
                  -1);
        RECT before{-2, 0, 318, 240};
        EXPECT_EQ(FillCardYUV2(card, pic.y.data(), pic.u.data(), pic.v.data(), 320, &dst, &before),
                  -1);
        CloseCard(card);
    }
    // A window that is gone: the card is made, and the log says why it is not attached.
    HWND stale;
    {
        auto w = window::create<RecordingWindow>();
        stale = w->handle();
    }
    IVideoShow* card = CreateCard(nullptr, 320, 240, 0, 3, stale);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(SetCardWnd(card, stale), -2);
    CloseCard(card);
    auto log = test::read_file(dir + "/Glimra.log");
    std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("display card set clipping wnd input param error"), std::string::npos);
}

TEST_F(Card, CloseDropsOneReference) {
    auto w = window::create<RecordingWindow>();
    IVideoShow* card = CreateCard(nullptr, 32, 32, 1, 3, w->handle());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->AddRef(), 2);
    EXPECT_EQ(CloseCard(card), 2);  // the count before the drop; still alive
    ASSERT_EQ(fill(card), 0);
    EXPECT_EQ(CloseCard(card), 1);  // the last reference: destroyed
}

TEST_F(Card, CreationFailures) {
    auto w = window::create<RecordingWindow>();
    EXPECT_EQ(CreateCard(nullptr, 0, 240, 0, 3, w->handle()), nullptr);
    EXPECT_EQ(CreateCard(nullptr, 320, -1, 1, 3, w->handle()), nullptr);
    EXPECT_EQ(CreateCard(nullptr, 320, 240, 3, 3, w->handle()), nullptr);
    // Kind 2: no monitor record leaves no adapter; a back buffer that cannot be made fails.
    ST_MONITOR_INFO m{};
    m.rcMonitor = RECT{0, 0, 1920, 1080};
    EXPECT_EQ(CreateCard(nullptr, 320, 240, 2, 3, w->handle()), nullptr);
    EXPECT_EQ(CreateCard(&m, 320, 0, 2, 3, w->handle()), nullptr);
    auto log = test::read_file(dir + "/Glimra.log");
    std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("display card input param error[0, 240]"), std::string::npos);
    EXPECT_NE(text.find("IDirect3D9_CreateDevice failed"), std::string::npos);
}

TEST_F(Card, ConfigurationFromOtherThreadsWhileFilling) {
    for (long kind : {0L, 1L}) {
        auto w = window::create<RecordingWindow>(window::Size{160, 120});
        IVideoShow* card = CreateCard(nullptr, 160, 120, kind, 3, w->handle());
        ASSERT_NE(card, nullptr);
        std::atomic<bool> done{false};
        std::thread other([&] {
            OverlaySeen seen;
            for (unsigned i = 0; !done; ++i) {
                SetRateMode(card, i % 4);
                SetCardSurfaceDC_CB(card, i % 2 ? draw_box : nullptr, &seen);
                RefreshCard(card);
                if (i % 8 == 0) ResetCard(card);
                if (i % 16 == 0) SetCardWnd(card, w->handle());
            }
            SetCardSurfaceDC_CB(card, nullptr, nullptr);
        });
        RECT sizes[] = {{0, 0, 320, 240}, {0, 0, 160, 120}, {0, 0, 64, 48}};
        for (int i = 0; i < 150; ++i)
            ASSERT_EQ(FillCardYUV2(card, pic.y.data(), pic.u.data(), pic.v.data(), Quadrants::W,
                                   nullptr, &sizes[i % 3]),
                      0);
        done = true;
        other.join();
        CloseCard(card);
    }
}

struct TwoMonitors : Card {
    void SetUp() override {
        Card::SetUp();
        window::set_monitors(
            {{window::Rect{0, 0, 1920, 1080}, true}, {window::Rect{1920, 0, 3200, 1024}, false}});
    }
    void TearDown() override {
        window::set_monitors({});
        Card::TearDown();
    }
};

TEST_F(TwoMonitors, SoftwareCardDrawsOnlyOnTheWindowsMonitor) {
    // 120 pixels on the first monitor, 280 on the second: the second wins.
    auto w = window::create<window::PlacedWindow>(window::Rect{1800, 0, 2200, 300});
    auto* card = CreateCard(nullptr, 400, 300, 1, 3, w->handle());
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(fill(card), 0);
    auto p = w->last_picture();
    ASSERT_EQ(p->width, 400);
    expect_picture_in(*p, RECT{120, 0, 400, 300}, 1);
    CloseCard(card);
}

// Kind 2: a surface of the card's own device is stretched into the back
// buffer, blue around it, and Show presents the back buffer.
TEST_F(Card, SurfaceCardStretchesItsDevicesSurfacesIntoTheWindow) {
    window::set_monitors({{window::Rect{0, 0, 1920, 1080}, true}});
    ASSERT_EQ(DisplayInit(), 0);
    ST_MONITOR_INFO m[2];
    ASSERT_EQ(DDGetMonitorInfo(m, 2), 2);
    EXPECT_EQ(CreateCard(nullptr, 640, 360, 2, 3, nullptr), nullptr);  // no adapter to use
    auto w = window::create<RecordingWindow>(window::Size{640, 360});
    IVideoShow* card = CreateCard(&m[1], 640, 360, 2, 3, w->handle());
    ASSERT_NE(card, nullptr);
    auto* device = static_cast<SurfaceDevice*>(GetD3DDevice2(card));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->adapter(), 1);
    EXPECT_EQ(GetRateMode(card), static_cast<unsigned long>(-1));
    DeviceSurface* surface = device->CreateSurface(Quadrants::W, Quadrants::H);
    ASSERT_NE(surface, nullptr);
    for (int r = 0; r < Quadrants::H; ++r) {
        std::memcpy(surface->y() + r * surface->pitch(), pic.y.data() + r * Quadrants::W,
                    Quadrants::W);
        if (r % 2 == 0) {
            std::memcpy(surface->u() + (r / 2) * (surface->pitch() / 2),
                        pic.u.data() + (r / 2) * (Quadrants::W / 2), Quadrants::W / 2);
            std::memcpy(surface->v() + (r / 2) * (surface->pitch() / 2),
                        pic.v.data() + (r / 2) * (Quadrants::W / 2), Quadrants::W / 2);
        }
    }
    const auto* handle = reinterpret_cast<const unsigned char*>(surface);
    RECT dst{40, 20, 600, 340};
    // A pitch wider than the back buffer, another device's surface, a
    // rectangle outside the surface: refused, nothing drawn.
    EXPECT_EQ(FillCardYUV2(card, handle, nullptr, nullptr, 641, &dst, &src), -1);
    SurfaceDevice other;
    ASSERT_TRUE(other.Init(0, 64, 64, nullptr));
    DeviceSurface* foreign = other.CreateSurface(16, 16);
    EXPECT_EQ(FillCardYUV2(card, reinterpret_cast<const unsigned char*>(foreign), nullptr, nullptr,
                           16, &dst, nullptr),
              -1);
    RECT too_big{0, 0, Quadrants::W + 2, Quadrants::H};
    EXPECT_EQ(FillCardYUV2(card, handle, nullptr, nullptr, 320, &dst, &too_big), -1);
    for (uint32_t px : device->BackBuffer()) ASSERT_EQ(px, 0u);

    ASSERT_EQ(FillCardYUV2(card, handle, nullptr, nullptr, 320, &dst, &src), 0);
    ASSERT_EQ(ShowCard(card), 0);
    auto p = w->last_picture();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->width, 640);
    ASSERT_EQ(p->height, 360);
    for (int q = 0; q < 4; ++q) {
        int cx = 40 + (2 * (q % 2) + 1) * 560 / 4, cy = 20 + (2 * (q / 2) + 1) * 320 / 4;
        EXPECT_TRUE(near(p->at(cx, cy), Quadrants::colour(q), 3))
            << "quadrant " << q << ": " << std::hex << p->at(cx, cy);
    }
    EXPECT_EQ(p->at(10, 10) & 0xFFFFFF, 0x0000FFu);  // cleared to blue around the picture
    EXPECT_EQ(p->at(620, 350) & 0xFFFFFF, 0x0000FFu);
    device->DestroySurface(surface);
    EXPECT_EQ(FillCardYUV2(card, handle, nullptr, nullptr, 320, &dst, &src), -1);
    CloseCard(card);
    DisplayUninit();
    window::set_monitors({});
}

// The window's area is drawn straight into the window's picture buffers: a
// drawing that covers part of it keeps the rest as presented last, a new size
// starts black, a picture handed out is never drawn over while it is held.
TEST(PrimarySurfaceTest, DrawsIntoTheWindowsBuffersAndKeepsWhatADrawingLeaves) {
    auto w = window::create<RecordingWindow>(window::Size{8, 6}, 16);
    PrimarySurface screen;
    const window::Rect area{100, 50, 108, 56};
    ASSERT_TRUE(screen.fit(area, w->handle()));
    screen.fill(area, 0x112233);
    ASSERT_TRUE(screen.present(w->handle()));
    auto first = w->last_picture();
    ASSERT_TRUE(first);
    for (uint32_t px : first->pixels) ASSERT_EQ(px, 0x112233u);

    for (int round = 0; round < 6; ++round) {
        screen.fill({102, 51, 104, 53}, 0x445566 + uint32_t(round));
        ASSERT_TRUE(screen.present(w->handle()));
        auto pic = w->last_picture();
        ASSERT_NE(pic, first);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
                ASSERT_EQ(pic->at(x, y), inside ? 0x445566 + uint32_t(round) : 0x112233u)
                    << x << "," << y << " round " << round;
            }
    }
    for (uint32_t px : first->pixels) ASSERT_EQ(px, 0x112233u) << "a held picture was drawn over";

    // Nothing drawn: the last picture again.
    ASSERT_TRUE(screen.present(w->handle()));
    EXPECT_EQ(w->last_picture()->pixels, w->pictures()[w->pictures().size() - 2]->pixels);

    const window::Rect bigger{100, 50, 110, 57};
    ASSERT_TRUE(screen.fit(bigger, w->handle()));
    screen.fill({100, 50, 101, 51}, 0x778899);
    ASSERT_TRUE(screen.present(w->handle()));
    auto grown = w->last_picture();
    ASSERT_EQ(grown->width, 10);
    ASSERT_EQ(grown->height, 7);
    EXPECT_EQ(grown->at(0, 0), 0x778899u);
    for (size_t i = 1; i < grown->pixels.size(); ++i) ASSERT_EQ(grown->pixels[i], 0u) << i;

    w->close();
    screen.fill(bigger, 1);
    EXPECT_FALSE(screen.present(w->handle()));
}

}  // namespace
}  // namespace glimra
