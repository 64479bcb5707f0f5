// The perimeter and trip-wire rule page (52) and its rule dialog: the page
// lists up to eight rules and keeps them, the schedule and the analysis
// block as the page's copy until Save; the rule dialog edits one rule and
// draws its trip wire or polygon over the channel's live picture.
#pragma once

#include <functional>
#include <memory>

#include "chooser_page.h"
#include "draw_wnd.h"
#include "pt_image_analysis.h"

class QButtonGroup;
class QComboBox;
class QTreeWidget;

namespace pages {

// The trip-wire part of the rule dialog: the crossing direction.
class CPEAOSCTripWireRuleDlg : public ui::Window {
public:
    enum : int { IDC_BOTH = 1836, IDC_LEFT_RIGHT = 1837, IDC_RIGHT_LEFT = 1838 };
    CPEAOSCTripWireRuleDlg(int type, const _NET_DEV_PEAOSC_LINE* line, ui::Window* parent);
    int type() const { return type_; }
    void GetDirection(_NET_DEV_PEAOSC_LINE& line) const;
    void SetDirection(int cross);

private:
    int type_;
    QButtonGroup* group_ = nullptr;
};

// The polygon part: the number of sides, the perimeter mode, the loitering time.
class CPEAOSCPerimeterRuleCfgDlg : public ui::Window {
public:
    enum : int { IDC_TRIANGLE = 1845, IDC_MODE = 1842, IDC_DURATION = 1048 };
    // sides(n) replaces the drawn polygon by the regular one of n sides.
    CPEAOSCPerimeterRuleCfgDlg(int type, const _NET_DEV_PEAOSC_POLYGON* polygon,
                               std::function<void(int)> sides, ui::Window* parent);
    int type() const { return type_; }
    void OnSidesRadio(int n);
    void GetPerimeterMode(_NET_DEV_PEAOSC_POLYGON& polygon) const;
    void GetLoiterDuration(_NET_DEV_PEAOSC_POLYGON& polygon) const;

private:
    int type_;
    std::function<void(int)> sides_;
    QButtonGroup* sides_group_ = nullptr;
    QButtonGroup* mode_group_ = nullptr;
};

class CAddPEAOSCRuleDlg : public ui::Dialog {
public:
    enum : int {
        IDC_ENABLE = 1242,
        IDC_NAME = 1048,
        IDC_LEVEL = 1032,
        IDC_TYPE = 1033,
        IDC_PICTURE = 2105,
        IDC_SUB = 1863,
    };
    // An existing rule (edited on a copy) or a new one (rule null).
    CAddPEAOSCRuleDlg(config::ParamOwner& owner, uint32_t channel, const _NET_DEV_PEAOSC_RULE* rule,
                      int ref_w, int ref_h, ui::Window* parent);
    ~CAddPEAOSCRuleDlg() override;

    void GetRule(_NET_DEV_PEAOSC_RULE& out) const { out = rule_; }
    void SetPolygonSides(int n);
    void OnRuleTypeChange();
    // Chooses the rule type by its value (the list's item data).
    void ChooseType(int type);
    liveview::CDrawPEAOSCWndEx& draw() { return *draw_; }
    ui::Window* sub() const { return sub_.get(); }
    void on_ok() override;

private:
    int SelectedType() const;
    config::ParamOwner& owner_;
    uint32_t channel_;
    bool is_new_;
    _NET_DEV_PEAOSC_RULE rule_{};
    int ref_w_, ref_h_;
    std::unique_ptr<liveview::CDrawPEAOSCWndEx> draw_;
    std::unique_ptr<ui::Window> sub_;
    QWidget* sub_place_ = nullptr;
};

// How the page's advanced button edits the analysis block: the analysis
// parameters dialog (CAdvancedIVSParamDlg); the button is greyed while none is set.
using AnalysisEditor = std::function<bool(_NET_DEV_PEAOSC_ANALYTICS& values, ui::Window* parent)>;
AnalysisEditor& AdvancedAnalysisEditor();

class CIVSPEAOSCCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1242,
        IDC_SCENE = 1033,
        IDC_LEVEL = 1073,
        IDC_SCHEDULE = 1829,
        IDC_RULES = 1830,
        IDC_ADD = 1832,
        IDC_ADVANCED = 2098,
        IDC_REFRESH = 1,
        IDC_SAVE = 2
    };
    static constexpr int kMaxRules = 8;
    CIVSPEAOSCCfgDlg(config::ParamOwner& owner, ui::Window* parent);

    void OnAddRule();
    void OnRuleDblClk(int row);
    void OnAdvanced();
    uint32_t rule_count() const { return count_; }
    const _NET_DEV_PEAOSC_RULE& rule(int i) const { return rules_[i]; }
    QTreeWidget* list() const { return list_; }
    // The rule dialog of the last add or edit while it is open (tests).
    CAddPEAOSCRuleDlg* open_rule() const { return open_rule_; }

protected:
    void ShowMore(const config::RecordBytes& record) override;
    config::Refusal CollectOwn(config::RecordBytes& record) override;
    void StatusMore(bool usable) override;

private:
    void ShowRow(int i);
    int RunRule(CAddPEAOSCRuleDlg& dlg);
    QTreeWidget* list_ = nullptr;
    _NET_DEV_PEAOSC_RULE rules_[kMaxRules] = {};
    uint32_t count_ = 0;  // the rules the record holds (at most 8)
    int ref_w_ = 0, ref_h_ = 0;
    _NET_DEV_PEAOSC_ANALYTICS analytics_{};
    bool rules_edited_ = false, analytics_edited_ = false;
    CAddPEAOSCRuleDlg* open_rule_ = nullptr;
};

}  // namespace pages
