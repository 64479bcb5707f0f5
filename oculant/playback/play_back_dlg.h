// One playback pane's window: the caption and the play time over the video
// window the playback draws into. It shows what its pane in the manager
// (play_back_mng) holds and reports presses and double clicks on the video.
#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "play_back_mng.h"
#include "ui/ui_window.h"

namespace playback {

// Pictures while a playback draws, else the pane's message on the background.
class CPlaybackVideoWnd : public ui::Window {
public:
    explicit CPlaybackVideoWnd(ui::Window* parent);
    void SetView(bool pictures, const std::string& message);
    void on_paint(QPainter& painter) override;

private:
    bool pictures_ = false;
    std::string message_;
};

class CPlayBackDlg : public ui::Window {
public:
    enum : int { IDC_TITLE = 1001, IDC_PLAY_TIME = 1020, IDC_VIDEO = 1021 };
    CPlayBackDlg(int index, const std::string& skin_folder, ui::Window* parent);
    ~CPlayBackDlg() override;
    CPlaybackVideoWnd& video() { return *video_; }
    int index() const { return index_; }
    void Sync(const PlaybackPane& pane);
    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;

    std::function<void(int index)> on_pressed, on_double_clicked;

private:
    class MouseFilter;
    int index_;
    QImage title_;  // the caption band ("PreViewTitle.bmp"), loaded once
    std::unique_ptr<CPlaybackVideoWnd> video_;
    std::unique_ptr<MouseFilter> filter_;
};

}  // namespace playback
