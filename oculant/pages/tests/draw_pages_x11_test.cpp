// The pages that draw over live video, on a real X server with real mouse
// drags (xdotool), against the simulated device streaming a clip: a mask
// rectangle drawn, an OSD text moved, a trip wire and a polygon rule drawn in
// the rule dialog; each saved to the device and read back in the same
// reference coordinates, the device's reference size kept. Screenshots of
// each page in both languages go to OCULANT_SCREENSHOT_DIR when it is set.
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>

#include "ui/testing/x_app.h"
#include "bodies/pt_image_analysis.h"
#include "bodies/pt_image_camera.h"
#include "bodies/pt_settings_video.h"
#include "draw_pages.h"
#include "media_proxy.h"
#include "pages_fixture.h"
#include "pages_shot.h"
#include "pages_x11_util.h"
#include "rtsp_play_client.h"
#include "rule_pages.h"
#include "live_clip.h"
#include "wait_loading_wnd.h"

namespace pages {
namespace {

using config::PageId;
using pagetest::Bytes;
using pagetest::Stored;

std::string g_clips;
constexpr int kRefW = 704, kRefH = 576;

class DrawPagesX11 : public pagetest::DevicePages, public ::testing::WithParamInterface<int> {
protected:
    static void SetUpTestSuite() {
        g_clips = livetest::ClipFolder();
        ASSERT_FALSE(g_clips.empty());
    }
    void SetUp() override {
        REQUIRE_X_SERVER();
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
        ASSERT_GT(server.port, 0);
        ASSERT_GT(media.start(uint16_t(server.port), "h264"), 0);
        ManagerTest::SetUp();
        set_media_port(media.port());
        Start(GetParam() == 1 ? "Gate camera" : "大门摄像机");
        AddDrawPages(registry);
        device->Capability.IvsCap = 0x40;  // offers the rule page
        started_ = true;
    }
    void TearDown() override {
        DevicePages::TearDown();
        if (started_) media.stop();
    }
    void Close() override { dlg.reset(); }

    template <class Page>
    Page* Show(PageId page) {
        if (!dlg) {
            dlg = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
            dlg->widget()->setGeometry(60, 20, 900, 720);
            dlg->widget()->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg->widget()));
        }
        dlg->ShowPage(page);
        auto* p = dynamic_cast<Page*>(dlg->CurrentPage());
        if (p) pagetest::Idle(p);
        return p;
    }
    // Until the drawing object has had pictures (its scales are known).
    static bool Pictures(liveview::CDrawWndBase& w) {
        for (int i = 0; i < 300; ++i) {
            if (w.object() && w.object()->GetScales().picture_w > 0) return true;
            QTest::qWait(50);
        }
        return false;
    }
    // A drag by way of the middle; true once its release has been handled.
    static bool Drag(QWidget* w, QPoint from, QPoint to) { return xtest::drag(w, from, to, 2); }
    static bool Click(QWidget* w) { return xtest::click(w, w->rect().center()); }
    // Save with a real click; the popup tells the device took it.
    bool SaveClick(config::CParamPage* p, int save_id) {
        return pagetest::SavedByClick(*dlg, *p, save_id);
    }
    void Shot(QWidget* w, const std::string& name) { pagetest::Shot(w, name, GetParam()); }
    // Window point -> reference units, as the drawing object converts it.
    static QPoint ToRef(const CDrawVideoDCBase& o, QPoint p) {
        const auto s = o.GetScales();
        const int px = CDrawVideoDCBase::WindowToPicture(p.x(), int(s.picture_w), int(s.window_w));
        const int py = CDrawVideoDCBase::WindowToPicture(p.y(), int(s.picture_h), int(s.window_h));
        return QPoint(CDrawVideoDCBase::PictureToRef(px, s.conv_w, s.ref_w),
                      CDrawVideoDCBase::PictureToRef(py, s.conv_h, s.ref_h));
    }
    // Reference units -> a window point inside that unit's pixels.
    static QPoint ToWindow(const CDrawVideoDCBase& o, QPoint r) {
        const auto s = o.GetScales();
        const int px = CDrawVideoDCBase::RefToPicture(r.x(), s.conv_w, s.ref_w);
        const int py = CDrawVideoDCBase::RefToPicture(r.y(), s.conv_h, s.ref_h);
        return QPoint(CDrawVideoDCBase::Scale(px, int(s.window_w), int(s.picture_w)),
                      CDrawVideoDCBase::Scale(py, int(s.window_h), int(s.picture_h)));
    }

    rtsp_play::Server server{g_clips, "none"};
    devsim::MediaProxy media;
    bool started_ = false;
    std::unique_ptr<config::CRemoteDeviceParamDlg> dlg;
};

TEST_P(DrawPagesX11, MaskRectangleDrawnSavedAndReadBack) {
    _NET_DEV_VENC_OVERLAY ov{};
    ov.Enable = 1;
    ov.Color = 0x00112233;
    ov.Area.MaxWidth = kRefW;
    ov.Area.MaxHeight = kRefH;
    ov.Area.RectMask = 0x5;
    dev.set_param(14, 0, Bytes(ov));
    auto* p = Show<COverlayCfgDlg>(PageId::kOverlay);
    ASSERT_NE(p, nullptr);
    liveview::CDrawRectWndEx& draw = p->areas().draw();
    ASSERT_TRUE(Pictures(draw));
    // Draw mode on with a real click, then a rectangle dragged on the picture.
    ASSERT_TRUE(Click(p->item(COverlayCfgDlg::IDC_DRAW)));
    ASSERT_TRUE(p->item_as<QCheckBox>(COverlayCfgDlg::IDC_DRAW)->isChecked());
    const QPoint a(40, 30), b(200, 170);
    ASSERT_TRUE(Drag(draw.widget(), a, b));
    _NET_DEV_AREA drawn{};
    ASSERT_TRUE(draw.GetAreas(&drawn));
    ASSERT_EQ(drawn.Count, 1);
    const QPoint ra = ToRef(*draw.object(), a), rb = ToRef(*draw.object(), b);
    EXPECT_EQ(drawn.Rects[0].Left, ra.x());
    EXPECT_EQ(drawn.Rects[0].Bottom, rb.y());
    Shot(dlg->widget(), "param_overlay");
    ASSERT_TRUE(SaveClick(p, COverlayCfgDlg::IDC_SAVE));
    const auto s = Stored<_NET_DEV_VENC_OVERLAY>(dev, 14, 0);
    EXPECT_EQ(s.Color, 0x00112233);  // as loaded
    EXPECT_EQ(s.Area.MaxWidth, kRefW);
    EXPECT_EQ(s.Area.RectMask, 0x5);
    ASSERT_EQ(s.Area.Count, 1);
    EXPECT_EQ(s.Area.Rects[0].Left, ra.x());
    EXPECT_EQ(s.Area.Rects[0].Top, ra.y());
    EXPECT_EQ(s.Area.Rects[0].Right, rb.x());
    EXPECT_EQ(s.Area.Rects[0].Bottom, rb.y());
    // Read back: the page's new object holds the same rectangle.
    p->Refresh();
    ASSERT_TRUE(pagetest::Idle(p));
    _NET_DEV_AREA back{};
    ASSERT_TRUE(draw.GetAreas(&back));
    EXPECT_EQ(0, memcmp(&back, &s.Area, sizeof back));

    // The region-of-interest page shares the area page: its picture runs too.
    auto* roi = Show<CROICfgDlg>(PageId::kRoi);
    ASSERT_NE(roi, nullptr);
    EXPECT_TRUE(Pictures(roi->areas().draw()));
    Shot(dlg->widget(), "param_roi");
}

TEST_P(DrawPagesX11, OsdTextMovedSavedAndReadBack) {
    _NET_DEV_VENC_OSD osd{};
    osd.MaxWidth = kRefW;
    osd.MaxHeight = kRefH;
    osd.TimeEnable = 1;
    osd.TimeX = 16;
    osd.TimeY = 16;
    osd.DisplayColor = 0x00FFFF00;
    osd.Texts[0].TextEnable = 1;
    osd.Texts[0].TextX = 100;
    osd.Texts[0].TextY = 300;
    strcpy(osd.Texts[0].TextData, "gate");
    CDrawOsd::SetTextColor(osd, 0, 0x0000FF00);
    dev.set_param(15, 0, Bytes(osd));
    auto* p = Show<CVencOSDCfgDlg>(PageId::kOsd);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Pictures(p->draw()));
    int x, y, w, h;
    for (int i = 0; i < 100; ++i) {  // the drawing measures the label
        p->draw().GetTextItemRect(0, &x, &y, &w, &h);
        if (w > 0) break;
        QTest::qWait(50);
    }
    ASSERT_GT(w, 0);
    // Grab the text inside its frame and move it by (+60, -40) window pixels.
    const QPoint grab = ToWindow(*p->draw().object(), QPoint(100 + w / 2, 300 + h / 2));
    ASSERT_TRUE(Drag(p->draw().widget(), grab, grab + QPoint(60, -40)));
    int nx, ny, nw, nh;
    p->draw().GetTextItemRect(0, &nx, &ny, &nw, &nh);
    EXPECT_GT(nx, 100);
    EXPECT_LT(ny, 300);
    Shot(dlg->widget(), "param_osd");
    ASSERT_TRUE(SaveClick(p, CVencOSDCfgDlg::IDC_SAVE));
    const auto s = Stored<_NET_DEV_VENC_OSD>(dev, 15, 0);
    EXPECT_EQ(s.Texts[0].TextX, nx);
    EXPECT_EQ(s.Texts[0].TextY, ny);
    EXPECT_EQ(s.MaxWidth, kRefW);  // the device's reference size goes back
    EXPECT_EQ(s.MaxHeight, kRefH);
    EXPECT_EQ(s.DisplayColor, 0x00FFFF00);
    EXPECT_EQ(CDrawOsd::TextColor(s, 0), 0x0000FF00u);
    EXPECT_STREQ(s.Texts[0].TextData, "gate");
    p->Refresh();
    ASSERT_TRUE(pagetest::Idle(p));
    p->draw().GetTextItemRect(0, &x, &y, &w, &h);
    EXPECT_EQ(x, nx);
    EXPECT_EQ(y, ny);
}

TEST_P(DrawPagesX11, TripWireAndPolygonRulesDrawnSavedAndReadBack) {
    _NET_DEV_PEAOSC_CFG cfg{};
    cfg.Enable = 1;
    cfg.MaxWidth = kRefW;
    cfg.MaxHeight = kRefH;
    cfg.DetectInterval = 7;
    dev.set_param(52, 0, Bytes(cfg));
    auto* p = Show<CIVSPEAOSCCfgDlg>(PageId::kPeaOsc);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->controller().status().state, config::PageState::kLoaded);

    // The rule dialog runs shown (not modally) so the test can drive it.
    std::function<void(CAddPEAOSCRuleDlg&)> drive;
    p->run_dialog = [&](ui::Dialog& d) {
        auto& rule = dynamic_cast<CAddPEAOSCRuleDlg&>(d);
        d.widget()->move(200, 40);
        d.widget()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.widget()));
        drive(rule);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.widget()->isVisible(); }, xtest::kInputWaitMs));
        return static_cast<QDialog*>(d.widget())->result();
    };
    auto name_and_ok = [&](CAddPEAOSCRuleDlg& d, const char* name) {
        ASSERT_TRUE(Click(d.item(CAddPEAOSCRuleDlg::IDC_NAME)));
        ASSERT_TRUE(xtest::input({"type", "--delay", "20", name}));
        ASSERT_EQ(d.item_as<QLineEdit>(CAddPEAOSCRuleDlg::IDC_NAME)->text(), name);
        ASSERT_TRUE(Click(d.item(ui::IDOK)));
    };

    // 1. A new rule opens as a trip wire across the middle; its second end
    // is dragged down with the mouse.
    QPoint wire_end;
    drive = [&](CAddPEAOSCRuleDlg& d) {
        ASSERT_TRUE(Pictures(d.draw()));
        PeaLine l{};
        ASSERT_TRUE(d.draw().GetTripWire(&l));
        EXPECT_EQ(l.Start.X, kRefW / 4);
        EXPECT_EQ(l.End.X, kRefW / 4 + kRefW / 2);
        const QPoint from = ToWindow(*d.draw().object(), QPoint(l.End.X, l.End.Y));
        const QPoint to = from + QPoint(-30, 80);
        ASSERT_TRUE(Drag(d.draw().widget(), from, to));
        wire_end = ToRef(*d.draw().object(), to);
        ASSERT_TRUE(d.draw().GetTripWire(&l));
        EXPECT_EQ(l.End.X, wire_end.x());
        EXPECT_EQ(l.End.Y, wire_end.y());
        Shot(d.widget(), "rule_tripwire");
        name_and_ok(d, "wire");
    };
    ASSERT_TRUE(Click(p->item(CIVSPEAOSCCfgDlg::IDC_ADD)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->rule_count() >= 1; }, xtest::kInputWaitMs));
    ASSERT_EQ(p->rule_count(), 1u);

    // 2. A perimeter rule: the type chosen, the hexagon radio clicked, one
    // vertex dragged out.
    QPoint vertex;
    drive = [&](CAddPEAOSCRuleDlg& d) {
        ASSERT_TRUE(Pictures(d.draw()));
        d.ChooseType(2);
        ASSERT_NE(d.sub(), nullptr);
        QWidget* hexagon = d.sub()->item(CPEAOSCPerimeterRuleCfgDlg::IDC_TRIANGLE + 3);
        ASSERT_TRUE(Click(hexagon));
        PeaPolygon poly{};
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.draw().GetPolygon(&poly) && poly.Count == 6u; },
                                    xtest::kInputWaitMs))
            << poly.Count << " corners";
        const QPoint from =
            ToWindow(*d.draw().object(), QPoint(poly.Points[1].X, poly.Points[1].Y));
        const QPoint to = from + QPoint(-20, 10);
        ASSERT_TRUE(Drag(d.draw().widget(), from, to));
        vertex = ToRef(*d.draw().object(), to);
        ASSERT_TRUE(d.draw().GetPolygon(&poly));
        EXPECT_EQ(poly.Points[1].X, vertex.x());
        Shot(d.widget(), "rule_polygon");
        name_and_ok(d, "yard");
    };
    ASSERT_TRUE(Click(p->item(CIVSPEAOSCCfgDlg::IDC_ADD)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->rule_count() >= 2; }, xtest::kInputWaitMs));
    ASSERT_EQ(p->rule_count(), 2u);
    Shot(dlg->widget(), "param_peaosc");

    ASSERT_TRUE(SaveClick(p, CIVSPEAOSCCfgDlg::IDC_SAVE));
    const auto s = Stored<_NET_DEV_PEAOSC_CFG>(dev, 52, 0);
    EXPECT_EQ(s.MaxWidth, kRefW);  // kept on save
    EXPECT_EQ(s.MaxHeight, kRefH);
    EXPECT_EQ(s.DetectInterval, 7);
    ASSERT_EQ(s.RuleCount, 2u);
    EXPECT_STREQ(s.Rules[0].Name, "wire");
    EXPECT_EQ(s.Rules[0].RuleType, 0);
    EXPECT_EQ(s.Rules[0].Level, 3);
    EXPECT_EQ(s.Rules[0].Param.Line.Start.X, kRefW / 4);
    EXPECT_EQ(s.Rules[0].Param.Line.End.X, wire_end.x());
    EXPECT_EQ(s.Rules[0].Param.Line.End.Y, wire_end.y());
    EXPECT_STREQ(s.Rules[1].Name, "yard");
    EXPECT_EQ(s.Rules[1].RuleType, 2);
    EXPECT_EQ(s.Rules[1].Param.Polygon.Count, 6u);
    EXPECT_EQ(s.Rules[1].Param.Polygon.Points[1].X, vertex.x());
    EXPECT_EQ(s.Rules[1].Param.Polygon.Points[1].Y, vertex.y());

    // Read back, and the stored rule opened again shows the same shape.
    p->Refresh();
    ASSERT_TRUE(pagetest::Idle(p));
    ASSERT_EQ(p->rule_count(), 2u);
    drive = [&](CAddPEAOSCRuleDlg& d) {
        ASSERT_TRUE(Pictures(d.draw()));
        PeaPolygon poly{};
        ASSERT_TRUE(d.draw().GetPolygon(&poly));
        EXPECT_EQ(poly.Points[1].X, vertex.x());
        EXPECT_EQ(poly.Points[1].Y, vertex.y());
        ASSERT_TRUE(Click(d.item(ui::IDCANCEL)));
    };
    p->OnRuleDblClk(1);
}

INSTANTIATE_TEST_SUITE_P(Languages, DrawPagesX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "en" : "zh"; });

}  // namespace
}  // namespace pages
