// The tool dialogs of the main window: three plain panels and the play tool bar with its
// owner-drawn buttons (CMyButton: one of three pictures by state, and a text) and the
// "DisplayChannel" check box. Pictures are the control's resources by number
// (<module folder>/res/<id>.png). GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <string>

#include "ui/ui_window.h"

class QCheckBox;

namespace plugra {

class CMainDlg;

// Control ids of the play tool bar.
enum PlayToolId {
    kBtnPlay = 206,
    kBtnCapture = 208,
    kBtnFullScreen = 210,
    kBtnRecord = 211,
    kBtnStorage = 212,
    kBtnDelete = 213,
    kBtnStream1 = 221,
    kBtnStream2 = 222,
    kBtnStream0 = 223,
    kChkChannel = 227,
};

// The picture of resource `id` from the module folder's res/ (a null image when missing).
QImage LoadResource(const std::string& module_folder, int id);

class CMyButton : public QAbstractButton {
public:
    CMyButton(const std::string& module_folder, QWidget* parent);
    void SetBitmaps(int normal, int hover, int pressed);
    void SetText(const std::string& text);
    std::string Text() const { return text_.toStdString(); }
    void SetTextPos(int x, int y);
    void SetTextColors(uint32_t normal, uint32_t other);
    // Paints `bitmap` at once with the other text colour (the disabled look).
    void DrawDisabled(int bitmap);
    int State() const { return state_; }
    int Normal() const { return normal_; }
    int Hover() const { return hover_; }
    int Pressed() const { return pressed_; }
    // The picture the last paint used.
    int Shown() const { return shown_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    std::string folder_;
    int state_ = 0;  // 0 normal, 1 pressed, 2 hover
    int normal_ = 0, hover_ = 0, pressed_ = 0;
    int disabled_look_ = 0;
    int shown_ = 0;
    QString text_;
    QPoint text_pos_;
    uint32_t color_normal_ = 0, color_other_ = 0;
    bool tracking_ = false;
};

class CMyStatic : public QWidget {
public:
    CMyStatic(const std::string& module_folder, QWidget* parent);
    void SetBitmap(int id);
    void SetText(const std::string& text);
    void SetNumber(int n);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string folder_;
    int bitmap_ = 0;
    QString text_;
};

// Top (205), left (206) and right (207) panels: filled with RGB(31, 31, 31).
class CToolPanelDlg : public ui::Window {
public:
    CToolPanelDlg(CMainDlg* main, ui::Window* parent, int dialog_id);
    int DialogId() const { return id_; }
    void on_paint(QPainter& painter) override;

private:
    CMainDlg* main_;
    int id_;
};

class CPlayToolDlg : public ui::Window {
public:
    CPlayToolDlg(CMainDlg* main, ui::Window* parent);
    void OnInitDialog();
    CMyButton* Button(int id) const;
    QCheckBox* CheckBox() const;

    bool Playing() const { return playing_; }
    bool Recording() const { return recording_; }
    void SetPlaying(bool on) { playing_ = on; }
    void SetRecording(bool on) { recording_ = on; }

    // Pictures by state.
    void ShowPlayStopped();
    void ShowPlayPlaying();
    void ShowRecordIdle();
    void ShowRecordOn();
    // Writes text on the record button at (50, 8) and repaints it.
    void SetRecordText(const std::string& text);
    void EnableTriplet(bool enable);  // record, capture, full screen
    void DisableStreamButtons();
    void SetStreamButtonReady(int id, bool ready);
    // Button 221, 222 or 223: stream 1, 2 or 0 (the tool bar's handler).
    void OnStreamButton(int id);
    // Button placement at percentages of the tool bar's width (play types 0, 1, 3).
    void PlaceButtons(int w, int h);
    void ApplyCheckBox();
    void SetCheckText(const std::string& text);

    void on_paint(QPainter& painter) override;
    void on_size(int width, int height) override;

private:
    void OnPlay();
    void OnRecord();
    void OnFullScreen();
    CMainDlg* main_;
    bool playing_ = false;
    bool recording_ = false;
    int last_w_ = 0, last_h_ = 0;
};

}  // namespace plugra
