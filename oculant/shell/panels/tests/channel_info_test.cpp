/*
 * Tests the channel dialog at two levels. The first tests build it on a sample record, set its
 * controls, call on_ok or on_cancel directly and read the outcome through GetChannelInfo, so no
 * dialog has to run on screen. The last one goes through EditStoredChannel and a database in a
 * scratch folder, where a callback takes the place of the user. The fixture catches message boxes,
 * so a refused value shows up as an entry in boxes.
 */
#include "channel_info_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "panel_test_app.h"
#include "ui/ui_message_box.h"

namespace {

struct ChannelDialogFixture : ::testing::Test {
    // Text and caption of each message box raised during the test, in order.
    std::vector<std::pair<std::string, std::string>> boxes;
    void SetUp() override {
        panel_app();
        load_texts(1);
        // Answers IDOK at once, so no test stops to wait for a click.
        ui::set_message_box_hook(
            [this](const std::string& text, const std::string& caption, unsigned) {
                boxes.emplace_back(text, caption);
                return ui::IDOK;
            });
    }
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    void TearDown() override { ui::set_message_box_hook(nullptr); }

    // The three ids differ (7, 3 and 2), so a test notices if one is shown or returned in place of
    // another. Stream 1 and protocol 0 differ for the same reason.
    static ChannelData sample() {
        ChannelData c;
        c.ChannelID = 7;
        c.DevID = 3;
        c.ChNo = 2;
        c.ChName = "Gate";
        c.StreamType = 1;
        c.ProtocolType = 0;
        return c;
    }
    // Sets all four inputs by list index. An apply of 1 means that the choice covers all channels
    // of the device.
    static void fill(CChannelInfoDlg& dlg, const std::string& name, int protocol, int stream,
                     int apply) {
        dlg.item_as<QLineEdit>(CChannelInfoDlg::IDC_NAME)->setText(QString::fromStdString(name));
        dlg.item_as<QComboBox>(CChannelInfoDlg::IDC_PROTOCOL)->setCurrentIndex(protocol);
        dlg.item_as<QComboBox>(CChannelInfoDlg::IDC_STREAM)->setCurrentIndex(stream);
        dlg.item_as<QComboBox>(CChannelInfoDlg::IDC_APPLY_TO)->setCurrentIndex(apply);
    }
};

TEST_F(ChannelDialogFixture, OpensWithTheRecord) {
    CChannelInfoDlg dlg(sample());
    EXPECT_EQ(dlg.text(), GetXmlString(92));
    // The number shown is ChNo, 2, and not the record's ChannelID, 7.
    EXPECT_EQ(dlg.item_text(CChannelInfoDlg::IDC_NUMBER), "2");
    EXPECT_TRUE(dlg.item_as<QLineEdit>(CChannelInfoDlg::IDC_NUMBER)->isReadOnly());
    EXPECT_EQ(dlg.item_text(CChannelInfoDlg::IDC_NAME), "Gate");
    EXPECT_EQ(dlg.item_as<QComboBox>(CChannelInfoDlg::IDC_STREAM)->currentIndex(), 1);
    EXPECT_EQ(dlg.item_as<QComboBox>(CChannelInfoDlg::IDC_PROTOCOL)->currentIndex(), 0);
    EXPECT_EQ(dlg.item_as<QComboBox>(CChannelInfoDlg::IDC_APPLY_TO)->currentIndex(), 0);
    EXPECT_EQ(dlg.item_as<QComboBox>(CChannelInfoDlg::IDC_PROTOCOL)->itemText(1).toStdString(),
              GetXmlString(468));
}

TEST_F(ChannelDialogFixture, OkStoresTheEditsAndTheApplyChoice) {
    struct Case {
        std::string name;
        int protocol, stream, apply;
        bool closes;
    } cases[] = {
        {"Door", 1, 0, 0, true},
        {"   ", 0, 1, 1, true},  // spaces are a name
        {"", 1, 1, 1, false},
    };
    for (const auto& c : cases) {
        boxes.clear();
        CChannelInfoDlg dlg(sample());
        fill(dlg, c.name, c.protocol, c.stream, c.apply);
        // Called directly, so the dialog's checks and storing run without a modal loop.
        dlg.on_ok();
        ChannelData out;
        const int all = dlg.GetChannelInfo(out);
        if (!c.closes) {
            // Stops the test if no box came, since the next lines index boxes[0]. The refused name
            // leaves the whole edit unused: the record still says Gate, and the apply choice reads
            // 0 although 1 was set.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].first, GetXmlString(43));
            EXPECT_EQ(boxes[0].second, GetXmlString(44));
            EXPECT_EQ(out.ChName, "Gate");
            EXPECT_EQ(all, 0);
            continue;
        }
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(out.ChName, c.name);
        EXPECT_EQ(out.ProtocolType, c.protocol);
        EXPECT_EQ(out.StreamType, c.stream);
        EXPECT_EQ(all, c.apply);
        // The ids have no input that changes them, so they must come back as they went in.
        EXPECT_EQ(out.ChannelID, 7);
        EXPECT_EQ(out.ChNo, 2);
    }
}

TEST_F(ChannelDialogFixture, CancelLeavesTheRecord) {
    CChannelInfoDlg dlg(sample());
    fill(dlg, "Other", 1, 0, 1);
    dlg.on_cancel();
    ChannelData out;
    // Apply was set to 1 and stream to 0, yet cancelling gives back 0 and the sample's stream 1.
    EXPECT_EQ(dlg.GetChannelInfo(out), 0);
    EXPECT_EQ(out.ChName, "Gate");
    EXPECT_EQ(out.StreamType, 1);
}

TEST_F(ChannelDialogFixture, AStreamTypeOutsideTheListIsKept) {
    ChannelData c = sample();
    c.StreamType = 2;  // third stream: not offered here
    CChannelInfoDlg dlg(c);
    // Index -1 is a combo box with nothing selected. OK must then keep the stored 2 and not write
    // the -1 back.
    EXPECT_EQ(dlg.item_as<QComboBox>(CChannelInfoDlg::IDC_STREAM)->currentIndex(), -1);
    dlg.on_ok();
    ChannelData out;
    dlg.GetChannelInfo(out);
    EXPECT_EQ(out.StreamType, 2);
}

// Through the local database: one channel, then all channels of the device.
TEST_F(ChannelDialogFixture, StoredChannelRoundTrip) {
    ScratchDir dir;
    CDevDataAgent db;
    db.SetDatabaseFolder(dir.path);
    ASSERT_TRUE(db.InitSQLiteDatabase()) << db.LastError().message;
    DeviceData dev;
    dev.ServerName = "Demo";
    dev.DevIP = "127.0.0.1";
    dev.DevPort = 8080;
    dev.ChannelNum = 3;
    dev.LoginName = "admin";
    dev.AreaID = 1;  // the root area
    // The device's DevID is used from here on to look up its channels.
    ASSERT_TRUE(db.AddDevice(dev)) << db.LastError().code << " " << db.LastError().message;
    std::vector<ChannelData> channels;
    ASSERT_TRUE(db.GetChannelOfDevice(dev.DevID, channels));
    // An assertion that ends the test, because the code below indexes channels 0 to 2.
    ASSERT_EQ(channels.size(), 3u);

    // The callback stands in for running the dialog: it edits, confirms and returns the result
    // code. With apply 0 only the middle channel may change, so its neighbours are checked for
    // their old 0 values.
    EXPECT_TRUE(EditStoredChannel(db, channels[1].ChannelID, [](CChannelInfoDlg& dlg) {
        fill(dlg, "Yard", 1, 1, 0);
        dlg.on_ok();
        return ui::IDOK;
    }));
    std::vector<ChannelData> after;
    ASSERT_TRUE(db.GetChannelOfDevice(dev.DevID, after));
    EXPECT_EQ(after[1].ChName, "Yard");
    EXPECT_EQ(after[1].StreamType, 1);
    EXPECT_EQ(after[1].ProtocolType, 1);
    EXPECT_EQ(after[0].StreamType, 0);
    EXPECT_EQ(after[2].ProtocolType, 0);

    // With apply 1, stream and protocol reach all three channels, but the name goes only to the
    // edited one: channel 0 becomes Front while channel 2 keeps its own.
    EXPECT_TRUE(EditStoredChannel(db, channels[0].ChannelID, [](CChannelInfoDlg& dlg) {
        fill(dlg, "Front", 1, 1, 1);
        dlg.on_ok();
        return ui::IDOK;
    }));
    after.clear();
    ASSERT_TRUE(db.GetChannelOfDevice(dev.DevID, after));
    for (const auto& c : after) {
        EXPECT_EQ(c.StreamType, 1);
        EXPECT_EQ(c.ProtocolType, 1);
    }
    EXPECT_EQ(after[0].ChName, "Front");
    EXPECT_EQ(after[2].ChName, channels[2].ChName);

    // Cancelled: nothing written.
    EXPECT_FALSE(EditStoredChannel(db, channels[2].ChannelID, [](CChannelInfoDlg& dlg) {
        fill(dlg, "Never", 0, 0, 1);
        return ui::IDCANCEL;
    }));
    // No channel has the id 9999, so the edit fails even though the callback answers IDOK.
    EXPECT_FALSE(EditStoredChannel(db, 9999, [](CChannelInfoDlg&) { return ui::IDOK; }));
    after.clear();
    ASSERT_TRUE(db.GetChannelOfDevice(dev.DevID, after));
    EXPECT_EQ(after[2].ChName, channels[2].ChName);
    // The 1 comes from the apply-to-all step above; the cancelled edit had chosen 0.
    EXPECT_EQ(after[2].StreamType, 1);
}

}  // namespace
