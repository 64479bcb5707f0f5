/*
 * Joins the playback model to its windows. The constructor fills the model's hooks with calls into
 * the child windows, and the clicks on those windows become calls on the model. Changes come back
 * through on_changed to Sync, which places and refreshes every child from the model's state.
 * Construction and destruction keep a strict order, because the children refer to the model while
 * its hooks reach back into them.
 */
#include "play_back_mng_dlg.h"

#include <QPainter>
#include <QWidget>

#include "play_back_dlg.h"
#include "play_back_tool_dlg.h"
#include "rec_file_down_dlg.h"
#include "video_record_time_ctrl.h"

namespace playback {

namespace {

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

CPlayBackMngDlg::CPlayBackMngDlg(CDeviceObjMgr& mgr, CPlayBackMng::Hooks hooks,
                                 const std::string& skin_folder, ui::Window* parent)
    : ui::Window(parent) {
    // Qt no longer erases the background, so on_paint has to cover the whole widget, which its
    // black fill does.
    widget()->setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 0; i < kPaneCount; ++i)
        panes_[size_t(i)] = std::make_unique<CPlayBackDlg>(i, skin_folder, this);
    hooks.video_window = [this](int i) { return panes_[size_t(i)]->video().handle(); };
    // The dialogs need the manager and so are made after it and destroyed before it; a call
    // outside their lifetime finds a null pointer and does nothing.
    hooks.show_download = [this](int i) {
        if (downloads_[size_t(i)]) downloads_[size_t(i)]->ShowRecordList();
    };
    hooks.stop_download = [this](int i) {
        if (downloads_[size_t(i)]) downloads_[size_t(i)]->StopAllAndHide();
    };
    mng_ = std::make_unique<CPlayBackMng>(mgr, handle(), std::move(hooks));
    for (int i = 0; i < kPaneCount; ++i)
        downloads_[size_t(i)] = std::make_unique<CRecFileDownDlg>(i, *mng_, this);
    for (auto& p : panes_) {
        p->on_pressed = [this](int i) { mng_->SelectPane(i); };
        p->on_double_clicked = [this](int i) { mng_->ToggleMaximise(i); };
    }
    tool_bar_ = std::make_unique<CPlayBackToolDlg>(*mng_, skin_folder, this);
    record_bar_ = std::make_unique<CPbRbToolDlg>(*mng_, skin_folder, this);
    mng_->on_changed = [this] { Sync(); };
    set_timer(kPlayTimer, 500);
    Sync();
}

CPlayBackMngDlg::~CPlayBackMngDlg() {
    kill_timer(kPlayTimer);
    // Cleared first, so that a change reported while downloads and playbacks stop cannot run Sync
    // on windows being torn down.
    mng_->on_changed = nullptr;
    for (auto& d : downloads_) d.reset();  // their downloads stop
    mng_.reset();                          // stops the playbacks before their windows go
}

void CPlayBackMngDlg::Sync() {
    if (!mng_ || !tool_bar_ || !record_bar_) return;
    for (int i = 0; i < kPaneCount; ++i) {
        CPlayBackDlg& w = *panes_[size_t(i)];
        w.widget()->setGeometry(ToQRect(mng_->PaneRect(i)));
        w.widget()->setVisible(mng_->PaneShown(i));
        w.Sync(mng_->pane(i));
    }
    tool_bar_->widget()->setGeometry(ToQRect(mng_->ToolBarRect()));
    const RECT bar = mng_->RecordBarRect();
    record_bar_->widget()->setGeometry(ToQRect(bar));
    record_bar_->widget()->setVisible(bar.bottom > bar.top);
    tool_bar_->Sync();
    record_bar_->time_line().update();
    widget()->update();
}

void CPlayBackMngDlg::on_size(int w, int h) { mng_->SetClientRect(RECT{0, 0, w, h}); }

void CPlayBackMngDlg::on_paint(QPainter& p) {
    p.fillRect(widget()->rect(), Qt::black);
    const RECT f = mng_->SelectionFrame();
    p.setPen(QPen(QColor(0, 255, 0), 2));
    p.setBrush(Qt::NoBrush);
    // The outline lies one pixel outside the frame on each side: a frame from 10 to 110 is
    // outlined from 9 to 111.
    p.drawRect(QRect(f.left - 1, f.top - 1, f.right - f.left + 2, f.bottom - f.top + 2));
}

intptr_t CPlayBackMngDlg::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg == ui::WM_TIMER && wparam == kPlayTimer) {
        mng_->UpdatePlayTimes();
        return 0;
    }
    if (mng_->HandleMessage(msg, wparam, lparam)) return 0;
    return ui::Window::window_proc(msg, wparam, lparam);
}

}  // namespace playback
