// The live-view windows over the grid logic (preview_grid.h): the grid
// CVideoMngDlg with its 64 panes CVideoPViewDlg, each with its video window
// CVideoWnd into which the device manager's streams draw, the preview tool
// bar CDlgPviewToolbar along the bottom and the split chooser CSplitDlg.
// The windows hold no state of their own beyond what they draw: every click
// goes to CPreviewGrid and every change of the grid is drawn again (Sync).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <QFont>
#include <QString>

#include "preview_grid.h"
#include "ui/ui_window.h"

class QAbstractButton;
class QPainter;
class QRect;
class CDraw3DDomeCtrl;
class CTimeCtrl;
class CMyMenu;

namespace liveview {

class CVideoMngDlg;

// A state text drawn in a video window: centred, wrapped, in the largest pixel size from
// 18 down to 9 at which it fits the window (less a small margin); one that does not fit even
// then is one line cut at its end. The 64-pane layout leaves panes of about 100 x 40 pixels.
struct PaneText {
    QFont font;
    QString text;
    int flags = 0;
};
PaneText FitPaneText(const QFont& base, const QRect& window, const QString& text);
// Draws `text` into `window` as the video windows do (black on the painter's background).
void DrawPaneText(QPainter& painter, const QRect& window, const QString& text);

// Pictures of a stream when one plays, else the neutral background with the
// state's text.
class CVideoWnd : public ui::Window {
public:
    explicit CVideoWnd(ui::Window* parent);
    void SetState(int state);
    int GetState() const { return state_; }
    // For a stream that says nothing of its pictures (a page's picture): a window
    // started (kVideoStarted) that has been given no picture `ms` later says so
    // (kVideoNoVideo's text) until one comes. 0: never (the grid's panes, whose
    // model says it).
    void SayWhenNoPictureComes(int ms) { no_picture_ms_ = ms; }
    // It says so now.
    bool SaysNoPicture() const { return no_picture_; }
    void on_paint(QPainter& painter) override;
    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

private:
    enum : int { kNoPictureTimer = 1 };
    int state_ = kVideoIdle;
    int no_picture_ms_ = 0;
    uint64_t pictures_at_start_ = 0;
    bool no_picture_ = false;
};

class CVideoPViewDlg : public ui::Window {
public:
    enum : int {
        IDC_TITLE = 1001,
        IDC_CLOSE = 1033,
        IDC_SOUND = 1031,
        IDC_RECORD = 1049,
        IDC_CAPTURE = 1050
    };
    CVideoPViewDlg(CVideoMngDlg& grid, int slot, ui::Window* parent);
    ~CVideoPViewDlg() override;
    CVideoWnd& video() { return *video_; }
    // Draws the pane's model: title, buttons, video window state.
    void Sync(const PreviewPane& pane, bool title_bar);
    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;

    // The 3D positioning object while the pane's 3D mode is on (tests).
    CDraw3DDomeCtrl* positioning() const { return d3_.get(); }
    // The mouse zone whose cursor the pane shows (kZoneCentre: the arrow).
    int cursor_zone() const { return cursor_zone_; }

private:
    class MouseFilter;
    void ElideTitle();
    void Start3D(const PreviewPane& pane);
    void Stop3D();
    // The zone under a screen point while the picture's zones steer the camera.
    int ZoneAt(const QPoint& global) const;
    void ShowZoneCursor(int zone);
    CVideoMngDlg& grid_;
    std::string title_;  // the whole title; the label shows what fits
    int slot_;
    bool title_bar_ = true;
    std::unique_ptr<CVideoWnd> video_;
    std::unique_ptr<MouseFilter> filter_;
    std::unique_ptr<CDraw3DDomeCtrl> d3_;
    int32_t d3_dev_ = 0, d3_channel_ = 0;
    bool d3_badge_ = false;  // the REC badge state of the last 3D object
    int cursor_zone_ = kZoneCentre;
};

// Fifteen layout buttons; a choice calls on_choice(count, variant).
class CSplitDlg : public ui::Window {
public:
    explicit CSplitDlg(ui::Window* owner);
    std::function<void(int count, int variant)> on_choice;
    // Shows the chooser at the split button (screen rectangles of the tool
    // bar and the button): below the bar when the screen leaves room, else
    // above it, its left edge at the button's, inside the screen. A choice
    // hides it, as does a click elsewhere.
    void ShowBeside(const QRect& bar, const QRect& button, const QRect& screen);
};

class CDlgPviewToolbar : public ui::Window {
public:
    enum : int {
        IDC_SPLIT = 1007,
        IDC_FULLSCREEN = 1019,
        IDC_PREV = 1064,
        IDC_NEXT = 1065,
        IDC_TITLES = 1009,
        IDC_SCREEN_PTZ = 1008,
        IDC_LEFT_VIEW = 1109,
        IDC_BOTTOM_VIEW = 1110,
        IDC_CLOCK = 32931
    };
    CDlgPviewToolbar(CVideoMngDlg& grid, ui::Window* parent);
    void SetTitleBarsShown(bool shown);
    // The frame's side panes: show(shown) hides or shows one. The bottom
    // pane's button is greyed until it is bound; the left pane's stays
    // hidden (the frame calls OnLeftView itself).
    void SetSidePaneCommands(std::function<void(bool)> show_left,
                             std::function<void(bool)> show_bottom);
    void OnLeftView();
    void OnBottomView();
    // The frame changed both panes itself (full screen and back).
    void SetSidePanesShown(bool left, bool bottom);
    bool left_shown() const { return left_shown_; }
    bool bottom_shown() const { return bottom_shown_; }
    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;

private:
    void ShowSideStates();
    CVideoMngDlg& grid_;
    CTimeCtrl* clock_ = nullptr;
    bool left_shown_ = true, bottom_shown_ = true;
    std::function<void(bool)> show_left_, show_bottom_;
};

class CVideoMngDlg : public ui::Window {
public:
    static constexpr int kToolBarHeight = 38;
    static constexpr int kBlinkTimer = 123;
    static constexpr int kReopenTimer = 124;

    // layout_path "" keeps the layout in memory only. The grid becomes the
    // manager's grid and the target of its messages until it is destroyed.
    // failures: where the grid's failures of files are told with the program's others (null:
    // the grid's own).
    CVideoMngDlg(CDeviceObjMgr& mgr, std::string layout_path, ui::Window* parent,
                 WriteFailureNotices* failures = nullptr);
    ~CVideoMngDlg() override;

    CPreviewGrid& grid() { return *grid_; }
    CVideoPViewDlg& pane_window(int slot) { return *panes_[size_t(slot)]; }
    CDlgPviewToolbar& tool_bar() { return *tool_bar_; }
    CSplitDlg& split_chooser() { return *split_; }
    bool title_bars() const { return title_bars_; }
    void ShowPaneTitleBars(bool show);
    // Shows the chooser beside the tool bar.
    void ShowSplitChooser();

    // Called by the panes (slot = the pane's window pair).
    int IndexOfSlot(int slot) const;
    void OnPanePressed(int slot);
    void OnPaneDoubleClicked(int slot);
    void OnPaneDropped(int slot, const QPoint& global);
    void OnPaneCommand(int slot, int command);
    // The pane's context menu at a screen point (a right-button release);
    // null when the pane offers none. The chosen entry runs as a command.
    CMyMenu* OpenPaneMenu(int slot, const QPoint& global);
    // Binds the full-screen button and the pane menu's entry to the frame.
    void SetFullScreenCommand(std::function<void()> toggle);

    // Redraws every pane window from the model.
    void Sync();
    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;
    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

    std::function<void(int32_t dev_id, int text)> on_log_event;
    // A finished snapshot (kNoticeSnapshot, the picture) or recording
    // (kNoticeRecord, the file) for the notice pop-up.
    std::function<void(int kind, const std::string& path)> on_notice;
    // The selected pane may have changed (the left pane's PTZ panel follows it).
    std::function<void()> on_pane_selected;

private:
    CDeviceObjMgr& mgr_;
    std::unique_ptr<CPreviewGrid> grid_;
    std::array<std::unique_ptr<CVideoPViewDlg>, kPaneCount> panes_;
    std::unique_ptr<CDlgPviewToolbar> tool_bar_;
    std::unique_ptr<CSplitDlg> split_;
    bool title_bars_ = true;
    bool blink_on_ = false;     // the alternation shared by all blinking panes
    bool blink_timer_ = false;  // the blink timer runs
    std::function<void()> full_screen_;
};

}  // namespace liveview
