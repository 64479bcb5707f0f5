// The playback work area's window: the four pane windows, the tool bar and
// the record bar over the playback manager's model (play_back_mng). It takes
// the manager's and the library's messages for the model, polls the play
// position every 500 ms and draws every change of the model again (Sync).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "play_back_mng.h"
#include "ui/ui_window.h"

namespace playback {

class CPlayBackDlg;
class CPlayBackToolDlg;
class CPbRbToolDlg;
class CRecFileDownDlg;

class CPlayBackMngDlg : public ui::Window {
public:
    static constexpr int kPlayTimer = 103;

    // The hooks' video_window, show_download and stop_download are set here
    // (the panes' video windows and record download dialogs).
    CPlayBackMngDlg(CDeviceObjMgr& mgr, CPlayBackMng::Hooks hooks, const std::string& skin_folder,
                    ui::Window* parent);
    ~CPlayBackMngDlg() override;

    CPlayBackMng& model() { return *mng_; }
    CPlayBackDlg& pane_window(int i) { return *panes_[size_t(i)]; }
    CPlayBackToolDlg& tool_bar() { return *tool_bar_; }
    CPbRbToolDlg& record_bar() { return *record_bar_; }
    CRecFileDownDlg& download_dialog(int i) { return *downloads_[size_t(i)]; }

    void Sync();
    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;
    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

private:
    std::unique_ptr<CPlayBackMng> mng_;
    std::array<std::unique_ptr<CPlayBackDlg>, kPaneCount> panes_;
    std::unique_ptr<CPlayBackToolDlg> tool_bar_;
    std::unique_ptr<CPbRbToolDlg> record_bar_;
    // One record download dialog per pane, hidden until the pane's list is shown.
    std::array<std::unique_ptr<CRecFileDownDlg>, kPaneCount> downloads_;
};

}  // namespace playback
