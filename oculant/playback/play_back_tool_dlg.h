// The playback tool bar under the panes (sound, volume, play, pause, stop,
// single frame, clip, snapshot, download, the speed slider, the clock, stop
// all, one and four panes, full screen) and the record bar under it that holds
// the record time line. Both act on the playback manager's model and show its
// tool-bar view; they hold no state of their own beyond their controls.
#pragma once

#include <QImage>
#include <memory>
#include <string>

#include "play_back_mng.h"
#include "ui/ui_window.h"

class CMyMenu;
class MenuItemData;

namespace playback {

class CVideoRecordTimeCtrl;

class CPlayBackToolDlg : public ui::Window {
public:
    enum : int { ID_STOP_ALL = 32903, ID_STOP_DOWNLOAD = 32904, ID_STOP_EVERYTHING = 32905 };
    CPlayBackToolDlg(CPlayBackMng& mng, const std::string& skin_folder, ui::Window* parent);
    ~CPlayBackToolDlg() override;

    // Enables the controls for the selected pane's state and shows its switches.
    void Sync();
    // The stop-all menu beside its button; the chosen command runs.
    CMyMenu* OpenStopAllMenu();

    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;
    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

private:
    CPlayBackMng& mng_;
    std::string skin_;
    QImage left_, middle_, right_;
    std::vector<std::unique_ptr<MenuItemData>> menu_texts_;
};

// The record bar: the time line fills it.
class CPbRbToolDlg : public ui::Window {
public:
    CPbRbToolDlg(CPlayBackMng& mng, const std::string& skin_folder, ui::Window* parent);
    CVideoRecordTimeCtrl& time_line() { return *line_; }
    void on_size(int width, int height) override;

private:
    CVideoRecordTimeCtrl* line_;
};

}  // namespace playback
