// The parameter containers on a real X server, from the device tree, with
// real input: a right click on the device and a click on its remote
// configuration entry open the device container; clicks in its tree switch
// pages; typing in a field and clicking Save brings the popup with the
// device's answer; the channel entry opens the channel container. Against
// the simulated device. Screenshots of every page in both languages go to
// OCULANT_SCREENSHOT_DIR when it is set.
#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <cstdlib>
#include <functional>
#include <cstring>

#include "ui/testing/x_app.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_image_device.h"
#include "bodies/pt_settings_host.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_video.h"
#include "device_link.h"
#include "dlg_dev.h"
#include "alarm_pages.h"
#include "encode_pages.h"
#include "ftp_page.h"
#include "joint_alarm_dlg.h"
#include "local_options_page.h"
#include "pages_fixture.h"
#include "pages_x11_util.h"
#include "local_param_dlg.h"
#include "multi_tree.h"
#include "param_container.h"
#include "param_page.h"
#include "ptz_cfg_page.h"
#include "request_runner.h"
#include "system_config.h"
#include "system_pages.h"
#include "time_pages.h"
#include "tree_ctrl_bt.h"
#include "users_page.h"
#include "week_time_dlg.h"
#include "wait_loading_wnd.h"

namespace pages {
namespace {

using config::PageId;

using pagetest::Bytes;
using pagetest::ClickAt;
using pagetest::ClickEntry;
using pagetest::WaitPopup;

class PagesX11 : public pagetest::DevicePages, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
        ManagerTest::SetUp();
        SeedRecords();
        Start(GetParam() == 1 ? "Gate recorder" : "大门录像机");
    }
    void Close() override {
        channel_dlg.reset();
        device_dlg.reset();
    }
    void Shot(QWidget* w, const std::string& name) { pagetest::Shot(w, name, GetParam()); }
    // A right click on a tree item, then a click on the menu entry with this text.
    static bool MenuEntry(devtree::CDlgDev& panel, devtree::TreeNode* node, int text) {
        auto* tree = panel.tree();
        const QRect r = tree->visualRect(panel.ItemOf(node));
        if (!ClickAt(tree->viewport(),
                     QPoint(r.left() + tree->iconSize().width() + 12, r.center().y()), "3"))
            return false;
        QMenu* menu = WaitPopup();
        if (!menu) return false;
        for (QAction* a : menu->actions())
            if (a->text().toStdString() == GetXmlString(text) && a->isEnabled())
                return ClickAt(menu, menu->actionGeometry(a).center());
        menu->close();
        return false;
    }
    std::unique_ptr<config::CRemoteDeviceParamDlg> device_dlg;
    std::unique_ptr<config::CDlgRemoteParam1> channel_dlg;
};

TEST_P(PagesX11, ContainersFromTheDeviceTreeWithRealInput) {
    devtree::CDlgDev panel(nullptr, db, *mgr, "/nonexistent/");
    panel.widget()->setGeometry(10, 10, 180, 300);
    panel.widget()->show();
    panel.on_size(180, 300);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.widget()));
    panel.model().DeviceOnline(id);
    // The containers run modally in the program; here they are shown so the
    // test can go on driving them.
    panel.commands().open_device_params = [&](int dev) {
        device_dlg = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *mgr->FindDevice(dev));
        device_dlg->widget()->setGeometry(130, 10, 880, 650);
        device_dlg->widget()->show();
        return true;
    };
    panel.commands().open_channel_params = [&](int channel) {
        const _CHANNEL_INFO__* ch = mgr->FindChannel(channel);
        channel_dlg =
            std::make_unique<config::CDlgRemoteParam1>(*env, *mgr->FindDevice(ch->DevID), *ch);
        channel_dlg->widget()->setGeometry(130, 10, 880, 650);
        channel_dlg->widget()->show();
        return true;
    };
    QTest::qWait(200);

    devtree::TreeNode* node = panel.model().FindDevice(id);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(MenuEntry(panel, node, 53));
    ASSERT_TRUE(device_dlg) << "the entry's click opened no container";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(device_dlg->widget()));
    auto* version = dynamic_cast<config::CParamPage*>(device_dlg->CurrentPage());
    ASSERT_NE(version, nullptr);
    ui::pump_until([&] { return !version->controller().Busy(); }, 15000);
    EXPECT_EQ(version->item_text(1051), "NVR20240501");
    Shot(device_dlg->widget(), "param_version");

    const std::pair<PageId, const char*> pages[] = {
        {PageId::kTime, "param_time"},         {PageId::kGeneral, "param_general"},
        {PageId::kUsers, "param_users"},       {PageId::kMaintenance, "param_maintenance"},
        {PageId::kEthernet, "param_ethernet"}, {PageId::kPorts, "param_ports"},
        {PageId::kDisks, "param_disks"},       {PageId::kFtp, "param_ftp"},
    };
    for (auto [page, name] : pages) {
        SCOPED_TRACE(name);
        if (page == PageId::kTime) {
            // A frame of two pages: the click shows it.
            QTreeWidget* tree = device_dlg->tree();
            const QRect r = tree->visualItemRect(device_dlg->ItemOf(page));
            ASSERT_TRUE(ClickAt(tree->viewport(), QPoint(r.left() + 40, r.center().y())));
            auto* frame = dynamic_cast<CSystemTimeFrameDlg*>(device_dlg->CurrentPage());
            ASSERT_NE(frame, nullptr);
            ui::pump_until([&] { return !frame->time().controller().Busy(); }, 15000);
            EXPECT_TRUE(frame->time().ClockKnown());
        } else {
            config::CParamPage* p = ClickEntry(*device_dlg, page);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->controller().status().state, config::PageState::kLoaded);
        }
        Shot(device_dlg->widget(), name);
    }

    // The FTP page is shown: the port typed with real keys, Save clicked.
    auto* ftp = dynamic_cast<CNetFTPDlg*>(device_dlg->CurrentPage());
    ASSERT_NE(ftp, nullptr);
    auto* port = ftp->item_as<QLineEdit>(CNetFTPDlg::IDC_PORT);
    ASSERT_TRUE(ClickAt(port, port->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "2121"}));
    ASSERT_EQ(port->text(), "2121");
    EXPECT_TRUE(pagetest::SavedByClick(*device_dlg, *ftp, CNetFTPDlg::IDC_SAVE));
    auto* save = ftp->item_as<QPushButton>(CNetFTPDlg::IDC_SAVE);
    _NET_DEV_FTPUPLOAD_CFG stored{};
    memcpy(&stored, dev.param(42, 0).data(), sizeof stored);
    EXPECT_EQ(stored.Port, 2121);
    EXPECT_STREQ(stored.PassWord, "devpw");  // not typed: the device's own
    Shot(device_dlg->widget(), "param_ftp_saved");

    // A refused save: the popup says what the device answered, the edit stays.
    dev.set_error(42, -7);
    ASSERT_TRUE(ClickAt(port, port->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "2222"}));
    ASSERT_TRUE(ClickAt(save, save->rect().center()));
    ui::pump_until([&] { return !ftp->controller().Busy() && !device_dlg->popup().success(); },
                   15000);
    EXPECT_FALSE(device_dlg->popup().success());
    EXPECT_NE(device_dlg->popup().detail().find("-7"), std::string::npos);
    EXPECT_EQ(port->text().toStdString(), "2222");
    Shot(device_dlg->widget(), "param_ftp_refused");
    dev.set_error(42, 0);

    // The add user dialog.
    config::CParamPage* users = ClickEntry(*device_dlg, PageId::kUsers);
    ASSERT_NE(users, nullptr);
    {
        CSysInfoModifyUserInfo add(*device_dlg, nullptr, users);
        add.widget()->move(320, 80);
        add.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(add.widget()));
        Shot(add.widget(), "param_user_add");
    }

    device_dlg->on_cancel();
    device_dlg.reset();

    // The channel container from a channel's entry.
    devtree::TreeNode* channel = node->children.empty() ? nullptr : node->children[0].get();
    ASSERT_NE(channel, nullptr);
    panel.tree()->setExpanded(panel.ItemOf(node), true);
    QTest::qWait(100);
    ASSERT_TRUE(MenuEntry(panel, channel, 212));
    ASSERT_TRUE(channel_dlg) << "the entry's click opened no container";
    EXPECT_EQ(channel_dlg->CurrentPageId(), PageId::kVideoEffect);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(channel_dlg->widget()));
    Shot(channel_dlg->widget(), "param_channel");
}

TEST_P(PagesX11, LocalOptionsPage) {
    CSystemConfig config;
    config.SwitchTime = 30;
    config.KeepAliveInterval = 5;
    config.DeviceDefaultLoginUsername = "admin";
    config.DeviceDefaultLoginPort = 8080;
    CLocalParamDlg dlg(config, LocalPathEnv::System(config), nullptr,
                       [](ui::Window* parent, CSystemConfig& c) {
                           return std::make_unique<CLocalParamOtherDlg>(parent, c);
                       });
    dlg.widget()->setGeometry(60, 40, 820, 600);
    dlg.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.widget()));
    auto* tree = dlg.item_as<QTreeWidget>(CLocalParamDlg::IDC_TREE);
    const QRect r = tree->visualItemRect(dlg.OtherItem());
    ASSERT_TRUE(ClickAt(tree->viewport(), QPoint(r.left() + 40, r.center().y())));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dlg.OtherPage() != nullptr; }, pagetest::kInputWaitMs));
    EXPECT_TRUE(dlg.OtherPage()->widget()->isVisible());
    Shot(dlg.widget(), "local_options");
}

// The configuration trees change their page with the keys as with clicks: a click on the
// first entry, then the arrow keys, End, Home and Enter through the X server; after each
// key the page shown is the highlighted entry's (a group row keeps the page).
TEST_P(PagesX11, KeysInAConfigurationTreeChangeItsPage) {
    CSystemConfig config;
    CLocalParamDlg local(config, LocalPathEnv::System(config), nullptr,
                         [](ui::Window* parent, CSystemConfig& c) {
                             return std::make_unique<CLocalParamOtherDlg>(parent, c);
                         });
    device_dlg = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *mgr->FindDevice(id));
    channel_dlg = std::make_unique<config::CDlgRemoteParam1>(*env, *mgr->FindDevice(id),
                                                             *mgr->FindChannelOfDevice(id, 0));
    struct Row {
        const char* what;
        ui::Window* window;
        QTreeWidget* tree;
        QTreeWidgetItem* first;
        // Whether the page shown is the item's.
        std::function<bool(QTreeWidgetItem*)> shows;
        // Enter also presses the dialog's default button: the local settings dialog's
        // saves and closes.
        bool enter;
    };
    auto container = [](config::CParamContainer& c) {
        return [&c](QTreeWidgetItem* item) { return c.ItemOf(c.CurrentPageId()) == item; };
    };
    const Row rows[] = {
        {"device container", device_dlg.get(), device_dlg->tree(),
         device_dlg->ItemOf(device_dlg->CurrentPageId()), container(*device_dlg), true},
        {"channel container", channel_dlg.get(), channel_dlg->tree(),
         channel_dlg->ItemOf(channel_dlg->CurrentPageId()), container(*channel_dlg), true},
        {"local settings", &local, local.item_as<QTreeWidget>(CLocalParamDlg::IDC_TREE),
         local.PathItem(),
         [&local](QTreeWidgetItem* item) {
             QWidget* path = local.PathPage() ? local.PathPage()->widget() : nullptr;
             QWidget* other = local.OtherPage() ? local.OtherPage()->widget() : nullptr;
             return item == local.PathItem()
                        ? path && path->isVisible() && !(other && other->isVisible())
                    : item == local.OtherItem() ? other && other->isVisible() && !path->isVisible()
                                                : false;
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.window->widget()->setGeometry(60, 40, 880, 650);
        row.window->widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(row.window->widget()));
        ASSERT_NE(row.first, nullptr);
        const QRect r = row.tree->visualItemRect(row.first);
        ASSERT_TRUE(ClickAt(row.tree->viewport(), QPoint(r.left() + 40, r.center().y())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row.tree->hasFocus(); }, 10000));
        int changes = 0;
        for (const char* key : {"Down", "Down", "Up", "End", "Home", "Down", "Return"}) {
            SCOPED_TRACE(key);
            if (!row.enter && std::string(key) == "Return") continue;
            QTreeWidgetItem* before = row.tree->currentItem();
            ASSERT_TRUE(xtest::xdo_received({"key", key}, 1));
            QTreeWidgetItem* now = row.tree->currentItem();
            ASSERT_NE(now, nullptr);
            if (CTreeCtrlBT::IsGroupRow(now)) continue;
            if (now != before) ++changes;
            EXPECT_TRUE(QTest::qWaitFor([&] { return row.shows(now); }, 10000))
                << "the page is not the highlighted entry's: " << now->text(0).toStdString();
        }
        EXPECT_GT(changes, 1) << "the keys moved the highlight to no other entry";
        row.window->widget()->hide();
    }
    Close();
}

// Every page of a configuration tree is reached by the keys, each with a visible highlight:
// Down from the first page walks every page in order (into the groups that start closed,
// which it opens; a group's band is no stop), End and Home reach the last and the first, and
// Left to a group's band shows the highlight on the band, from where Down goes on to the
// group's first page. After each key the page shown is the highlighted one.
TEST_P(PagesX11, KeysReachEveryPageOfAConfigurationTree) {
    device_dlg = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *mgr->FindDevice(id));
    channel_dlg = std::make_unique<config::CDlgRemoteParam1>(*env, *mgr->FindDevice(id),
                                                             *mgr->FindChannelOfDevice(id, 0));
    struct Row {
        const char* what;
        config::CParamContainer* container;
        bool closed_group;  // a group starts closed
    } rows[] = {{"device container", device_dlg.get(), true},
                {"channel container", channel_dlg.get(), false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        config::CParamContainer& c = *row.container;
        CTreeCtrlBT* tree = c.tree();
        c.widget()->setGeometry(60, 40, 880, 650);
        c.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.widget()));
        const std::vector<QTreeWidgetItem*> pages = tree->Pages();
        ASSERT_GT(pages.size(), 2u);
        bool closed_group = false;
        for (QTreeWidgetItem* p : pages) closed_group |= !p->parent()->isExpanded();
        EXPECT_EQ(closed_group, row.closed_group) << "the groups that start closed";
        // The highlight is the selection band's colour at the row's start (a group band's
        // frame), as the tree paints it.
        auto highlighted = [&](QTreeWidgetItem* item) {
            pagetest::Settle();
            const QRect r = tree->visualItemRect(item);
            if (!r.isValid()) return false;
            // The row's band runs over the whole line, indentation included.
            const QImage shot = tree->viewport()
                                    ->grab(QRect(0, r.top(), tree->viewport()->width(), r.height()))
                                    .toImage();
            return (shot.pixel(1, r.height() / 2) & 0xFFFFFFu) ==
                   (QColorOfRef(tree->clrSelect).rgb() & 0xFFFFFFu);
        };
        auto press = [&](const char* key, QTreeWidgetItem* want) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(xtest::xdo_received({"key", key}, 1));
            QTreeWidgetItem* now = tree->currentItem();
            ASSERT_EQ(now, want) << (now ? now->text(0).toStdString() : "none") << " for "
                                 << want->text(0).toStdString();
            EXPECT_TRUE(highlighted(now))
                << "no highlight to see on " << now->text(0).toStdString();
            if (CTreeCtrlBT::IsGroupRow(now)) return;
            EXPECT_TRUE(QTest::qWaitFor([&] { return c.ItemOf(c.CurrentPageId()) == now; }, 10000))
                << "the page is not the highlighted entry's: " << now->text(0).toStdString();
        };
        const QRect first = tree->visualItemRect(pages[0]);
        ASSERT_TRUE(ClickAt(tree->viewport(), QPoint(first.left() + 40, first.center().y())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->hasFocus(); }, 10000));
        for (size_t i = 1; i < pages.size(); ++i) press("Down", pages[i]);
        press("Down", pages.back());  // the last stays
        press("Home", pages.front());
        press("End", pages.back());
        // Left from a page to its group's band, then Down into the group again.
        QTreeWidgetItem* group = pages.back()->parent();
        press("Left", group);
        press("Down", group->child(0));
        c.widget()->hide();
    }
    Close();
}

// A drag along a day's line of the week grid, through the X server; true once its release
// has been handled.
static bool Drag(config::CWeekGrid* grid, int row, int from, int to) {
    return xtest::drag(grid, grid->PointAt(row, from), grid->PointAt(row, to), 4);
}

TEST_P(PagesX11, WeekEditorWithRealDrags) {
    _NET_DEV_SCHED_WEEK week{};
    week.Count = 1;
    week.Days[0] = {4, 5, 0, {{1, 20, 0, 23, 59}, {}, {}, {}}};
    config::CWeekTimeDlg dlg(week, nullptr);
    dlg.widget()->move(20, 20);
    dlg.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.widget()));
    config::CWeekGrid* grid = dlg.grid();
    // Monday 08:00 to 12:00, then Thursday drawn right to left.
    ASSERT_TRUE(Drag(grid, 1, 8 * 60, 12 * 60));
    ASSERT_TRUE(Drag(grid, 4, 18 * 60, 6 * 60));
    const _NET_DEV_TIME_SEG& mon = dlg.model().row(1).segs[0];
    EXPECT_EQ(mon.Enable, 1);
    EXPECT_EQ(config::StartMinutes(mon), 8 * 60);
    EXPECT_EQ(config::EndMinutes(mon), 12 * 60);
    const _NET_DEV_TIME_SEG& thu = dlg.model().row(4).segs[0];
    EXPECT_EQ(config::StartMinutes(thu), 6 * 60);
    EXPECT_EQ(config::EndMinutes(thu), 18 * 60);
    EXPECT_TRUE(dlg.segment(1, 0)->check()->isChecked());
    // Over Friday's evening: refused with the reason, nothing changes.
    ASSERT_TRUE(Drag(grid, 5, 19 * 60, 21 * 60));
    EXPECT_EQ(dlg.model().row(5).segs[1].Enable, 0);
    EXPECT_NE(dlg.refusal().find(GetXmlString(241)), std::string::npos) << dlg.refusal();
    // Touching it is fine: the end of Friday's new segment is its start.
    ASSERT_TRUE(Drag(grid, 5, 17 * 60, 20 * 60));
    EXPECT_EQ(dlg.model().row(5).segs[1].Enable, 1);
    EXPECT_TRUE(dlg.refusal().empty());
    Shot(dlg.widget(), "week_editor");

    // The hour of Monday's end typed with real keys: 13:00 still follows 08:00.
    config::CTimePickerWnd* end = dlg.segment(1, 0)->end();
    ASSERT_TRUE(ClickAt(end, QPoint(2, end->height() / 2)));
    ASSERT_TRUE(xtest::key("1"));
    ASSERT_TRUE(xtest::key("3"));
    EXPECT_EQ(dlg.model().row(1).segs[0].EndHour, 13);
    // An end before the start is refused at OK; the dialog stays.
    ASSERT_TRUE(xtest::key("7"));
    EXPECT_EQ(dlg.model().row(1).segs[0].EndHour, 7);
    auto* ok = dlg.item_as<QPushButton>(config::CWeekTimeDlg::IDC_OK);
    ASSERT_TRUE(ClickAt(ok, ok->rect().center()));
    EXPECT_TRUE(dlg.widget()->isVisible());
    EXPECT_NE(dlg.refusal().find(GetXmlString(237)), std::string::npos) << dlg.refusal();
    Shot(dlg.widget(), "week_editor_refused");
    ASSERT_TRUE(ClickAt(end, QPoint(2, end->height() / 2)));
    ASSERT_TRUE(xtest::key("1"));
    ASSERT_TRUE(xtest::key("6"));
    ASSERT_TRUE(ClickAt(ok, ok->rect().center()));
    EXPECT_FALSE(dlg.widget()->isVisible());
    EXPECT_EQ(static_cast<QDialog*>(dlg.widget())->result(), ui::IDOK);
    _NET_DEV_SCHED_WEEK out{};
    dlg.GetSchedule(out);
    EXPECT_EQ(out.Count, 8u);
    EXPECT_EQ(out.Days[1].Segs[0].EndHour, 16);
    EXPECT_EQ(out.Days[5].Segs[0].EndMin, 59);
}

TEST_P(PagesX11, AlarmRecordAndEncodingPages) {
    auto& caps = device->Capability;
    caps.AlarmInCount = 4;
    caps.AlarmOutCount = 2;
    caps.VideoEncType = 0x11;
    caps.AudioEncType = 0x3;
    const uint32_t res[2] = {(1u << 14) | (1u << 12) | (1u << 3), (1u << 6) | (1u << 1)};
    const uint32_t fps[2] = {30, 25};
    memcpy(caps.Resolution, res, sizeof res);
    memcpy(caps.FPS, fps, sizeof fps);
    _NET_DEV_MOTION_ALARM motion{
        1, 3, 10, {704, 576, 2, 0, {{16, 16, 200, 160}, {300, 200, 500, 400}, {}, {}}}, {}};
    dev.set_param(17, 0, Bytes(motion));
    _NET_DEV_ENCODECFG enc{};
    enc.Main = {2, 1, 25, 0, 50, 0, 0, 14, 30, 2, 4096, 0, 0, 0, 3, 3, 20, 22, 0, 1};
    enc.Second = {1, 0, 15, 0, 25, 0, 0, 6, 60, 1, 512, 0, 0, 0, 0, 0, 20, 22, 0, 0};
    dev.set_param(13, 0, Bytes(enc));
    // The channel container's channel: a rate between the steps, an interval off its list.
    enc.Main.FrameRate = 12;
    enc.Main.IframeInterval = 60;
    dev.set_param(13, 1, Bytes(enc));
    _NET_DEV_ALARMIN_ALARM in{};
    strcpy(in.Name, GetParam() == 1 ? "Front door" : "前门");
    in.Enable = 1;
    in.AlarmInterval = 30;
    dev.set_param(20, 0, Bytes(in));
    device_dlg = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
    device_dlg->widget()->setGeometry(20, 10, 960, 720);
    device_dlg->widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(device_dlg->widget()));
    const std::pair<PageId, const char*> pages[] = {
        {PageId::kMotion, "param_motion"},
        {PageId::kVideoBlind, "param_blind"},
        {PageId::kVideoLoss, "param_video_loss"},
        {PageId::kAlarmIn, "param_alarm_in"},
        {PageId::kAlarmOut, "param_alarm_out"},
        {PageId::kLinkedSnapshot, "param_linked_snapshot"},
        {PageId::kEncoding, "param_encoding"},
        {PageId::kRecord, "param_record"},
        {PageId::kTimedSnapshot, "param_timed_snapshot"},
    };
    for (auto [page, name] : pages) {
        SCOPED_TRACE(name);
        config::CParamPage* p = ClickEntry(*device_dlg, page);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->controller().status().state, config::PageState::kLoaded);
        Shot(device_dlg->widget(), name);
    }
    // Motion shows the channel's picture while shown; another entry stops it.
    config::CParamPage* motion_page = ClickEntry(*device_dlg, PageId::kMotion);
    ASSERT_NE(motion_page, nullptr);
    EXPECT_NE(device_dlg->preview(), 0);
    ClickEntry(*device_dlg, PageId::kRecord);
    EXPECT_EQ(device_dlg->preview(), 0);

    // The alarm input page: input 2 chosen with the mouse, its linkage
    // opened with the linkage button.
    auto* in_page = dynamic_cast<CAlaramInCfgDlg*>(ClickEntry(*device_dlg, PageId::kAlarmIn));
    ASSERT_NE(in_page, nullptr);
    QComboBox* chooser = in_page->chooser();
    ASSERT_TRUE(ClickAt(chooser, chooser->rect().center()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return chooser->view()->isVisible(); }, pagetest::kInputWaitMs))
        << "the click opened no list";
    ASSERT_TRUE(xtest::key("Down"));
    ASSERT_TRUE(xtest::key("Down"));
    ASSERT_TRUE(xtest::key("Return"));
    ui::pump_until(
        [&] { return in_page->controller().arg() == 2 && !in_page->controller().Busy(); }, 15000);
    EXPECT_EQ(in_page->controller().arg(), 2u);
    std::string linkage_status;
    bool linkage_shown = false;
    in_page->run_dialog = [&](ui::Dialog& d) {
        d.widget()->move(60, 60);
        d.widget()->show();
        auto& j = dynamic_cast<CJointAlarmDlg&>(d);
        ui::pump_until([&] { return !j.controller().Busy(); }, 15000);
        EXPECT_EQ(j.controller().status().state, config::PageState::kLoaded);
        Shot(d.widget(), "param_linkage");
        linkage_status = j.StatusText();
        linkage_shown = true;
        return ui::IDCANCEL;
    };
    auto* linkage = in_page->item_as<QPushButton>(CAlaramInCfgDlg::IDC_LINKAGE);
    ASSERT_TRUE(ClickAt(linkage, linkage->rect().center()));
    ui::pump_until([&] { return linkage_shown; }, 20000);
    EXPECT_TRUE(linkage_shown);
    EXPECT_TRUE(linkage_status.empty()) << linkage_status;
    device_dlg->on_cancel();
    device_dlg.reset();

    // The channel container's encoding page starts on its channel.
    const _CHANNEL_INFO__* ch = mgr->FindChannelOfDevice(id, 1);
    ASSERT_NE(ch, nullptr);
    channel_dlg = std::make_unique<config::CDlgRemoteParam1>(*env, *device, *ch);
    channel_dlg->widget()->setGeometry(20, 10, 960, 720);
    channel_dlg->widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(channel_dlg->widget()));
    auto* enc_page = dynamic_cast<CEncodeConfigDlg*>(ClickEntry(*channel_dlg, PageId::kEncoding));
    ASSERT_NE(enc_page, nullptr);
    EXPECT_EQ(enc_page->controller().arg(), 1u);
    Shot(channel_dlg->widget(), "param_channel_encoding");

    // The frame rate is an editable list: the device's 12 shows though no
    // item carries it, and a rate typed with real keys is taken as typed (no
    // item's completion, no item made of it) and saved.
    auto* rate = enc_page->stream(0)->item_as<QComboBox>(CEncodeParamDlg::IDC_FRAME_RATE);
    ASSERT_NE(rate, nullptr);
    ASSERT_TRUE(rate->isEditable());
    EXPECT_EQ(rate->currentText().toStdString(), "12");
    ASSERT_TRUE(ClickAt(rate->lineEdit(), rate->lineEdit()->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "1x"}));  // digits only
    ASSERT_TRUE(xtest::key("Return"));
    ASSERT_EQ(rate->currentText().toStdString(), "1");
    EXPECT_EQ(rate->count(), 6);  // 5 ... 30, nothing added
    EXPECT_TRUE(pagetest::SavedByClick(*channel_dlg, *enc_page, CEncodeConfigDlg::IDC_SAVE));
    _NET_DEV_ENCODECFG stored{};
    memcpy(&stored, dev.param(13, 1).data(), sizeof stored);
    EXPECT_EQ(stored.Main.FrameRate, 1);
    EXPECT_EQ(stored.Main.IframeInterval, 60);  // untouched, off its list
}

// The PTZ configuration page of a channel, read from the simulated device.
TEST_P(PagesX11, PtzConfigurationPage) {
    // Serial port 1, address 3, pelcoP, 9600 baud, 8 data bits, 1 stop bit (the record's
    // offsets: the message core's header cannot sit beside the API's here).
    std::vector<char> line(20, 0);
    const uint16_t serial = 1, address = 3;
    const int32_t protocol = 1, baud = 9600;
    memcpy(&line[0], &serial, 2);
    memcpy(&line[2], &address, 2);
    memcpy(&line[4], &protocol, 4);
    memcpy(&line[8], &baud, 4);
    line[12] = 8;
    line[13] = 1;
    dev.set_param(33, 0, line);
    // A dome offers the park action too: waiting 30 s, then preset 3.
    device->Capability.DevType = 4;
    std::vector<char> park(12, 0);
    const int32_t wait = 30;
    const uint16_t preset_action = 1, preset = 3;
    park[0] = 1;
    memcpy(&park[4], &wait, 4);
    memcpy(&park[8], &preset_action, 2);
    memcpy(&park[10], &preset, 2);
    dev.set_param(31, 0, park);
    std::vector<char> presets(8196, 0);
    // The count, then entries of {Valid, No, Name[24]}: presets 1 and 3.
    const int32_t list[] = {2, 1, 1, 0, 0, 0, 0, 0, 0, 1, 3};
    memcpy(presets.data(), list, sizeof list);
    dev.set_param(28, 0, presets);
    device_dlg = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
    device_dlg->widget()->setGeometry(20, 10, 960, 720);
    device_dlg->widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(device_dlg->widget()));
    auto* page = dynamic_cast<CPTZCfgDlg*>(ClickEntry(*device_dlg, PageId::kPtz));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->controller().status().state, config::PageState::kLoaded);
    EXPECT_EQ(page->item_as<QComboBox>(CPTZCfgDlg::IDC_BAUD_RATE)->currentText(), "9600");
    EXPECT_EQ(page->item_as<QComboBox>(CPTZCfgDlg::IDC_PROTOCOL)->currentText(), "pelcoP");
    Shot(device_dlg->widget(), "param_ptz");
    auto* park_page =
        dynamic_cast<CParkActionCfgDlg*>(ClickEntry(*device_dlg, PageId::kParkAction));
    ASSERT_NE(park_page, nullptr);
    auto* numbers = park_page->item_as<QComboBox>(CParkActionCfgDlg::IDC_NUMBER);
    ui::pump_until([&] { return numbers->count() == 2; }, 15000);
    ASSERT_EQ(numbers->count(), 2);
    EXPECT_EQ(numbers->currentIndex(), 1);
    Shot(device_dlg->widget(), "param_park");
}

// The timed tasks page of a dome with real input: a row switched on by its
// check box, its start hour typed into the picker, a pattern picked from its
// action list, Save clicked; the device stores exactly that.
TEST_P(PagesX11, PtzTimedTasksPageWithRealInput) {
    device->Capability.DevType = 4;
    // Channel 0: presets 1 and 3, pattern 2; tasks 1 and 2 stored (the
    // record's offsets: the message core's header cannot sit beside the API's here).
    std::vector<char> presets(8196, 0);
    const int32_t preset_list[] = {2, 1, 1, 0, 0, 0, 0, 0, 0, 1, 3};
    memcpy(presets.data(), preset_list, sizeof preset_list);
    dev.set_param(28, 0, presets);
    std::vector<char> patterns(132, 0);
    const int32_t pattern_list[] = {1, 1, 2};
    memcpy(patterns.data(), pattern_list, sizeof pattern_list);
    dev.set_param(50, 0, patterns);
    // {Enable u8, Res[3], ParkTime, TaskCount} then tasks of {Enable u32, start h:m, end h:m,
    // Action u16, No u16}.
    std::vector<char> tasks(108, 0);
    const int32_t head[] = {1, 60, 2};
    memcpy(tasks.data(), head, sizeof head);
    auto put_task = [&](int i, int32_t on, uint8_t sh, uint8_t sm, uint8_t eh, uint8_t em,
                        uint16_t action, uint16_t no) {
        char* t = tasks.data() + 12 + 12 * i;
        memcpy(t, &on, 4);
        t[4] = char(sh), t[5] = char(sm), t[6] = char(eh), t[7] = char(em);
        memcpy(t + 8, &action, 2);
        memcpy(t + 10, &no, 2);
    };
    put_task(0, 1, 8, 0, 12, 0, 1, 3);
    put_task(1, 0, 20, 0, 23, 59, 4, 0);
    dev.set_param(32, 0, tasks);

    device_dlg = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
    device_dlg->widget()->setGeometry(20, 10, 960, 720);
    device_dlg->widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(device_dlg->widget()));
    auto* page = dynamic_cast<CPTZTimedTaskDlg*>(ClickEntry(*device_dlg, PageId::kPtzTimedTask));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->controller().status().state, config::PageState::kLoaded);
    const auto& ids = CPTZTimedTaskDlg::kRowIds;
    auto* number0 = page->item_as<QComboBox>(ids[0].number);
    ui::pump_until([&] { return number0->count() == 2; }, 15000);
    ASSERT_EQ(number0->count(), 2);
    EXPECT_EQ(number0->currentIndex(), 1);  // preset 3
    Shot(device_dlg->widget(), "param_ptz_timed_tasks");

    // Row 3 on; its start hour typed: 06.
    auto* check = page->item_as<QCheckBox>(ids[2].check);
    ASSERT_TRUE(ClickAt(check, QPoint(8, check->height() / 2)));
    EXPECT_TRUE(check->isChecked());
    QWidget* start = page->item(ids[2].start);
    ASSERT_TRUE(ClickAt(start, QPoint(3, start->height() / 2)));
    ASSERT_TRUE(xtest::key("0"));
    ASSERT_TRUE(xtest::key("6"));
    // Its action: the list opened with a click, the pattern entry clicked.
    auto* action = page->item_as<QComboBox>(ids[2].action);
    ASSERT_TRUE(ClickAt(action, action->rect().center()));
    QAbstractItemView* view = action->view();
    ui::pump_until([&] { return view->isVisible(); }, 5000);
    ASSERT_TRUE(view->isVisible());
    const QRect entry = view->visualRect(view->model()->index(5, 0));
    ASSERT_TRUE(ClickAt(view->viewport(), entry.center()));
    ui::pump_until([&] { return action->currentIndex() == 5; }, 5000);
    auto* number2 = page->item_as<QComboBox>(ids[2].number);
    EXPECT_EQ(number2->currentData().toInt(), 2);
    Shot(device_dlg->widget(), "param_ptz_timed_tasks_edited");

    auto* save = page->item_as<QPushButton>(CPTZTimedTaskDlg::IDC_SAVE);
    ASSERT_TRUE(ClickAt(save, save->rect().center()));
    ui::pump_until([&] { return page->controller().status().state == config::PageState::kSaved; },
                   15000);
    ASSERT_EQ(page->controller().status().state, config::PageState::kSaved);
    const std::vector<char> got = dev.param(32, 0);
    ASSERT_EQ(got.size(), 108u);
    int32_t count = 0;
    memcpy(&count, got.data() + 8, 4);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(memcmp(got.data() + 12, tasks.data() + 12, 24), 0);  // rows 1 and 2 as stored
    const char* row3 = got.data() + 12 + 24;
    int32_t on = 0;
    uint16_t what = 0, no = 0;
    memcpy(&on, row3, 4);
    memcpy(&what, row3 + 8, 2);
    memcpy(&no, row3 + 10, 2);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(row3[4], 6);  // the hour typed
    EXPECT_EQ(what, 5);
    EXPECT_EQ(no, 2);
}

INSTANTIATE_TEST_SUITE_P(Languages, PagesX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
}  // namespace pages
