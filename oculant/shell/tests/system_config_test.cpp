/*
 * Exercises the settings object against real files in a folder made for each test. Most tests
 * follow one path: write a settings file, let InitPath read it, change members, call SavePath,
 * then read the result with a second object or straight from the file. The fixture points the XDG
 * variables at its folder and replaces the disk lookup with a fixed list, so neither the user's
 * settings nor the machine's disks matter. Failure tests check that the file and the separately
 * stored password stay as the last finished save left them.
 */
#include "system_config.h"
#include "local_paths.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "base/testing/next_temporaries.h"
#include "base/testing/file_size_limit.h"
#include "base/testing/files_below.h"
#include "base/testing/peer_process.h"
#include "base/testing/wait_until.h"
#include "secret_store.h"
#include "shell_util.h"
#include "xmldom/xml_dom.h"

namespace {

// The tests cut and replace parts of this text by plain string search, so the spelling of its tags
// matters to them. Several values differ from the start values, which shows that they were read.
// LocalPicture has no final slash, two folders are empty and CaptureJPG is 7, each of which the
// reader changes.
const char* const kFull = R"(<?xml version="1.0" encoding="utf-8"?>
<Config>
	<Software>
		<SoftwareVersion>V2.1</SoftwareVersion>
		<Hotline>400-000</Hotline>
		<Website>www.example.com</Website>
		<Copyright>(c) Example</Copyright>
	</Software>
	<PathConfig>
		<LocalPicture>/pics/local</LocalPicture>
		<LocalRecord></LocalRecord>
		<DownloadPicture>/pics/dl/</DownloadPicture>
		<DownloadRecord>/rec/dl/</DownloadRecord>
		<AlarmFile></AlarmFile>
	</PathConfig>
	<RecordConfig>
		<Disk Count="2">/data|/media/usb</Disk>
	</RecordConfig>
	<SYS>
		<DeviceDefaultLoginUsername>admin</DeviceDefaultLoginUsername>
		<DeviceDefaultLoginPassword></DeviceDefaultLoginPassword>
		<DeviceDefaultLoginPort>8080</DeviceDefaultLoginPort>
		<SwitchTime>15</SwitchTime>
		<FileType>2</FileType>
		<ShowCaption>0</ShowCaption>
		<PreviewWndSave>1</PreviewWndSave>
		<UpdateDeviceTime>0</UpdateDeviceTime>
		<PreviewRealtimePreferred>2</PreviewRealtimePreferred>
		<Language>1</Language>
		<LatestLoginUser>operator</LatestLoginUser>
		<AutoLoginUser></AutoLoginUser>
		<AutoLoginUserType>1</AutoLoginUserType>
		<UseUDP>1</UseUDP>
		<AutoStart>1</AutoStart>
		<OpenVideoWhenAddDev>0</OpenVideoWhenAddDev>
		<SearchModeTypeFlag>3</SearchModeTypeFlag>
		<CaptureJPG>7</CaptureJPG>
		<HardwareAcc>1</HardwareAcc>
		<KeepAliveInterval>9</KeepAliveInterval>
	</SYS>
</Config>)";

// Only the first match is replaced, and a text without a match comes back unchanged.
std::string replace(std::string s, const std::string& from, const std::string& to) {
    size_t p = s.find(from);
    if (p != std::string::npos) s.replace(p, from.size(), to);
    return s;
}

// Expects the element to be present. The second search finds an opening tag with attributes, such
// as Disk with its Count. The 3 added to the tag's length covers the "</" and ">" of the closing
// tag.
std::string drop_element(const std::string& s, const std::string& tag) {
    size_t a = s.find("<" + tag + ">");
    if (a == std::string::npos) a = s.find("<" + tag + " ");
    size_t b = s.find("</" + tag + ">");
    return s.substr(0, a) + s.substr(b + tag.size() + 3);
}

class SystemConfigTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs side by side, and the tests of one run, out
        // of each other's folders.
        root_ = testing::TempDir() + "/syscfg_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        // A killed run of the same process id may have left it.
        std::system(("rm -rf '" + root_ + "'").c_str());
        CreateMultiDir((root_ + "/program").c_str());
        CreateMultiDir((root_ + "/config").c_str());
        // These have to be set before a configuration looks up its paths. Without them the tests
        // would read and write the real user's settings.
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    CSystemConfig make(std::vector<std::string> disks = {"/", "/data", "/media/usb"}) {
        CSystemConfig c;
        c.ProgramFolder = root_ + "/program/";
        // The list is captured by value because the returned object calls this after make and its
        // parameter are gone. An empty list reports failure, as if no disk had been found.
        c.ListRecordDisks = [disks](std::vector<std::string>& out) {
            out = disks;
            return !out.empty();
        };
        return c;
    }
    std::string cfg_path() const { return root_ + "/config/QivDvrClient/Systemcfg.xml"; }
    // Makes the folder first, since a new test has none and the stream would not create it. The
    // stream is a temporary that closes at the end of the statement, so the bytes are on file
    // before anything reads them.
    void write_cfg(const std::string& text) {
        CreateMultiDir((root_ + "/config/QivDvrClient").c_str());
        std::ofstream(cfg_path()) << text;
    }
    std::string read_cfg() const {
        std::ifstream f(cfg_path());
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // An element that is present but empty gives "", which the two markers keep apart from a
    // missing element and from a file that does not parse.
    std::string element(const std::string& tag) const {
        xmldom::Document d;
        if (!d.load_file(cfg_path())) return "<unreadable>";
        auto e = d.first_by_tag(tag);
        return e ? e.text() : "<missing>";
    }

    std::string root_;
};

TEST_F(SystemConfigTest, ReadsEverySettingAndRoundTripsThem) {
    write_cfg(kFull);
    CSystemConfig c = make();
    EXPECT_EQ(c.GetSystemCfgPath(), cfg_path());
    c.InitPath();
    EXPECT_EQ(c.SoftwareVersion, "V2.1");
    EXPECT_EQ(c.Copyright, "(c) Example");
    EXPECT_EQ(c.DeviceDefaultLoginUsername, "admin");
    EXPECT_EQ(c.DeviceDefaultLoginPort, 8080);
    // The file says "/pics/local"; reading adds the final slash.
    EXPECT_EQ(c.LocalPicture, "/pics/local/");
    // Empty folders default under the user's data folder, never the program's,
    // and nothing is made before it is used.
    EXPECT_EQ(c.LocalRecord, root_ + "/data/QivDvrClient/Video Records/Local/");
    EXPECT_FALSE(IsDirExist(root_ + "/data"));
    EXPECT_EQ(c.UserFilesFolder(), root_ + "/data/QivDvrClient/");
    // The first snapshot makes its folders.
    LocalPathEnv env = LocalPathEnv::System(c);
    // The picture folder from the file lies at the root of the file system, so it is moved below
    // the test's folder before anything is created.
    c.LocalPicture = root_ + "/data/QivDvrClient/Capture Pictures/Local/";
    std::string shot = GetCaptureFilePath(c, env, "Gate", 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Channel 0 appears as CH1 in the path.
    EXPECT_EQ(shot.rfind(c.LocalPicture + "Gate/CH1/", 0), 0u) << shot;
    EXPECT_TRUE(IsDirExist(c.LocalPicture + "Gate/CH1"));
    // Unlike the other folders, an empty alarm file defaults to a path below the program folder.
    EXPECT_EQ(c.AlarmFile, root_ + "/program/Sound/Alarm.WAV");
    EXPECT_EQ(c.SwitchTime, 15);
    EXPECT_EQ(c.FileType, 2);
    EXPECT_EQ(c.ShowCaption, 0);
    EXPECT_EQ(c.PreviewRealtimePreferred, 2);
    EXPECT_EQ(c.Language, 1);
    EXPECT_EQ(c.LatestLoginUser, "operator");
    EXPECT_EQ(c.AutoLoginUserType, 1);
    EXPECT_EQ(c.SearchModeTypeFlag, 3);
    // The 7 in the file is read as 1, and the save further down writes that 1 back.
    EXPECT_EQ(c.CaptureJPG, 1);
    EXPECT_EQ(c.HardwareAcc, 1);
    EXPECT_EQ(c.KeepAliveInterval, 9);
    EXPECT_EQ(c.RecordDiskCount, 2);

    // Each value now differs from the one in the file, so a setting that the save leaves out shows
    // up when it is read back.
    c.LocalRecord = "/rec/local/";
    c.AlarmFile = "/snd/a.wav";
    c.SwitchTime = 45;
    c.Language = 0;
    c.AutoLoginUser = "中文用户";
    c.UseUDP = 0;
    c.KeepAliveInterval = 12;
    c.DeviceDefaultLoginPort = 9000;
    c.FileType = 5;  // never written
    ASSERT_TRUE(c.SavePath());

    // A new object has nothing in memory from the first one, so what it holds came from disk.
    CSystemConfig back = make();
    back.InitPath();
    EXPECT_EQ(back.LocalRecord, "/rec/local/");
    EXPECT_EQ(back.AlarmFile, "/snd/a.wav");
    EXPECT_EQ(back.SwitchTime, 45);
    EXPECT_EQ(back.Language, 0);
    EXPECT_EQ(back.AutoLoginUser, "中文用户");
    EXPECT_EQ(back.UseUDP, 0);
    EXPECT_EQ(back.KeepAliveInterval, 12);
    EXPECT_EQ(back.DeviceDefaultLoginPort, 9000);
    // The 5 set above was not saved; the file still has its 2.
    EXPECT_EQ(back.FileType, 2);
    EXPECT_EQ(back.SoftwareVersion, "V2.1");
    EXPECT_EQ(element("CaptureJPG"), "1");
    EXPECT_EQ(element("Disk"), "/data|/media/usb");
}

TEST_F(SystemConfigTest, OneMissingElementCostsNoOtherSetting) {
    write_cfg(drop_element(kFull, "Hotline"));
    CSystemConfig c = make();
    c.InitPath();
    EXPECT_EQ(c.SoftwareVersion, "V2.1");
    EXPECT_EQ(c.Hotline, "");
    EXPECT_EQ(c.Website, "www.example.com");
    EXPECT_EQ(c.LocalPicture, "/pics/local/");
    EXPECT_EQ(c.SwitchTime, 15);
    EXPECT_EQ(c.Language, 1);
    ASSERT_TRUE(c.SavePath());
    EXPECT_EQ(element("Language"), "1");
    EXPECT_EQ(element("LocalPicture"), "/pics/local/");
    EXPECT_EQ(element("LatestLoginUser"), "operator");
    // Saving carries on without the missing element and does not add it.
    EXPECT_EQ(element("Hotline"), "<missing>");
}

// An element that is present but empty reads as its own value, which for some is not the
// member's start value nor what a missing element gives.
TEST_F(SystemConfigTest, EmptyElementsReadAsTheirEmptyValues) {
    // A pointer to member lets one loop check every tag. The empty value is often 0, but
    // SwitchTime gives 30, PreviewRealtimePreferred 3 and three of the flags 1.
    struct Case {
        const char* tag;
        int CSystemConfig::*member;
        int empty;
    } cases[] = {
        {"SwitchTime", &CSystemConfig::SwitchTime, 30},
        {"FileType", &CSystemConfig::FileType, 0},
        {"ShowCaption", &CSystemConfig::ShowCaption, 1},
        {"PreviewWndSave", &CSystemConfig::PreviewWndSave, 1},
        {"UpdateDeviceTime", &CSystemConfig::UpdateDeviceTime, 1},
        {"PreviewRealtimePreferred", &CSystemConfig::PreviewRealtimePreferred, 3},
        {"Language", &CSystemConfig::Language, 0},
        {"AutoLoginUserType", &CSystemConfig::AutoLoginUserType, 0},
        {"DeviceDefaultLoginPort", &CSystemConfig::DeviceDefaultLoginPort, 0},
        {"OpenVideoWhenAddDev", &CSystemConfig::OpenVideoWhenAddDev, 0},
        {"SearchModeTypeFlag", &CSystemConfig::SearchModeTypeFlag, 0},
        {"CaptureJPG", &CSystemConfig::CaptureJPG, 0},
        {"KeepAliveInterval", &CSystemConfig::KeepAliveInterval, 0},
    };
    for (const auto& c : cases) {
        std::string tag = c.tag;
        size_t open = std::string(kFull).find("<" + tag + ">");
        size_t close = std::string(kFull).find("</" + tag + ">");
        ASSERT_NE(close, std::string::npos) << tag;
        std::string text = kFull;
        // The range runs from the opening tag up to the closing one, so "<SwitchTime>15" becomes
        // "<SwitchTime>" and the closing tag stays.
        text.replace(open, close - open, "<" + tag + ">");
        write_cfg(text);
        CSystemConfig config = make();
        // Each member is moved off its value first, so a read that leaves it alone shows.
        config.*(c.member) = -7;
        config.InitPath();
        EXPECT_EQ(config.*(c.member), c.empty) << tag;
    }
}

TEST_F(SystemConfigTest, MissingOrBrokenFileKeepsStartValuesAndIsNeverWritten) {
    // Null stands for no file at all; the other text leaves SYS unclosed and cannot be parsed. No
    // default is installed in the program folder, so neither round has anything to fall back on.
    for (const char* content : {(const char*)nullptr, "<Config><SYS></Config>"}) {
        std::remove(cfg_path().c_str());
        if (content) write_cfg(content);
        CSystemConfig c = make();
        c.InitPath();
        EXPECT_EQ(c.SwitchTime, 30);
        EXPECT_EQ(c.SearchModeTypeFlag, 1);
        EXPECT_EQ(c.Language, 0);
        // A folder is never "": each takes its default.
        EXPECT_EQ(c.LocalRecord, root_ + "/data/QivDvrClient/Video Records/Local/");
        EXPECT_TRUE(c.RecordDisks.empty());
        // Nothing was loaded that could be updated, so the save refuses. A missing file stays
        // missing, and a broken one keeps its bytes for someone to repair.
        EXPECT_FALSE(c.SavePath());
        if (content)
            EXPECT_EQ(read_cfg(), content);
        else
            EXPECT_FALSE(IsFileExist(cfg_path()));
    }
}

// A settings file that does not name a folder (the element missing or empty, an empty path
// group, a valid file of no fields, an empty file: written by hand, by another version, or cut
// short) gives that folder its default below the user's data folder, never "" (which the
// start's sweep once took for the record disks' roots); the other folders keep their own.
TEST_F(SystemConfigTest, AFolderTheFileDoesNotNameIsItsDefault) {
    const std::string data = root_ + "/data/QivDvrClient/";
    const std::map<std::string, std::string> defaults = {
        {"LocalRecord", data + "Video Records/Local/"},
        {"LocalPicture", data + "Capture Pictures/Local/"},
        {"DownloadRecord", data + "Video Records/Download/"},
        {"DownloadPicture", data + "Capture Pictures/Download/"},
        {"AlarmFile", root_ + "/program/Sound/Alarm.WAV"},
    };
    const std::map<std::string, std::string> given = {{"LocalRecord", "/rec/local/"},
                                                      {"LocalPicture", "/pics/local/"},
                                                      {"DownloadRecord", "/rec/down/"},
                                                      {"DownloadPicture", "/pics/down/"},
                                                      {"AlarmFile", "/snd/alarm.wav"}};
    auto members = [](const CSystemConfig& c) {
        return std::map<std::string, std::string>{{"LocalRecord", c.LocalRecord},
                                                  {"LocalPicture", c.LocalPicture},
                                                  {"DownloadRecord", c.DownloadRecord},
                                                  {"DownloadPicture", c.DownloadPicture},
                                                  {"AlarmFile", c.AlarmFile}};
    };
    // Builds a file that names all five folders, filling the two that the sample leaves empty.
    // Each case below then takes away one name or all of them.
    std::string every = kFull;
    for (const auto& [tag, value] : given) {
        const size_t open = every.find("<" + tag + ">"), close = every.find("</" + tag + ">");
        ASSERT_NE(close, std::string::npos) << tag;
        every.replace(open, close - open, "<" + tag + ">" + value);
    }
    struct Case {
        std::string what, text;
        std::vector<std::string> missing;  // the folders the file does not name
    };
    std::vector<Case> cases;
    for (const auto& [tag, value] : given) {
        cases.push_back({tag + " missing", drop_element(every, tag), {tag}});
        std::string empty = every;
        // The value itself is searched for, so the given paths must each occur only once in the
        // text.
        empty.replace(empty.find(value), value.size(), "");
        cases.push_back({tag + " empty", empty, {tag}});
    }
    std::vector<std::string> all;
    for (const auto& [tag, value] : given) all.push_back(tag);
    const size_t paths = every.find("<PathConfig>"), paths_end = every.find("</PathConfig>");
    ASSERT_NE(paths_end, std::string::npos);
    // 13 is the length of "</PathConfig>", so the text goes on right after the old group.
    cases.push_back({"an empty path group",
                     every.substr(0, paths) + "<PathConfig/>" + every.substr(paths_end + 13), all});
    cases.push_back({"a valid file of no fields", "<?xml version=\"1.0\"?><Config/>", all});
    cases.push_back({"an empty file", "", all});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        write_cfg(k.text);
        CSystemConfig c = make();
        c.InitPath();
        for (const auto& [tag, value] : members(c)) {
            const bool missing =
                std::find(k.missing.begin(), k.missing.end(), tag) != k.missing.end();
            // Each case checks all five folders: the missing ones against their defaults and the
            // others against the file, so one gap must not reset its neighbours.
            EXPECT_EQ(value, missing ? defaults.at(tag) : given.at(tag)) << tag;
        }
    }
}

// A file far larger, deeper or fuller than settings can be is not parsed:
// the program starts with the start values and no save touches the file.
TEST_F(SystemConfigTest, AFileTooLargeDeepOrFullKeepsTheStartValuesAndIsKeptAsItIs) {
    auto repeat = [](const std::string& part, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += part;
        return s;
    };
    // All three stay well-formed XML, so a refusal comes from a limit and not from a syntax error.
    // The first adds a 2 MiB comment, the second 40 nested levels, and the third 30000 elements
    // that take only 120000 bytes, which tests the number of elements apart from the size.
    const std::string cases[] = {
        replace(kFull, "</Config>", "<!--" + std::string(2 << 20, 'x') + "--></Config>"),
        replace(kFull, "</Software>", repeat("<d>", 40) + repeat("</d>", 40) + "</Software>"),
        replace(kFull, "</Software>", repeat("<e/>", 30000) + "</Software>"),
    };
    for (const std::string& text : cases) {
        write_cfg(text);
        CSystemConfig c = make();
        c.InitPath();
        EXPECT_EQ(c.SwitchTime, 30) << text.size();
        EXPECT_EQ(c.Language, 0);
        EXPECT_EQ(c.LatestLoginUser, "");
        // Gives the save a changed value to write, so its refusal is not for want of a change.
        c.SwitchTime = 20;
        EXPECT_FALSE(c.SavePath());
        // The comparison sits inside EXPECT_TRUE so that a failure does not print two megabytes of
        // text.
        EXPECT_TRUE(read_cfg() == text) << "the file was not kept whole";
    }
    // The same text without the additions loads, which shows that the additions caused the
    // refusals.
    write_cfg(kFull);
    CSystemConfig c = make();
    c.InitPath();
    EXPECT_EQ(c.SwitchTime, 15);
}

// A save brings a new file in under the name (temporary file, rename): a
// link to the old file keeps the old bytes. Written in place, a reader or a
// crash half way would meet a half-written file.
TEST_F(SystemConfigTest, SaveReplacesTheFileWholeAndNeverWritesIntoIt) {
    write_cfg(kFull);
    const std::string old = root_ + "/config/old";
    // A hard link is a second name for the same file data. Writing in place would change what it
    // shows, while a rename only moves the settings name to new data.
    ASSERT_EQ(::link(cfg_path().c_str(), old.c_str()), 0);
    CSystemConfig c = make();
    c.InitPath();
    c.SwitchTime = 20;
    ASSERT_TRUE(c.SavePath());
    std::ifstream in(old);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), kFull);
    EXPECT_EQ(element("SwitchTime"), "20");
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(old.c_str(), &a), 0);
    ASSERT_EQ(::stat(cfg_path().c_str(), &b), 0);
    // Both files exist at this moment, so their inode numbers can be equal only if they are the
    // same file.
    EXPECT_NE(a.st_ino, b.st_ino);
}

TEST_F(SystemConfigTest, SaveCreatesOptionalElementsButNotRequiredOnes) {
    write_cfg(drop_element(kFull, "UseUDP"));
    CSystemConfig c = make();
    c.InitPath();
    // A missing UseUDP reads as 0, and the save may add the element.
    EXPECT_EQ(c.UseUDP, 0);
    c.UseUDP = 1;
    ASSERT_TRUE(c.SavePath());
    xmldom::Document d;
    ASSERT_TRUE(d.load_file(cfg_path()));
    auto added = d.first_by_tag("SYS").raw();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(element("UseUDP"), "1");
    // The new element must also fit the layout: the closing tag of SYS stays on its own line, one
    // tab in.
    EXPECT_NE(read_cfg().find("<UseUDP>1</UseUDP>\n\t</SYS>"), std::string::npos) << read_cfg();

    // SwitchTime is required, so the save fails as a whole. The changed Language must not reach
    // the file either.
    std::string no_switch = drop_element(kFull, "SwitchTime");
    write_cfg(no_switch);
    CSystemConfig d2 = make();
    d2.InitPath();
    d2.Language = 0;
    EXPECT_FALSE(d2.SavePath());
    EXPECT_EQ(read_cfg(), no_switch);
}

// Each row gives the Disk element, the disks found on the machine and the table expected from
// both. The table has one entry more than there are candidates, and the last is empty. With the
// same two-name element, three candidates keep the file's names as written, while two candidates
// give the candidates themselves with a final slash.
TEST_F(SystemConfigTest, RecordDiskTable) {
    struct Case {
        const char* disk;  // nullptr: no Disk element
        std::vector<std::string> candidates;
        int count;
        std::vector<std::pair<std::string, int>> entries;
    } cases[] = {
        {nullptr, {"/", "/data"}, 2, {{"/", 1}, {"/data/", 1}, {"", 0}}},
        {R"(<Disk Count="2">/data|/media/usb</Disk>)",
         {"/", "/data", "/x"},
         2,
         {{"/data", 1}, {"/media/usb", 1}, {"", 0}, {"", 0}}},
        {R"(<Disk Count="2">/data|/media/usb</Disk>)",
         {"/", "/data"},
         2,
         {{"/", 1}, {"/data/", 1}, {"", 0}}},
        {R"(<Disk Count="0"></Disk>)", {"/", "/data"}, 1, {{"/", 1}, {"/data/", 0}, {"", 0}}},
        {R"(<Disk Count="-3">x</Disk>)", {"/", "/data"}, -3, {{"", 0}, {"", 0}, {"", 0}}},
        {R"(<Disk Count="2"></Disk>)", {"/", "/a", "/b"}, 2, {{"", 1}, {"", 1}, {"", 0}, {"", 0}}},
        {R"(<Disk>/data</Disk>)", {"/"}, 1, {{"/", 1}, {"", 0}}},
        {R"(<Disk Count="1">/data</Disk>)", {}, 0, {{"", 0}}},
    };
    for (const auto& k : cases) {
        // The sample's own Disk element is removed first, so a row's element is the only one in
        // the file. A null row leaves none.
        std::string file = drop_element(kFull, "Disk");
        if (k.disk) file = replace(file, "<RecordConfig>", std::string("<RecordConfig>") + k.disk);
        write_cfg(file);
        CSystemConfig c = make(k.candidates);
        c.InitPath();
        SCOPED_TRACE(k.disk ? k.disk : "no Disk");
        // The count and the table's length are separate values: a Count of -3 is kept as -3 while
        // the table still has its three entries, all empty and disabled.
        EXPECT_EQ(c.RecordDiskCount, k.count);
        ASSERT_EQ(c.RecordDisks.size(), k.entries.size());
        for (size_t i = 0; i < k.entries.size(); ++i) {
            EXPECT_EQ(c.RecordDisks[i].drive, k.entries[i].first) << i;
            EXPECT_EQ(c.RecordDisks[i].enabled, k.entries[i].second) << i;
        }
        EXPECT_EQ(c.SwitchTime, 15);  // reading went on after the record section
    }
}

TEST_F(SystemConfigTest, DefaultDevicePasswordIsKeptSealedOutsideTheFile) {
    // A plain password in the settings file is still accepted when read; the save then moves it to
    // the sealed store and leaves its element empty.
    write_cfg(replace(kFull, "<DeviceDefaultLoginPassword></DeviceDefaultLoginPassword>",
                      "<DeviceDefaultLoginPassword>Cam#2024</DeviceDefaultLoginPassword>"));
    CSystemConfig c = make();
    c.InitPath();
    EXPECT_EQ(c.DeviceDefaultLoginPassword, "Cam#2024");
    ASSERT_TRUE(c.SavePath());
    EXPECT_EQ(element("DeviceDefaultLoginPassword"), "");
    EXPECT_EQ(read_cfg().find("Cam#2024"), std::string::npos);

    std::string folder = root_ + "/config/QivDvrClient/";
    // Both the key and the sealed password may be read and written by their owner only. The test
    // needs the exact mode, whatever the umask of the run.
    for (const char* f : {"DeviceDefaultLoginPassword.dat", ".secret.key"}) {
        struct stat st {};
        ASSERT_EQ(stat((folder + f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    std::ifstream sealed(folder + "DeviceDefaultLoginPassword.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(sealed)), {});
    EXPECT_EQ(bytes.find("Cam#2024"), std::string::npos);

    // The settings file no longer holds the password, so this value can only come from the sealed
    // store.
    CSystemConfig back = make();
    back.InitPath();
    EXPECT_EQ(back.DeviceDefaultLoginPassword, "Cam#2024");

    // A damaged store gives an empty password, not garbage.
    bytes[bytes.size() - 1] ^= 1;
    // One bit of the last byte is flipped and the length stays the same, so the damage can be
    // noticed only by checking the content.
    std::ofstream(folder + "DeviceDefaultLoginPassword.dat", std::ios::binary) << bytes;
    CSystemConfig damaged = make();
    damaged.InitPath();
    EXPECT_EQ(damaged.DeviceDefaultLoginPassword, "");
}

// A save that fails leaves the file and the sealed password of the last finished save, with
// no temporary beside them: every name its temporary could take held by a folder, or the
// writes cut short midway (a full disk; here a file-size limit below the new file's size).
TEST_F(SystemConfigTest, FailedSaveLeavesTheFilesOfTheLastSave) {
    write_cfg(kFull);
    CSystemConfig c = make();
    c.InitPath();
    // This save sets the state that every later failure has to leave in place: password "first"
    // and SwitchTime 15.
    c.DeviceDefaultLoginPassword = "first";
    ASSERT_TRUE(c.SavePath());
    const std::string before = read_cfg();
    const std::string folder = root_ + "/config/QivDvrClient";
    // Both the sealed password and the settings file now have something new to write, so a save
    // that finished only one of them would show at the end.
    c.DeviceDefaultLoginPassword = "second";
    c.SwitchTime = 44;

    const std::vector<std::string> blockers = base::testing::next_temporaries(cfg_path(), 300);
    // A folder at the name stops a file from being created there even for a superuser, whom
    // permissions would not stop.
    for (const std::string& b : blockers) ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
    EXPECT_FALSE(c.SavePath());
    // The names must be free again, or the next save would fail on them before it reached the size
    // limit.
    for (const std::string& b : blockers) rmdir(b.c_str());
    EXPECT_EQ(read_cfg(), before);

    // Half the size of the old file is too little for the new one, so the write is cut off after
    // it has begun.
    EXPECT_EQ(base::testing::with_file_size_limit(before.size() / 2, [&] { return c.SavePath(); }),
              0);
    EXPECT_EQ(read_cfg(), before);
    // The sealed password's own writes cut short.
    EXPECT_EQ(base::testing::with_file_size_limit(100,
                                                  [&] {
                                                      return StoreSecret(
                                                          folder, "DeviceDefaultLoginPassword.dat",
                                                          std::string(200, 'p'));
                                                  }),
              0);
    // Temporaries are recognised by ".part" in their names; none may be left by any of the three
    // failures.
    for (const std::string& name : base::testing::files_below(folder))
        EXPECT_EQ(name.find(".part"), std::string::npos) << name << " is a temporary";

    CSystemConfig back = make();
    back.InitPath();
    // Neither the 44 nor "second" may have come through, in part or in whole.
    EXPECT_EQ(back.SwitchTime, 15);
    EXPECT_EQ(back.DeviceDefaultLoginPassword, "first");
}

// A pipe at the key's name or at the sealed password's is no file of ours: the start reads no
// password from it and does not wait for a writer (the open used to block for good), and the
// next save puts its own files there.
TEST_F(SystemConfigTest, APipeAtTheKeyOrTheSealedPasswordIsNotWaitedFor) {
    // Each round saves real files first and then puts a pipe in place of one of them, so the other
    // is still valid when the start runs.
    for (const char* name : {kSecretKeyFile, "DeviceDefaultLoginPassword.dat"}) {
        SCOPED_TRACE(name);
        write_cfg(kFull);
        {
            CSystemConfig c = make();
            c.InitPath();
            c.DeviceDefaultLoginPassword = "first";
            ASSERT_TRUE(c.SavePath());
        }
        const std::string pipe = root_ + "/config/QivDvrClient/" + name;
        ASSERT_EQ(std::remove(pipe.c_str()), 0);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        // Opening a pipe for reading can block until a writer comes. The start therefore runs in a
        // child that can be stopped, and a hang fails this test instead of stalling the whole run.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CSystemConfig c = make();
            c.InitPath();
            const bool none = c.DeviceDefaultLoginPassword.empty();
            c.DeviceDefaultLoginPassword = "second";
            const bool saved = c.SavePath();
            CSystemConfig back = make();
            back.InitPath();
            // Failed expectations in the child would not reach the parent, so the three results
            // are packed into the exit code. _exit skips the parent's exit handlers and the
            // fixture's TearDown, which would delete the folder still in use.
            _exit(none && saved && back.DeviceDefaultLoginPassword == "second" ? 0 : 1);
        }
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child runs and its process id once it has
        // ended. That last call also collects the child and fills in status.
        const bool ended =
            base::testing::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; },
                                      std::chrono::milliseconds(5000));
        // O_NONBLOCK keeps the parent from blocking in its turn: with no reader on the pipe, the
        // open fails and gives -1, which is why the close is guarded.
        if (!ended) {
            // Lets a blocked open go on, so that the child can be reaped.
            const int w = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            if (w >= 0) close(w);
        }
        EXPECT_TRUE(ended) << "the start waited on the pipe";
        // Ended is tested first because a killed child also leaves a status, and that must not
        // count as a result.
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The name may now hold the pipe or the file that the child saved; either way it is
        // cleared for the next round.
        std::remove(pipe.c_str());
    }
}

TEST_F(SystemConfigTest, FirstRunStartsFromInstalledDefault) {
    std::ofstream(root_ + "/program/Systemcfg.xml") << kFull;
    CSystemConfig c = make();
    c.InitPath();
    EXPECT_EQ(c.SwitchTime, 15);
    // Reading alone already put a copy in the user's folder, before any save. Later saves change
    // that copy.
    EXPECT_TRUE(IsFileExist(cfg_path()));
    c.SwitchTime = 20;
    EXPECT_TRUE(c.SavePath());
    EXPECT_EQ(element("SwitchTime"), "20");

    // The shipped default: the documented start values, and a save adds the
    // record disks under RecordConfig.
    std::remove(cfg_path().c_str());
    // With the user's copy removed, this object goes through a first run again, now from the
    // default in the data folder.
    CSystemConfig shipped = make({"/", "/data"});
    // The macro is a string literal, and the "/" beside it joins on at compile time, giving the
    // final slash that the other program folders here also have.
    shipped.ProgramFolder = OCULANT_DATA_DIR "/";
    shipped.InitPath();
    EXPECT_EQ(shipped.DeviceDefaultLoginUsername, "admin");
    EXPECT_EQ(shipped.DeviceDefaultLoginPassword, "");
    EXPECT_EQ(shipped.DeviceDefaultLoginPort, 8080);
    EXPECT_EQ(shipped.SwitchTime, 30);
    EXPECT_EQ(shipped.ShowCaption, 1);
    EXPECT_EQ(shipped.PreviewRealtimePreferred, 3);
    EXPECT_EQ(shipped.KeepAliveInterval, 5);
    EXPECT_EQ(shipped.RecordDiskCount, 2);
    ASSERT_TRUE(shipped.SavePath());
    // The saved text joins both candidates with "|" and uses the names from the table: "/" stays
    // as it is and "/data" has gained its slash.
    EXPECT_EQ(element("Disk"), "/|/data/");
}

}  // namespace
