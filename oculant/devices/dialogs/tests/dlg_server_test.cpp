// The device manager dialog offscreen: a search fills the found list, ticked
// replies are added through the same checks, closing mid-search returns.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <chrono>
#include <thread>

#include "../../data/tests/dev_data_test_util.h"
#include "../../../config/testing/fake_link.h"
#include "dlg_server.h"
#include "language.h"
#include "server_info_form.h"
#include "system_config.h"
#include "fake_search.h"
#include "multi_tree.h"
#include "ui/ui_message_box.h"
#include "local_device_obj_mgr.h"
#include "area_dlg.h"
#include "area_form.h"
#include "modify_address.h"
#include "channel_info_dlg.h"

using namespace devdlg;

namespace {

// Makes the one QApplication on the first call and keeps it until the process ends. argc and argv
// are static because QApplication goes on using them for its whole life.
QApplication& App() {
    static int argc = 1;
    static char name[] = "oculant_devdialogs_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Drives CDlgServer without an operator: the dialog's ask, tip and run_dialog hooks take the place
// of windows that would wait for a click. Each test builds its own search backend and dialog over
// the shared db and mgr. What was told accumulates over all dialogs of a test until the test
// clears it.
class DlgServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NET_CU_INIT(); }
    static void TearDownTestSuite() { NET_CU_RELEASE(); }
    void SetUp() override {
        App();
        LoadEnglishTexts();
        // The configuration outlives a single test and two tests set this name to "operator", so
        // it is put back before each one.
        AppConfig().DeviceDefaultLoginUsername = "admin";
        db.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(db.InitSQLiteDatabase()) << db.LastError().message;
    }
    // Ends the sessions while db and mgr still exist; members are destroyed after TearDown.
    void TearDown() override { mgr.LogoutAllDevices(); }
    // Message boxes answered: `answer` is the button, `told` the texts shown.
    void Answer(CDlgServer& dlg) {
        // The lambda holds the fixture, not a copy of the answer, so a test can change `answer`
        // between two questions of the same dialog.
        dlg.ask = [this](const std::string& text, const std::string&, unsigned) {
            told.push_back(TextId(text));
            return answer;
        };
    }
    // Turns a shown text back into its id, so that expectations can be written as numbers. A text
    // outside the list gives -2; a test that expects another id has to add it here first.
    static int TextId(const std::string& text) {
        for (int id : std::initializer_list<int>{16, 32, 49, kTextNoRight, kTextBadAddress,
                                                 kTextBadName, kTextSaveFailed, kTextNoArea})
            if (GetXmlString(id) == text) return id;
        return -2;
    }
    // OK pressed in a dialog; true when it closed with OK.
    static bool Ok(ui::Dialog& d) {
        d.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
        // A refused OK leaves the dialog open without the IDOK result, so this gives false, which
        // the caller of run_dialog treats like Cancel.
        return static_cast<QDialog*>(d.widget())->result() == ui::IDOK;
    }
    static std::string Cell(QTableWidget* t, int row, int col) {
        return t->item(row, col) ? t->item(row, col)->text().toStdString() : "<none>";
    }
    // The found list as shown (sorted): rows, a cell's text, a row's tick.
    static int Rows(QTableView* t) { return t->model()->rowCount(); }
    static std::string Cell(QTableView* t, int row, int col) {
        const QModelIndex i = t->model()->index(row, col);
        return i.isValid() ? i.data().toString().toStdString() : "<none>";
    }
    // The tick is the check state of column 0, and `row` counts in the shown order. ASSERT_TRUE
    // leaves just this helper, not the calling test.
    static void Tick(QTableView* t, int row) {
        ASSERT_TRUE(
            t->model()->setData(t->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole));
    }
    // A row without a check state reads as 0, which is Qt::Unchecked.
    static Qt::CheckState Ticked(QTableView* t, int row) {
        return Qt::CheckState(t->model()->index(row, 0).data(Qt::CheckStateRole).toInt());
    }
    // Top-level areas below the root area.
    static int AreasAndDevicesOfRoot(CDlgServer& dlg) {
        // index(0, 0) is the root area's item. Devices are its children beside the areas, so both
        // are counted: one device added to an empty root gives 1.
        const QAbstractItemModel* m = dlg.area_tree()->model();
        return m->rowCount(m->index(0, 0));
    }
    // A device of area 1 in the database and the manager (no log-in).
    DeviceData Stored(const std::string& name, int area = 1, int channels = 2) {
        DeviceData d;
        d.AreaID = area;
        d.ServerName = name;
        // Each device made here has this address and port 6000. They go straight into the
        // database, past the form's check for a taken address, so a test that edits two of them
        // must move one.
        d.DevIP = "127.0.0.3";
        d.DevPort = 6000;
        d.ChannelNum = channels;
        d.LoginName = "admin";
        d.AutoLogin = 0;
        // The row comes first because adding it fills in DevID, which the manager's record and the
        // channel query below depend on.
        EXPECT_TRUE(db.AddDevice(d));
        mgr.AddDevice(d);
        // Adding a device also creates its channel rows, two by default here. The manager is given
        // the same rows, so FindChannel knows them.
        std::vector<ChannelData> rows;
        EXPECT_TRUE(db.GetChannelOfDevice(d.DevID, rows));
        for (const ChannelData& c : rows) mgr.AddChannel(c);
        return d;
    }
    // Clears the old selection first, so that exactly one item is selected afterwards, or none
    // when the index is invalid.
    static void Select(CDlgServer& dlg, const QModelIndex& item) {
        CMultiTree* tree = dlg.area_tree();
        tree->SelectAll(false);
        if (item.isValid()) tree->SetItemStateEx(item, true);
    }
    // Runs the event loop by hand until the condition holds, for at most 1000 rounds with a pause
    // of 2 ms, so about two seconds plus the time the events take. Running out of rounds is not
    // reported: a caller has to check the state it waited for.
    void PumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    DevDataFolder dir;
    CDevDataAgent db;
    CLocalDeviceObjMgr mgr;
    int answer = ui::IDOK;
    std::vector<int> told;
};

// The search's end counts what it found, one device in the singular.
TEST_F(DlgServerTest, ASearchThatFindsOneDeviceSaysSoInTheSingular) {
    // Whole sentences are compared below, so the texts are loaded from the language file in the
    // data folder.
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
    for (int n : {1, 2}) {
        ThreadBackend backend;
        backend.limit = n;
        backend.make = [](int i, FoundRaw& raw) {
            const char* names[] = {"Gate", "Lobby"};
            const char* addresses[] = {"127.0.0.5", "127.0.0.6"};
            // The remainder keeps the index inside the two-element arrays whatever i is.
            std::strcpy(raw.Name, names[i % 2]);
            std::strcpy(raw.Address, addresses[i % 2]);
            raw.Port = 6000;
        };
        // The dialog refers to the backend, so the backend is declared first and destroyed last.
        // The same order is kept in the other tests.
        CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
        ASSERT_TRUE(dlg.StartSearch());
        // The button is disabled while a search runs; its coming back is the sign that the search
        // has ended.
        PumpUntil([&] { return dlg.search_button()->isEnabled(); });
        ASSERT_EQ(Rows(dlg.found_list()), n);
        EXPECT_EQ(dlg.status(), n == 1 ? "Search finished, 1 device found."
                                       : "Search finished, 2 devices found.");
    }
}

// Follows replies from the search through the tick boxes and the batch dialog into the database,
// with one good and one bad reply in the same batch.
TEST_F(DlgServerTest, SearchThenAddTheTickedRepliesThroughTheBatchDialog) {
    ThreadBackend backend;
    backend.limit = 3;
    // The third address is no IPv4 address because 300 exceeds 255. Its row is kept in the list,
    // but with an empty address.
    backend.make = [](int i, FoundRaw& raw) {
        const char* names[] = {"../Gate", "Lobby", "Yard"};
        const char* addresses[] = {"127.0.0.5", "127.0.0.6", "300.1.1.1"};
        std::strcpy(raw.Name, names[i]);
        std::strcpy(raw.Address, addresses[i]);
        std::strcpy(raw.Mac, "00:11:22:33:44:55");
        raw.Port = 6000;
    };
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    Answer(dlg);
    ASSERT_TRUE(dlg.StartSearch());
    EXPECT_FALSE(dlg.search_button()->isEnabled());
    PumpUntil([&] { return dlg.search_button()->isEnabled(); });
    ASSERT_EQ(Rows(dlg.found_list()), 3);
    EXPECT_EQ(dlg.status(), CountText(1031, 3));
    // Sorted by address: the refused address (empty) first.
    EXPECT_EQ(Cell(dlg.found_list(), 0, 3), "");
    // The sanitised name is what the list shows: "../Gate" has become "_._Gate".
    EXPECT_EQ(Cell(dlg.found_list(), 1, 1), "_._Gate");
    EXPECT_EQ(Cell(dlg.found_list(), 2, 1), "Lobby");

    // Row 0 is the reply with the refused address and row 1 is the good one, so the batch meets
    // both outcomes.
    Tick(dlg.found_list(), 0);
    Tick(dlg.found_list(), 1);
    int title = 0;
    // Stands in for the modal run: notes whether the batch title was used, types another user name
    // and presses OK.
    dlg.run_dialog = [&](ui::Dialog& d) {
        title = d.text() == GetXmlString(1116) ? 1116 : 0;
        d.set_item_text(kBoxUser, "viewer");
        return Ok(d);
    };
    // One device was stored, yet the call returns the refusal of the other. batch_results() holds
    // the outcome of each, in the order of the rows.
    EXPECT_EQ(dlg.AddTickedFound(), kTextBadAddress);
    EXPECT_EQ(title, 1116);
    EXPECT_EQ(dlg.batch_results(), (std::vector<int>{kTextBadAddress, kTextOk}));
    EXPECT_EQ(told, std::vector<int>{kTextBadAddress});
    ASSERT_EQ(dlg.device_list()->rowCount(), 1);
    EXPECT_EQ(Cell(dlg.device_list(), 0, 0), "_._Gate");
    EXPECT_EQ(Cell(dlg.device_list(), 0, 1), "127.0.0.5");
    std::vector<DeviceData> stored;
    ASSERT_TRUE(db.GetDeviceOfArea(1, stored));
    ASSERT_EQ(stored.size(), 1u);
    // The log-in typed once in the batch dialog went into the stored device in place of the
    // default "admin".
    EXPECT_EQ(stored[0].LoginName, "viewer");
    EXPECT_EQ(AreasAndDevicesOfRoot(dlg), 1);
}

// Add device: nothing ticked gives a tip; one ticked row opens the found
// device's dialog ("name(address)") and stores what it accepted.
TEST_F(DlgServerTest, OneTickedReplyGoesThroughTheFoundDeviceDialog) {
    ThreadBackend backend;
    backend.limit = 1;
    backend.make = [](int, FoundRaw& raw) {
        std::strcpy(raw.Name, "Door");
        std::strcpy(raw.Address, "127.0.0.7");
        raw.Port = 6001;
        raw.Channels = 4;
    };
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    Answer(dlg);
    int tipped = 0;
    // Takes the tip's text id and the widget it points at, which has to be the found list.
    dlg.tip = [&](int text, QWidget* at) {
        tipped = text;
        EXPECT_EQ(at, dlg.found_list());
    };
    bool ran = false;
    // Would accept whatever dialog is opened; `ran` staying false proves that none was.
    dlg.run_dialog = [&](ui::Dialog&) { return ran = true; };
    ASSERT_TRUE(dlg.StartSearch());
    PumpUntil([&] { return dlg.search_button()->isEnabled(); });
    ASSERT_EQ(Rows(dlg.found_list()), 1);
    // -1 means that nothing was attempted, as opposed to kTextOk or the text id of a refusal.
    EXPECT_EQ(dlg.AddTickedFound(), -1);
    EXPECT_EQ(tipped, 1217);
    EXPECT_FALSE(ran);

    Tick(dlg.found_list(), 0);
    std::string offered;
    // Reads the name before pressing OK and changes nothing, so the stored values checked below
    // are those the search reply offered.
    dlg.run_dialog = [&](ui::Dialog& d) {
        offered = d.item_text(kBoxName);
        return Ok(d);
    };
    EXPECT_EQ(dlg.AddTickedFound(), kTextOk);
    EXPECT_EQ(offered, "Door(127.0.0.7)");
    std::vector<DeviceData> stored;
    ASSERT_TRUE(db.GetDeviceOfArea(1, stored));
    ASSERT_EQ(stored.size(), 1u);
    // Port 6001 and 4 channels come from the reply, not from the add dialog's defaults of 8080 and
    // 1.
    EXPECT_EQ(stored[0].DevPort, 6001);
    EXPECT_EQ(stored[0].ChannelNum, 4);
    EXPECT_TRUE(told.empty());
}

// Add: the add dialog for the selected area with the default log-in; its OK
// stores the device and lists it; Cancel stores nothing.
TEST_F(DlgServerTest, AddByHandStoresWhatTheDialogAccepted) {
    ThreadBackend backend;
    // Set before the dialog is opened, and different from the fixture's "admin", so the offered
    // user name can only come from the configuration.
    AppConfig().DeviceDefaultLoginUsername = "operator";
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    std::string offered_user;
    dlg.run_dialog = [&](ui::Dialog& d) {
        offered_user = d.item_text(kBoxUser);
        // False stands for Cancel.
        return false;
    };
    EXPECT_EQ(dlg.AddDeviceByHand(), -1);
    EXPECT_EQ(offered_user, "operator");
    EXPECT_EQ(dlg.device_list()->rowCount(), 0);

    dlg.run_dialog = [](ui::Dialog& d) {
        auto* address = d.item_as<QLineEdit>(kBoxAddress);
        address->setText("127.0.0.9");
        emit address->textEdited(address->text());
        d.set_item_text(kBoxChannels, "2");
        d.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
        return static_cast<QDialog*>(d.widget())->result() == ui::IDOK;
    };
    EXPECT_EQ(dlg.AddDeviceByHand(), kTextOk);
    std::vector<DeviceData> stored;
    ASSERT_TRUE(db.GetDeviceOfArea(1, stored));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].DevIP, "127.0.0.9");
    EXPECT_EQ(stored[0].ServerName, "127.0.0.9");
    EXPECT_EQ(stored[0].ChannelNum, 2);
    EXPECT_EQ(stored[0].LoginName, "operator");
    ASSERT_EQ(dlg.device_list()->rowCount(), 1);
    EXPECT_EQ(AreasAndDevicesOfRoot(dlg), 1);
}

// Add P2P device: the P2P dialog for the target area; its OK stores a P2P
// device there, puts it under its area's item and hands it to the manager,
// whose log-in goes by the P2P id through the P2P log-in. Cancel, a device as
// target or no right store nothing.
TEST_F(DlgServerTest, AddP2PDeviceStoresItInTheAreaAndLogsInById) {
    ThreadBackend backend;
    AppConfig().DeviceDefaultLoginUsername = "operator";
    AreaData yard;
    yard.ParentAreaID = 1;
    yard.AreaName = "Yard";
    // Adding the area fills in its id, which the selections and queries below use.
    ASSERT_TRUE(db.AddArea(yard));
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    std::string title;
    dlg.run_dialog = [&](ui::Dialog& d) {
        title = d.text();
        return false;
    };
    Select(dlg, dlg.FindAreaItem(yard.AreaID));
    auto* button = dlg.item_as<QPushButton>(kIdAddP2P);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), GetXmlString(1025));
    // The first run goes through the button, to show that it is wired to the P2P dialog; the later
    // ones call AddP2PDevice directly.
    button->click();
    EXPECT_EQ(title, GetXmlString(1025)) << "the button opens the P2P dialog";

    // The user box is left alone, so the stored LoginName must be the configured "operator".
    dlg.run_dialog = [](ui::Dialog& d) {
        d.set_item_text(kBoxName, "Yard camera");
        d.set_item_text(kBoxAddress, "GLK-000042");
        d.set_item_text(kBoxPassword, "p2p-pw");  // a P2P log-in needs one
        return Ok(d);
    };
    EXPECT_EQ(dlg.AddP2PDevice(), kTextOk);
    std::vector<DeviceData> stored;
    ASSERT_TRUE(db.GetDeviceOfArea(yard.AreaID, stored));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].ServerName, "Yard camera");
    EXPECT_EQ(stored[0].IsP2PDevice, 1);
    EXPECT_EQ(stored[0].HostName, "GLK-000042") << "the row's one address column";
    EXPECT_EQ(stored[0].LoginName, "operator");
    const QModelIndex item = dlg.FindDeviceItem(stored[0].DevID);
    ASSERT_TRUE(item.isValid());
    EXPECT_EQ(item.parent(), dlg.FindAreaItem(yard.AreaID));
    // The parent item is opened so that the new device can be seen.
    EXPECT_TRUE(dlg.area_tree()->isExpanded(item.parent()));
    const _SERVER_INFO__* rec = mgr.FindDevice(stored[0].DevID);
    ASSERT_NE(rec, nullptr) << "handed to the manager";
    EXPECT_EQ(rec->AreaID, yard.AreaID);
    // Builds the log-in data from the manager's record without logging in: the id is in P2PId and
    // Address stays empty, so the session goes by the id.
    const _NET_CU_LOGIN_INFO info = LoginInfoOf(*rec);
    EXPECT_EQ(info.ProtocolType, uint32_t(NET_CU_PROTOCOL_GLINK_P2P));
    EXPECT_STREQ(info.P2PId, "GLK-000042");
    EXPECT_STREQ(info.Address, "");

    // A device item as target: nothing opens.
    bool opened = false;
    dlg.run_dialog = [&](ui::Dialog&) { return opened = true; };
    Select(dlg, item);
    EXPECT_EQ(dlg.AddP2PDevice(), -1);
    EXPECT_FALSE(opened);

    // Without the right: told, nothing opens.
    CDlgServer viewer(nullptr, db, mgr, backend, 0);
    // A count of its own, which hides the fixture's list of the same name within this test.
    int told = 0;
    viewer.ask = [&](const std::string&, const std::string&, unsigned) {
        ++told;
        return ui::IDOK;
    };
    // Shares the hook that sets `opened`, so one flag covers both dialogs.
    viewer.run_dialog = dlg.run_dialog;
    EXPECT_EQ(viewer.AddP2PDevice(), kTextNoRight);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(opened);
    stored.clear();
    ASSERT_TRUE(db.GetDeviceOfArea(yard.AreaID, stored));
    // Still the one device stored earlier: neither attempt added a row.
    EXPECT_EQ(stored.size(), 1u);
}

// Modify on a device row: the edit dialog over the stored record; OK writes
// the row and the run-time record, renames the tree item and keeps the
// device's channel rows. Without the right nothing opens and the refusal is
// told (never a box nobody answers).
TEST_F(DlgServerTest, ModifyEditsTheStoredDeviceAndKeepsItsChannels) {
    ThreadBackend backend;
    const DeviceData d = Stored("Gate");
    std::vector<ChannelData> before, after;
    ASSERT_TRUE(db.GetChannelOfDevice(d.DevID, before));
    ASSERT_EQ(before.size(), 2u);
    {
        // Built with no rights and gone at the end of the block, before the right is granted for
        // the second half.
        CDlgServer refused(nullptr, db, mgr, backend, 0);
        Answer(refused);
        bool ran = false;
        refused.run_dialog = [&](ui::Dialog&) { return ran = true; };
        // A row is selected, so the missing right is the one thing left that can refuse the
        // command.
        refused.device_list()->setCurrentCell(0, 0);
        EXPECT_EQ(refused.ModifySelected(), kTextNoRight);
        EXPECT_FALSE(ran);
        EXPECT_EQ(told, std::vector<int>{kTextNoRight});
    }
    told.clear();
    // Granted to the manager as well as to the dialog below; the edit is meant to pass both.
    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    Answer(dlg);
    EXPECT_EQ(dlg.ModifySelected(), -1);  // no row selected
    // Column 2 is as good as column 0: the command acts on the row.
    dlg.device_list()->setCurrentCell(0, 2);
    std::string shown_address;
    // Notes the address the dialog opened with, to prove that it shows the stored record, then
    // changes name and address and presses OK.
    dlg.run_dialog = [&](ui::Dialog& dd) {
        shown_address = dd.item_text(kBoxAddress);
        dd.set_item_text(kBoxName, "Gate 2");
        dd.set_item_text(kBoxAddress, "127.0.0.4");
        return Ok(dd);
    };
    EXPECT_EQ(dlg.ModifySelected(), kTextOk);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(shown_address, "127.0.0.3");
    DeviceData stored;
    ASSERT_TRUE(db.GetDeviceDataFromID(d.DevID, stored));
    EXPECT_EQ(stored.ServerName, "Gate 2");
    EXPECT_EQ(stored.DevIP, "127.0.0.4");
    // The run-time record follows the row, so the manager does not keep working with the old
    // address.
    EXPECT_STREQ(mgr.FindDevice(d.DevID)->DevIP, "127.0.0.4");
    EXPECT_EQ(dlg.FindDeviceItem(d.DevID).data().toString().toStdString(), "Gate 2");
    EXPECT_EQ(Cell(dlg.device_list(), 0, 0), "Gate 2");
    ASSERT_TRUE(db.GetChannelOfDevice(d.DevID, after));
    ASSERT_EQ(after.size(), 2u);
    // The same channel id as before: the channel rows were kept, not deleted and made again.
    EXPECT_EQ(after[0].ChannelID, before[0].ChannelID);

    // The tree's "edit device" entry edits the selected device item; a
    // refused address keeps the dialog open, so Cancel ends it.
    Select(dlg, dlg.FindDeviceItem(d.DevID));
    dlg.run_dialog = [&](ui::Dialog& dd) {
        dd.set_item_text(kBoxAddress, "300.1.1.1");
        // OK is refused for this address, so Ok gives false, the command returns -1, and the row
        // keeps 127.0.0.4.
        return Ok(dd);
    };
    EXPECT_EQ(dlg.RunCommand(kCmdEditDevice), -1);
    ASSERT_TRUE(db.GetDeviceDataFromID(d.DevID, stored));
    EXPECT_EQ(stored.DevIP, "127.0.0.4");
}

// The edit dialog of a device whose log-in was refused for its user name or password says
// so above its boxes, and its OK tries the log-in at once (a device with no refusal neither
// says it nor logs in, its log-in values unchanged).
TEST_F(DlgServerTest, TheEditDialogOfARefusedDeviceSaysSoAndItsOkTriesAtOnce) {
    ThreadBackend backend;
    const DeviceData gate = Stored("Gate"), hall = Stored("Hall");
    mgr.FindDevice(gate.DevID)->LoginRefusals = 1;  // as the manager keeps a refusal
    int logins = 0;
    // Takes the place of the library's log-in: counts the attempts and gives back a zero handle,
    // so no device is contacted.
    mgr.login_call = [&](_NET_CU_LOGIN_INFO*, NET_CU_HANDLE* h) {
        ++logins;
        *h = 0;
        return 0;
    };
    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    Answer(dlg);
    // The refused device goes first, then one without a refusal, so both branches run against the
    // same dialog.
    for (const DeviceData* d : {&gate, &hall}) {
        SCOPED_TRACE(d->ServerName);
        const bool refused = d == &gate;
        // Remains in place when the dialog has no note line, which tells a missing note from an
        // empty one.
        std::string note = "<none>";
        dlg.run_dialog = [&](ui::Dialog& dd) {
            if (dd.item(kNoteLine)) note = dd.item_text(kNoteLine);
            // Stored() gives both one address and port: one of them moves.
            dd.set_item_text(kBoxPort, refused ? "6001" : "6002");
            return Ok(dd);
        };
        Select(dlg, dlg.FindDeviceItem(d->DevID));
        // The counter runs on over both devices, so each one is judged by the difference: 1 for
        // the refused device, 0 for the other.
        const int before = logins;
        EXPECT_EQ(dlg.RunCommand(kCmdEditDevice), kTextOk);
        EXPECT_EQ(note, refused ? GetXmlString(kTextLoginRefusedNote) : "<none>");
        EXPECT_EQ(logins - before, refused ? 1 : 0);
    }
    // rfind with position 0 is a test for the beginning of the text. It also proves that the text
    // was loaded, since two empty texts would have passed the comparison above.
    EXPECT_EQ(GetXmlString(kTextLoginRefusedNote).rfind("The device refused", 0), 0u);
}

// Selecting a device shows its channels; Modify on a channel row runs the
// channel dialog, writes the row and the channel's run-time record.
TEST_F(DlgServerTest, ChannelRowsAreEditedThroughTheChannelDialog) {
    ThreadBackend backend;
    const DeviceData d = Stored("Gate");
    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    Answer(dlg);
    Select(dlg, dlg.FindDeviceItem(d.DevID));
    // Mode 1 shows the channels of the selected device and mode 0 the devices of an area; the list
    // not in use is hidden.
    ASSERT_EQ(dlg.list_mode(), 1);
    EXPECT_TRUE(dlg.device_list()->isHidden());
    ASSERT_EQ(dlg.channel_list()->rowCount(), 2);
    // Column 1 shows channel numbers counted from 1, so the second row reads 2.
    EXPECT_EQ(Cell(dlg.channel_list(), 1, 1), "2");
    // Column 0 holds the channel's id, which leads to its database row and its run-time record.
    const int channel_id = std::stoi(Cell(dlg.channel_list(), 1, 0));
    dlg.channel_list()->setCurrentCell(1, 0);
    dlg.run_dialog = [](ui::Dialog& dd) {
        dd.set_item_text(CChannelInfoDlg::IDC_NAME, "Door");
        return Ok(dd);
    };
    EXPECT_EQ(dlg.ModifySelected(), kTextOk);
    ChannelData c;
    ASSERT_TRUE(db.GetChannelDataFromID(channel_id, c));
    EXPECT_EQ(c.ChName, "Door");
    ASSERT_NE(mgr.FindChannel(channel_id), nullptr);
    EXPECT_STREQ(mgr.FindChannel(channel_id)->ChName, "Door");
    // The visible row was refreshed too, without selecting the device again.
    EXPECT_EQ(Cell(dlg.channel_list(), 1, 2), "Door");
    // Selecting the area again shows its devices.
    Select(dlg, dlg.FindAreaItem(1));
    EXPECT_EQ(dlg.list_mode(), 0);
    EXPECT_EQ(dlg.device_list()->rowCount(), 1);
}

// Delete: the right first; a device whose log-in started asks first (Cancel
// keeps everything), one that never logged in goes without a question.
TEST_F(DlgServerTest, DeleteAsksOnlyForADeviceLoggingIn) {
    ThreadBackend backend;
    // The first case answers Cancel on purpose: the device still goes, which proves that no
    // question was asked. The other two differ only in the answer to text 32.
    struct {
        const char* what;
        bool logging_in;
        int answer;
        bool gone;
        std::vector<int> told;
    } cases[] = {
        {"never logged in", false, ui::IDCANCEL, true, {}},
        {"logging in, cancelled", true, ui::IDCANCEL, false, {32}},
        {"logging in, confirmed", true, ui::IDOK, true, {32}},
    };
    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        answer = c.answer;
        const DeviceData d = Stored(c.what);
        // Set by hand, so the manager's record looks as if a log-in were under way, without one
        // being made.
        if (c.logging_in) mgr.FindDevice(d.DevID)->LoginStarted = 1;
        CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
        Answer(dlg);
        // The row is found by its name because the list can hold more than this device: the one
        // whose deletion was cancelled is still there in the third case.
        for (int row = 0; row < dlg.device_list()->rowCount(); ++row)
            if (Cell(dlg.device_list(), row, 0) == c.what)
                dlg.device_list()->setCurrentCell(row, 0);
        EXPECT_EQ(dlg.DeleteSelectedRow(), c.gone ? kTextOk : -1);
        EXPECT_EQ(told, c.told);
        DeviceData row;
        // The id is compared as well, so a query that succeeds without filling the row still
        // counts as gone.
        EXPECT_EQ(db.GetDeviceDataFromID(d.DevID, row) && row.DevID == d.DevID, !c.gone);
        EXPECT_EQ(mgr.FindDevice(d.DevID) != nullptr, !c.gone);
        EXPECT_EQ(dlg.FindDeviceItem(d.DevID).isValid(), !c.gone);
        // No log-in stands behind the mark, so it is taken back before TearDown logs the devices
        // out.
        if (!c.gone) mgr.FindDevice(d.DevID)->LoginStarted = 0;
    }
    // Without the right: told so before any question; nothing goes.
    told.clear();
    const DeviceData kept = Stored("kept");
    // With this mark a permitted deletion would ask text 32. That only the missing right is told
    // shows which check comes first.
    mgr.FindDevice(kept.DevID)->LoginStarted = 1;
    CDlgServer refused(nullptr, db, mgr, backend, 0);
    Answer(refused);
    Select(refused, refused.FindDeviceItem(kept.DevID));
    EXPECT_EQ(refused.RunCommand(kCmdDeleteDevices), kTextNoRight);
    EXPECT_EQ(told, std::vector<int>{kTextNoRight});
    EXPECT_NE(mgr.FindDevice(kept.DevID), nullptr);
    mgr.FindDevice(kept.DevID)->LoginStarted = 0;
}

// Areas: add under the selected area, rename, delete with its sub-areas
// (after a question); their devices leave the database, the manager and the
// tree. The root is never deleted.
TEST_F(DlgServerTest, AreasAreAddedRenamedAndDeletedWithWhatTheyHold) {
    ThreadBackend backend;
    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    Answer(dlg);
    auto named = [](const char* name) {
        return [name](ui::Dialog& d) {
            d.set_item_text(kBoxAreaName, name);
            return Ok(d);
        };
    };
    dlg.run_dialog = named("Yard");
    ASSERT_EQ(dlg.RunCommand(kCmdAddArea), kTextOk);  // nothing selected: under the root
    const QAbstractItemModel* tree = dlg.area_tree()->model();
    // The inner index is the root area, the outer one its first child.
    QModelIndex yard = tree->index(0, 0, tree->index(0, 0));
    ASSERT_TRUE(yard.isValid());
    // The area's id is kept under Qt::UserRole. The test holds on to the id because it outlasts a
    // reload of the tree, which a QModelIndex does not.
    const int yard_id = yard.data(Qt::UserRole).toInt();
    Select(dlg, yard);
    dlg.run_dialog = named("Shed");
    ASSERT_EQ(dlg.AddArea(), kTextOk);
    // Looked up again by id, since adding an area reloads the tree and the old index may no longer
    // be used.
    yard = dlg.FindAreaItem(yard_id);
    ASSERT_EQ(tree->rowCount(yard), 1);
    EXPECT_TRUE(dlg.area_tree()->IsSelected(yard)) << "the selection outlives the reload";
    const int shed_id = tree->index(0, 0, yard).data(Qt::UserRole).toInt();
    AreaData a;
    ASSERT_TRUE(db.GetAreaDataFromID(shed_id, a));
    EXPECT_EQ(a.ParentAreaID, yard_id);

    dlg.run_dialog = named("Lot");
    ASSERT_EQ(dlg.RenameArea(), kTextOk);
    ASSERT_TRUE(db.GetAreaDataFromID(yard_id, a));
    EXPECT_EQ(a.AreaName, "Lot");
    EXPECT_EQ(dlg.FindAreaItem(yard_id).data().toString().toStdString(), "Lot");

    const DeviceData in_shed = Stored("cam", shed_id);
    // The camera was stored behind the dialog's back, so the tree has to be rebuilt before it can
    // show it.
    dlg.BuildAreaTree();
    yard = dlg.FindAreaItem(yard_id);
    Select(dlg, yard);
    answer = ui::IDCANCEL;
    EXPECT_EQ(dlg.DeleteArea(), -1);
    // After Cancel the area's row is still there.
    EXPECT_TRUE(db.GetAreaDataFromID(yard_id, a));
    answer = ui::IDOK;
    EXPECT_EQ(dlg.RunCommand(kCmdDeleteArea), kTextOk);
    // Text 49 was asked twice: once for the cancelled attempt and once for the confirmed one.
    EXPECT_EQ(told, (std::vector<int>{49, 49}));
    AreaData gone;
    // The query succeeds for a missing row too; AreaID 0 is what says that nothing was found.
    EXPECT_TRUE(db.GetAreaDataFromID(shed_id, gone));
    EXPECT_EQ(gone.AreaID, 0);
    // The camera was in Shed, below the deleted area, so the deletion reached the devices of
    // sub-areas as well.
    EXPECT_EQ(mgr.FindDevice(in_shed.DevID), nullptr);
    EXPECT_FALSE(dlg.FindAreaItem(yard_id).isValid());
    EXPECT_FALSE(dlg.FindDeviceItem(in_shed.DevID).isValid());

    told.clear();
    // Area 1 is the root: its deletion stops with -1 before any question is asked.
    Select(dlg, dlg.FindAreaItem(1));
    EXPECT_EQ(dlg.DeleteArea(), -1);
    EXPECT_TRUE(told.empty());
    // A device as the target: the area commands do nothing.
    const DeviceData d = Stored("x");
    dlg.BuildAreaTree();
    Select(dlg, dlg.FindDeviceItem(d.DevID));
    bool ran = false;
    // Accepts whatever would open, so `ran` staying false shows that the commands stopped before
    // their dialogs.
    dlg.run_dialog = [&](ui::Dialog&) { return ran = true; };
    for (int command : {kCmdAddArea, kCmdAddDevice, kCmdRenameArea, kCmdDeleteArea})
        EXPECT_EQ(dlg.RunCommand(command), -1) << command;
    EXPECT_EQ(dlg.AddDeviceByHand(), -1);
    EXPECT_FALSE(ran);
}

// Moving devices: the chosen area takes the selected devices (rows and
// run-time records; their channels stay); without the right nothing opens.
TEST_F(DlgServerTest, SelectedDevicesMoveToTheChosenArea) {
    ThreadBackend backend;
    // Name, id and parent: the id is 0 until AddArea fills it in, and the parent is the root.
    AreaData yard{"Yard", 0, 1};
    ASSERT_TRUE(db.AddArea(yard));
    const DeviceData a = Stored("a"), b = Stored("b"), c = Stored("c");
    std::vector<ChannelData> before;
    ASSERT_TRUE(db.GetChannelOfDevice(a.DevID, before));
    {
        CDlgServer refused(nullptr, db, mgr, backend, 0);
        Answer(refused);
        bool ran = false;
        refused.run_dialog = [&](ui::Dialog&) { return ran = true; };
        Select(refused, refused.FindDeviceItem(a.DevID));
        EXPECT_EQ(refused.RunCommand(kCmdMoveDevices), kTextNoRight);
        EXPECT_FALSE(ran);
    }
    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    Answer(dlg);
    CMultiTree* tree = dlg.area_tree();
    tree->SelectAll(false);
    // a and c are selected together while b is left out, to show later that an unselected device
    // stays where it is.
    tree->SetItemStateEx(dlg.FindDeviceItem(a.DevID), true);
    tree->SetItemStateEx(dlg.FindDeviceItem(c.DevID), true);
    int offered = -1;
    dlg.run_dialog = [&](ui::Dialog& d) {
        auto* box = d.item_as<QComboBox>(CAreaChooseDlg::kBoxTarget);
        // Read before the choice is changed: the entry preselected by the dialog is the area the
        // devices are in, 1.
        offered = box->currentData().toInt();
        box->setCurrentIndex(box->findData(yard.AreaID));
        return Ok(d);
    };
    EXPECT_EQ(dlg.RunCommand(kCmdMoveDevices), kTextOk);
    EXPECT_EQ(offered, 1) << "their own area first";
    for (auto [dev, area] :
         {std::pair{a.DevID, yard.AreaID}, {b.DevID, 1}, {c.DevID, yard.AreaID}}) {
        DeviceData row;
        ASSERT_TRUE(db.GetDeviceDataFromID(dev, row));
        EXPECT_EQ(row.AreaID, area) << dev;
        ASSERT_NE(mgr.FindDevice(dev), nullptr);
        EXPECT_EQ(mgr.FindDevice(dev)->AreaID, area) << dev;
        // Checks the tree as well as the row and the record: the item's parent carries the area's
        // id under Qt::UserRole.
        EXPECT_EQ(dlg.FindDeviceItem(dev).parent().data(Qt::UserRole).toInt(), area) << dev;
    }
    std::vector<ChannelData> after;
    ASSERT_TRUE(db.GetChannelOfDevice(a.DevID, after));
    ASSERT_EQ(after.size(), before.size());
    // Moving a device keeps its channel rows, ids included.
    EXPECT_EQ(after[0].ChannelID, before[0].ChannelID);
    EXPECT_EQ(dlg.device_list()->rowCount(), 2) << "the chosen area's devices shown";
    mgr.LogoutAllDevices();
}

// Checks the tree's menu as plain data, without a window. Each wanted entry is a command, its text
// id and whether it is grey.
TEST(DlgServerMenus, EntriesFollowTheClickedItemAndTheSelection) {
    using V = std::vector<base::MenuEntry>;
    // With two devices selected the edit entry drops out, as it edits a single one. Area 1, the
    // root, keeps its delete entry but grey, while area 7 can be deleted. A click on no item (kind
    // -1) offers just the new area.
    struct {
        const char* what;
        int kind, id, selected;
        V want;
    } cases[] = {
        {"device", kItemDevice, 5, 1,
         V{{kCmdDeleteDevices, 37, false},
           {kCmdEditDevice, 41, false},
           {kCmdMoveDevices, 2107, false}}},
        {"devices", kItemDevice, 5, 2,
         V{{kCmdDeleteDevices, 37, false}, {kCmdMoveDevices, 2107, false}}},
        {"root", kItemArea, 1, 1,
         V{{kCmdAddArea, 34, false},
           {kCmdAddDevice, 39, false},
           {kCmdDeleteArea, 36, true},
           {kCmdRenameArea, 160, false}}},
        {"area", kItemArea, 7, 3,
         V{{kCmdAddArea, 34, false},
           {kCmdAddDevice, 39, false},
           {kCmdDeleteArea, 36, false},
           {kCmdRenameArea, 160, false}}},
        {"nothing", -1, 0, 0, V{{kCmdAddArea, 34, false}}},
    };
    for (auto& c : cases)
        EXPECT_EQ(AreaTreeMenu(c.kind, c.id, c.selected).entries, c.want) << c.what;
}

// Pins down how the list compares addresses: a text becomes one unsigned 32-bit number built from
// four pieces, and texts that are no addresses still get a value.
TEST(CompareDottedNumbers, ReadsEveryTextAsADottedQuad) {
    struct {
        const char* a;
        const char* b;
        int want;
    } cases[] = {
        {"10.0.0.1", "192.168.1.5", -1},
        {"192.168.1.5", "192.168.1.20", -1},
        {"192.168.1.20", "192.168.1.20", 0},
        {"8080", "8080.8080.8080.8080", 0},  // no dot: the same number in all four places
        {"1.2", "1.2.2.2", 0},               // the rest after the last dot repeats
        {"", "0.0.0.0", 0},
        {"abc", "0.0.0.1", -1},
        {"255.255.255.255", "1.0.0.0", 1},  // unsigned
        {"1.256.0.0", "1.0.0.0", 0},        // pieces above 255 are not cut, only OR-ed in
    };
    for (auto& c : cases) EXPECT_EQ(CompareDottedNumbers(c.a, c.b), c.want) << c.a << " " << c.b;
}

// Found rows sort by the clicked column; the same column again reverses,
// another sorts ascending; ticks stay with their rows. The search kind sets
// the columns (ONVIF five, the others eight) and empties the list.
TEST_F(DlgServerTest, FoundRowsSortAndTheKindSetsTheColumns) {
    ThreadBackend backend;
    backend.limit = 3;
    backend.make = [](int i, FoundRaw& raw) {
        const char* addresses[] = {"192.168.1.20", "10.0.0.1", "192.168.1.5"};
        std::strcpy(raw.Name, addresses[i]);
        std::strcpy(raw.Address, addresses[i]);
        raw.Port = uint16_t(9000 - i);
    };
    CDlgServer dlg(nullptr, db, mgr, backend, 0);
    ASSERT_EQ(dlg.found_list()->model()->columnCount(), 8);
    ASSERT_TRUE(dlg.StartSearch());
    PumpUntil([&] { return dlg.search_button()->isEnabled(); });
    ASSERT_EQ(Rows(dlg.found_list()), 3);
    // Reads the addresses, column 3, from top to bottom as they are shown.
    auto order = [&] {
        std::vector<std::string> v;
        for (int r = 0; r < 3; ++r) v.push_back(Cell(dlg.found_list(), r, 3));
        return v;
    };
    using S = std::vector<std::string>;
    EXPECT_EQ(order(), (S{"10.0.0.1", "192.168.1.5", "192.168.1.20"}));
    Tick(dlg.found_list(), 1);  // 192.168.1.5
    // The list is already sorted by column 3, ascending, so choosing that column once is enough to
    // reverse it.
    dlg.SortFoundBy(3);
    EXPECT_FALSE(dlg.sort_ascending());
    EXPECT_EQ(order(), (S{"192.168.1.20", "192.168.1.5", "10.0.0.1"}));
    EXPECT_EQ(Ticked(dlg.found_list(), 1), Qt::Checked);
    // Row 1 is the middle row in both directions, so its tick alone proves little; the sort by
    // port below moves the ticked device to row 0 and the tick with it.
    EXPECT_EQ(Ticked(dlg.found_list(), 0), Qt::Unchecked);
    dlg.SortFoundBy(5);  // ports 9000, 8999, 8998: ascending
    EXPECT_TRUE(dlg.sort_ascending());
    EXPECT_EQ(order(), (S{"192.168.1.5", "10.0.0.1", "192.168.1.20"}));
    EXPECT_EQ(Ticked(dlg.found_list(), 0), Qt::Checked);

    dlg.search_kind()->setCurrentIndex(1);
    EXPECT_EQ(dlg.found_list()->model()->columnCount(), 5);
    EXPECT_EQ(Rows(dlg.found_list()), 0);
    // The replies behind the list are dropped along with the rows, as they belong to the earlier
    // search kind.
    EXPECT_TRUE(dlg.found().empty());
    dlg.search_kind()->setCurrentIndex(2);
    EXPECT_EQ(dlg.found_list()->model()->columnCount(), 8);
}

// Modify IP: nothing ticked gives a tip; without the right nothing is asked
// or sent; otherwise the batch dialog (no password offered) and its start
// address and log-in go to the ticked devices only, on the worker, and every
// device's answer is told.
TEST_F(DlgServerTest, ModifyIpSendsOnlyWhatTheOperatorTyped) {
    ThreadBackend backend;
    backend.limit = 3;
    backend.make = [](int i, FoundRaw& raw) {
        std::snprintf(raw.Address, sizeof raw.Address, "10.0.0.%d", 20 + (i & 7));
        std::snprintf(raw.Name, sizeof raw.Name, "cam%d", i);
        // The full library record travels with the reply, because the address change takes the
        // device id from it.
        auto r = std::make_shared<_NET_CU_SEARCH_RESULT>();
        std::memset(r.get(), 0, sizeof *r);
        std::snprintf(r->DeviceId, sizeof r->DeviceId, "DEV-%d", i);
        raw.record = r;
    };
    std::vector<std::string> sent;
    auto run = [&](CDlgServer& dlg) {
        Answer(dlg);
        // Takes the place of the network call. Each request is noted as "id address
        // user/password"; DEV-0 refuses with code 2 and the others accept.
        dlg.send_info = [&](_NET_CU_SET_DEV_INFO& info) {
            sent.push_back(std::string(info.DeviceId) + " " + info.EthCfg.NICs[0].IPAddr.IpV4 +
                           " " + info.UserName + "/" + info.Password);
            return std::string(info.DeviceId) == "DEV-0"
                       ? SetInfoAnswer{SetInfoAnswer::kRefused, 2}
                       : SetInfoAnswer{SetInfoAnswer::kAccepted, 0};
        };
        ASSERT_TRUE(dlg.StartSearch());
        PumpUntil([&] { return dlg.search_button()->isEnabled(); });
        ASSERT_EQ(Rows(dlg.found_list()), 3);
    };
    // Work handed to this runner waits until Drain, so the test can look at the state between the
    // order and its execution.
    config::testing::ManualRunner worker;
    {
        CDlgServer refused(nullptr, db, mgr, backend, 0);
        refused.runner = &worker;
        run(refused);
        int tipped = 0;
        refused.tip = [&](int text, QWidget*) { tipped = text; };
        // Nothing is ticked and the right is missing as well: the tip comes, so the ticks are
        // checked before the right.
        EXPECT_EQ(refused.ModifyAddresses(), -1);
        EXPECT_EQ(tipped, 1218);
        Tick(refused.found_list(), 0);
        bool ran = false;
        refused.run_dialog = [&](ui::Dialog&) { return ran = true; };
        EXPECT_EQ(refused.ModifyAddresses(), kTextNoRight);
        // Would run anything queued by mistake; `sent` being empty afterwards shows that nothing
        // was.
        worker.Drain();
        EXPECT_FALSE(ran);
        EXPECT_TRUE(sent.empty());
    }
    // Set so that the empty password box below means something: there is a default, and the dialog
    // does not offer it.
    AppConfig().DeviceDefaultLoginPassword = "default-pw";
    CDlgServer dlg(nullptr, db, mgr, backend, RightBit(kRightDeviceManage));
    dlg.runner = &worker;
    run(dlg);
    std::vector<std::string> answers;
    // Replaces the hook set by Answer, because the whole message is needed here and not just its
    // id.
    dlg.ask = [&](const std::string& text, const std::string&, unsigned) {
        answers.push_back(text);
        return int(ui::IDOK);
    };
    Tick(dlg.found_list(), 1);  // 10.0.0.21
    std::string offered, offered_password;
    dlg.run_dialog = [&](ui::Dialog& d) {
        offered = d.item_text(kBoxStartAddress);
        offered_password = d.item_text(kBoxPassword);
        d.set_item_text(kBoxPassword, "typed");
        return Ok(d);
    };
    // kTextOk means that the change was started; what the devices answered is told after the
    // worker has run.
    EXPECT_EQ(dlg.ModifyAddresses(), kTextOk);
    EXPECT_TRUE(sent.empty()) << "sent on the worker, not the GUI thread";
    EXPECT_TRUE(dlg.changing_addresses());
    worker.Drain();
    EXPECT_FALSE(dlg.changing_addresses());
    EXPECT_EQ(offered, "10.0.0.21") << "one device: its own address";
    EXPECT_EQ(offered_password, "") << "the default password is not offered";
    // The user name is the configured default and the password is the typed one; the two devices
    // without a tick got no request.
    EXPECT_EQ(sent, std::vector<std::string>{"DEV-1 10.0.0.21 admin/typed"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("cam1 (10.0.0.21): " + GetXmlString(kTextSetInfoTaken)),
              std::string::npos)
        << answers[0];

    sent.clear();
    answers.clear();
    // Row 1 is still ticked from the first change, so three devices take part now.
    for (int row : {0, 2}) Tick(dlg.found_list(), row);
    dlg.run_dialog = [&](ui::Dialog& d) {
        // Two addresses are left from here: DEV-0 gets .253 and DEV-1 gets .254, and the third
        // device goes without.
        d.set_item_text(kBoxStartAddress, "223.255.255.253");
        return Ok(d);
    };
    EXPECT_EQ(dlg.ModifyAddresses(), kTextOk);
    worker.Drain();
    // No password was typed this time, so none is sent: the one from the earlier dialog is not
    // reused.
    EXPECT_EQ(sent, (std::vector<std::string>{"DEV-0 223.255.255.253 admin/",
                                              "DEV-1 223.255.255.254 admin/"}));
    EXPECT_EQ(dlg.last_change().unassigned, 1u);
    // One message covers the whole batch, including the refusal by cam0 and cam2, for which no
    // address was left.
    ASSERT_EQ(answers.size(), 1u);
    const std::string refused_line =
        "cam0 (10.0.0.20): " + SetInfoAnswerText({SetInfoAnswer::kRefused, 2});
    EXPECT_NE(answers[0].find(refused_line), std::string::npos) << answers[0];
    EXPECT_NE(answers[0].find("cam2 (10.0.0.22): " + GetXmlString(kTextNoAddressLeft)),
              std::string::npos)
        << answers[0];
}

// The network dialog of one found device (32915): the selected row's record
// with the default user name and no password, through the program's maker;
// grey without one, refused without the right.
TEST_F(DlgServerTest, NetworkDialogOfTheSelectedFoundDevice) {
    // The argument tells whether there is a device to act on; without one the entry is still
    // listed, but grey.
    EXPECT_TRUE(FoundListMenu(false).entries[0].grey);
    EXPECT_FALSE(FoundListMenu(true).entries[0].grey);
    EXPECT_EQ(FoundListMenu(true).entries[0].command, kCmdModifyFound);
    ThreadBackend backend;
    backend.limit = 2;
    backend.make = [](int i, FoundRaw& raw) {
        std::snprintf(raw.Address, sizeof raw.Address, "10.0.0.%d", 40 + (i & 7));
        auto r = std::make_shared<_NET_CU_SEARCH_RESULT>();
        std::memset(r.get(), 0, sizeof *r);
        std::snprintf(r->DeviceId, sizeof r->DeviceId, "DEV-%d", i);
        // A different port for each device, 7000 and 7001, so the text noted below tells which
        // record was used.
        r->MsgPort = uint16_t(7000 + i);
        raw.record = r;
    };
    AppConfig().DeviceDefaultLoginUsername = "admin";
    AppConfig().DeviceDefaultLoginPassword = "default-pw";
    // The same steps run without the right and with it.
    for (uint32_t right : {0u, RightBit(kRightDeviceManage)}) {
        SCOPED_TRACE(right);
        CDlgServer dlg(nullptr, db, mgr, backend, right);
        Answer(dlg);
        std::vector<std::string> made;
        // Notes what the program's dialog would have been given and returns an empty dialog in its
        // place.
        dlg.make_network_dialog = [&](const _NET_CU_SET_DEV_INFO& info, ui::Window* parent) {
            made.push_back(std::string(info.DeviceId) + " " + info.UserName + "/" + info.Password +
                           " " + std::to_string(info.MsgPort));
            return std::make_unique<ui::Dialog>(parent);
        };
        dlg.run_dialog = [](ui::Dialog&) { return true; };
        ASSERT_TRUE(dlg.StartSearch());
        PumpUntil([&] { return dlg.search_button()->isEnabled(); });
        ASSERT_EQ(Rows(dlg.found_list()), 2);
        dlg.found_list()->selectRow(1);
        // The device the second shown row stands for (the list is sorted).
        const FoundDevice* shown = nullptr;
        for (const FoundDevice& f : dlg.found())
            for (int col = 0; col < dlg.found_list()->model()->columnCount(); ++col)
                if (Cell(dlg.found_list(), 1, col) == f.address) shown = &f;
        // The loop above matches the address against each cell of the row, so it depends neither
        // on the sort order nor on the address column's position.
        ASSERT_NE(shown, nullptr);
        const int result = dlg.RunCommand(kCmdModifyFound);
        if (!right) {
            EXPECT_EQ(result, kTextNoRight);
            EXPECT_TRUE(made.empty());
            continue;
        }
        EXPECT_EQ(result, kTextOk);
        const std::string row1 = shown->record->DeviceId;
        // Nothing stands between the slash and the blank: the password is empty although
        // "default-pw" is configured.
        EXPECT_EQ(made, std::vector<std::string>{row1 + " admin/ " +
                                                 std::to_string(shown->record->MsgPort)});
    }
}

// Closes the dialog in the middle of a running search, with replies still arriving from the
// backend.
TEST_F(DlgServerTest, ClosingDuringASearchReturns) {
    ThreadBackend backend;  // replies until stopped
    // Held by pointer so that the test can destroy the dialog itself and go on afterwards.
    auto dlg = std::make_unique<CDlgServer>(nullptr, db, mgr, backend, 0);
    ASSERT_TRUE(dlg->StartSearch());
    // More than 20 rows prove that the search is well under way when the dialog is closed.
    PumpUntil([&] { return Rows(dlg->found_list()) > 20; });
    ASSERT_GT(Rows(dlg->found_list()), 20);
    dlg->Close();
    // Read after Close has returned. An unchanged count 20 ms later shows that Close had stopped
    // the backend and not merely asked it to stop.
    const int after = backend.replies;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(backend.replies, after);
    dlg.reset();
    // Delivers what may still be queued after the dialog is gone; a late reply must not reach the
    // destroyed object.
    QCoreApplication::processEvents();
}

}  // namespace
