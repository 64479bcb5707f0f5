// The image pages on a real X server against the simulated camera with a
// real video stream: the image settings frame shows the camera's live
// picture; a slider dragged with the mouse writes while it moves, never
// more than one write at a time, and the device ends at the value the
// operator left; screenshots of every page and of the advanced analysis
// dialog in both languages go to OCULANT_SCREENSHOT_DIR when it is set.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <array>
#include <cstring>

#include "ui/testing/x_app.h"
#include "advanced_ivs_dlg.h"
#include "avd_page.h"
#include "bodies/pt_image_analysis.h"
#include "bodies/pt_image_camera.h"
#include "camera_module_page.h"
#include "day_night_page.h"
#include "effect_record.h"
#include "image_pages.h"
#include "media_proxy.h"
#include "pages_fixture.h"
#include "pages_shot.h"
#include "rtsp_play_client.h"
#include "testing/test_clips.h"
#include "tree_ctrl_bt.h"
#include "video_mng_dlg.h"
#include "video_state_shot.h"
#include "wait_loading_wnd.h"

namespace pages {
namespace {

using pagetest::EffectRec;
using enum pagetest::EffectWord;

using config::PageId;
using pagetest::Bytes;

std::string g_clips;

class ImagePagesX11 : public pagetest::DevicePages, public ::testing::WithParamInterface<int> {
protected:
    static void SetUpTestSuite() {
        const std::string clip = testclips::clip(
            "liveview/h264.mkv",
            "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 750 -pix_fmt yuv420p "
            "-c:v libx264 -g 25 -bf 0");
        ASSERT_FALSE(clip.empty());
        g_clips = clip.substr(0, clip.rfind('/'));
    }
    void SetUp() override {
        REQUIRE_X_SERVER();
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
        server = std::make_unique<rtsp_play::Server>(g_clips, "none");
        ASSERT_GT(server->port, 0);
        ASSERT_GT(media.start(uint16_t(server->port), "h264"), 0);
        ManagerTest::SetUp();
        set_media_port(media.port());
        Seed();
        Start(GetParam() == 1 ? "Gate camera" : "大门摄像机");
        auto& caps = device->Capability;
        caps.Ima = 0x0007FFFF | 0x03000000 | 0x00400000;
        caps.CamConfig = 2;
        caps.DayNightCap = 0x3F;
        caps.IvsCap = 0x3E;
        caps.StreamCount = 1;
    }
    void Close() override { dlg.reset(); }
    void TearDown() override {
        DevicePages::TearDown();
        media.stop();
        server.reset();
    }
    void Seed() {
        dev.set_param(10, 0, Bytes(EffectRec{0, 128, 60, 128, 128, 128}));
        _NET_DEV_CAMERACFG cam{};
        cam.CameraParam.AntiFlicker = 1;
        cam.CameraParam.WdrStreng = 64;
        cam.CameraParam.AwbMode = 4;
        cam.CameraParam.AwbRed = cam.CameraParam.AwbBlue = 128;
        cam.CameraParam.AECompLevel = 8;
        cam.CameraParam.Gamma = 2;
        dev.set_param(12, 0, Bytes(cam));
        _NET_DEV_IS_CFG is{};
        is.struDis.vi_en = 1;
        is.struDis.vi_moving = 4;
        is.struOis.iirki[0] = 12345;
        is.struOis.oiskct[2] = -5000;
        is.struOis.tmperature = 35;
        dev.set_param(55, 0, Bytes(is));
        _NET_DEV_CAM_CFG module{};
        module.PvCamCfg.Brightness = module.PvCamCfg.Contrast = 128;
        module.PvCamCfg.AeSpot = 1;
        dev.set_param(56, 0, Bytes(module));
        _NET_DEV_DAYNIGHT dn{};
        dn.DayNightFilterType = 3;
        dn.Segs[0] = {1, 19, 0, 23, 59};
        dn.Segs[1] = {1, 0, 0, 6, 30};
        dev.set_param(35, 0, Bytes(dn));
        _NET_DEV_AVD_CFG avd{};
        avd.Enable = 1;
        for (auto& r : avd.Rules) r = {1, 2, 5, {}};
        dev.set_param(51, 0, Bytes(avd));
    }

    void Shot(QWidget* w, const std::string& name) { pagetest::Shot(w, name, GetParam()); }
    // A real click on a tree entry of the container; the page it shows (of whatever kind:
    // the image settings are a frame of pages).
    ui::Window* ClickEntry(PageId page) {
        QTreeWidget* tree = dlg->tree();
        QTreeWidgetItem* item = dlg->ItemOf(page);
        if (!item) return nullptr;
        tree->scrollToItem(item);
        const QRect r = tree->visualItemRect(item);
        if (!xtest::click(tree->viewport(), QPoint(r.left() + 40, r.center().y()))) return nullptr;
        if (!QTest::qWaitFor([&] { return dlg->CurrentPageId() == page; }, xtest::kInputWaitMs))
            return nullptr;
        return dlg->CurrentPage();
    }
    void OpenContainer() {
        dlg = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
        dlg->widget()->setGeometry(20, 10, 1000, 740);
        dlg->widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg->widget()));
    }

    std::unique_ptr<rtsp_play::Server> server;
    devsim::MediaProxy media;
    std::unique_ptr<config::CRemoteDeviceParamDlg> dlg;
};

// Distinct colours in the middle of a widget on the screen.
int ColoursIn(QWidget* w) {
    const QImage img = w->screen()->grabWindow(w->winId()).toImage();
    QSet<QRgb> seen;
    for (int y = img.height() / 4; y < img.height() * 3 / 4; y += 3)
        for (int x = img.width() / 4; x < img.width() * 3 / 4; x += 3) seen.insert(img.pixel(x, y));
    return int(seen.size());
}

bool AllIdle(CVideoEffectFrameDlg* f) {
    for (config::CParamPage* p : {static_cast<config::CParamPage*>(&f->effect()),
                                  static_cast<config::CParamPage*>(&f->camera()),
                                  static_cast<config::CParamPage*>(f->stabilisation())})
        if (p && (p->controller().Busy() || p->ChangeWaiting())) return false;
    return true;
}

// A page's live picture whose camera answers PLAY and sends nothing says so in the page's
// language after the picture window's own wait (the page hears nothing of its stream),
// and shows the pictures once they come.
TEST_P(ImagePagesX11, APagesPictureThatDoesNotComeSaysSo) {
    media.set_silent(true);
    OpenContainer();
    auto* frame = dynamic_cast<CVideoEffectFrameDlg*>(ClickEntry(PageId::kVideoEffect));
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->picture().running());
    QWidget* video = frame->picture().window().widget();
    const std::string text = GetXmlString(VideoStateText(kVideoNoVideo));
    EXPECT_TRUE(QTest::qWaitFor([&] { return videoshot::Says(video, text); }, 60000))
        << videoshot::PixelsApart(videoshot::OnScreen(video), videoshot::StateText(video, text))
        << " pixels apart from the text";
    EXPECT_TRUE(frame->picture().window().SaysNoPicture());
    Shot(dlg->widget(), "param_image_no_video");
    media.set_silent(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return videoshot::ShowsPictures(video); }, 60000));
    EXPECT_FALSE(frame->picture().window().SaysNoPicture());
}

TEST_P(ImagePagesX11, LivePictureAndADraggedSlider) {
    {
        liveview::CVideoWnd blank(nullptr);  // the picture window without a stream
        blank.widget()->setGeometry(40, 40, 320, 240);
        blank.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(blank.widget()));
        EXPECT_LE(ColoursIn(blank.widget()), 2);
    }
    OpenContainer();
    auto* frame = dynamic_cast<CVideoEffectFrameDlg*>(ClickEntry(PageId::kVideoEffect));
    ASSERT_NE(frame, nullptr);
    ui::pump_until([&] { return AllIdle(frame); }, 20000);
    ASSERT_EQ(frame->effect().controller().status().state, config::PageState::kLoaded);
    ASSERT_TRUE(frame->picture().running());

    // The camera's video in the picture window: the clip's colour bars, not
    // the window's plain background.
    QWidget* video = frame->picture().window().widget();
    ui::pump_until([&] { return ColoursIn(video) > 20; }, 20000);
    EXPECT_GT(ColoursIn(video), 20) << "no picture in the frame";
    Shot(dlg->widget(), "param_image_effect");

    // Drag the brightness slider with the mouse from its left end to its
    // right end and back to a quarter, while the writes go out.
    auto* slider = frame->effect().item_as<QSlider>(CFrontVideoInputEffectDlg::IDC_BRIGHT);
    ASSERT_TRUE(slider->isEnabled());
    int changes = 0, lowest = 255, highest = 0;
    QObject::connect(slider, &QSlider::valueChanged, slider, [&](int v) {
        ++changes;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    });
    const int writes_before = dev.writes_of(10);
    const QPoint handle = slider->mapToGlobal(
        QPoint(QStyle::sliderPositionFromValue(0, 255, slider->value(), slider->width() - 10) + 5,
               slider->height() / 2));
    const QPoint left = slider->mapToGlobal(QPoint(0, slider->height() / 2));
    const QPoint right = slider->mapToGlobal(QPoint(slider->width() - 1, slider->height() / 2));
    QStringList args{"mousemove", QString::number(handle.x()), QString::number(handle.y()),
                     "mousedown", "1"};
    auto move_to = [&args](int x, int y) {
        args << "mousemove" << QString::number(x) << QString::number(y) << "sleep"
             << "0.005";
    };
    for (int x = handle.x(); x >= left.x(); x -= 3) move_to(x, handle.y());
    for (int x = left.x(); x <= right.x() + 5; x += 2) move_to(x, handle.y());
    const int quarter = left.x() + (right.x() - left.x()) / 4;
    for (int x = right.x(); x >= quarter; x -= 2) move_to(x, handle.y());
    args << "mouseup"
         << "1";
    QElapsedTimer clock;
    clock.start();
    // The GUI keeps running while the mouse moves: writes go out meanwhile.
    ASSERT_TRUE(xtest::input_in_loop(args));
    ui::pump_until([&] { return AllIdle(frame); }, 20000);
    ASSERT_TRUE(AllIdle(frame));
    const int64_t elapsed_ms = clock.elapsed();

    const int final_value = slider->value();
    const int writes = dev.writes_of(10) - writes_before;
    std::printf("brightness drag: %d positions in %lld ms, %d writes, ends at %d\n", changes,
                static_cast<long long>(elapsed_ms), writes, final_value);
    EXPECT_EQ(lowest, 0) << "the drag did not reach the left end";
    EXPECT_EQ(highest, 255) << "the drag did not reach the right end";
    EXPECT_GE(writes, 2);  // it wrote while it moved
    EXPECT_LE(writes, changes);
    // At most one write per spacing, and one that waited at the end.
    EXPECT_LE(writes, elapsed_ms / CFrontVideoInputEffectDlg::kChangeSpacingMs + 2);
    EXPECT_GT(final_value, 30);
    EXPECT_LT(final_value, 100);
    const auto stored = pagetest::Stored<EffectRec>(dev, 10, 0);
    EXPECT_EQ(stored[kBright], final_value);
    EXPECT_EQ(stored[kMode], 0);
    EXPECT_EQ(stored[kContrast], 128);  // the other fields as the device had them
    EXPECT_EQ(frame->effect().controller().status().state, config::PageState::kSaved);

    // The other tabs, chosen with the mouse.
    QTabWidget* tabs = frame->tabs();
    // The save-result popup of the last write covers the middle for two seconds.
    ui::pump_until([&] { return !dlg->popup().shown(); }, 5000);
    for (int tab : {1, 2}) {
        const QRect r = tabs->tabBar()->tabRect(tab);
        ASSERT_TRUE(xtest::click(tabs->tabBar(), r.center()));
        ui::pump_until([&] { return tabs->currentIndex() == tab; }, 5000);
        ASSERT_EQ(tabs->currentIndex(), tab);
        Shot(dlg->widget(), tab == 1 ? "param_image_camera" : "param_image_stabilisation");
    }
    EXPECT_TRUE(frame->item(CVideoEffectFrameDlg::IDC_SAVE_STABILISATION)->isVisible());
    EXPECT_FALSE(frame->item(CVideoEffectFrameDlg::IDC_DEFAULTS)->isVisible());

    // Another entry hides the frame: its picture stops.
    ClickEntry(PageId::kDayNight);
    EXPECT_FALSE(frame->picture().running());
    EXPECT_EQ(dlg->preview(), 0);
}

TEST_P(ImagePagesX11, OtherPagesAndTheAdvancedDialog) {
    OpenContainer();
    const std::pair<PageId, const char*> pages[] = {
        {PageId::kCamera, "param_camera_module"},
        {PageId::kDayNight, "param_day_night"},
        {PageId::kAvd, "param_avd"},
    };
    for (auto [page, name] : pages) {
        SCOPED_TRACE(name);
        auto* p = dynamic_cast<config::CParamPage*>(ClickEntry(page));
        ASSERT_NE(p, nullptr);
        ui::pump_until([p] { return !p->controller().Busy(); }, 15000);
        EXPECT_EQ(p->controller().status().state, config::PageState::kLoaded);
        if (page == PageId::kCamera) {
            auto* m = dynamic_cast<CCameraCfgDlg*>(p);
            ASSERT_NE(m, nullptr);
            QWidget* video = m->picture().window().widget();
            ui::pump_until([&] { return ColoursIn(video) > 20; }, 20000);
            EXPECT_GT(ColoursIn(video), 20) << "no picture on the camera page";
        }
        Shot(dlg->widget(), name);
    }
    _NET_DEV_PEAOSC_ANALYTICS block{10, 50, 1, 0, 4, 10, 90, 20, 80};
    CAdvancedIVSParamDlg adv(block, nullptr);
    adv.widget()->move(60, 60);
    adv.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(adv.widget()));
    // The sensitivity slider dragged with the mouse, then OK.
    auto* s = adv.item_as<QSlider>(CAdvancedIVSParamDlg::IDC_SENSITIVITY);
    const QPoint from = s->mapToGlobal(QPoint(
        QStyle::sliderPositionFromValue(0, 100, s->value(), s->width() - 10) + 5, s->height() / 2));
    const QPoint to = s->mapToGlobal(QPoint(s->width() - 1, s->height() / 2));
    ASSERT_TRUE(xtest::input({"mousemove", QString::number(from.x()), QString::number(from.y()),
                              "mousedown", "1", "mousemove", QString::number(to.x() + 20),
                              QString::number(to.y()), "mouseup", "1"}));
    EXPECT_EQ(s->value(), 100);
    Shot(adv.widget(), "advanced_analysis");
    auto* ok = adv.item(CAdvancedIVSParamDlg::IDC_OK);
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    ui::pump_until([&] { return !adv.widget()->isVisible(); }, 5000);
    _NET_DEV_PEAOSC_ANALYTICS out{};
    adv.GetParams(out);
    EXPECT_EQ(out.IvsProSensitivity, 100);
    EXPECT_EQ(out.IvsProQuality, 4);
    EXPECT_EQ(out.ObjectSizeHeightMax, 80);
}

INSTANTIATE_TEST_SUITE_P(Languages, ImagePagesX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
}  // namespace pages
