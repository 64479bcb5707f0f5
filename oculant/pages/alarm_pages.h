// The alarm pages of the device container: alarm inputs (parameter 20, by
// input), alarm outputs (21, by output), video loss (18), motion (17) and
// blind detection (19) by channel. Each: a chooser, an enable check, its
// fields, the weekly schedule (week editor), the linkage dialog (not for
// outputs); the channel pages copy their schedule to every channel.
//
// Motion and blind draw their detection areas over the channel's live
// video: the page runs the preview while it is shown and edits the areas
// through an AreaEditor (area_editor.h).
#pragma once

#include <memory>

#include "area_editor.h"
#include "chooser_page.h"

namespace pages {

class CAlaramInCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_INPUT = 1415,
        IDC_ENABLE = 1416,
        IDC_NAME = 1048,
        IDC_TYPE = 1417,
        IDC_INTERVAL = 1049,
        IDC_SET_TIME = 1418,
        IDC_LINKAGE = 1776,
        IDC_REFRESH = 1443,
        IDC_SAVE = 1444,
    };
    CAlaramInCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

class CAlarmOutCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_OUTPUT = 1032,
        IDC_ENABLE = 1242,
        IDC_NAME = 1048,
        IDC_DELAY = 1053,
        IDC_SET_TIME = 1418,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CAlarmOutCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

class CAlarmLostCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1242,
        IDC_INTERVAL = 1048,
        IDC_SET_TIME = 1418,
        IDC_LINKAGE = 1419,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CAlarmLostCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

// Motion (17) and blind (19): the same page over two records that differ in
// the order of their interval and sensitivity.
class CAreaAlarmPage : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1242,
        IDC_SENSITIVITY = 1033,
        IDC_INTERVAL = 1048,
        IDC_DRAW_MODE = 2114,  // radio pair: 0 draw areas (2114), 1 full screen (2115)
        IDC_CLEAR = 1515,
        IDC_AREA = 1538,
        IDC_SET_TIME = 1418,
        IDC_LINKAGE = 1419,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    AreaEditor& areas() const { return *areas_; }
    // The drawing mode commands.
    void DrawAreas();
    void FullScreen();
    void ClearAreas();
    int draw_mode() const { return draw_mode_; }
    ~CAreaAlarmPage() override;

protected:
    CAreaAlarmPage(config::ParamOwner& owner, ui::Window* parent, const ChooserSpec& spec,
                   uint32_t area_offset);
    void ShowMore(const config::RecordBytes& record) override;
    config::Refusal CollectOwn(config::RecordBytes& record) override;
    void StatusMore(bool usable) override;
    std::string RefusalLine(const config::Refusal& refusal) const override;
    QWidget* RefusalControl(const config::Refusal& refusal) const override;

private:
    void Preview(bool on);
    uint32_t area_offset_;
    std::unique_ptr<AreaEditor> areas_;
    int draw_mode_ = 0;
    bool previewing_ = false;
    uint32_t preview_channel_ = 0;
    QObject* visibility_ = nullptr;
};

class CAlarmMotionCfgDlg : public CAreaAlarmPage {
public:
    CAlarmMotionCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

class CAlarmHideCfgDlg : public CAreaAlarmPage {
public:
    CAlarmHideCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

}  // namespace pages
