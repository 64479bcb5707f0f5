// The alarm, linkage, snapshot, record and encoding pages against an
// in-memory device, without a screen: what each page asks for, what it
// offers, and that a save carries the record as the device sent it with
// only the operator's changes (and refuses, sending nothing, what does not
// fit).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <cstring>

#include "../../devices/data/tests/dev_data_test_util.h"
#include "alarm_pages.h"
#include "combo_tree.h"
#include "dev_data_agent.h"
#include "local_paths.h"
#include "system_config.h"
#include "encode_pages.h"
#include "joint_alarm_dlg.h"
#include "multi_tree.h"
#include "pages_owner.h"
#include "pages_test_util.h"
#include "pt_settings_host.h"
#include "pt_settings_schedule.h"
#include "record_page.h"
#include "snapshot_pages.h"
#include "week_time_dlg.h"

namespace pages {
namespace {

using config::Answer;
using config::Outcome;
using config::PageState;
using pagetest::Check;
using pagetest::Choose;
using pagetest::Opened;
using pagetest::Owner;
using pagetest::Selected;
using pagetest::Type;

// A week of two entries: weekday 1 with segments 08:00-12:00 and 13:00-18:00, and weekday 6 with
// the all-day flag. Each entry names its weekday in its second field, so its place in Days need
// not match the day. The schedule test depends on that difference.
_NET_DEV_SCHED_WEEK SomeWeek() {
    _NET_DEV_SCHED_WEEK w{};
    w.Count = 2;
    w.Days[0] = {4, 1, 0, {{1, 8, 0, 12, 0}, {1, 13, 0, 18, 0}, {}, {}}};
    w.Days[1] = {4, 6, 1, {}};
    return w;
}

// The device's records of a camera with four channels, three streams, two
// inputs and outputs.
void FourChannels(Owner& o) {
    // These counts decide how many entries a page's chooser and lists get, so a test that wants
    // other counts changes them after this call and before it opens a page.
    auto& caps = o.device_.Capability;
    caps.EncChnCount = 4;
    caps.AlarmInCount = 2;
    caps.AlarmOutCount = 2;
    caps.StreamCount = 3;
}

// Returns the record by value, so a copy taken after one save keeps its contents when a later save
// goes out. Earlier sends have to be looked up in link_.sets.
template <class T>
T Sent(const Owner& o) {
    return o.link_.Last<T>();
}

// ---- alarm inputs, outputs, video loss ------------------------------------------

TEST(AlarmPages, AnInputIsReadAndSavedByItsNumber) {
    Owner o;
    FourChannels(o);
    _NET_DEV_ALARMIN_ALARM in{};
    strcpy(in.Name, "door");
    in.AlarmInNo = 1;
    in.InputType = 1;
    in.AlarmInterval = 30;
    in.Week = SomeWeek();
    // Record 20 is stored for input 1 alone. Input 0 is left without one on purpose, for the
    // second half of the test.
    o.link_.Put(20, in, 1);
    auto p = Opened<CAlaramInCfgDlg>(o);
    EXPECT_EQ(p->chooser()->count(), 2);
    EXPECT_EQ(p->controller().arg(), 0u);
    p->Choose(1);
    // Choosing an input only queues the read. The answer reaches the controls when the runner is
    // drained, so every check of a page's contents has to come after Drain.
    o.runner_.Drain();
    EXPECT_EQ(pagetest::Text(*p, CAlaramInCfgDlg::IDC_NAME), "door");
    EXPECT_EQ(Selected(*p, CAlaramInCfgDlg::IDC_TYPE), 1);
    // The whole structure is compared, so a reserved byte or an unused segment lost in reading
    // would show up too.
    EXPECT_EQ(memcmp(&p->week(), &in.Week, sizeof in.Week), 0);

    Check(*p, CAlaramInCfgDlg::IDC_ENABLE, true);
    Type(*p, CAlaramInCfgDlg::IDC_INTERVAL, "70000");  // the hint says 65535; the field holds it
    p->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    // The number goes out twice: as the argument of the request and as AlarmInNo inside the
    // record. Both have to name the chosen input.
    EXPECT_EQ(o.link_.sets[0].arg, 1u);
    auto s = Sent<_NET_DEV_ALARMIN_ALARM>(o);
    EXPECT_EQ(s.AlarmInNo, 1);
    EXPECT_EQ(s.Enable, 1);
    EXPECT_EQ(s.AlarmInterval, 70000);
    EXPECT_STREQ(s.Name, "door");
    EXPECT_EQ(s.InputType, 1);
    EXPECT_EQ(memcmp(&s.Week, &in.Week, sizeof in.Week), 0);

    // An input never set answers zeros: the save still names the input read.
    p->Choose(0);
    o.runner_.Drain();
    Type(*p, CAlaramInCfgDlg::IDC_NAME, "window");
    p->Save();
    o.runner_.Drain();
    EXPECT_EQ(o.link_.sets.back().arg, 0u);
    EXPECT_EQ(Sent<_NET_DEV_ALARMIN_ALARM>(o).AlarmInNo, 0);

    // A name longer than its field is refused; nothing goes out.
    Type(*p, CAlaramInCfgDlg::IDC_NAME, std::string(32, 'x'));
    p->Save();
    // The refusal is set inside Save itself, so it can be read before the runner is drained.
    // Draining afterwards proves that no send was left in the queue: the count stays at the two
    // earlier saves.
    EXPECT_EQ(p->refusal().control, CAlaramInCfgDlg::IDC_NAME);
    o.runner_.Drain();
    EXPECT_EQ(o.link_.sets.size(), 2u);
}

TEST(AlarmPages, ChoosersFollowTheCapabilitiesAndLinkageTypes) {
    Owner o;
    FourChannels(o);
    // Overrides the two outputs FourChannels gave, so that the count of 3 below can come from the
    // capability alone.
    o.device_.Capability.AlarmOutCount = 3;
    auto out = Opened<CAlarmOutCfgDlg>(o);
    EXPECT_EQ(out->chooser()->count(), 3);
    // NumberedText takes the zero-based index, the same one the chooser uses: entry 2 is the third
    // output.
    EXPECT_EQ(out->chooser()->itemText(2).toStdString(), NumberedText(869, 2));
    EXPECT_EQ(out->item(1419), nullptr);  // outputs have no linkage
    auto loss = Opened<CAlarmLostCfgDlg>(o);
    EXPECT_EQ(loss->chooser()->count(), 4);
    EXPECT_EQ(loss->chooser_spec().linkage_type, 1);
    _NET_DEV_ALARMOUTCFG rec{};
    rec.OutDelay = 5;
    // The record can be stored after the page has opened, because output 2 is not read until it is
    // chosen.
    o.link_.Put(21, rec, 2);
    out->Choose(2);
    o.runner_.Drain();
    Type(*out, CAlarmOutCfgDlg::IDC_DELAY, "9");
    out->Save();
    o.runner_.Drain();
    // The stored record left AlarmOutNo at zero, so the 2 that goes out is the page's chosen
    // number and not an echo of what was read.
    EXPECT_EQ(Sent<_NET_DEV_ALARMOUTCFG>(o).AlarmOutNo, 2);
    EXPECT_EQ(Sent<_NET_DEV_ALARMOUTCFG>(o).OutDelay, 9);
}

// A channel reads as the same number wherever the operator meets it: its
// stored default name (the device tree), a page's chooser, the linkage's
// lists, the file manager's device box and its folder of local recordings.
TEST(ChannelNumbers, OneChannelReadsTheSameNumberEverywhere) {
    Owner o;
    FourChannels(o);
    const int index = 2;  // the device's third channel
    // Takes the run of digits that ends the text. With text that is all digits, find_last_not_of
    // gives npos, and adding 1 wraps it to 0, so the whole text is used. Text that does not end in
    // a digit leaves an empty string, on which stoi throws and the test fails.
    auto number_at_end = [](const std::string& text) {
        size_t digits = text.find_last_not_of("0123456789") + 1;
        return std::stoi(text.substr(digits));
    };
    // Declared before the database object and therefore destroyed after it, so the folder object
    // outlives the agent that works in it.
    DevDataFolder folder;
    CDevDataAgent db;
    db.SetDatabaseFolder(folder.folder());
    ASSERT_TRUE(db.InitSQLiteDatabase());
    DeviceData row;
    // The four channel rows read back below come from ChannelNum; the test adds no channel itself.
    row.AreaID = 1, row.ServerName = "Gate", row.DevIP = "127.0.0.1", row.ChannelNum = 4;
    ASSERT_TRUE(db.AddDevice(row));
    std::vector<ChannelData> channels;
    ASSERT_TRUE(db.GetChannelOfDevice(row.DevID, channels));
    ASSERT_EQ(channels.size(), 4u);
    const int stored = number_at_end(channels[index].ChName);

    auto loss = Opened<CAlarmLostCfgDlg>(o);
    const int chooser = number_at_end(loss->chooser()->itemText(index).toStdString());
    const int linkage = number_at_end(ChannelText(index));
    const int box = number_at_end(CDeviceComboTree::ChannelPath("Gate", GetXmlString(48), index));
    CSystemConfig config;
    config.LocalRecord = folder.folder() + "/records/";
    LocalPathEnv env;
    // Reports 2^40 bytes both free and in total, so the path does not depend on the disk of the
    // machine running the test. The fixed clock below does the same for the time.
    env.space = [](const std::string&, uint64_t* free, uint64_t* total) {
        *free = *total = uint64_t(1) << 40;
        return true;
    };
    env.now = [] { return time_t(1000); };
    const std::string file = GetLocalRecordFilePath(config, env, "Gate", index);
    ASSERT_FALSE(file.empty());
    // Cuts off the file name first. Otherwise the trailing digits could belong to the file and not
    // to the channel's folder.
    const int record_folder = number_at_end(file.substr(0, file.rfind('/')));

    // The stored name is tied to the index, 2 + 1 = 3, and the other places are compared with the
    // stored name. If they all drifted together, this line would still fail.
    EXPECT_EQ(stored, index + 1);
    EXPECT_EQ(chooser, stored);
    EXPECT_EQ(linkage, stored);
    EXPECT_EQ(box, stored);
    EXPECT_EQ(record_folder, stored);
}

// ---- the schedule on a page --------------------------------------------------------

TEST(AlarmPages, TheScheduleGoesOutOnlyAsEditedAndChecked) {
    Owner o;
    FourChannels(o);
    _NET_DEV_LOST_ALARM lost{};
    lost.Week = SomeWeek();
    o.link_.Put(18, lost, 0);
    auto p = Opened<CAlarmLostCfgDlg>(o);

    // An overlapping segment: OK refuses and keeps the dialog; the operator
    // cancels; the page's week stays the device's.
    std::string refusal;
    // run_dialog takes the place of the modal loop: it receives the dialog EditSchedule built,
    // acts as the operator, and its return value is how the dialog ended. The cast is to a
    // reference, so any other kind of dialog throws instead of being passed over.
    p->run_dialog = [&](ui::Dialog& d) {
        auto& dlg = dynamic_cast<config::CWeekTimeDlg&>(d);
        // This is the second segment of weekday 1, 13:00-18:00. Starting it at 11:00 makes it run
        // into the first one, which ends at 12:00.
        config::CSegmentEditor* seg = dlg.segment(1, 1);
        seg->start()->SetTime(11, 0);
        seg->on_changed();
        dlg.on_ok();
        // The text is copied out here because the test has no hold on the dialog once the callback
        // returns.
        refusal = dlg.refusal();
        return ui::IDCANCEL;
    };
    p->EditSchedule();
    EXPECT_NE(refusal.find(GetXmlString(237)), std::string::npos) << refusal;
    EXPECT_FALSE(p->week_edited());

    // Cancel after changes keeps nothing.
    p->run_dialog = [](ui::Dialog& d) {
        // The change is made but on_ok is not called, so the page must not pick up what the dialog
        // holds.
        dynamic_cast<config::CWeekTimeDlg&>(d).all_day(3)->click();
        return ui::IDCANCEL;
    };
    p->EditSchedule();
    EXPECT_FALSE(p->week_edited());
    Type(*p, CAlarmLostCfgDlg::IDC_INTERVAL, "12");
    p->Save();
    o.runner_.Drain();
    const auto kept = Sent<_NET_DEV_LOST_ALARM>(o);
    // Another field was edited, the schedule was not, so the week goes out exactly as read, still
    // with its two entries. Compare the count of 8 once it has been edited.
    EXPECT_EQ(memcmp(&kept.Week, &lost.Week, sizeof lost.Week), 0);

    // A good change: Wednesday all day, the rest as the device had it.
    p->run_dialog = [](ui::Dialog& d) {
        // Accepting takes both steps: on_ok checks the segments and takes them over, and IDOK
        // tells the page that the dialog was accepted.
        dynamic_cast<config::CWeekTimeDlg&>(d).all_day(3)->click();
        d.on_ok();
        return ui::IDOK;
    };
    p->EditSchedule();
    EXPECT_TRUE(p->week_edited());
    p->Save();
    o.runner_.Drain();
    const auto s = Sent<_NET_DEV_LOST_ALARM>(o);
    // An edited week goes out in another layout: 8 entries, each at the index of its weekday. The
    // device's two entries, at places 0 and 1, therefore turn up at Days[1] and Days[6], with the
    // 13:00 segment and the all-day flag intact.
    EXPECT_EQ(s.Week.Count, 8u);
    EXPECT_EQ(s.Week.Days[3].AllDayFlag, 1);
    EXPECT_EQ(s.Week.Days[1].Segs[1].StartHour, 13);
    EXPECT_EQ(s.Week.Days[6].AllDayFlag, 1);
    // The interval typed before the previous save is still on the page; saving did not put the old
    // value back.
    EXPECT_EQ(s.AlarmInterval, 12);

    // A refresh replaces the kept week with the device's.
    p->Refresh();
    o.runner_.Drain();
    EXPECT_FALSE(p->week_edited());
}

TEST(AlarmPages, CopyTheScheduleToAllChannels) {
    Owner o;
    FourChannels(o);
    _NET_DEV_RECORD rec{};
    // Each channel gets its own PreRecord, 10 to 13. If the copy sent the page's whole record
    // instead of just the week, those values would be overwritten and the check below would fail.
    for (uint32_t ch = 0; ch < 4; ++ch) {
        rec.PreRecord = uint16_t(10 + ch);
        o.link_.Put(25, rec, ch);
    }
    auto p = Opened<CRecordCfgDlg>(o);
    p->Choose(2);
    o.runner_.Drain();
    p->run_dialog = [](ui::Dialog& d) {
        auto& dlg = dynamic_cast<config::CWeekTimeDlg&>(d);
        // Draws a bar on weekday 1. The times are minutes since midnight, so 480 to 1080 is 08:00
        // to 18:00.
        dlg.grid()->on_drawn(1, 8 * 60, 18 * 60);
        d.on_ok();
        return ui::IDOK;
    };
    p->EditSchedule();
    p->CopyWeekToAllChannels();
    o.runner_.Drain();
    // Four channels less the page's own, channel 2, makes three writes.
    ASSERT_EQ(o.link_.sets.size(), 3u);
    for (uint32_t ch : {0u, 1u, 3u}) {
        SCOPED_TRACE(ch);
        _NET_DEV_RECORD stored{};
        // What was written is read back from the in-memory device, under the pair of record number
        // and channel.
        memcpy(&stored, o.link_.records[{25, ch}].data(), sizeof stored);
        EXPECT_EQ(memcmp(&stored.Week, &p->week(), sizeof stored.Week), 0);
        EXPECT_EQ(stored.PreRecord, 10 + ch);
    }
    EXPECT_EQ((o.link_.records[{25, 2}][0]), 0);  // the page's own channel waits for Save
    // The copy is reported once as a whole, not once per channel; the status text carries the
    // count of channels.
    ASSERT_EQ(o.told.size(), 1u);
    EXPECT_TRUE(o.told[0].ok());
    EXPECT_NE(p->item_text(CChooserPage::IDC_COPY_STATUS).find("3"), std::string::npos);
}

// ---- motion and blind ----------------------------------------------------------------

TEST(AreaPages, FieldsInTheirRecordsOrderAreasAndPreview) {
    Owner o;
    FourChannels(o);
    _NET_DEV_MOTION_ALARM m{};
    m.Sensitive = 3;
    // Two rectangles in use out of four places, measured against a picture of 704 by 576.
    m.Area = {704, 576, 2, 0, {{0, 0, 100, 100}, {200, 200, 300, 300}, {}, {}}};
    o.link_.Put(17, m, 0);
    _NET_DEV_HIDE_ALARM h{};
    h.Area.MaxWidth = 704;
    h.Area.MaxHeight = 576;
    o.link_.Put(19, h, 0);
    struct Case {
        uint32_t id;
        // Each page is opened through a function, so that it is not built until its turn in the
        // loop, and is handed over as the common base so one body can test both kinds.
        std::function<std::unique_ptr<CAreaAlarmPage>()> open;
        int linkage;
    } cases[] = {
        {17, [&] { return std::unique_ptr<CAreaAlarmPage>(Opened<CAlarmMotionCfgDlg>(o)); }, 0},
        {19, [&] { return std::unique_ptr<CAreaAlarmPage>(Opened<CAlarmHideCfgDlg>(o)); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Both cases share one Owner. Without clearing, the second page would find the first
        // page's send and the count of 1 would fail.
        o.link_.sets.clear();
        auto p = c.open();
        EXPECT_EQ(p->chooser_spec().linkage_type, c.linkage);
        Choose(*p, CAreaAlarmPage::IDC_SENSITIVITY, 5);
        Type(*p, CAreaAlarmPage::IDC_INTERVAL, "7");
        // Replaces whatever areas were read, two for motion and none for blind, with one rectangle
        // the size of the picture.
        p->FullScreen();
        p->Save();
        o.runner_.Drain();
        ASSERT_EQ(o.link_.sets.size(), 1u);
        // The two records are different types, so the test reads their first three 32-bit words
        // straight from the bytes. Word 0 is not checked.
        int32_t words[3];
        memcpy(words, o.link_.sets[0].bytes.data(), sizeof words);
        // Motion keeps its sensitivity second, blind its interval.
        EXPECT_EQ(words[c.id == 17 ? 1 : 2], 5);
        EXPECT_EQ(words[c.id == 17 ? 2 : 1], 7);
        _NET_DEV_AREA a;
        // The area follows the three words, at offset 3 * 4 = 12, in both records.
        memcpy(&a, o.link_.sets[0].bytes.data() + 12, sizeof a);
        EXPECT_EQ(a.Count, 1);
        EXPECT_EQ(a.Rects[0].Right, 704);
        EXPECT_EQ(a.Rects[0].Bottom, 576);
        EXPECT_EQ(a.Rects[1].Right, 0);
    }

    // Drawing areas wipes them; a refresh brings the device's back.
    o.link_.Put(17, m, 0);
    // The record was stored again just before this, because the save in the loop had left one
    // full-screen rectangle on the device instead of the original two.
    auto p = Opened<CAlarmMotionCfgDlg>(o);
    EXPECT_EQ(p->areas().GetAreas().Count, 2);
    p->DrawAreas();
    EXPECT_EQ(p->areas().GetAreas().Count, 0);
    p->Refresh();
    o.runner_.Drain();
    EXPECT_EQ(p->areas().GetAreas().Count, 2);

    // A rectangle outside the picture is refused before anything is sent.
    auto* grid = dynamic_cast<CAreaGridEditor*>(&p->areas());
    ASSERT_NE(grid, nullptr);
    // 800 is past both the width of 704 and the height of 576, so the value is out of bounds
    // whichever side this box stands for.
    grid->box(1, 2)->setValue(800);
    const size_t sent = o.link_.sets.size();
    p->Save();
    EXPECT_EQ(p->refusal().control, CAreaAlarmPage::IDC_AREA);
    EXPECT_EQ(p->refusal().low, 2);
    o.runner_.Drain();
    EXPECT_EQ(o.link_.sets.size(), sent);

    // The live picture runs while the page shows, for the chosen channel.
    o.previews.clear();
    o.window_.widget()->show();
    // Showing the window starts one preview, recorded as the pair of channel and the widget to
    // draw in. The list was cleared first, so this entry comes from the show alone.
    ASSERT_EQ(o.previews.size(), 1u);
    EXPECT_EQ(o.previews[0].first, 0u);
    EXPECT_EQ(o.previews[0].second, p->areas().video());
    p->Choose(3);
    o.runner_.Drain();
    ASSERT_EQ(o.previews.size(), 2u);
    EXPECT_EQ(o.previews[1].first, 3u);
    p->Refresh();
    o.runner_.Drain();
    EXPECT_EQ(o.previews.size(), 2u);  // a refresh keeps the picture
    p->widget()->hide();
    // Hiding the page is enough to stop the picture, even while the window around it is still
    // shown.
    EXPECT_FALSE(o.previewing);
    o.window_.widget()->hide();
}

// BadRectangle returns the zero-based index of the first bad rectangle among the first Count, or
// -1 when there is none.
TEST(AreaPages, AreaRules) {
    // Rectangle 1 ends exactly at 704 by 576 and must pass, so the limits are inclusive. Rectangle
    // 3 has no width or height.
    _NET_DEV_AREA a{
        704, 576, 4, 0x5, {{1, 1, 10, 10}, {5, 5, 704, 576}, {1, 2, 3, 4}, {9, 9, 9, 9}}};
    EXPECT_EQ(BadRectangle(a), 3);  // empty
    // With a count of 3 the empty rectangle at index 3 is out of use and no longer matters.
    a.Count = 3;
    EXPECT_EQ(BadRectangle(a), -1);
    // One past the width: 705 against 704.
    a.Rects[1].Right = 705;
    EXPECT_EQ(BadRectangle(a), 1);
    a.MaxWidth = 0;  // no reference: bounds nothing
    EXPECT_EQ(BadRectangle(a), -1);
    // The empty rectangle is mended first, so that the 4 returned below can come from the count
    // alone, which is one more than the four rectangles given.
    a.Rects[3] = {9, 9, 19, 19};
    a.Count = 5;
    EXPECT_EQ(BadRectangle(a), 4);
    // The width has to be back before SetFullScreen, which takes the size of its rectangle from
    // MaxWidth and MaxHeight.
    a.MaxWidth = 704;
    SetFullScreen(a);
    EXPECT_EQ(a.Count, 1);
    // The mask is left as it was, while the rectangles after the first are zeroed: the right side
    // of rectangle 2 was 3 and is now 0.
    EXPECT_EQ(a.RectMask, 0x5);
    EXPECT_EQ(a.Rects[0].Right, 704);
    EXPECT_EQ(a.Rects[2].Right, 0);
    ClearAreaCount(a);
    EXPECT_EQ(a.Count, 0);
    // Clearing sets the count and leaves the old coordinates in place, so code that reads an area
    // has to go by Count.
    EXPECT_EQ(a.Rects[0].Right, 704);
}

// ---- the linkage dialog ------------------------------------------------------------

TEST(Linkage, ReadsTheAlarmsLinkageAndWritesOnlyWhatChanged) {
    Owner o;
    FourChannels(o);
    _NET_DEV_ALARM_JOINT j{};
    j.AlarmType = 3;
    j.AlarmNo = 1;
    j.Process.TypeMask = 0x1 | 0x8 | 0x40000;  // bits the dialog has no control for
    j.Process.RecordChannMask[0] = 1;
    j.Process.RecordChannMask[20] = 1;  // beyond the device's channels
    j.Process.Ptzs[0] = {8, 4, {7, 7}};
    // LinkageArg folds the alarm's type and number into the one argument of the request. The save
    // has to use the same value, or it would write another alarm's linkage.
    o.link_.Put(23, j, LinkageArg(3, 1));
    auto page = Opened<CAlaramInCfgDlg>(o);
    page->Choose(1);
    o.runner_.Drain();
    // Building the dialog starts the read of its linkage; the drain after it lets the answer fill
    // the controls before they are checked.
    auto dlg = std::make_unique<CJointAlarmDlg>(o, 3, 1, page.get());
    o.runner_.Drain();
    EXPECT_EQ(dlg->item_as<QComboBox>(CJointAlarmDlg::IDC_TYPE)->currentText().toStdString(),
              GetXmlString(417));
    EXPECT_EQ(dlg->item_as<QComboBox>(CJointAlarmDlg::IDC_NUMBER)->currentText().toStdString(),
              NumberedText(864, 1));
    EXPECT_TRUE(dlg->item_as<QCheckBox>(CJointAlarmDlg::IDC_SOUND)->isChecked());
    CMutiTreeCtrl* rec = dlg->tree(CJointAlarmDlg::IDC_RECORD);
    EXPECT_EQ(rec->GetCheck(rec->topLevelItem(0)), CMutiTreeCtrl::kChecked);
    // Action 8 is none the list offers: shown by its number, kept.
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg->ptz()->cellWidget(0, 1))->currentText().toStdString(),
              config::UnlistedText(8));

    dlg->Mark(CJointAlarmDlg::IDC_OUTPUTS, 1, true);
    // The 9 typed for this row must not go out, since action 3 uses no number: No is expected as
    // 0. Action 5 in the next row does take one, and its 17 is sent.
    dlg->SetAction(1, 3);  // auto scan takes no number
    dlg->SetValue(1, "9");
    dlg->SetAction(2, 5);
    dlg->SetValue(2, "17");
    dlg->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    EXPECT_EQ(o.link_.sets[0].arg, LinkageArg(3, 1));
    const auto s = Sent<_NET_DEV_ALARM_JOINT>(o);
    EXPECT_EQ(s.AlarmType, 3);
    EXPECT_EQ(s.AlarmNo, 1);
    EXPECT_EQ(s.Process.AlarmOutMask[1], 1);
    EXPECT_EQ(s.Process.AlarmOutMask[0], 0);
    // Marking an output and setting camera actions add 0x4 and 0x20. The three bits that were
    // read, 0x40000 among them, go back untouched.
    EXPECT_EQ(uint32_t(s.Process.TypeMask), 0x1u | 0x4 | 0x8 | 0x20 | 0x40000);
    EXPECT_EQ(s.Process.RecordChannMask[0], 1);
    // The lists show four channels, so this mark had no control. It survives because the save
    // starts from the record as read and not from the controls alone.
    EXPECT_EQ(s.Process.RecordChannMask[20], 1);
    EXPECT_EQ(s.Process.Ptzs[1].Action, 3);
    EXPECT_EQ(s.Process.Ptzs[1].No, 0);
    EXPECT_EQ(s.Process.Ptzs[2].Action, 5);
    EXPECT_EQ(s.Process.Ptzs[2].No, 17);
    EXPECT_EQ(s.Process.Ptzs[0].Action, 8);  // the device's own, left as it was
    EXPECT_EQ(s.Process.Ptzs[0].Res[0], 7);
    EXPECT_EQ(dlg->controller().status().state, PageState::kSaved);
    EXPECT_EQ(dlg->StatusText(), GetXmlString(2306));

    // The device refuses: the dialog stays with the reason; a number that
    // does not fit a byte is refused before anything is sent.
    o.link_.forced[23] = {Outcome::kRefused, -7};
    dlg->Mark(CJointAlarmDlg::IDC_SNAPSHOT, 0, true);
    dlg->Save();
    o.runner_.Drain();
    EXPECT_EQ(dlg->controller().status().state, PageState::kFailed);
    EXPECT_NE(dlg->StatusText().find("-7"), std::string::npos) << dlg->StatusText();
    // After a refusal by the device Save stays on, so the operator can try again without losing
    // the changes.
    EXPECT_TRUE(dlg->item(CJointAlarmDlg::IDC_SAVE)->isEnabled());
    dlg->SetValue(2, "300");
    // Counted after the refused attempt, so the comparison below sees just what this last Save
    // does.
    const size_t sets = o.link_.sets.size();
    dlg->Save();
    EXPECT_EQ(dlg->refusal().control, CJointAlarmDlg::IDC_PTZ);
    o.runner_.Drain();
    EXPECT_EQ(o.link_.sets.size(), sets);

    // A failed read leaves Save off.
    o.link_.forced[23] = {Outcome::kNoAnswer, 0};
    dlg->Refresh();
    o.runner_.Drain();
    // A save builds on the record that was read. With no answer there is none to build on, so the
    // button is off.
    EXPECT_FALSE(dlg->item(CJointAlarmDlg::IDC_SAVE)->isEnabled());
}

// ---- snapshots -----------------------------------------------------------------------

TEST(SnapshotPages, EachPageWritesOnlyItsOwnHalf) {
    Owner o;
    FourChannels(o);
    _NET_DEV_SNAPPIC rec{};
    rec.Week = SomeWeek();
    // The fields of the two halves hold mostly different values, so one written in the wrong place
    // would show up in the checks.
    rec.TimerParam = {1, 2, 3, 50, 5, 0, {8, 9}};
    rec.AlarmParam = {0, 4, 5, 60, 10, 3, 1, 0};
    o.link_.Put(26, rec, 1);
    // Both pages are views of the same record, number 26 of channel 1, and each holds its own
    // copy. Both copies are read in the one drain below, before either page saves.
    auto timed = Opened<CTimedCaptureCfgDlg>(o);
    auto linked = Opened<CJointAlarmCpatureCfgDlg>(o);
    timed->Choose(1);
    linked->Choose(1);
    o.runner_.Drain();
    EXPECT_EQ(Selected(*timed, CTimedCaptureCfgDlg::IDC_INTERVAL), 5);
    EXPECT_EQ(Selected(*timed, CTimedCaptureCfgDlg::IDC_QUALITY), 50);

    // The alarm half changes on the device; the timed page still writes the
    // alarm half as it read it, and only its own fields of the timer half.
    Type(*linked, CJointAlarmCpatureCfgDlg::IDC_TIMES, "4");
    Check(*linked, CJointAlarmCpatureCfgDlg::IDC_EMAIL, true);
    linked->Save();
    o.runner_.Drain();
    auto l = Sent<_NET_DEV_SNAPPIC>(o);
    EXPECT_EQ(l.AlarmParam.Times, 4);
    EXPECT_EQ(l.AlarmParam.Email, 1);
    EXPECT_EQ(l.AlarmParam.PicType, 4);
    EXPECT_EQ(memcmp(&l.TimerParam, &rec.TimerParam, sizeof rec.TimerParam), 0);

    Choose(*timed, CTimedCaptureCfgDlg::IDC_QUALITY, 100);
    Choose(*timed, CTimedCaptureCfgDlg::IDC_INTERVAL, 0);
    Check(*timed, CTimedCaptureCfgDlg::IDC_FTP, true);
    timed->Save();
    o.runner_.Drain();
    auto t = Sent<_NET_DEV_SNAPPIC>(o);
    EXPECT_EQ(t.TimerParam.Quality, 100);
    EXPECT_EQ(t.TimerParam.Interval, 0);
    EXPECT_EQ(t.TimerParam.Ftp, 1);
    EXPECT_EQ(t.TimerParam.PicType, 2);
    EXPECT_EQ(t.TimerParam.Resolution, 3);
    EXPECT_EQ(t.TimerParam.Res[1], 9);
    // Compared with the record as first read: Times goes out as 3 here, not as the 4 the other
    // page has just sent.
    EXPECT_EQ(memcmp(&t.AlarmParam, &rec.AlarmParam, sizeof rec.AlarmParam), 0);
    EXPECT_EQ(memcmp(&t.Week, &rec.Week, sizeof rec.Week), 0);

    // 256 does not fit the byte: refused, never sent as 0.
    Type(*linked, CJointAlarmCpatureCfgDlg::IDC_INTERVAL, "256");
    linked->Save();
    EXPECT_EQ(linked->refusal().control, CJointAlarmCpatureCfgDlg::IDC_INTERVAL);
    EXPECT_EQ(linked->refusal().high, 255);
}

// ---- record --------------------------------------------------------------------------

TEST(RecordPage, KeepsWhatItDoesNotShowAndRefusesWhatDoesNotFit) {
    Owner o;
    FourChannels(o);
    // One stream leaves just the value 0 on offer, so the 1 in the record below is off the list.
    o.device_.Capability.StreamCount = 1;
    _NET_DEV_RECORD rec{};
    rec.StreamType = 1;  // a stream the device no longer lists
    rec.Redundancy = 1;
    rec.LockDuration = 30;
    rec.RecordBackup = 1;
    rec.SVCLevel = 2;
    rec.Res[2] = 5;
    o.link_.Put(25, rec, 0);
    auto p = Opened<CRecordCfgDlg>(o);
    // The stream is shown by its number, as not in the list.
    EXPECT_EQ(p->item_as<QComboBox>(CRecordCfgDlg::IDC_STREAM)->count(), 2);
    // Two entries: the one stream on offer and the one added for the record's own value, which is
    // the entry selected.
    EXPECT_EQ(Selected(*p, CRecordCfgDlg::IDC_STREAM), 1);
    EXPECT_TRUE(config::UnlistedChosen(p->item(CRecordCfgDlg::IDC_STREAM)));
    Type(*p, CRecordCfgDlg::IDC_POST_RECORD, "70000");
    p->Save();
    EXPECT_EQ(p->refusal().control, CRecordCfgDlg::IDC_POST_RECORD);
    EXPECT_EQ(p->refusal().high, 65535);
    Type(*p, CRecordCfgDlg::IDC_POST_RECORD, "60");
    Type(*p, CRecordCfgDlg::IDC_PACK_TIME, "300");
    p->Save();
    // Post-record now holds a good value, so the refusal has moved on to the next field that does
    // not fit.
    EXPECT_EQ(p->refusal().control, CRecordCfgDlg::IDC_PACK_TIME);
    o.runner_.Drain();
    // Covers both refused saves at once: nothing had been queued by either.
    EXPECT_TRUE(o.link_.sets.empty());
    Type(*p, CRecordCfgDlg::IDC_PACK_TIME, "45");
    Check(*p, CRecordCfgDlg::IDC_AUDIO, true);
    p->Save();
    o.runner_.Drain();
    const auto s = Sent<_NET_DEV_RECORD>(o);
    // The typed and ticked fields come first. The ones from StreamType down are as the device sent
    // them, including the stream that is not on offer.
    EXPECT_EQ(s.RecordTime, 60);
    EXPECT_EQ(s.RecPackTime, 45);
    EXPECT_EQ(s.AudioRec, 1);
    EXPECT_EQ(s.StreamType, 1);
    EXPECT_EQ(s.Redundancy, 1);
    EXPECT_EQ(s.LockDuration, 30);
    EXPECT_EQ(s.RecordBackup, 1);
    EXPECT_EQ(s.SVCLevel, 2);
    EXPECT_EQ(s.Res[2], 5);
}

// ---- encoding ------------------------------------------------------------------------

std::vector<int> Values(const ui::Window& w, int id) {
    // Collects the values stored behind the entries, not their texts, in list order. An entry
    // added for an unlisted value is included.
    std::vector<int> out;
    auto* list = w.item_as<QComboBox>(id);
    for (int i = 0; i < list->count(); ++i) out.push_back(int(list->itemData(i).toLongLong()));
    return out;
}

// Sets the resolution mask and the highest frame rate of the first two streams. Each stream has
// four bytes in either field, so the second stream starts at offset 4; later streams are left as
// they were.
void Masks(_NET_DEV_CAPABILITIES& caps, uint32_t res0, uint32_t fps0, uint32_t res1,
           uint32_t fps1) {
    memcpy(caps.Resolution, &res0, 4);
    memcpy(caps.FPS, &fps0, 4);
    memcpy(caps.Resolution + 4, &res1, 4);
    memcpy(caps.FPS + 4, &fps1, 4);
}

TEST(EncodePages, ListsOfferOnlyWhatTheDeviceSupports) {
    _NET_DEV_CAPABILITIES caps{};
    // The value offered is the position of the bit: 0x11 has bits 0 and 4, giving codecs 0 and 4,
    // and 0x9 has bits 0 and 3, giving audio codecs 0 and 3.
    caps.VideoEncType = 0x11;  // H264, H265
    caps.AudioEncType = 0x9;   // G711A, AAC
    // The first stream has resolution bits 1, 3, 12 and 14 and a highest rate of 20, so its rates
    // are 5, 10, 15 and 20. The second has bit 6 and a highest rate of 4, below the first step.
    Masks(caps, (1u << 14) | (1u << 12) | (1u << 3) | (1u << 1), 20, 1u << 6, 4);
    struct Case {
        // The pal flag changes the size shown for values 1 and 3, such as 704*576 against 704*480.
        // The values themselves stay the same.
        int stream;
        bool pal;
        std::vector<std::pair<std::string, int>> resolutions;
        std::vector<int> rates;
    } cases[] = {
        {0,
         true,
         {{"352*288", 1}, {"704*576", 3}, {"1280*720", 12}, {"1920*1080", 14}},
         {5, 10, 15, 20}},
        {0,
         false,
         {{"352*240", 1}, {"704*480", 3}, {"1280*720", 12}, {"1920*1080", 14}},
         {5, 10, 15, 20}},
        {1, true, {{"640*480", 6}}, {}},  // a highest rate below 5 offers none
        {2, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        const StreamOffer o = OfferOf(caps, c.stream, c.pal);
        EXPECT_EQ(o.resolutions, c.resolutions);
        std::vector<int> rates;
        for (const auto& r : o.frame_rates) rates.push_back(r.second);
        EXPECT_EQ(rates, c.rates);
        // The codec masks belong to the device and not to a stream, so even stream 2, with no
        // resolutions or rates, gets the full codec lists.
        EXPECT_EQ(o.codecs, (std::vector<std::pair<std::string, int>>{{"H264", 0}, {"H265", 4}}));
        EXPECT_EQ(o.audio_codecs,
                  (std::vector<std::pair<std::string, int>>{{"G711A", 0}, {"AAC", 3}}));
    }
    // The edges of the quality steps: 39 is still in the first, 40 is in the second, 100 is in the
    // third, and 101 is in none.
    EXPECT_EQ(QualityIndex(39), 0);
    EXPECT_EQ(QualityIndex(40), 1);
    EXPECT_EQ(QualityIndex(100), 2);
    EXPECT_EQ(QualityIndex(101), -1);
}

TEST(EncodePages, TabsPerStreamAndASaveChangesOnlyWhatTheOperatorChose) {
    Owner o;
    FourChannels(o);
    _CHANNEL_INFO__ channel;
    channel.ChIndex = 2;
    // The Owner is given the address of a local variable, so channel has to stay alive for as long
    // as a page may use it.
    o.channel_ = &channel;  // the channel container's page starts on its channel
    auto& caps = o.device_.Capability;
    caps.StreamCount = 2;
    caps.VideoEncType = 0x11;
    caps.AudioEncType = 0x1;
    Masks(caps, (1u << 14) | (1u << 12), 30, 1u << 6, 15);
    _NET_DEV_BASECFG ntsc{};
    // The video mode comes from a separate record, number 2, which the page reads along with the
    // encoding record. Mode 1 makes pal() false.
    ntsc.VideoMode = 1;
    o.link_.Put(2, ntsc, 2);
    _NET_DEV_ENCODECFG rec{};
    // Resolution 13 has no bit in the first stream's mask, and the second stream's rate of 12 is
    // not a multiple of 5. Both are there to test values off the lists.
    rec.Main = {2, 1, 25, 1, 50, 0, 0, 13, 40, 2, 4096, 0, 0, 0, 3, 4, 20, 22, 7, 1};
    rec.Second = {1, 0, 12, 0, 25, 0, 0, 6, 90, 3, 512, 1, 0, 0, 0, 0, 30, 31, 8, 0};
    // StreamCount is 2, so the third stream gets no tab. Its 99 shows whether the save keeps a
    // part of the record that no control stands for.
    rec.Third.BitRate = 99;
    o.link_.Put(13, rec, 2);
    auto p = Opened<CEncodeConfigDlg>(o);
    EXPECT_EQ(p->controller().arg(), 2u);
    EXPECT_FALSE(p->pal());
    ASSERT_EQ(p->streams(), 2);
    EXPECT_EQ(p->tabs()->tabText(1).toStdString(), GetXmlString(473));
    CEncodeParamDlg& main = *p->stream(0);
    EXPECT_EQ(Values(main, CEncodeParamDlg::IDC_CODEC), (std::vector<int>{0, 4}));
    // 13 is not offered: an entry of its own, after the offered ones.
    EXPECT_EQ(Values(main, CEncodeParamDlg::IDC_RESOLUTION), (std::vector<int>{12, 14, 13}));
    EXPECT_EQ(Values(main, CEncodeParamDlg::IDC_FRAME_RATE),
              (std::vector<int>{5, 10, 15, 20, 25, 30}));
    EXPECT_EQ(Selected(main, CEncodeParamDlg::IDC_RESOLUTION), 13);
    EXPECT_TRUE(config::UnlistedChosen(main.item(CEncodeParamDlg::IDC_RESOLUTION)));
    EXPECT_EQ(main.item_as<QComboBox>(CEncodeParamDlg::IDC_QUALITY)->currentIndex(), 1);  // QP 40
    EXPECT_EQ(Selected(main, CEncodeParamDlg::IDC_PROFILE), 2);
    EXPECT_FALSE(main.item(CEncodeParamDlg::IDC_HDMI)->isEnabled());  // not an encoder
    CEncodeParamDlg& second = *p->stream(1);
    EXPECT_EQ(pagetest::Shown(second, CEncodeParamDlg::IDC_FRAME_RATE), "12");  // not a step
    EXPECT_EQ(Values(second, CEncodeParamDlg::IDC_FRAME_RATE), (std::vector<int>{5, 10, 15}));

    // Nothing changed: the record goes back byte for byte.
    p->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    // The comparison covers the whole record, so resolution 13 and rate 12 must not be rounded to
    // an offered value when the operator has not touched them.
    EXPECT_EQ(memcmp(o.link_.sets[0].bytes.data(), &rec, sizeof rec), 0);

    // H265 offers MAIN alone; the choices the operator made go out, the rest stays.
    auto* codec = main.item_as<QComboBox>(CEncodeParamDlg::IDC_CODEC);
    // The choice is made step by step here, because the codec needs its own follow-up: select the
    // entry, mark the list as edited by the operator, then call OnCodecChange, which rebuilds the
    // profile list for the new codec.
    codec->setCurrentIndex(codec->findData(QVariant::fromValue<qlonglong>(4)));
    config::MarkEdited(codec);
    main.OnCodecChange();
    EXPECT_EQ(Values(main, CEncodeParamDlg::IDC_PROFILE), (std::vector<int>{1}));
    Choose(main, CEncodeParamDlg::IDC_RESOLUTION, 14);
    Choose(second, CEncodeParamDlg::IDC_FRAME_RATE, 15);
    Type(second, CEncodeParamDlg::IDC_BIT_RATE, "0");
    p->Save();
    // A bit rate of 0 is refused. This Save sends nothing, and the good value typed next goes out
    // with the other choices.
    EXPECT_EQ(p->refusal().control, CEncodeParamDlg::IDC_BIT_RATE);
    Type(second, CEncodeParamDlg::IDC_BIT_RATE, "768");
    p->Save();
    o.runner_.Drain();
    const auto s = Sent<_NET_DEV_ENCODECFG>(o);
    EXPECT_EQ(s.Main.VideoEncodeType, 4);
    // The operator did not pick this. The record had profile 2, which the new codec does not
    // offer, so the one remaining profile, 1, goes out.
    EXPECT_EQ(s.Main.EncodeLevel, 1);
    EXPECT_EQ(s.Main.ImageResolution, 14);
    EXPECT_EQ(s.Main.QPValue, 40);
    EXPECT_EQ(s.Main.GOPMode, 7);
    EXPECT_EQ(s.Main.AudioInputGain, 3);
    EXPECT_EQ(s.Second.FrameRate, 15);
    EXPECT_EQ(s.Second.BitRate, 768);
    EXPECT_EQ(s.Second.IQpValue, 30);
    EXPECT_EQ(s.Third.BitRate, 99);  // no tab: as the device sent it
}

// The editable lists of a stream (frame rate, I-frame interval): the edit
// shows the value the device sent whether the list offers it or not, a save
// the operator changed nothing in writes it back as it came, and a typed
// value is what goes out.
TEST(EncodePages, EditableListsShowTheValueSentAndWriteItBackOrAsTyped) {
    using D = CEncodeParamDlg;
    // The steps end at 30. A stream that can do 50 therefore gets the same list as one that can do
    // 30, and its rate of 50 has to be shown as text.
    const std::vector<int> k25 = {5, 10, 15, 20, 25}, k30 = {5, 10, 15, 20, 25, 30};
    const std::vector<int> kIntervals = {25, 50, 75, 100};
    struct Case {
        const char* what;
        int control;
        int stream;
        uint32_t highest;  // the stream's highest frame rate
        int32_t sent;
        std::vector<int> items;
    } cases[] = {
        {"rate 25 of a 25 fps stream", D::IDC_FRAME_RATE, 0, 25, 25, k25},
        {"rate 12, between the steps", D::IDC_FRAME_RATE, 0, 25, 12, k25},
        {"rate 50 of a 50 fps stream, past the last step", D::IDC_FRAME_RATE, 0, 50, 50, k30},
        {"no highest rate, rate 0", D::IDC_FRAME_RATE, 0, 0, 0, {}},
        {"the second stream's rate 12", D::IDC_FRAME_RATE, 1, 15, 12, {5, 10, 15}},
        {"I-frame interval 50 of the list", D::IDC_IFRAME, 0, 25, 50, kIntervals},
        {"I-frame interval 60, off the list", D::IDC_IFRAME, 0, 25, 60, kIntervals},
        {"the second stream's I-frame interval 30", D::IDC_IFRAME, 1, 15, 30, kIntervals},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Owner for every case, so that the counts of 1 and 2 sends start from zero each
        // time.
        Owner o;
        FourChannels(o);
        auto& caps = o.device_.Capability;
        caps.StreamCount = 2;
        caps.VideoEncType = 0x1;
        // The case's highest rate goes to the stream under test; the other stream gets 25.
        Masks(caps, 1u << 14, c.stream == 0 ? c.highest : 25, 1u << 6,
              c.stream == 1 ? c.highest : 25);
        _NET_DEV_ENCODECFG rec{};
        rec.Main = {1, 0, 25, 1, 50, 0, 0, 14, 40, 2, 4096, 0, 0, 0, 3, 4, 20, 22, 7, 1};
        rec.Second = {1, 0, 15, 0, 25, 0, 0, 6, 90, 2, 512, 1, 0, 0, 0, 0, 30, 31, 8, 0};
        // A reference into rec, so that setting the field below changes the record before it is
        // stored on the device.
        _NET_DEV_ENCODE_STREAM& block = c.stream == 0 ? rec.Main : rec.Second;
        (c.control == D::IDC_FRAME_RATE ? block.FrameRate : block.IframeInterval) = c.sent;
        o.link_.Put(13, rec, 0);
        auto p = Opened<CEncodeConfigDlg>(o);
        ASSERT_EQ(p->streams(), 2);
        CEncodeParamDlg& page = *p->stream(c.stream);
        auto* list = page.item_as<QComboBox>(c.control);
        // An EXPECT with a continue lets the remaining cases run when a control is not such a
        // list, and keeps the null pointer from being used. An ASSERT here would end the whole
        // test.
        EXPECT_TRUE(list && list->isEditable()) << "not an editable list";
        if (!list) continue;
        // The list holds the offered steps alone. Unlike the fixed lists, an editable one gets no
        // extra entry for an unlisted value; the edit shows it.
        EXPECT_EQ(Values(page, c.control), c.items);
        EXPECT_EQ(pagetest::Shown(page, c.control), std::to_string(c.sent));

        p->Save();
        o.runner_.Drain();
        ASSERT_EQ(o.link_.sets.size(), 1u);
        EXPECT_EQ(memcmp(o.link_.sets[0].bytes.data(), &rec, sizeof rec), 0);

        // 8 is on neither list, so it can reach the record only as typed text.
        Type(page, c.control, "8");
        p->Save();
        o.runner_.Drain();
        ASSERT_EQ(o.link_.sets.size(), 2u);
        // The expected record is the one sent by the device with a single field changed. Comparing
        // all its bytes catches any other field the save might alter.
        _NET_DEV_ENCODECFG typed = rec;
        _NET_DEV_ENCODE_STREAM& t = c.stream == 0 ? typed.Main : typed.Second;
        (c.control == D::IDC_FRAME_RATE ? t.FrameRate : t.IframeInterval) = 8;
        EXPECT_EQ(memcmp(o.link_.sets[1].bytes.data(), &typed, sizeof typed), 0);
    }
}

TEST(EncodePages, VyrDevicesHaveNoVolumeLists) {
    Owner o;
    FourChannels(o);
    // The volume lists depend on this protocol type. The capability record is otherwise set up as
    // in the tests above, apart from a single stream.
    o.device_.ProtocolType = 2;
    o.device_.Capability.StreamCount = 1;
    auto p = Opened<CEncodeConfigDlg>(o);
    ASSERT_EQ(p->streams(), 1);
    EXPECT_TRUE(p->pal());  // a zero general record reads as PAL
    for (int id : {CEncodeParamDlg::IDC_IN_GAIN, CEncodeParamDlg::IDC_OUT_GAIN}) {
        EXPECT_FALSE(p->stream(0)->item(id)->isEnabled());
        // Nothing offered; the record's value alone, by its number.
        EXPECT_EQ(p->stream(0)->item_as<QComboBox>(id)->count(), 1);
        EXPECT_TRUE(config::UnlistedChosen(p->stream(0)->item(id)));
    }
}

}  // namespace
}  // namespace pages
