// The device manager dialog on a real X server: a real click on Search fills
// the found list. Screenshots in both languages go to OCULANT_SCREENSHOT_DIR.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <cstdlib>

#include "../../../controls/tests/x_app.h"
#include "../../data/tests/dev_data_test_util.h"
#include "dlg_server.h"
#include "fake_search.h"
#include "local_device_obj_mgr.h"

using namespace devdlg;

namespace {

class DlgServerX11 : public ::testing::TestWithParam<int> {};

TEST_P(DlgServerX11, ClickOnSearchFillsTheFoundList) {
    REQUIRE_X_SERVER();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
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
    backend.limit = 4;
    backend.make = [](int i, FoundRaw& raw) {
        std::snprintf(raw.Name, sizeof raw.Name, "IPC-%d", 100 + (i & 63));
        std::snprintf(raw.Address, sizeof raw.Address, "192.168.1.%d", 101 + (i & 63));
        std::snprintf(raw.Mac, sizeof raw.Mac, "00:1a:2b:3c:4d:%02x", 0x10 + (i & 63));
        raw.Port = 6000;
        raw.DevType = 2;
    };
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    dlg.widget()->setGeometry(0, 0, 760, 560);
    dlg.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.widget()));
    QTest::qWait(100);
    ASSERT_TRUE(xtest::click(dlg.search_button(), dlg.search_button()->rect().center()));
    for (int i = 0; i < 100 && !dlg.search_button()->isEnabled(); ++i) QTest::qWait(20);
    EXPECT_TRUE(dlg.search_button()->isEnabled());
    EXPECT_EQ(dlg.found_list()->rowCount(), 4);
    EXPECT_EQ(dlg.status(), CountText(GetXmlString(1031), 4));
    if (const char* out = std::getenv("OCULANT_SCREENSHOT_DIR"); out && out[0]) {
        QTest::qWait(300);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, 760, 560)
            .save(QString::fromStdString(std::string(out) + "/device_manager" +
                                         (GetParam() == 1 ? "_en" : "_zh") + ".png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DlgServerX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
