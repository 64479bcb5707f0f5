// The PTZ configuration page against an in-memory device: the record shown in
// its lists, a save that writes the operator's change and leaves a baud rate
// the lists do not offer as the device sent it, a failed read that shows and
// saves nothing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>

#include "page_binder.h"
#include "time_picker_wnd.h"
#include "pages_owner.h"
#include "ptz_cfg_page.h"
// The message core's PTZ records clash with the device access API's PTZ
// command record: read into a namespace.
#include "pt_codec.h"
#include "pt_encode_cfg.h"
#include "pt_image_groups.h"
namespace ptbody {
#include "bodies/pt_settings_ptz.h"
}

namespace pages {
namespace {

using pagetest::Choose;
using pagetest::Opened;
using pagetest::Owner;
using pagetest::Selected;
using R = ptbody::_NET_DEV_PTZ_CFG;
using P = CPTZCfgDlg;

R Line(int32_t baud) {
    R r{};
    r.SerialNo = 1;
    r.PtzAddr = 7;
    r.Protol = 1;
    r.BaudRate = baud;
    r.DataBit = 8;
    r.StopBit = 2;
    r.Verify = 2;
    r.FlowControl = 1;
    r.ByPassMode = 1;
    r.Res[0] = 9;  // reserved bytes go back as they came
    return r;
}

TEST(PtzCfgPage, ShowsTheRecordAndSavesOnlyTheChange) {
    Owner o;
    o.device_.Capability.EncChnCount = 2;
    o.link_.Put(33, Line(9600), 1);
    auto p = Opened<P>(o);
    p->Choose(1);
    o.runner_.Drain();
    EXPECT_EQ(Selected(*p, P::IDC_PROTOCOL), 1);
    EXPECT_EQ(Selected(*p, P::IDC_BAUD_RATE), 9600);
    EXPECT_EQ(Selected(*p, P::IDC_DATA_BITS), 8);
    EXPECT_EQ(Selected(*p, P::IDC_STOP_BITS), 2);
    EXPECT_EQ(Selected(*p, P::IDC_PARITY), 2);
    EXPECT_EQ(p->item_text(P::IDC_PTZ_ADDR), "7");
    Choose(*p, P::IDC_BAUD_RATE, 2400);
    p->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    EXPECT_EQ(o.link_.sets[0].arg, 1u);
    R want = Line(2400);
    EXPECT_EQ(memcmp(o.link_.sets[0].bytes.data(), &want, sizeof want), 0);
}

// A rate the lists do not offer: shown by its number, and a save of another change
// writes the device's own rate, never a guess.
TEST(PtzCfgPage, AnUnsettledBaudRateIsNotWritten) {
    Owner o;
    o.device_.Capability.EncChnCount = 1;
    o.link_.Put(33, Line(14400), 0);
    auto p = Opened<P>(o);
    EXPECT_EQ(Selected(*p, P::IDC_BAUD_RATE), 14400);
    EXPECT_TRUE(config::UnlistedChosen(p->item(P::IDC_BAUD_RATE)));
    Choose(*p, P::IDC_PROTOCOL, 3);
    p->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    const R got = o.link_.Last<R>();
    EXPECT_EQ(got.BaudRate, 14400);
    EXPECT_EQ(got.Protol, 3);
}

TEST(PtzCfgPage, AFailedReadShowsAndSavesNothing) {
    Owner o;
    o.device_.Capability.EncChnCount = 1;
    o.link_.forced[33] = {config::Outcome::kNoAnswer, 0};
    auto p = Opened<P>(o);
    EXPECT_FALSE(p->controller().CanSave());
    p->Save();
    o.runner_.Drain();
    EXPECT_TRUE(o.link_.sets.empty());
}

}  // namespace
}  // namespace pages

namespace pages {
namespace {

using K = ptbody::_NET_DEV_PTZ_PARKACTION_CFG;
using Q = CParkActionCfgDlg;

// Presets 1, 3 and 5 valid on channel 0; no cruises.
void Lists(Owner& o) {
    auto presets = std::make_unique<ptbody::_NET_DEV_PRESETSET_QUERY>();
    memset(presets.get(), 0, sizeof *presets);
    presets->PresetCount = 4;
    presets->Presets[0] = {1, 1, ""};
    presets->Presets[1] = {0, 2, ""};
    presets->Presets[2] = {1, 3, ""};
    presets->Presets[3] = {1, 5, ""};
    o.link_.Put(28, *presets, 0);
}

std::unique_ptr<Q> OpenedPark(Owner& o) {
    auto p = Opened<Q>(o);
    o.runner_.Drain();  // the lists, read after the record
    return p;
}

TEST(ParkActionPage, ShowsTheNumberAndSavesTheRecordUnchanged) {
    Owner o;
    o.device_.Capability.EncChnCount = 1;
    Lists(o);
    const K park{1, {}, 30, 1, 5};
    o.link_.Put(31, park, 0);
    auto p = OpenedPark(o);
    auto* numbers = p->item_as<QComboBox>(Q::IDC_NUMBER);
    ASSERT_EQ(numbers->count(), 3);
    EXPECT_EQ(numbers->currentIndex(), 2);
    EXPECT_EQ(numbers->currentText().toStdString(), "Presets 5");
    EXPECT_TRUE(numbers->isEnabled());
    p->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    EXPECT_EQ(memcmp(o.link_.sets[0].bytes.data(), &park, sizeof park), 0);
}

// A type that takes a number is refused without one; a type without a number
// writes 0.
TEST(ParkActionPage, ANumberIsNeededOnlyWhereTheTypeTakesOne) {
    Owner o;
    o.device_.Capability.EncChnCount = 1;
    Lists(o);
    o.link_.Put(31, K{1, {}, 10, 3, 0}, 0);
    auto p = OpenedPark(o);
    auto* numbers = p->item_as<QComboBox>(Q::IDC_NUMBER);
    EXPECT_FALSE(numbers->isEnabled());
    EXPECT_EQ(numbers->count(), 0);

    auto* action = p->item_as<QComboBox>(Q::IDC_ACTION);
    action->setCurrentIndex(2);  // cruise: the channel has none
    emit action->activated(2);
    config::MarkEdited(action);
    p->Save();
    o.runner_.Drain();
    EXPECT_TRUE(o.link_.sets.empty());
    EXPECT_EQ(p->refusal().control, Q::IDC_NUMBER);

    action->setCurrentIndex(1);  // preset: the first one is taken
    emit action->activated(1);
    p->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    EXPECT_EQ(o.link_.Last<K>().Action, 1);
    EXPECT_EQ(o.link_.Last<K>().No, 1);

    o.link_.Put(31, K{1, {}, 10, 1, 3}, 0);
    p->Refresh();
    o.runner_.Drain();
    o.runner_.Drain();
    action->setCurrentIndex(4);  // random scan
    emit action->activated(4);
    config::MarkEdited(action);
    p->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 2u);
    EXPECT_EQ(o.link_.Last<K>().Action, 4);
    EXPECT_EQ(o.link_.Last<K>().No, 0);
}

}  // namespace
}  // namespace pages

namespace pages {
namespace {

using T = ptbody::_NET_DEV_PTZ_TIME_TASK;
using D = CPTZTimedTaskDlg;

// Every row i of a full record: 0i:00 - 0i:30, enabled on even rows, preset 3
// (pattern 2 on row 5, auto scan on row 4).
T FullTasks() {
    T t{};
    t.Enable = 1;
    t.ParkTime = 20;
    t.TaskCount = 8;
    t.Res[2] = 4;  // reserved bytes go back as they came
    for (int i = 0; i < 8; ++i) {
        t.Tasks[i].Seg = {i % 2 == 0, uint8_t(i), 0, uint8_t(i), 30};
        t.Tasks[i].Action = i == 4 ? 3 : i == 5 ? 5 : 1;
        t.Tasks[i].No = i == 4 ? 0 : i == 5 ? 2 : 3;
    }
    return t;
}

// Channel 0: presets 1, 3, 5 and patterns 1, 2; channel 1: preset 7.
void TaskLists(Owner& o) {
    Lists(o);
    ptbody::_NET_DEV_PATTERNSET_QUERY patterns{};
    patterns.PatternCount = 2;
    patterns.Patterns[0] = {1, 1, ""};
    patterns.Patterns[1] = {1, 2, ""};
    o.link_.Put(50, patterns, 0);
    auto presets = std::make_unique<ptbody::_NET_DEV_PRESETSET_QUERY>();
    memset(presets.get(), 0, sizeof *presets);
    presets->PresetCount = 1;
    presets->Presets[0] = {1, 7, ""};
    o.link_.Put(28, *presets, 1);
}

QComboBox* Combo(D& p, int id) { return p.item_as<QComboBox>(id); }

void Pick(QComboBox* c, int index) {
    c->setCurrentIndex(index);
    emit c->activated(index);
}

std::string Time(config::CTimePickerWnd* picker) {
    uint8_t h = 0, m = 0;
    picker->GetTime(h, m);
    return std::to_string(h) + ":" + std::to_string(m);
}

// A record of three tasks on channel 1 after a full one on channel 0: the rows
// past the count show channel 1's empty rows, not channel 0's tasks. Saving
// unchanged writes the record with all eight rows and a count of 8.
TEST(TimedTaskPage, EveryRowShowsTheChannelShownAndASaveWritesEightRows) {
    Owner o;
    o.device_.Capability.EncChnCount = 2;
    TaskLists(o);
    o.link_.Put(32, FullTasks(), 0);
    T three = FullTasks();
    three.TaskCount = 3;
    for (int i = 3; i < 8; ++i) three.Tasks[i] = {};
    three.Tasks[0].No = 7;
    o.link_.Put(32, three, 1);

    auto p = Opened<D>(o);
    // The rows' controls are known by their ids and stay in their rows.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p->item(D::kRowIds[i].check), p->row(i)->check()) << i;
        EXPECT_TRUE(p->row(i)->isAncestorOf(p->item(D::kRowIds[i].start))) << i;
        EXPECT_TRUE(p->row(i)->isAncestorOf(p->item(D::kRowIds[i].end))) << i;
    }
    EXPECT_EQ(pagetest::Text(*p, D::IDC_WAIT), "20");
    EXPECT_TRUE(p->row(6)->check()->isChecked());
    EXPECT_EQ(Time(p->row(7)->start()), "7:0");
    EXPECT_EQ(Combo(*p, D::kRowIds[7].number)->currentText().toStdString(), "Presets 3");
    EXPECT_EQ(Combo(*p, D::kRowIds[5].number)->currentText().toStdString(), "Pattern 2");
    EXPECT_FALSE(Combo(*p, D::kRowIds[4].number)->isEnabled());  // auto scan: no number

    p->Choose(1);
    o.runner_.Drain();
    EXPECT_EQ(Combo(*p, D::kRowIds[0].number)->currentText().toStdString(), "Presets 7");
    EXPECT_EQ(Time(p->row(2)->end()), "2:30");
    for (int i = 3; i < 8; ++i) {
        EXPECT_FALSE(p->row(i)->check()->isChecked()) << i;
        EXPECT_EQ(Time(p->row(i)->start()), "0:0") << i;
        EXPECT_EQ(pagetest::Selected(*p, D::kRowIds[i].action), 0) << i;
        EXPECT_EQ(Combo(*p, D::kRowIds[i].number)->count(), 0) << i;
    }
    p->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    EXPECT_EQ(o.link_.sets[0].arg, 1u);
    T want = three;
    want.TaskCount = 8;
    EXPECT_EQ(memcmp(o.link_.sets[0].bytes.data(), &want, sizeof want), 0);
}

// The operator's changes go into their own rows only (a picker's arrow steps
// its own picker, rows 6 and 7 included); a type that takes a number is
// refused without one, nothing sent; a type without a number writes 0.
TEST(TimedTaskPage, WritesTheRowsChangedAndNeedsANumberWhereTheTypeTakesOne) {
    Owner o;
    o.device_.Capability.EncChnCount = 1;
    TaskLists(o);
    o.link_.Put(32, FullTasks(), 0);
    auto p = Opened<D>(o);

    // Row 6: the start's minute one up, as its arrow does.
    config::CTimePickerWnd* start6 = p->row(5)->start();
    start6->IncreaseValue();
    start6->on_changed();
    // Row 7: its end's minute one down.
    config::CTimePickerWnd* end7 = p->row(6)->end();
    end7->DecreaseValue();
    end7->on_changed();
    EXPECT_EQ(Time(p->row(5)->end()), "5:30");
    EXPECT_EQ(Time(p->row(6)->start()), "6:0");
    // Row 8: a pattern; the first pattern is taken.
    Pick(Combo(*p, D::kRowIds[7].action), 5);
    EXPECT_EQ(Combo(*p, D::kRowIds[7].number)->currentText().toStdString(), "Pattern 1");
    // Row 2: a cruise, and the channel has none.
    Pick(Combo(*p, D::kRowIds[1].action), 2);
    EXPECT_TRUE(Combo(*p, D::kRowIds[1].number)->isEnabled());
    p->Save();
    o.runner_.Drain();
    EXPECT_TRUE(o.link_.sets.empty());
    EXPECT_EQ(p->refusal().control, D::kRowIds[1].number);

    // Row 2: random scan instead; row 1 switched off.
    Pick(Combo(*p, D::kRowIds[1].action), 4);
    EXPECT_FALSE(Combo(*p, D::kRowIds[1].number)->isEnabled());
    p->row(0)->check()->click();
    p->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    T want = FullTasks();
    want.Tasks[0].Seg.Enable = 0;
    want.Tasks[1].Action = 4;
    want.Tasks[1].No = 0;
    want.Tasks[5].Seg.StartMin = 1;
    want.Tasks[6].Seg.EndMin = 29;
    want.Tasks[7].Action = 5;
    want.Tasks[7].No = 1;
    const T got = o.link_.Last<T>();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(memcmp(&got.Tasks[i], &want.Tasks[i], sizeof want.Tasks[i]), 0) << i;
    EXPECT_EQ(memcmp(&got, &want, sizeof want), 0);
}

// The lists of a channel come after its record: an answer of an older read
// (the channel left meanwhile) never fills the rows.
TEST(TimedTaskPage, AnOlderChannelsListsAreNotOffered) {
    Owner o;
    o.device_.Capability.EncChnCount = 2;
    TaskLists(o);
    o.link_.Put(32, FullTasks(), 0);
    o.link_.Put(32, FullTasks(), 1);
    auto p = std::make_unique<D>(o, &o.window_);
    p->Open();
    o.runner_.Work();
    o.runner_.Deliver();  // channel 0's record; its lists are asked
    o.runner_.Work();     // ... and read, the answer not yet back
    auto lists0 = std::move(o.runner_.completions);
    o.runner_.completions.clear();
    p->Choose(1);
    o.runner_.Drain();  // channel 1's record and lists
    for (auto& done : lists0) done();
    // Channel 1 offers preset 7 alone; its record's preset 3 shows by its number.
    EXPECT_EQ(Combo(*p, D::kRowIds[7].number)->count(), 2);
    EXPECT_EQ(Combo(*p, D::kRowIds[7].number)->currentText().toStdString(),
              config::UnlistedText(3));
    EXPECT_EQ(p->Numbers(1), std::vector<int>{7});
}

}  // namespace
}  // namespace pages
