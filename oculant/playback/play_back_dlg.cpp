/*
 * Shows one playback pane: a caption strip with the title and play time above a child window for
 * the video, inside a drawn frame. Sync copies the state held by the manager into the two labels
 * and the video window, which repaints only when that state differs from what it shows. An event
 * filter on the video widget turns left presses and double clicks into callbacks that carry the
 * pane's index.
 */
#include "play_back_dlg.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "color_combo.h"

namespace playback {

CPlaybackVideoWnd::CPlaybackVideoWnd(ui::Window* parent) : ui::Window(parent) {
    // With this attribute Qt does not erase the widget before a paint, so on_paint has to cover
    // the whole rectangle on each path. The fill at its top does that.
    widget()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPlaybackVideoWnd::SetView(bool pictures, const std::string& message) {
    if (pictures == pictures_ && message == message_) return;
    pictures_ = pictures;
    message_ = message;
    widget()->update();
}

void CPlaybackVideoWnd::on_paint(QPainter& p) {
    p.fillRect(widget()->rect(), QColor(0x10, 0x12, 0x16));
    if (pictures_) {
        ui::Window::on_paint(p);  // the last picture the playback presented
        return;
    }
    if (message_.empty()) return;
    QFont f = p.font();
    f.setPixelSize(16);
    p.setFont(f);
    p.setPen(QColor(200, 200, 200));
    p.drawText(widget()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
               QString::fromStdString(message_));
}

class CPlayBackDlg::MouseFilter : public QObject {
public:
    explicit MouseFilter(CPlayBackDlg& pane) : pane_(pane) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonDblClick)
            return false;
        // Both kinds of event return false, so the video widget still gets them. Qt sends a press
        // before a double click, so a double click runs on_pressed first and then
        // on_double_clicked.
        if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
        auto& cb =
            e->type() == QEvent::MouseButtonPress ? pane_.on_pressed : pane_.on_double_clicked;
        if (cb) cb(pane_.index_);
        return false;
    }

private:
    CPlayBackDlg& pane_;
};

CPlayBackDlg::CPlayBackDlg(int index, const std::string& skin_folder, ui::Window* parent)
    : ui::Window(parent), index_(index) {
    title_ = QImage(QString::fromStdString(skin_folder + "PreViewTitle.bmp"));
    auto* title = new CColorStatic;
    title->SetTextColor(0xFFFFFF);
    auto* time = new CColorStatic;
    time->SetTextColor(0xFFFF00);  // RGB(0,255,255)
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (auto* l : {title, time}) {
        QFont f = l->font();
        f.setPixelSize(11);
        l->setFont(f);
    }
    add_item(IDC_TITLE, title);
    add_item(IDC_PLAY_TIME, time);
    video_ = std::make_unique<CPlaybackVideoWnd>(this);
    filter_ = std::make_unique<MouseFilter>(*this);
    video_->widget()->installEventFilter(filter_.get());
}

// filter_ is declared after video_ and therefore destroyed first; it is taken off the widget while
// both still exist.
CPlayBackDlg::~CPlayBackDlg() { video_->widget()->removeEventFilter(filter_.get()); }

void CPlayBackDlg::Sync(const PlaybackPane& pane) {
    set_item_text(IDC_TITLE, pane.title);
    item(IDC_TITLE)->setToolTip(QString::fromStdString(pane.title));
    set_item_text(IDC_PLAY_TIME, pane.play_time);
    video_->SetView(pane.play == PlayState::Playing, pane.message);
}

void CPlayBackDlg::on_size(int w, int h) {
    // For a pane of 400 by 300 the video is 398 by 285 at (1, 14), the title runs from x 10 to 250
    // and the time from 278 to 398. The max calls keep a very small pane from giving negative
    // sizes.
    video_->widget()->setGeometry(1, 14, std::max(0, w - 2), std::max(0, h - 1 - 14));
    item(IDC_TITLE)->setGeometry(10, 0, std::max(0, w - 150 - 10), 13);
    item(IDC_PLAY_TIME)->setGeometry(w - 122, 0, 120, 13);
}

void CPlayBackDlg::on_paint(QPainter& p) {
    const QRect r = widget()->rect();
    // The band is cut into two end pieces of 5 pixels and a middle of tw - 10, so it must be wider
    // than 10. The end pieces are stretched over the full height and form the pane's sides.
    if (!title_.isNull() && title_.width() > 10) {
        const int tw = title_.width(), tall = title_.height();
        p.drawImage(QRect(0, 0, 5, r.height()), title_, QRect(0, 0, 5, tall));
        p.drawImage(QRect(5, 0, r.width() - 7, 14), title_, QRect(5, 0, tw - 10, tall));
        p.drawImage(QRect(r.width() - 5, 0, 5, r.height()), title_, QRect(tw - 5, 0, 5, tall));
    } else {
        p.fillRect(QRect(0, 0, r.width(), 14), QColor(40, 48, 62));
    }
    p.setPen(QPen(QColor(100, 100, 100), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(1, 1, -1, -1));
}

}  // namespace playback
