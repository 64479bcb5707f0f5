// The PTZ panel of the left pane: the pad (always shown), four tab buttons and
// the pattern, preset, cruise and video settings panels, one shown at a time.
// The windows show CPtzPanelModel and hand it the operator's input; the pad
// starts a move on a press and stops it on the release, on the pointer
// leaving the button and on the window losing the focus.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ptz_link.h"
#include "ui/ui_window.h"

class QTreeWidget;

namespace config {
class RequestRunner;
}

namespace ptz {

class CPtzPanelModel;
class CCruiseRoute;
class CPtzDlg;
class CPatternDlg;
class CPresetDlg;
class CCuriseDlg;
class CVideoSetDlg;

class CPTZWnd : public ui::Window {
public:
    enum : int {
        IDC_TAB_PATTERN = 1891,
        IDC_TAB_PRESET = 1014,
        IDC_TAB_CRUISE = 1016,
        IDC_TAB_VIDEO = 1015
    };
    static constexpr int kPanelHeight = 370, kTabHeight = 26;

    // The channel's reads run on `runner` (the pages' request worker); their
    // answers refill the sub-panels when they come.
    CPTZWnd(ui::Window* parent, std::string skin_folder, PtzLink& link,
            config::RequestRunner& runner);
    ~CPTZWnd() override;

    void SetDevChannel(int dev, int channel);
    int GetPanelHeight() const { return kPanelHeight; }
    uint32_t GetSpeed() const;
    CPtzPanelModel& model() { return *model_; }
    // The channel's reads under way (answers still due).
    int reading() const;
    // Enables each control by what the selected pane's family serves.
    void UpdateServed();
    void ShowTab(int tab_id);
    int active_tab() const { return active_; }

    CPtzDlg& pad() { return *pad_; }
    CPatternDlg& patterns() { return *pattern_; }
    CPresetDlg& presets() { return *preset_; }
    CCuriseDlg& cruises() { return *cruise_; }
    CVideoSetDlg& video() { return *video_; }

    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;

private:
    std::string skin_;
    std::unique_ptr<CPtzPanelModel> model_;
    PtzLink& link_;
    std::unique_ptr<CPtzDlg> pad_;
    std::unique_ptr<CPatternDlg> pattern_;
    std::unique_ptr<CPresetDlg> preset_;
    std::unique_ptr<CCuriseDlg> cruise_;
    std::unique_ptr<CVideoSetDlg> video_;
    int active_ = IDC_TAB_PATTERN;
};

// Enables a control for a command its device serves; a disabled one says why.
void ServeControl(ui::Window& w, int id, bool served);

class CPtzDlg : public ui::Window {
public:
    enum : int {
        IDC_UP_LEFT = 1106,
        IDC_UP = 1104,
        IDC_UP_RIGHT = 1107,
        IDC_LEFT = 1006,
        IDC_CENTER = 1007,
        IDC_RIGHT = 1008,
        IDC_DOWN_LEFT = 1009,
        IDC_DOWN = 1105,
        IDC_DOWN_RIGHT = 1011,
        IDC_ZOOM_IN = 1099,
        IDC_ZOOM_OUT = 1100,
        IDC_FOCUS_PLUS = 1015,
        IDC_FOCUS_MINUS = 1017,
        IDC_IRIS_PLUS = 1018,
        IDC_IRIS_MINUS = 1020,
        IDC_SPEED = 1052
    };
    static constexpr int kHeight = 140;
    CPtzDlg(ui::Window* parent, const std::string& skin, CPtzPanelModel& model);
    ~CPtzDlg() override;
    // The command of a pad control, -1 for one that starts no move.
    static int ActionOf(int id);
    void UpdateServed();
    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;
    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

private:
    class Watch;
    void HookWindow();
    CPtzPanelModel& model_;
    std::unique_ptr<Watch> watch_;
    QPointer<QWidget> window_;
};

// A sub-panel of a list above a row of buttons, on white.
class CPtzListPanel : public ui::Window {
public:
    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;

protected:
    CPtzListPanel(ui::Window* parent, int list_id) : ui::Window(parent), list_id_(list_id) {}
    // The selected row, -1 for none.
    int Row() const;
    // The buttons of the row, left to right.
    std::vector<int> buttons_;

private:
    int list_id_;
};

class CPatternDlg : public CPtzListPanel {
public:
    enum : int {
        IDC_LIST = 1716,
        IDC_AUTO_SCAN = 1023,
        IDC_RANDOM_SCAN = 1024,
        IDC_LEFT_LIMIT = 1021,
        IDC_RIGHT_LIMIT = 1020,
        IDC_RECORD = 1019,
        IDC_RUN = 1022
    };
    CPatternDlg(ui::Window* parent, const std::string& skin, CPtzPanelModel& model);
    void Reload();
    void UpdateServed();

private:
    std::string skin_;
    CPtzPanelModel& model_;
};

class CPresetDlg : public CPtzListPanel {
public:
    enum : int {
        IDC_LIST = 1023,
        IDC_CALL = 1112,
        IDC_ADD = 1025,
        IDC_DELETE = 1024,
        IDC_DOME_MENU = 1113
    };
    CPresetDlg(ui::Window* parent, const std::string& skin, CPtzPanelModel& model);
    void Reload();
    void UpdateServed();

private:
    CPtzPanelModel& model_;
};

class CCuriseDlg : public CPtzListPanel {
public:
    enum : int { IDC_LIST = 1030, IDC_GO = 1026, IDC_STOP = 1027, IDC_SET = 1028 };
    CCuriseDlg(ui::Window* parent, const std::string& skin, CPtzPanelModel& model, PtzLink& link);
    void Reload();
    void UpdateServed();
    void OpenEditor();

private:
    CPtzPanelModel& model_;
    PtzLink& link_;
};

class CVideoSetDlg : public ui::Window {
public:
    enum : int {
        IDC_BRIGHT = 1116,
        IDC_CONTRAST = 1023,
        IDC_SATURATION = 1024,
        IDC_HUE = 1025,
        IDC_VOLUME = 1026,
        IDC_STATUS = 1029,
        WM_APPLY_VIDEO_SETTINGS = 1652
    };
    CVideoSetDlg(ui::Window* parent, const std::string& skin, CPtzPanelModel& model);
    void Reload();
    void UpdateServed();
    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;

    // A write of the video settings answered.
    void Written();

private:
    void Apply();
    CPtzPanelModel& model_;
};

// The cruise route editor (modal): the route of one cruise of a channel.
class CCruiseWayDetail : public ui::Dialog {
public:
    enum : int {
        IDC_CRUISE_NO = 1032,
        IDC_NAME = 1048,
        IDC_GRID = 1535,
        IDC_SAVE = 1,
        IDC_REFRESH = 4,
        IDC_REASON = 1701
    };
    // The route's reads and write run on `runner`; the editor stays usable
    // (and closable) while they wait, its Save and choices disabled.
    CCruiseWayDetail(ui::Window* parent, PtzLink& link, config::RequestRunner& runner,
                     PaneRef channel, int cruise, const std::string& name);
    ~CCruiseWayDetail() override;
    CCruiseRoute& route() { return *route_; }
    // Fills the controls from the route / the route from the controls.
    void Show();
    void Collect();
    void Save();
    std::string reason() const;
    void on_ok() override { Save(); }

private:
    // The presets' choices of every step, once the channel's list came.
    void FillPresets();
    void Load(int cruise, bool reset);
    void SetBusy(int text);  // 0: idle

    std::unique_ptr<CCruiseRoute> route_;
};

}  // namespace ptz
