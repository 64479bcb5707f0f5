// The drawing objects without a screen: coordinates (window <-> picture <->
// reference size), hit-testing and dragging, the 3D box's commands, and the
// drawing thread against the GUI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "draw_3d_dome.h"
#include "draw_alarm_rect.h"
#include "draw_osd.h"
#include "draw_peaosc.h"
#include "local_device_obj_mgr.h"

namespace {

// A picture's memory with a context over it.
struct Picture {
    int w, h;
    std::vector<uint32_t> px;
    HDC dc;
    Picture(int width, int height) : w(width), h(height), px(size_t(width) * height, 0) {
        dc = gdi::create_dc(px.data(), w, h, w * 4);
    }
    ~Picture() { gdi::release_dc(dc); }
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
};

_NET_DEV_AREA Area(int ref_w, int ref_h, std::vector<_NET_DEV_RECT> rects) {
    _NET_DEV_AREA a{};
    a.MaxWidth = ref_w;
    a.MaxHeight = ref_h;
    a.RectMask = 0x0F;
    a.Count = uint16_t(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) a.Rects[i] = rects[i];
    return a;
}

void Drag(CDrawVideoDCBase& o, POINT from, POINT to) {
    o.OnLButtonDown(from);
    o.OnMouseMove(true, (from.x + to.x) / 2, (from.y + to.y) / 2);
    o.OnMouseMove(true, to.x, to.y);
    o.OnLButtonUp(to);
}

// ---- coordinates ----

TEST(DrawBase, ScalesAndLineWidthFromTheBaseWidth) {
    CDrawAlarmRect o(Area(704, 576, {}));
    Picture pic(1920, 1080);
    o.SetWndSize(352, 288);
    o.DrawDC(pic.dc, 1920, 1080);
    auto s = o.GetScales();
    EXPECT_NEAR(s.px, 2.7272, 1e-3);
    EXPECT_NEAR(s.py, 1.875, 1e-9);
    EXPECT_NEAR(s.sx, 5.4545, 1e-3);
    EXPECT_NEAR(s.sy, 3.75, 1e-9);
    EXPECT_EQ(s.line_width, 8);
    EXPECT_EQ(s.handle_size, 48);
    // Resizing back and forth gives the same width again (it never accumulates).
    for (int i = 0; i < 5; ++i) {
        o.SetWndSize(1920, 1080);
        o.SetWndSize(352, 288);
    }
    EXPECT_EQ(o.GetScales().line_width, 8);
    o.SetWndSize(1920, 1080);
    EXPECT_EQ(o.GetScales().line_width, 4);
    // A window of no size divides nothing: the scales stay.
    o.SetWndSize(0, 0);
    EXPECT_EQ(o.GetScales().line_width, 4);
}

TEST(DrawBase, LineWidthSteps) {
    struct {
        double b;
        int width;
    } cases[] = {{0, 4}, {3, 4}, {3.01, 5}, {4, 5}, {4.5, 6}, {5, 6}, {5.01, 8}, {40, 8}};
    for (auto& c : cases) EXPECT_EQ(CDrawVideoDCBase::LineWidthFor(c.b), c.width) << c.b;
}

// Window point -> picture pixels -> reference units, over window sizes,
// aspect ratios that differ from the picture's, and the corners and edges.
TEST(DrawBase, WindowPictureReferenceTable) {
    struct Case {
        int pic_w, pic_h, ref_w, ref_h, win_w, win_h;
        int wx, wy;      // window point
        int picx, picy;  // picture point
        int refx, refy;  // reference point
    } cases[] = {
        // same size everywhere
        {704, 576, 704, 576, 704, 576, 0, 0, 0, 0, 0, 0},
        {704, 576, 704, 576, 704, 576, 703, 575, 703, 575, 703, 575},
        // a big picture in a small window of the same aspect
        {1920, 1080, 704, 576, 960, 540, 959, 539, 1918, 1078, 703, 574},
        {1920, 1080, 704, 576, 960, 540, 480, 270, 960, 540, 352, 288},
        // a 4:3 window over a 16:9 picture (stretched)
        {1920, 1080, 704, 576, 400, 300, 400, 300, 1920, 1080, 704, 576},
        {1920, 1080, 704, 576, 400, 300, 1, 1, 4, 3, 1, 1},
        {1920, 1080, 704, 576, 400, 300, 0, 299, 0, 1076, 0, 573},
        // a picture smaller than the reference
        {352, 288, 704, 576, 704, 576, 703, 575, 351, 287, 702, 574},
        // a 16:9 reference on a 4:3 picture in a tall window
        {640, 480, 1920, 1080, 300, 600, 299, 599, 637, 479, 1911, 1077},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.pic_w << "x" << c.pic_h << " ref " << c.ref_w << "x" << c.ref_h << " win "
                     << c.win_w << "x" << c.win_h << " at " << c.wx << "," << c.wy);
        const int picx = CDrawVideoDCBase::WindowToPicture(c.wx, c.pic_w, c.win_w);
        const int picy = CDrawVideoDCBase::WindowToPicture(c.wy, c.pic_h, c.win_h);
        EXPECT_EQ(picx, c.picx);
        EXPECT_EQ(picy, c.picy);
        EXPECT_EQ(CDrawVideoDCBase::PictureToRef(picx, c.pic_w, c.ref_w), c.refx);
        EXPECT_EQ(CDrawVideoDCBase::PictureToRef(picy, c.pic_h, c.ref_h), c.refy);
        EXPECT_EQ(CDrawVideoDCBase::RefToPicture(c.refx, 0, c.ref_w), c.refx);  // unconverted

        // The same through an object: a one-pixel drag from the window point
        // draws an area whose corner reads back in reference units.
        CDrawAlarmRect o(Area(c.ref_w, c.ref_h, {}));
        Picture pic(c.pic_w, c.pic_h);
        o.SetWndSize(c.win_w, c.win_h);
        o.DrawDC(pic.dc, c.pic_w, c.pic_h);
        o.EnableEdit(true);
        Drag(o, {c.wx - 1 < 0 ? 0 : c.wx - 1, c.wy - 1 < 0 ? 0 : c.wy - 1}, {c.wx, c.wy});
        _NET_DEV_AREA a = o.GetAreas();
        if (c.wx > 0 && c.wy > 0 &&
            picx > CDrawVideoDCBase::WindowToPicture(c.wx - 1, c.pic_w, c.win_w) &&
            picy > CDrawVideoDCBase::WindowToPicture(c.wy - 1, c.pic_h, c.win_h)) {
            ASSERT_EQ(a.Count, 1);
            EXPECT_EQ(a.Rects[0].Right, c.refx);
            EXPECT_EQ(a.Rects[0].Bottom, c.refy);
        }
    }
}

TEST(DrawBase, ReferenceOfZeroLeavesShapesUnconverted) {
    CDrawAlarmRect o(Area(0, 0, {{10, 20, 30, 40}}));
    Picture pic(320, 240);
    o.SetWndSize(320, 240);
    o.DrawDC(pic.dc, 320, 240);
    o.EnableEdit(true);
    o.SetFullScreenArea();  // 0 x 0: an empty rectangle, no division
    _NET_DEV_AREA a = o.GetAreas();
    EXPECT_EQ(a.Count, 1);
    EXPECT_EQ(a.Rects[0].Right, 0);
}

// ---- areas ----

TEST(DrawAreas, ConvertedAtTheFirstPictureAndReadBackOnACopy) {
    const _NET_DEV_AREA loaded = Area(704, 576, {{100, 100, 300, 200}, {400, 400, 500, 500}});
    CDrawAlarmRect o(loaded);
    Picture pic(1920, 1080);
    o.SetWndSize(960, 540);
    o.DrawDC(pic.dc, 1920, 1080);
    // Untouched: exactly as loaded (no round trip through the scale).
    _NET_DEV_AREA a = o.GetAreas();
    EXPECT_EQ(0, std::memcmp(&a, &loaded, sizeof a));
    // The first area is drawn at its picture place: 100 * 1920 / 704 = 272.
    EXPECT_EQ(pic.at(272, 252), 0xFF0000u);
    EXPECT_NE(pic.at(266, 252), 0xFF0000u);
    // Moved by 50 window pixels (100 picture pixels) to the right.
    o.EnableEdit(true);
    Drag(o, {150, 120}, {200, 120});
    a = o.GetAreas();
    EXPECT_EQ(a.Rects[0].Left, 136);   // (272 + 100) / 2.727
    EXPECT_EQ(a.Rects[0].Right, 336);  // (818 + 100) / 2.727
    EXPECT_EQ(a.MaxWidth, 704);
    EXPECT_EQ(a.RectMask, 0x0F);
    // A second read gives the same: the object's own areas stay in pixels.
    _NET_DEV_AREA b = o.GetAreas();
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    // Drawing goes on at the moved place.
    pic.px.assign(pic.px.size(), 0);
    o.DrawDC(pic.dc, 1920, 1080);
    EXPECT_EQ(pic.at(372, 252), 0xFF0000u);
    EXPECT_NE(pic.at(272, 252), 0xFF0000u);
}

TEST(DrawAreas, EditingRules) {
    CDrawAlarmRect o(Area(640, 480, {}));
    Picture pic(640, 480);
    o.SetWndSize(640, 480);
    o.DrawDC(pic.dc, 640, 480);
    // Editing off: the mouse changes nothing.
    Drag(o, {10, 10}, {50, 50});
    EXPECT_EQ(o.GetAreas().Count, 0);
    EXPECT_FALSE(o.Edited());
    o.EnableEdit(true);
    // Up or to the left from the start: no area.
    Drag(o, {100, 100}, {50, 150});
    Drag(o, {100, 100}, {150, 50});
    EXPECT_EQ(o.GetAreas().Count, 0);
    for (int i = 0; i < 4; ++i) Drag(o, {10 + 100 * i, 10}, {90 + 100 * i, 90});
    EXPECT_EQ(o.GetAreas().Count, 4);
    // A fifth cannot be started.
    Drag(o, {10, 300}, {90, 400});
    EXPECT_EQ(o.GetAreas().Count, 4);
    // An area pushed against the left border shrinks (each edge on its own).
    Drag(o, {50, 50}, {20, 50});
    _NET_DEV_AREA a = o.GetAreas();
    EXPECT_EQ(a.Rects[0].Left, 0);
    EXPECT_EQ(a.Rects[0].Right, 60);
    o.SetFullScreenArea();
    a = o.GetAreas();
    EXPECT_EQ(a.Count, 1);
    EXPECT_EQ(a.Rects[0].Right, 640);
    EXPECT_EQ(a.Rects[0].Bottom, 480);
    o.ClearAreas();
    EXPECT_EQ(o.GetAreas().Count, 0);
    EXPECT_EQ(o.GetAreas().MaxWidth, 640);
}

// ---- OSD ----

_NET_DEV_VENC_OSD Osd() {
    _NET_DEV_VENC_OSD o{};
    o.MaxWidth = 704;
    o.MaxHeight = 576;
    o.TimeEnable = 1;
    o.TimeX = 16;
    o.TimeY = 16;
    o.TimeW = 300;
    o.TimeH = 30;
    o.DisplayColor = 0x00FF0000;
    std::strcpy(o.Texts[1].TextData, "gate");
    o.Texts[1].TextX = 100;
    o.Texts[1].TextY = 300;
    o.Texts[1].TextW = 77;
    o.Texts[1].TextH = 33;
    CDrawOsd::SetTextColor(o, 1, 0x0000FF00);
    return o;
}

TEST(DrawOsdLayout, ReadBackBeforeTheFirstPictureIsTheRecord) {
    CDrawOsd o(Osd());
    int x, y, w, h;
    o.GetTimeBlockRect(&x, &y, &w, &h);  // parameter scale 0: no division
    EXPECT_EQ(x, 16);
    EXPECT_EQ(w, 300);
    ASSERT_TRUE(o.GetTextItemRect(1, &x, &y, &w, &h));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 300);
    EXPECT_EQ(w, 77);
    EXPECT_FALSE(o.GetTextItemRect(5, &x, &y, &w, &h));
    // Placed before the first picture: kept in reference units.
    o.SetTextItem(2, 0, 54, 60, 27, "TEXT2");
    ASSERT_TRUE(o.GetTextItemRect(2, &x, &y, &w, &h));
    EXPECT_EQ(y, 54);
}

TEST(DrawOsdLayout, DragTheTextAndClearItems) {
    CDrawOsd o(Osd());
    Picture pic(1408, 1152);  // twice the reference
    o.SetWndSize(704, 576);   // window in reference size: one window pixel = one unit
    o.DrawDC(pic.dc, 1408, 1152);
    int x, y, w, h;
    ASSERT_TRUE(o.GetTextItemRect(1, &x, &y, &w, &h));
    EXPECT_EQ(x, 100);
    EXPECT_GT(w, 10);  // measured by the drawing
    // Drag the text by (+50, -40) units from inside it.
    Drag(o, {110, 310}, {160, 270});
    ASSERT_TRUE(o.GetTextItemRect(1, &x, &y, &w, &h));
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 260);
    // A move that would take it past the top stops on that axis only.
    o.OnLButtonDown({160, 270});
    o.OnMouseMove(true, 200, 0);
    o.OnLButtonUp({200, 0});
    ASSERT_TRUE(o.GetTextItemRect(1, &x, &y, &w, &h));
    EXPECT_EQ(x, 190);
    EXPECT_EQ(y, 260);
    // The time block never placed goes back as loaded.
    o.GetTimeBlockRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 16);
    for (int bad : {-1, 0, 1}) {
        o.SetTextItem(1, 5, 5, bad, 20, "x");
        ASSERT_TRUE(o.GetTextItemRect(1, &x, &y, &w, &h));
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
    }
    // An empty item is not hit: a press there drags nothing.
    Drag(o, {5, 5}, {300, 300});
    o.GetTimeBlockRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 16);
}

TEST(DrawOsdLayout, ItemAgainstTheRightMarginReadsTheReferenceWidth) {
    _NET_DEV_VENC_OSD r = Osd();
    CDrawOsd o(r);
    Picture pic(704, 576);
    o.SetWndSize(704, 576);
    o.DrawDC(pic.dc, 704, 576);
    o.OnLButtonDown({110, 310});
    for (int x = 111; x < 800; ++x) o.OnMouseMove(true, x, 310);  // as far right as it goes
    o.OnLButtonUp({800, 310});
    int x, y, w, h;
    ASSERT_TRUE(o.GetTextItemRect(1, &x, &y, &w, &h));
    EXPECT_EQ(x, 704);
    EXPECT_EQ(CDrawOsd::SwapRB(0x00FF0000), 0x0000FFu);
}

// ---- perimeter and trip wire ----

TEST(DrawRules, DefaultShapes) {
    PeaPolygon p = CDrawPEAOSC::DefaultPolygon(4, 704, 576);
    ASSERT_EQ(p.Count, 4u);
    const int s = int(std::sin(0.785) * 176);
    EXPECT_EQ(p.Points[0].X, 352 - s);
    EXPECT_EQ(p.Points[0].Y, 288 - s);
    EXPECT_EQ(p.Points[2].X, 352 + s);
    EXPECT_EQ(CDrawPEAOSC::DefaultPolygon(2, 704, 576).Count, 3u);
    EXPECT_EQ(CDrawPEAOSC::DefaultPolygon(12, 704, 576).Count, 8u);
    PeaPolygon t = CDrawPEAOSC::DefaultPolygon(3, 704, 576);
    EXPECT_EQ(t.Points[0].X, 352);
    EXPECT_EQ(t.Points[0].Y, 288 - 176);
    PeaPolygon h6 = CDrawPEAOSC::DefaultPolygon(6, 704, 576);
    EXPECT_EQ(h6.Points[1].X, 352 - 176);
    EXPECT_EQ(h6.Points[4].X, 352 + 176);

    CDrawPEAOSC o(PeaLine{}, 704, 576);
    o.ResetTripWire();
    PeaLine l = o.GetLine();
    EXPECT_EQ(l.Start.X, 176);
    EXPECT_EQ(l.Start.Y, 288);
    EXPECT_EQ(l.End.X, 528);
    EXPECT_EQ(l.End.Y, 288);
}

TEST(DrawRules, DefaultAfterTheFirstPictureIsPlacedInPictureUnits) {
    CDrawPEAOSC o(PeaPolygon{}, 704, 576);
    Picture pic(1408, 1152);
    o.SetWndSize(704, 576);
    o.DrawDC(pic.dc, 1408, 1152);
    o.SetDefaultPolygon(4);
    PeaPolygon p = o.GetPolygon();
    const int s = int(std::sin(0.785) * 176);
    EXPECT_EQ(p.Points[0].X, 352 - s);  // back in reference units as made
}

TEST(DrawRules, HandlesAndWholePolygonDrag) {
    PeaPolygon sq;
    sq.Count = 4;
    sq.Points[0] = {100, 100};
    sq.Points[1] = {100, 300};
    sq.Points[2] = {300, 300};
    sq.Points[3] = {300, 100};
    CDrawPEAOSC o(sq, 704, 576);
    Picture pic(704, 576);
    o.SetWndSize(704, 576);
    o.DrawDC(pic.dc, 704, 576);  // handle half-size 10
    // Handle squares: left and top inside, right and bottom outside.
    struct {
        POINT at;
        bool vertex;
    } hits[] = {{{90, 90}, true}, {{109, 109}, true}, {{110, 100}, false}, {{100, 110}, false}};
    for (auto& h : hits) {
        CDrawPEAOSC t(sq, 704, 576);
        t.SetWndSize(704, 576);
        t.DrawDC(pic.dc, 704, 576);
        Drag(t, h.at, {h.at.x + 20, h.at.y + 20});
        PeaPolygon r = t.GetPolygon();
        if (h.vertex) {
            EXPECT_EQ(r.Points[0].X, h.at.x + 20) << h.at.x << "," << h.at.y;
            EXPECT_EQ(r.Points[1].X, 100);
        } else {  // inside the polygon: the whole polygon moves
            EXPECT_EQ(r.Points[0].X, 120) << h.at.x << "," << h.at.y;
            EXPECT_EQ(r.Points[1].X, 120);
        }
    }
    // A whole drag that would push one point past the edge moves nothing.
    o.OnLButtonDown({200, 200});
    o.OnMouseMove(true, 650, 200);
    o.OnLButtonUp({650, 200});
    EXPECT_EQ(o.GetPolygon().Points[2].X, 300);
    Drag(o, {200, 200}, {250, 200});
    EXPECT_EQ(o.GetPolygon().Points[2].X, 350);
    EXPECT_TRUE(CDrawPEAOSC::PointInPolygon({150, 150}, sq));
    EXPECT_FALSE(CDrawPEAOSC::PointInPolygon({350, 150}, sq));
    EXPECT_FALSE(CDrawPEAOSC::PointInPolygon({150, 150}, PeaPolygon{}));
}

TEST(DrawRules, TripWireEndsFollowTheMouse) {
    CDrawPEAOSC o(PeaLine{{100, 200}, {500, 200}}, 704, 576);
    Picture pic(1408, 1152);
    o.SetWndSize(704, 576);
    o.DrawDC(pic.dc, 1408, 1152);
    Drag(o, {500, 200}, {600, 400});
    PeaLine l = o.GetLine();
    EXPECT_EQ(l.Start.X, 100);
    EXPECT_EQ(l.End.X, 600);
    EXPECT_EQ(l.End.Y, 400);
    // The red line across the picture between the ends.
    EXPECT_EQ(pic.at(400, 400), 0xFF0000u);
}

// ---- 3D positioning ----

class PtzMgr : public CLocalDeviceObjMgr {
public:
    std::vector<PtzTarget> sent;
    int PtzControl(const PtzTarget& t, PtzSent = nullptr) override {
        sent.push_back(t);
        return 1;
    }
};

TEST(Draw3D, BoxesInEveryOrientation) {
    struct Case {
        int x1, y1, x2, y2;
        int32_t x, y, zoom;
    } cases[] = {
        {352, 288, 352, 288, 0, 0, 10},         // a click in the middle
        {0, 0, 176, 144, -3750, -3750, 40},     // down-right
        {300, 100, 200, 50, -1448, -3697, 70},  // up-left
        {200, 50, 300, 100, -1448, -3697, 70},  // down-right, the same box
        {200, 100, 300, 50, -1448, -3697, 70},  // up-right
        {300, 50, 200, 100, -1448, -3697, 70},  // down-left
        {704, 576, 704, 576, 5000, 5000, 10},   // the far corner
    };
    for (const Case& c : cases) {
        _NET_DEV_PTZ_CTRL cmd{};
        ASSERT_TRUE(CDraw3DDomeCtrl::CalcZoomTarget(c.x1, c.y1, c.x2, c.y2, 704, 576, &cmd));
        EXPECT_EQ(int32_t(cmd.A), c.x) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(int32_t(cmd.B), c.y) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(CDraw3DDomeCtrl::Zoom(cmd), c.zoom)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    _NET_DEV_PTZ_CTRL cmd{};
    EXPECT_FALSE(CDraw3DDomeCtrl::CalcZoomTarget(0, 0, 10, 10, 0, 576, &cmd));
    EXPECT_FALSE(CDraw3DDomeCtrl::CalcZoomTarget(0, 0, 10, 10, 704, 0, &cmd));
}

TEST(Draw3D, MouseSendsThroughTheManager) {
    PtzMgr mgr;
    CDraw3DDomeCtrl o(mgr);
    o.SetWndSize(704, 576);
    Drag(o, {0, 0}, {176, 144});
    EXPECT_TRUE(mgr.sent.empty());  // no device: nothing goes out
    o.SetDevChannel(7, 70);
    Drag(o, {0, 0}, {176, 144});
    o.OnMouseWheel(true, 5, 5);
    o.OnMouseWheel(false, 5, 5);
    ASSERT_EQ(mgr.sent.size(), 3u);
    EXPECT_EQ(mgr.sent[0].DevID, 7);
    EXPECT_EQ(mgr.sent[0].ChannelID, 70);
    EXPECT_EQ(mgr.sent[0].Command.Action, 25u);
    EXPECT_EQ(mgr.sent[0].Command.Flag, 1u);
    EXPECT_EQ(mgr.sent[0].Command.Speed, 50u);
    EXPECT_EQ(CDraw3DDomeCtrl::Zoom(mgr.sent[0].Command), 40);
    EXPECT_EQ(CDraw3DDomeCtrl::Zoom(mgr.sent[1].Command), 15);
    EXPECT_EQ(CDraw3DDomeCtrl::Zoom(mgr.sent[2].Command), -15);
    EXPECT_EQ(mgr.sent[1].Command.A, 0u);
    // The box is cleared after the release; a zero-sized window sends nothing.
    int x1, y1, x2, y2;
    o.GetBox(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1 | y1 | x2 | y2, 0);
    CDraw3DDomeCtrl z(mgr);
    z.SetDevChannel(7, 70);
    Drag(z, {0, 0}, {10, 10});
    EXPECT_EQ(mgr.sent.size(), 3u);
}

// ---- threads ----

// The drawing thread draws 10,000 pictures through the stream's slot while
// the GUI thread edits the objects and detaches, deletes and replaces them.
// Run under ThreadSanitizer (-DSANITIZE=thread) it reports nothing; in any
// build a detached object deleted under the drawer would crash here.
TEST(DrawThreads, TenThousandPicturesWhileEditingAndDetaching) {
    CDrawObjectSlot slot;
    PtzMgr mgr;
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    // Pictures drawn with an object count; between objects the slot is empty.
    std::thread drawer([&] {
        Picture pic(160, 120);
        for (int i = 0; drawn < 10000; ++i) {
            if (slot.Draw(pic.dc, i % 500 < 250 ? 160 : 128, i % 500 < 250 ? 120 : 96))
                drawn.fetch_add(1);
            else
                std::this_thread::yield();
        }
        stop = true;
    });
    int rounds = 0;
    while (!stop) {
        std::unique_ptr<CDrawVideoDCBase> obj;
        switch (rounds % 4) {
            case 0: {
                auto a = std::make_unique<CDrawAlarmRect>(Area(704, 576, {{10, 10, 100, 100}}));
                a->EnableEdit(true);
                obj = std::move(a);
                break;
            }
            case 1:
                obj = std::make_unique<CDrawOsd>(Osd());
                break;
            case 2:
                obj = std::make_unique<CDrawPEAOSC>(CDrawPEAOSC::DefaultPolygon(5, 704, 576), 704,
                                                    576);
                break;
            default:
                obj = std::make_unique<CDraw3DDomeCtrl>(mgr);
                break;
        }
        obj->SetWndSize(160, 120);
        slot.Set(obj.get());
        for (int k = 0; k < 20; ++k) {
            obj->SetWndSize(160 + k, 120 + k);
            Drag(*obj, {5 + k, 5 + k}, {60 + k, 50 + k});
            obj->OnMouseLeave();
            if (auto* a = dynamic_cast<CDrawAlarmRect*>(obj.get())) {
                a->SetFullScreenArea();
                (void)a->GetAreas();
                a->ClearAreas();
            } else if (auto* o = dynamic_cast<CDrawOsd*>(obj.get())) {
                o->SetTextItem(k % 5, k, k, 60, 27, "TEXT");
                int x, y, w, h;
                o->GetTextItemRect(k % 5, &x, &y, &w, &h);
            } else if (auto* p = dynamic_cast<CDrawPEAOSC*>(obj.get())) {
                p->SetDefaultPolygon(3 + k % 6);
                (void)p->GetPolygon();
            }
        }
        slot.Set(nullptr);  // returns once no picture is drawn with it
        obj.reset();        // deleted right away, as the windows do
        ++rounds;
    }
    drawer.join();
    EXPECT_EQ(drawn.load(), 10000);
    EXPECT_GT(rounds, 0);
}

}  // namespace
