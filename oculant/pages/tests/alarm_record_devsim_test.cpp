// The alarm, linkage, snapshot, record and encoding pages against the
// simulated own-protocol device, through the device manager, the program's
// link and the device access API: load, change every field the page edits,
// save, read again and compare with what the device stored; what the page
// does not show stays as the device had it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <cstring>

#include "alarm_pages.h"
#include "bodies/pt_settings_alarm.h"
#include "bodies/pt_settings_schedule.h"
#include "encode_pages.h"
#include "joint_alarm_dlg.h"
#include "multi_tree.h"
#include "pages_fixture.h"
#include "pages_test_util.h"
#include "param_container.h"
#include "pt_encode_cfg.h"
#include "record_page.h"
#include "snapshot_pages.h"
#include "wait_loading_wnd.h"
#include "week_time_dlg.h"

namespace pages {
namespace {

using config::PageId;
using pagetest::Bytes;
using pagetest::Check;
using pagetest::Choose;
using pagetest::Idle;
using pagetest::SaveAndReload;
using pagetest::Stored;
using pagetest::Type;

// Keeps one container for the length of a test, made by the first Show and released in Close, so
// that a test can move from page to page as an operator would.
class AlarmRecordDevsim : public pagetest::DevicePages {
protected:
    void SetUp() override {
        pagetest::App();
        pagetest::Texts(1);
        ManagerTest::SetUp();
        Start("sim");
        // What this camera reports beside the recorder's capabilities.
        auto& caps = device->Capability;
        // Two inputs and two outputs, so that index 1 exists and the tests can work on an item
        // other than the first.
        caps.AlarmInCount = 2;
        caps.AlarmOutCount = 2;
        caps.VideoEncType = 0x11;
        caps.AudioEncType = 0x3;
        // The bit number is the resolution value: bit 14 of the first entry is what lets the
        // encoding test choose resolution 14 for the main stream.
        const uint32_t res[2] = {(1u << 14) | (1u << 12), 1u << 6};
        const uint32_t fps[2] = {30, 15};
        memcpy(caps.Resolution, res, sizeof res);
        memcpy(caps.FPS, fps, sizeof fps);
    }
    void Close() override { container.reset(); }

    template <class Page>
    Page* Show(PageId page) {
        // The container is made here and not in SetUp, so it first sees the device with the
        // capabilities already changed.
        if (!container) container = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
        container->ShowPage(page);
        // The cast gives null if another page came up, which is why the tests assert the pointer
        // before they use it.
        auto* p = dynamic_cast<Page*>(container->CurrentPage());
        if (p) Idle(p);
        return p;
    }
    // Chooses an item as the operator does and waits for its record.
    static void Pick(CChooserPage* p, int index) {
        p->Choose(index);
        ASSERT_TRUE(Idle(p));
        // Makes sure the loaded record is the one picked, since the edits that follow would
        // otherwise go to another item. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_EQ(p->controller().arg(), uint32_t(index));
    }
    // The week editor as the operator uses it: a segment drawn on Tuesday's
    // line, OK.
    static void DrawTuesday(CChooserPage* p) {
        // Replaces the modal run of the dialog, so the test plays the operator and no window waits
        // for input. The cast to a reference throws if a different dialog is opened.
        p->run_dialog = [](ui::Dialog& d) {
            auto& dlg = dynamic_cast<config::CWeekTimeDlg&>(d);
            // Day 2, with times in minutes from midnight: 9 * 60 = 540 is 09:00 and 17 * 60 + 30 =
            // 1050 is 17:30. ExpectTuesday looks for the same values split into hours and minutes.
            dlg.grid()->on_drawn(2, 9 * 60, 17 * 60 + 30);
            dlg.on_ok();
            return ui::IDOK;
        };
        p->EditSchedule();
        // Shows that the page took over the drawn week; it is not on the device until the page is
        // saved.
        ASSERT_TRUE(p->week_edited());
    }
    static void ExpectTuesday(const _NET_DEV_SCHED_WEEK& w) {
        // The stored week has eight day entries even though only one was drawn on, and the entry
        // with day id 2 lies at index 2.
        EXPECT_EQ(w.Count, 8u);
        EXPECT_EQ(w.Days[2].DayId, 2);
        EXPECT_EQ(w.Days[2].Segs[0].Enable, 1);
        EXPECT_EQ(w.Days[2].Segs[0].StartHour, 9);
        EXPECT_EQ(w.Days[2].Segs[0].EndHour, 17);
        EXPECT_EQ(w.Days[2].Segs[0].EndMin, 30);
    }

    std::unique_ptr<config::CRemoteDeviceParamDlg> container;
};

TEST_F(AlarmRecordDevsim, AlarmInputAndItsLinkage) {
    _NET_DEV_ALARMIN_ALARM in{};
    strcpy(in.Name, "door");
    in.AlarmInNo = 1;
    in.AlarmInterval = 5;
    // The record is placed in the simulated device before the page is shown, so that the page has
    // something distinct to load for input 1.
    dev.set_param(20, 1, Bytes(in));
    auto* p = Show<CAlaramInCfgDlg>(PageId::kAlarmIn);
    ASSERT_NE(p, nullptr);
    Pick(p, 1);
    EXPECT_EQ(pagetest::Text(*p, CAlaramInCfgDlg::IDC_NAME), "door");
    Check(*p, CAlaramInCfgDlg::IDC_ENABLE, true);
    Type(*p, CAlaramInCfgDlg::IDC_NAME, "rear door");
    Choose(*p, CAlaramInCfgDlg::IDC_TYPE, 1);
    // 70000 does not fit in 16 bits, where it would come back as 4464, so this also checks the
    // width of the field on the whole way to the device.
    Type(*p, CAlaramInCfgDlg::IDC_INTERVAL, "70000");
    DrawTuesday(p);
    SaveAndReload(p);
    const auto s = Stored<_NET_DEV_ALARMIN_ALARM>(dev, 20, 1);
    EXPECT_EQ(s.AlarmInNo, 1);
    EXPECT_EQ(s.Enable, 1);
    EXPECT_STREQ(s.Name, "rear door");
    EXPECT_EQ(s.InputType, 1);
    EXPECT_EQ(s.AlarmInterval, 70000);
    ExpectTuesday(s.Week);
    EXPECT_EQ(pagetest::Text(*p, CAlaramInCfgDlg::IDC_NAME), "rear door");
    EXPECT_EQ(Stored<_NET_DEV_ALARMIN_ALARM>(dev, 20, 0).Name[0], 0);  // input 0 untouched

    // The linkage of input 1 (alarm type 3), as the page opens it.
    _NET_DEV_ALARM_JOINT j{};
    j.AlarmType = 3;
    j.AlarmNo = 1;
    j.Process.TypeMask = 0x8;  // a bit no control shows
    // A value the test never edits; it has to come back unchanged after the save below.
    j.Process.Ptzs[3].Res[1] = 9;
    // The linkage is stored under an argument made of alarm type and number, and the checks below
    // read it with the same LinkageArg(3, 1).
    dev.set_param(23, int32_t(LinkageArg(3, 1)), Bytes(j));
    bool saved = false;
    std::string shown;
    // Capturing by reference works because the dialog runs inside OpenLinkage, while saved and
    // shown are still in scope.
    p->run_dialog = [&](ui::Dialog& d) {
        auto& dlg = dynamic_cast<CJointAlarmDlg&>(d);
        // The answers arrive through the event loop, so the test has to pump it until the
        // controller is idle before it looks at or changes anything.
        ui::pump_until([&] { return !dlg.controller().Busy(); }, 20000);
        EXPECT_EQ(dlg.controller().status().state, config::PageState::kLoaded);
        dlg.item_as<QCheckBox>(CJointAlarmDlg::IDC_SOUND)->click();
        dlg.Mark(CJointAlarmDlg::IDC_RECORD, 2, true);
        dlg.Mark(CJointAlarmDlg::IDC_OUTPUTS, 1, true);
        dlg.Mark(CJointAlarmDlg::IDC_SNAPSHOT, 3, true);
        dlg.SetAction(0, 1);
        dlg.SetValue(0, "12");
        dlg.Save();
        ui::pump_until([&] { return !dlg.controller().Busy(); }, 20000);
        // The outcome is carried out of the dialog, so that the check after OpenLinkage can print
        // the status text if the save failed.
        saved = dlg.controller().status().state == config::PageState::kSaved;
        shown = dlg.StatusText();
        // Reads the record again, so the tick checked below comes from the device and is not just
        // left over from the click.
        dlg.Refresh();
        ui::pump_until([&] { return !dlg.controller().Busy(); }, 20000);
        EXPECT_TRUE(dlg.item_as<QCheckBox>(CJointAlarmDlg::IDC_SOUND)->isChecked());
        // Leaving with cancel does not undo the save, which had already reached the device.
        return ui::IDCANCEL;
    };
    p->OpenLinkage();
    EXPECT_TRUE(saved) << shown;
    const auto l = Stored<_NET_DEV_ALARM_JOINT>(dev, 23, int32_t(LinkageArg(3, 1)));
    EXPECT_EQ(l.AlarmType, 3);
    EXPECT_EQ(l.AlarmNo, 1);
    // The mask started as 0x8. Sound, record, output, snapshot and PTZ action add five more bits,
    // which makes 0x3F, with the unshown bit still set.
    EXPECT_EQ(uint32_t(l.Process.TypeMask), 0x1u | 0x2 | 0x4 | 0x8 | 0x10 | 0x20);
    EXPECT_EQ(l.Process.RecordChannMask[2], 1);
    EXPECT_EQ(l.Process.AlarmOutMask[1], 1);
    EXPECT_EQ(l.Process.SnapChannMask[3], 1);
    EXPECT_EQ(l.Process.Ptzs[0].Action, 1);
    EXPECT_EQ(l.Process.Ptzs[0].No, 12);
    EXPECT_EQ(l.Process.Ptzs[3].Res[1], 9);

    // A refused linkage save: the dialog says why, keeps the operator's
    // marks and can save again.
    p->run_dialog = [&](ui::Dialog& d) {
        auto& dlg = dynamic_cast<CJointAlarmDlg&>(d);
        ui::pump_until([&] { return !dlg.controller().Busy(); }, 20000);
        // The error is set only after the load has finished, so it hits the save and not the
        // reading of the record.
        dev.set_error(23, -7);
        dlg.Mark(CJointAlarmDlg::IDC_RECORD, 0, true);
        dlg.Save();
        ui::pump_until([&] { return !dlg.controller().Busy(); }, 20000);
        EXPECT_EQ(dlg.controller().status().state, config::PageState::kFailed);
        EXPECT_NE(dlg.StatusText().find("-7"), std::string::npos) << dlg.StatusText();
        // The mark on the first channel must survive the refusal, so the operator does not have to
        // enter it again.
        CMutiTreeCtrl* t = dlg.tree(CJointAlarmDlg::IDC_RECORD);
        EXPECT_EQ(t->GetCheck(t->topLevelItem(0)), CMutiTreeCtrl::kChecked);
        EXPECT_TRUE(dlg.item(CJointAlarmDlg::IDC_SAVE)->isEnabled());
        // Cleared before the dialog closes, so later requests for this parameter are answered
        // normally.
        dev.set_error(23, 0);
        return ui::IDCANCEL;
    };
    p->OpenLinkage();
    // Channel 0 was marked only in the refused save, so a 0 here shows that nothing of it was
    // stored.
    EXPECT_EQ(
        Stored<_NET_DEV_ALARM_JOINT>(dev, 23, int32_t(LinkageArg(3, 1))).Process.RecordChannMask[0],
        0);
}

TEST_F(AlarmRecordDevsim, AlarmOutputAndVideoLoss) {
    _NET_DEV_ALARMOUTCFG out{};
    // The number is not edited by the test, so finding 1 again later shows that the page passed it
    // through.
    out.AlarmOutNo = 1;
    dev.set_param(21, 1, Bytes(out));
    auto* o = Show<CAlarmOutCfgDlg>(PageId::kAlarmOut);
    ASSERT_NE(o, nullptr);
    Pick(o, 1);
    Check(*o, CAlarmOutCfgDlg::IDC_ENABLE, true);
    Type(*o, CAlarmOutCfgDlg::IDC_NAME, "siren");
    Type(*o, CAlarmOutCfgDlg::IDC_DELAY, "15");
    DrawTuesday(o);
    SaveAndReload(o);
    const auto so = Stored<_NET_DEV_ALARMOUTCFG>(dev, 21, 1);
    EXPECT_EQ(so.AlarmOutNo, 1);
    EXPECT_EQ(so.Enable, 1);
    EXPECT_STREQ(so.Name, "siren");
    EXPECT_EQ(so.OutDelay, 15);
    ExpectTuesday(so.Week);

    // Video loss of channel 2, its schedule copied to every other channel.
    _NET_DEV_LOST_ALARM lost{};
    lost.AlarmInterval = 3;
    // All four channels start with interval 3 and disabled, which makes it visible later whether
    // the copy changed more than the schedule.
    for (int ch = 0; ch < 4; ++ch) dev.set_param(18, ch, Bytes(lost));
    auto* v = Show<CAlarmLostCfgDlg>(PageId::kVideoLoss);
    ASSERT_NE(v, nullptr);
    Pick(v, 2);
    Check(*v, CAlarmLostCfgDlg::IDC_ENABLE, true);
    Type(*v, CAlarmLostCfgDlg::IDC_INTERVAL, "40");
    DrawTuesday(v);
    SaveAndReload(v);
    const auto sl = Stored<_NET_DEV_LOST_ALARM>(dev, 18, 2);
    EXPECT_EQ(sl.Enable, 1);
    EXPECT_EQ(sl.AlarmInterval, 40);
    ExpectTuesday(sl.Week);
    v->CopyWeekToAllChannels();
    QWidget* copied = v->item(CChooserPage::IDC_COPY_STATUS);
    // The copy has no result to wait on here; its status widget becoming visible marks the end.
    // The wait can also run out, so the assertion below tests the widget again.
    ui::pump_until([&] { return !copied->isHidden(); }, 20000);
    ASSERT_FALSE(copied->isHidden());
    EXPECT_TRUE(container->popup().success());
    // Channel 2 is left out because it is the source of the copy.
    for (int ch : {0, 1, 3}) {
        SCOPED_TRACE(ch);
        const auto c = Stored<_NET_DEV_LOST_ALARM>(dev, 18, ch);
        // The schedule must match byte for byte, while the interval stays 3 and not 40, and the
        // channel stays disabled although channel 2 was enabled.
        EXPECT_EQ(memcmp(&c.Week, &sl.Week, sizeof c.Week), 0);
        EXPECT_EQ(c.AlarmInterval, 3);
        EXPECT_EQ(c.Enable, 0);
    }
}

TEST_F(AlarmRecordDevsim, MotionAndBlind) {
    _NET_DEV_MOTION_ALARM m{};
    m.Sensitive = 2;
    // A picture of 704 by 576 with one area in use, from 10,10 to 100,100. The test adds a second
    // area and expects this first one to remain.
    m.Area = {704, 576, 1, 0x1, {{10, 10, 100, 100}, {}, {}, {}}};
    dev.set_param(17, 1, Bytes(m));
    auto* p = Show<CAlarmMotionCfgDlg>(PageId::kMotion);
    ASSERT_NE(p, nullptr);
    Pick(p, 1);
    Check(*p, CAreaAlarmPage::IDC_ENABLE, true);
    Choose(*p, CAreaAlarmPage::IDC_SENSITIVITY, 4);
    Type(*p, CAreaAlarmPage::IDC_INTERVAL, "8");
    // The pointer form of the cast gives null if the page uses another kind of area editor, and
    // the assertion stops the test there.
    auto* grid = dynamic_cast<CAreaGridEditor*>(&p->areas());
    ASSERT_NE(grid, nullptr);
    grid->count()->setValue(2);
    // s / 2 is an integer division: boxes 0 and 1 get 200 and boxes 2 and 3 get 300, so the new
    // area runs from 200,200 to 300,300.
    for (int s = 0; s < 4; ++s) grid->box(1, s)->setValue(200 + 100 * (s / 2));
    DrawTuesday(p);
    SaveAndReload(p);
    const auto s = Stored<_NET_DEV_MOTION_ALARM>(dev, 17, 1);
    EXPECT_EQ(s.Enable, 1);
    EXPECT_EQ(s.Sensitive, 4);
    EXPECT_EQ(s.AlarmInterval, 8);
    EXPECT_EQ(s.Area.Count, 2);
    // The mask stays as it was seeded although the count has gone from 1 to 2.
    EXPECT_EQ(s.Area.RectMask, 0x1);
    EXPECT_EQ(s.Area.Rects[0].Right, 100);
    EXPECT_EQ(s.Area.Rects[1].Left, 200);
    EXPECT_EQ(s.Area.Rects[1].Bottom, 300);
    ExpectTuesday(s.Week);
    EXPECT_EQ(p->areas().GetAreas().Count, 2);

    _NET_DEV_HIDE_ALARM h{};
    // Starts with no area at all, so the one found after the save can only come from FullScreen.
    h.Area = {704, 576, 0, 0, {}};
    dev.set_param(19, 0, Bytes(h));
    auto* b = Show<CAlarmHideCfgDlg>(PageId::kVideoBlind);
    ASSERT_NE(b, nullptr);
    Choose(*b, CAreaAlarmPage::IDC_SENSITIVITY, 1);
    Type(*b, CAreaAlarmPage::IDC_INTERVAL, "6");
    b->FullScreen();
    SaveAndReload(b);
    const auto sb = Stored<_NET_DEV_HIDE_ALARM>(dev, 19, 0);
    EXPECT_EQ(sb.Sensitive, 1);
    EXPECT_EQ(sb.AlarmInterval, 6);
    EXPECT_EQ(sb.Area.Count, 1);
    // The full-screen area takes its right and bottom edges from the picture size in the record.
    EXPECT_EQ(sb.Area.Rects[0].Right, 704);
    EXPECT_EQ(sb.Area.Rects[0].Bottom, 576);
}

TEST_F(AlarmRecordDevsim, SnapshotsAndRecord) {
    _NET_DEV_SNAPPIC snap{};
    // The picture type 1 and the reserved bytes 4 and 5 are edited by neither page and are looked
    // for again at the end, like the picture type 6 and resolution 7 of the alarm half.
    snap.TimerParam = {0, 1, 2, 10, 3, 0, {4, 5}};
    snap.AlarmParam = {0, 6, 7, 20, 1, 1, 0, 0};
    dev.set_param(26, 2, Bytes(snap));
    auto* t = Show<CTimedCaptureCfgDlg>(PageId::kTimedSnapshot);
    ASSERT_NE(t, nullptr);
    Pick(t, 2);
    Check(*t, CTimedCaptureCfgDlg::IDC_ENABLE, true);
    // Choose takes the value and not the row: quality 80 is at row 79 of a list that begins with
    // 1.
    Choose(*t, CTimedCaptureCfgDlg::IDC_QUALITY, 80);
    Choose(*t, CTimedCaptureCfgDlg::IDC_INTERVAL, 30);
    Check(*t, CTimedCaptureCfgDlg::IDC_FTP, true);
    DrawTuesday(t);
    // The timed page is saved before the linked page is shown, so the linked page loads a record
    // that already holds these changes and must carry them through its own save.
    SaveAndReload(t);
    auto* l = Show<CJointAlarmCpatureCfgDlg>(PageId::kLinkedSnapshot);
    ASSERT_NE(l, nullptr);
    Pick(l, 2);
    Check(*l, CJointAlarmCpatureCfgDlg::IDC_ENABLE, true);
    Choose(*l, CJointAlarmCpatureCfgDlg::IDC_QUALITY, 1);
    // The upper end of the range the field accepts.
    Type(*l, CJointAlarmCpatureCfgDlg::IDC_INTERVAL, "255");
    Type(*l, CJointAlarmCpatureCfgDlg::IDC_TIMES, "6");
    Check(*l, CJointAlarmCpatureCfgDlg::IDC_FTP, true);
    Check(*l, CJointAlarmCpatureCfgDlg::IDC_EMAIL, true);
    SaveAndReload(l);
    // One stored record answers for both pages, so a page that overwrote the other's half would
    // fail here.
    const auto s = Stored<_NET_DEV_SNAPPIC>(dev, 26, 2);
    EXPECT_EQ(s.TimerParam.Enable, 1);
    EXPECT_EQ(s.TimerParam.Quality, 80);
    EXPECT_EQ(s.TimerParam.Interval, 30);
    EXPECT_EQ(s.TimerParam.Ftp, 1);
    EXPECT_EQ(s.TimerParam.PicType, 1);
    EXPECT_EQ(s.TimerParam.Res[1], 5);
    ExpectTuesday(s.Week);  // the linked page wrote the week the timed page saved
    EXPECT_EQ(s.AlarmParam.Enable, 1);
    EXPECT_EQ(s.AlarmParam.Quality, 1);
    EXPECT_EQ(s.AlarmParam.Interval, 255);
    EXPECT_EQ(s.AlarmParam.Times, 6);
    EXPECT_EQ(s.AlarmParam.Ftp, 1);
    EXPECT_EQ(s.AlarmParam.Email, 1);
    EXPECT_EQ(s.AlarmParam.PicType, 6);
    EXPECT_EQ(s.AlarmParam.Resolution, 7);

    _NET_DEV_RECORD rec{};
    // These four values are not edited below. They differ from the zeros of the rest of the
    // record, so losing one in the save would show.
    rec.Redundancy = 1;
    rec.LockDuration = 9;
    rec.SVCLevel = 1;
    rec.Res[0] = 3;
    dev.set_param(25, 1, Bytes(rec));
    auto* r = Show<CRecordCfgDlg>(PageId::kRecord);
    ASSERT_NE(r, nullptr);
    Pick(r, 1);
    Choose(*r, CRecordCfgDlg::IDC_STREAM, 1);
    Type(*r, CRecordCfgDlg::IDC_PRE_RECORD, "5");
    Type(*r, CRecordCfgDlg::IDC_POST_RECORD, "30");
    Type(*r, CRecordCfgDlg::IDC_PACK_TIME, "60");
    Check(*r, CRecordCfgDlg::IDC_AUTO_COVER, true);
    Check(*r, CRecordCfgDlg::IDC_AUDIO, true);
    Check(*r, CRecordCfgDlg::IDC_TIMED, true);
    DrawTuesday(r);
    SaveAndReload(r);
    const auto sr = Stored<_NET_DEV_RECORD>(dev, 25, 1);
    EXPECT_EQ(sr.StreamType, 1);
    EXPECT_EQ(sr.PreRecord, 5);
    EXPECT_EQ(sr.RecordTime, 30);
    EXPECT_EQ(sr.RecPackTime, 60);
    EXPECT_EQ(sr.AutoCover, 1);
    EXPECT_EQ(sr.AudioRec, 1);
    EXPECT_EQ(sr.EnableWeek, 1);
    ExpectTuesday(sr.Week);
    EXPECT_EQ(sr.Redundancy, 1);
    EXPECT_EQ(sr.LockDuration, 9);
    EXPECT_EQ(sr.SVCLevel, 1);
    EXPECT_EQ(sr.Res[0], 3);
}

TEST_F(AlarmRecordDevsim, Encoding) {
    _NET_DEV_ENCODECFG rec{};
    rec.Main = {0, 0, 25, 0, 50, 0, 0, 12, 20, 1, 2048, 0, 0, 0, 0, 0, 20, 22, 5, 0};
    rec.Second = {1, 0, 10, 0, 25, 0, 0, 6, 90, 2, 512, 0, 0, 0, 0, 0, 30, 31, 6, 0};
    // The page offers two streams, so the third has no controls and its bit rate of 77 must come
    // back untouched.
    rec.Third.BitRate = 77;
    dev.set_param(13, 0, Bytes(rec));
    auto* p = Show<CEncodeConfigDlg>(PageId::kEncoding);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->streams(), 2);
    CEncodeParamDlg& main = *p->stream(0);
    Choose(main, CEncodeParamDlg::IDC_PROFILE, 1);
    Choose(main, CEncodeParamDlg::IDC_STREAM_TYPE, 1);
    Choose(main, CEncodeParamDlg::IDC_FRAME_RATE, 15);
    Type(main, CEncodeParamDlg::IDC_IFRAME, "75");
    Choose(main, CEncodeParamDlg::IDC_RESOLUTION, 14);
    Choose(main, CEncodeParamDlg::IDC_RATE_TYPE, 2);
    // The handler runs right after the rate type is chosen and before quality and bit rate are
    // entered, so those entries are made with the new type in effect.
    main.OnRateTypeChange();
    Choose(main, CEncodeParamDlg::IDC_QUALITY, 79);
    Type(main, CEncodeParamDlg::IDC_BIT_RATE, "4096");
    Choose(main, CEncodeParamDlg::IDC_AUDIO_INPUT, 1);
    Choose(main, CEncodeParamDlg::IDC_AUDIO_CODEC, 1);
    Choose(main, CEncodeParamDlg::IDC_IN_GAIN, 5);
    Choose(main, CEncodeParamDlg::IDC_OUT_GAIN, 10);
    Choose(main, CEncodeParamDlg::IDC_DENOISE, 1);
    CEncodeParamDlg& second = *p->stream(1);
    Choose(second, CEncodeParamDlg::IDC_CODEC, 4);
    // The codec is changed and its handler run before the rate type and the two QP values are set.
    second.OnCodecChange();
    Choose(second, CEncodeParamDlg::IDC_RATE_TYPE, 3);
    second.OnRateTypeChange();
    Type(second, CEncodeParamDlg::IDC_IQP, "28");
    Type(second, CEncodeParamDlg::IDC_PQP, "30");
    SaveAndReload(p);
    const auto s = Stored<_NET_DEV_ENCODECFG>(dev, 13, 0);
    EXPECT_EQ(s.Main.EncodeLevel, 1);
    EXPECT_EQ(s.Main.StreamMixType, 1);
    EXPECT_EQ(s.Main.FrameRate, 15);
    EXPECT_EQ(s.Main.IframeInterval, 75);
    EXPECT_EQ(s.Main.ImageResolution, 14);
    EXPECT_EQ(s.Main.BitRateType, 2);
    EXPECT_EQ(s.Main.QPValue, 79);
    EXPECT_EQ(s.Main.BitRate, 4096);
    EXPECT_EQ(s.Main.AudioInputMode, 1);
    EXPECT_EQ(s.Main.AudioEncodeType, 1);
    EXPECT_EQ(s.Main.AudioInputGain, 5);
    EXPECT_EQ(s.Main.AudioOutputGain, 10);
    EXPECT_EQ(s.Main.AudioDenoise, 1);
    // Comes from the seeded record; no step above sets it.
    EXPECT_EQ(s.Main.GOPMode, 5);
    EXPECT_EQ(s.Second.VideoEncodeType, 4);
    EXPECT_EQ(s.Second.EncodeLevel, 1);
    EXPECT_EQ(s.Second.BitRateType, 3);
    EXPECT_EQ(s.Second.IQpValue, 28);
    EXPECT_EQ(s.Second.PQpValue, 30);
    // Still the seeded 512: changing the rate type to 3 and typing the QP values leaves the bit
    // rate alone.
    EXPECT_EQ(s.Second.BitRate, 512);
    EXPECT_EQ(s.Third.BitRate, 77);
    // After the reload the list shows the stored resolution, so the way back from the device to
    // the control is checked as well.
    EXPECT_EQ(pagetest::Selected(*p->stream(0), CEncodeParamDlg::IDC_RESOLUTION), 14);
}

}  // namespace
}  // namespace pages
