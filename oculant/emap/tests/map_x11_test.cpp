// The map window on a real X server: in edit mode a real click on a device of
// the strip and a real click on the map place the device there. Screenshots
// in both languages go to OCULANT_SCREENSHOT_DIR.
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <cstdlib>
#include <filesystem>

#include "ui/testing/x_app.h"
#include "language.h"
#include "map_config_dlg.h"
#include "map_mng_dlg.h"
#include "ui/testing/layout_check.h"
#include "ui/ui_skin.h"

using namespace emap;
namespace fs = std::filesystem;

namespace {

// Drives the map window with real X clicks, once for each language number given as the parameter.
// A map record with one placed device is written to a temporary folder first, the window restores
// it, and the clicks then turn on edit mode, choose the other device and place it. The result is
// checked both in the view and in the record read back from disk. Layout is checked in normal
// mode, in edit mode and in the configuration dialog, as texts differ in length between languages.
class MapX11 : public ::testing::TestWithParam<int> {};

// A plan of a floor: rooms as rectangles, drawn for the test.
QImage Plan() {
    QImage image(560, 400, QImage::Format_RGB32);
    image.fill(QColor(235, 232, 220));
    QPainter p(&image);
    p.setPen(QPen(QColor(60, 60, 60), 4));
    p.drawRect(10, 10, 540, 380);
    p.drawLine(250, 10, 250, 250);
    p.drawLine(10, 250, 400, 250);
    p.drawLine(400, 250, 400, 390);
    return image;
}

// Waits for the widget to settle before measuring it. The checks are not fatal, so a layout
// problem is reported and the click test still goes on.
void ExpectFits(QWidget* w, const std::string& name) {
    EXPECT_TRUE(uitest::Settle(w)) << name;
    const std::vector<std::string> problems = uitest::LayoutProblems(w);
    EXPECT_TRUE(problems.empty()) << name << uitest::JoinProblems(problems);
}

TEST_P(MapX11, RealClicksPlaceADevice) {
    REQUIRE_X_SERVER();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
    ui::Skin skin;
    ASSERT_TRUE(skin.load(SUITE_SOURCE_DIR "/data/Skin/Style/NormalBlue.ini"));
    skin.apply(*xtest::app());
    std::string tmpl = "/tmp/emap_x11.XXXXXX";
    const std::string root = mkdtemp(tmpl.data());
    const std::string maps = root + "/MAP";
    fs::create_directories(maps);
    ASSERT_TRUE(Plan().save(QString::fromStdString(maps + "/plan_1.jpg"), "JPG"));
    const bool en = GetParam() == 1;
    // Only device 2 has a pin at the start, so a pin of device 1 can come only from the clicks
    // below.
    ASSERT_TRUE(
        SaveMap(maps, {en ? "Ground floor" : "一楼", "plan_1.jpg", {{2, 420, 320}}}, nullptr));
    CDlgMapMng mng(nullptr, maps);
    mng.SetDevices(
        {{1, en ? "Gate camera" : "大门摄像机"}, {2, en ? "Yard camera" : "院子摄像机"}});
    // One device is online and the other is not, so the window has both states to show.
    mng.device_online = [](int id) { return id == 1; };
    ASSERT_TRUE(mng.Restore());
    mng.widget()->setGeometry(0, 0, 800, 500);
    mng.widget()->show();
    // A real click reaches the window only once the server has mapped it, so the test waits for
    // that first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mng.widget()));
    QTest::qWait(100);
    ExpectFits(mng.widget(), "map");
    ASSERT_TRUE(xtest::click(mng.item(CDlgMapMng::kIdEdit),
                             mng.item(CDlgMapMng::kIdEdit)->rect().center()));
    EXPECT_TRUE(mng.edit());
    // "Finish editing" shows whole; no button moves over the next.
    ExpectFits(mng.widget(), "map in edit mode");
    QListWidget* list = mng.devices();
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    ASSERT_TRUE(xtest::click(list->viewport(), list->visualItemRect(list->item(0)).center()));
    EXPECT_EQ(list->currentRow(), 0);
    const Rect r = mng.view()->GetMapRect();
    // The click is aimed from the map's own corner, as the map may be centred in the view. The pin
    // must hold 120,100 without that corner.
    ASSERT_TRUE(xtest::click(mng.view(), QPoint(r.left + 120, r.top + 100)));
    // Fatal on a wrong count, because the next line reads the second pin.
    ASSERT_EQ(mng.view()->pins.size(), 2u);
    EXPECT_EQ(mng.view()->pins[1], (Pin{1, 120, 100}));
    MapRecord saved;
    // The test never calls save after the click, so two pins on disk show that placing a device
    // stores the record by itself.
    ASSERT_TRUE(LoadMap(maps, saved, nullptr));
    EXPECT_EQ(saved.pins.size(), 2u);
    if (const char* out = std::getenv("OCULANT_SCREENSHOT_DIR"); out && out[0]) {
        QTest::qWait(300);
        // Grabs the screen area that the window was given above, 800 x 500 at the origin.
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, 800, 500)
            .save(
                QString::fromStdString(std::string(out) + "/emap" + (en ? "_en" : "_zh") + ".png"));
    }
    // The configuration dialog at the size it opens with.
    CMapConfigDlg config(&mng, maps, saved.name);
    config.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(config.widget()));
    ExpectFits(config.widget(), "map configuration");
    config.widget()->hide();
    // The application object outlives this test, so the skin's style sheet is cleared before the
    // next one runs.
    xtest::app()->setStyleSheet(QString());
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Languages, MapX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
