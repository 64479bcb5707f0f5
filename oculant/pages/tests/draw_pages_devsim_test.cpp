// The drawing pages against the simulated device without pictures
// (offscreen): what a save writes when the shapes were not drawn, the
// places set by the page's own controls, the device's reference size kept,
// and the device refusing shapes outside its reference picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "bodies/pt_image_analysis.h"
#include "bodies/pt_image_camera.h"
#include "bodies/pt_settings_host.h"
#include "bodies/pt_settings_video.h"
#include "draw_pages.h"
#include "general_page.h"
#include "pages_fixture.h"
#include "pages_test_util.h"
#include "rule_pages.h"

namespace pages {
namespace {

using config::PageId;
using pagetest::Bytes;
using pagetest::Check;
using pagetest::SaveAndReload;
using pagetest::Stored;

class DrawPagesDevsim : public pagetest::DevicePages {
protected:
    void SetUp() override {
        pagetest::App();
        pagetest::Texts(1);
        ManagerTest::SetUp();
        Start("sim");
        AddDrawPages(registry);
        device->Capability.IvsCap = 0x40;  // offers the rule page
    }
    void Close() override { container.reset(); }
    template <class Page>
    Page* Show(PageId page) {
        if (!container) container = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
        container->ShowPage(page);
        auto* p = dynamic_cast<Page*>(container->CurrentPage());
        if (p) pagetest::Idle(p);
        return p;
    }
    // Whether the rule page's Add opens the rule dialog (answered with Cancel).
    // The page's own hook is back afterwards: it must not keep one that names this call's
    // local.
    static bool AddOpensTheRuleDialog(CIVSPEAOSCCfgDlg& p) {
        bool opened = false;
        auto before = std::exchange(p.run_dialog, [&](ui::Dialog&) {
            opened = true;
            return ui::IDCANCEL;
        });
        p.OnAddRule();
        p.run_dialog = std::move(before);
        return opened;
    }
    std::unique_ptr<config::CRemoteDeviceParamDlg> container;
};

// Texts that fill their field to the last byte come to the page whole and go back whole when
// another field is saved: the device's bytes after the save equal its bytes before, through
// the codecs and the device access API. A device name of 32 bytes, OSD texts of 64.
TEST_F(DrawPagesDevsim, TextsOfTheirFieldsFullWidthGoBackAsTheyCame) {
    struct Row {
        const char* name;
        PageId page;
        int32_t param;
        std::vector<char> record;
        size_t at, size;
        std::function<void(config::CParamPage&)> change;
    };
    _NET_DEV_BASECFG base{};
    base.Language = 1;
    memset(base.DevName, 'N', sizeof base.DevName);
    _NET_DEV_VENC_OSD osd{};
    for (int i = 0; i < 5; ++i) {
        osd.Texts[i].TextEnable = 1;
        // UTF-8 to the last byte: 21 three-byte characters and one ASCII letter.
        std::string text;
        for (int c = 0; c < 21; ++c) text += "\xe9\x80\x9a";
        text += char('A' + i);
        memcpy(osd.Texts[i].TextData, text.data(), sizeof osd.Texts[i].TextData);
    }
    const Row rows[] = {
        {"device name, 32 bytes", PageId::kGeneral, 2, Bytes(base),
         offsetof(_NET_DEV_BASECFG, DevName), sizeof base.DevName,
         [](config::CParamPage& p) { pagetest::Choose(p, CSysCommonDlg::IDC_RECYCLE, 1); }},
        {"OSD texts, 64 bytes each", PageId::kOsd, 15, Bytes(osd),
         offsetof(_NET_DEV_VENC_OSD, Texts), sizeof osd.Texts,
         [](config::CParamPage& p) { Check(p, CVencOSDCfgDlg::IDC_TIME, true); }},
    };
    auto check = [&](const Row& r) {
        SCOPED_TRACE(r.name);
        dev.set_param(r.param, 0, r.record);
        container.reset();
        auto* p = Show<config::CParamPage>(r.page);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->controller().status().state, config::PageState::kLoaded);
        r.change(*p);
        SaveAndReload(p);
        const std::vector<char> stored = dev.param(r.param, 0);
        ASSERT_EQ(stored.size(), r.record.size());
        EXPECT_EQ(std::string(stored.begin() + r.at, stored.begin() + r.at + r.size),
                  std::string(r.record.begin() + r.at, r.record.begin() + r.at + r.size));
    };
    for (const Row& r : rows) check(r);
}

TEST_F(DrawPagesDevsim, MaskSavedFromTheLoadedRecord) {
    _NET_DEV_VENC_OVERLAY ov{};
    ov.Color = 0x00ABCDEF;
    ov.Area.MaxWidth = 704;
    ov.Area.MaxHeight = 576;
    ov.Area.Count = 2;
    ov.Area.RectMask = 3;
    ov.Area.Rects[0] = {10, 20, 100, 200};
    ov.Area.Rects[1] = {300, 300, 704, 576};
    dev.set_param(14, 0, Bytes(ov));
    auto* p = Show<COverlayCfgDlg>(PageId::kOverlay);
    ASSERT_NE(p, nullptr);
    Check(*p, COverlayCfgDlg::IDC_ENABLE, true);
    SaveAndReload(p);
    auto s = Stored<_NET_DEV_VENC_OVERLAY>(dev, 14, 0);
    EXPECT_EQ(s.Enable, 1);
    ov.Enable = 1;
    EXPECT_EQ(0, memcmp(&s, &ov, sizeof s));  // colour, reference size and areas as loaded
    // Clear all, then Save: Count 0 with the reference size and mask as loaded.
    p->ClearAreas();
    SaveAndReload(p);
    s = Stored<_NET_DEV_VENC_OVERLAY>(dev, 14, 0);
    EXPECT_EQ(s.Area.Count, 0);
    EXPECT_EQ(s.Area.MaxWidth, 704);
    EXPECT_EQ(s.Area.RectMask, 3);
    EXPECT_EQ(s.Color, 0x00ABCDEF);
}

TEST_F(DrawPagesDevsim, OsdTextBoxPlacesItsTextAndKeepsTheReference) {
    _NET_DEV_VENC_OSD osd{};
    osd.MaxWidth = 704;
    osd.MaxHeight = 576;
    osd.DisplayAttr = 5;  // inverted, font size item 2
    osd.DisplayColor = 0x00FF0000;
    osd.TimeEnable = 1;
    osd.TimeX = 400;
    osd.TimeY = 500;
    dev.set_param(15, 0, Bytes(osd));
    auto* p = Show<CVencOSDCfgDlg>(PageId::kOsd);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->item_as<QCheckBox>(CVencOSDCfgDlg::IDC_INVERT)->isChecked());
    EXPECT_EQ(p->item_as<QComboBox>(CVencOSDCfgDlg::IDC_FONT)->currentIndex(), 2);
    // The third text's box: "TEXT2" at y 54 (reference units, before any picture).
    Check(*p, CVencOSDCfgDlg::kTextChecks[2], true);
    p->OnTextCheck(2);
    EXPECT_TRUE(p->item(CVencOSDCfgDlg::kTextEdits[2])->isEnabled());
    int x, y, w, h;
    p->draw().GetTextItemRect(2, &x, &y, &w, &h);
    EXPECT_EQ(y, 54);
    SaveAndReload(p);
    const auto s = Stored<_NET_DEV_VENC_OSD>(dev, 15, 0);
    EXPECT_EQ(s.Texts[2].TextEnable, 1);
    EXPECT_EQ(s.Texts[2].TextY, 54);
    EXPECT_EQ(s.DisplayAttr, 5);
    EXPECT_EQ(s.DisplayColor, 0x00FF0000);
    EXPECT_EQ(s.MaxWidth, 704);  // the device's reference size goes back
    EXPECT_EQ(s.TimeX, 400);     // never moved: as loaded
    // The time box moves the block to the top-left corner.
    Check(*p, CVencOSDCfgDlg::IDC_TIME, false);
    p->OnTimeOrRate();
    SaveAndReload(p);
    EXPECT_EQ(Stored<_NET_DEV_VENC_OSD>(dev, 15, 0).TimeX, 0);
    EXPECT_EQ(Stored<_NET_DEV_VENC_OSD>(dev, 15, 0).TimeEnable, 0);
}

TEST_F(DrawPagesDevsim, RulesAsTheDeviceSentThemAndShapesOutsideRefused) {
    _NET_DEV_PEAOSC_CFG cfg{};
    cfg.MaxWidth = 704;
    cfg.MaxHeight = 576;
    cfg.RuleCount = 10;  // more than the page lists
    for (int i = 0; i < 8; ++i) {
        snprintf(cfg.Rules[i].Name, sizeof cfg.Rules[i].Name, "rule %d", i);
        cfg.Rules[i].RuleType = i % 2 ? 1 : 7;
        cfg.Rules[i].Level = uint8_t(i == 3 ? 7 : 1);
    }
    cfg.DetectInterval = 9;
    dev.set_param(52, 0, Bytes(cfg));
    auto* p = Show<CIVSPEAOSCCfgDlg>(PageId::kPeaOsc);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->list()->topLevelItemCount(), 8);
    // Level 7 has no text of its own: named by its number.
    EXPECT_EQ(p->list()->topLevelItem(3)->text(1).toStdString(), "7 (not in the list)");
    EXPECT_FALSE(p->list()->topLevelItem(1)->text(2).isEmpty());
    Check(*p, CIVSPEAOSCCfgDlg::IDC_ENABLE, true);
    SaveAndReload(p);
    auto s = Stored<_NET_DEV_PEAOSC_CFG>(dev, 52, 0);
    EXPECT_EQ(s.Enable, 1);
    EXPECT_EQ(s.RuleCount, 10u);
    EXPECT_EQ(s.DetectInterval, 9);
    EXPECT_EQ(s.MaxWidth, 704);
    EXPECT_EQ(0, memcmp(s.Rules, cfg.Rules, sizeof s.Rules));
    // The page holds eight rules: a ninth add opens no dialog.
    EXPECT_FALSE(AddOpensTheRuleDialog(*p));

    // The device refuses a rule whose point lies outside its reference picture.
    cfg.RuleCount = 1;
    cfg.Rules[0].RuleType = 0;
    cfg.Rules[0].Param.Line.End = {705, 10};
    const config::Answer a =
        link->Set(container->target(), config::ParamRequest{52, 0}, &cfg, sizeof cfg);
    EXPECT_NE(a.outcome, config::Outcome::kOk);
    EXPECT_EQ(Stored<_NET_DEV_PEAOSC_CFG>(dev, 52, 0).RuleCount, 10u);
}

// A count past the rules the device sent lists those rules only, and a rule can
// still be added; the count goes back as read while nothing is edited.
TEST_F(DrawPagesDevsim, RuleCountPastTheRulesSentListsNoEmptyRows) {
    _NET_DEV_PEAOSC_CFG cfg{};
    cfg.MaxWidth = 704;
    cfg.MaxHeight = 576;
    cfg.RuleCount = 65535;
    for (int i = 0; i < 2; ++i) {
        snprintf(cfg.Rules[i].Name, sizeof cfg.Rules[i].Name, "rule %d", i);
        cfg.Rules[i].RuleType = 1;
    }
    dev.set_param(52, 0, Bytes(cfg));
    auto* p = Show<CIVSPEAOSCCfgDlg>(PageId::kPeaOsc);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->list()->topLevelItemCount(), 2);
    EXPECT_EQ(p->rule_count(), 2u);
    EXPECT_TRUE(AddOpensTheRuleDialog(*p));
    Check(*p, CIVSPEAOSCCfgDlg::IDC_ENABLE, true);
    SaveAndReload(p);
    EXPECT_EQ(Stored<_NET_DEV_PEAOSC_CFG>(dev, 52, 0).RuleCount, 65535u);
    EXPECT_EQ(p->list()->topLevelItemCount(), 2);
}

TEST_F(DrawPagesDevsim, DeviceRefusesAreasOutsideItsReference) {
    _NET_DEV_ROI roi{};
    roi.Area.MaxWidth = 704;
    roi.Area.MaxHeight = 576;
    roi.Area.Count = 1;
    roi.Area.Rects[0] = {0, 0, 705, 10};  // one unit past the right edge
    const config::Target t{id, device->LoginHandle.load(), 0};
    EXPECT_NE(link->Set(t, config::ParamRequest{16, 0}, &roi, sizeof roi).outcome,
              config::Outcome::kOk);
    roi.Area.Rects[0].Right = 704;
    EXPECT_EQ(link->Set(t, config::ParamRequest{16, 0}, &roi, sizeof roi).outcome,
              config::Outcome::kOk);
    roi.Area.Count = 5;
    EXPECT_NE(link->Set(t, config::ParamRequest{16, 0}, &roi, sizeof roi).outcome,
              config::Outcome::kOk);
}

}  // namespace
}  // namespace pages
