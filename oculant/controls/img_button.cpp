/*
 * Implements a framed prompt edit, a clickable web link and a picture button with an optional
 * corner picture, and loads pictures with alpha for drawing. Each widget keeps a hover flag that
 * its enter and leave handlers set and its drawing turns into colours or pictures. A click on the
 * link runs the replaceable open callback, and the code it returns decides between the visited
 * colour and a warning box. A left press on the button is offered first as a drag through
 * onNotify, then as a corner hit posted to the parent, and only then as an ordinary click.
 */
#include "img_button.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

CDLEdit::CDLEdit(QWidget* parent) : QLineEdit(parent) {
    // The built-in frame is off because paintEvent draws its own; the text margins set below keep
    // the text clear of that frame and of the two-pixel halo.
    setFrame(false);
    setPlaceholderText(QStringLiteral("请输入文本"));
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSize(10);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, QColorOfRef(0xC0C0C0));
    setPalette(pal);
    setTextMargins(4, 2, 4, 2);
}

void CDLEdit::SetPromptText(const std::string& text) {
    // Shown while empty; the text itself stays empty, so callers never read the prompt back.
    setPlaceholderText(QString::fromStdString(text));
}

void CDLEdit::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QLineEdit::enterEvent(e);
}

void CDLEdit::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QLineEdit::leaveEvent(e);
}

void CDLEdit::paintEvent(QPaintEvent* e) {
    {
        // Both background colours of the style are white, focused or not.
        QPainter(this).fillRect(rect(), Qt::white);
    }
    QLineEdit::paintEvent(e);
    // The line edit fills its whole panel, so the frame and halo go on top of it.
    QPainter p(this);
    // An exact match, not a bit test: a style of 1 or 2 gets no halo even with the focus.
    if (style_ == 3 && hasFocus()) {
        p.setPen(QPen(QColorOfRef(0xB8B8B8), 2));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
    p.setPen(QColorOfRef(hover_ ? 0xFDC860 : 0xC08B33));
    // drawRect reaches one pixel past the width and height it is given. A 100 by 24 edit passes 99
    // by 23, so the lines fall on columns 0 and 99 and rows 0 and 23.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

std::string HyperLinkErrorText(int code) {
    switch (code) {
        case 0:
            return "The operating system is out\nof memory or resources.";
        case 2:
            return "The specified file was not found.";
        case 3:
            return "The specified path was not found.";
        case 5:
            return "The operating system denied\naccess to the specified file.";
        case 8:
            return "There was not enough memory to complete the operation.";
        case 11:
            return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
        case 26:
            return "A sharing violation occurred. ";
        case 27:
            return "The filename association is\nincomplete or invalid.";
        case 28:
            return "The DDE transaction could not\nbe completed because the request timed out.";
        case 29:
            return "The DDE transaction failed.";
        case 30:
            return "The DDE transaction could not\nbe completed because other DDE "
                   "transactions\nwere "
                   "being processed.";
        case 31:
            return "There is no application associated\nwith the given filename extension.";
        case 32:
            return "The specified dynamic-link library was not found.";
        default:
            return "Unknown Error (" + std::to_string(code) + ") occurred.";
    }
}

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    open = [](const std::string& url) {
        // Only web addresses are handed to the desktop; anything else is refused.
        const QUrl u(QString::fromStdString(url));
        // QUrl gives the scheme in lower case, so HTTP passes too. An address without a scheme is
        // refused with 2, which shows the text for a file that was not found.
        if (u.scheme() != "http" && u.scheme() != "https") return 2;
        // openUrl answers with a bool, so it is turned into a code: 33 passes the "above 32" test
        // in mouseReleaseEvent, 31 picks the text about a missing association.
        return QDesktopServices::openUrl(u) ? 33 : 31;
    };
    Restyle();
}

void CHyperLink::SetURL(const std::string& url) {
    url_ = url;
    if (text().isEmpty()) setText(QString::fromStdString(url));
    setToolTip(QString::fromStdString(url));
    adjustSize();
}

void CHyperLink::SetUnderline(int mode) {
    underline_ = mode;
    Restyle();
}

void CHyperLink::SetVisited(bool visited) {
    visited_ = visited;
    Restyle();
}

// Works out font and colour afresh from the hover, visited and underline fields, so callers set a
// field and then call this. Hovering outranks visited for the colour.
void CHyperLink::Restyle() {
    QFont f = font();
    f.setUnderline(underline_ == 1 || (underline_ == -1 && hover_));
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColorOfRef(hover_     ? 0x0000FF
                                                   : visited_ ? 0x8B1A55
                                                              : 0xEE0000));
    setPalette(pal);
    update();
}

void CHyperLink::enterEvent(QEnterEvent*) {
    hover_ = true;
    Restyle();
}

void CHyperLink::leaveEvent(QEvent*) {
    hover_ = false;
    Restyle();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* e) {
    // A release outside the label does nothing, so a press can be taken back by dragging off the
    // link.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    // Cleared before opening, because a browser or the message box may take the pointer away; the
    // next Restyle then draws the link as not hovered.
    hover_ = false;
    if (noNavigate_) {
        SetVisited(true);
        return;
    }
    const int result = open ? open(url_) : 0;
    if (result > 32) {
        SetVisited(true);
        return;
    }
    Restyle();
    QApplication::beep();
    QMessageBox::warning(
        this, QString(),
        QString::fromStdString("Unable to open hyperlink:\n\n" + HyperLinkErrorText(result)));
}

// Integer division rounds down: red 200 at alpha 128 becomes 25600 / 255 = 100. Alpha 255 changes
// nothing and alpha 0 gives black.
QRgb PremultiplyPixel(QRgb p) {
    const int a = qAlpha(p);
    return qRgba(qRed(p) * a / 255, qGreen(p) * a / 255, qBlue(p) * a / 255, a);
}

bool LoadAlphaImage(const std::string& path, QImage& image) {
    QImage img(QString::fromStdString(path));
    if (img.isNull()) {
        image = QImage();
        return false;
    }
    if (img.hasAlphaChannel()) {
        // Straight alpha in 32 bits is needed here: each scan line can then be read as QRgb
        // values, and a picture that loads already premultiplied is not multiplied twice.
        img = img.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) line[x] = PremultiplyPixel(line[x]);
        }
        // The values are now premultiplied; say so, so drawing blends them right.
        img.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    }
    image = img;
    return true;
}

CImgButton::CImgButton(int fontHeight, QWidget* parent)
    : QAbstractButton(parent), fontHeight_(fontHeight) {
    setMouseTracking(true);
}

// The cut comes off the left and top, as paintEvent starts its source there: a 100 by 40 picture
// with a cut of 10 and 4 makes a 90 by 36 button. The last argument is ignored.
void CImgButton::SetImages(const QImage& normal, const QImage& hover, int cutW, int cutH, bool) {
    normal_ = normal;
    hover_img_ = hover;
    cutW_ = cutW;
    cutH_ = cutH;
    if (!normal_.isNull()) resize(normal_.width() - cutW_, normal_.height() - cutH_);
    update();
}

void CImgButton::SetCornerImages(const QImage& corner, const QImage& hot) {
    corner_ = corner;
    cornerHot_ = hot;
    update();
}

void CImgButton::SetCaption(const std::string& text, int x, int y, uint32_t colour) {
    setText(QString::fromStdString(text));
    capX_ = x;
    capY_ = y;
    capColour_ = colour;
    update();
}

// Sits at the top right. Without a corner picture the rectangle is empty and contains no point, so
// presses go past the corner test.
QRect CImgButton::CornerRect() const {
    return corner_.isNull()
               ? QRect()
               : QRect(width() - corner_.width(), 0, corner_.width(), corner_.height());
}

void CImgButton::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void CImgButton::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void CImgButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool hot = hover_ || isDown();
    const QImage& img = hot && !hover_img_.isNull() ? hover_img_ : normal_;
    if (!img.isNull())
        p.drawImage(rect(), img, QRect(cutW_, cutH_, img.width() - cutW_, img.height() - cutH_));
    if (hot && !corner_.isNull()) {
        const bool cornerHot = CornerRect().contains(mapFromGlobal(QCursor::pos()));
        p.drawImage(CornerRect().topLeft(),
                    cornerHot && !cornerHot_.isNull() ? cornerHot_ : corner_);
    }
    if (text().isEmpty()) return;
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(fontHeight_);
    p.setFont(f);
    p.setPen(QColorOfRef(capColour_));
    // A negative coordinate centres the caption on that axis: x 10 with y -1 starts 10 pixels from
    // the left, centred vertically.
    if (capX_ >= 0 && capY_ >= 0)
        p.drawText(rect().adjusted(capX_, capY_, 0, 0), Qt::AlignLeft | Qt::AlignTop, text());
    else if (capX_ >= 0)
        p.drawText(rect().adjusted(capX_, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    else if (capY_ >= 0)
        p.drawText(rect().adjusted(0, capY_, 0, 0), Qt::AlignHCenter | Qt::AlignTop, text());
    else
        p.drawText(rect(), Qt::AlignCenter, text());
}

void CImgButton::mousePressEvent(QMouseEvent* e) {
    // Drags and the corner answer the left button only, as a click does.
    if (e->button() != Qt::LeftButton) {
        QAbstractButton::mousePressEvent(e);
        return;
    }
    // An accepted drag keeps the press from the base class, so no click follows. The grab makes
    // the release arrive here even when the pointer has left the button.
    if (onNotify && onNotify(IMGBN_DRAGBEGIN) == kImgButtonAcceptDrag) {
        drag_ = true;
        grabMouse();
        return;
    }
    if (CornerRect().contains(e->position().toPoint())) {
        if (notify_.parent)
            window::post(notify_.parent, WM_IMGBUTTON_CORNER, reinterpret_cast<uintptr_t>(this), 0);
        return;
    }
    QAbstractButton::mousePressEvent(e);
}

void CImgButton::mouseReleaseEvent(QMouseEvent* e) {
    if (drag_ && e->button() == Qt::LeftButton) {
        // The grab and the flag are dropped before the callback runs, so the parent finds a button
        // that is no longer dragging.
        releaseMouse();
        drag_ = false;
        if (onNotify) onNotify(IMGBN_DRAGEND);
        return;
    }
    QAbstractButton::mouseReleaseEvent(e);
}
