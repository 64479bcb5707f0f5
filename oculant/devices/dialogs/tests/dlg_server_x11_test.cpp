// The device manager dialog on a real X server: a real click on Search fills
// the found list. Screenshots in both languages go to OCULANT_SCREENSHOT_DIR.
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QTableView>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <cstdlib>

#include "ui/testing/x_app.h"
#include "../../data/tests/dev_data_test_util.h"
#include "area_form.h"
#include "dlg_server.h"
#include "multi_tree.h"
#include "fake_search.h"
#include "local_device_obj_mgr.h"
#include "system_config.h"
#include "ui/testing/layout_check.h"
#include "ui/ui_skin.h"

using namespace devdlg;

namespace {

// Plays one long scenario per language: a database is seeded, the device manager opens over a
// ThreadBackend, and xtest input clicks through it. The steps depend on each other: the right
// click on the area selects it, and the found device is later stored in that selection. The
// run_dialog and ask hooks answer nested dialogs in code, so each is set before the click that
// leads to it. The device library is brought up once for the suite, not once per language.
class DlgServerX11 : public ::testing::TestWithParam<int> {
protected:
    // Devices added here are logged in (to nobody): the library must be up.
    static void SetUpTestSuite() { NET_CU_INIT(); }
    static void TearDownTestSuite() { NET_CU_RELEASE(); }
    void TearDown() override {
        // The skin is set on the application, which outlives a single test, so it is cleared here
        // before the next language runs. TearDown also runs after a test that returned early, when
        // there may be no application.
        if (xtest::app()) xtest::app()->setStyleSheet(QString());
    }
};

TEST_P(DlgServerX11, ClickOnSearchFillsTheFoundList) {
    REQUIRE_X_SERVER();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
    // Declaration order matters here: locals are destroyed in reverse, so the dialog goes first,
    // then the backend, whose destructor joins the search thread, then the manager and the
    // database, and the folder last.
    DevDataFolder dir;
    CDevDataAgent db;
    db.SetDatabaseFolder(dir.folder());
    ASSERT_TRUE(db.InitSQLiteDatabase());
    AreaData area{GetParam() == 1 ? "Entrance" : "入口", 0, 1};
    ASSERT_TRUE(db.AddArea(area));
    DeviceData d;
    d.AreaID = 1;
    d.ServerName = GetParam() == 1 ? "Yard camera" : "院子摄像机";
    d.DevIP = "192.168.1.30";
    d.DevPort = 6000;
    d.ChannelNum = 4;
    ASSERT_TRUE(db.AddDevice(d));
    CLocalDeviceObjMgr mgr;
    ThreadBackend backend;
    // After the fourth reply the thread reports the end by itself; with the default of -1 it would
    // reply until stopped.
    backend.limit = 4;
    // Runs on the search thread, so it captures nothing. The mask keeps the numbers in range for
    // any reply count: addresses stay within .101 to .164 and the last MAC byte within 10 to 4f.
    backend.make = [](int i, FoundRaw& raw) {
        std::snprintf(raw.Name, sizeof raw.Name, "IPC-%d", 100 + (i & 63));
        std::snprintf(raw.Address, sizeof raw.Address, "192.168.1.%d", 101 + (i & 63));
        std::snprintf(raw.Mac, sizeof raw.Mac, "00:1a:2b:3c:4d:%02x", 0x10 + (i & 63));
        raw.Port = 6000;
        raw.DevType = 2;
    };
    ui::Skin skin;
    ASSERT_TRUE(skin.load(SUITE_SOURCE_DIR "/data/Skin/Style/NormalBlue.ini"));
    skin.apply(*xtest::app());
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    dlg.widget()->move(0, 0);  // at the size it opens with
    dlg.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.widget()));
    QTest::qWait(100);
    ASSERT_TRUE(xtest::click(dlg.search_button(), dlg.search_button()->rect().center()));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return dlg.search_button()->isEnabled(); }, xtest::kInputWaitMs))
        << "the search did not end";
    EXPECT_EQ(dlg.found_list()->model()->rowCount(), 4);
    EXPECT_EQ(dlg.status(), CountText(1031, 4));
    const std::vector<std::string> problems = uitest::LayoutProblems(dlg.widget());
    EXPECT_TRUE(problems.empty()) << uitest::JoinProblems(problems);
    if (const char* out = std::getenv("OCULANT_SCREENSHOT_DIR"); out && out[0]) {
        QTest::qWait(300);
        // Window 0 is the whole screen, so this saves whatever is visible in that rectangle; it
        // shows the dialog because the window was moved to 0, 0 above.
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, dlg.widget()->width(), dlg.widget()->height())
            .save(QString::fromStdString(std::string(out) + "/device_manager" +
                                         (GetParam() == 1 ? "_en" : "_zh") + ".png"));
    }

    // A real right click on the area opens its menu; a real click on its
    // first entry opens the area dialog, whose OK adds the area under it.
    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    const QModelIndex entrance = dlg.FindAreaItem(area.AreaID);
    ASSERT_TRUE(entrance.isValid());
    QWidget* viewport = dlg.area_tree()->viewport();
    // On the label (beside it the tree starts a band, as on the desktop).
    const QRect label = dlg.area_tree()->visualRect(entrance);
    // visualRect answers in viewport coordinates while the pointer is moved in screen coordinates,
    // hence the mapping.
    const QPoint at = viewport->mapToGlobal(QPoint(label.left() + 12, label.center().y()));
    ASSERT_TRUE(xtest::input(
        {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
    QMenu* menu = nullptr;
    // The click comes back from the X server as an event, so the menu can appear only while qWait
    // runs the event loop. The loop gives up after 40 rounds of 50 ms, about two seconds, and the
    // assertion below then fails.
    for (int i = 0; i < 40 && !menu; ++i) {
        QTest::qWait(50);
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), GetXmlString(34));
    EXPECT_TRUE(dlg.area_tree()->IsSelected(entrance));
    std::string dialog_title;
    // Fills in and accepts the area dialog without a modal loop: OK's command goes straight to its
    // window procedure. The result is read back instead of assumed, so an OK the dialog refuses is
    // not reported as accepted.
    dlg.run_dialog = [&](ui::Dialog& d) {
        dialog_title = d.text();
        d.set_item_text(kBoxAreaName, "Gate");
        d.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
        return static_cast<QDialog*>(d.widget())->result() == ui::IDOK;
    };
    const QPoint entry = menu->mapToGlobal(menu->actionGeometry(menu->actions()[0]).center());
    ASSERT_TRUE(xtest::input(
        {"mousemove", QString::number(entry.x()), QString::number(entry.y()), "click", "1"}));
    const QAbstractItemModel* tree = dlg.area_tree()->model();
    // The area is looked up again on each call, since a plain QModelIndex such as entrance must
    // not be kept across changes to the model.
    auto below_entrance = [&] { return tree->rowCount(dlg.FindAreaItem(area.AreaID)); };
    for (int i = 0; i < 40 && below_entrance() == 0; ++i) QTest::qWait(50);
    EXPECT_EQ(dialog_title, GetXmlString(170));
    ASSERT_EQ(below_entrance(), 1);
    EXPECT_EQ(tree->index(0, 0, dlg.FindAreaItem(area.AreaID)).data().toString(), "Gate");
    // Adding a child must leave the parent selected, because the device step below stores into the
    // selected area.
    EXPECT_TRUE(dlg.area_tree()->IsSelected(dlg.FindAreaItem(area.AreaID)));
    std::vector<AreaData> children;
    ASSERT_TRUE(db.GetChildArea(area.AreaID, children));
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].AreaName, "Gate");

    // A real right click on a found row: its menu (the network entry grey);
    // a real click on "Add device" opens the found device's dialog for the
    // selected area, whose OK stores it there.
    QTableView* found = dlg.found_list();
    const QRect row = found->visualRect(found->model()->index(2, 1));
    const QPoint on_row = found->viewport()->mapToGlobal(row.center());
    ASSERT_TRUE(xtest::input(
        {"mousemove", QString::number(on_row.x()), QString::number(on_row.y()), "click", "3"}));
    menu = nullptr;
    for (int i = 0; i < 40 && !menu; ++i) {
        QTest::qWait(50);
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), GetXmlString(529));
    EXPECT_EQ(found->currentIndex().row(), 2);
    // The device dialog is accepted below without typing a log-in, so the default user name is set
    // before it opens.
    AppConfig().DeviceDefaultLoginUsername = "admin";
    std::string offered;
    std::vector<std::string> told;
    // Records each message and answers OK at once, so that an unexpected one shows up in told
    // instead of blocking the test.
    dlg.ask = [&](const std::string& text, const std::string&, unsigned) {
        told.push_back(text);
        return int(ui::IDOK);
    };
    dlg.run_dialog = [&](ui::Dialog& d) {
        offered = d.item_text(kBoxName);
        d.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
        return static_cast<QDialog*>(d.widget())->result() == ui::IDOK;
    };
    const QPoint add = menu->mapToGlobal(menu->actionGeometry(menu->actions()[1]).center());
    ASSERT_TRUE(xtest::input(
        {"mousemove", QString::number(add.x()), QString::number(add.y()), "click", "1"}));
    std::vector<DeviceData> in_entrance;
    for (int i = 0; i < 40 && in_entrance.empty(); ++i) {
        QTest::qWait(50);
        db.GetDeviceOfArea(area.AreaID, in_entrance);
    }
    // Row 2 is the reply with i = 2: the name is 100 + 2 and the last address byte 101 + 2.
    EXPECT_EQ(offered, "IPC-102(192.168.1.103)");
    EXPECT_TRUE(told.empty());
    ASSERT_EQ(in_entrance.size(), 1u);
    EXPECT_EQ(in_entrance[0].DevIP, "192.168.1.103");
    mgr.LogoutAllDevices();
}

// The parameter picks the language file, the seeded names and the screenshot suffix; the lambda
// makes the test names end in English or Chinese instead of an index.
INSTANTIATE_TEST_SUITE_P(Languages, DlgServerX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
