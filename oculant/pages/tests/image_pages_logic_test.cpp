// The image, camera, day/night and video analysis pages against an
// in-memory device, without a screen: what each page writes for a change of
// the operator (the record as the device sent it plus that change), the
// controls the device's capabilities offer, the frame's tabs and buttons,
// the stabilisation page's fixed-point numbers, and the advanced analysis
// dialog on its own block.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <array>
#include <cstring>

#include "advanced_ivs_dlg.h"
#include "avd_page.h"
#include "bodies/pt_image_camera.h"
#include "camera_module_page.h"
#include "day_night_page.h"
#include "effect_record.h"
#include "image_pages.h"
#include "pages_owner.h"
#include "pages_test_util.h"
#include "time_picker_wnd.h"
#include "video_mng_dlg.h"

namespace pages {
namespace {

using pagetest::EffectRec;
using enum pagetest::EffectWord;

using config::PageState;
using pagetest::Check;
using pagetest::Choose;
using pagetest::Opened;
using pagetest::Owner;
using pagetest::Selected;
using pagetest::Type;

// The bits 0x00200000, 0x00400000 and 0x00800000 are left out: each of them alone adds the
// stabilisation tab. A frame opened with this mask therefore has two tabs, and its defaults write
// two records, not three.
constexpr uint32_t kEveryImageControl = 0x0007FFFF | 0x03000000;

// The mode word is 1 and the five values all differ. A written 0 in the mode must then come from
// the page, and a field that was swapped or zeroed shows up in a comparison.
EffectRec Effect() { return {1, 10, 20, 30, 40, 50}; }

// CameraMode starts at 1 for the same reason as the effect record's mode. AwbMode 1 is not the
// manual mode, so a page that loads this record starts with its colour gains disabled.
_NET_DEV_CAMERACFG Camera() {
    _NET_DEV_CAMERACFG c{};
    c.CameraMode = 1;
    c.CameraParam.AwbMode = 1;
    c.CameraParam.AwbRed = 90;
    c.CameraParam.Dis = 1;  // not on the page: goes back as it came
    c.CameraParam.DisVi = 2;
    c.CameraParam.Ois = 3;
    c.CameraParam.ISO = 16;
    c.CameraParam.Gamma = 162;
    return c;
}

// A camera with two channels on an in-memory device.
void Camera2(Owner& o, uint32_t ima) {
    o.device_.Capability.EncChnCount = 2;
    o.device_.Capability.Ima = int32_t(ima);
    // Both records are stored for channel 1 only. A test that works on channel 0 and needs these
    // values puts them there itself.
    o.link_.Put(10, Effect(), 1);
    o.link_.Put(12, Camera(), 1);
}

// spacing: of the live pages' change writes (0: each change is written at
// once, so a test can count writes without waiting).
std::unique_ptr<CVideoEffectFrameDlg> OpenFrame(Owner& o, int spacing = 0) {
    // The frame is built on the owner and its window, so the owner has to outlive it. The tests
    // declare the Owner first, which destroys the frame before it.
    auto frame = std::make_unique<CVideoEffectFrameDlg>(o, &o.window_);
    frame->effect().set_change_spacing(spacing);
    frame->camera().set_change_spacing(spacing);
    frame->Open();
    // Loading is queued as jobs on the runner. Once they are drained, the pages hold their records
    // and a test can change controls straight away.
    o.runner_.Drain();
    return frame;
}

// Reads back write number i, counted from 0 over the whole test. A missing write throws from at()
// instead of reading out of bounds, and a record shorter than T leaves the rest of the result
// zero. T must be a type that may be filled by memcpy.
template <class T>
T SentAt(Owner& o, size_t i) {
    T out{};
    const auto& b = o.link_.sets.at(i).bytes;
    memcpy(&out, b.data(), std::min(sizeof out, b.size()));
    return out;
}

// A slider moved by the operator (the binder hears valueChanged).
void Slide(ui::Window& w, int id, int value) {
    auto* s = w.item_as<QSlider>(id);
    // A fatal assertion returns from this helper only; the calling test runs on.
    ASSERT_NE(s, nullptr) << id;
    // QSlider sends valueChanged only when the value really changes, so a caller has to pass a
    // value other than the one shown.
    s->setValue(value);
}

// The list of writes grows through the whole test and is read by index: 0 is the brightness
// change, 1 the camera change, 2 and 3 the defaults, and the hue change comes last. A step added
// in the middle shifts all the indexes after it.
TEST(ImageFrame, EachChangeWritesTheLoadedRecordWithIt) {
    Owner o;
    _CHANNEL_INFO__ ch{};
    // Channel 1 is where Camera2 put the records. The tests that set no channel work on channel 0.
    ch.ChIndex = 1;
    o.channel_ = &ch;
    Camera2(o, kEveryImageControl);
    auto frame = OpenFrame(o);
    CFrontVideoInputEffectDlg& effect = frame->effect();
    ASSERT_EQ(effect.controller().status().state, PageState::kLoaded);
    EXPECT_EQ(effect.controller().arg(), 1u);  // the channel container's channel
    EXPECT_EQ(effect.item_as<QSlider>(CFrontVideoInputEffectDlg::IDC_BRIGHT)->value(), 20);

    Slide(effect, CFrontVideoInputEffectDlg::IDC_BRIGHT, 200);
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    EXPECT_EQ(o.link_.sets[0].param_id, 10u);
    EXPECT_EQ(o.link_.sets[0].arg, 1u);
    const auto sent = SentAt<EffectRec>(o, 0);
    EXPECT_EQ(sent[kMode], 0);  // a change, whatever the device said
    EXPECT_EQ(sent[kBright], 200);
    EXPECT_EQ(sent[kContrast], 10);  // not zeroed
    EXPECT_EQ(sent[kSharpness], 50);
    EXPECT_EQ(o.told.size(), 1u);

    // The camera page: a list change writes, the hidden fields as loaded.
    CFrontCameraParamDlg& camera = frame->camera();
    Choose(camera, CFrontCameraParamDlg::IDC_ROTATE, 2);
    // The test calls the change write itself after choosing. The count of 2 below shows that
    // choosing and calling together make one write, not two.
    camera.WriteChange();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 2u);
    const auto cam = SentAt<_NET_DEV_CAMERACFG>(o, 1);
    EXPECT_EQ(cam.CameraMode, 0);
    EXPECT_EQ(cam.CameraParam.Rotate, 2);
    EXPECT_EQ(cam.CameraParam.AwbRed, 90);
    EXPECT_EQ(cam.CameraParam.Dis, 1);
    EXPECT_EQ(cam.CameraParam.DisVi, 2);
    EXPECT_EQ(cam.CameraParam.Ois, 3);
    EXPECT_EQ(cam.CameraParam.ISO, 16);
    // After the write the lists still show the record's own numbers, 16 and 162.
    EXPECT_EQ(Selected(camera, CFrontCameraParamDlg::IDC_ISO), 16);
    EXPECT_EQ(Selected(camera, CFrontCameraParamDlg::IDC_GAMMA), 162);

    // Defaults: mode 1 in both records; the next change writes 0 again.
    frame->WriteDefaults();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 4u);
    // The effect record goes out before the camera record.
    EXPECT_EQ(SentAt<EffectRec>(o, 2)[kMode], 1);
    EXPECT_EQ(SentAt<_NET_DEV_CAMERACFG>(o, 3).CameraMode, 1);
    Slide(effect, CFrontVideoInputEffectDlg::IDC_HUE, 77);
    o.runner_.Drain();
    EXPECT_EQ(o.link_.Last<EffectRec>()[kMode], 0);
    EXPECT_EQ(o.link_.Last<EffectRec>()[kHue], 77);
    // The next change starts from the record with the earlier edits in it: brightness is still
    // 200, not the loaded 20, and the defaults written in between have not put it back.
    EXPECT_EQ(o.link_.Last<EffectRec>()[kBright], 200);
}

// A slider dragged while its write is under way: one write more, with the
// value the operator left it at. With the spacing, changes right after a
// write wait for it to pass and go as one write.
TEST(ImageFrame, ADragMergesIntoTheNextWrite) {
    for (int spacing : {0, 100}) {
        SCOPED_TRACE(spacing);
        Owner o;
        Camera2(o, kEveryImageControl);
        // No channel is set here, so the frame loads channel 0, where Camera2 puts nothing.
        o.link_.Put(10, Effect(), 0);
        auto frame = OpenFrame(o, spacing);
        CFrontVideoInputEffectDlg& effect = frame->effect();
        // The loaded contrast is 10, so the slide to 0 is already a change and starts the first
        // write. The other 255 values arrive before the runner is drained and merge: of 256
        // changes, only 0 and 255 reach the device.
        for (int v = 0; v <= 255; ++v) Slide(effect, CFrontVideoInputEffectDlg::IDC_CONTRAST, v);
        // The slider must stay enabled while its write is pending, or the operator would lose hold
        // of it in the middle of a drag.
        EXPECT_TRUE(effect.item(CFrontVideoInputEffectDlg::IDC_CONTRAST)->isEnabled());
        o.runner_.Drain();
        if (spacing) {
            EXPECT_EQ(o.link_.sets.size(), 1u);  // the rest waits for the spacing
            // The held-back write becomes a job only after the spacing has passed, which needs the
            // event loop to run. Draining at once would find nothing to do.
            ui::pump_until([&] { return !o.runner_.jobs.empty(); }, 5000);
            o.runner_.Drain();
        }
        ASSERT_EQ(o.link_.sets.size(), 2u);
        EXPECT_EQ(SentAt<EffectRec>(o, 0)[kContrast], 0);
        EXPECT_EQ(o.link_.Last<EffectRec>()[kContrast], 255);
    }
}

// Three of the masks hold a single bit, and each of those bits is enough for the third tab.
// 0x001FFFFF has every bit below them set and still gives two tabs.
TEST(ImageFrame, CapabilitiesDecideControlsAndTabs) {
    struct Case {
        uint32_t ima;
        int tabs;
    } cases[] = {{0x00400000, 3}, {0x001FFFFF, 2}, {0x00200000, 3}, {0x00800000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ima);
        Owner o;
        Camera2(o, c.ima);
        auto frame = OpenFrame(o);
        EXPECT_EQ(frame->tabs()->count(), c.tabs);
        EXPECT_EQ(frame->stabilisation() != nullptr, c.tabs == 3);
        auto* save = frame->item(CVideoEffectFrameDlg::IDC_SAVE_STABILISATION);
        auto* defaults = frame->item(CVideoEffectFrameDlg::IDC_DEFAULTS);
        // The two buttons take turns: Save belongs to tab 2, Defaults to the others. With two tabs
        // the loop runs over 1 and 0 only, so Save has to stay hidden throughout.
        for (int tab = c.tabs - 1; tab >= 0; --tab) {
            frame->SelectTab(tab);
            // The frame is not shown in this test, so isVisible would be false for every button.
            // isHidden tells whether the button itself was hidden.
            EXPECT_EQ(!save->isHidden(), tab == 2) << tab;
            EXPECT_EQ(!defaults->isHidden(), tab != 2) << tab;
        }
        // 0x02 gates brightness, 0x4000 the white balance.
        const bool bright = c.ima & 0x02;
        EXPECT_EQ(frame->effect().item(CFrontVideoInputEffectDlg::IDC_BRIGHT)->isEnabled(), bright);
        EXPECT_EQ(frame->camera().item(CFrontCameraParamDlg::IDC_AWB_MODE)->isEnabled(),
                  (c.ima & 0x4000) != 0);
        // This control depends on none of the tested bits: it is enabled even when the mask is
        // 0x00400000 alone.
        EXPECT_TRUE(frame->camera().item(CFrontCameraParamDlg::IDC_HLC)->isEnabled());
    }
    // A Vyr SDK device has no defaults button.
    Owner o;
    o.device_.ProtocolType = 2;
    Camera2(o, kEveryImageControl);
    auto frame = OpenFrame(o);
    EXPECT_FALSE(frame->item(CVideoEffectFrameDlg::IDC_DEFAULTS)->isEnabled());
    EXPECT_TRUE(frame->item(CVideoEffectFrameDlg::IDC_REFRESH)->isEnabled());
}

// The colour gains are usable only in manual white balance.
TEST(ImageFrame, WhiteBalanceGainsFollowTheMode) {
    Owner o;
    Camera2(o, kEveryImageControl);
    // The record loads with AwbMode 1, so the gains start out disabled.
    o.link_.Put(12, Camera(), 0);
    auto frame = OpenFrame(o);
    CFrontCameraParamDlg& camera = frame->camera();
    QWidget* red = camera.item(CFrontCameraParamDlg::IDC_AWB_RED);
    EXPECT_FALSE(red->isEnabled());
    // Mode 4 is the manual one. Nothing is drained after the choice, so the gains must follow the
    // list itself and not wait for a write to finish.
    Choose(camera, CFrontCameraParamDlg::IDC_AWB_MODE, 4);
    EXPECT_TRUE(red->isEnabled());
    EXPECT_TRUE(camera.item(CFrontCameraParamDlg::IDC_AWB_BLUE)->isEnabled());
    Choose(camera, CFrontCameraParamDlg::IDC_AWB_MODE, 0);
    EXPECT_FALSE(red->isEnabled());
}

// The channel's picture runs while the frame is shown and follows the
// channel; a picture that cannot start says so, and the pages still write.
TEST(ImageFrame, PictureFollowsTheChannelAndMayBeUnavailable) {
    Owner o;
    Camera2(o, kEveryImageControl);
    // The test starts on channel 0 and moves to channel 1, so both need an effect record.
    o.link_.Put(10, Effect(), 0);
    // A child widget becomes visible only when its parent is. With the owner's window already
    // shown, showing the frame below is what starts the picture.
    o.window_.widget()->show();
    auto frame = OpenFrame(o);
    EXPECT_TRUE(o.previews.empty());  // opening starts no picture
    frame->widget()->show();
    ASSERT_EQ(o.previews.size(), 1u);
    // Each entry pairs the channel with the handle of the window that the picture is drawn in.
    EXPECT_EQ(o.previews[0].first, 0u);
    EXPECT_EQ(o.previews[0].second, frame->picture().window().handle());
    // Changing the channel while the frame is shown starts exactly one new picture and moves the
    // pages to the same channel.
    frame->Choose(1);
    o.runner_.Drain();
    ASSERT_EQ(o.previews.size(), 2u);
    EXPECT_EQ(o.previews[1].first, 1u);
    EXPECT_EQ(frame->effect().controller().arg(), 1u);
    frame->widget()->hide();
    EXPECT_FALSE(o.previewing);

    // Set while the frame is hidden, so that the start made by the next show is the one that
    // fails.
    o.preview_works = false;
    frame->Choose(0);
    o.runner_.Drain();
    frame->widget()->show();
    EXPECT_TRUE(frame->picture().unavailable());
    EXPECT_EQ(frame->picture().window().GetState(), kVideoFailed);
    Slide(frame->effect(), CFrontVideoInputEffectDlg::IDC_SATURATION, 99);
    o.runner_.Drain();
    ASSERT_FALSE(o.link_.sets.empty());
    EXPECT_EQ(o.link_.Last<EffectRec>()[kSaturation], 99);
}

// A text stands for its value times 10000, and digits after the fourth decimal are cut, not
// rounded: "0.12345" gives 1234 and "0.00019" gives 1. "0.29" has no exact binary form but must
// still give exactly 2900. The limits are those of int32_t: "214748.3647" is 2147483647, and one
// step more is out of range, while the negative side reaches one step further.
TEST(Stabilisation, FixedPointTexts) {
    struct Case {
        const char* text;
        Scaled result;
        int32_t value;
    } cases[] = {
        {"1.2345", Scaled::kOk, 12345},
        {"0.12345", Scaled::kOk, 1234},
        {"0.00019", Scaled::kOk, 1},
        {"-0.5", Scaled::kOk, -5000},
        {"+3", Scaled::kOk, 30000},
        {"0.29", Scaled::kOk, 2900},
        {"214748.3647", Scaled::kOk, INT32_MAX},
        {"-214748.3648", Scaled::kOk, INT32_MIN},
        {"214748.3648", Scaled::kOutOfRange, 0},
        {"99999999999999999999", Scaled::kOutOfRange, 0},
        {"1.2.3", Scaled::kNotDecimal, 0},
        {"a12", Scaled::kNotDecimal, 0},
        {".5", Scaled::kNotDecimal, 0},
        {"", Scaled::kNotDecimal, 0},
        {"-", Scaled::kNotDecimal, 0},
        {"4a", Scaled::kNotDecimal, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -7, so an accepted text that left the output unwritten would fail. For
        // refused texts the output is not checked.
        int32_t v = -7;
        EXPECT_EQ(ScaledFromText(c.text, &v), c.result);
        if (c.result == Scaled::kOk) {
            EXPECT_EQ(v, c.value);
        }
    }
    // The way back drops trailing zeros, and the point as well for whole numbers, but keeps
    // leading zeros after it. INT32_MIN has its own case because its positive counterpart does not
    // fit in int32_t.
    EXPECT_EQ(ScaledToText(12345), "1.2345");
    EXPECT_EQ(ScaledToText(-5000), "-0.5");
    EXPECT_EQ(ScaledToText(30000), "3");
    EXPECT_EQ(ScaledToText(INT32_MIN), "-214748.3648");
    EXPECT_EQ(ScaledToText(1), "0.0001");
}

TEST(Stabilisation, WritesTheReservedBlocksBackAndRefusesBadNumbers) {
    Owner o;
    // This bit brings the third tab; without it stabilisation() would be null.
    Camera2(o, 0x00400000);
    _NET_DEV_IS_CFG is{};
    is.struDis.vi_moving = 3;
    // Each reserved block gets its own fill byte, so a block that comes back zeroed or swapped
    // with another is noticed.
    memset(is.struDis.isp_res, 0x11, sizeof is.struDis.isp_res);
    memset(is.struDis.vi_res, 0x22, sizeof is.struDis.vi_res);
    memset(is.struOis.res, 0x33, sizeof is.struOis.res);
    is.struOis.iirki[0] = 12345;
    is.struOis.oiskct[3] = -5000;
    o.link_.Put(55, is, 0);
    auto frame = OpenFrame(o);
    CFrontCameraDisDlg* page = frame->stabilisation();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pagetest::Text(*page, CFrontCameraDisDlg::IDC_IIRKI1), "1.2345");
    // The control ids run in step with the array: IDC_OISKCT1 + n edits oiskct[n].
    EXPECT_EQ(pagetest::Text(*page, CFrontCameraDisDlg::IDC_OISKCT1 + 3), "-0.5");

    Type(*page, CFrontCameraDisDlg::IDC_OISKCT1 + 1, "1.2.3");
    frame->SaveStabilisation();
    o.runner_.Drain();
    EXPECT_EQ(page->refusal().text, CFrontCameraDisDlg::kTextNotDecimal);
    EXPECT_EQ(page->refusal().control, CFrontCameraDisDlg::IDC_OISKCT1 + 1);
    // This is a proper number, but 300000 times 10000 is 3000000000, above the int32_t limit of
    // 2147483647. The refusal names the same control with a different text.
    Type(*page, CFrontCameraDisDlg::IDC_OISKCT1 + 1, "300000");
    frame->SaveStabilisation();
    EXPECT_EQ(page->refusal().text, CFrontCameraDisDlg::kTextDecimalRange);
    Type(*page, CFrontCameraDisDlg::IDC_TEMPERATURE, "4a");
    // Correcting this field leaves the temperature as the only bad one, so the refusal has to move
    // there.
    Type(*page, CFrontCameraDisDlg::IDC_OISKCT1 + 1, "0.12345");
    frame->SaveStabilisation();
    EXPECT_EQ(page->refusal().control, CFrontCameraDisDlg::IDC_TEMPERATURE);
    // Three saves have been refused by now, and none of them wrote even the valid fields.
    EXPECT_TRUE(o.link_.sets.empty());

    Type(*page, CFrontCameraDisDlg::IDC_TEMPERATURE, "-12");
    Check(*page, CFrontCameraDisDlg::IDC_OIS, true);
    frame->SaveStabilisation();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    EXPECT_EQ(o.link_.sets[0].param_id, 55u);
    const auto sent = o.link_.Last<_NET_DEV_IS_CFG>();
    EXPECT_EQ(sent.struOis.oiskct[1], 1234);
    EXPECT_EQ(sent.struOis.oiskct[3], -5000);
    EXPECT_EQ(sent.struOis.iirki[0], 12345);
    // The temperature is a whole number and is not scaled: "-12" goes out as -12, while "0.12345"
    // in the gain goes out as 1234.
    EXPECT_EQ(sent.struOis.tmperature, -12);
    EXPECT_EQ(sent.struOis.en, 1);
    EXPECT_EQ(sent.struDis.vi_moving, 3);
    EXPECT_EQ(memcmp(sent.struDis.isp_res, is.struDis.isp_res, sizeof is.struDis.isp_res), 0);
    EXPECT_EQ(memcmp(sent.struDis.vi_res, is.struDis.vi_res, sizeof is.struDis.vi_res), 0);
    EXPECT_EQ(memcmp(sent.struOis.res, is.struOis.res, sizeof is.struOis.res), 0);

    // The defaults button writes the three records, in order.
    frame->WriteDefaults();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 4u);
    EXPECT_EQ(o.link_.sets[1].param_id, 10u);
    EXPECT_EQ(o.link_.sets[2].param_id, 12u);
    EXPECT_EQ(o.link_.sets[3].param_id, 55u);
}

TEST(CameraModule, SavesTheLoadedRecordWithTheChanges) {
    Owner o;
    o.device_.Capability.EncChnCount = 1;
    o.device_.Capability.CamConfig = 3;
    _NET_DEV_CAM_CFG m{};
    m.CamType = 7;
    m.CameraId = 2;
    m.PvCamCfg.FocusNLimit = 11;
    m.PvCamCfg.Gain = 9;
    m.PvCamCfg.Aperture = 4;
    m.PvCamCfg.CameraAddr = 5;
    m.PvCamCfg.Brightness = 200;
    o.link_.Put(56, m, 0);
    auto page = Opened<CCameraCfgDlg>(o);
    EXPECT_EQ(page->item_as<QComboBox>(CCameraCfgDlg::IDC_MODULE)->count(), 3);
    // The list shows a text for the stored number: 11 reads "7m".
    EXPECT_EQ(page->item_as<QComboBox>(CCameraCfgDlg::IDC_FOCUS_LIMIT)->currentText(), "7m");
    EXPECT_EQ(page->item_as<QSlider>(CCameraCfgDlg::IDC_BRIGHTNESS)->value(), 200);
    // The loaded AeSpot is 0, so the spot position cannot be set until the spot is switched on.
    EXPECT_FALSE(page->item(CCameraCfgDlg::IDC_SPOT_X)->isEnabled());
    Choose(*page, CCameraCfgDlg::IDC_SPOT, 1);
    EXPECT_TRUE(page->item(CCameraCfgDlg::IDC_SPOT_X)->isEnabled());
    Slide(*page, CCameraCfgDlg::IDC_SPOT_Y, 9);
    EXPECT_TRUE(o.link_.sets.empty());  // written by Save only
    page->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    const auto sent = o.link_.Last<_NET_DEV_CAM_CFG>();
    EXPECT_EQ(sent.CamType, 7);
    EXPECT_EQ(sent.CameraId, 2);
    EXPECT_EQ(sent.PvCamCfg.AeSpot, 1);
    EXPECT_EQ(sent.PvCamCfg.AeSpotPosY, 9);
    // Gain, aperture and address were not touched, so they must return as loaded and not as zeros.
    EXPECT_EQ(sent.PvCamCfg.Gain, 9);
    EXPECT_EQ(sent.PvCamCfg.Aperture, 4);
    EXPECT_EQ(sent.PvCamCfg.CameraAddr, 5);
    EXPECT_EQ(sent.PvCamCfg.Brightness, 200);
}

TEST(DayNight, TypesVisibilityAndThreshold) {
    Owner o;
    o.device_.Capability.EncChnCount = 1;
    // Bit n offers type n: 0x24 is bits 2 and 5, hence the entries 2 and 5 below.
    o.device_.Capability.DayNightCap = 0x24;
    {
        auto page = Opened<CDayNightDlg>(o);
        auto* types = page->item_as<QComboBox>(CDayNightDlg::IDC_TYPE);
        // The two offered, and the zero record's type 0 by its number.
        ASSERT_EQ(types->count(), 3);
        EXPECT_EQ(types->itemData(0).toLongLong(), 2);
        EXPECT_EQ(types->itemData(1).toLongLong(), 5);
        EXPECT_TRUE(config::UnlistedChosen(types));
    }
    // 0x3F is bits 0 to 5, so types 0 to 5 are all offered. The added bit gives type 2 its
    // threshold field.
    o.device_.Capability.DayNightCap = 0x3F | int32_t(CDayNightDlg::kThresholdBit);
    _NET_DEV_DAYNIGHT d{};
    d.DayNightFilterType = 2;
    d.IRThreshold = 40;
    d.Res[1] = 0x5A;
    d.Segs[2] = {1, 20, 0, 23, 0};
    o.link_.Put(35, d, 0);
    auto page = Opened<CDayNightDlg>(o);
    // The page is never shown here, so isVisible would always be false. isVisibleTo tells whether
    // the control would appear if the page did.
    auto shown = [&](int id) { return page->item(id)->isVisibleTo(page->widget()); };
    EXPECT_TRUE(shown(CDayNightDlg::IDC_THRESHOLD));
    EXPECT_FALSE(shown(CDayNightDlg::IDC_LEVEL));
    EXPECT_FALSE(shown(CDayNightDlg::IDC_SEGMENTS));
    Choose(*page, CDayNightDlg::IDC_TYPE, 3);
    page->ShowTypeSettings();
    EXPECT_TRUE(shown(CDayNightDlg::IDC_SEGMENTS));
    EXPECT_FALSE(shown(CDayNightDlg::IDC_THRESHOLD));
    // Each period's check box stays in its own row, known by its id.
    const int checks[] = {1499, 1406, 1500, 1501};
    for (int i = 0; i < 4; ++i) {
        config::CSegmentEditor* row = page->segments().segment(i);
        EXPECT_EQ(row->check()->parentWidget(), row) << i;
        EXPECT_EQ(page->segments().item(checks[i]), row->check()) << i;
    }

    // A threshold beyond a byte is refused, never cut to its low bits.
    Type(*page, CDayNightDlg::IDC_THRESHOLD, "300");
    page->Save();
    EXPECT_EQ(page->refusal().control, CDayNightDlg::IDC_THRESHOLD);
    EXPECT_TRUE(o.link_.sets.empty());
    Type(*page, CDayNightDlg::IDC_THRESHOLD, "255");
    page->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    const auto sent = o.link_.Last<_NET_DEV_DAYNIGHT>();
    EXPECT_EQ(sent.DayNightFilterType, 3);
    EXPECT_EQ(sent.IRThreshold, 255);
    EXPECT_EQ(sent.Res[1], 0x5A);
    EXPECT_EQ(sent.Segs[2].StartHour, 20);
}

TEST(Avd, ChangesOnlyWhatTheOperatorChanged) {
    Owner o;
    o.device_.Capability.EncChnCount = 2;
    _NET_DEV_AVD_CFG a{};
    a.Enable = 1;
    a.DetectInterval = 30;
    a.Rules[4] = {1, 2, 25, {}};  // an interval the list does not hold
    a.Rules[4].Res[0] = 0x77;
    a.Rules[1] = {0, 3, 7, {}};
    o.link_.Put(51, a, 0);
    auto page = Opened<CIVSAVDCfgDlg>(o);
    EXPECT_EQ(Selected(*page, CIVSAVDCfgDlg::kIntervals[4]), 25);  // by its number
    // 25 is not in the list, so the page adds an entry for it and selects that. This lets the
    // value survive a save.
    EXPECT_TRUE(config::UnlistedChosen(page->item(CIVSAVDCfgDlg::kIntervals[4])));
    EXPECT_EQ(Selected(*page, CIVSAVDCfgDlg::kLevels[1]), 3);
    // These two edits, the enable box and the level of rule 4, are the only differences allowed
    // between the loaded and the written record.
    Check(*page, CIVSAVDCfgDlg::IDC_ENABLE, false);
    Choose(*page, CIVSAVDCfgDlg::kLevels[4], 4);
    page->Save();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    const auto sent = o.link_.Last<_NET_DEV_AVD_CFG>();
    EXPECT_EQ(sent.Enable, 0);
    EXPECT_EQ(sent.DetectInterval, 30);
    EXPECT_EQ(sent.Rules[4].Level, 4);
    EXPECT_EQ(sent.Rules[4].AlarmTimes, 25);  // not 255
    EXPECT_EQ(sent.Rules[4].Res[0], 0x77);
    EXPECT_EQ(sent.Rules[1].AlarmTimes, 7);
}

TEST(AdvancedAnalysis, EditsItsOwnCopy) {
    // Qt needs its application object before the first widget is made, and no Owner is created in
    // this test.
    pagetest::App();
    _NET_DEV_PEAOSC_ANALYTICS in{0, 50, 1, 0, 4, 10, 90, 20, 80};
    {
        CAdvancedIVSParamDlg dlg(in, nullptr);
        // Quality 4 is the entry at index 3: the stored number is one above the list index. The
        // frame rate of 0 is not in its list and is shown as an extra entry.
        EXPECT_EQ(dlg.item_as<QComboBox>(CAdvancedIVSParamDlg::IDC_QUALITY)->currentIndex(), 3);
        EXPECT_TRUE(config::UnlistedChosen(dlg.item(CAdvancedIVSParamDlg::IDC_FPS)));
        Slide(dlg, CAdvancedIVSParamDlg::IDC_SENSITIVITY, 70);
        Slide(dlg, CAdvancedIVSParamDlg::IDC_WIDTH_MAX, 60);
        dlg.on_cancel();
        _NET_DEV_PEAOSC_ANALYTICS out{};
        dlg.GetParams(out);
        EXPECT_EQ(memcmp(&out, &in, sizeof in), 0);  // cancel changes nothing
    }
    CAdvancedIVSParamDlg dlg(in, nullptr);
    Slide(dlg, CAdvancedIVSParamDlg::IDC_SENSITIVITY, 70);
    Choose(dlg, CAdvancedIVSParamDlg::IDC_ENTER_EXIT, 1);
    dlg.on_ok();
    // The unlisted frame rate does not stop OK from being accepted.
    EXPECT_FALSE(dlg.refusal());
    _NET_DEV_PEAOSC_ANALYTICS out{};
    dlg.GetParams(out);
    EXPECT_EQ(out.IvsProSensitivity, 70);
    EXPECT_EQ(out.IvsObjEnterExitEnable, 1);
    EXPECT_EQ(out.IvsProFPS, 0);  // not chosen: as it came
    EXPECT_EQ(out.IvsProQuality, 4);
    // The 60 set in the cancelled dialog did not reach the block that this second dialog was
    // opened with.
    EXPECT_EQ(out.ObjectSizeWidthMax, 90);
}

}  // namespace
}  // namespace pages
