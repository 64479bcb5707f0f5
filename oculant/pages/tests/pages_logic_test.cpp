// What the pages do beyond their field tables, against an in-memory device
// without a screen: the firmware upgrade, calibrations, disk formatting,
// the clock to send, the user dialog's checks, the lists a device's
// capabilities offer and the local options.
#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <cstring>
#include <filesystem>

#include "../../config/testing/fake_link.h"
#include "disk_page.h"
#include "general_page.h"
#include "grid_list_ctrl.h"
#include "local_device_obj_mgr.h"
#include "local_options_page.h"
#include "maintenance_page.h"
#include "multi_tree.h"
#include "pages_owner.h"
#include "pages_test_util.h"
#include "pt_image_users.h"
#include "pt_settings_host.h"
#include "pt_settings_video.h"
#include "save_result.h"
#include "system_config.h"
#include "text_progress_ctrl.h"
#include "time_pages.h"
#include "ui/ui_message_box.h"
#include "users_page.h"

namespace pages {
namespace {

using config::Answer;
using config::Outcome;
using config::PageState;
using config::testing::FakeLink;
using config::testing::ManualRunner;
using pagetest::Boxes;
using pagetest::Deliver;
using pagetest::Opened;
using pagetest::Owner;

// ---- firmware upgrade -------------------------------------------------------

class Scratch {
public:
    // mkdtemp overwrites the six X characters in the buffer it is given, so it needs the writable
    // t.data(), and it returns a pointer into that same buffer. The assignment copies the name
    // into root before t goes away. Each Scratch gets its own new directory, so tests running side
    // by side do not share files.
    Scratch() {
        std::string t = "/tmp/pages_test.XXXXXX";
        root = mkdtemp(t.data());
    }
    // Removes the directory with all the test left in it. A symbolic link inside is removed as a
    // link; its target is not followed.
    ~Scratch() { std::filesystem::remove_all(root); }
    // Creates or empties the named file and returns its full path. ftruncate sets the length
    // without writing data, so even the file of 4 GiB costs next to no disk space and reads as
    // zeros. With 0 bytes the file simply stays empty.
    std::string File(const std::string& name, size_t bytes) {
        const std::string path = root + "/" + name;
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (bytes) {
            EXPECT_EQ(ftruncate(fd, off_t(bytes)), 0);
        }
        close(fd);
        return path;
    }
    std::string root;
};

TEST(Upgrade, TheFileIsCheckedBeforeAnythingIsSent) {
    Scratch s;
    const std::string ok = s.File("fw.bin", 4096);
    const std::string empty = s.File("empty.bin", 0);
    // Sparse: one byte past the transfer's 32-bit size.
    const std::string huge = s.File("huge.bin", size_t(UINT32_MAX) + 1);
    const std::string unreadable = s.File("locked.bin", 10);
    // Mode 0 takes the read permission from the owner too, so opening the file fails for an
    // ordinary user. This file is kept out of the table below because the result depends on who
    // runs the test.
    chmod(unreadable.c_str(), 0);
    std::filesystem::create_symlink(ok, s.root + "/link.bin");
    // Pairs a path with the text id expected from the check, 0 meaning the file is accepted. A
    // directory counts as unreadable, like a missing file. The last path is 301 characters long
    // and names nothing, yet it expects 1210 and not the text of a missing file: a name that is
    // too long has its own message.
    struct {
        std::string path;
        int why;
    } cases[] = {
        {ok, 0},
        {empty, CSysMainteUpdateDlg::kTextFileEmpty},
        {huge, CSysMainteUpdateDlg::kTextFileTooLarge},
        {s.root + "/missing.bin", CSysMainteUpdateDlg::kTextFileUnreadable},
        {s.root, CSysMainteUpdateDlg::kTextFileUnreadable},
        {s.root + "/link.bin", 0},  // a link to a good file is that file
        {"/" + std::string(300, 'a'), 1210},
    };
    for (const auto& c : cases) {
        // The trace is cut to 60 characters so that the path of 301 does not flood a failure
        // report.
        SCOPED_TRACE(c.path.substr(0, 60));
        EXPECT_EQ(CheckFirmwareFile(c.path), c.why);
    }
    // Root reads anything: the unreadable file only counts for other users.
    if (geteuid() != 0) {
        EXPECT_EQ(CheckFirmwareFile(unreadable), CSysMainteUpdateDlg::kTextFileUnreadable);
    }
}

// Takes a single page through one upgrade after another. The fake link is shared by all the runs,
// so its lists of upgrades and stops keep growing, and the counts expected further down depend on
// the order of the steps.
TEST(Upgrade, RunsWithProgressAndEndsWithTheReason) {
    pagetest::Texts(1);
    Scratch s;
    const std::string fw = s.File("fw.bin", 4096);
    Owner o;
    auto p = Opened<CSysMainteUpdateDlg>(o);
    p->SetFile(s.root + "/empty.bin");
    // The file is created only after its path was given to the page. The "empty" message below
    // therefore shows that the file is examined when the upgrade starts, not when it is chosen.
    s.File("empty.bin", 0);
    {
        Boxes yes(ui::IDYES);
        p->StartUpgrade();  // an empty file: nothing asked, nothing sent
        EXPECT_TRUE(yes.asked.empty());
    }
    EXPECT_TRUE(o.link_.upgrades.empty());
    EXPECT_EQ(p->upgrade_text(), GetXmlString(CSysMainteUpdateDlg::kTextFileEmpty));

    p->SetFile(fw);
    {
        Boxes no(ui::IDNO);
        p->StartUpgrade();
        EXPECT_EQ(no.asked.size(), 1u);
    }
    // Runs whatever the page may have queued. Without it, the empty upgrades list would only show
    // that nothing had run yet, not that nothing was asked for.
    o.runner_.Drain();
    EXPECT_TRUE(o.link_.upgrades.empty());

    Boxes yes(ui::IDYES);
    p->StartUpgrade();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.upgrades, std::vector<std::string>{fw});
    EXPECT_TRUE(p->upgrading());
    EXPECT_FALSE(p->item(CSysMainteUpdateDlg::IDC_START)->isEnabled());
    Deliver(*p, config::WM_UPGRADE_PROGRESS, 10);
    Deliver(*p, config::WM_UPGRADE_PROGRESS, 50);
    EXPECT_EQ(p->progress(), 50);
    Deliver(*p, config::WM_UPGRADE_DONE, 100);
    EXPECT_FALSE(p->upgrading());
    o.runner_.Drain();  // the library's stop runs on the request worker
    // A finished upgrade is stopped too, once, with the handle the fake link gave for it. The list
    // is empty until the drain above has run the request.
    EXPECT_EQ(o.link_.stopped_upgrades, std::vector<NET_CU_HANDLE>{0x7001});
    EXPECT_EQ(p->upgrade_text(), GetXmlString(351));
    EXPECT_TRUE(p->item(CSysMainteUpdateDlg::IDC_START)->isEnabled());

    // The device fails after 40 %: the bar says how far it came, the line why.
    p->StartUpgrade();
    o.runner_.Drain();
    Deliver(*p, config::WM_UPGRADE_PROGRESS, 40);
    // The code is a signed 32-bit number sent through an unsigned message parameter. Going through
    // uint32_t first keeps the upper half of a 64-bit parameter zero: -2000 travels as 0xFFFFF830
    // and gives -2000 again when cut back to 32 bits.
    Deliver(*p, config::WM_UPGRADE_FAILED, uintptr_t(uint32_t(NET_CU_UPGRADE_SILENT)));
    EXPECT_FALSE(p->upgrading());
    const auto* bar = p->item_as<CTextProgressCtrl>(CSysMainteUpdateDlg::IDC_PROGRESS);
    EXPECT_FALSE(bar->Model().showPercent);
    // The bar keeps the last percentage reported, 40, inside its text, although progress() is
    // already back at 0. The percentage display has to be off, or the bar would show a number of
    // its own.
    EXPECT_EQ(bar->ShownText(), GetXmlString(350) + "(40%)");
    EXPECT_EQ(p->upgrade_text(),
              GetXmlString(350) + ": " + GetXmlString(CSysMainteUpdateDlg::kTextUpgradeSilent));
    EXPECT_EQ(p->progress(), 0);

    // Stop while it runs: the page says it was stopped, never "Upgrading 0%".
    p->StartUpgrade();
    o.runner_.Drain();
    Deliver(*p, config::WM_UPGRADE_PROGRESS, 30);
    ASSERT_TRUE(p->item(CSysMainteUpdateDlg::IDC_STOP)->isEnabled());
    p->item_as<QPushButton>(CSysMainteUpdateDlg::IDC_STOP)->click();
    EXPECT_FALSE(p->upgrading());
    o.runner_.Drain();
    // The third stop on this link: one for the upgrade that finished, one for the one that failed,
    // one for this click. The refused start and the closed page below make it four and five.
    EXPECT_EQ(o.link_.stopped_upgrades.size(), 3u);
    EXPECT_EQ(bar->ShownText(), GetXmlString(CSysMainteUpdateDlg::kTextUpgradeStopped));
    EXPECT_EQ(p->upgrade_text(), GetXmlString(CSysMainteUpdateDlg::kTextUpgradeStopped));
    EXPECT_FALSE(p->item(CSysMainteUpdateDlg::IDC_STOP)->isEnabled());
    EXPECT_TRUE(p->item(CSysMainteUpdateDlg::IDC_START)->isEnabled());
    // A progress the library sent before the stop and the page reads after it changes nothing.
    Deliver(*p, config::WM_UPGRADE_PROGRESS, 35);
    EXPECT_EQ(bar->ShownText(), GetXmlString(CSysMainteUpdateDlg::kTextUpgradeStopped));
    EXPECT_FALSE(bar->Model().showPercent);
    EXPECT_EQ(p->progress(), 0);

    // The library could not start (it still gave a handle): the page is not left running.
    o.link_.upgrade_answer = {Outcome::kRefused, 0};
    p->StartUpgrade();
    o.runner_.Drain();
    EXPECT_FALSE(p->upgrading());
    EXPECT_EQ(o.link_.stopped_upgrades.size(), 4u);
    // Looks only for the general failure text within the line, since the line may carry a reason
    // after it, as the failed run above does.
    EXPECT_NE(p->upgrade_text().find(GetXmlString(350)), std::string::npos);

    // A page closed while its upgrade runs stops it.
    o.link_.upgrade_answer = {};
    p->StartUpgrade();
    o.runner_.Drain();
    ASSERT_TRUE(p->upgrading());
    p.reset();
    // The stop was queued while the page was being destroyed and runs only here, so the request
    // must hold all it needs without the page.
    o.runner_.Drain();
    EXPECT_EQ(o.link_.stopped_upgrades.size(), 5u);
}

// The library's upgrade stop may wait for the device (a Vyr upgrade's upload to a device that
// stopped reading): every way the page ends an upgrade leaves it to the request worker, and
// the GUI thread goes on; the worker makes it once.
TEST(Upgrade, EveryStopOfThePageRunsOnTheRequestWorker) {
    pagetest::Texts(1);
    Scratch s;
    const std::string fw = s.File("fw.bin", 4096);
    // Lives for the whole test, because each row starts an upgrade and each start asks for
    // confirmation first.
    Boxes yes(ui::IDYES);
    // One way for an upgrade to end. `end` receives the page's unique_ptr by reference, so that a
    // row can destroy the page as well as act on it; the Owner gives it the link and the runner.
    struct Row {
        const char* what;
        bool running;  // the upgrade runs before `end` (else `end` starts it)
        std::function<void(std::unique_ptr<CSysMainteUpdateDlg>&, Owner&)> end;
    };
    const Row rows[] = {
        {"done", true,
         [](std::unique_ptr<CSysMainteUpdateDlg>& p, Owner&) {
             Deliver(*p, config::WM_UPGRADE_DONE, 100);
         }},
        {"failed", true,
         [](std::unique_ptr<CSysMainteUpdateDlg>& p, Owner&) {
             Deliver(*p, config::WM_UPGRADE_FAILED, uintptr_t(uint32_t(NET_CU_UPGRADE_LOST)));
         }},
        {"the Stop button", true,
         [](std::unique_ptr<CSysMainteUpdateDlg>& p, Owner&) {
             p->item_as<QPushButton>(CSysMainteUpdateDlg::IDC_STOP)->click();
         }},
        {"the page closed", true,
         [](std::unique_ptr<CSysMainteUpdateDlg>& p, Owner&) { p.reset(); }},
        {"a start the library refused", false,
         [](std::unique_ptr<CSysMainteUpdateDlg>& p, Owner& o) {
             o.link_.upgrade_answer = {Outcome::kRefused, 0};
             p->StartUpgrade();
             // Work and Deliver are called one by one instead of Drain. Drain goes on until
             // nothing is queued, so it would also run the stop that the refused answer brings,
             // and the check below that nothing has been stopped yet would fail.
             o.runner_.Work();
             o.runner_.Deliver();
         }},
        {"the page closed while its start ran", false,
         [](std::unique_ptr<CSysMainteUpdateDlg>& p, Owner& o) {
             p->StartUpgrade();
             // The start has run on the worker, but its answer has not reached the page when the
             // page goes. The handle then belongs to an upgrade no page will end, and the late
             // answer must still lead to its stop.
             o.runner_.Work();
             p.reset();
             o.runner_.Deliver();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Owner o;
        auto p = Opened<CSysMainteUpdateDlg>(o);
        p->SetFile(fw);
        if (row.running) {
            p->StartUpgrade();
            o.runner_.Drain();
            ASSERT_TRUE(p->upgrading());
        }
        row.end(p, o);
        // Checked before the runner is drained: a stop already listed here must have been called
        // directly, on the thread that runs the page.
        EXPECT_TRUE(o.link_.stopped_upgrades.empty()) << "stopped on the GUI thread";
        // The rows that close the page leave p null.
        if (p) {
            EXPECT_FALSE(p->upgrading());
        }
        o.runner_.Drain();
        // Comparing the whole list, not just looking for the handle, also catches a second stop of
        // the same upgrade.
        EXPECT_EQ(o.link_.stopped_upgrades, std::vector<NET_CU_HANDLE>{0x7001});
    }
}

// Each failure code says its cause in words; no two causes read alike.
TEST(Upgrade, FailuresSayWhatHappened) {
    pagetest::Texts(1);
    using M = CSysMainteUpdateDlg;
    // Puts a number into the placeholder of a text, as the page does for codes that carry the
    // device's own number.
    auto fill = [](int text, const std::string& n) {
        return config::FillText(GetXmlString(text), {n});
    };
    // Two of the codes are bases from which a number is counted down. REFUSED - 3 reads as refusal
    // "3", while DEVICE_FAILED - 2 reads as device error "-2". Offsets 0 to 999 belong to the
    // base: with DEVICE_FAILED at -2000, the code -2999 still reads "-999", and -3000 falls
    // outside and is shown as the bare number.
    const struct {
        int32_t code;
        std::string words;
    } cases[] = {
        {NET_CU_UPGRADE_LOST, GetXmlString(M::kTextUpgradeLost)},
        {NET_CU_UPGRADE_NO_CONNECTION, GetXmlString(M::kTextUpgradeNoConnection)},
        {NET_CU_UPGRADE_SILENT, GetXmlString(M::kTextUpgradeSilent)},
        {NET_CU_UPGRADE_FILE_UNREADABLE, GetXmlString(M::kTextUpgradeFileUnreadable)},
        {NET_CU_UPGRADE_REFUSED - 3, fill(M::kTextUpgradeRefused, "3")},
        {NET_CU_UPGRADE_REFUSED, fill(M::kTextUpgradeRefused, "0")},
        {NET_CU_UPGRADE_REFUSED - 999, fill(M::kTextUpgradeRefused, "999")},
        {NET_CU_UPGRADE_DEVICE_FAILED, fill(M::kTextUpgradeDeviceFailed, "0")},  // the edge
        {NET_CU_UPGRADE_DEVICE_FAILED - 2, fill(M::kTextUpgradeDeviceFailed, "-2")},
        {NET_CU_UPGRADE_DEVICE_FAILED - 999, fill(M::kTextUpgradeDeviceFailed, "-999")},
        {NET_CU_UPGRADE_DEVICE_FAILED - 1000, "-3000"},  // no known cause: the number
        {-7, "-7"},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(UpgradeFailureText(c.code), c.words);
        EXPECT_FALSE(c.words.empty());
        // insert reports false when the same words were already in the set, which fails the row
        // that repeats them.
        EXPECT_TRUE(seen.insert(c.words).second);
    }
}

TEST(Upgrade, NeedsTheUpgradeRight) {
    Scratch s;
    Owner o;
    // Leaves the user the right to configure and nothing else. The file itself is acceptable, so
    // the missing right is what holds the upgrade back.
    o.rights_ = UserRights{RightBit(kRightConfigure)};
    auto p = Opened<CSysMainteUpdateDlg>(o);
    p->SetFile(s.File("fw.bin", 10));
    Boxes yes(ui::IDYES);
    p->StartUpgrade();
    o.runner_.Drain();
    EXPECT_TRUE(o.link_.upgrades.empty());
    // The single box is the message about the right. The confirmation does not come first, even
    // though this test would answer it with yes.
    ASSERT_EQ(yes.asked.size(), 1u);
    EXPECT_EQ(yes.asked[0], GetXmlString(2071));
}

TEST(Calibration, StatesAndTheTimeOut) {
    // The expected text depends on the kind, the state and the time elapsed. State 0 means still
    // running, until 45000 ends it with the text of state 3; 44999 is still in time. States 1, 2
    // and 3 end the calibration at once. An unknown state such as 7 gives no text (0) and keeps
    // the polling going.
    struct {
        int kind;
        uint32_t state, elapsed;
        int text;
        bool done;
    } cases[] = {
        {0, 0, 3000, 1213, false},  {0, 0, 45000, 1216, true}, {0, 1, 3000, 1214, true},
        {0, 2, 3000, 1215, true},   {0, 3, 3000, 1216, true},  {0, 7, 3000, 0, false},
        {1, 0, 44999, 1310, false}, {1, 2, 3000, 1312, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.state));
        const CalibrationStep step = StepOfCalibration(c.kind, c.state, c.elapsed);
        EXPECT_EQ(step.text, c.text);
        EXPECT_EQ(step.done, c.done);
    }
}

TEST(Calibration, PollsTheDeviceUntilItReports) {
    Owner o;
    auto p = Opened<CSysMainteUpdateDlg>(o);
    p->StartCalibration(0);
    o.runner_.Drain();
    EXPECT_EQ(o.link_.controls, std::vector<int32_t>{4});
    std::vector<uint8_t> state(896, 0);
    state[4] = 2;  // the second word: failed
    o.link_.states[3] = state;
    // The timer message is delivered by hand, so the test does not wait for a real timer. The tick
    // only queues the question; the drain after it brings the answer, state 2, which the table
    // above maps to text 1215 and "done".
    Deliver(*p, ui::WM_TIMER, CSysMainteUpdateDlg::kTimerPixel);
    o.runner_.Drain();
    EXPECT_FALSE(p->calibrating(0));
    EXPECT_EQ(pagetest::Text(*p, CSysMainteUpdateDlg::IDC_PIXEL_STATUS), GetXmlString(1215));
}

// ---- disks ------------------------------------------------------------------

TEST(Disks, FormattingIsAskedNeedsTheRightAndFollowsTheDevice) {
    Owner o;
    _NET_DEV_PHY_DISK disks{};
    disks.DiskCount = 20;  // more than the record holds: 16 rows
    // The first member is the disk's id, counted from 1, while rows count from 0. Row 3 therefore
    // shows disk 4, which is why the messages below name 4 and the checks look at row 3.
    for (int i = 0; i < 16; ++i) disks.PhyDisks[i] = {i + 1, 100, 50, 0, 0, 0, 5};
    disks.PhyDisks[3].State = 3;  // formatting already
    o.link_.Put(27, disks);
    auto p = Opened<CPhyDiskDlg>(o);
    EXPECT_EQ(p->list()->rowCount(), 16);
    EXPECT_EQ(p->formatting(), 4);  // followed without a click
    // A row's item data holds its progress in percent, or kRowFailed after a failure. A disk that
    // was already formatting starts at 0 until the device reports.
    EXPECT_EQ(p->list()->GetItemData(3), 0);
    Deliver(*p, ui::WM_TIMER, CPhyDiskDlg::kTimerProgress);
    ASSERT_EQ(o.link_.progress_queries.size(), 1u);
    EXPECT_EQ(o.link_.progress_queries[0].first, 4);
    EXPECT_EQ(o.link_.progress_queries[0].second, p->handle());  // answers go to the window

    struct {
        int32_t progress;
        intptr_t row_value;
    } reports[] = {{30, 30}, {101, CPhyDiskDlg::kRowFailed}, {-1, CPhyDiskDlg::kRowFailed}};
    for (const auto& r : reports) {
        SCOPED_TRACE(r.progress);
        // The first parameter is the disk's id, the second its progress. Values outside 0 to 100,
        // here 101 and -1, mark the row as failed.
        Deliver(*p, config::WM_FORMAT_PROGRESS, 4, r.progress);
        EXPECT_EQ(p->list()->GetItemData(3), r.row_value);
    }
    Deliver(*p, config::WM_FORMAT_PROGRESS, 99, 50);  // a disk not listed: nothing
    EXPECT_EQ(p->formatting(), 4);                    // a failure keeps the disk until a refresh
    Deliver(*p, ui::WM_TIMER, CPhyDiskDlg::kTimerProgress);
    EXPECT_EQ(o.link_.progress_queries.size(), 2u);  // (the timer itself was killed)

    // No tick: nothing. Without the right: told, nothing sent. Asked "no": nothing.
    p->Format();
    // Ticks row 1, which is disk 2. The tick survives the two attempts that send nothing, so the
    // last call to Format formats exactly that disk.
    p->Tick(1);
    o.rights_ = UserRights{RightBit(kRightConfigure)};
    {
        Boxes yes(ui::IDYES);
        p->Format();
        EXPECT_EQ(yes.asked, std::vector<std::string>{GetXmlString(2071)});
    }
    o.rights_ = UserRights{0xFFFFFFFFu};
    {
        Boxes no(ui::IDNO);
        p->Format();
    }
    o.runner_.Drain();
    EXPECT_TRUE(o.link_.formats.empty());
    Boxes yes(ui::IDYES);
    p->Format();
    o.runner_.Drain();
    EXPECT_EQ(o.link_.formats, std::vector<int32_t>{2});
    EXPECT_EQ(p->formatting(), 2);

    // The library's progress callback holds the page's window handle, not the
    // page: once the page is gone, its answers go nowhere.
    const HWND notify = p->handle();
    // This post has to succeed: it proves the handle was good, so the failure after the reset
    // comes from the page being gone and not from a wrong handle.
    EXPECT_TRUE(window::post(notify, config::WM_FORMAT_PROGRESS, 2, 50));
    p.reset();
    EXPECT_FALSE(window::post(notify, config::WM_FORMAT_PROGRESS, 2, 75));
}

// ---- the clock to send ------------------------------------------------------

class TimeZone {
public:
    // Changes the time zone of the whole process until the object goes out of scope. The old value
    // is copied into a string because setenv may invalidate the pointer getenv returned, and tzset
    // makes the C library read the new value.
    explicit TimeZone(const char* tz) {
        const char* was = getenv("TZ");
        if (was) old_ = was, had_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        had_ ? setenv("TZ", old_.c_str(), 1) : unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    // Tells an unset TZ from an empty one. The two mean different things to the C library, so the
    // destructor has to unset the variable rather than restore an empty string.
    bool had_ = false;
};

TEST(DeviceClock, TheComputersTimeCarriesTheOffsetInForce) {
    Owner o;
    auto p = Opened<CSysTimeDlg>(o);
    // Selects the computer's time as the source. The moment itself is passed to BuildRecord, so
    // the result does not depend on when the test runs.
    p->SetSource(0);
    const time_t july = 1720000000;      // 2024-07-03 09:46:40 UTC, a Wednesday
    const time_t january = 1705000000;   // 2024-01-11 19:06:40 UTC, a Thursday
    const time_t saturday = 1720310400;  // 2024-07-07 00:00:00 UTC: Saturday west of Greenwich
    // In a TZ string the sign is reversed: EST5 is five hours behind UTC. Day counts from 1 for
    // Sunday. In the IST row, Thursday 19:06 UTC plus 5:30 is Friday 00:36, hence day 6 and zone
    // 5. For -3:30 the zone is -3, where rounding down would give -4. In the last row, midnight
    // UTC on Sunday is still Saturday 21:00 at -3, hence day 7.
    struct {
        const char* tz;
        time_t now;
        int zone;
        int day;
    } cases[] = {
        {"EST5EDT", july, -4, 4},  // daylight saving time included
        {"EST5EDT", january, -5, 5},
        {"IST-5:30", january, 5, 6},  // half hours truncated toward zero
        {"<-0330>3:30", january, -3, 5},
        {"<-03>3", saturday, -3, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        // Made anew in each round and destroyed at its end, so one row's zone does not reach the
        // next.
        TimeZone zone(c.tz);
        _NET_DEV_TIME_EX t{};
        // A false result means there was nothing to refuse and the record is filled in.
        EXPECT_FALSE(p->BuildRecord(c.now, &t));
        EXPECT_EQ(t.Zone, c.zone);
        EXPECT_EQ(t.Day, c.day);
        EXPECT_EQ(t.MilliSec, 0);
    }
}

// A device clock that does not read as a date is shown as unknown and never
// sent back: the entered time needs one first.
TEST(DeviceClock, AnUnreadableClockIsNeverWrittenBack) {
    Owner o;
    // Zone is 8 and all else is zero. Month 0 and day 0 form no date, so the clock counts as
    // unknown while its zone can still be used.
    _NET_DEV_TIME_EX t{8, 0, 0, 0, 0, 0, 0, 0, 0};
    o.link_.Put(3, t);
    auto p = Opened<CSysTimeDlg>(o);
    EXPECT_FALSE(p->ClockKnown());
    EXPECT_EQ(p->item_as<QDateTimeEdit>(CSysTimeDlg::IDC_DATETIME)->text().toStdString(),
              GetXmlString(CSysTimeDlg::kTextUnknown));
    p->Save();
    o.runner_.Drain();
    EXPECT_EQ(p->refusal().text, CSysTimeDlg::kTextEnterTime);
    EXPECT_TRUE(o.link_.sets.empty());
    p->item_as<QDateTimeEdit>(CSysTimeDlg::IDC_DATETIME)
        ->setDateTime(QDateTime(QDate(2016, 5, 3), QTime(1, 2, 3)));
    p->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    const auto sent = o.link_.Last<_NET_DEV_TIME_EX>();
    EXPECT_EQ(sent.Zone, 8);  // the zone list untouched: the device's
    EXPECT_EQ(sent.Year, 2016);
    // For an entered time the weekday goes out as 0; it is not worked out from the date as it is
    // for the computer's time.
    EXPECT_EQ(sent.Day, 0);
}

TEST(DeviceClock, AnUnknownNtpSourceGoesBackUnlessChosen) {
    Owner o;
    _NET_DEV_NTPCFG ntp{};
    // Neither check box stands for 3, so both are shown unticked. Reading the record back from the
    // boxes alone would turn the 3 into another value.
    ntp.EnableNTP = 3;
    ntp.UpdateInterval = 5;
    o.link_.Put(41, ntp);
    auto p = Opened<CNTPDlg>(o);
    EXPECT_FALSE(p->item_as<QCheckBox>(CNTPDlg::IDC_NTP)->isChecked());
    EXPECT_FALSE(p->item_as<QCheckBox>(CNTPDlg::IDC_PLATFORM)->isChecked());
    EXPECT_FALSE(p->item(CNTPDlg::IDC_SERVER)->isEnabled());
    // Changes a different field, so the record that goes out has to carry the unknown source along
    // unchanged.
    pagetest::Type(*p, CNTPDlg::IDC_INTERVAL, "6");
    p->Save();
    o.runner_.Drain();
    EXPECT_EQ(o.link_.Last<_NET_DEV_NTPCFG>().EnableNTP, 3);
    p->item_as<QCheckBox>(CNTPDlg::IDC_PLATFORM)->click();
    p->Save();
    o.runner_.Drain();
    EXPECT_EQ(o.link_.Last<_NET_DEV_NTPCFG>().EnableNTP, 2);
}

// ---- general page -----------------------------------------------------------

TEST(GeneralPage, OffersWhatTheDeviceReports) {
    Owner o;
    // 0x121 has bits 0, 5 and 8 set, which gives the three entries of the list. Each entry's item
    // data is its bit number, so the last one holds 8, and the device's current mode 5 selects the
    // entry at index 1.
    o.device_.Capability.VoMode = 0x121;
    o.device_.Capability.DevType = 2;
    _NET_DEV_BASECFG base{};
    base.VoMode = 5;
    o.link_.Put(2, base);
    auto p = Opened<CSysCommonDlg>(o);
    auto* outputs = p->item_as<QComboBox>(CSysCommonDlg::IDC_OUTPUT);
    ASSERT_EQ(outputs->count(), 3);
    EXPECT_EQ(outputs->itemText(1).toStdString(), "1080P25");
    EXPECT_EQ(outputs->itemData(2).toInt(), 8);
    EXPECT_EQ(outputs->currentIndex(), 1);
    EXPECT_EQ(p->nvr(), nullptr);  // a camera has no NVR part
    EXPECT_TRUE(p->item(CSysCommonDlg::IDC_NVR_GROUP)->isHidden());

    // An NVR with one output: no auxiliary screen; an IR id out of range is refused.
    Owner nvr_owner;
    nvr_owner.device_.Capability.DevType = 1;
    nvr_owner.device_.Capability.VoutCount = 1;
    nvr_owner.link_.Put(2, base);
    auto n = Opened<CSysCommonDlg>(nvr_owner);
    ASSERT_NE(n->nvr(), nullptr);
    EXPECT_FALSE(n->nvr()->item(CSysCommonNVRDlg::IDC_AUX_ENABLE)->isEnabled());
    pagetest::Type(*n->nvr(), CSysCommonNVRDlg::IDC_IR_ID, "100");
    n->Save();
    nvr_owner.runner_.Drain();
    // The NVR part is a window of its own inside the page, but its bad value is reported through
    // the outer page's refusal, with the control to blame, and keeps the whole page from being
    // sent.
    EXPECT_EQ(n->refusal().text, config::kTextOutOfRange);
    EXPECT_EQ(n->refusal().control, CSysCommonNVRDlg::IDC_IR_ID);
    EXPECT_TRUE(nvr_owner.link_.sets.empty());
}

// ---- device users -------------------------------------------------------------

TEST(DeviceUsers, RightsShownAndRead) {
    // Bits select the texts: 0x5 is bits 0 and 2, which gives 833 and 835. The remote rights use a
    // list of their own, in which bit 7 is text 30 and bit 13 is text 842.
    EXPECT_EQ(RightTexts(0x5, LocalRights()), (std::vector<int>{833, 835}));
    EXPECT_EQ(RightTexts(0x80, RemoteRights()), std::vector<int>{30});
    EXPECT_EQ(RightTexts(0x2000, RemoteRights()), std::vector<int>{842});
    // With the first argument true, the result is all 32 bits, not just the ten that have a tick.
    // Without it each tick sets its own bit: positions 0 and 2 give 1 + 4 = 5.
    EXPECT_EQ(RightsOfTicks(true, std::vector<bool>(10, true)), 0xFFFFFFFFu);
    EXPECT_EQ(RightsOfTicks(false, {true, false, true}), 0x5u);
}

TEST(DeviceUsers, TheDialogChecksItsBoxesBeforeSending) {
    Owner o;
    _NET_DEV_USERSET set{};
    set.UserCount = 20;
    for (int i = 0; i < 16; ++i) snprintf(set.Users[i].UserName, 32, "u%d", i);
    o.link_.Put(6, set);
    auto page = Opened<CSysInfoUserDlg>(o);
    EXPECT_EQ(page->users().size(), 16u);

    // Each row breaks one rule and is otherwise acceptable. The name field has 32 bytes, so a name
    // of 32 would leave no room for the terminating zero. An empty name is refused with the same
    // text as one that is too long.
    struct {
        const char* what;
        std::string name, password, confirm;
        int refusal;
    } cases[] = {
        {"passwords differ", "guard", "a", "b", CSysInfoModifyUserInfo::kTextPasswordsDiffer},
        {"no name", "", "a", "a", config::kTextTooLong},
        {"name of 32 bytes", std::string(32, 'n'), "a", "a", config::kTextTooLong},
        {"password of 16 bytes", "guard", std::string(16, 'p'), std::string(16, 'p'),
         config::kTextTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSysInfoModifyUserInfo d(o, nullptr, page.get());
        pagetest::Type(d, CSysInfoModifyUserInfo::IDC_NAME, c.name);
        pagetest::Type(d, CSysInfoModifyUserInfo::IDC_NEW_PASSWORD, c.password);
        pagetest::Type(d, CSysInfoModifyUserInfo::IDC_CONFIRM, c.confirm);
        d.Apply();
        o.runner_.Drain();
        EXPECT_EQ(d.refusal().text, c.refusal);
    }
    EXPECT_TRUE(o.link_.sets.empty());

    // Every local right ticked: the top entry follows and all bits are sent.
    CSysInfoModifyUserInfo d(o, nullptr, page.get());
    pagetest::Type(d, CSysInfoModifyUserInfo::IDC_NAME, "guard");
    auto* tree = d.item_as<CMutiTreeCtrl>(CSysInfoModifyUserInfo::IDC_LOCAL);
    // Only the children are ticked, one at a time; the top entry is left to follow by itself. If
    // it did not, just the bits of the single rights would be sent instead of 0xFFFFFFFF.
    QTreeWidgetItem* top = tree->topLevelItem(0);
    for (int i = 0; i < top->childCount(); ++i)
        tree->SetItemStateEx(top->child(i), CMutiTreeCtrl::kChecked, false);
    d.Apply();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    EXPECT_EQ(o.link_.sets[0].param_id, 8u);
    EXPECT_EQ(uint32_t(o.link_.Last<_NET_DEV_USER_INFO>().LocalRight), 0xFFFFFFFFu);
    EXPECT_TRUE(d.accepted());
    EXPECT_EQ(pagetest::Text(d, CSysInfoModifyUserInfo::IDC_NEW_PASSWORD), "");
}

// A device that announces more accounts than it sends: only the named
// accounts are rows, and only they can be chosen, changed or offered for
// deletion; past the last row nothing is.
TEST(DeviceUsers, OnlyTheAccountsTheRecordHoldsAreRows) {
    // The rows are the named slots among the first `count`, and no more than the record holds.
    // With 3 announced and "admin", "", "guard" sent, the empty slot is skipped and two rows
    // remain; with 1 announced, "guard" is left out although it was sent. The count of 4294967295
    // must not lead past the array.
    struct Case {
        uint32_t count;
        std::vector<std::string> sent;  // the slots' names in order ("" an empty slot)
        std::vector<std::string> rows;
    } cases[] = {
        {1, {"admin"}, {"admin"}},
        {3, {"admin"}, {"admin"}},
        {16, {"admin", "guard"}, {"admin", "guard"}},
        {20, {"admin"}, {"admin"}},
        {4294967295u, {"admin"}, {"admin"}},
        {3, {"admin", "", "guard"}, {"admin", "guard"}},
        {1, {"admin", "guard"}, {"admin"}},
        {2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " announced, " + std::to_string(c.sent.size()) +
                     " slots sent");
        Owner o;
        _NET_DEV_USERSET set{};
        set.UserCount = c.count;
        for (size_t i = 0; i < c.sent.size(); ++i) {
            snprintf(set.Users[i].UserName, sizeof set.Users[i].UserName, "%s", c.sent[i].c_str());
            set.Users[i].LocalRight = c.sent[i].empty() ? 0 : 1;
        }
        o.link_.Put(6, set);
        auto page = Opened<CSysInfoUserDlg>(o);
        std::vector<std::string> names, shown;
        for (const DeviceUser& u : page->users()) names.push_back(u.name);
        for (int r = 0; r < page->list()->count(); ++r)
            shown.push_back(page->list()->item(r)->text().toStdString());
        EXPECT_EQ(names, c.rows);
        EXPECT_EQ(shown, c.rows);
        EXPECT_EQ(page->item(CSysInfoUserDlg::IDC_DELETE)->isEnabled(), !c.rows.empty());
        EXPECT_EQ(page->item(CSysInfoUserDlg::IDC_MODIFY)->isEnabled(), !c.rows.empty());

        // Answers no, so nothing is deleted, the rows stay as they are, and question r is always
        // the one for row r.
        Boxes boxes(ui::IDNO);
        for (size_t r = 0; r < c.rows.size(); ++r) {
            page->list()->setCurrentRow(int(r));
            page->Delete();
            ASSERT_EQ(boxes.asked.size(), r + 1);
            EXPECT_NE(boxes.asked[r].find(c.rows[r]), std::string::npos) << boxes.asked[r];
        }
        // One past the last row. Qt then leaves no row current, and both Delete and Modify must do
        // nothing, even when called directly and not through their disabled buttons.
        page->list()->setCurrentRow(int(c.rows.size()));
        EXPECT_FALSE(page->item(CSysInfoUserDlg::IDC_DELETE)->isEnabled());
        page->Delete();
        int opened = 0;
        // Stands in for showing the modal dialog, which would block the test, and counts how often
        // Modify wanted to open it.
        page->run_dialog = [&](CSysInfoModifyUserInfo&) {
            ++opened;
            return int(ui::IDCANCEL);
        };
        page->Modify();
        EXPECT_EQ(boxes.asked.size(), c.rows.size());
        EXPECT_EQ(opened, 0);
        EXPECT_TRUE(o.link_.sets.empty());
    }
}

// ---- local options ----------------------------------------------------------

TEST(LocalOptions, SavedOnlyWhenEveryValueFits) {
    Owner o;  // the application object and texts
    CSystemConfig config;
    // One past the three modes 0 to 2, to be brought back as 3 % 3 = 0 when the page is saved.
    config.PreviewRealtimePreferred = 3;
    config.CaptureJPG = 1;
    config.SwitchTime = 30;
    config.KeepAliveInterval = 5;
    config.DeviceDefaultLoginPassword = "secret";
    config.DeviceDefaultLoginPort = 8080;
    CLocalParamOtherDlg page(&o.window_, config);
    EXPECT_EQ(pagetest::Text(page, CLocalParamOtherDlg::IDC_PASSWORD), "");  // never shown
    // Each row changes a single control, while the others keep the valid values from config. The
    // pairs sit on either side of a limit: 60 is the longest switch time accepted, 5 the shortest
    // keep-alive.
    struct {
        const char* what;
        int control;
        std::string value;
        bool saved;
    } cases[] = {
        {"switch time 61", CLocalParamOtherDlg::IDC_SWITCH_TIME, "61", false},
        {"switch time 60", CLocalParamOtherDlg::IDC_SWITCH_TIME, "60", true},
        {"keep-alive 4", CLocalParamOtherDlg::IDC_KEEPALIVE, "4", false},
        {"keep-alive 5", CLocalParamOtherDlg::IDC_KEEPALIVE, "5", true},
        {"port 0", CLocalParamOtherDlg::IDC_PORT, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CLocalParamOtherDlg fresh(&o.window_, config);
        CSystemConfig copy = config;
        pagetest::Type(fresh, c.control, c.value);
        EXPECT_EQ(fresh.SaveToConfig(copy), c.saved);
        if (!c.saved) {
            // A refused save leaves the settings as they were, so no value is stored before all of
            // them have been checked.
            EXPECT_EQ(copy.SwitchTime, config.SwitchTime);
            EXPECT_EQ(copy.KeepAliveInterval, config.KeepAliveInterval);
            EXPECT_EQ(copy.DeviceDefaultLoginPort, config.DeviceDefaultLoginPort);
        }
    }
    // Untouched: every setting stays, the preview mode comes back modulo 3.
    CSystemConfig same = config;
    // This page was opened before the loop and nothing was typed into it. Its empty password box
    // means "unchanged", so the stored password stays; otherwise each save would erase it.
    ASSERT_TRUE(page.SaveToConfig(same));
    EXPECT_EQ(same.PreviewRealtimePreferred, 0);
    EXPECT_EQ(same.CaptureJPG, 1);
    EXPECT_EQ(same.DeviceDefaultLoginPassword, "secret");
    // BMP chosen saves CaptureJPG 0; a typed password replaces the old one.
    pagetest::Radio(page, CLocalParamOtherDlg::IDC_SNAPSHOT, 1);
    pagetest::Type(page, CLocalParamOtherDlg::IDC_PASSWORD, "new");
    ASSERT_TRUE(page.SaveToConfig(same));
    EXPECT_EQ(same.CaptureJPG, 0);
    EXPECT_EQ(same.DeviceDefaultLoginPassword, "new");
    EXPECT_EQ(pagetest::Text(page, CLocalParamOtherDlg::IDC_PASSWORD), "");  // wiped once used
}

}  // namespace
}  // namespace pages
