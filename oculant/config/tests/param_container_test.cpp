// The containers' mechanics without a screen: the page they open on, pages
// made once and kept, entries of pages not built yet, the save-result popup,
// the one preview, and the right they need.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <cstring>

#include "../testing/fake_link.h"
#include "dev_data_agent.h"
#include "language.h"
#include "local_device_obj_mgr.h"
#include "page_binder.h"
#include "param_container.h"
#include "param_page.h"
#include "save_result.h"
#include "tree_ctrl_bt.h"
#include "wait_loading_wnd.h"

namespace config {
namespace {

using testing::FakeLink;
using testing::ManualRunner;

// Makes the one QApplication on the first call and hands the same one back afterwards, since Qt
// allows a single instance and widgets need it to exist. Qt keeps references to argc and argv, so
// they are static. The object is never deleted, so no test has to care about its end.
QApplication& App() {
    static int argc = 1;
    static char name[] = "oculant_config_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The record of parameter 77, which stands behind each page these tests build; its only field is
// shown by control 100 and accepts 0 to 1000.
struct Rec {
    int32_t Value;
};
const FieldSpec kFields[] = {CFG_NUMBER(Rec, Value, 100, 0, 0, 1000)};
const PageSpec kSpec{77, sizeof(Rec), kFields};

// Pages of the registry count how often they were made.
struct Counts {
    // Raised by the fixture's own registry entries only; a test that puts its own factory in the
    // registry does not count here.
    int made = 0;
};

// One device (id 9, logged in, three streams) with one channel (id 31), an in-memory link holding
// parameter 77, and a registry for three page ids. The registry entries capture this, so a Fixture
// must stay where it was built. Each test declares its container after the Fixture, so the
// container is destroyed first.
struct Fixture {
    Fixture() {
        App();
        // The texts must be loaded before the tests compare titles and headlines with
        // GetXmlString.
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
        // Counted from one, while requests count from zero: ChNo 2 becomes argument 1 in the
        // page's request.
        c.ChNo = 2;
        c.ChName = "Door";
        c.StreamType = 1;
        channel = mgr.AddChannel(c);
        link.Put(77, Rec{5});
        // Only these ids have a real page. All three read the same record, so the tests tell pages
        // apart by object and by count, not by content.
        for (PageId id : {PageId::kVersion, PageId::kEthernet, PageId::kVideoEffect})
            registry[id] = [this](ParamOwner& owner, ui::Window* parent) {
                ++counts.made;
                return std::make_unique<CParamPage>(owner, parent, kSpec);
            };
    }
    // The default rights let a container open; a test of the rights passes another mask, 0 for
    // none at all.
    ConfigEnv Env(uint32_t rights = RightBit(kRightConfigure)) {
        return ConfigEnv{mgr, nullptr, link, runner, UserRights{rights}, registry, false};
    }

    CLocalDeviceObjMgr mgr;
    // Both pointers are what mgr returned when the records were added; the fixture never deletes
    // them, and tests change the device's capability through them.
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
    // Opening a page only queues its load. The status is kLoaded once the runner has run both the
    // work and its completion.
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
    // Two pages for three showings: kVersion when the container opened, kEthernet once, and the
    // return to kVersion made none.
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
    // A failed cast means the container opened on something other than a registry page, and the
    // next line would read through null.
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->controller().arg(), 1u);
}

// The stream asked for is the last index, the count less one: three streams give 2, one stream
// gives 0. The channel's own StreamType is 1, which neither case expects, so a preview that used
// it would fail both.
TEST(ParamContainer, PreviewTakesTheLastStreamAndStopsWithTheContainer) {
    Fixture f;
    struct Case {
        int streams;
        uint8_t stream;
    } cases[] = {{3, 2}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streams);
        f.device->Capability.StreamCount = uint8_t(c.streams);
        // The link outlives each case, so its lists are emptied for the size and equality checks
        // to see this case's calls alone.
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
        // Comparing the whole list also proves that the preview was stopped exactly once, not just
        // at least once.
        EXPECT_EQ(f.link.stopped_previews, std::vector<NET_CU_HANDLE>{0x5001});
        // Cancelling drops the page while the container object itself still exists, so CurrentPage
        // must be null rather than dangling.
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
    // The popup is 280 by 80, centred on the container: left is 100 + (600 - 280) / 2 = 260 and
    // top is 100 + (400 - 80) / 2 = 260.
    EXPECT_EQ(CWaitLoadingWnd::PopupRect(QRect(100, 100, 600, 400)), QRect(260, 260, 280, 80));
    CRemoteDeviceParamDlg dlg(f.Env(), *f.device);
    dlg.ShowSaveResult(Answer{Outcome::kRefused, -7});
    EXPECT_TRUE(dlg.popup().shown());
    EXPECT_FALSE(dlg.popup().success());
    EXPECT_EQ(dlg.popup().headline(), GetXmlString(2316));
    // The device's error number must appear somewhere in the detail; the exact words are checked
    // in the next test.
    EXPECT_NE(dlg.popup().detail().find("-7"), std::string::npos);
    // A default Answer is a success. Shown over the earlier refusal, it must also clear the old
    // detail text.
    dlg.ShowSaveResult(Answer{});
    EXPECT_TRUE(dlg.popup().success());
    EXPECT_EQ(dlg.popup().detail(), "");
    // The hide timer's message is sent by hand, so the test does not wait for the real timer.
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
    // The first argument 0 is a failed call, so the last error decides. NET_CU_ERR_REFUSED and -7
    // both give kRefused, but only -7 adds its number to the words.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_error);
        const Answer a = NetCuLink::AnswerOf(0, c.last_error);
        EXPECT_EQ(a.outcome, c.outcome);
        EXPECT_EQ(AnswerReason(a), c.words);
    }
    // The popup shows the same reason as a sentence: AnswerReason starts it in lower case, the
    // popup with a capital.
    CRemoteDeviceParamDlg dlg(f.Env(), *f.device);
    dlg.ShowSaveResult(NetCuLink::AnswerOf(0, NET_CU_ERR_BAD_RECORD));
    EXPECT_EQ(dlg.popup().detail(),
              "This device cannot take one of these values; nothing was sent.");
}

// The answer of a save shows on the bottom line beside the buttons: the rows
// stay where the operator's pointer aims at them.
struct PageWithSave : CParamPage {
    PageWithSave(ParamOwner& owner, ui::Window* parent) : CParamPage(owner, parent, kSpec) {
        AddButtons(0, 200);
    }
};

TEST(ParamContainer, TheStatusLineMovesNoRow) {
    Fixture f;
    // Replaced before the container is built, because its constructor already opens kVersion and
    // would make the fixture's page.
    f.registry[PageId::kVersion] = [](ParamOwner& owner, ui::Window* parent) {
        return std::make_unique<PageWithSave>(owner, parent);
    };
    CRemoteDeviceParamDlg dlg(f.Env(), *f.device);
    dlg.widget()->show();
    f.runner.Drain();
    auto* page = dynamic_cast<CParamPage*>(dlg.CurrentPage());
    ASSERT_NE(page, nullptr);
    QWidget* field = page->item(100);
    const std::string loaded = page->item_text(CParamPage::IDC_STATUS);
    // Pending layout work must be done before the position is taken, or a late first layout would
    // look like a row that moved.
    App().processEvents();
    const QPoint before = field->mapTo(dlg.widget(), QPoint(0, 0));
    // Forced only after the load has been drained, so the load succeeds and the save alone is
    // refused.
    f.link.forced[77] = Answer{Outcome::kRefused, -7};
    page->item_as<QLineEdit>(100)->setText("6");
    // setText from code does not emit textEdited as typing does, so the edit is marked by hand; a
    // field not marked as edited is not written.
    MarkEdited(page->item(100));
    page->Save();
    f.runner.Drain();
    // Without a changed status text the position check below would pass without proving anything.
    ASSERT_NE(page->item_text(CParamPage::IDC_STATUS), loaded);  // the refusal is told
    App().processEvents();
    EXPECT_EQ(field->mapTo(dlg.widget(), QPoint(0, 0)), before);
}

// The tree shows its longest entry whole; a page taller than its area is
// scrolled, not squeezed.
TEST(ParamContainer, TheTreeFitsItsEntriesAndTallPagesScroll) {
    Fixture f;
    std::vector<FieldSpec> many;
    // Forty controls, 300 to 339, all on the same record field; only their number matters, to make
    // the page taller than its area.
    for (int i = 0; i < 40; ++i) many.push_back(CFG_NUMBER(Rec, Value, 300 + i, 0, 0, 1000));
    const PageSpec tall{77, sizeof(Rec), many};
    // The factory captures by reference. Both many and tall are declared before dlg, so they
    // outlive the page made from them.
    f.registry[PageId::kVersion] = [&](ParamOwner& owner, ui::Window* parent) {
        return std::make_unique<CParamPage>(owner, parent, tall);
    };
    f.device->Capability.IvsCap = 0x3E;  // the group "Abnormal video detection"
    CRemoteDeviceParamDlg dlg(f.Env(), *f.device);
    dlg.widget()->show();
    f.runner.Drain();
    App().processEvents();
    CTreeCtrlBT* tree = dlg.tree();
    // A row under a collapsed parent has an empty visualRect, which would pass the width check
    // unmeasured.
    tree->expandAll();
    const int room = tree->viewport()->width();
    std::vector<QModelIndex> rows{tree->model()->index(0, 0)};
    // Walks the whole tree with rows as its queue: each entry adds its next sibling and its first
    // child, so each is reached once. The loop goes by index and copies the entry, because
    // push_back may move the vector's storage.
    for (size_t i = 0; i < rows.size(); ++i) {
        const QModelIndex at = rows[i];
        if (QModelIndex next = at.siblingAtRow(at.row() + 1); next.isValid()) rows.push_back(next);
        if (tree->model()->hasChildren(at)) rows.push_back(tree->model()->index(0, 0, at));
        // The left edge includes the indentation, so deeper entries have less room for their text.
        EXPECT_LE(tree->visualRect(at).left() + tree->sizeHintForIndex(at).width(), room)
            << at.data().toString().toStdString();
    }
    // Guards the walk itself: a tree of few rows would pass the width check too easily.
    EXPECT_GT(rows.size(), 10u);
    QWidget* page = dlg.CurrentPage()->widget();
    // The last of the forty fields, 300 + 39.
    QWidget* last = dlg.CurrentPage()->item(339);
    EXPECT_GE(last->height(), last->sizeHint().height());                           // not squeezed
    EXPECT_GT(page->height(), dlg.item(CParamContainer::IDC_PAGE_AREA)->height());  // it scrolls
}

TEST(ParamContainer, NothingOpensWithoutTheConfigurationRight) {
    Fixture f;
    EXPECT_EQ(OpenDeviceParams(f.Env(RightBit(kRightDeviceManage)), 9, nullptr),
              OpenResult::kNoRight);
    EXPECT_EQ(OpenChannelParams(f.Env(0), 31, nullptr), OpenResult::kNoRight);
    // The rights suffice here, so the refusal comes from the lookup: the fixture has only device
    // 9.
    EXPECT_EQ(OpenDeviceParams(f.Env(), 404, nullptr), OpenResult::kNoRecord);
    EXPECT_EQ(f.link.queries, 0);
}

}  // namespace
}  // namespace config
