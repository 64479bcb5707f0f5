/*
 * Tests the main tool bar: which buttons are enabled, what a click passes on, which commands need
 * a right, and where the buttons stand. The bar reaches the rest of the program through the
 * functions in a ToolBarHost, which the fixture fills with ones that count or record calls.
 * Message boxes, the help menu and the opening of documents are replaced too, so no test waits for
 * a user. Clicks go to the real buttons, so a disabled one is tested together with its handler.
 */
#include "tool_bar_dlg.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <fstream>

#include "my_menu.h"
#include "panel_test_app.h"
#include "panel_texts.h"
#include "png_button.h"
#include "system_config.h"
#include "ui/ui_message_box.h"

namespace {

struct ToolBarFixture : ::testing::Test {
    CSystemConfig config;
    std::vector<int> modes;
    std::vector<std::string> boxes, opened;
    int config_opened = 0, restarts = 0;

    void SetUp() override {
        panel_app();
        load_texts(1);
        ui::set_message_box_hook([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return ui::IDOK;
        });
    }
    void TearDown() override { ui::set_message_box_hook(nullptr); }

    // With everything false, only the mode switch and the restart are supplied. The other
    // functions stay empty, which the bar takes as a window that is not available. The functions
    // write into the fixture, so the bar must not outlive it.
    ToolBarHost host(bool everything) {
        ToolBarHost h;
        h.switch_mode = [this](int m) { modes.push_back(m); };
        h.restart_for_switch_user = [this] { ++restarts; };
        if (everything) {
            h.playback_available = true;
            h.open_configuration = [this] { ++config_opened; };
            h.open_device_manager = [] {};
            h.open_file_manager = [] {};
            h.open_log_query = [] {};
            h.open_map = [] {};
        }
        return h;
    }
    static bool enabled(CToolBarDlg& bar, int id) { return bar.item(id)->isEnabled(); }
    static void click(CToolBarDlg& bar, int id) { bar.item_as<CPngButton>(id)->click(); }
};

TEST_F(ToolBarFixture, WindowsNotBuiltAreDisabledWithATip) {
    CToolBarDlg bar(nullptr, config, skin_folder(), host(false));
    for (int id : {CToolBarDlg::IDC_DEVICES, CToolBarDlg::IDC_CONFIG, CToolBarDlg::IDC_FILES,
                   CToolBarDlg::IDC_LOG, CToolBarDlg::IDC_MAP, CToolBarDlg::IDC_PLAYBACK}) {
        EXPECT_FALSE(enabled(bar, id)) << id;
        EXPECT_EQ(bar.item(id)->toolTip().toStdString(), GetXmlString(kTextWindowNotAvailable))
            << id;
    }
    // Guards the comparison above, which would also hold if a blank text came back on both sides.
    EXPECT_NE(GetXmlString(kTextWindowNotAvailable), " ");
    // The frame opens in live view.
    EXPECT_FALSE(enabled(bar, CToolBarDlg::IDC_PREVIEW));
    EXPECT_TRUE(enabled(bar, CToolBarDlg::IDC_HELP));
    // The mode switch is supplied even in this host, so an empty list shows that the disabled
    // button held the click back.
    click(bar, CToolBarDlg::IDC_PLAYBACK);
    EXPECT_TRUE(modes.empty());
}

TEST_F(ToolBarFixture, ViewButtonsAlternate) {
    CToolBarDlg bar(nullptr, config, skin_folder(), host(true));
    EXPECT_FALSE(enabled(bar, CToolBarDlg::IDC_PREVIEW));
    EXPECT_TRUE(enabled(bar, CToolBarDlg::IDC_PLAYBACK));
    // The button of the current view is disabled and the other enabled, so each click swaps the
    // two. The mode passed on is 1 for playback and 0 for live view.
    click(bar, CToolBarDlg::IDC_PLAYBACK);
    EXPECT_TRUE(enabled(bar, CToolBarDlg::IDC_PREVIEW));
    EXPECT_FALSE(enabled(bar, CToolBarDlg::IDC_PLAYBACK));
    click(bar, CToolBarDlg::IDC_PREVIEW);
    EXPECT_FALSE(enabled(bar, CToolBarDlg::IDC_PREVIEW));
    EXPECT_TRUE(enabled(bar, CToolBarDlg::IDC_PLAYBACK));
    EXPECT_EQ(modes, (std::vector<int>{1, 0}));
}

TEST_F(ToolBarFixture, PrivilegedCommandsCheckTheRightFirst) {
    CToolBarDlg bar(nullptr, config, skin_folder(), host(true));
    // No rights have been given yet, so the command is refused with a box and the window is not
    // opened.
    click(bar, CToolBarDlg::IDC_CONFIG);
    EXPECT_EQ(config_opened, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], GetXmlString(kTextNoRight));
    UserRights rights;
    // The mask has one bit for each right, so holding one does not grant another.
    rights.mask = 1u << kRightDeviceManage;  // a right, but not this one
    bar.SetUserRights(rights);
    click(bar, CToolBarDlg::IDC_CONFIG);
    EXPECT_EQ(config_opened, 0);
    rights.mask |= 1u << kRightConfigure;
    bar.SetUserRights(rights);
    click(bar, CToolBarDlg::IDC_CONFIG);
    EXPECT_EQ(config_opened, 1);
    // Three clicks, two of them refused: the permitted one adds no box.
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ToolBarFixture, HelpOpensTheManualOfTheLanguage) {
    ScratchDir dir;
    config.ProgramFolder = dir.path + "/";
    CToolBarDlg bar(nullptr, config, skin_folder(), host(true));
    bar.open_document = [this](const std::string& p) {
        opened.push_back(p);
        return true;
    };
    std::vector<bool> manual_enabled;
    // Answers in place of the popup menu. It notes whether the manual's entry is enabled, then
    // returns that entry even when it is greyed, so the first click also shows that nothing is
    // opened for a missing manual.
    bar.track_menu = [&](CMyMenu& menu, const QPoint&) {
        for (QAction* a : menu.actions())
            if (a->data().toInt() == CToolBarDlg::ID_USER_MANUAL)
                manual_enabled.push_back(a->isEnabled());
        return int(CToolBarDlg::ID_USER_MANUAL);
    };
    // Not installed: greyed, nothing opened.
    click(bar, CToolBarDlg::IDC_HELP);
    EXPECT_TRUE(opened.empty());
    // Each stream is a temporary that closes at the end of its statement, so both files are there
    // before the next click.
    std::ofstream(dir.path + "/User Manual_EN.html") << "<html>";
    std::ofstream(dir.path + "/User Manual_CH.html") << "<html>";
    // The same bar is used for both languages, so the language has to be read from the settings at
    // each click, not when the bar is built.
    config.Language = 1;
    click(bar, CToolBarDlg::IDC_HELP);
    config.Language = 0;
    click(bar, CToolBarDlg::IDC_HELP);
    EXPECT_EQ(manual_enabled, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(opened, (std::vector<std::string>{dir.path + "/User Manual_EN.html",
                                                dir.path + "/User Manual_CH.html"}));
}

TEST_F(ToolBarFixture, SwitchUserForgetsTheAutomaticLogIn) {
    ScratchDir dir;
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    config.ProgramFolder = std::string(OCULANT_DATA_DIR) + "/";
    config.InitPath();
    config.AutoLoginUser = "bob";
    // The name has to be in the file first. Reading an empty one back then proves that the click
    // rewrote the file and did not just change the object in memory.
    ASSERT_TRUE(config.SavePath());
    CToolBarDlg bar(nullptr, config, skin_folder(), host(true));
    click(bar, CToolBarDlg::IDC_SWITCH_USER);
    EXPECT_EQ(restarts, 1);
    CSystemConfig reread;
    reread.ProgramFolder = config.ProgramFolder;
    reread.InitPath();
    EXPECT_EQ(reread.AutoLoginUser, "");
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ToolBarFixture, ButtonsStandSideBySide) {
    CToolBarDlg bar(nullptr, config, skin_folder(), host(true));
    bar.widget()->resize(1280, 48);
    bar.on_size(1280, 48);
    // From left to right. Each button has the size of the first and starts where the one before it
    // ends, with no gap.
    const int order[] = {CToolBarDlg::IDC_PREVIEW,  CToolBarDlg::IDC_DEVICES,
                         CToolBarDlg::IDC_PLAYBACK, CToolBarDlg::IDC_CONFIG,
                         CToolBarDlg::IDC_FILES,    CToolBarDlg::IDC_LOG,
                         CToolBarDlg::IDC_MAP,      CToolBarDlg::IDC_HELP};
    const QRect first = bar.item(order[0])->geometry();
    ASSERT_GT(first.width(), 0);
    int x = 0;
    for (int id : order) {
        EXPECT_EQ(bar.item(id)->geometry(), QRect(x, 0, first.width(), first.height())) << id;
        x += first.width();
    }
    QWidget* user = bar.item(CToolBarDlg::IDC_SWITCH_USER);
    // After the loop x is the right end of the row, and the user button follows 5 pixels later. It
    // is centred in the height of 48: a button 24 high would stand at 12.
    EXPECT_EQ(user->x(), x + 5);
    EXPECT_EQ(user->y(), (48 - user->height()) / 2);
    // The name beside the button, as wide as it needs (at least 40 pixels).
    const QRect name = bar.item(CToolBarDlg::IDC_USER_NAME)->geometry();
    EXPECT_EQ(name.topLeft(), QPoint(x + 5 + user->width() + 10, user->y()));
    EXPECT_GE(name.width(), 40);
    EXPECT_EQ(name.height(), 20);
}

// The bar at the frame's width on common screens, in both languages: every
// button, the user button and the user's name lie inside it, and every
// caption fits its button (a long one in a smaller font).
TEST_F(ToolBarFixture, EverythingFitsAtCommonWidths) {
    for (int language : {1, 0}) {
        // The texts are global and have to be loaded before the bar is built with its captions.
        // The last round leaves Chinese loaded, and the fixture's SetUp loads English again for
        // the next test.
        load_texts(language);
        CToolBarDlg bar(nullptr, config, skin_folder(), host(true));
        bar.SetUserName("administrator");
        for (int width : {1024, 1280, 1600, 1920}) {
            SCOPED_TRACE(std::to_string(language) + " " + std::to_string(width));
            bar.widget()->resize(width, 48);
            bar.on_size(width, 48);  // a hidden window gets no resize event
            // The first column still free. Each button has to start there or further right, which
            // rules out overlaps but permits gaps.
            int right = 0;
            for (int id :
                 {CToolBarDlg::IDC_PREVIEW, CToolBarDlg::IDC_DEVICES, CToolBarDlg::IDC_PLAYBACK,
                  CToolBarDlg::IDC_CONFIG, CToolBarDlg::IDC_FILES, CToolBarDlg::IDC_LOG,
                  CToolBarDlg::IDC_MAP, CToolBarDlg::IDC_HELP}) {
                auto* b = bar.item_as<CPngButton>(id);
                EXPECT_GE(b->geometry().left(), right) << id;
                right = b->geometry().right() + 1;
                // The caption is measured at the font height the button really uses, so one drawn
                // smaller to fit passes. The space left of the caption is not available to it.
                EXPECT_LE(CPngButton::CaptionWidth(b->Caption(), b->CaptionFontHeight()),
                          b->width() - b->CaptionOffsetX())
                    << id << " " << b->Caption().toStdString();
            }
            QWidget* name = bar.item(CToolBarDlg::IDC_USER_NAME);
            EXPECT_GT(bar.item(CToolBarDlg::IDC_SWITCH_USER)->geometry().left(), right - 1);
            EXPECT_LE(name->geometry().right(), width - 1);
            // Measured in the label's own font, so the whole name is readable and not cut off at
            // the narrowest width either.
            EXPECT_GE(name->width(),
                      name->fontMetrics().horizontalAdvance(QString("administrator")));
        }
    }
}

}  // namespace
