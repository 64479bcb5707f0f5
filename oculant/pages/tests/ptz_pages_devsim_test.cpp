// The PTZ timed tasks page against the simulated own-protocol device, through
// the manager, the program's link, the real worker and the message codecs:
// load a channel, change the switch, the waiting time and a task row, save,
// read again and compare with what the device stored.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>

#include "pages_fixture.h"
#include "pages_test_util.h"
#include "param_container.h"
#include "ptz_cfg_page.h"
#include "time_picker_wnd.h"
#include "ui/ui_window.h"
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

using config::PageId;
using pagetest::Bytes;
using pagetest::Idle;
using pagetest::Stored;
using T = ptbody::_NET_DEV_PTZ_TIME_TASK;
using D = CPTZTimedTaskDlg;

class PtzPagesDevsim : public pagetest::DevicePages {
protected:
    void SetUp() override {
        pagetest::App();
        pagetest::Texts(1);
        ManagerTest::SetUp();
        Start("dome");
        device->Capability.DevType = 4;  // a dome: its tree offers the timed tasks
    }
    void Close() override { container.reset(); }
    std::unique_ptr<config::CRemoteDeviceParamDlg> container;
};

TEST_F(PtzPagesDevsim, TimedTaskPageRoundTrip) {
    // Channel 1: presets 2 and 4, pattern 1; two tasks stored.
    auto presets = std::make_unique<ptbody::_NET_DEV_PRESETSET_QUERY>();
    memset(presets.get(), 0, sizeof *presets);
    presets->PresetCount = 2;
    presets->Presets[0] = {1, 2, "door"};
    presets->Presets[1] = {1, 4, "gate"};
    dev.set_param(28, 1, Bytes(*presets));
    ptbody::_NET_DEV_PATTERNSET_QUERY patterns{};
    patterns.PatternCount = 1;
    patterns.Patterns[0] = {1, 1, ""};
    dev.set_param(50, 1, Bytes(patterns));
    T stored{};
    stored.Enable = 1;
    stored.ParkTime = 15;
    stored.TaskCount = 2;
    stored.Tasks[0] = {{1, 8, 0, 12, 0}, 1, 4};
    stored.Tasks[1] = {{0, 22, 30, 23, 59}, 3, 0};
    dev.set_param(32, 1, Bytes(stored));

    container = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
    ASSERT_TRUE(container->ShowPage(PageId::kPtzTimedTask));
    auto* p = dynamic_cast<D*>(container->CurrentPage());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Idle(p));
    p->Choose(1);
    ASSERT_TRUE(Idle(p));
    auto* number0 = p->item_as<QComboBox>(D::kRowIds[0].number);
    ui::pump_until([&] { return number0->count() == 2; }, 20000);
    ASSERT_EQ(number0->count(), 2);
    EXPECT_EQ(number0->currentText().toStdString(), "Presets 4");
    EXPECT_TRUE(p->row(0)->check()->isChecked());
    EXPECT_EQ(pagetest::Selected(*p, D::kRowIds[1].action), 3);

    pagetest::Check(*p, D::IDC_ENABLE, false);
    pagetest::Type(*p, D::IDC_WAIT, "45");
    // Row 3: on, 06:15 - 07:45, pattern 1.
    config::CSegmentEditor* row3 = p->row(2);
    row3->check()->click();
    row3->start()->SetTime(6, 15);
    row3->end()->SetTime(7, 45);
    row3->on_changed();
    auto* action3 = p->item_as<QComboBox>(D::kRowIds[2].action);
    action3->setCurrentIndex(5);
    emit action3->activated(5);
    pagetest::SaveAndReload(p);

    const T got = Stored<T>(dev, 32, 1);
    EXPECT_EQ(got.Enable, 0);
    EXPECT_EQ(got.ParkTime, 45);
    EXPECT_EQ(got.TaskCount, 8u);
    EXPECT_EQ(memcmp(&got.Tasks[0], &stored.Tasks[0], sizeof stored.Tasks[0]), 0);
    EXPECT_EQ(memcmp(&got.Tasks[1], &stored.Tasks[1], sizeof stored.Tasks[1]), 0);
    const ptbody::_NET_DEV_PTZ_TASK row3_want{{1, 6, 15, 7, 45}, 5, 1};
    EXPECT_EQ(memcmp(&got.Tasks[2], &row3_want, sizeof row3_want), 0);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(got.Tasks[i].Seg.Enable, 0) << i;
    // Read back into the page.
    EXPECT_TRUE(p->row(0)->check()->isChecked());
    EXPECT_TRUE(p->row(2)->check()->isChecked());
    EXPECT_EQ(pagetest::Selected(*p, D::kRowIds[2].action), 5);
    EXPECT_EQ(pagetest::Text(*p, D::IDC_WAIT), "45");
    // Channel 0 was never written.
    EXPECT_EQ(Stored<T>(dev, 32, 0).TaskCount, 0u);
}

}  // namespace
}  // namespace pages
