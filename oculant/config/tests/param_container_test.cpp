// The containers' mechanics without a screen: the page they open on, pages
// made once and kept, entries of pages not built yet, the save-result popup,
// the one preview, and the right they need.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <cstring>

#include "../testing/fake_link.h"
#include "dev_data_agent.h"
#include "language.h"
#include "local_device_obj_mgr.h"
#include "param_container.h"
#include "param_page.h"
#include "save_result.h"
#include "tree_ctrl_bt.h"
#include "wait_loading_wnd.h"

namespace config {
namespace {

using testing::FakeLink;
using testing::ManualRunner;

QApplication& App() {
    static int argc = 1;
    static char name[] = "oculant_config_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Rec {
    int32_t Value;
};
const FieldSpec kFields[] = {CFG_NUMBER(Rec, Value, 100, 0, 0, 1000)};
const PageSpec kSpec{77, sizeof(Rec), kFields};

// Pages of the registry count how often they were made.
struct Counts {
    int made = 0;
};

struct Fixture {
    Fixture() {
        App();
        InitXmlString(SUITE_SOURCE_DIR "/data/Language/ENU.xml");
        DeviceData d;
        d.DevID = 9;
        d.ServerName = "Gate";
        d.DevIP = "127.0.0.1";
        device = mgr.AddDevice(d);
        device->LoginHandle = 0x4321;
        device->Capability.StreamCount = 3;
        ChannelData c;
        c.ChannelID = 31;
        c.DevID = 9;
        c.ChNo = 2;
        c.ChName = "Door";
        c.StreamType = 1;
        channel = mgr.AddChannel(c);
        link.Put(77, Rec{5});
        for (PageId id : {PageId::kVersion, PageId::kEthernet, PageId::kVideoEffect})
            registry[id] = [this](ParamOwner& owner, ui::Window* parent) {
                ++counts.made;
                return std::make_unique<CParamPage>(owner, parent, kSpec);
            };
    }
    ConfigEnv Env(uint32_t rights = RightBit(kRightConfigure)) {
        return ConfigEnv{mgr, nullptr, link, runner, UserRights{rights}, registry, false};
    }

    CLocalDeviceObjMgr mgr;
    _SERVER_INFO__* device = nullptr;
    _CHANNEL_INFO__* channel = nullptr;
    FakeLink link;
    ManualRunner runner;
    PageRegistry registry;
    Counts counts;
};

TEST(ParamContainer, OpensOnItsFirstPageAndKeepsPagesOnceMade) {
    Fixture f;
    CRemoteDeviceParamDlg dlg(f.Env(), *f.device);
    EXPECT_EQ(dlg.text(), GetXmlString(526) + "(Gate)");
    EXPECT_EQ(dlg.CurrentPageId(), PageId::kVersion);
    f.runner.Drain();
    auto* first = dynamic_cast<CParamPage*>(dlg.CurrentPage());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->controller().status().state, PageState::kLoaded);  // opened: it read

    QTreeWidgetItem* group = dlg.ItemOf(PageId::kVersion)->parent();
    EXPECT_FALSE(dlg.ShowPage(group));                         // a group has no page
    EXPECT_FALSE(dlg.ShowPage(dlg.ItemOf(PageId::kVersion)));  // already shown
    EXPECT_TRUE(dlg.ShowPage(PageId::kEthernet));
    EXPECT_TRUE(dlg.ShowPage(PageId::kVersion));
    f.runner.Drain();
    EXPECT_EQ(dlg.CurrentPage(), first);  // the same page, not a new one
    EXPECT_EQ(f.counts.made, 2);
    EXPECT_EQ(f.link.queries, 2);  // each page read its record once

    // An entry whose page is not built yet shows the placeholder.
    EXPECT_TRUE(dlg.ShowPage(PageId::kFtp));
    EXPECT_NE(dynamic_cast<CPendingPage*>(dlg.CurrentPage()), nullptr);
}

TEST(ParamContainer, ChannelContainerOpensOnTheVideoEffects) {
    Fixture f;
    CDlgRemoteParam1 dlg(f.Env(), *f.device, *f.channel);
    EXPECT_EQ(dlg.CurrentPageId(), PageId::kVideoEffect);
    f.runner.Drain();
    // The page reads the container's channel (number 1, the second).
    auto* page = dynamic_cast<CParamPage*>(dlg.CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->controller().arg(), 1u);
}

TEST(ParamContainer, PreviewTakesTheLastStreamAndStopsWithTheContainer) {
    Fixture f;
    struct Case {
        int streams;
        uint8_t stream;
    } cases[] = {{3, 2}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streams);
        f.device->Capability.StreamCount = uint8_t(c.streams);
        f.link.previews.clear();
        f.link.stopped_previews.clear();
        CDlgRemoteParam1 dlg(f.Env(), *f.device, *f.channel);
        dlg.StartPreview(1, dlg.handle());
        ASSERT_EQ(f.link.previews.size(), 1u);
        EXPECT_EQ(f.link.previews[0].Channel, 1u);
        EXPECT_EQ(f.link.previews[0].StreamType, c.stream);
        EXPECT_EQ(f.link.previews[0].ChannelAgain, 1);
        EXPECT_EQ(dlg.preview(), 0x5001u);
        dlg.on_cancel();
        EXPECT_EQ(f.link.stopped_previews, std::vector<NET_CU_HANDLE>{0x5001});
        EXPECT_EQ(dlg.CurrentPage(), nullptr);
    }
    // A channel the device does not have starts nothing.
    f.link.previews.clear();
    CRemoteDeviceParamDlg dlg(f.Env(), *f.device);
    dlg.StartPreview(7, dlg.handle());
    EXPECT_TRUE(f.link.previews.empty());
}

TEST(ParamContainer, SavePopupShowsTheDevicesAnswerOverTheContainer) {
    Fixture f;
    EXPECT_EQ(CWaitLoadingWnd::PopupRect(QRect(100, 100, 600, 400)), QRect(260, 260, 280, 80));
    CRemoteDeviceParamDlg dlg(f.Env(), *f.device);
    dlg.ShowSaveResult(Answer{Outcome::kRefused, -7});
    EXPECT_TRUE(dlg.popup().shown());
    EXPECT_FALSE(dlg.popup().success());
    EXPECT_EQ(dlg.popup().headline(), GetXmlString(2316));
    EXPECT_NE(dlg.popup().detail().find("-7"), std::string::npos);
    dlg.ShowSaveResult(Answer{});
    EXPECT_TRUE(dlg.popup().success());
    EXPECT_EQ(dlg.popup().detail(), "");
    dlg.popup().window_proc(ui::WM_TIMER, CWaitLoadingWnd::kTimerHide, 0);
    EXPECT_FALSE(dlg.popup().shown());
}

// The library's refusals that carry no device error read as words of their own, never as
// a bare number.
TEST(ParamContainer, RefusalsWithoutADeviceErrorHaveWordsOfTheirOwn) {
    Fixture f;
    struct Case {
        int last_error;
        Outcome outcome;
        const char* words;
    } cases[] = {
        {NET_CU_ERR_REFUSED, Outcome::kRefused, "the device refused it."},
        {NET_CU_ERR_BAD_RECORD, Outcome::kBadRecord,
         "this device cannot take one of these values; nothing was sent."},
        {-7, Outcome::kRefused, "the device refused it (error -7)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_error);
        const Answer a = NetCuLink::AnswerOf(0, c.last_error);
        EXPECT_EQ(a.outcome, c.outcome);
        EXPECT_EQ(AnswerReason(a), c.words);
    }
    CRemoteDeviceParamDlg dlg(f.Env(), *f.device);
    dlg.ShowSaveResult(NetCuLink::AnswerOf(0, NET_CU_ERR_BAD_RECORD));
    EXPECT_EQ(dlg.popup().detail(),
              "This device cannot take one of these values; nothing was sent.");
}

TEST(ParamContainer, NothingOpensWithoutTheConfigurationRight) {
    Fixture f;
    EXPECT_EQ(OpenDeviceParams(f.Env(RightBit(kRightDeviceManage)), 9, nullptr),
              OpenResult::kNoRight);
    EXPECT_EQ(OpenChannelParams(f.Env(0), 31, nullptr), OpenResult::kNoRight);
    EXPECT_EQ(OpenDeviceParams(f.Env(), 404, nullptr), OpenResult::kNoRecord);
    EXPECT_EQ(f.link.queries, 0);
}

}  // namespace
}  // namespace config
