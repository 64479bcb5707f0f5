// Every page of both parameter containers, and the dialogs the pages open,
// on a 1024 x 768 screen in both languages, under the program's skin: each
// shown at the size it opens with, pictured (OCULANT_SCREENSHOT_DIR) and
// checked: it fits the screen, no control lies over another, no text is cut.
// The device offers every page (an NVR, then a dome for the PTZ pages).
#include <QTreeWidget>
#include <cstring>

#include "ui/testing/x_app.h"
#include "advanced_ivs_dlg.h"
#include "draw_pages.h"
#include "joint_alarm_dlg.h"
#include "local_options_page.h"
#include "local_param_dlg.h"
#include "local_paths.h"
#include "system_config.h"
#include "modify_net_dlg.h"
#include "nvr_channel_page.h"
#include "pages_fixture.h"
#include "param_container.h"
#include "param_page.h"
#include "rule_pages.h"
#include "time_picker_wnd.h"
#include "tree_ctrl_bt.h"
#include "ui/testing/layout_check.h"
#include "ui/ui_skin.h"
#include "users_page.h"
#include "week_time_dlg.h"
#include "wifi_page.h"

namespace pages {
namespace {

// The toolkit's complaints about layouts (a row taken that is in no form, a
// widget in two layouts) while the test runs.
std::vector<std::string>& LayoutWarnings() {
    static std::vector<std::string> seen;
    return seen;
}
void KeepLayoutWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg && text.contains("Layout"))
        LayoutWarnings().push_back(text.toStdString());
}

class PagesLayout : public pagetest::DevicePages, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        LayoutWarnings().clear();
        previous_handler_ = qInstallMessageHandler(KeepLayoutWarnings);
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
        ui::Skin skin;
        ASSERT_TRUE(skin.load(SUITE_SOURCE_DIR "/data/Skin/Style/NormalBlue.ini"));
        skin.apply(*xtest::app());
        ManagerTest::SetUp();
        _NET_DEV_CAPABILITIES caps = pagetest::NvrCapabilities();
        caps.SystemCap = 0x02 | 0x80;  // Wi-Fi and the lift
        caps.AlarmInCount = 4;
        caps.AlarmOutCount = 2;
        caps.CamConfig = 2;
        caps.IvsCap = 0xFE;
        caps.Ima = -1;
        caps.DayNightCap = -1;
        caps.Rs232Count = 1;
        caps.Rs485Count = 1;
        SeedRecords();
        Start(GetParam() == 1 ? "Gate recorder" : "大门录像机", caps);
        AddDrawPages(registry);  // as the program registers them
    }
    void TearDown() override {
        if (xtest::app()) xtest::app()->setStyleSheet(QString());
        DevicePages::TearDown();
        qInstallMessageHandler(previous_handler_);
        std::string all;
        for (const std::string& w : LayoutWarnings()) all += "\n  " + w;
        EXPECT_TRUE(LayoutWarnings().empty()) << all;
    }
    QtMessageHandler previous_handler_ = nullptr;

    // The window at the size it opens with, in the screen's top left corner.
    static void Open(ui::Window& w) {
        w.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.widget()));
        w.widget()->move(0, 0);
    }
    void Check(ui::Window& w, const std::string& name) {
        const std::vector<std::string> problems =
            uitest::ShootAndCheck(w.widget(), name, GetParam());
        EXPECT_TRUE(problems.empty()) << name << uitest::JoinProblems(problems);
    }
    // Every entry of the container's tree, each page checked once loaded.
    void CheckEveryPage(config::CParamContainer& dlg, const std::string& prefix) {
        Open(dlg);
        QTreeWidget* tree = dlg.tree();
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = tree->topLevelItem(g);
            for (int e = 0; e < group->childCount(); ++e) {
                QTreeWidgetItem* entry = group->child(e);
                dlg.ShowPage(entry);
                if (auto* p = dynamic_cast<config::CParamPage*>(dlg.CurrentPage())) {
                    EXPECT_TRUE(pagetest::Idle(p));
                }
                Check(dlg, prefix + std::to_string(int(dlg.CurrentPageId())));
            }
        }
        // The tree shows its entries whole, the groups open.
        tree->expandAll();
        Check(dlg, prefix + "tree");
    }
};

TEST_P(PagesLayout, EveryPageOfTheDeviceContainerFits) {
    for (uint8_t type : {uint8_t(1), uint8_t(4)}) {  // an NVR, a dome
        SCOPED_TRACE(int(type));
        device->Capability.DevType = type;
        config::CRemoteDeviceParamDlg dlg(*env, *device);
        CheckEveryPage(dlg, "layout_device" + std::to_string(type) + "_");
        dlg.on_cancel();
    }
}

TEST_P(PagesLayout, EveryPageOfTheChannelContainerFits) {
    const _CHANNEL_INFO__* channel = mgr->FindChannelOfDevice(id, 0);
    ASSERT_NE(channel, nullptr);
    config::CDlgRemoteParam1 dlg(*env, *device, *channel);
    CheckEveryPage(dlg, "layout_channel_");
    dlg.on_cancel();
}

TEST_P(PagesLayout, TheDialogsOfThePagesFit) {
    config::CRemoteDeviceParamDlg owner(*env, *device);
    auto check = [&](ui::Window& w, const std::string& name) {
        Open(w);
        Check(w, name);
        w.widget()->hide();
    };
    _NET_DEV_SCHED_WEEK week{};
    week.Count = 1;
    week.Days[1] = {4, 1, 0, {{1, 8, 0, 12, 0}, {}, {}, {}}};
    config::CWeekTimeDlg week_dlg(week, &owner);
    check(week_dlg, "layout_week");
    CJointAlarmDlg linkage(owner, 0, 0, &owner);
    check(linkage, "layout_linkage");
    CSysInfoModifyUserInfo user(owner, nullptr, &owner);
    check(user, "layout_user");
    CAddNVRChannelDlg nvr(owner, nullptr, &owner);
    check(nvr, "layout_nvr_channel");
    for (int security : {1, 2, 3}) {
        std::unique_ptr<CWifiKeyDlg> key = CWifiKeyDlg::ForSecurity(security, &owner);
        ASSERT_NE(key, nullptr);
        check(*key, "layout_wifi_key" + std::to_string(security));
    }
    CAddPEAOSCRuleDlg rule(owner, 0, nullptr, 704, 576, &owner);
    check(rule, "layout_rule");
    _NET_DEV_PEAOSC_ANALYTICS analytics{};
    CAdvancedIVSParamDlg advanced(analytics, &owner);
    check(advanced, "layout_advanced_ivs");
    // The local settings with the program's other options page shown.
    CSystemConfig config;
    CLocalParamDlg local(config, LocalPathEnv::System(config), nullptr,
                         [](ui::Window* parent, CSystemConfig& c) {
                             return std::make_unique<CLocalParamOtherDlg>(parent, c);
                         });
    emit local.item_as<QTreeWidget>(CLocalParamDlg::IDC_TREE)->itemClicked(local.OtherItem(), 0);
    ASSERT_NE(local.OtherPage(), nullptr);
    check(local, "layout_local_options");
    _NET_CU_SET_DEV_INFO found{};
    found.EthCfg.NICCount = 2;
    for (auto& n : found.EthCfg.NICs) strcpy(n.MACAddr, "02:00:00:00:00:01");
    CModifyNetDlg net(found, *runner, {}, &owner);
    check(net, "layout_modify_net");
    owner.on_cancel();
}

INSTANTIATE_TEST_SUITE_P(Languages, PagesLayout, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
}  // namespace pages
