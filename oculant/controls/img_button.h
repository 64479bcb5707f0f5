// The cloud-account dialog's prompt edit, the log-in dialog's hyperlinks and
// the notice pop-up's image button.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <string>

#include "ui/control_notify.h"

inline constexpr uint32_t WM_IMGBUTTON_CORNER = 1774;
inline constexpr int IMGBN_DRAGBEGIN = 30000, IMGBN_DRAGEND = 30001;
inline constexpr int kImgButtonAcceptDrag = 300;

// An edit that shows a grey prompt while empty, with its own frame, hover
// frame and focus halo.
class CDLEdit : public QLineEdit {
public:
    explicit CDLEdit(QWidget* parent = nullptr);
    void SetPromptText(const std::string& text);
    // Bit 0: use the background colours; 3 also draws the focus halo.
    void SetStyleFlags(int flags) {
        style_ = flags;
        update();
    }
    bool IsHovering() const { return hover_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool hover_ = false;
    int style_ = 0;
};

// The warning text for a failed open, by its result code.
std::string HyperLinkErrorText(int code);

class CHyperLink : public QLabel {
public:
    explicit CHyperLink(QWidget* parent = nullptr);
    void SetURL(const std::string& url);
    // -1 underline while hovering, 0 never, 1 always.
    void SetUnderline(int mode);
    void SetVisited(bool visited);
    void SetNoNavigate(bool on) { noNavigate_ = on; }
    bool IsVisited() const { return visited_; }
    bool IsUnderlined() const { return font().underline(); }
    // Opens the address; the result code (above 32 is success). Tests may replace it.
    std::function<int(const std::string&)> open;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void Restyle();
    std::string url_;
    int underline_ = -1;
    bool hover_ = false, visited_ = false, noNavigate_ = false;
};

// Premultiplies a 32-bit picture's colours by its alpha; false when the file does not load.
bool LoadAlphaImage(const std::string& path, QImage& image);
QRgb PremultiplyPixel(QRgb argb);

class CImgButton : public QAbstractButton {
public:
    explicit CImgButton(int fontHeight, QWidget* parent = nullptr);
    void SetImages(const QImage& normal, const QImage& hover, int cutWidth = 0, int cutHeight = 0,
                   bool move = true);
    void SetCornerImages(const QImage& corner, const QImage& hot);
    void SetCaption(const std::string& text, int x = -1, int y = -1, uint32_t colour = 0xFFFFFF);
    void SetNotify(HWND parent) { notify_.parent = parent; }
    // The parent's answer to the drag notifications (IMGBN_DRAGBEGIN: 300 accepts).
    std::function<int(int code)> onNotify;
    bool IsDragging() const { return drag_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QRect CornerRect() const;
    QImage normal_, hover_img_, corner_, cornerHot_;
    int cutW_ = 0, cutH_ = 0, capX_ = -1, capY_ = -1, fontHeight_;
    uint32_t capColour_ = 0xFFFFFF;
    bool hover_ = false, drag_ = false;
    CControlNotify notify_;
};
