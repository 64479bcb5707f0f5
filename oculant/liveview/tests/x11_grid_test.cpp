// The live-view grid on a real X server: real clicks select, double clicks
// maximise and restore, a drag swaps two panes, the tool bar's split button
// opens the chooser and a click in it changes the layout; pictures of every
// layout in both languages. The streams here are pictures the test presents
// to the panes' video windows the way the device library does.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <set>
#include <thread>

#include "dev_data_agent.h"
#include "language.h"
#include <QMenu>
#include "system_config.h"
#include "local_device_obj_mgr.h"
#include "live_view.h"
#include "time_ctrl.h"
#include "video_mng_dlg.h"
#include "ui/testing/x_app.h"

namespace {

// Records and a stream double: a start paints a test picture into the
// pane's window and reports the stream as started, as the library would.
class PictureMgr : public CLocalDeviceObjMgr {
public:
    int StartPreview(const PreviewTarget& t) override {
        _CHANNEL_INFO__* c = FindChannel(t.ChannelID);
        if (!c || t.ChannelID == fail_channel) return 0;
        c->PaneIndex = t.PaneIndex;
        const int w = 352, h = 288;
        std::vector<uint32_t> px(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[size_t(y) * w + size_t(x)] = (uint32_t(x * 255 / w) << 16) |
                                                (uint32_t(y * 255 / h) << 8) |
                                                uint32_t((t.ChannelID * 53) & 0xFF);
        window::present(t.Window, px.data(), w, h, w * 4);
        window::post(g_hVideoMngWnd, WM_STREAM_STARTED, uintptr_t(t.DevID), t.ChannelID);
        return 1;
    }
    void StopPreview(const PreviewTarget& t) override {
        if (_CHANNEL_INFO__* c = FindChannel(t.ChannelID)) c->PaneIndex = -1;
    }
    int OpenSound(int32_t, int32_t) override { return 1; }
    int CloseSound(int32_t, int32_t) override { return 1; }
    // A recording writes its file at once and answers 0, as the library
    // does; the rest is recorded.
    int StartLocalRecord(const PreviewTarget& t) override {
        records.push_back(t.Path);
        if (FILE* f = fopen(t.Path.c_str(), "w")) fclose(f);
        return 1;
    }
    void StopLocalRecord(const PreviewTarget& t) override { stopped.push_back(t.ChannelID); }
    int CaptureStream(int32_t, int32_t, const std::string& path) override {
        captures.push_back(path);
        return 1;
    }
    int32_t fail_channel = 0;  // a start of this channel yields no stream
    std::vector<std::string> records, captures;
    std::vector<int32_t> stopped;
};

// The right edge of the clock's drawing: the last column a clock drawn on a wide
// picture lights, with the widest date and processor usage.
int ClockDrawingRight() {
    QImage img(400, 36, QImage::Format_RGB32);
    img.fill(QColorOfRef(CTimeCtrl::kBack));
    {
        QPainter p(&img);
        CTimeCtrl::DrawClock(p, 20, 48, 48, 2088, 8, 28, 100);
    }
    const QRgb back = QColorOfRef(CTimeCtrl::kBack).rgb();
    for (int x = img.width() - 1; x >= 0; --x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) != back) return x;
    return -1;
}

void Texts(const char* lang) {
    InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/" + lang + ".xml");
}

QString Gallery() {
    QString dir = QString(SUITE_BINARY_DIR) + "/liveview_gallery";
    QDir().mkpath(dir);
    return dir;
}

// A picture for a look (never in a check), once the window had time to paint.
void Shoot(QWidget* w, const QString& name) {
    QTest::qWait(150);
    w->screen()->grabWindow(w->winId()).save(Gallery() + "/" + name + ".png");
}

class GridX : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        for (int d = 1; d <= 2; ++d) {
            DeviceData dev;
            dev.DevID = d;
            dev.ServerName = d == 1 ? "Gate" : "大厅";
            // Online: a start that fails shows "could not be opened", not "offline".
            mgr.AddDevice(dev)->Online = 1;
            for (int c = 1; c <= 4; ++c) {
                ChannelData ch;
                ch.ChannelID = d * 10 + c;
                ch.DevID = d;
                ch.ChNo = c;
                ch.ChName = "CH" + std::to_string(c);
                mgr.NewChannel(ch);
            }
        }
    }
    std::unique_ptr<liveview::CVideoMngDlg> Open(const char* lang) {
        Texts(lang);
        auto g = std::make_unique<liveview::CVideoMngDlg>(mgr, "", nullptr);
        g->widget()->setGeometry(40, 40, 860, 600);
        g->widget()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(g->widget()));
        return g;
    }
    // The centre of pane index's video window on the screen.
    static QPoint Centre(liveview::CVideoMngDlg& g, int index) {
        const PreviewPane* p = g.grid().GetPane(index);
        QWidget* v = g.pane_window(p->slot).video().widget();
        return v->mapToGlobal(v->rect().center());
    }
    static bool Move(const QPoint& at) {
        return xtest::input({"mousemove", QString::number(at.x()), QString::number(at.y())});
    }
    PictureMgr mgr;
};

}  // namespace

TEST_F(GridX, RealClicksSelectMaximiseAndSwap) {
    auto g = Open("ENU");
    CPreviewGrid& grid = g->grid();
    grid.OpenVideo(0, 1, 11);
    grid.OpenVideo(1, 1, 12);
    // The posted message arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.GetPane(0)->state == kVideoStarted; },
                                xtest::kInputWaitMs));

    ASSERT_TRUE(Move(Centre(*g, 3)));
    ASSERT_TRUE(xtest::xdo_received({"click", "1"}, 1));
    EXPECT_EQ(grid.selected(), 3);

    // Double clicks: xdotool's 80 ms between the clicks lie within the double-click time.
    ASSERT_TRUE(Move(Centre(*g, 1)));
    ASSERT_TRUE(xtest::xdo_received({"click", "--repeat", "2", "--delay", "80", "1"}, 2));
    EXPECT_TRUE(grid.single_view());
    EXPECT_EQ(grid.maximised(), 1);
    EXPECT_TRUE(g->pane_window(grid.GetPane(1)->slot).widget()->isVisible());
    EXPECT_FALSE(g->pane_window(grid.GetPane(0)->slot).widget()->isVisible());
    Shoot(g->widget(), "grid_maximised_ENU");
    ASSERT_TRUE(xtest::xdo_received({"click", "--repeat", "2", "--delay", "80", "1"}, 2));
    EXPECT_FALSE(grid.single_view());

    // Drag pane 0 (showing channel 11) onto pane 3.
    QWidget* view = g->widget();
    ASSERT_TRUE(xtest::drag(view, view->mapFromGlobal(Centre(*g, 0)),
                            view->mapFromGlobal(Centre(*g, 3)), 2));
    EXPECT_EQ(grid.GetPane(3)->ChannelID, 11);
    EXPECT_EQ(grid.GetPane(0)->ChannelID, 0);
    EXPECT_EQ(mgr.FindChannel(11)->PaneIndex, 3);
    EXPECT_EQ(grid.selected(), 3);
}

// The alarm worker marks panes from its own thread through the view's handle;
// a marker kept after the view went posts into nothing.
TEST_F(GridX, AlarmMarksFromAnotherThreadBlinkThePane) {
    auto g = Open("ENU");
    CPreviewGrid& grid = g->grid();
    grid.OpenVideo(2, 2, 21);
    auto mark = liveview::AlarmMarker(*g);
    std::thread([&] { mark(2, true); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.GetPane(2)->blinking; }, xtest::kInputWaitMs));
    EXPECT_FALSE(grid.GetPane(0)->blinking);
    std::thread([&] { mark(2, false); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !grid.GetPane(2)->blinking; }, xtest::kInputWaitMs));
    g.reset();
    std::thread([&] { mark(2, true); }).join();
    QTest::qWait(50);
}

// The pane's context menu and title-bar buttons under real clicks: the
// unbind entry of a pane whose start failed, record from the menu, stop from
// the button, a snapshot, and the notices their ends bring; the bottom-pane
// button of the tool bar.
TEST_F(GridX, PaneMenuAndButtonsTakeRealClicks) {
    const QString files = Gallery() + "/files";
    QDir(files).removeRecursively();
    QDir().mkpath(files);
    CSystemConfig& config = AppConfig();
    config.LocalRecord = files.toStdString() + "/rec/";
    config.LocalPicture = files.toStdString() + "/pic/";
    config.CaptureJPG = 1;
    // The folder lies on no record disk: whatever room the machine's disk has, no notice of
    // it comes before the files' own.
    config.ListRecordDisks = [](std::vector<std::string>& out) {
        out.clear();
        return false;
    };
    config.RecordDiskCount = 0;
    for (const char* lang : {"ENU", "CHS"}) {
        SCOPED_TRACE(lang);
        mgr.records.clear();
        mgr.captures.clear();
        mgr.stopped.clear();
        auto g = Open(lang);
        CPreviewGrid& grid = g->grid();
        std::vector<std::pair<int, std::string>> notices;
        g->on_notice = [&](int kind, const std::string& path) { notices.push_back({kind, path}); };
        mgr.fail_channel = 12;
        grid.OpenVideo(0, 1, 11);
        grid.OpenVideo(1, 1, 12);
        // The posted start of pane 0 arrives.
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid.GetPane(0)->state == kVideoStarted; },
                                    xtest::kInputWaitMs));
        ASSERT_TRUE(grid.GetPane(0)->video_open);
        ASSERT_EQ(grid.GetPane(1)->state, kVideoFailed);

        // The menu a right click opened: open once the click has been handled.
        auto popup = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
        auto choose = [](QMenu* m, int index) {
            const QPoint at = m->mapToGlobal(m->actionGeometry(m->actions()[index]).center());
            return Move(at) && xtest::xdo_received({"click", "1"}, 1);
        };
        // The failed pane offers only to let the channel go.
        ASSERT_TRUE(Move(Centre(*g, 1)));
        ASSERT_TRUE(xtest::xdo_received({"click", "3"}, 1));
        QMenu* m = popup();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->actions().size(), 1);
        EXPECT_EQ(m->actions()[0]->data().toInt(), kPaneUnbind);
        ASSERT_TRUE(choose(m, 0));
        EXPECT_FALSE(grid.GetPane(1)->bound());

        // The playing pane: six entries, positioning usable; record from the menu.
        ASSERT_TRUE(Move(Centre(*g, 0)));
        ASSERT_TRUE(xtest::xdo_received({"click", "3"}, 1));
        m = popup();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->actions().size(), 6);
        EXPECT_TRUE(m->actions()[4]->isEnabled());
        QTest::qWait(150);  // for the picture below, a look only: time to paint the menu
        g->widget()
            ->screen()
            ->grabWindow(0, 40, 40, 860, 600)
            .save(Gallery() + "/pane_menu_" + lang + ".png");
        ASSERT_TRUE(choose(m, 1));
        EXPECT_TRUE(grid.GetPane(0)->recording);
        ASSERT_EQ(mgr.records.size(), 1u);
        EXPECT_EQ(mgr.records[0].rfind(config.LocalRecord + "Gate/CH1/", 0), 0u) << mgr.records[0];
        auto* record = dynamic_cast<QAbstractButton*>(
            g->pane_window(grid.GetPane(0)->slot).item(liveview::CVideoPViewDlg::IDC_RECORD));
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->isChecked());
        EXPECT_EQ(record->toolTip().toStdString(), GetXmlString(333));
        // Stop by the title bar's button; the file's end brings its notice.
        ASSERT_TRUE(xtest::click(record, record->rect().center()));
        EXPECT_FALSE(grid.GetPane(0)->recording);
        EXPECT_EQ(mgr.stopped, std::vector<int32_t>{11});
        window::post(g->handle(), WM_RECORD_DONE, 1, FileEndParam(11, {true}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, xtest::kInputWaitMs));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, kNoticeRecord) << notices[0].second;
        EXPECT_TRUE(QFile::exists(QString::fromStdString(notices[0].second)));
        // A snapshot by its button.
        QWidget* capture =
            g->pane_window(grid.GetPane(0)->slot).item(liveview::CVideoPViewDlg::IDC_CAPTURE);
        ASSERT_TRUE(xtest::click(capture, capture->rect().center()));
        ASSERT_EQ(mgr.captures.size(), 1u);
        EXPECT_EQ(mgr.captures[0].rfind(config.LocalPicture + "Gate/CH1/", 0), 0u);
        window::post(g->handle(), WM_SNAPSHOT_DONE, 1, FileEndParam(11, {true}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() >= 2; }, xtest::kInputWaitMs));
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices[1], std::make_pair(int(kNoticeSnapshot), mgr.captures[0]));

        // The bottom pane's button hides and shows the frame's bottom pane.
        std::vector<bool> bottom;
        liveview::SetSidePaneCommands(
            *g, [](bool) {}, [&](bool show) { bottom.push_back(show); });
        QWidget* button = g->tool_bar().item(liveview::CDlgPviewToolbar::IDC_BOTTOM_VIEW);
        ASSERT_TRUE(button->isVisible());
        ASSERT_TRUE(xtest::click(button, button->rect().center()));
        EXPECT_EQ(button->toolTip().toStdString(), GetXmlString(328));
        ASSERT_TRUE(xtest::click(button, button->rect().center()));
        EXPECT_EQ(bottom, (std::vector<bool>{false, true}));
        EXPECT_EQ(button->toolTip().toStdString(), GetXmlString(329));
        EXPECT_FALSE(g->tool_bar().item(liveview::CDlgPviewToolbar::IDC_LEFT_VIEW)->isVisible());
        Shoot(g->widget(), QString("pane_buttons_%1").arg(lang));
    }
}

TEST_F(GridX, SplitChooserTakesRealClicks) {
    auto g = Open("ENU");
    QWidget* split = g->tool_bar().item(liveview::CDlgPviewToolbar::IDC_SPLIT);
    ASSERT_TRUE(xtest::click(split, split->rect().center()));
    QWidget* chooser = g->split_chooser().widget();
    ASSERT_TRUE(chooser->isVisible());
    // It opens at its button: left edges together, just over or under the bar.
    const QRect at(split->mapToGlobal(QPoint(0, 0)), split->size());
    const QRect bar(g->tool_bar().widget()->mapToGlobal(QPoint(0, 0)),
                    g->tool_bar().widget()->size());
    const QRect box = chooser->frameGeometry();
    EXPECT_LE(std::abs(box.left() - at.left()), 2) << box.left() << " " << at.left();
    EXPECT_TRUE(std::abs(box.bottom() - bar.top()) <= 8 || std::abs(box.top() - bar.bottom()) <= 8)
        << box.top() << ".." << box.bottom() << " bar " << bar.top() << ".." << bar.bottom();
    // The 13-pane button of the second arrangement (second row, fourth place).
    QWidget* b = g->split_chooser().item(1024);
    ASSERT_TRUE(xtest::click(b, b->rect().center()));
    EXPECT_EQ(g->grid().count(), 13);
    EXPECT_EQ(g->grid().variant(), 1);
    EXPECT_FALSE(chooser->isVisible());  // a choice closes it
    // A click outside closes it too.
    ASSERT_TRUE(xtest::click(split, split->rect().center()));
    ASSERT_TRUE(chooser->isVisible());
    ASSERT_TRUE(xtest::click(g->widget(), QPoint(400, 200)));
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(g->grid().count(), 13);
    // Next page by a real click.
    QWidget* next = g->tool_bar().item(liveview::CDlgPviewToolbar::IDC_NEXT);
    ASSERT_TRUE(xtest::click(next, next->rect().center()));
    EXPECT_EQ(g->grid().page(), 1);
    EXPECT_FALSE(g->tool_bar().item(liveview::CDlgPviewToolbar::IDC_FULLSCREEN)->isEnabled());
    EXPECT_FALSE(
        g->tool_bar().item(liveview::CDlgPviewToolbar::IDC_FULLSCREEN)->toolTip().isEmpty());
}

// At every width the grid gets in the program's window sizes (a dragged divider
// narrows it), the clock shows its whole drawing and the tool bar's buttons, the
// bottom pane's among them, stay clear of the clock and of each other (their texts
// shorten instead; the tips keep them whole), in both languages; the split button
// takes a real click.
TEST_F(GridX, ToolBarButtonsNeverCoverTheClockOrEachOther) {
    using Bar = liveview::CDlgPviewToolbar;
    const int drawing = ClockDrawingRight();
    ASSERT_GT(drawing, 150) << "the clock draws its date right of its digits";
    for (const char* lang : {"ENU", "CHS"}) {
        auto g = Open(lang);
        g->tool_bar().SetSidePaneCommands({}, [](bool) {});  // the program binds the bottom pane
        for (int width : {560, 640, 720, 780, 860, 1030, 1380}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(width));
            g->widget()->resize(width, 600);
            QTest::qWait(100);
            Bar& bar = g->tool_bar();
            const QRect clock = bar.item(Bar::IDC_CLOCK)->geometry();
            EXPECT_GT(clock.width(), drawing) << "the clock's date is cut";
            EXPECT_LE(clock.right(), bar.widget()->width() - 1);
            std::vector<std::pair<int, QRect>> shown;
            for (int id : {Bar::IDC_SPLIT, Bar::IDC_FULLSCREEN, Bar::IDC_PREV, Bar::IDC_NEXT,
                           Bar::IDC_TITLES, Bar::IDC_BOTTOM_VIEW}) {
                QWidget* b = bar.item(id);
                ASSERT_TRUE(b->isVisible()) << id;
                EXPECT_LE(b->geometry().right(), clock.left()) << id;
                EXPECT_GE(b->geometry().left(), 0) << id;
                EXPECT_FALSE(b->toolTip().isEmpty()) << id;
                for (const auto& [other, r] : shown)
                    EXPECT_FALSE(r.intersects(b->geometry())) << id << " covers " << other;
                shown.emplace_back(id, b->geometry());
            }
            QWidget* split = bar.item(Bar::IDC_SPLIT);
            ASSERT_TRUE(xtest::click(split, split->rect().center()));
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return g->split_chooser().widget()->isVisible(); }, 5000));
            g->split_chooser().widget()->hide();
            if (width == 1030) Shoot(g->widget(), QString("toolbar_1030_%1").arg(lang));
        }
    }
}

// Every state text stays whole in the video windows of every layout, in both languages, at
// the size the program's grid has in a 1024 x 768 window and at this test's: drawn, no pixel
// of it lies on the window's edge (the English no-video text was cut top and bottom at 64
// panes). Pictures of the 64-pane layout saying it in both languages.
TEST_F(GridX, StateTextsStayWholeInEveryPane) {
    struct Layout {
        int count, variant;
    } layouts[] = {{1, 0},  {4, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {10, 1}, {13, 0},
                   {13, 1}, {14, 0}, {16, 0}, {25, 0}, {36, 0}, {49, 0}, {64, 0}};
    auto ink = [](const QImage& img, int x, int y) {
        const QRgb c = img.pixel(x, y);
        return qRed(c) + qGreen(c) + qBlue(c) < 350;  // the background sums to 556
    };
    for (const char* lang : {"ENU", "CHS"}) {
        SCOPED_TRACE(lang);
        auto g = Open(lang);
        std::set<std::pair<int, int>> sizes;
        for (const QSize& area : {QSize(805, 480), QSize(860, 600)}) {
            g->widget()->resize(area);
            for (const Layout& l : layouts) {
                g->grid().ChangeSplit(l.count, l.variant);
                QCoreApplication::processEvents();
                for (int i = 0; i < l.count; ++i) {
                    const PreviewPane* p = g->grid().GetPane(i);
                    const QSize v = g->pane_window(p->slot).video().widget()->size();
                    sizes.insert({v.width(), v.height()});
                }
            }
        }
        ASSERT_GT(sizes.size(), 10u);
        liveview::CVideoWnd video(nullptr);
        for (auto [w, h] : sizes) {
            video.widget()->resize(w, h);
            for (int state :
                 {kVideoStopped, kVideoOffline, kVideoWaiting, kVideoFailed, kVideoNoVideo}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " state " +
                             std::to_string(state));
                video.SetState(state);
                const QImage img = video.widget()->grab().toImage();
                int inside = 0, edge = 0;
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x) {
                        if (!ink(img, x, y)) continue;
                        const bool on_edge =
                            x == 0 || y == 0 || x == img.width() - 1 || y == img.height() - 1;
                        (on_edge ? edge : inside)++;
                    }
                EXPECT_GT(inside, 0) << "no text drawn";
                EXPECT_EQ(edge, 0) << "the text is cut";
            }
        }
        g->grid().ChangeSplit(64, 0);
        for (int i = 0; i < 8; ++i) g->grid().OpenVideo(i, 1 + i / 4, 11 + (i / 4) * 10 + i % 4);
        for (int c : {11, 12, 13, 14}) g->grid().HandleMessage(WM_STREAM_ERROR, 1, c);
        QCoreApplication::processEvents();
        Shoot(g->widget(), QString("grid_64_no_video_%1").arg(lang));
    }
}

TEST_F(GridX, PicturesOfEveryLayout) {
    struct Layout {
        int count, variant;
    } layouts[] = {{1, 0},  {4, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {10, 1}, {13, 0},
                   {13, 1}, {14, 0}, {16, 0}, {25, 0}, {36, 0}, {49, 0}, {64, 0}};
    for (const char* lang : {"ENU", "CHS"}) {
        auto g = Open(lang);
        CPreviewGrid& grid = g->grid();
        mgr.fail_channel = 14;  // pane 3 shows the failure
        for (int i = 0; i < 8; ++i) grid.OpenVideo(i, 1 + i / 4, 11 + (i / 4) * 10 + i % 4);
        QTest::qWait(100);                            // the streams' start messages arrive
        grid.HandleMessage(WM_DEVICE_OFFLINE, 2, 0);  // panes 4..7 show "offline"
        grid.HandleMessage(WM_ALARM_START, 1, 0);
        for (const Layout& l : layouts) {
            grid.ChangeSplit(l.count, l.variant);
            grid.SelectPane(2);
            QTest::qWait(50);
            ASSERT_EQ(grid.GetPane(3)->state, kVideoFailed);
            // Every visible pane window sits where the grid put it.
            for (int i = 0; i < kPaneCount; ++i) {
                const PreviewPane* p = grid.GetPane(i);
                QWidget* w = g->pane_window(p->slot).widget();
                ASSERT_EQ(w->isVisible(), p->visible) << l.count << " pane " << i;
                if (p->visible) {
                    EXPECT_EQ(w->geometry(),
                              QRect(p->rect.left, p->rect.top, p->rect.right - p->rect.left,
                                    p->rect.bottom - p->rect.top));
                }
            }
            Shoot(g->widget(), QString("grid_%1_%2_%3").arg(l.count).arg(l.variant).arg(lang));
        }
        g->ShowPaneTitleBars(false);
        grid.ChangeSplit(4, 0);
        Shoot(g->widget(), QString("grid_4_notitle_%1").arg(lang));
        g->ShowSplitChooser();
        Shoot(g->split_chooser().widget(), QString("split_chooser_%1").arg(lang));
        g->split_chooser().widget()->hide();
    }
}
