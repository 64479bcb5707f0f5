#include "dev_data_users.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/testing/read_only_folder.h"
#include "language.h"

namespace app {
namespace {

class DevDataUsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/oculant_devdata_XXXXXX";
        base_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf " + base_).c_str()); }
    std::string base_;
};

TEST_F(DevDataUsersTest, UsersThroughTheDatabase) {
    CDevDataAgent agent;
    agent.SetDatabaseFolder(base_ + "/data");
    DevDataUserStore store(agent);
    std::string error;
    ASSERT_TRUE(store.Open(error)) << error;
    EXPECT_EQ(store.TableState(error), app::UserTableState::Empty);
    ASSERT_TRUE(store.AddUser("admin", "Secret1", 255, 2, error)) << error;
    EXPECT_EQ(store.TableState(error), app::UserTableState::HasUsers);
    EXPECT_EQ(store.SuperUserName(), "admin");
    UserRecord u;
    EXPECT_EQ(store.CheckPassword("admin", "Secret1", u), PasswordCheck::Match);
    EXPECT_EQ(u.right, 255);
    EXPECT_EQ(u.level, 2);
    EXPECT_EQ(store.CheckPassword("admin", "secret1", u), PasswordCheck::WrongPassword);
    EXPECT_EQ(store.CheckPassword("nobody", "Secret1", u), PasswordCheck::NoSuchUser);
    EXPECT_TRUE(store.FindUser("admin", u));
    EXPECT_FALSE(store.FindUser("nobody", u));
    // A second administrator of the same name is refused with a reason.
    EXPECT_FALSE(store.AddUser("admin", "Other22", 255, 2, error));
    EXPECT_FALSE(error.empty());
}

// A database that cannot be read is an error at start-up, never "no users":
// neither a file that is no database nor one spoilt while the program runs.
TEST_F(DevDataUsersTest, BrokenDatabaseIsAnError) {
    const std::string folder = base_ + "/data";
    const std::string file = folder + "/" + CDevDataAgent::kDatabaseFileName;
    ASSERT_EQ(std::system(("mkdir -p " + folder + " && chmod 700 " + folder).c_str()), 0);
    {
        std::ofstream f(file);
        f << std::string(4096, 'x');
    }
    {
        CDevDataAgent agent;
        agent.SetDatabaseFolder(folder);
        DevDataUserStore store(agent);
        std::string error;
        EXPECT_FALSE(store.Open(error));
        EXPECT_FALSE(error.empty());
    }
    unlink(file.c_str());
    CDevDataAgent agent;
    agent.SetDatabaseFolder(folder);
    DevDataUserStore store(agent);
    std::string error;
    ASSERT_TRUE(store.Open(error)) << error;
    {
        std::ofstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f << std::string(8192, 'x');
    }
    EXPECT_EQ(store.TableState(error), app::UserTableState::Error);
    EXPECT_FALSE(error.empty());
}

// A data folder on a read-only disk ends the start with its reason in the operator's words,
// whether its database was made before or not: the database's own text
// ("SQLITE_CANTOPEN[14]: ...: Read-only file system") is for the log.
TEST_F(DevDataUsersTest, AReadOnlyDataFolderIsSaidInWords) {
    InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
    const std::string made = base_ + "/made", empty = base_ + "/empty";
    {
        CDevDataAgent agent;
        agent.SetDatabaseFolder(made);
        DevDataUserStore store(agent);
        std::string error;
        ASSERT_TRUE(store.Open(error)) << error;
    }
    ASSERT_EQ(std::system(("mkdir -m 700 " + empty).c_str()), 0);
    for (const std::string& folder : {made, empty}) {
        SCOPED_TRACE(folder);
        std::string error;
        const std::string read_only = base::testing::with_read_only_folder(folder, [&] {
            CDevDataAgent agent;
            agent.SetDatabaseFolder(folder);
            DevDataUserStore store(agent);
            EXPECT_FALSE(store.Open(error));
        });
        if (!read_only.empty()) GTEST_SKIP() << "no read-only folder here: " << read_only;
        EXPECT_EQ(error,
                  "The data folder " + folder + " cannot be written: the disk is read-only.");
    }
}

// A name of the database's files that holds none of them ends the start with that name in the
// operator's words: a FIFO the user may only read is not "cannot be written: no permission" of
// a folder the program may write, a link at the journal not SQLite's "unable to open".
TEST_F(DevDataUsersTest, ANameThatHoldsNoFileOfTheDatabaseIsSaidInWords) {
    InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
    const std::string outside = base_ + "/outside.dat";
    std::ofstream(outside) << "outside";
    struct Case {
        const char* suffix;
        bool fifo;  // else a link to the outside file
    };
    for (const Case c : {Case{"", true}, Case{"-journal", false}}) {
        const std::string folder = base_ + "/data" + c.suffix;
        const std::string name = folder + "/" + CDevDataAgent::kDatabaseFileName + c.suffix;
        SCOPED_TRACE(name);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        if (c.suffix[0]) {
            CDevDataAgent made;
            made.SetDatabaseFolder(folder);
            ASSERT_TRUE(made.InitSQLiteDatabase()) << made.LastError().message;
        }
        ASSERT_EQ(c.fifo ? mkfifo(name.c_str(), 0444) : symlink(outside.c_str(), name.c_str()), 0);
        CDevDataAgent agent;
        agent.SetDatabaseFolder(folder);
        DevDataUserStore store(agent);
        std::string error;
        EXPECT_FALSE(store.Open(error));
        EXPECT_EQ(error, name +
                             " is not a file of this program's database: a link, a folder, a "
                             "pipe, a second name of another file or another user's file stands "
                             "there, and it was not opened. Remove it and start the program "
                             "again.");
    }
}

TEST_F(DevDataUsersTest, DemoDeviceIsAddedOnceAndKeptCurrent) {
    CDevDataAgent agent;
    agent.SetDatabaseFolder(base_ + "/data");
    std::string error;
    ASSERT_TRUE(EnsureDemoDevice(agent, 9000, "admin", "admin", error)) << error;
    ASSERT_TRUE(EnsureDemoDevice(agent, 9000, "admin", "admin", error)) << error;
    ASSERT_TRUE(EnsureDemoDevice(agent, 9100, "admin", "admin", error)) << error;
    AreaData root;
    ASSERT_TRUE(agent.GetRootAreaData(root));
    std::vector<DeviceData> devices;
    ASSERT_TRUE(agent.GetDeviceOfArea(root.AreaID, devices));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].ServerName, kDemoDeviceName);
    EXPECT_EQ(devices[0].DevIP, "127.0.0.1");
    EXPECT_EQ(devices[0].DevPort, 9100);
    EXPECT_EQ(devices[0].LoginPsw, "admin");
    std::vector<ChannelData> channels;
    ASSERT_TRUE(agent.GetChannelOfDevice(devices[0].DevID, channels));
    EXPECT_EQ(channels.size(), 1u);
}

}  // namespace
}  // namespace app
