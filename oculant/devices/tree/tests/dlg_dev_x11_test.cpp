// The device tree panel on a real X server: right clicks open the menus as
// popups, a click on an entry runs its command. Screenshots of the panel and
// its menu in both languages go to OCULANT_SCREENSHOT_DIR when it is set.
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <cstdlib>

#include "ui/testing/x_app.h"
#include "dlg_dev.h"
#include "language.h"
#include "multi_tree.h"
#include "tree_fixture.h"

using namespace devtree;

namespace {

class DlgDevX11 : public TreeFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
        TreeFixture::SetUp();
        mgr.SetDevTreeDlg(nullptr);
    }
    void Shot(const std::string& name) {
        const char* dir = std::getenv("OCULANT_SCREENSHOT_DIR");
        if (!dir || !dir[0]) return;
        QTest::qWait(300);
        QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 420, 460);
        screen.save(QString::fromStdString(std::string(dir) + "/" + name +
                                           (GetParam() == 1 ? "_en" : "_zh") + ".png"));
    }
    QMenu* WaitPopup() {
        for (int i = 0; i < 40; ++i) {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) return m;
            QTest::qWait(50);
        }
        return nullptr;
    }
    // A point on the item's text (beside it the tree takes the click as empty space).
    QPoint OnLabel(CDlgDev& panel, TreeNode* node) {
        const QRect r = panel.tree()->visualRect(panel.ItemOf(node));
        return QPoint(r.left() + panel.tree()->iconSize().width() + 12, r.center().y());
    }
};

TEST_P(DlgDevX11, RightClicksOpenMenusAndEntriesRunCommands) {
    const int entrance = Area(1, GetParam() == 1 ? "Entrance" : "入口");
    const int online = Device(entrance, GetParam() == 1 ? "Gate camera" : "大门摄像机", 2);
    Device(entrance, GetParam() == 1 ? "Lobby camera" : "大厅摄像机", 1);
    Device(1, GetParam() == 1 ? "Yard" : "院子", 1);
    CDlgDev panel(nullptr, db, mgr, "/nonexistent/");
    panel.widget()->setGeometry(20, 20, 240, 400);
    panel.widget()->show();
    panel.on_size(240, 400);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.widget()));
    panel.model().DeviceOnline(online);
    panel.model().StreamStarted(panel.model().FindDevice(online)->children[0]->id);
    QTest::qWait(200);
    Shot("device_tree");

    // A right click below the items: the device manager entry alone.
    QWidget* viewport = panel.tree()->viewport();
    ASSERT_TRUE(
        xtest::xdo({"mousemove", QString::number(viewport->mapToGlobal(QPoint(100, 380)).x()),
                    QString::number(viewport->mapToGlobal(QPoint(100, 380)).y()), "click", "3"}));
    QMenu* menu = WaitPopup();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), GetXmlString(35));
    xtest::key("Escape");
    for (int i = 0; i < 40 && QApplication::activePopupWidget(); ++i) QTest::qWait(50);
    if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    QTest::qWait(100);

    // A right click on the area, then a click on "Collapse all".
    TreeNode* area = panel.model().FindArea(entrance);
    const QPoint at = viewport->mapToGlobal(OnLabel(panel, area));
    ASSERT_TRUE(
        xtest::xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
    menu = WaitPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(panel.model().current(), area);
    ASSERT_GE(menu->actions().size(), 2);
    Shot("device_tree_menu");
    const QPoint entry = menu->mapToGlobal(menu->actionGeometry(menu->actions()[1]).center());
    ASSERT_TRUE(xtest::xdo(
        {"mousemove", QString::number(entry.x()), QString::number(entry.y()), "click", "1"}));
    for (int i = 0; i < 40 && area->expanded; ++i) QTest::qWait(50);
    EXPECT_FALSE(area->expanded);
    EXPECT_FALSE(panel.tree()->isExpanded(panel.ItemOf(area)));
    EXPECT_EQ(panel.last_result(), CommandResult::Done);
}

INSTANTIATE_TEST_SUITE_P(Languages, DlgDevX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
