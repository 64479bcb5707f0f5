/*
 * Tests the page of storage paths and the dialog around it: what is shown from the settings, what
 * browsing changes and what saving stores. The disks and their sizes come from a replaced
 * environment, so the results do not depend on the machine. Changes stay in the page's controls
 * until SaveToConfig copies them into a settings object. The dialog's OnSave also writes the file,
 * which is proved by reading it back through a second object.
 */
#include "local_param_dlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTableWidget>
#include <map>

#include "check_list_ctrl.h"
#include "panel_test_app.h"
#include "system_config.h"

namespace {

struct PathPageFixture : ::testing::Test {
    CSystemConfig config;
    std::map<std::string, uint64_t> space{
        {"/", 3ULL << 40}, {"/data", 1536ULL << 30}, {"/small", 700ULL << 20}};
    void SetUp() override {
        panel_app();
        load_texts(1);
        config.LocalRecord = "/data/rec/";
        config.LocalPicture = "/data/pic/";
        config.AlarmFile = "/usr/share/sounds/alarm.wav";
        // The number beside each path is its tick, so "/small" is listed but off. The count has to
        // be set along with the entries.
        config.RecordDisks = {{"/data", 1}, {"/small", 0}};
        config.RecordDiskCount = 2;
    }
    LocalPathEnv env() {
        LocalPathEnv e;
        e.list_disks = [](std::vector<std::string>& out) {
            out = {"/", "/data", "/small"};
            return true;
        };
        // Reports half of each disk as free. The function uses the fixture's map, so it must not
        // outlive the fixture.
        e.space = [this](const std::string& p, uint64_t* f, uint64_t* t) {
            *t = space[p];
            *f = space[p] / 2;
            return true;
        };
        return e;
    }
};

TEST_F(PathPageFixture, ShowsTheSettingsAndTheDisks) {
    CDlgPath page(nullptr, config, env());
    EXPECT_EQ(page.item_text(CDlgPath::IDC_LOCAL_RECORD), "/data/rec/");
    EXPECT_EQ(page.item_text(CDlgPath::IDC_ALARM_FILE), "/usr/share/sounds/alarm.wav");
    CCheckListCtrl* disks = page.Disks();
    ASSERT_EQ(disks->rowCount(), 3);
    EXPECT_EQ(disks->item(1, 1)->text().toStdString(), "/data");
    // Units are steps of 1024. 1536 << 30 bytes stays 1536 GB instead of becoming terabytes, while
    // 700 << 20 bytes is below one GB and is shown in M, with half of it, 350 M, free.
    EXPECT_EQ(disks->item(1, 2)->text().toStdString(), "1536 GB");
    EXPECT_EQ(disks->item(2, 2)->text().toStdString(), "700 M");
    EXPECT_EQ(disks->item(2, 3)->text().toStdString(), "350 M");
    EXPECT_FALSE(disks->GetCheck(0));
    EXPECT_TRUE(disks->GetCheck(1));
    EXPECT_FALSE(disks->GetCheck(2));  // in the table, but not ticked
}

TEST_F(PathPageFixture, BrowsingAndSaving) {
    CDlgPath page(nullptr, config, env());
    // Empty stands for a cancelled choice. The function below reads it by reference, so the later
    // assignment changes the next answer.
    std::optional<std::string> answer;
    std::vector<std::string> titles;
    page.choose_folder = [&](const std::string& title, const std::string&) {
        titles.push_back(title);
        return answer;
    };
    page.choose_file = [&](const std::string& title, const std::string&) {
        titles.push_back(title);
        return std::optional<std::string>("/tmp/bell.wav");
    };
    page.Browse(CDlgPath::IDC_BROWSE_LOCAL_RECORD);  // cancelled
    EXPECT_EQ(page.item_text(CDlgPath::IDC_LOCAL_RECORD), "/data/rec/");
    answer = "/mnt/records";
    page.Browse(CDlgPath::IDC_BROWSE_LOCAL_RECORD);
    // The page adds the closing slash that the folder settings carry; the chosen sound file below
    // is stored as given.
    EXPECT_EQ(page.item_text(CDlgPath::IDC_LOCAL_RECORD), "/mnt/records/");
    page.Browse(CDlgPath::IDC_BROWSE_ALARM);
    EXPECT_EQ(titles,
              (std::vector<std::string>{GetXmlString(985), GetXmlString(985), GetXmlString(176)}));
    // Row 2 is ticked before row 0, so the stored order, "/" before "/small", can only come from
    // the list.
    page.Disks()->SetCheck(1, false);
    page.Disks()->SetCheck(2, true);
    page.Disks()->SetCheck(0, true);
    page.SaveToConfig(config);
    EXPECT_EQ(config.LocalRecord, "/mnt/records/");
    EXPECT_EQ(config.AlarmFile, "/tmp/bell.wav");
    // Only ticked disks are stored, in list order.
    ASSERT_EQ(config.RecordDiskCount, 2);
    EXPECT_EQ(config.RecordDisks[0].drive, "/");
    EXPECT_EQ(config.RecordDisks[1].drive, "/small");
}

TEST_F(PathPageFixture, TheDialogSavesTheSettingsFile) {
    ScratchDir dir;
    // Has to come before InitPath, so that the settings file lies in the scratch folder and not in
    // the user's own.
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    config.ProgramFolder = std::string(OCULANT_DATA_DIR) + "/";
    config.InitPath();
    // Set after InitPath, which reads stored settings and could replace a value given earlier.
    config.LocalRecord = "/data/rec/";
    CLocalParamDlg dlg(config, env());
    ASSERT_NE(dlg.PathPage(), nullptr);
    dlg.PathPage()->choose_folder = [](const std::string&, const std::string&) {
        return std::optional<std::string>("/data/other");
    };
    dlg.PathPage()->Browse(CDlgPath::IDC_BROWSE_LOCAL_PICTURE);
    // Enter (IDOK) neither closes nor saves.
    dlg.widget()->show();
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
    EXPECT_TRUE(dlg.widget()->isVisible());
    EXPECT_TRUE(dlg.OnSave());
    CSystemConfig reread;
    reread.ProgramFolder = config.ProgramFolder;
    reread.InitPath();
    EXPECT_EQ(reread.LocalPicture, "/data/other/");
    EXPECT_EQ(reread.LocalRecord, "/data/rec/");
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
