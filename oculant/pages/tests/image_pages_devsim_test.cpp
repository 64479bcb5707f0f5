// The image, camera, day/night and abnormal-video pages against the
// simulated own-protocol device, through the device manager, the program's
// link and the device access API: each page loads what the device holds,
// the operator changes fields, the page writes (at once for the frame's
// live pages, with Save for the others), and the device holds the change
// with everything else as it was.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <array>
#include <cstring>

#include "avd_page.h"
#include "bodies/pt_image_analysis.h"
#include "bodies/pt_image_camera.h"
#include "camera_module_page.h"
#include "day_night_page.h"
#include "effect_record.h"
#include "image_pages.h"
#include "pages_fixture.h"
#include "pages_test_util.h"
#include "time_picker_wnd.h"

namespace pages {
namespace {

using pagetest::EffectRec;
using enum pagetest::EffectWord;

using config::PageId;
using pagetest::Bytes;
using pagetest::Check;
using pagetest::Choose;
using pagetest::Idle;
using pagetest::SaveAndReload;
using pagetest::Stored;
using pagetest::Type;

// Fixture for pages that need no live picture. Each test first puts a record into the simulated
// device, then opens one page in a shared dialog and compares what the device holds afterwards
// with what went in.
class ImagePagesDevsim : public pagetest::DevicePages {
protected:
    void SetUp() override {
        pagetest::App();
        pagetest::Texts(1);
        ManagerTest::SetUp();
        Start("sim");
        // The capability words are filled in before the first Show, which builds the dialog from
        // this device. The Ima value sets bits 0 to 18, 22, 24 and 25.
        auto& caps = device->Capability;
        caps.Ima = 0x0007FFFF | 0x03000000 | 0x00400000;
        caps.CamConfig = 2;
        caps.DayNightCap = 0x0F;
        caps.IvsCap = 0x3E;
    }
    // Drops the dialog, which was built on the fixture's env and device.
    void Close() override { container.reset(); }

    // Builds the dialog on first use and keeps it for later calls in the same test. The result is
    // null when the current page is not a Page, so callers assert on it before going on.
    template <class Page>
    Page* Show(PageId page) {
        if (!container) container = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
        container->ShowPage(page);
        return dynamic_cast<Page*>(container->CurrentPage());
    }
    std::unique_ptr<config::CRemoteDeviceParamDlg> container;
};

// Until the simulator holds a record that passes `test`.
template <class T, class F>
bool DeviceHolds(devsim::Device& dev, int32_t id, int32_t channel, F test) {
    // The outcome of the wait is not used: the record is read once more below, so a timeout comes
    // back as false if the device still lacks the change.
    ui::pump_until([&] { return test(Stored<T>(dev, id, channel)); }, 20000);
    return test(Stored<T>(dev, id, channel));
}

TEST_F(ImagePagesDevsim, FrameWritesEachChangeAndReadsItBack) {
    // Six different values on channel 1, in the order of EffectWord, so a word written to the
    // wrong place or read from another channel shows up in the checks.
    dev.set_param(10, 1, Bytes(EffectRec{0, 11, 22, 33, 44, 55}));
    _NET_DEV_CAMERACFG cam{};
    cam.CameraParam.Dis = 1;
    cam.CameraParam.WdrStreng = 64;
    dev.set_param(12, 1, Bytes(cam));
    _NET_DEV_IS_CFG is{};
    // A byte pattern in a field no control here edits, and a known number beside the coefficient
    // that will be edited; both must come back unchanged after the save.
    memset(is.struDis.vi_res, 0x22, sizeof is.struDis.vi_res);
    is.struOis.iirki[1] = 12345;
    dev.set_param(55, 1, Bytes(is));

    auto* frame = Show<CVideoEffectFrameDlg>(PageId::kVideoEffect);
    ASSERT_NE(frame, nullptr);
    frame->camera().set_change_spacing(0);
    // The stabilisation page is handed out as a pointer, unlike the other two, so it is checked
    // before the loops below use it.
    ASSERT_NE(frame->stabilisation(), nullptr);
    // The frame refuses another channel while any of its pages still loads.
    for (config::CParamPage* p : {static_cast<config::CParamPage*>(&frame->effect()),
                                  static_cast<config::CParamPage*>(&frame->camera()),
                                  static_cast<config::CParamPage*>(frame->stabilisation())})
        ASSERT_TRUE(Idle(p));
    // Moves all three pages to channel 1. The loop after it checks arg() as well as the state,
    // because a page still showing its former channel would also report kLoaded.
    frame->Choose(1);
    for (config::CParamPage* p : {static_cast<config::CParamPage*>(&frame->effect()),
                                  static_cast<config::CParamPage*>(&frame->camera()),
                                  static_cast<config::CParamPage*>(frame->stabilisation())}) {
        ASSERT_TRUE(Idle(p));
        ASSERT_EQ(p->controller().status().state, config::PageState::kLoaded);
        ASSERT_EQ(p->controller().arg(), 1u);
    }
    EXPECT_EQ(frame->effect().item_as<QSlider>(CFrontVideoInputEffectDlg::IDC_HUE)->value(), 33);

    // Moving the slider is enough to make this page write; no save call follows. The test
    // therefore polls the device until brightness is 200, then checks that neighbouring words kept
    // their loaded values.
    frame->effect().item_as<QSlider>(CFrontVideoInputEffectDlg::IDC_BRIGHT)->setValue(200);
    ASSERT_TRUE(
        (DeviceHolds<EffectRec>(dev, 10, 1, [](const auto& e) { return e[kBright] == 200; })));
    const auto effect = Stored<EffectRec>(dev, 10, 1);
    EXPECT_EQ(effect[kMode], 0);
    EXPECT_EQ(effect[kContrast], 11);
    EXPECT_EQ(effect[kSharpness], 55);

    CFrontCameraParamDlg& camera = frame->camera();
    Check(camera, CFrontCameraParamDlg::IDC_MIRROR, true);
    Choose(camera, CFrontCameraParamDlg::IDC_ISO, 32);
    // Sends the mirror and ISO edits. Waiting for ISO 32 is followed by a fresh read, where Dis
    // and WdrStreng must still hold the seeded 1 and 64.
    camera.WriteChange();
    ASSERT_TRUE((DeviceHolds<_NET_DEV_CAMERACFG>(
        dev, 12, 1, [](const auto& c) { return c.CameraParam.ISO == 32; })));
    const auto c = Stored<_NET_DEV_CAMERACFG>(dev, 12, 1);
    EXPECT_EQ(c.CameraParam.Mirror, 1);
    EXPECT_EQ(c.CameraParam.Dis, 1);
    EXPECT_EQ(c.CameraParam.WdrStreng, 64);

    CFrontCameraDisDlg* stab = frame->stabilisation();
    // The text is stored as an integer in ten-thousandths: -0.5 becomes -5000. The control
    // numbered 1 fills iirki[0], so iirki[1] must stay 12345.
    Type(*stab, CFrontCameraDisDlg::IDC_IIRKI1, "-0.5");
    Type(*stab, CFrontCameraDisDlg::IDC_TEMPERATURE, "41");
    ASSERT_TRUE(Idle(stab));
    frame->SaveStabilisation();
    // A refusal would mean the page turned the typed values down; only without one does waiting
    // for kSaved make sense.
    ASSERT_FALSE(stab->refusal());
    ASSERT_TRUE(Idle(stab));
    EXPECT_EQ(stab->controller().status().state, config::PageState::kSaved);
    const auto s = Stored<_NET_DEV_IS_CFG>(dev, 55, 1);
    EXPECT_EQ(s.struOis.iirki[0], -5000);
    EXPECT_EQ(s.struOis.iirki[1], 12345);
    EXPECT_EQ(s.struOis.tmperature, 41);
    EXPECT_EQ(memcmp(s.struDis.vi_res, is.struDis.vi_res, sizeof is.struDis.vi_res), 0);

    // Read again: the pages show what the device holds.
    for (config::CParamPage* p : {static_cast<config::CParamPage*>(&frame->effect()),
                                  static_cast<config::CParamPage*>(&frame->camera()),
                                  static_cast<config::CParamPage*>(stab)})
        ASSERT_TRUE(Idle(p));
    // Reloading replaces what the edits left in the controls, so the checks below see values that
    // have been through the device.
    frame->Refresh();
    for (config::CParamPage* p : {static_cast<config::CParamPage*>(&frame->effect()),
                                  static_cast<config::CParamPage*>(&frame->camera()),
                                  static_cast<config::CParamPage*>(stab)})
        ASSERT_TRUE(Idle(p));
    EXPECT_EQ(frame->effect().item_as<QSlider>(CFrontVideoInputEffectDlg::IDC_BRIGHT)->value(),
              200);
    EXPECT_EQ(pagetest::Selected(camera, CFrontCameraParamDlg::IDC_ISO), 32);
    EXPECT_EQ(pagetest::Text(*stab, CFrontCameraDisDlg::IDC_IIRKI1), "-0.5");
    // One slider move gives exactly one write: filling the sliders on load, changing channel and
    // refreshing must not send the record back.
    EXPECT_EQ(dev.writes_of(10), 1);

    // A channel the device does not have is refused by it.
    frame->effect().controller().Load(uint32_t(dev.channels()) + 3);
    ASSERT_TRUE(Idle(&frame->effect()));
    // After the refused load the page must not stay kLoaded with the previous channel's values,
    // and the device's failure is kept in the status answer.
    EXPECT_EQ(frame->effect().controller().status().state, config::PageState::kNotLoaded);
    EXPECT_FALSE(frame->effect().controller().status().answer.ok());
}

TEST_F(ImagePagesDevsim, CameraModuleRoundTrip) {
    _NET_DEV_CAM_CFG m{};
    // CamType, Gain and Brightness are not edited below, so they show whether the save keeps the
    // rest of the loaded record.
    m.CamType = 3;
    m.PvCamCfg.Gain = 9;
    m.PvCamCfg.Brightness = 100;
    dev.set_param(56, 0, Bytes(m));
    auto* page = Show<CCameraCfgDlg>(PageId::kCamera);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Idle(page));
    Choose(*page, CCameraCfgDlg::IDC_MODULE, 1);
    Choose(*page, CCameraCfgDlg::IDC_FOCUS_LIMIT, 14);
    Choose(*page, CCameraCfgDlg::IDC_GAMMA, 3);
    page->item_as<QSlider>(CCameraCfgDlg::IDC_CONTRAST)->setValue(250);
    SaveAndReload(page);
    const auto s = Stored<_NET_DEV_CAM_CFG>(dev, 56, 0);
    EXPECT_EQ(s.CamType, 3);
    // The module choice lands in CameraId, while CamType keeps its seeded 3.
    EXPECT_EQ(s.CameraId, 1);
    EXPECT_EQ(s.PvCamCfg.FocusNLimit, 14);
    EXPECT_EQ(s.PvCamCfg.Gamma, 3);
    EXPECT_EQ(s.PvCamCfg.Contrast, 250);
    EXPECT_EQ(s.PvCamCfg.Brightness, 100);
    EXPECT_EQ(s.PvCamCfg.Gain, 9);
    EXPECT_EQ(page->item_as<QSlider>(CCameraCfgDlg::IDC_CONTRAST)->value(), 250);
}

TEST_F(ImagePagesDevsim, DayNightRoundTrip) {
    _NET_DEV_DAYNIGHT d{};
    d.DayNightFilterType = 2;
    d.FilterLevel = 1;
    d.Segs[0] = {1, 19, 0, 23, 59};
    dev.set_param(35, 0, Bytes(d));
    auto* page = Show<CDayNightDlg>(PageId::kDayNight);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Idle(page));
    EXPECT_EQ(pagetest::Selected(*page, CDayNightDlg::IDC_LEVEL), 1);
    Choose(*page, CDayNightDlg::IDC_TYPE, 3);
    Choose(*page, CDayNightDlg::IDC_SIGNAL, 1);
    // Two periods cover one night on either side of midnight, 19:00 to 23:59 and 00:00 to 06:00;
    // the other two stay zero.
    _NET_DEV_TIME_SEG segs[4] = {{1, 19, 0, 23, 59}, {1, 0, 0, 6, 0}, {}, {}};
    page->segments().SetSegments(segs, 4);
    // click() toggles the box and emits clicked, as a real press does; setChecked would emit only
    // toggled.
    page->segments().segment(1)->check()->click();  // the second period off
    ASSERT_TRUE(page->segments().edited());
    _NET_DEV_TIME_SEG edited[4] = {};
    page->segments().GetSegments(edited, 4);
    // The final comparison uses the periods read back from the control, so an ignored click would
    // pass there unnoticed. This check makes sure the second period really changed.
    ASSERT_NE(memcmp(&edited[1], &segs[1], sizeof segs[1]), 0);
    SaveAndReload(page);
    const auto s = Stored<_NET_DEV_DAYNIGHT>(dev, 35, 0);
    EXPECT_EQ(s.DayNightFilterType, 3);
    EXPECT_EQ(s.FilterSignal, 1);
    EXPECT_EQ(s.FilterLevel, 1);
    EXPECT_EQ(memcmp(s.Segs, edited, sizeof edited), 0);
}

TEST_F(ImagePagesDevsim, AvdRoundTrip) {
    _NET_DEV_AVD_CFG a{};
    a.DetectInterval = 12;
    a.Week.Count = 1;
    a.Week.Days[0] = {1, 7, 1, {}};
    // All rules start alike, so an edit that reaches the wrong index is visible: rule 0 must still
    // have AlarmTimes 5 at the end.
    for (auto& r : a.Rules) r = {1, 2, 5, {}};
    dev.set_param(51, 1, Bytes(a));
    auto* page = Show<CIVSAVDCfgDlg>(PageId::kAvd);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Idle(page));
    // The wait before this covers the load on opening; the one after it covers channel 1, where
    // the seeded record is.
    page->Choose(1);
    ASSERT_TRUE(Idle(page));
    Check(*page, CIVSAVDCfgDlg::kChecks[2], false);
    Choose(*page, CIVSAVDCfgDlg::kLevels[4], 4);
    // This control sets the rule's own AlarmTimes, here 20 for rule 4, and not the record's
    // DetectInterval, which must remain 12.
    Choose(*page, CIVSAVDCfgDlg::kIntervals[4], 20);
    SaveAndReload(page);
    const auto s = Stored<_NET_DEV_AVD_CFG>(dev, 51, 1);
    EXPECT_EQ(s.Rules[2].Enable, 0);
    EXPECT_EQ(s.Rules[4].Level, 4);
    EXPECT_EQ(s.Rules[4].AlarmTimes, 20);
    EXPECT_EQ(s.Rules[0].AlarmTimes, 5);
    EXPECT_EQ(s.DetectInterval, 12);
    // The week schedule is compared byte for byte, since the save must carry it through untouched.
    EXPECT_EQ(memcmp(&s.Week, &a.Week, sizeof a.Week), 0);
    EXPECT_EQ(pagetest::Selected(*page, CIVSAVDCfgDlg::kIntervals[4]), 20);
}

}  // namespace
}  // namespace pages
