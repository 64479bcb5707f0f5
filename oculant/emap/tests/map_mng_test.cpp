// The map window offscreen: pictures decoded only within their caps, the
// configuration dialog's refusals and copy, devices placed in edit mode and
// restored by the next window, zoom buttons and dragging.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "language.h"
#include "map_config_dlg.h"
#include "map_mng_dlg.h"

using namespace emap;
namespace fs = std::filesystem;

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "oculant_emap_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class MapWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        static bool loaded = false;
        if (!loaded) InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
        loaded = true;
        std::string tmpl = "/tmp/emap_win.XXXXXX";
        root = mkdtemp(tmpl.data());
        maps = root + "/MAP";
    }
    void TearDown() override { fs::remove_all(root); }
    std::string Picture(const char* name, int w, int h, const char* format) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(200, 210, 220));
        const std::string path = root + "/" + name;
        EXPECT_TRUE(image.save(QString::fromStdString(path), format));
        return path;
    }
    void Write(const char* name, const std::string& bytes) {
        QFile f(QString::fromStdString(root + "/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
    }
    std::string root, maps;
};

TEST_F(MapWindowTest, PicturesAreDecodedWithinTheirCaps) {
    std::string error;
    EXPECT_FALSE(LoadPicture(Picture("ok.bmp", 40, 30, "BMP"), &error).isNull()) << error;
    EXPECT_FALSE(LoadPicture(Picture("ok.jpg", 40, 30, "JPG"), &error).isNull()) << error;
    // A PNG under a JPEG name: the content decides, and it is refused.
    EXPECT_TRUE(LoadPicture(Picture("png.jpg", 4, 4, "PNG"), &error).isNull());
    // A picture wider than the cap: refused before it is decoded.
    EXPECT_TRUE(LoadPicture(Picture("wide.bmp", kMaxPictureSide + 1, 2, "BMP"), &error).isNull());
    EXPECT_EQ(error, "picture too large");
    EXPECT_FALSE(LoadPicture(Picture("edge.bmp", kMaxPictureSide, 2, "BMP"), &error).isNull());
    // A header that claims more than the file holds.
    const std::string big = Picture("big.bmp", 2, 2, "BMP");
    {
        QFile f(QString::fromStdString(big));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(18);
        const int32_t side = 20000;
        f.write(reinterpret_cast<const char*>(&side), 4);
        f.write(reinterpret_cast<const char*>(&side), 4);
    }
    EXPECT_TRUE(LoadPicture(big, &error).isNull());
    EXPECT_EQ(error, "picture too large");
    EXPECT_TRUE(LoadPicture(root + "/none.jpg", &error).isNull());
    EXPECT_EQ(error, "no such picture file");
    // Within the cap but holding a tenth of its rows: refused, not decoded
    // into a picture of whatever the missing rows hold.
    const std::string cut = Picture("cut.bmp", 200, 100, "BMP");
    fs::resize_file(cut, fs::file_size(cut) - 200 * 3 * 90);
    EXPECT_TRUE(LoadPicture(cut, &error).isNull());
    EXPECT_EQ(error, "picture cannot be decoded");
    // A JPEG whose data is garbage says it cannot be decoded, not "too large".
    const std::string broken = Picture("broken.jpg", 64, 64, "JPG");
    {
        QFile f(QString::fromStdString(broken));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray head = f.read(4);
        f.resize(0);
        f.write(head + QByteArray(300, '\x55'));
    }
    EXPECT_TRUE(LoadPicture(broken, &error).isNull());
    EXPECT_EQ(error, "picture cannot be decoded");
    Write("text.bmp", "just some words");
    EXPECT_TRUE(LoadPicture(root + "/text.bmp", &error).isNull());
    EXPECT_EQ(error, "not a BMP or JPEG picture");
}

TEST_F(MapWindowTest, AFileThatCannotBeShownIsRefusedWithItsReasonAndNothingIsCopied) {
    const std::string cut = Picture("cut.bmp", 200, 100, "BMP");
    fs::resize_file(cut, fs::file_size(cut) - 1000);
    Write("words.jpg", "not a picture at all");
    Write("plan.png", "");
    const std::string png = Picture("real.png", 8, 8, "PNG");
    fs::rename(png, root + "/plan.png");
    struct Case {
        std::string file;
        int text;
    };
    const Case cases[] = {
        {root + "/words.jpg", 3100},
        {root + "/plan.png", 3100},  // a picture, but not one the map shows
        {Picture("wide.jpg", kMaxPictureSide + 8, 4, "JPG"), 3101},
        {cut, 3102},
        {root + "/gone.jpg", 3104},
    };
    for (const Case& c : cases) {
        CDlgMapMng mng(nullptr, maps);
        std::vector<int> told;
        mng.run_dialog = [&](ui::Dialog& d) {
            auto& dlg = static_cast<CMapConfigDlg&>(d);
            dlg.ask = [&](int text) { told.push_back(text); };
            dlg.set_item_text(CMapConfigDlg::kBoxName, "Yard");
            dlg.choose_file = [&] { return c.file; };
            dlg.Browse();
            dlg.on_ok();
            return static_cast<QDialog*>(dlg.widget())->result() == ui::IDOK;
        };
        EXPECT_FALSE(mng.Configure()) << c.file;
        EXPECT_EQ(told, std::vector<int>{c.text}) << c.file;
        EXPECT_FALSE(mng.view()->loaded());
        EXPECT_TRUE(!fs::exists(maps) || fs::is_empty(maps)) << c.file << " left a copy";
        EXPECT_NE(GetXmlString(c.text), " ") << c.text;
    }
}

TEST_F(MapWindowTest, AnEnlargedPictureIsDrawnWithoutACopyOfItsEnlargedSize) {
    // Left half red, right half blue, so where each part lands shows.
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 300; ++y)
        for (int x = 200; x < 400; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
    CMapView view;
    view.resize(1000, 800);
    view.ShowPicture(image);
    for (int step = kMinStep; step <= kMaxStep; ++step) {
        view.Zoom(step);
        EXPECT_LE(view.reduced_size().width(), 400) << step;
        EXPECT_LE(view.reduced_size().height(), 300) << step;
    }
    auto pixel = [&](int x, int y) { return view.grab().toImage().pixelColor(x, y); };
    // 200 %: 800 x 600 centred in 1000 x 800, from (100, 100).
    view.Zoom(kMaxStep);
    EXPECT_EQ(view.GetMapRect(), (Rect{100, 100, 900, 700}));
    EXPECT_EQ(pixel(110, 110), QColor(Qt::red));
    EXPECT_EQ(pixel(480, 690), QColor(Qt::red));
    EXPECT_EQ(pixel(520, 110), QColor(0, 0, 255));
    EXPECT_EQ(pixel(890, 690), QColor(0, 0, 255));
    EXPECT_EQ(pixel(50, 50), QColor(Qt::black));
    // Smaller than the picture: scrolled to the right end, the view shows blue.
    view.resize(300, 200);
    view.Zoom(kMaxStep);
    EXPECT_EQ(pixel(150, 100), QColor(Qt::red));
    for (int drag = 0; drag < 2; ++drag) {
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(&view, QPoint(290, 10));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(290, 10));
    }
    EXPECT_EQ(view.scroll().x(), 500);
    EXPECT_EQ(pixel(10, 10), QColor(0, 0, 255));
    EXPECT_EQ(pixel(290, 190), QColor(0, 0, 255));
    // 10 %: the reduced copy, 40 x 30, centred.
    view.Zoom(kMinStep);
    EXPECT_EQ(view.reduced_size(), QSize(40, 30));
    EXPECT_EQ(pixel(135, 100), QColor(Qt::red));
    EXPECT_EQ(pixel(165, 100), QColor(0, 0, 255));
}

TEST_F(MapWindowTest, ConfigureRefusesThenCopiesAndShowsThePicture) {
    const std::string chosen = Picture("plan.jpg", 400, 300, "JPG");
    CDlgMapMng mng(nullptr, maps);
    std::vector<int> told;
    mng.run_dialog = [&](ui::Dialog& d) {
        auto& dlg = static_cast<CMapConfigDlg&>(d);
        dlg.ask = [&](int text) { told.push_back(text); };
        dlg.tick = [] { return uint64_t(123456); };
        dlg.on_ok();  // no name
        dlg.set_item_text(CMapConfigDlg::kBoxName, "Ground floor");
        dlg.on_ok();  // no picture
        dlg.choose_file = [&] { return chosen; };
        dlg.Browse();
        EXPECT_EQ(dlg.item_text(CMapConfigDlg::kBoxPath), chosen);
        dlg.on_ok();
        return static_cast<QDialog*>(dlg.widget())->result() == ui::IDOK;
    };
    ASSERT_TRUE(mng.Configure()) << mng.last_error();
    EXPECT_EQ(told, (std::vector<int>{87, 88}));
    EXPECT_EQ(mng.record().picture, "plan_123456.jpg");
    EXPECT_EQ(mng.record().name, "Ground floor");
    EXPECT_TRUE(fs::exists(maps + "/plan_123456.jpg"));
    EXPECT_TRUE(mng.view()->loaded());
    EXPECT_EQ(mng.view()->step(), kNaturalStep);
}

// A new picture replaces the old one in the map folder; devices placed on
// the old map go only once the operator agreed.
TEST_F(MapWindowTest, ANewPictureReplacesTheOldOneAndAsksBeforeDroppingPlacedDevices) {
    fs::create_directories(maps);
    fs::copy_file(Picture("p.bmp", 300, 200, "BMP"), maps + "/p_1.bmp");
    ASSERT_TRUE(SaveMap(maps, {"Yard", "p_1.bmp", {{11, 5, 6}, {12, 7, 8}}}, nullptr));
    const std::string chosen = Picture("plan.jpg", 400, 300, "JPG");
    CDlgMapMng mng(nullptr, maps);
    ASSERT_TRUE(mng.Restore());
    std::vector<std::string> questions;
    bool agree = false;
    mng.ask = [&](const std::string& q) {
        questions.push_back(q);
        return agree;
    };
    uint64_t tick = 100;
    mng.run_dialog = [&](ui::Dialog& d) {
        auto& dlg = static_cast<CMapConfigDlg&>(d);
        dlg.tick = [&] { return tick; };
        dlg.choose_file = [&] { return chosen; };
        dlg.Browse();
        dlg.on_ok();
        return static_cast<QDialog*>(dlg.widget())->result() == ui::IDOK;
    };
    // Refused: the dialog stays, nothing is copied, the map is as it was.
    EXPECT_FALSE(mng.Configure());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find('2'), std::string::npos) << questions[0];
    EXPECT_FALSE(fs::exists(maps + "/plan_100.jpg"));
    EXPECT_TRUE(fs::exists(maps + "/p_1.bmp"));
    EXPECT_EQ(mng.record().pins.size(), 2u);
    // Agreed: the new picture is the map's only one, its devices gone.
    agree = true;
    ASSERT_TRUE(mng.Configure()) << mng.last_error();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(mng.record().pins.empty());
    EXPECT_FALSE(fs::exists(maps + "/p_1.bmp"));
    EXPECT_TRUE(fs::exists(maps + "/plan_100.jpg"));
    // Without placed devices nothing is asked; the picture before goes again.
    tick = 200;
    ASSERT_TRUE(mng.Configure()) << mng.last_error();
    EXPECT_EQ(questions.size(), 2u);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(maps)) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"emap.txt", "plan_200.jpg"}));
}

TEST_F(MapWindowTest, PlacedDevicesAreSavedAndRestored) {
    fs::create_directories(maps);
    fs::copy_file(Picture("p.bmp", 300, 200, "BMP"), maps + "/p_1.bmp");
    ASSERT_TRUE(SaveMap(maps, {"Yard", "p_1.bmp", {}}, nullptr));
    {
        CDlgMapMng mng(nullptr, maps);
        mng.widget()->resize(800, 560);
        mng.on_size(800, 560);
        mng.SetDevices({{11, "Gate"}, {12, "Door"}});
        ASSERT_TRUE(mng.Restore()) << mng.last_error();
        CMapView* view = mng.view();
        const Rect r = view->GetMapRect();
        // Not in edit mode: a click places nothing.
        mng.devices()->setCurrentRow(0);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(r.left + 50, r.top + 40));
        EXPECT_TRUE(view->pins.empty());
        mng.SetEdit(true);
        mng.devices()->setCurrentRow(0);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(r.left + 50, r.top + 40));
        mng.devices()->setCurrentRow(1);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(r.left + 150, r.top + 100));
        // Placing Gate again moves it; a click beside the picture places nothing.
        mng.devices()->setCurrentRow(0);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(r.left + 60, r.top + 40));
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(r.left - 5, r.top + 40));
        EXPECT_EQ(view->pins, (std::vector<Pin>{{12, 150, 100}, {11, 60, 40}}));
    }
    CDlgMapMng again(nullptr, maps);
    ASSERT_TRUE(again.Restore()) << again.last_error();
    EXPECT_EQ(again.record().name, "Yard");
    EXPECT_EQ(again.view()->pins, (std::vector<Pin>{{12, 150, 100}, {11, 60, 40}}));
    // A right click on a mark in edit mode takes it off, saved at once.
    again.widget()->resize(800, 560);
    again.on_size(800, 560);
    again.view()->Zoom(kNaturalStep);
    again.SetEdit(true);
    const Rect r = again.view()->GetMapRect();
    QTest::mouseClick(again.view(), Qt::RightButton, {}, QPoint(r.left + 150, r.top + 100));
    MapRecord saved;
    ASSERT_TRUE(LoadMap(maps, saved, nullptr));
    EXPECT_EQ(saved.pins, (std::vector<Pin>{{11, 60, 40}}));
}

TEST_F(MapWindowTest, ZoomButtonsAndDragging) {
    fs::create_directories(maps);
    fs::copy_file(Picture("big.bmp", 1600, 1200, "BMP"), maps + "/big_1.bmp");
    ASSERT_TRUE(SaveMap(maps, {"Site", "big_1.bmp", {}}, nullptr));
    CDlgMapMng mng(nullptr, maps);
    mng.widget()->resize(800, 560);
    mng.on_size(800, 560);
    ASSERT_TRUE(mng.Restore());
    auto click = [&](int id) { mng.item_as<QPushButton>(id)->click(); };
    EXPECT_FALSE(mng.item(CDlgMapMng::kIdConfigure)->isEnabled()) << "only while editing";
    click(CDlgMapMng::kIdEdit);
    EXPECT_TRUE(mng.edit());
    EXPECT_TRUE(mng.item(CDlgMapMng::kIdConfigure)->isEnabled());
    click(CDlgMapMng::kIdEdit);
    EXPECT_FALSE(mng.edit());
    click(CDlgMapMng::kIdStepDown);
    EXPECT_EQ(mng.view()->step(), 4);
    for (int i = 0; i < 8; ++i) click(CDlgMapMng::kIdStepUp);
    EXPECT_EQ(mng.view()->step(), 10);
    click(CDlgMapMng::kIdNatural);
    EXPECT_EQ(mng.view()->step(), 5);
    // Larger than the view: it starts at the top left and scrolls by dragging.
    EXPECT_EQ(mng.view()->GetMapRect().left, 0);
    QTest::mousePress(mng.view(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(mng.view(), QPoint(130, 100));
    QTest::mouseRelease(mng.view(), Qt::LeftButton, {}, QPoint(130, 100));
    EXPECT_EQ(mng.view()->scroll(), QPoint(30, 0));
    EXPECT_EQ(mng.view()->GetMapRect().left, -30);
    // The device strip hides and shows; the view takes its room.
    const int width = mng.view()->width();
    click(CDlgMapMng::kIdPanels);
    EXPECT_TRUE(mng.devices()->isHidden());
    EXPECT_EQ(mng.view()->width(), width + 200);
}

}  // namespace
