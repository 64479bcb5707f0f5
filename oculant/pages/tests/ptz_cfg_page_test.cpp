// The PTZ configuration page against an in-memory device: the record shown in
// its lists, a save that writes the operator's change and leaves a baud rate
// the lists do not offer as the device sent it, a failed read that shows and
// saves nothing.
#include <gtest/gtest.h>

#include "pages_owner.h"
#include "ptz_cfg_page.h"
// The message core's PTZ records clash with the device access API's PTZ
// command record: read into a namespace.
#include "pt_codec.h"
#include "pt_encode_cfg.h"
namespace ptbody {
#include "bodies/pt_control_ptz_encode.h"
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
