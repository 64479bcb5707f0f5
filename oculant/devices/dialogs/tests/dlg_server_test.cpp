// The device manager dialog offscreen: a search fills the found list, ticked
// replies are added through the same checks, closing mid-search returns.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <chrono>
#include <thread>

#include "../../data/tests/dev_data_test_util.h"
#include "dlg_server.h"
#include "server_info_form.h"
#include "system_config.h"
#include "fake_search.h"
#include "local_device_obj_mgr.h"

using namespace devdlg;

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "oculant_devdialogs_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class DlgServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NET_CU_INIT(); }
    static void TearDownTestSuite() { NET_CU_RELEASE(); }
    void SetUp() override {
        App();
        LoadEnglishTexts();
        db.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(db.InitSQLiteDatabase()) << db.LastError().message;
    }
    void TearDown() override { mgr.LogoutAllDevices(); }
    void PumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    DevDataFolder dir;
    CDevDataAgent db;
    CLocalDeviceObjMgr mgr;
};

TEST_F(DlgServerTest, SearchThenAddTheTickedReplies) {
    ThreadBackend backend;
    backend.limit = 3;
    backend.make = [](int i, FoundRaw& raw) {
        const char* names[] = {"../Gate", "Lobby", "Yard"};
        const char* addresses[] = {"127.0.0.5", "127.0.0.6", "300.1.1.1"};
        std::strcpy(raw.Name, names[i]);
        std::strcpy(raw.Address, addresses[i]);
        std::strcpy(raw.Mac, "00:11:22:33:44:55");
        raw.Port = 6000;
    };
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    ASSERT_TRUE(dlg.StartSearch());
    EXPECT_FALSE(dlg.search_button()->isEnabled());
    PumpUntil([&] { return dlg.search_button()->isEnabled(); });
    ASSERT_EQ(dlg.found_list()->rowCount(), 3);
    EXPECT_EQ(dlg.status(), CountText(GetXmlString(1031), 3));
    EXPECT_EQ(dlg.found_list()->item(0, 1)->text().toStdString(), "_._Gate");
    EXPECT_EQ(dlg.found_list()->item(2, 3)->text().toStdString(), "");

    dlg.found_list()->item(0, 0)->setCheckState(Qt::Checked);
    dlg.found_list()->item(2, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(dlg.AddTickedDevices("admin", "pw"), (std::vector<int>{kTextOk, kTextBadAddress}));
    ASSERT_EQ(dlg.device_list()->rowCount(), 1);
    EXPECT_EQ(dlg.device_list()->item(0, 0)->text().toStdString(), "_._Gate");
    EXPECT_EQ(dlg.device_list()->item(0, 1)->text().toStdString(), "127.0.0.5");
    EXPECT_EQ(dlg.area_tree()->topLevelItem(0)->childCount(), 1);
}

// Add: the add dialog for the selected area with the default log-in; its OK
// stores the device and lists it; Cancel stores nothing.
TEST_F(DlgServerTest, AddByHandStoresWhatTheDialogAccepted) {
    ThreadBackend backend;
    AppConfig().DeviceDefaultLoginUsername = "operator";
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    std::string offered_user;
    dlg.run_dialog = [&](ui::Dialog& d) {
        offered_user = d.item_text(kBoxUser);
        return false;
    };
    EXPECT_EQ(dlg.AddDeviceByHand(), -1);
    EXPECT_EQ(offered_user, "operator");
    EXPECT_EQ(dlg.device_list()->rowCount(), 0);

    dlg.run_dialog = [](ui::Dialog& d) {
        auto* address = d.item_as<QLineEdit>(kBoxAddress);
        address->setText("127.0.0.9");
        emit address->textEdited(address->text());
        d.set_item_text(kBoxChannels, "2");
        d.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
        return static_cast<QDialog*>(d.widget())->result() == ui::IDOK;
    };
    EXPECT_EQ(dlg.AddDeviceByHand(), kTextOk);
    std::vector<DeviceData> stored;
    ASSERT_TRUE(db.GetDeviceOfArea(1, stored));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].DevIP, "127.0.0.9");
    EXPECT_EQ(stored[0].ServerName, "127.0.0.9");
    EXPECT_EQ(stored[0].ChannelNum, 2);
    EXPECT_EQ(stored[0].LoginName, "operator");
    ASSERT_EQ(dlg.device_list()->rowCount(), 1);
    EXPECT_EQ(dlg.area_tree()->topLevelItem(0)->childCount(), 1);
}

TEST_F(DlgServerTest, ClosingDuringASearchReturns) {
    ThreadBackend backend;  // replies until stopped
    auto dlg = std::make_unique<CDlgServer>(nullptr, db, mgr, backend, 0);
    ASSERT_TRUE(dlg->StartSearch());
    PumpUntil([&] { return dlg->found_list()->rowCount() > 20; });
    ASSERT_GT(dlg->found_list()->rowCount(), 20);
    dlg->Close();
    const int after = backend.replies;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(backend.replies, after);
    dlg.reset();
    QCoreApplication::processEvents();
}

TEST(CountText, EveryZeroIsTheCount) {
    EXPECT_EQ(CountText("found 0 of 0", 12), "found 12 of 12");
    EXPECT_EQ(CountText("none", 3), "none");
}

}  // namespace
