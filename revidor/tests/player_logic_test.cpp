// The player's rules without a window, and its language table.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/run_dir.h"
#include "player_language.h"
#include "player_logic.h"

using namespace revidor;

namespace {

TEST(PlayerLogic, CommandLine) {
    struct {
        std::vector<std::string> args;
        const char* locale;
        const char* path;
        int language;
    } cases[] = {
        {{"revidor", "/r/a.mp4", "1"}, "zh_CN.UTF-8", "/r/a.mp4", 1},
        {{"revidor", "/r/a.mp4", "0"}, "en_US.UTF-8", "/r/a.mp4", 0},
        {{"revidor", "/r/a.mp4", "abc"}, "en_US.UTF-8", "/r/a.mp4", 0},
        {{"revidor", "/r/a.mp4"}, "zh_CN.UTF-8", "", 0},  // one argument: no file
        {{"revidor", "/r/a.mp4"}, "de_DE.UTF-8", "", 1},
        {{"revidor"}, "", "", 1},
        {{"revidor", "a", "1", "x"}, "zh_CN", "", 0},
    };
    for (const auto& c : cases) {
        CommandLine got = ParseCommandLine(c.args, c.locale);
        EXPECT_EQ(got.path, c.path) << c.args.size();
        EXPECT_EQ(got.language, c.language) << c.args.size() << " " << c.locale;
    }
}

TEST(PlayerLogic, SpeedStepsStopAtTheEnds) {
    EXPECT_EQ(kSpeedSteps[NextStep(1, +1)].mode, 16);
    EXPECT_EQ(kSpeedSteps[NextStep(1, -1)].mode, 4);
    EXPECT_EQ(kSpeedSteps[NextStep(18, +1)].mode, 19);
    EXPECT_EQ(kSpeedSteps[NextStep(20, +1)].mode, 20);  // the fastest stays
    EXPECT_EQ(kSpeedSteps[NextStep(7, -1)].mode, 7);    // the slowest stays
    EXPECT_STREQ(kSpeedSteps[NextStep(7, -1)].label, " x 1/16");
}

TEST(PlayerLogic, TimesAndSlider) {
    EXPECT_EQ(FormatSpanText(0), "00:00:00");
    EXPECT_EQ(FormatSpanText(3723), "01:02:03");
    EXPECT_EQ(FormatSpanText(86400 + 3723), "01:02:03");  // hours within the day
    // A played time below the start is no elapsed time (it never wraps).
    EXPECT_EQ(Elapsed(500, 1000), 0u);
    EXPECT_EQ(Elapsed(-1, 0), 0u);
    EXPECT_EQ(Elapsed(2500, 1000), 1500u);
    EXPECT_EQ(SliderPos(0, 0), 0);
    EXPECT_EQ(SliderPos(1500, 3000), 50);
    EXPECT_EQ(SliderPos(2 * 86400000ULL, 4 * 86400000ULL), 50);  // longer than a day
    EXPECT_EQ(SliderPos(5000, 3000), 100);
    EXPECT_EQ(SeekTarget(1000, 5000, 50), 3000);
    EXPECT_EQ(SeekTarget(0, 999, 100), 999);
}

TEST(PlayerLogic, HandOverPathAndSnapshotName) {
    const char with_zero[] = "/r/a.mp4";
    EXPECT_EQ(CopyDataPath(with_zero, sizeof with_zero), "/r/a.mp4");
    EXPECT_EQ(CopyDataPath(with_zero, sizeof with_zero - 1), "/r/a.mp4");
    EXPECT_EQ(CopyDataPath("/r/a.mp4\0/etc/x", 15), "/r/a.mp4");
    std::string longer = "/" + std::string(300, 'a');
    EXPECT_EQ(CopyDataPath(longer.data(), uint32_t(longer.size())).size(), 259u);
    std::string chinese = "/" + std::string(256, 'a') + "录像";  // a character across byte 259
    EXPECT_EQ(CopyDataPath(chinese.data(), uint32_t(chinese.size())), "/" + std::string(256, 'a'));
    // Beside the file (whose folder holds the name's claim), or where the player runs.
    const std::filesystem::path dir =
        base::testing::run_dir(std::filesystem::temp_directory_path(), "revidor_logic");
    std::filesystem::create_directories(dir / "x");
    EXPECT_EQ(SnapshotPath((dir / "x/a.mp4").string(), 1433664550),
              (dir / "x/20150607080910.jpg").string());
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_EQ(SnapshotPath("a.mp4", 1433664550), "20150607080910.jpg");
    std::filesystem::current_path(was);
    EXPECT_EQ(SnapshotPath("/nowhere/x/a.mp4", 1433664550), "") << "no folder, no name";
}

// The File button's dialog prefers the current file's folder, then the operator
// program's default recordings folder under the user's data folder.
TEST(PlayerLogic, FileDialogFolders) {
    const char* saved = getenv("XDG_DATA_HOME");
    const std::string old = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/u/data", 1);
    EXPECT_EQ(FileDialogFolders("/r/x/a.mp4"),
              (std::vector<std::string>{"/r/x/", "/u/data/QivDvrClient/Video Records/Local/"}));
    EXPECT_EQ(FileDialogFolders(""),
              (std::vector<std::string>{"/u/data/QivDvrClient/Video Records/Local/"}));
    if (saved)
        setenv("XDG_DATA_HOME", old.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(PlayerLanguage, KeyedTable) {
    auto dir =
        std::filesystem::temp_directory_path() / ("revidor_lang." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto path = (dir / "p.xml").string();
    std::ofstream(path) << "<L><x><string name=\"IDS_STOP\">Halt</string></x>"
                           "<string k=\"IDS_STOP\">Second</string>"
                           "<string id=\"ids_stop\">lower</string>"
                           "<other id=\"IDS_FILE\">no</other>"
                           "<string>no key</string><string id=\"IDS_FAST\">late</string></L>";
    CPlayerLanguage t;
    EXPECT_FALSE(t.Load(path));            // the element without a key ends the loading
    EXPECT_EQ(t.Get("IDS_STOP"), "Halt");  // whatever the attribute is called; the first stays
    EXPECT_EQ(t.Get("ids_stop"), "lower");
    EXPECT_EQ(t.Get("IDS_FILE"), "");
    EXPECT_EQ(t.Get("IDS_FAST"), "");
    CPlayerLanguage missing;
    EXPECT_FALSE(missing.Load((dir / "none.xml").string()));
    EXPECT_EQ(missing.size(), 0u);
    std::filesystem::remove_all(dir);

    // The shipped tables carry the titles other programs look for.
    for (int flag : {0, 1}) {
        CPlayerLanguage shipped;
        ASSERT_TRUE(shipped.Load(CPlayerLanguage::FilePath(SUITE_SOURCE_DIR "/data/", flag)));
        EXPECT_EQ(shipped.Get("IDS_APP_TITLE"), kPlayerTitles[flag == 0 ? 1 : 0]);
        for (const char* key :
             {"IDS_FILE", "IDS_PAUSE", "IDS_PLAY", "IDS_STOP", "IDS_SLOW", "IDS_FAST",
              "IDS_SOUND_ON", "IDS_SOUND_OFF", "IDS_PHOTO", "IDS_OPEN_FAILED", "IDS_TIP"})
            EXPECT_FALSE(shipped.Get(key).empty()) << key << " " << flag;
    }
}

}  // namespace
