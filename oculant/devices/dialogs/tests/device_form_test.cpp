// Every way a device comes in runs the same checks; edits need the right.
#include <gtest/gtest.h>

#include "../../data/tests/dev_data_test_util.h"
#include "device_form.h"
#include "local_device_obj_mgr.h"

using namespace devdlg;

namespace {

// Holds a database and a device manager for tests that go through DeviceForm. GoogleTest builds a
// new fixture object for each test, so db and mgr start anew, while the network library is started
// once for the whole suite.
class DeviceFormTest : public ::testing::Test {
protected:
    // The manager logs added devices in (to nobody on loopback).
    static void SetUpTestSuite() { NET_CU_INIT(); }
    static void TearDownTestSuite() { NET_CU_RELEASE(); }
    void SetUp() override {
        // The folder has to be set first, since the database is opened in it.
        db.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(db.InitSQLiteDatabase()) << db.LastError().message;
    }
    // A record that passes CheckDevice as it stands. Tests change one thing in it, so a refusal
    // has one cause.
    DeviceData Valid() {
        DeviceData d;
        d.AreaID = 1;
        d.ServerName = "cam";
        d.DevIP = "127.0.0.1";
        d.DevPort = 6000;
        d.ChannelNum = 2;
        d.LoginName = "admin";
        d.AutoLogin = 0;
        return d;
    }
    size_t Rows() {
        std::vector<DeviceData> all;
        EXPECT_TRUE(db.GetDeviceOfArea(1, all));
        return all.size();
    }
    // Declared before db and therefore destroyed after it: the folder outlasts the database object
    // that works in it.
    DevDataFolder dir;
    CDevDataAgent db;
    CLocalDeviceObjMgr mgr;
};

TEST_F(DeviceFormTest, ChecksOfEveryField) {
    struct {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(DeviceData&);
        int want;
    } cases[] = {
        {"valid", [](DeviceData&) {}, kTextOk},
        {"no name", [](DeviceData& d) { d.ServerName = " \n "; }, kTextBadName},
        {"host name", [](DeviceData& d) { d.DevIP = "cam.example"; }, kTextBadAddress},
        {"prefix", [](DeviceData& d) { d.DevIP = "192.168.1"; }, kTextBadAddress},
        {"port 0", [](DeviceData& d) { d.DevPort = 0; }, kTextBadPort},
        {"port 65536", [](DeviceData& d) { d.DevPort = 65536; }, kTextBadPort},
        {"no channel", [](DeviceData& d) { d.ChannelNum = 0; }, kTextBadChannels},
        {"257 channels", [](DeviceData& d) { d.ChannelNum = 257; }, kTextBadChannels},
        {"long password", [](DeviceData& d) { d.LoginPsw = std::string(16, 'p'); }, kTextBadLogin},
        {"p2p id", [](DeviceData& d) { d.IsP2PDevice = 1, d.HostName = "ABC-123"; }, kTextOk},
        {"p2p path", [](DeviceData& d) { d.IsP2PDevice = 1, d.HostName = "../x"; }, kTextBadP2PId},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each case, since CheckDevice can rewrite the name in the record it is
        // given.
        DeviceData d = Valid();
        c.change(d);
        EXPECT_EQ(CheckDevice(d), c.want);
    }
    // A name can be repaired instead of refused: the result is kTextOk, but the slash in the
    // caller's record has become an underscore.
    DeviceData d = Valid();
    d.ServerName = "a/b";
    EXPECT_EQ(CheckDevice(d), kTextOk);
    EXPECT_EQ(d.ServerName, "a_b");
}

TEST_F(DeviceFormTest, BatchAddOfFoundDevicesRunsTheSameChecks) {
    DeviceForm form(db, mgr, RightBit(kRightDeviceManage));
    FoundRaw good, no_address, bad_port;
    std::strcpy(good.Name, "../../evil");
    std::strcpy(good.Address, "127.0.0.2");
    good.Port = 6000;
    std::strcpy(no_address.Name, "x");
    // 999 is too large for an IPv4 part, so this reply has to fail on its address.
    std::strcpy(no_address.Address, "999.1.1.1");
    no_address.Port = 6000;
    // This reply is given no port, which is the refusal expected for it below.
    std::strcpy(bad_port.Address, "127.0.0.3");
    std::vector<FoundDevice> found{MakeFoundDevice(good), MakeFoundDevice(no_address),
                                   MakeFoundDevice(bad_port)};
    // One result per reply, in the order given; a refused reply does not stop the others from
    // being added.
    EXPECT_EQ(form.AddFoundDevices(found, 1, "admin", "pw"),
              (std::vector<int>{kTextOk, kTextBadAddress, kTextBadPort}));
    std::vector<DeviceData> rows;
    ASSERT_TRUE(db.GetDeviceOfArea(1, rows));
    ASSERT_EQ(rows.size(), 1u);
    // The first dot and both slashes turn into underscores, the other dots stay: "../../evil"
    // becomes "_._.._evil".
    EXPECT_EQ(rows[0].ServerName, "_._.._evil");
    ASSERT_NE(mgr.FindDevice(rows[0].DevID), nullptr);
    EXPECT_EQ(mgr.FindDevice(rows[0].DevID)->OpenVideoAfterLogin, 1);
    // An area that does not exist.
    EXPECT_EQ(form.AddFoundDevices({found[0]}, 999, "admin", "pw"), std::vector<int>{kTextNoArea});
    mgr.LogoutAllDevices();
}

TEST_F(DeviceFormTest, EditWithoutTheRightChangesNothing) {
    // With no rights at all AddDevice still stores the device; it is EditDevice that is refused
    // below.
    DeviceForm adder(db, mgr, 0);
    DeviceData d = Valid();
    ASSERT_EQ(adder.AddDevice(d), kTextOk);
    mgr.LogoutAllDevices();
    d.DevIP = "127.0.0.9";
    // The right is held in two places, the manager and the form. Both lack it in this half and
    // both get it in the second half.
    mgr.SetUserRights({});
    EXPECT_EQ(adder.EditDevice(d), kTextNoRight);
    DeviceData stored;
    ASSERT_TRUE(db.GetDeviceDataFromID(d.DevID, stored));
    EXPECT_EQ(stored.DevIP, "127.0.0.1");
    EXPECT_STREQ(mgr.FindDevice(d.DevID)->DevIP, "127.0.0.1");
    EXPECT_FALSE(adder.MayChangeAddresses());

    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    DeviceForm editor(db, mgr, RightBit(kRightDeviceManage));
    EXPECT_EQ(editor.EditDevice(d), kTextOk);
    ASSERT_TRUE(db.GetDeviceDataFromID(d.DevID, stored));
    EXPECT_EQ(stored.DevIP, "127.0.0.9");
    // The edit changed the existing row and did not add a second one.
    EXPECT_EQ(Rows(), 1u);
}

}  // namespace
