// The windows that show video: the single live view, the four-pane multi-screen view, the
// full-screen dialog that takes over one picture and the 2x2 full-screen dialog that takes
// over the four panes, with the proportional layout the 2x2 dialog uses. GUI thread only.
#pragma once

#include <array>
#include <map>
#include <memory>

#include <QFont>
#include <QRect>

#include "ui/ui_window.h"

class CPictureEx;

namespace plugra {

class CMainDlg;

inline constexpr uint32_t kColorBackground = 0x7B7B7B;  // RGB(123, 123, 123)
inline constexpr uint32_t kColorEmptyPane = 0x343434;   // RGB(52, 52, 52)
inline constexpr uint32_t kColorFullScreen = 0x626262;  // RGB(98, 98, 98)
inline constexpr uint32_t kColorSelected = 0xFF6600;    // RGB(255, 102, 0)

// Rectangle of pane `index` (0..3) in a client area of `width` x `height` at (0, 0).
QRect PaneRect(int index, int width, int height);

// A window a picture is drawn into: the device library and the P2P interface draw here
// through its handle; a loading animation (CPictureEx) lies over it while a play starts.
// Clicks and double clicks are reported to the given functions.
class CVideoStatic : public ui::Window {
public:
    explicit CVideoStatic(ui::Window* parent);
    ~CVideoStatic() override;
    CPictureEx* Picture() const { return picture_; }
    // Fills with the empty-pane colour and forgets the last picture shown.
    void Fill();
    void SetSelected(bool selected);
    bool Selected() const { return selected_; }
    std::function<void()> on_click, on_double_click;
    void on_paint(QPainter& painter) override;
    void on_size(int width, int height) override;

private:
    CPictureEx* picture_ = nullptr;
    bool filled_ = true;
    bool selected_ = false;
    uint64_t shown_at_fill_ = 0;
};

class CLiveViewDlg : public ui::Window {
public:
    CLiveViewDlg(CMainDlg* main, ui::Window* parent);
    ~CLiveViewDlg() override;
    CVideoStatic* Video() const { return video_.get(); }
    HWND VideoWnd() const;
    CPictureEx* Picture() const;
    void FillVideo();
    void on_paint(QPainter& painter) override;
    void on_size(int width, int height) override;

private:
    CMainDlg* main_;
    std::unique_ptr<CVideoStatic> video_;
};

class CMultiScreenViewDlg : public ui::Window {
public:
    CMultiScreenViewDlg(CMainDlg* main, ui::Window* parent);
    ~CMultiScreenViewDlg() override;
    // Pane index of a pane window, -1 for none.
    int PaneIndexOfWnd(HWND hwnd) const;
    HWND PaneWnd(int index) const;
    CVideoStatic* Pane(int index) const;
    CPictureEx* PanePicture(int index) const;
    void FillPane(int index);
    void FillPanes();
    // A click on pane `index`: selects it and brings the tool bars in line with it.
    void ClickPane(int index);
    void SelectPane(int index);
    int LastClicked() const { return last_clicked_; }
    void on_paint(QPainter& painter) override;
    void on_size(int width, int height) override;

private:
    void PlacePanes();
    void RefreshPane(int index);
    CMainDlg* main_;
    std::array<std::unique_ptr<CVideoStatic>, 4> panes_;
    int last_clicked_ = -1;
};

// Scales its controls with the parent's size, fonts too where asked.
class CLayout {
public:
    void Attach(ui::Window* parent);
    void AddControl(QWidget* control, bool scale_font);
    void OnSize(int cx, int cy);

private:
    struct Item {
        QWidget* control = nullptr;
        QRect rect;
        bool scale_font = false;
        QFont font;
    };
    ui::Window* parent_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<Item> items_;
};

class CFullScreenDlg : public ui::Dialog {
public:
    CFullScreenDlg(CMainDlg* main, HWND source);
    ~CFullScreenDlg() override;
    CVideoStatic* Video() const { return video_.get(); }
    // Ends with -1; `apply_check` runs the tool bar's channel-name check box again.
    void Leave(bool apply_check);
    void on_paint(QPainter& painter) override;
    void on_size(int width, int height) override;
    // Escape leaves as a double click does: the channel-name check box applies again.
    void on_cancel() override { Leave(true); }

private:
    CMainDlg* main_;
    HWND source_;
    std::unique_ptr<CVideoStatic> video_;
};

class CFullScreen2x2 : public ui::Dialog {
public:
    CFullScreen2x2(CMainDlg* main, std::array<HWND, 4> sources);
    ~CFullScreen2x2() override;
    HWND PaneWnd(int index) const;
    void Leave();
    void on_paint(QPainter& painter) override;
    void on_size(int width, int height) override;
    void on_cancel() override { Leave(); }
    void on_ok() override {}  // Enter is swallowed

private:
    CMainDlg* main_;
    std::array<HWND, 4> sources_;
    std::array<std::unique_ptr<CVideoStatic>, 4> panes_;
    CLayout layout_;
};

}  // namespace plugra
