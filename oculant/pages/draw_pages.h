// The pages that draw over the channel's live picture: video masking (14),
// the on-screen display layout (15) and the region of interest (16); and the
// area editor over the area drawing window, which the motion and blind pages
// use too. Each page previews its channel while it is shown, hands its
// drawing object to that preview, and writes what was drawn into the record
// as loaded (the reference size and every untouched field go back as read).
#pragma once

#include <array>
#include <memory>

#include "area_editor.h"
#include "chooser_page.h"
#include "draw_wnd.h"
#include "pt_settings_video.h"

class QPushButton;

namespace pages {

// The area editor over the area drawing window: the live picture with the
// areas drawn and dragged with the mouse.
class CAreaDrawEditor : public ui::Window, public AreaEditor {
public:
    static constexpr int kPictureW = 352, kPictureH = 288;
    explicit CAreaDrawEditor(ui::Window* parent);

    ui::Window& window() override { return *this; }
    HWND video() override { return draw_->handle(); }
    void SetAreas(const _NET_DEV_AREA& area) override;
    _NET_DEV_AREA GetAreas() const override;
    void EnableEdit(bool on) override;
    void ClearAreas() override;
    void SetFullScreenArea() override;
    bool edited() const override { return draw_->Edited(); }
    void SetHandOver(std::function<void(CDrawVideoDCBase*)> hand_over) override;
    liveview::CDrawRectWndEx& draw() { return *draw_; }

private:
    std::unique_ptr<liveview::CDrawRectWndEx> draw_;
    bool edit_ = false;
};

// A page that previews its channel in a picture window while it is shown.
class CPreviewPage : public CChooserPage {
public:
    ~CPreviewPage() override;

protected:
    CPreviewPage(config::ParamOwner& owner, ui::Window* parent, const ChooserSpec& spec);
    // The picture window and its drawing window (the hand-over goes to the preview).
    void WatchPreview(HWND picture, liveview::CDrawWndBase* draw);
    void ShowMore(const config::RecordBytes&) override;

private:
    void Preview(bool on);
    HWND picture_ = nullptr;
    bool previewing_ = false;
    uint32_t preview_channel_ = 0;
};

struct DrawAreaSpec {
    ChooserSpec chooser;
    uint32_t area_offset;
    int draw_check;    // the draw-mode check box (not stored)
    int clear_button;  // removes every area
    int picture;       // control id of the picture
};

// Masks and regions of interest: up to four areas of the record's area block.
class CDrawAreaPage : public CPreviewPage {
public:
    static constexpr int kTextDraw = 755, kTextClear = 756, kTextBadArea = 2508;
    CAreaDrawEditor& areas() { return *areas_; }
    // The draw-mode check: the mouse draws and moves areas while it is set.
    void SetDrawMode(bool on);
    void ClearAreas();

protected:
    CDrawAreaPage(config::ParamOwner& owner, ui::Window* parent, const DrawAreaSpec& spec);
    void ShowMore(const config::RecordBytes& record) override;
    config::Refusal CollectOwn(config::RecordBytes& record) override;
    void StatusMore(bool usable) override;
    std::string RefusalLine(const config::Refusal& refusal) const override;
    QWidget* RefusalControl(const config::Refusal& refusal) const override;

private:
    DrawAreaSpec dspec_;
    std::unique_ptr<CAreaDrawEditor> areas_;
};

class COverlayCfgDlg : public CDrawAreaPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1530,
        IDC_DRAW = 1528,
        IDC_CLEAR = 1529,
        IDC_PICTURE = 1527,
        IDC_REFRESH = 1,
        IDC_SAVE = 2
    };
    COverlayCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

class CROICfgDlg : public CDrawAreaPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1516,
        IDC_QP = 1040,
        IDC_DRAW = 1517,
        IDC_CLEAR = 1515,
        IDC_PICTURE = 1514,
        IDC_REFRESH = 1,
        IDC_SAVE = 2
    };
    CROICfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

// The on-screen texts: the time block, five free texts, their colours and
// places (dragged on the picture).
class CVencOSDCfgDlg : public CPreviewPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_RATE = 1507,
        IDC_INVERT = 1508,
        IDC_FONT = 1033,
        IDC_COLOR = 1506,
        IDC_TIME = 1509,
        IDC_WEEK = 1514,
        IDC_DATE_FORMAT = 1034,
        IDC_HOUR_TYPE = 1035,
        IDC_PICTURE = 1692,
        IDC_REFRESH = 1,
        IDC_SAVE = 2
    };
    static constexpr std::array<int, 5> kTextChecks{1510, 1093, 1511, 1512, 1513};
    static constexpr std::array<int, 5> kTextEdits{1054, 1059, 1064, 1069, 1074};
    static constexpr std::array<int, 5> kTextColors{1515, 1516, 1517, 1518, 1519};

    CVencOSDCfgDlg(config::ParamOwner& owner, ui::Window* parent);
    liveview::CDrawOSDWndEx& draw() { return *draw_; }
    // The box of text i (0..4) was clicked; the time or rate box was clicked.
    void OnTextCheck(int i);
    void OnTimeOrRate();
    // A colour picked for the time block (-1) or text i, as 0x00RRGGBB.
    void PickColour(int item, uint32_t rgb);

protected:
    void ShowMore(const config::RecordBytes& record) override;
    config::Refusal CollectOwn(config::RecordBytes& record) override;
    void StatusMore(bool usable) override;

private:
    void ShowColour(int item);
    void EnableText(int i, bool on);
    std::unique_ptr<liveview::CDrawOSDWndEx> draw_;
    uint32_t colours_[6] = {};  // the time block's, then the texts' (0x00RRGGBB)
    bool colour_edited_[6] = {};
    bool attr_edited_ = false;
};

// Registers the pages of the masking, OSD, region-of-interest and rule
// entries, and makes the motion and blind pages draw their areas on the picture.
void AddDrawPages(config::PageRegistry& registry);

}  // namespace pages
