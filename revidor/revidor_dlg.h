// The player's window: one record file at a time, with File, Pause, Stop,
// Slow, Fast, Sound and Photo, the position slider and the elapsed, total
// and speed texts. Files come from the command line, the File button and
// other programs of the user (the hand-over by the window's title).
// Everything runs on the GUI thread; the play library's end message is
// posted to the window. A notice line under the buttons tells where a
// snapshot went (or that it failed).
#pragma once

#include <cstdint>
#include <string>

#include "player_language.h"
#include "qiv_play_ex.h"
#include "ui/ui_window.h"

class QLabel;
class QSlider;

namespace revidor {

enum : int {
    IDC_VIDEO = 1000,
    IDC_FILE = 1001,
    IDC_PLAY = 1002,
    IDC_PAUSE = 1003,
    IDC_SLIDER = 1004,
    IDC_STOP = 1005,
    IDC_SLOW = 1006,
    IDC_FAST = 1008,
    IDC_SOUND = 1009,
    IDC_PHOTO = 1010,
    IDC_ELAPSED = 1011,
    IDC_TOTAL = 1012,
    IDC_SPEED = 1013,
    IDC_NOTICE = 1014,
};

inline constexpr uint32_t WM_PLAY_END = ui::WM_USER + 100;
inline constexpr uint32_t WM_PLAY_OPEN = ui::WM_USER + 101;
inline constexpr int kPositionTimer = 1;

// True for a path a hand-over may open: absolute, a regular file (after
// links) that this user can read.
bool IsPlayableFile(const std::string& path);

class CRevidorDlg : public ui::Dialog {
public:
    CRevidorDlg(const CPlayerLanguage& language, std::string path);
    ~CRevidorDlg() override;

    void OpenRecordFile(const std::string& path);
    void OnFile();
    void OnPause();
    void OnStop();
    void OnSlow() { Step(-1); }
    void OnFast() { Step(+1); }
    void OnSound();
    // The snapshot's path, or "" when none was written; the notice line
    // under the buttons says which.
    std::string OnPhoto();
    void OnTimer();
    // The slider let go at `pos` (0..100).
    void SeekToSlider(int pos);

    bool playing() const { return play_ != 0; }
    bool paused() const { return paused_; }
    int play_mode() const { return play_mode_; }
    QIVPLAY_HANDLE play_handle() const { return play_; }
    const std::string& file_path() const { return path_; }
    QSlider* slider() const { return slider_; }
    HWND video_window() const;
    // The file dialog's answer in tests ("" cancels).
    std::function<std::string()> choose_file;

    void on_ok() override {}  // Enter never ends the player
    void on_cancel() override;

private:
    void ApplyLanguageTexts();
    void EnableButtons(bool on);
    void Step(int direction);
    void ShowSpeed();
    // The notice line: a text, then a path cut in its middle to the line's
    // width (the whole path in its tip).
    void ShowNotice(const std::string& text, const std::string& path);
    static void OnPlayMessage(int message, void* user);

    const CPlayerLanguage& language_;
    std::string path_;
    ui::Window* video_;
    QSlider* slider_;
    QLabel* notice_;
    QIVPLAY_HANDLE play_ = 0;
    int64_t start_ = 0, end_ = 0;
    int play_mode_ = QIVPLAY_MODE_NORMAL;
    bool paused_ = false, sound_on_ = false;
    bool moving_slider_ = false;  // the timer sets the slider
};

}  // namespace revidor
