// The panels on a real X server: real clicks (xdotool) reach the shaped tool
// bar buttons and the alarm list's pop-up menu, and every window is
// photographed in both languages.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "alarm_info_dlg.h"
#include "channel_info_dlg.h"
#include "cloud_account_dlg.h"
#include "dlg_info.h"
#include "language.h"
#include "left_view_dlg.h"
#include "local_param_dlg.h"
#include "skin_list_ctrl.h"
#include "system_config.h"
#include "tool_bar_dlg.h"
#include "check_list_ctrl.h"
#include "ui/testing/file_dialog_probe.h"
#include "ui/testing/layout_check.h"
#include "ui/ui_message_box.h"
#include "ui/testing/x_app.h"
#include "ui/ui_skin.h"

namespace {

std::string skin() { return std::string(OCULANT_DATA_DIR) + "/Skin/"; }

void texts(const char* lang) {
    InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/" + lang + ".xml");
}

QString gallery() {
    const QString dir = QString(SUITE_BINARY_DIR) + "/panels_gallery";
    QDir().mkpath(dir);
    return dir;
}

// Clicks the first item of the pop-up menu once it is open (the menu runs
// its own event loop, so the click is scheduled before the menu opens).
// Clicks the first item of the next pop-up menu as soon as it is shown. A fixed delay missed
// menus that a loaded machine showed late, and the missed menu then waited for ever.
void click_menu_item_when_shown() {
    auto* poll = new QTimer;
    auto ticks = std::make_shared<int>(0);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [poll, ticks] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) {
            if (++*ticks > 100) poll->deleteLater();
            return;
        }
        poll->deleteLater();
        auto* menu = qobject_cast<QMenu*>(popup);
        if (!menu || menu->actions().isEmpty()) {
            popup->close();
            return;
        }
        const QRect r = menu->actionGeometry(menu->actions().first());
        xtest::xdo({"mousemove", QString::number(menu->mapToGlobal(r.center()).x()),
                    QString::number(menu->mapToGlobal(r.center()).y()), "click", "1"});
    });
    poll->start();
}

TEST(PanelsX, RightClickClearsTheAlarmList) {
    REQUIRE_X_SERVER();
    texts("ENU");
    CAlarmInfoDlg panel(nullptr, skin(), nullptr);
    panel.widget()->setGeometry(20, 400, 900, 220);
    panel.widget()->show();
    for (int i = 0; i < 3; ++i) panel.AddAlarmRow("Gate", "10.0.0.2", "Hall", "", "", "");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.widget()));
    CSkinListCtrl* list = panel.AlarmList();
    // Below the rows: the menu is empty, nothing is cleared.
    // The menu runs inside the right click's handling: the click returns once it is gone.
    click_menu_item_when_shown();
    QStringList below = xtest::move_to(list->viewport(), QPoint(40, 190));
    below << "click"
          << "3";
    ASSERT_TRUE(xtest::input(below));
    EXPECT_EQ(list->rowCount(), 3);
    click_menu_item_when_shown();
    QStringList on_row =
        xtest::move_to(list->viewport(), list->visualItemRect(list->item(1, 1)).center());
    on_row << "click"
           << "3";
    ASSERT_TRUE(xtest::input(on_row));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->rowCount() == 0; }, xtest::kInputWaitMs));
}

TEST(PanelsX, ToolBarButtonsTakeRealClicks) {
    REQUIRE_X_SERVER();
    texts("ENU");
    CSystemConfig config;
    std::vector<int> modes;
    ToolBarHost host;
    host.playback_available = true;
    host.switch_mode = [&](int m) { modes.push_back(m); };
    CToolBarDlg bar(nullptr, config, skin(), host);
    bar.widget()->setGeometry(0, 0, 1024, 48);
    bar.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.widget()));
    QWidget* playback = bar.item(CToolBarDlg::IDC_PLAYBACK);
    QWidget* preview = bar.item(CToolBarDlg::IDC_PREVIEW);
    EXPECT_TRUE(xtest::click(playback, playback->rect().center()));
    EXPECT_TRUE(xtest::click(preview, preview->rect().center()));
    // The live-view button starts disabled: a click on it before the switch does nothing.
    EXPECT_EQ(modes, (std::vector<int>{1, 0}));
}

// The real pointer over the pop-up keeps it up and brings it back while it
// slides out (the timers' ticks are driven by hand; the pointer is the X server's).
TEST(PanelsX, PointerOverTheNoticeHoldsIt) {
    REQUIRE_X_SERVER();
    texts("ENU");
    CDlgInfo info(skin());
    ASSERT_TRUE(xtest::input({"mousemove", "10", "10"}));
    info.ShowNotice("notice");
    QTRY_VERIFY_WITH_TIMEOUT(info.Slider().running(NoticeSlider::kWait), 5000);
    const QPoint centre = info.widget()->geometry().center();
    ASSERT_TRUE(
        xtest::input({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
    info.window_proc(ui::WM_TIMER, NoticeSlider::kWait, 0);
    EXPECT_TRUE(info.Slider().running(NoticeSlider::kWait));
    ASSERT_TRUE(xtest::input({"mousemove", "10", "10"}));
    info.window_proc(ui::WM_TIMER, NoticeSlider::kWait, 0);
    ASSERT_TRUE(info.Slider().running(NoticeSlider::kSlideOut));
    const QPoint low(centre.x(), info.widget()->geometry().bottom() - 5);
    ASSERT_TRUE(xtest::input({"mousemove", QString::number(low.x()), QString::number(low.y())}));
    info.window_proc(ui::WM_TIMER, NoticeSlider::kSlideOut, 0);
    // The real timers run meanwhile: it is rising again or already up.
    EXPECT_FALSE(info.Slider().running(NoticeSlider::kSlideOut));
    EXPECT_TRUE(info.Slider().running(NoticeSlider::kSlideIn) ||
                info.Slider().running(NoticeSlider::kWait));
    EXPECT_TRUE(xtest::input({"mousemove", "10", "10"}));
    info.ClosePopup();
}

// Clicks the entry of a combo box's list that a click opened (the list is a pop-up).
void pick_from_open_list(QComboBox* box, int row) {
    auto* view = box->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, xtest::kInputWaitMs))
        << "the list is not open";
    const QRect r = view->visualRect(view->model()->index(row, 0));
    ASSERT_TRUE(xtest::click(view->viewport(), r.center()));
}

// Types into a field with a real click and keys; the field (a line edit, or an editable
// combo box's) then holds the text.
void type_into(QWidget* field, const QString& text) {
    ASSERT_TRUE(xtest::click(field, field->rect().center()));
    ASSERT_TRUE(xtest::input({"type", "--delay", "5", text}));
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (auto* box = qobject_cast<QComboBox*>(field)) edit = box->lineEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), text);
}

TEST(PanelsX, ChannelDialogTakesClicksAndKeys) {
    REQUIRE_X_SERVER();
    texts("ENU");
    ChannelData ch;
    ch.ChNo = 1;
    ch.ChName = "Gate";
    CChannelInfoDlg dlg(ch);
    dlg.widget()->move(100, 100);
    dlg.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.widget()));
    auto* name = dlg.item_as<QLineEdit>(CChannelInfoDlg::IDC_NAME);
    name->clear();
    type_into(name, "Yard");
    auto* stream = dlg.item_as<QComboBox>(CChannelInfoDlg::IDC_STREAM);
    xtest::click(stream, stream->rect().center());
    pick_from_open_list(stream, 1);
    auto* apply = dlg.item_as<QComboBox>(CChannelInfoDlg::IDC_APPLY_TO);
    xtest::click(apply, apply->rect().center());
    pick_from_open_list(apply, 1);
    QWidget* ok = dlg.item(ui::IDOK);
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    ChannelData out;
    EXPECT_EQ(dlg.GetChannelInfo(out), 1);
    EXPECT_EQ(out.ChName, "Yard");
    EXPECT_EQ(out.StreamType, 1);
}

TEST(PanelsX, LeftPaneSearchByMouseAndKeys) {
    REQUIRE_X_SERVER();
    texts("ENU");
    CLeftViewDlg pane(nullptr, skin());
    auto* panel = new QWidget;
    auto* tree = new QTreeWidget(panel);
    auto* root = new QTreeWidgetItem(tree, {"Root"});
    root->setData(0, kTreeRoleKind, int(kTreeArea));
    for (const char* n : {"Gate east", "Gate west"}) {
        auto* d = new QTreeWidgetItem(root, {n});
        d->setData(0, kTreeRoleKind, int(kTreeDevice));
    }
    pane.SetDeviceTreePanel(panel, tree);
    pane.widget()->setGeometry(100, 50, 240, 600);
    pane.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.widget()));
    auto* box = pane.item_as<QComboBox>(CLeftViewDlg::IDC_SEARCH_TEXT);
    type_into(box, "Gate");
    QWidget* search = pane.item(CLeftViewDlg::IDC_SEARCH);
    xtest::click(search, search->rect().center());
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(tree->currentItem()->text(0), "Gate east");
    // The arrow of the field opens the found list; its second entry selects that item.
    xtest::click(box, QPoint(box->width() - 8, box->height() / 2));
    pick_from_open_list(box, 1);
    EXPECT_EQ(tree->currentItem()->text(0), "Gate west");
}

TEST(PanelsX, DiskTicksAndRegistrationByHand) {
    REQUIRE_X_SERVER();
    texts("ENU");
    CSystemConfig config;
    LocalPathEnv env;
    env.list_disks = [](std::vector<std::string>& out) {
        out = {"/", "/data"};
        return true;
    };
    env.space = [](const std::string&, uint64_t* f, uint64_t* t) {
        *f = *t = 1ULL << 40;
        return true;
    };
    CDlgPath page(nullptr, config, env);
    page.widget()->setGeometry(50, 50, 600, 400);
    page.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.widget()));
    auto* disks = page.Disks();
    const QRect box = disks->visualItemRect(disks->item(1, 0));
    xtest::click(disks->viewport(), QPoint(box.left() + 10, box.center().y()));
    EXPECT_TRUE(disks->GetCheck(1));
    page.SaveToConfig(config);
    ASSERT_EQ(config.RecordDiskCount, 1);
    EXPECT_EQ(config.RecordDisks[0].drive, "/data");

    std::vector<std::string> sent;
    CloudAccountApi api;
    api.reg = [&](const std::string& n, const std::string& p, const std::string& t,
                  const std::string&) {
        sent = {n, p, t};
        return 0;
    };
    ui::set_message_box_hook(
        [](const std::string&, const std::string&, unsigned) { return ui::IDOK; });
    CRegKiroUserDlg reg(api);
    reg.widget()->move(100, 100);
    reg.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reg.widget()));
    type_into(reg.item(CRegKiroUserDlg::IDC_NAME), "me@example.com");
    type_into(reg.item(CRegKiroUserDlg::IDC_PASSWORD), "secret1");
    type_into(reg.item(CRegKiroUserDlg::IDC_AGAIN), "secret1");
    QWidget* button = reg.item(CRegKiroUserDlg::IDC_REGISTER);
    xtest::click(button, button->rect().center());
    ui::set_message_box_hook(nullptr);
    EXPECT_EQ(sent, (std::vector<std::string>{"me@example.com", "secret1", "2"}));
}

// The path page's browse buttons, clicked for real, open their dialogs in the user's
// folders: the folder of a record setting at that folder, the alarm sound's (which the
// program ships in its own folder) at the home folder, never in the program's folder.
TEST(PanelsX, BrowseDialogsOpenInTheUsersFolders) {
    REQUIRE_X_SERVER();
    texts("ENU");
    const std::string home = std::string(SUITE_BINARY_DIR) + "/panels_home";
    const std::string records = home + "/Video Records/Local";
    std::filesystem::create_directories(records);
    const char* saved_home = getenv("HOME");
    const std::string old_home = saved_home ? saved_home : "";
    setenv("HOME", home.c_str(), 1);
    const std::string program = QCoreApplication::applicationDirPath().toStdString();
    std::filesystem::create_directories(program + "/Sound");
    CSystemConfig config;
    config.AlarmFile = program + "/Sound/Alarm.WAV";
    config.LocalRecord = records + "/";
    LocalPathEnv env;
    env.list_disks = [](std::vector<std::string>& out) {
        out = {"/"};
        return true;
    };
    CDlgPath page(nullptr, config, env);
    page.widget()->setGeometry(50, 50, 600, 400);
    page.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.widget()));
    auto browse = [&](int button) {
        QWidget* b = page.item(button);
        return xtest::look_at_file_dialog(
            [&] { EXPECT_TRUE(xtest::click(b, b->rect().center())); });
    };
    const xtest::FileDialogSeen sound = browse(CDlgPath::IDC_BROWSE_ALARM);
    EXPECT_TRUE(sound.opened);
    EXPECT_EQ(sound.folder, home);
    const xtest::FileDialogSeen folder = browse(CDlgPath::IDC_BROWSE_LOCAL_RECORD);
    EXPECT_TRUE(folder.opened);
    EXPECT_EQ(folder.folder, records);
    // Cancelled: the settings stay.
    EXPECT_EQ(page.item_text(CDlgPath::IDC_ALARM_FILE), config.AlarmFile);
    if (saved_home)
        setenv("HOME", old_home.c_str(), 1);
    else
        unsetenv("HOME");
}

// The tree a device panel would hold, for the left pane's picture.
QWidget* sample_tree(QTreeWidget** out) {
    auto* panel = new QWidget;
    auto* tree = new QTreeWidget(panel);
    (new QVBoxLayout(panel))->addWidget(tree);
    panel->layout()->setContentsMargins(0, 0, 0, 0);
    tree->setHeaderHidden(true);
    auto* root = new QTreeWidgetItem(tree, {QString::fromStdString(GetXmlString(270))});
    auto* cam = new QTreeWidgetItem(root, {"Demo camera"});
    for (int c = 1; c <= 4; ++c)
        new QTreeWidgetItem(cam, {QString::fromStdString(GetXmlString(476)) + QString::number(c)});
    tree->expandAll();
    panel->setStyleSheet("background: white");
    *out = tree;
    return panel;
}

// Pictures of every panel, and each checked as it is laid out: within a
// 1024 x 768 screen, no control over another, no text cut.
TEST(PanelsX, PicturesInBothLanguages) {
    REQUIRE_X_SERVER();
    ui::Skin program_skin;
    ASSERT_TRUE(program_skin.load(skin() + "Style/NormalBlue.ini"));
    program_skin.apply(*xtest::app());
    auto fits = [](QWidget* w, const std::string& name) {
        EXPECT_TRUE(uitest::Settle(w)) << name;
        const std::vector<std::string> problems = uitest::LayoutProblems(w);
        EXPECT_TRUE(problems.empty()) << name << uitest::JoinProblems(problems);
    };
    for (const char* lang : {"ENU", "CHS"}) {
        texts(lang);
        CSystemConfig config;
        ToolBarHost host;
        host.switch_mode = [](int) {};
        QWidget frame;
        frame.setGeometry(0, 0, 1024, 768);
        frame.setStyleSheet("QWidget#frame { background: black }");
        frame.setObjectName("frame");
        frame.show();

        CToolBarDlg bar(nullptr, config, skin(), host);
        bar.widget()->setParent(&frame);
        bar.widget()->setGeometry(0, 0, 1024, 48);
        bar.on_size(1024, 48);
        bar.SetUserName("admin");

        CLeftViewDlg left(nullptr, skin());
        left.widget()->setParent(&frame);
        left.widget()->setGeometry(0, 48, 240, 500);
        QTreeWidget* tree = nullptr;
        left.SetDeviceTreePanel(sample_tree(&tree), tree);
        left.on_size(240, 500);

        CAlarmInfoDlg alarms(nullptr, skin(), nullptr);
        alarms.widget()->setParent(&frame);
        alarms.widget()->setGeometry(0, 548, 1024, 220);
        alarms.on_size(1024, 220);
        alarms.AddAlarmRow("Demo camera-" + GetXmlString(48) + "1", "127.0.0.1", GetXmlString(270),
                           "2026-12-17 06:00:00", GetXmlString(190), GetXmlString(190));
        alarms.AddAlarmRow("Demo camera-" + GetXmlString(48) + "2", "127.0.0.1", GetXmlString(270),
                           "2026-12-17 06:00:05", GetXmlString(438), GetXmlString(438));
        for (QWidget* w : {bar.widget(), left.widget(), alarms.widget()}) w->show();

        ChannelData ch;
        ch.ChNo = 1;
        ch.ChName = "Demo camera 1";
        CChannelInfoDlg channel(ch);
        channel.widget()->move(400, 120);
        channel.widget()->show();

        CRegKiroUserDlg reg(CloudAccountApi{});
        reg.widget()->move(300, 380);
        reg.widget()->show();

        CDlgInfo info(skin());
        info.ShowNotice(GetXmlString(1222));
        // The pop-up rises 2 pixels per 10 ms, then waits.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return info.Slider().running(NoticeSlider::kWait); }, 20000));
        fits(&frame, std::string("the frame's panels ") + lang);
        const QImage screen = frame.screen()->grabWindow(0).toImage();
        EXPECT_TRUE(screen.save(gallery() + "/panels_" + lang + ".png"));
        // Each window alone, for a closer look.
        // The bar at a common frame width, beyond this screen's.
        bar.widget()->setParent(nullptr);
        bar.widget()->resize(1280, 48);
        bar.on_size(1280, 48);
        EXPECT_TRUE(bar.widget()->grab().save(gallery() + "/toolbar_" + lang + ".png"));
        EXPECT_TRUE(alarms.widget()->grab().save(gallery() + "/alarms_" + lang + ".png"));
        EXPECT_TRUE(left.widget()->grab().save(gallery() + "/left_" + lang + ".png"));
        EXPECT_TRUE(channel.widget()->grab().save(gallery() + "/channel_" + lang + ".png"));
        EXPECT_TRUE(reg.widget()->grab().save(gallery() + "/cloud_reg_" + lang + ".png"));
        CFindKiroPswdDlg find("someone@example.com", CloudAccountApi{});
        find.widget()->show();
        QTest::qWait(100);
        EXPECT_TRUE(find.widget()->grab().save(gallery() + "/cloud_find_" + lang + ".png"));
        EXPECT_TRUE(info.widget()->grab().save(gallery() + "/notice_" + lang + ".png"));
        config.LocalRecord = "/var/tmp/Video Records/Local/";
        CLocalParamDlg local(config, LocalPathEnv::System(config));
        local.widget()->show();
        QTest::qWait(100);
        EXPECT_TRUE(local.widget()->grab().save(gallery() + "/local_param_" + lang + ".png"));
        const std::string l = lang;
        fits(channel.widget(), "channel " + l);
        fits(reg.widget(), "cloud account " + l);
        fits(find.widget(), "cloud password " + l);
        fits(info.widget(), "text notice " + l);
        fits(local.widget(), "local settings " + l);
        info.ClosePopup();

        // A snapshot's notice: its long path shown whole, on lines of its own.
        CDlgInfo shot(skin());
        shot.SetInfoType(1);
        const std::string path =
            "/home/operator/.local/share/QivDvrClient/Capture Pictures/Local/Demo camera/CH1/"
            "20261217081500.jpg";
        shot.SetPathText(path);
        shot.SetFilePath(path);
        shot.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shot.Slider().running(NoticeSlider::kWait); },
                                    20000));  // risen whole
        EXPECT_EQ(shot.PathText(), path);
        EXPECT_TRUE(shot.widget()->grab().save(gallery() + "/notice_snapshot_" + lang + ".png"));
        fits(shot.widget(), "snapshot notice " + l);
        shot.ClosePopup();
    }
    xtest::app()->setStyleSheet(QString());
}

}  // namespace
