// Live video in the grid on a real X server: the simulated device on loopback
// streams a clip through the device manager into a pane's video window; the
// pane shows the stream's pictures (not its background), and a real click on
// its close button stops the stream and frees the channel. Four and sixteen
// panes play at once (four channels of each camera through its one media
// front), and a pane's pixels match ffmpeg's own decode of the clip.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <algorithm>
#include <functional>
#include <thread>

#include "draw_3d_dome.h"
#include "language.h"
#include "live_clip.h"
#include "base/testing/hold_watchdog.h"
#include "media_proxy.h"
#include "mgr_fixture.h"
#include "onvif_sim.h"
#include "rtsp_play_client.h"
#include "testing/test_clips.h"
#include "video_mng_dlg.h"
#include "video_state_shot.h"
#include "ui/testing/x_app.h"

namespace {

std::string g_clips;

// How a camera's RTSP side behaves.
enum class Front { Serves, Refuses, Silent };

// One more simulated camera with its own media front over an RTSP server.
struct ExtraCamera {
    devsim::Device dev;
    devsim::MediaProxy media;
    bool start(uint16_t rtsp_port, Front front = Front::Serves) {
        media.set_silent(front == Front::Silent);
        const uint16_t port =
            front == Front::Refuses ? media.refuse() : media.start(rtsp_port, "h264");
        if (dev.start() == 0 || port == 0) return false;
        _NET_DEV_SERVICECFG ports{dev.port(), port, 80, 1935};
        dev.set_param(5, 0,
                      std::vector<char>(reinterpret_cast<char*>(&ports),
                                        reinterpret_cast<char*>(&ports) + sizeof ports));
        return true;
    }
    ~ExtraCamera() {
        dev.stop();
        media.stop();
    }
};

class LiveGridX : public mgrtest::ManagerTest {
protected:
    static void SetUpTestSuite() {
        g_clips = livetest::ClipFolder();
        ASSERT_FALSE(g_clips.empty());
    }
    void SetUp() override {
        REQUIRE_X_SERVER();
        ASSERT_GT(server.port, 0);
        ASSERT_GT(media.start(uint16_t(server.port), "h264"), 0);
        ManagerTest::SetUp();
        set_media_port(media.port());
        add(1);
        mgr->LoginDevice(1);
        ASSERT_TRUE(wait_state(1, NET_CU_EVENT_LOGGED_IN));
        started_ = true;
    }
    void TearDown() override {
        if (!started_) return;
        ManagerTest::TearDown();
        cameras_.clear();
        media.stop();
    }
    // Camera `id` with its own media front over the RTSP server on rtsp_port,
    // its channels recorded (ChannelID id * 100 + n) and logged in.
    bool AddCamera(int id, uint16_t rtsp_port, int channels = 4, Front front = Front::Serves) {
        cameras_.push_back(std::make_unique<ExtraCamera>());
        if (!cameras_.back()->start(rtsp_port, front)) return false;
        mgr->AddDevice(mgrtest::device_data(id, cameras_.back()->dev.port()));
        for (int ch = 1; ch <= channels; ++ch) mgr->NewChannel(mgrtest::channel_data(id, ch));
        mgr->LoginDevice(id);
        return wait_state(id, NET_CU_EVENT_LOGGED_IN);
    }
    std::vector<std::unique_ptr<ExtraCamera>> cameras_;
    // The grid in its own window at a place of the screen, texts of a language.
    std::unique_ptr<liveview::CVideoMngDlg> OpenGrid(const char* lang, const QRect& at) {
        InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/" + lang + ".xml");
        auto g = std::make_unique<liveview::CVideoMngDlg>(*mgr, "", nullptr);
        g->widget()->setGeometry(at);
        g->widget()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(g->widget()));
        return g;
    }
    // The grid of one pane playing channel 101 of camera 1.
    std::unique_ptr<liveview::CVideoMngDlg> OpenPlayingPane(const char* lang) {
        auto g = OpenGrid(lang, QRect(40, 40, 800, 560));
        CPreviewGrid& grid = g->grid();
        grid.ChangeSplit(1, 0);
        grid.OpenVideo(0, 1, 101);
        for (int i = 0; i < 300 && grid.GetPane(0)->state != kVideoStarted; ++i) QTest::qWait(50);
        return g;
    }
    rtsp_play::Server server{g_clips, "none"};
    devsim::MediaProxy media;
    bool started_ = false;
};

QImage Grab(QWidget* w) { return w->screen()->grabWindow(w->winId()).toImage(); }

// Mean absolute difference per colour byte of two pictures of one size.
double MeanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size() || x.isNull()) return 255;
    int64_t sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c)
            sum += std::abs(qRed(p[c]) - qRed(q[c])) + std::abs(qGreen(p[c]) - qGreen(q[c])) +
                   std::abs(qBlue(p[c]) - qBlue(q[c]));
    }
    return double(sum) / (3.0 * x.width() * x.height());
}

// Distinct colours in the middle of a widget on the screen.
int ColoursIn(QWidget* w) {
    QImage img = w->screen()->grabWindow(w->winId()).toImage();
    QSet<QRgb> seen;
    for (int y = img.height() / 4; y < img.height() * 3 / 4; y += 3)
        for (int x = img.width() / 4; x < img.width() * 3 / 4; x += 3) seen.insert(img.pixel(x, y));
    return int(seen.size());
}

}  // namespace

// A pane whose picture does not come says so in the program's language, and stops saying
// it when the picture comes. Two cameras that say nothing of it (the panes' own wait): one
// whose RTSP port refuses every connection, one whose RTSP server answers PLAY and sends
// nothing; then the port takes connections and the server sends. A third pane plays until
// the library's word that its stream has no media (the stream callback's error) comes: it
// says so at once, until its stream, opened again, plays. The own wait is the grid's
// (seconds, CPreviewGrid::kNoVideoMs): the test waits it out once for both panes.
TEST_F(LiveGridX, APaneWhosePictureDoesNotComeSaysSoInItsLanguage) {
    ASSERT_TRUE(AddCamera(2, uint16_t(server.port), 1, Front::Refuses));
    ASSERT_TRUE(AddCamera(3, uint16_t(server.port), 1, Front::Silent));
    auto g = OpenGrid("ENU", QRect(40, 40, 800, 560));
    CPreviewGrid& grid = g->grid();
    grid.OpenVideo(0, 2, 201);
    grid.OpenVideo(1, 3, 301);
    auto video = [&](int pane) {
        return g->pane_window(grid.GetPane(pane)->slot).video().widget();
    };
    using namespace videoshot;
    auto says = [&](int pane, const std::string& text) { return Says(video(pane), text); };
    auto plays = [&](int pane) {
        return grid.GetPane(pane)->state == kVideoStarted && ShowsPictures(video(pane));
    };
    const QString gallery = QString(SUITE_BINARY_DIR) + "/liveview_gallery/";
    QDir().mkpath(gallery);
    for (const char* lang : {"ENU", "CHS"}) {
        SCOPED_TRACE(lang);
        InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/" + lang + ".xml");
        const std::string text = GetXmlString(VideoStateText(kVideoNoVideo));
        for (int pane : {0, 1}) {
            video(pane)->update();
            EXPECT_TRUE(QTest::qWaitFor([&] { return says(pane, text); }, 60000))
                << "pane " << pane << " in state " << grid.GetPane(pane)->state << " shows "
                << PixelsApart(OnScreen(video(pane)), StateText(video(pane), text))
                << " pixels apart from the text";
            // The measure tells the text from the empty pane.
            EXPECT_GT(PixelsApart(StateText(video(pane), ""), StateText(video(pane), text)), 200);
        }
        Grab(g->widget()).save(gallery + "no_video_" + lang + ".png");
    }
    InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/ENU.xml");
    const std::string text = GetXmlString(VideoStateText(kVideoNoVideo));
    ASSERT_GT(cameras_[0]->media.start(uint16_t(server.port), "h264"), 0);
    cameras_[1]->media.set_silent(false);
    for (int pane : {0, 1}) {
        SCOPED_TRACE(pane);
        EXPECT_TRUE(QTest::qWaitFor([&] { return plays(pane); }, 120000))
            << "state " << grid.GetPane(pane)->state;
        EXPECT_EQ(PaneShownState(*grid.GetPane(pane)), kVideoStarted);
    }

    // The library's word on a playing stream.
    grid.OpenVideo(2, 1, 101);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plays(2); }, 30000));
    std::thread([] {
        CLocalDeviceObjMgr::StreamEventCallback(CLocalDeviceObjMgr::ChannelUser(1, 101),
                                                NET_CU_STREAM_ERROR, 0);
    }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return says(2, text); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return plays(2); }, 60000));
}

TEST_F(LiveGridX, ChannelPlaysInItsPaneAndStopsOnClose) {
    for (const char* lang : {"ENU", "CHS"}) {
        SCOPED_TRACE(lang);
        auto g = OpenGrid(lang, QRect(40, 40, 800, 560));
        CPreviewGrid& grid = g->grid();
        QWidget* video = g->pane_window(grid.GetPane(0)->slot).video().widget();
        const int before = ColoursIn(video);  // the plain background
        grid.OpenVideo(0, 1, 101);
        ASSERT_TRUE(grid.GetPane(0)->video_open);
        for (int i = 0; i < 300 && grid.GetPane(0)->state != kVideoStarted; ++i) QTest::qWait(50);
        ASSERT_EQ(grid.GetPane(0)->state, kVideoStarted);
        // Pictures keep arriving until one is shown (the checks below say what was missing).
        int colours = 0;
        (void)QTest::qWaitFor([&] { return (colours = ColoursIn(video)) > 20; },
                              xtest::kInputWaitMs);
        EXPECT_LE(before, 2);
        EXPECT_GT(colours, 20) << "no picture in the pane";
        QDir().mkpath(QString(SUITE_BINARY_DIR) + "/liveview_gallery");
        g->widget()
            ->screen()
            ->grabWindow(g->widget()->winId())
            .save(QString(SUITE_BINARY_DIR) + "/liveview_gallery/live_pane_" + lang + ".png");
        // A real click on the pane's close button.
        QWidget* close =
            g->pane_window(grid.GetPane(0)->slot).item(liveview::CVideoPViewDlg::IDC_CLOSE);
        ASSERT_TRUE(xtest::click(close, close->rect().center()));
        EXPECT_FALSE(grid.GetPane(0)->video_open);
        EXPECT_EQ(grid.GetPane(0)->ChannelID, 0);
        _CHANNEL_INFO__* ch = mgr->FindChannel(101);
        EXPECT_EQ(ch->StreamHandle, 0u);
        EXPECT_EQ(ch->PaneIndex, -1);
    }
}

TEST_F(LiveGridX, FourCamerasPlayInFourPanes) {
    for (int d = 2; d <= 4; ++d) ASSERT_TRUE(AddCamera(d, uint16_t(server.port))) << d;
    auto g = OpenGrid("ENU", QRect(40, 40, 800, 560));
    CPreviewGrid& grid = g->grid();
    for (int d = 1; d <= 4; ++d) grid.OpenVideo(d - 1, d, d * 100 + 1);
    auto all_started = [&] {
        for (int i = 0; i < 4; ++i)
            if (grid.GetPane(i)->state != kVideoStarted) return false;
        return true;
    };
    for (int i = 0; i < 400 && !all_started(); ++i) QTest::qWait(50);
    ASSERT_TRUE(all_started());
    (void)QTest::qWaitFor(  // until each pane shows a picture; the checks below say which not
        [&] {
            for (int i = 0; i < 4; ++i)
                if (ColoursIn(g->pane_window(grid.GetPane(i)->slot).video().widget()) <= 20)
                    return false;
            return true;
        },
        xtest::kInputWaitMs);
    for (int i = 0; i < 4; ++i) {
        QWidget* video = g->pane_window(grid.GetPane(i)->slot).video().widget();
        EXPECT_GT(ColoursIn(video), 20) << "no picture in pane " << i;
    }
    g->widget()
        ->screen()
        ->grabWindow(g->widget()->winId())
        .save(QString(SUITE_BINARY_DIR) + "/liveview_gallery/live_four_panes_ENU.png");
    g.reset();  // stops the four streams
    for (int d = 1; d <= 4; ++d) EXPECT_EQ(mgr->FindChannel(d * 100 + 1)->StreamHandle, 0u) << d;
}

// Sixteen panes at once: four cameras, each with its four channels through its
// one media front (which serves them at the same time), in both languages.
TEST_F(LiveGridX, SixteenPanesPlayAtOnce) {
    for (int d = 2; d <= 4; ++d) ASSERT_TRUE(AddCamera(d, uint16_t(server.port))) << d;
    for (const char* lang : {"ENU", "CHS"}) {
        SCOPED_TRACE(lang);
        auto g = OpenGrid(lang, QRect(20, 20, 980, 720));
        CPreviewGrid& grid = g->grid();
        grid.ChangeSplit(16, 0);
        for (int i = 0; i < 16; ++i) grid.OpenVideo(i, i / 4 + 1, (i / 4 + 1) * 100 + i % 4 + 1);
        auto all_started = [&] {
            for (int i = 0; i < 16; ++i)
                if (grid.GetPane(i)->state != kVideoStarted) return false;
            return true;
        };
        for (int i = 0; i < 600 && !all_started(); ++i) QTest::qWait(50);
        ASSERT_TRUE(all_started());
        EXPECT_EQ(media.sessions() + cameras_[0]->media.sessions(), 8);
        grid.SelectPane(5);
        // Pictures keep arriving; a busy machine may take a while to paint them all.
        for (int i = 0; i < 16; ++i) {
            QWidget* video = g->pane_window(grid.GetPane(i)->slot).video().widget();
            for (int k = 0; k < 100 && ColoursIn(video) <= 20; ++k) QTest::qWait(100);
            EXPECT_GT(ColoursIn(video), 20) << "no picture in pane " << i;
        }
        Grab(g->widget())
            .save(QString(SUITE_BINARY_DIR) + "/liveview_gallery/live_16_panes_" + lang + ".png");
        grid.ChangeSplit(4, 0);
        grid.SelectPane(1);
        QTest::qWait(800);
        Grab(g->widget())
            .save(QString(SUITE_BINARY_DIR) + "/liveview_gallery/live_4_panes_" + lang + ".png");
        g.reset();  // stops all sixteen
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(mgr->FindChannel((i / 4 + 1) * 100 + i % 4 + 1)->StreamHandle, 0u) << i;
    }
}

// The picture in a pane is the clip's: a still clip of colour bars, decoded by
// the program and drawn into the pane, against ffmpeg's decode of the same
// clip scaled to the pane's video window.
TEST_F(LiveGridX, PanePixelsMatchTheClip) {
    const std::string clip =
        testclips::clip("liveview_bars/h264.mkv",
                        "-f lavfi -i smptebars=size=320x240:rate=25 -frames:v 250 -pix_fmt yuv420p "
                        "-c:v libx264 -g 25 -bf 0 -qp 10");
    ASSERT_FALSE(clip.empty());
    const auto frames = testclips::reference_rgb(clip, 320, 240);
    ASSERT_FALSE(frames.empty());
    QImage reference(reinterpret_cast<const uchar*>(frames[0].data()), 320, 240,
                     QImage::Format_RGB32);
    rtsp_play::Server bars{clip.substr(0, clip.rfind('/')), "none"};
    ASSERT_GT(bars.port, 0);
    ASSERT_TRUE(AddCamera(2, uint16_t(bars.port), 1));

    auto g = OpenGrid("ENU", QRect(40, 40, 800, 560));
    CPreviewGrid& grid = g->grid();
    QWidget* video = g->pane_window(grid.GetPane(0)->slot).video().widget();
    const QImage background = Grab(video);
    grid.OpenVideo(0, 2, 201);
    for (int i = 0; i < 300 && grid.GetPane(0)->state != kVideoStarted; ++i) QTest::qWait(50);
    ASSERT_EQ(grid.GetPane(0)->state, kVideoStarted);
    // The clip's picture is drawn once its first frames are decoded.
    QImage shown, expected;
    double diff = 255;
    (void)QTest::qWaitFor(  // the check below says how far off the last one was
        [&] {
            shown = Grab(video);
            expected =
                reference.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            return (diff = MeanDifference(shown, expected)) < 4.0;
        },
        xtest::kInputWaitMs);
    // Scaling filters differ only along the bars' edges.
    EXPECT_LT(diff, 4.0) << "the pane does not show the clip's picture";
    // The measure tells pictures apart: the empty pane and a mirrored
    // picture are far off.
    EXPECT_GT(MeanDifference(background, expected), 30.0);
    EXPECT_GT(MeanDifference(shown.mirrored(true, false), expected), 30.0);
    shown.save(QString(SUITE_BINARY_DIR) + "/liveview_gallery/live_bars_pane.png");
    expected.save(QString(SUITE_BINARY_DIR) + "/liveview_gallery/live_bars_ffmpeg.png");
}

// 3D positioning from the pane's menu: real drags on the live picture, one box
// per orientation; each release sends the command the simulated device
// records (offsets and zoom as the window's size gives them; every orientation
// zooms by its absolute extents). While the button is held, the box is drawn
// on the picture where the mouse drew it (within 2 pixels).
TEST_F(LiveGridX, PositioningBoxesSendTheirPtzCommands) {
    for (const char* lang : {"ENU", "CHS"}) {
        SCOPED_TRACE(lang);
        auto g = OpenPlayingPane(lang);
        CPreviewGrid& grid = g->grid();
        ASSERT_EQ(grid.GetPane(0)->state, kVideoStarted);
        liveview::CVideoPViewDlg& pane = g->pane_window(grid.GetPane(0)->slot);
        QWidget* video = pane.video().widget();
        QTest::qWait(500);

        // The menu entry, chosen with real clicks.
        QStringList right_click = xtest::move_to(video, video->rect().center());
        right_click << "click"
                    << "3";
        ASSERT_TRUE(xtest::xdo_received(right_click, 1));
        QMenu* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(m, nullptr);
        QAction* entry = nullptr;
        for (QAction* a : m->actions())
            if (a->data().toInt() == kPane3D) entry = a;
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isEnabled());
        const QPoint at = m->mapToGlobal(m->actionGeometry(entry).center());
        ASSERT_TRUE(xtest::xdo_received(
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}, 1));
        ASSERT_NE(pane.positioning(), nullptr);
        EXPECT_TRUE(grid.GetPane(0)->positioning_3d);

        const int w = video->width(), h = video->height();
        struct Box {
            const char* name;
            QPoint from, to;
        } boxes[] = {
            {"down-right", {w / 8, h / 8}, {w / 2, h / 3}},
            {"up-left", {w * 3 / 4, h * 3 / 4}, {w / 2, h / 2}},
            {"up-right", {w / 4, h * 7 / 8}, {w * 3 / 4, h / 2}},
            {"down-left", {w * 7 / 8, h / 4}, {w / 3, h * 3 / 4}},
        };
        const size_t before = dev.posts(1004).size();
        size_t n = before;
        for (const Box& b : boxes) {
            SCOPED_TRACE(b.name);
            const QPoint g1 = video->mapToGlobal(b.from), g2 = video->mapToGlobal(b.to);
            const QPoint mid = (g1 + g2) / 2;
            ASSERT_TRUE(xtest::input(
                {"mousemove", QString::number(g1.x()), QString::number(g1.y()), "mousedown", "1"}));
            ASSERT_TRUE(
                xtest::input({"mousemove", QString::number(mid.x()), QString::number(mid.y())}));
            ASSERT_TRUE(
                xtest::input({"mousemove", QString::number(g2.x()), QString::number(g2.y())}));
            // The box on the picture while the button is held: its left and
            // right edges are red across the middle row, its top and bottom
            // across the middle column.
            const int left = std::min(b.from.x(), b.to.x()), right = std::max(b.from.x(), b.to.x());
            const int top = std::min(b.from.y(), b.to.y()), bottom = std::max(b.from.y(), b.to.y());
            auto red_near = [](const QImage& img, int x, int y, bool vertical_edge) {
                for (int d = -2; d <= 2; ++d) {
                    const QColor c =
                        img.pixelColor(vertical_edge ? x + d : x, vertical_edge ? y : y + d);
                    if (c.red() > 180 && c.green() < 90 && c.blue() < 90) return true;
                }
                return false;
            };
            bool drawn = false;
            QImage shot;
            for (int i = 0; i < 40 && !drawn; ++i) {
                QTest::qWait(80);
                shot = Grab(video);
                drawn = red_near(shot, left, (top + bottom) / 2, true) &&
                        red_near(shot, right, (top + bottom) / 2, true) &&
                        red_near(shot, (left + right) / 2, top, false) &&
                        red_near(shot, (left + right) / 2, bottom, false);
            }
            EXPECT_TRUE(drawn) << left << "," << top << " " << right << "," << bottom;
            if (std::string(b.name) == "up-right")
                shot.save(QString(SUITE_BINARY_DIR) + "/liveview_gallery/positioning_box_" + lang +
                          ".png");
            ASSERT_TRUE(xtest::input({"mouseup", "1"}));
            for (int i = 0; i < 60 && dev.posts(1004).size() == n; ++i) QTest::qWait(50);
            ASSERT_EQ(dev.posts(1004).size(), n + 1);
            n++;
            // The body as the device decoded it: Action, Flag, Speed, then the
            // 3D operand (x offset, y offset, zoom), 44 bytes.
            const std::vector<char> body = dev.posts(1004).back();
            ASSERT_EQ(body.size(), 44u);
            auto word = [&body](int i) {
                int32_t v;
                memcpy(&v, body.data() + 4 * i, 4);
                return v;
            };
            _NET_DEV_PTZ_CTRL want{};
            ASSERT_TRUE(CDraw3DDomeCtrl::CalcZoomTarget(b.from.x(), b.from.y(), b.to.x(), b.to.y(),
                                                        unsigned(w), unsigned(h), &want));
            EXPECT_EQ(word(0), 25);
            EXPECT_EQ(word(1), 1);
            EXPECT_EQ(word(2), 50);
            EXPECT_EQ(word(3), int32_t(want.A));
            EXPECT_EQ(word(4), int32_t(want.B));
            EXPECT_EQ(word(5), CDraw3DDomeCtrl::Zoom(want));
            // Every orientation zooms in (tenths: more than 10 for a box smaller than the picture).
            EXPECT_GT(word(5), 10);
        }
        // Closing the video ends 3D positioning and takes the object back.
        grid.CloseVideo(0, false);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return pane.positioning() == nullptr; }, xtest::kInputWaitMs));
    }
}

// The edge zones of a playing pane of a PTZ camera under real pointer moves:
// each zone shows its cursor, a press sends the zone's move and the release one
// stop (the simulated device records both); the centre keeps the arrow and
// sends nothing; leaving the pane with the button held sends one stop and the
// release outside sends nothing more.
TEST_F(LiveGridX, EdgeZonesOfAPlayingPaneSteerTheCamera) {
    // A PTZ camera: bit 0 of the SystemCap its log-in reads.
    std::vector<char> caps(sizeof(_NET_DEV_CAPABILITIES), 0);
    auto* c = reinterpret_cast<_NET_DEV_CAPABILITIES*>(caps.data());
    c->EncChnCount = 4;
    c->StreamCount = 2;
    c->SystemCap = 1;
    dev.set_param(1002, 0, caps);
    mgr->LogoutDevice(1);
    mgr->LoginDevice(1);
    ASSERT_TRUE(wait_state(1, NET_CU_EVENT_LOGGED_IN));

    auto g = OpenPlayingPane("ENU");
    CPreviewGrid& grid = g->grid();
    ASSERT_EQ(grid.GetPane(0)->state, kVideoStarted);
    liveview::CVideoPViewDlg& pane = g->pane_window(grid.GetPane(0)->slot);
    QWidget* video = pane.video().widget();

    auto move = [&](const QPoint& global) {
        return xtest::input(
            {"mousemove", QString::number(global.x()), QString::number(global.y())});
    };
    auto wait_posts = [&](size_t n) {
        for (int i = 0; i < 100 && dev.posts(1004).size() < n; ++i) QTest::qWait(50);
        return dev.posts(1004).size();
    };
    // The record as the device decoded it: Action, Flag, Speed, and zeros after.
    auto expect_command = [&](uint32_t action, uint32_t flag, uint32_t speed) {
        const std::vector<char> body = dev.posts(1004).back();
        ASSERT_EQ(body.size(), 44u);
        uint32_t w[11];
        memcpy(w, body.data(), sizeof w);
        EXPECT_EQ(w[0], action);
        EXPECT_EQ(w[1], flag);
        EXPECT_EQ(w[2], speed);
        for (int i = 3; i < 11; ++i) EXPECT_EQ(w[i], 0u) << "word " << i;
    };
    // Every press and release reached the window (and what it sent, the device).
    auto settle = [&] {
        for (int i = 0; i < 100 && QGuiApplication::mouseButtons() != Qt::NoButton; ++i)
            QTest::qWait(20);
        // The commands go out on the device's PTZ worker: all of them before the read.
        for (int i = 0; i < 100 && !mgr->PtzIdle(); ++i) QTest::qWait(20);
        EXPECT_TRUE(round_trip(1));
    };

    const int w = video->width(), h = video->height();
    struct Zone {
        int zone;
        QPoint at;  // inside the zone, in the video window
        uint32_t action;
    } zones[] = {
        {0, {w / 16, h / 16}, 6},         {1, {w / 16, h / 2}, 2},
        {2, {w / 16, h - h / 16}, 7},     {3, {w / 2, h - h / 16}, 5},
        {4, {w - w / 16, h - h / 16}, 9}, {5, {w - w / 16, h / 2}, 3},
        {6, {w - w / 16, h / 16}, 8},     {7, {w / 2, h / 16}, 4},
    };
    size_t n = dev.posts(1004).size();
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.zone);
        ASSERT_TRUE(move(video->mapToGlobal(z.at)));
        for (int i = 0; i < 100 && pane.cursor_zone() != z.zone; ++i) QTest::qWait(20);
        EXPECT_EQ(pane.cursor_zone(), z.zone);
        EXPECT_EQ(pane.widget()->cursor().shape(), Qt::BitmapCursor);
        ASSERT_TRUE(xtest::input({"mousedown", "1"}));
        ASSERT_EQ(wait_posts(n + 1), n + 1);
        expect_command(z.action, 1, 50);
        ASSERT_TRUE(xtest::input({"mouseup", "1"}));
        ASSERT_EQ(wait_posts(n + 2), n + 2);
        expect_command(z.action, 0, 50);
        n += 2;
    }
    settle();
    EXPECT_EQ(dev.posts(1004).size(), n);

    // The centre: the arrow, and a click sends nothing.
    ASSERT_TRUE(move(video->mapToGlobal(QPoint(w / 2, h / 2))));
    for (int i = 0; i < 100 && pane.cursor_zone() != kZoneCentre; ++i) QTest::qWait(20);
    EXPECT_EQ(pane.cursor_zone(), kZoneCentre);
    EXPECT_EQ(pane.widget()->cursor().shape(), Qt::ArrowCursor);
    ASSERT_TRUE(xtest::xdo_received({"click", "1"}, 1));
    settle();
    EXPECT_EQ(dev.posts(1004).size(), n);

    // Held in the right zone and taken out of the pane: one stop, then nothing.
    ASSERT_TRUE(move(video->mapToGlobal(QPoint(w - w / 16, h / 2))));
    for (int i = 0; i < 100 && pane.cursor_zone() != 5; ++i) QTest::qWait(20);
    ASSERT_TRUE(xtest::input({"mousedown", "1"}));
    ASSERT_EQ(wait_posts(n + 1), n + 1);
    expect_command(3, 1, 50);
    ASSERT_TRUE(move(g->widget()->mapToGlobal(QPoint(g->widget()->width() + 30, h / 2))));
    ASSERT_EQ(wait_posts(n + 2), n + 2);
    expect_command(6, 0, 0);
    EXPECT_EQ(pane.cursor_zone(), kZoneCentre);
    ASSERT_TRUE(xtest::input({"mouseup", "1"}));
    settle();
    EXPECT_EQ(dev.posts(1004).size(), n + 2);
}

// A stream that ends (a clip of three seconds played once) is opened again
// after the first delay and plays on, and the alarm list hears "video
// reopened"; a clip served in a loop plays past its length without a stop.
// Takes about fifteen seconds: the clip's length, the five seconds of silence
// that end a live session, and the two-second delay of the reopening.
TEST_F(LiveGridX, AStreamThatEndsComesBackAndALoopedClipPlaysOn) {
    const std::string clip =
        testclips::clip("liveview_short/h264.mkv",
                        "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 75 -pix_fmt yuv420p "
                        "-c:v libx264 -g 25 -bf 0");
    ASSERT_FALSE(clip.empty());
    const std::string folder = clip.substr(0, clip.rfind('/'));
    rtsp_play::Server once{folder, "none"};
    rtsp_play::Server looped{folder, "none", {"--loop"}};
    ASSERT_GT(once.port, 0);
    ASSERT_GT(looped.port, 0);
    ASSERT_TRUE(AddCamera(2, uint16_t(once.port), 1));
    ASSERT_TRUE(AddCamera(3, uint16_t(looped.port), 1));
    auto g = OpenGrid("ENU", QRect(40, 40, 800, 560));
    std::vector<std::pair<int32_t, int>> events;
    g->on_log_event = [&](int32_t dev, int text) { events.push_back({dev, text}); };
    CPreviewGrid& grid = g->grid();
    grid.OpenVideo(0, 2, 201);
    grid.OpenVideo(1, 3, 301);
    auto wait_for = [&](auto done, int seconds) {
        for (int i = 0; i < seconds * 20 && !done(); ++i) QTest::qWait(50);
        return done();
    };
    auto playing = [&](int pane) { return grid.GetPane(pane)->state == kVideoStarted; };
    ASSERT_TRUE(wait_for([&] { return playing(0) && playing(1); }, 20));
    bool looped_stopped = false;
    ASSERT_TRUE(wait_for(
        [&] {
            looped_stopped |= !playing(1);
            return !playing(0);
        },
        20))
        << "the clip's end did not stop its stream";
    // Closed, still bound, and back within the first delay (and its opening).
    EXPECT_FALSE(grid.GetPane(0)->video_open);
    EXPECT_EQ(grid.GetPane(0)->ChannelID, 201);
    EXPECT_EQ(mgr->FindChannel(201)->StreamHandle, 0u) << "a stopped pane keeps no stream";
    ASSERT_TRUE(wait_for(
        [&] {
            looped_stopped |= !playing(1);
            return playing(0);
        },
        15))
        << "the stream was not opened again";
    auto logged = [&](int32_t dev, int text) {
        return std::count(events.begin(), events.end(), std::make_pair(dev, text)) > 0;
    };
    // The end shows as a stop (1115) when the session falls silent; the row
    // of the stream's return is "Video reopened".
    EXPECT_TRUE(logged(2, 317));
    // The looped clip has played longer than its three seconds by now.
    EXPECT_FALSE(looped_stopped);
    EXPECT_FALSE(logged(3, 1115));
    QWidget* video = g->pane_window(grid.GetPane(1)->slot).video().widget();
    EXPECT_GT(ColoursIn(video), 20) << "no picture in the looped pane";
}

// The device's own port changed to one where nothing listens: the device is
// shown offline while it logs in again, and its channel opened then starts no
// stream over and over (once it started about a thousand a second) and its
// pane says the device is offline. A storm shows only over time: the check
// spans the device's next two attempts to log in (each paced, each failed one
// told as a lost connection), about six seconds.
TEST_F(LiveGridX, ADeviceMovedToAWrongPortStartsNoStormAndSaysOffline) {
    ASSERT_TRUE(AddCamera(2, uint16_t(server.port), 1));
    auto g = OpenGrid("ENU", QRect(40, 40, 800, 560));
    CPreviewGrid& grid = g->grid();
    auto errors = [&] {
        size_t n = 0;
        for (auto& m : tree->messages()) n += m.msg == WM_STREAM_ERROR && m.wparam == 2;
        return n;
    };
    ASSERT_TRUE(mgr->ModifyDevice(mgrtest::device_data(2, 1)));
    ASSERT_TRUE(wait_state(2, NET_CU_EVENT_CONNECTION_LOST));
    QTest::qWait(200);
    const size_t before = errors();
    grid.OpenVideo(0, 2, 201);
    int attempts = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            pump();
            const auto lost = std::make_pair(int32_t(2), int(NET_CU_EVENT_CONNECTION_LOST));
            const auto it = std::find(states_.begin(), states_.end(), lost);
            if (it != states_.end()) {
                states_.erase(it);
                ++attempts;
            }
            return attempts >= 2 && grid.GetPane(0)->state == kVideoOffline;
        },
        base::testing::scaled_ms(30000)))
        << attempts << " attempts";
    EXPECT_LE(errors(), before + 1);
    EXPECT_FALSE(grid.GetPane(0)->video_open);
    EXPECT_EQ(grid.GetPane(0)->ChannelID, 201);
    EXPECT_EQ(grid.GetPane(0)->state, kVideoOffline);
    EXPECT_EQ(VideoStateText(kVideoOffline), 1122);
}

// A pane on an ONVIF camera that stops answering while the pane's stream asks it for the
// stream's address: a real click on the pane's close button closes it at once, and a click on
// another pane is answered while the camera still holds the request. Before, the close waited
// on the GUI thread for the request (the log-in's time-out: 120 s here); a watchdog lets the
// camera go after 30 s so such a run ends, failing. Once the camera answers, the stopped
// stream ends in the background (its threads go), says nothing to the grid and asks the
// camera for nothing more; the channel then plays again.
TEST_F(LiveGridX, ClosingAPaneWhoseCameraHoldsTheStreamsRequestLeavesTheGridAnswering) {
    OnvifSimConfig cfg;
    cfg.host = "127.0.0.1";
    cfg.password = "admin";
    const std::string uri = "rtsp://127.0.0.1:" + std::to_string(server.port) + "/h264";
    cfg.stream_uris = {uri, uri};
    OnvifSim camera(cfg);
    ASSERT_TRUE(camera.start());
    DeviceMgrSettings settings;
    settings.KeepAliveInterval = 60;  // the client's request time-out: twice that
    settings.UpdateDeviceTime = 0;
    mgr->SetSettings(settings);
    DeviceData d = mgrtest::device_data(5, uint16_t(camera.port()));
    d.ProtocolType = NET_CU_PROTOCOL_ONVIF;
    d.ChannelNum = 1;
    mgr->AddDevice(d);
    mgr->NewChannel(mgrtest::channel_data(5, 1));
    mgr->LoginDevice(5);
    ASSERT_TRUE(wait_state(5, NET_CU_EVENT_LOGGED_IN, 30000));
    auto g = OpenGrid("ENU", QRect(40, 40, 800, 560));
    CPreviewGrid& grid = g->grid();
    grid.ChangeSplit(4, 0);
    grid.SelectPane(0);
    struct End {
        std::function<void()> f;
        ~End() { f(); }
    } end{[&] { camera.hold_requests(false); }};
    auto served = [&](const char* op) {
        return camera.with_state([&](OnvifSimState& st) { return st.calls[op]; });
    };
    // The threads of this process, the camera's own among them.
    auto threads = [] {
        const QDir tasks("/proc/self/task");
        return int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    };
    const int threads_before = threads();
    const int uris_before = served("GetStreamUri");

    // The camera holds the next request it reads: the stream's GetStreamUri.
    camera.hold_requests(true);
    grid.OpenVideo(0, 5, 501);
    ASSERT_TRUE(grid.GetPane(0)->video_open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.requests_held() >= 1; }, 30000));
    base::testing::HoldWatchdog watchdog([&] { camera.hold_requests(false); });
    QWidget* close =
        g->pane_window(grid.GetPane(0)->slot).item(liveview::CVideoPViewDlg::IDC_CLOSE);
    EXPECT_TRUE(xtest::click(close, close->rect().center()));
    QWidget* other = g->pane_window(grid.GetPane(1)->slot).video().widget();
    EXPECT_TRUE(xtest::click(other, other->rect().center()));
    const bool selected = QTest::qWaitFor([&] { return grid.selected() == 1; }, 30000);
    const int held = camera.requests_held();
    EXPECT_FALSE(watchdog.answered()) << "the window waited for the camera";
    EXPECT_TRUE(selected);
    EXPECT_GE(held, 1) << "the camera let go before the window answered";
    EXPECT_FALSE(grid.GetPane(0)->video_open);
    EXPECT_EQ(mgr->FindChannel(501)->StreamHandle, 0u);

    // The camera answers the held address: the stopped stream ends by itself (the process
    // runs no more threads than before the pane opened), without a word to the grid and
    // without asking the camera for more.
    camera.hold_requests(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return served("GetStreamUri") > uris_before; }, 30000))
        << "the held request was not the stream's address";
    EXPECT_TRUE(QTest::qWaitFor([&] { return threads() <= threads_before; }, 60000))
        << "the stopped stream's thread did not end: " << threads() << " threads, "
        << threads_before << " before";
    EXPECT_EQ(served("GetStreamUri"), uris_before + 1);
    EXPECT_FALSE(grid.GetPane(0)->video_open);
    EXPECT_EQ(grid.GetPane(0)->ChannelID, 0);
    EXPECT_EQ(grid.selected(), 1);

    // The channel is free: opened again, it plays.
    grid.OpenVideo(0, 5, 501);
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.GetPane(0)->state == kVideoStarted; }, 30000));
}
