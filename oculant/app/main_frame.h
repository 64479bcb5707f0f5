// The operator program's one top-level window: the tool bar along the top, a
// left pane, the work area and the alarm list panel below it, and an empty
// status bar. It runs the alarm worker, asks before closing, and comes to
// the front when a second start hands over to it.
//
// Every part comes from a factory; a part that cannot be made fails the whole
// creation (a frame without its alarm panel or tool bar is not a frame).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QRect>

#include "alarm_worker.h"
#include "ui/ui_window.h"

class QWidget;
class CSplitterEx;
class CDlgInfo;
class CDevDataAgent;

namespace app {

class MainFrame;

// Makes one part inside the frame's widget; null when it cannot.
struct MainFrameParts {
    std::function<QWidget*(MainFrame&, QWidget*parent)> tool_bar, left_pane, work_area, bottom_pane,
        status_bar;
};

class MainFrame : public ui::Window {
public:
    MainFrame();
    ~MainFrame() override;

    // Builds the parts and the splitters; false when any part is missing.
    // screen_height gives the bottom pane's height (70 pixels per 1080).
    bool Create(const MainFrameParts& parts, int screen_height);

    // Runs the alarm worker over these until Close().
    void StartAlarmWorker(IAlarmSource& source, IDeviceDirectory& directory, IAlarmSink& sink,
                          AlarmTypeTexts types);

    // Ends the worker (the frame's close does it too).
    void StopAlarmWorker();

    void ShowLeftView(bool show);
    bool IsLeftViewShown() const { return left_shown_; }
    void ShowBottomView(bool show);
    bool IsBottomViewShown() const { return bottom_shown_; }

    // Puts the work area on the whole screen (side panes, tool bar and status
    // bar hidden) or brings the frame back with both side panes shown,
    // whatever they were before. Esc leaves it from any window of the program.
    void ToggleFullScreen();
    bool IsFullScreen() const { return full_screen_; }
    // The notice pop-up (it outlives the frame's use of it): closed when the
    // frame goes to full screen or back, told the full-screen state.
    void SetNotice(CDlgInfo* notice);
    // Told after each change (the live view marks its grid).
    std::function<void(bool full)> on_full_screen;

    // Asks first when confirm_on_close is set (OK and Cancel); on OK or
    // without asking, stops the alarm worker and closes. True when closed.
    bool Close();
    bool confirm_on_close = true;
    // Called once the frame has closed.
    std::function<void()> on_closed;
    // F1 in the frame: the program's help (the user manual).
    std::function<void()> on_help;

    // Brings the frame to the front (a second start asked for it).
    void Activate();

    bool alarm_worker_running() const { return worker_ && worker_->running(); }
    QWidget* part(const char* name) const;
    CSplitterEx* main_splitter() const { return main_split_; }
    CSplitterEx* right_splitter() const { return right_split_; }

    static constexpr int kLeftWidth = 212;
    static constexpr int kToolBarHeight = 40;
    static int BottomHeight(int screen_height) { return screen_height * 70 / 1080; }

private:
    // Column 0 of the main splitter or row 1 of the right one.
    void ShowPane(bool column, bool show, bool& shown);

    // Close requests of the window system and the bottom pane's height.
    class CloseFilter;
    std::unique_ptr<CloseFilter> close_filter_;
    // Esc anywhere in the program while in full screen (installed on the
    // application while the frame lives).
    class EscapeHook;
    std::unique_ptr<EscapeHook> escape_hook_;
    std::unique_ptr<AlarmWorker> worker_;
    CSplitterEx* main_split_ = nullptr;
    CSplitterEx* right_split_ = nullptr;
    int bottom_height_ = 0;
    bool left_shown_ = true, bottom_shown_ = true;
    CDlgInfo* notice_ = nullptr;
    bool closing_ = false;
    bool full_screen_ = false;
    // The window's state and place before full screen.
    bool was_maximised_ = false;
    QRect saved_geometry_;
};

}  // namespace app
