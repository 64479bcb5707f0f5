// The PTZ configuration page against an in-memory device: the record shown in
// its lists, a save that writes the operator's change and leaves a baud rate
// the lists do not offer as the device sent it, a failed read that shows and
// saves nothing.
#include <gtest/gtest.h>

#include <QComboBox>

#include "page_binder.h"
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

// A rate the lists do not offer: no selection, and a save of another change
// writes the device's own rate, never a guess.
TEST(PtzCfgPage, AnUnsettledBaudRateIsNotWritten) {
    Owner o;
    o.device_.Capability.EncChnCount = 1;
    o.link_.Put(33, Line(14400), 0);
    auto p = Opened<P>(o);
    EXPECT_EQ(Selected(*p, P::IDC_BAUD_RATE), -1);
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
