// The notice pop-up that slides up from the lower-right corner of the work
// area: a saved snapshot or recording (with buttons to open it or its
// folder) or a plain message. GUI thread only.
#pragma once

#include <QRect>
#include <functional>
#include <string>

#include "ui/ui_window.h"

// The sliding of the pop-up as a state machine over its three timers, apart
// from any window so that its timing is tested tick by tick.
class NoticeSlider {
public:
    enum Timer : int { kWait = 100, kSlideIn = 101, kSlideOut = 102 };
    static constexpr int kSlideInMs = 10, kWaitMs = 5000, kSlideOutMs = 5, kStep = 2;

    explicit NoticeSlider(int window_height = 0) : height_(window_height) {}
    void SetWindowHeight(int h) { height_ = h; }

    // A new notice: slides in from the current height.
    void Start();
    // One tick of a timer; mouse_over tells whether the pointer is over the
    // pop-up. Returns true when the shown height changed.
    bool Tick(int timer, bool mouse_over);
    // Closing: height 0, no timer.
    void Close();

    int shown() const { return shown_; }
    bool running(int timer) const;
    // The pop-up went fully down after sliding out (its picture is dropped).
    bool finished() const { return finished_; }

    // What the window does with its timers; empty in tests.
    std::function<void(int timer, int ms)> start_timer;
    std::function<void(int timer)> stop_timer;

private:
    void Run(int timer, int ms);
    void Stop(int timer);

    int height_ = 0, shown_ = 0;
    bool wait_ = false, in_ = false, out_ = false, finished_ = false;
};

// Where the pop-up stands: right-aligned at the bottom edge, shown_height high
// above it. The bottom is the screen's when the frame is full screen.
QRect NoticeRect(const QRect& work_area, const QRect& screen, bool full_screen, int width,
                 int shown_height);

class CImgButton;
class QLabel;
class CColorStatic;

class CDlgInfo : public ui::Window {
public:
    enum : int {
        IDC_TEXT = 1071,
        IDC_PATH = 1111,
        IDC_PICTURE = 2093,
        IDC_OPEN_FOLDER = 1729,
        IDC_OPEN_FILE = 1730,
    };
    static constexpr int kWidth = 300, kHeight = 230, kCaptionHeight = 24;

    explicit CDlgInfo(std::string skin_folder);
    ~CDlgInfo() override;

    // 0 text only, 1 snapshot saved, 2 recording saved.
    void SetInfoType(int kind);
    int InfoType() const { return kind_; }
    void SetText(const std::string& text);      // kind 0
    void SetPathText(const std::string& path);  // kinds 1 and 2
    const std::string& PathText() const { return path_text_; }
    bool ShowPicture(const std::string& path);
    bool SetFileIcon(const std::string& path);
    void SetFilePath(const std::string& path) { file_ = path; }
    const std::string& FilePath() const { return file_; }
    bool PictureShown() const { return picture_shown_; }

    // Starts sliding in (a new notice).
    void Start();
    // A text notice in one call (kind 0).
    void ShowNotice(const std::string& text);
    void ClosePopup();

    NoticeSlider& Slider() { return slider_; }
    // The main frame's full-screen state (the pop-up then rises from the screen's bottom).
    std::function<bool()> is_full_screen;
    // Opens a file or folder with the desktop (tests record the path).
    std::function<bool(const std::string& path)> open_document;

    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void on_size(int width, int height) override;

private:
    void Place();
    bool MouseOver() const;

    std::string skin_;
    int kind_ = 0;
    std::string file_;
    std::string path_text_;
    bool picture_shown_ = false;
    NoticeSlider slider_;
    QLabel* caption_ = nullptr;  // owned by the window
};
