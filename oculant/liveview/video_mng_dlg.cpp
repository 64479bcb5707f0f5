/*
 * Builds the live-view window: a grid of video panes over a tool bar, plus the popup that chooses
 * the split. The state lives in CPreviewGrid. Mouse presses, buttons and menu choices are turned
 * into calls on it, and its on_changed callback runs CVideoMngDlg::Sync, which pushes position,
 * title, buttons and video state back into the pane windows. A pane window knows its slot, while
 * the grid works by pane index, so IndexOfSlot translates at each event. Timers arrive through
 * window_proc and drive the blinking frames, the reopening of streams and the no-picture check.
 */
#include "video_mng_dlg.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidget>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "draw_3d_dome.h"
#include "language_text.h"
#include "local_paths.h"
#include "my_menu.h"
#include "split_layout.h"
#include "system_config.h"
#include "time_ctrl.h"

namespace liveview {
namespace {

// RECT's right and bottom lie one past the last pixel, so plain differences give the size: {3, 3,
// 31, 27} becomes 28 by 24 at (3, 3).
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Windows colour values are 0x00BBGGRR.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The 2-pixel frame drawn just outside a pane's rectangle.
void DrawPaneFrame(QPainter& p, const RECT& r, uint32_t colour) {
    // The stroke is centred on the path, so the path runs one pixel outside the pane. For a pane
    // from 10 to 110 it runs from 9 to 111 and colours 8 to 10 and 110 to 112, leaving the pane's
    // own pixels alone.
    p.setPen(QPen(FromColorRef(colour), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(r.left - 1, r.top - 1, r.right - r.left + 2, r.bottom - r.top + 2));
}

// The title bar's small buttons: a drawn sign instead of a skin picture.
class GlyphButton : public QAbstractButton {
public:
    enum Kind { Close, Sound, Record, Capture };
    GlyphButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
        setFocusPolicy(Qt::NoFocus);
        // These two show a lasting state. A click flips the check at once, and
        // CVideoPViewDlg::Sync sets it again from what the pane really does.
        setCheckable(kind == Sound || kind == Record);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The order decides: greyed beats checked, and checked beats hover, so a running sound or
        // recording stays green under the mouse.
        QColor ink = !isEnabled()   ? QColor(110, 110, 110)
                     : isChecked()  ? QColor(90, 220, 90)
                     : underMouse() ? QColor(255, 255, 255)
                                    : QColor(210, 210, 210);
        p.setPen(QPen(ink, 1.4));
        // The 12 by 11 pixels given by CVideoPViewDlg::on_size leave an 8 by 8 square for the
        // sign.
        QRectF r = QRectF(rect()).adjusted(2, 1.5, -2, -1.5);
        switch (kind_) {
            case Close:
                p.drawLine(r.topLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomLeft());
                break;
            case Sound: {
                QPolygonF cone;
                cone << QPointF(r.left(), r.center().y() - 2)
                     << QPointF(r.left() + 3, r.center().y() - 2) << QPointF(r.right() - 2, r.top())
                     << QPointF(r.right() - 2, r.bottom())
                     << QPointF(r.left() + 3, r.center().y() + 2)
                     << QPointF(r.left(), r.center().y() + 2);
                p.drawPolygon(cone);
                break;
            }
            case Record:
                // The dot is red whenever the button is enabled; a running recording shows in the
                // green outline and in the changed tip.
                p.setBrush(isEnabled() ? QColor(200, 60, 60) : ink);
                p.drawEllipse(r.center(), 3.5, 3.5);
                break;
            case Capture:
                p.drawRect(r.adjusted(0, 1, 0, 0));
                p.drawEllipse(r.center() + QPointF(0, 0.5), 2, 2);
                break;
        }
    }

private:
    Kind kind_;
};

// A chooser button draws its own layout with the grid's routine.
class LayoutButton : public QAbstractButton {
public:
    LayoutButton(int count, int variant, QWidget* parent)
        : QAbstractButton(parent), count_(count), variant_(variant) {
        // CSplitDlg steps its buttons by 40 and 36 pixels, so this size leaves gaps of 6 both
        // ways. A larger button would need larger steps there.
        setFixedSize(34, 30);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QString::number(count));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), underMouse() ? QColor(70, 110, 160) : QColor(40, 52, 70));
        RECT cells[kPaneCount] = {};
        // The picture comes from the same routine and variant number as the real split, so the two
        // cannot drift apart. With 3 pixels left free on each side, the cells share 28 by 24.
        CalcSplitRects(RECT{3, 3, width() - 3, height() - 3}, count_, cells, RECT{1, 1, 0, 0},
                       variant_);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(190, 200, 215));
        for (int i = 0; i < count_; ++i) p.drawRect(ToQRect(cells[i]));
    }

private:
    int count_, variant_;
};

// The cursor of an edge zone: an arrow pointing the way the camera turns.
const QCursor& ZoneCursor(int zone) {
    // Built on the first call and shared by all panes afterwards. The centre has no entry here, so
    // callers must test for kZoneCentre before asking.
    static const std::array<QCursor, kZoneCentre> cursors = [] {
        // Up-left, left, down-left, down, down-right, right, up-right, up.
        static constexpr int kWay[kZoneCentre][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1},
                                                     {1, 1},   {1, 0},  {1, -1}, {0, -1}};
        std::array<QCursor, kZoneCentre> out;
        for (int z = 0; z < kZoneCentre; ++z) {
            QPixmap pm(32, 32);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(16, 16);
            // The arrow is drawn pointing right and then turned. The painter's y axis runs down
            // and positive angles turn clockwise, so down, {0, 1}, gives 90 degrees and up-left,
            // {-1, -1}, gives -135.
            p.rotate(qRadiansToDegrees(std::atan2(double(kWay[z][1]), double(kWay[z][0]))));
            QPolygonF arrow;
            arrow << QPointF(13, 0) << QPointF(3, -8) << QPointF(3, -3) << QPointF(-11, -3)
                  << QPointF(-11, 3) << QPointF(3, 3) << QPointF(3, 8);
            p.setPen(QPen(Qt::black, 1.5));
            p.setBrush(Qt::white);
            p.drawPolygon(arrow);
            // Painting has to be finished before the pixmap is handed to the cursor.
            p.end();
            // The hot spot is the middle of the arrow, so the zone is judged by the point the
            // arrow is centred on.
            out[size_t(z)] = QCursor(pm, 16, 16);
        }
        return out;
    }();
    return cursors[size_t(zone)];
}

// The id is the button's command number; count and variant are what CPreviewGrid::ChangeSplit
// receives. Two entries may share a count and differ in variant, as the two for 10 panes do.
struct ChooserEntry {
    int id, count, variant;
};
// Rows of five, in the order the chooser shows them.
const ChooserEntry kChooser[] = {{1012, 1, 0},  {1013, 4, 0},  {1019, 6, 0},  {1015, 8, 0},
                                 {1014, 9, 0},  {1022, 10, 0}, {1025, 10, 1}, {1023, 13, 0},
                                 {1024, 13, 1}, {1026, 14, 0}, {1016, 16, 0}, {1017, 25, 0},
                                 {1018, 36, 0}, {1021, 49, 0}, {1020, 64, 0}};

}  // namespace

// ---- video window ----

CVideoWnd::CVideoWnd(ui::Window* parent) : ui::Window(parent) {
    // Qt no longer clears the window before painting, so every path through on_paint has to cover
    // all of it.
    widget()->setAttribute(Qt::WA_OpaquePaintEvent);
}

// Sync calls this on each change of the grid. The early return keeps an unchanged state from
// restarting the no-picture wait, which could otherwise be put off again and again.
void CVideoWnd::SetState(int state) {
    if (state == state_) return;
    state_ = state;
    no_picture_ = false;
    if (no_picture_ms_ > 0 && state == kVideoStarted) {
        // Only the difference from this count matters, so it need not start at zero: 120 at the
        // start and still 120 later means no picture came, while 121 means one did.
        pictures_at_start_ = pictures_presented();
        set_timer(kNoPictureTimer, no_picture_ms_);
    } else {
        // Also taken when no_picture_ms_ is zero or less, which switches the check off.
        kill_timer(kNoPictureTimer);
    }
    widget()->update();
}

// The first look comes after no_picture_ms_, later ones every 500 ms. Once a picture has come the
// timer stops, and pictures are not watched again until the state leaves kVideoStarted and returns
// to it.
intptr_t CVideoWnd::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg == ui::WM_TIMER && wparam == kNoPictureTimer) {
        const bool none = pictures_presented() == pictures_at_start_;
        if (none != no_picture_) {
            no_picture_ = none;
            widget()->update();
        }
        // Looked at again until the first picture comes.
        if (none)
            set_timer(kNoPictureTimer, 500);
        else
            kill_timer(kNoPictureTimer);
        return 0;
    }
    return ui::Window::window_proc(msg, wparam, lparam);
}

// While opening or playing, the picture is painted. A started stream without pictures falls
// through to the text instead, and is shown as kVideoNoVideo although state_ itself stays
// kVideoStarted.
void CVideoWnd::on_paint(QPainter& p) {
    if ((state_ == kVideoStarted && !no_picture_) || state_ == kVideoOpening) {
        // The stream's picture, scaled to the window, covers it; the
        // background shows until the first one arrives.
        if (!paint_picture(p)) p.fillRect(widget()->rect(), FromColorRef(0xBDB9B8));
        return;
    }
    p.fillRect(widget()->rect(), FromColorRef(0xBDB9B8));
    // A result of zero means the state has no text, and the plain background stays.
    if (int text = VideoStateText(no_picture_ ? int(kVideoNoVideo) : state_))
        DrawPaneText(p, widget()->rect(), Text(text));
}

// Returns the font, text and flags together, because the text only fits when it is drawn with the
// same settings it was measured with.
PaneText FitPaneText(const QFont& base, const QRect& window, const QString& text) {
    constexpr int kLargest = 18, kSmallest = 9, kMargin = 3;
    const QRect area = window.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    constexpr int kWrapped = Qt::AlignCenter | Qt::TextWordWrap;
    QFont f = base;
    // Tried from large to small, so the first size whose wrapped text lies inside the area is the
    // largest that fits.
    for (int px = kLargest; px >= kSmallest; --px) {
        f.setPixelSize(px);
        if (area.contains(QFontMetrics(f).boundingRect(area, kWrapped, text)))
            return {f, text, kWrapped};
    }
    // No size fitted. The font is still at the smallest size, 9 pixels, and the text becomes one
    // line cut with an ellipsis; the wrap flag is left out so that it stays one line.
    return {f, QFontMetrics(f).elidedText(text, Qt::ElideRight, area.width()), Qt::AlignCenter};
}

void DrawPaneText(QPainter& p, const QRect& window, const QString& text) {
    const PaneText fit = FitPaneText(p.font(), window, text);
    p.setFont(fit.font);
    p.setPen(Qt::black);
    p.drawText(window, fit.flags, fit.text);
}

// ---- pane ----

class CVideoPViewDlg::MouseFilter : public QObject {
public:
    // One filter serves both the pane and its video window. Positions are taken in global
    // coordinates and mapped when needed, so it does not matter which of the two reported an
    // event. The pane owns the filter, so the reference stays valid.
    explicit MouseFilter(CVideoPViewDlg& pane) : pane_(pane) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // With 3D positioning on, the picture's mouse goes to the drawing
        // object in the video window's coordinates (where its size is from).
        if (CDraw3DDomeCtrl* d3 = pane_.d3_.get()) {
            // What the 3D object declines goes on to the normal handling below, so a right click
            // still opens the pane menu while positioning is on.
            if (Positioning(*d3, e)) return true;
        }
        // The video window's mouse events reach the pane too (the window takes
        // none): each is handled once, where it first arrives.
        switch (e->type()) {
            case QEvent::MouseButtonPress: {
                auto* m = static_cast<QMouseEvent*>(e);
                if (m->button() != Qt::LeftButton) break;
                const QPoint at = m->globalPosition().toPoint();
                // The pane is selected first, whether the press then steers the camera or begins a
                // drag.
                pane_.grid_.OnPanePressed(pane_.slot_);
                const int zone = pane_.ZoneAt(at);
                if (zone != kZoneCentre) {
                    // An edge zone moves the camera while the button is held.
                    held_zone_ = zone;
                    // Flag 1 starts the move. It must be matched by a call with flag 0, sent by
                    // the release or by LeftWithButtonHeld, or the camera would go on turning.
                    Ptz(PaneZoneCommand(zone), 1, CPreviewGrid::kPtzSpeed);
                    return true;
                }
                press_ = at;
                pressed_ = true;
                pane_.widget()->setCursor(Qt::SizeAllCursor);
                return true;
            }
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(e);
                const QPoint at = m->globalPosition().toPoint();
                // A held zone keeps its command and cursor even if the pointer slides over another
                // zone of the same pane; only leaving the pane ends the move.
                if (held_zone_ >= 0) {
                    // Held outside the pane: the grab keeps the moves coming here.
                    if (!pane_.widget()->rect().contains(pane_.widget()->mapFromGlobal(at)))
                        LeftWithButtonHeld();
                } else if (!pressed_) {
                    pane_.ShowZoneCursor(pane_.ZoneAt(at));
                }
                return true;
            }
            case QEvent::Leave:
                // A Leave from the video window alone may just mean that the pointer went up to
                // the title bar, still inside the pane.
                if (watched == pane_.widget()) {
                    if (held_zone_ >= 0) LeftWithButtonHeld();
                    if (!pressed_) pane_.ShowZoneCursor(kZoneCentre);
                }
                break;
            case QEvent::MouseButtonRelease: {
                auto* m = static_cast<QMouseEvent*>(e);
                // The menu opens on release, not on press, and needs no earlier press in this
                // pane's record.
                if (m->button() == Qt::RightButton) {
                    pane_.grid_.OpenPaneMenu(pane_.slot_, m->globalPosition().toPoint());
                    return true;
                }
                if (m->button() != Qt::LeftButton) break;
                const QPoint at = m->globalPosition().toPoint();
                if (held_zone_ >= 0) {
                    // The stop names the zone under the release; over the centre, the
                    // zone pressed, so the camera never keeps turning.
                    const int zone = pane_.ZoneAt(at);
                    // Pressed in the left zone and released in the down zone, the stop names down;
                    // released over the centre, it names left.
                    Ptz(PaneZoneCommand(zone != kZoneCentre ? zone : held_zone_), 0,
                        CPreviewGrid::kPtzSpeed);
                    held_zone_ = -1;
                    return true;
                }
                // Nothing is pending when LeftWithButtonHeld has already stopped the camera, or
                // when this release ends a double click.
                if (!pressed_) break;
                // The distance is the sum of both offsets: 7 pixels right and 5 down make 12 and
                // still count as a click, while 7 and 6 make 13 and drop the pane.
                pressed_ = false;
                pane_.widget()->unsetCursor();
                // The drag cursor was set without ShowZoneCursor, so its record is brought in line
                // here. With a stale zone the call below could return early and leave the wrong
                // cursor.
                pane_.cursor_zone_ = kZoneCentre;
                // A press moved this far is a drag of the pane onto another.
                if ((at - press_).manhattanLength() > 12)
                    pane_.grid_.OnPaneDropped(pane_.slot_, at);
                // Asked after the drop, since a swap can change which pane this window shows and
                // whether it steers.
                pane_.ShowZoneCursor(pane_.ZoneAt(at));
                return true;
            }
            case QEvent::MouseButtonDblClick:
                if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                    // The release that follows then finds no press and does nothing.
                    pressed_ = false;
                    // Only where the cursor is the arrow: an edge zone steers.
                    if (pane_.cursor_zone_ == kZoneCentre)
                        pane_.grid_.OnPaneDoubleClicked(pane_.slot_);
                    return true;
                }
                break;
            default:
                break;
        }
        return false;
    }

private:
    void Ptz(uint32_t action, uint32_t flag, uint32_t speed) {
        // The index is looked up on each call and not stored, because a swap can give the slot
        // another index between two events.
        CVideoMngDlg& g = pane_.grid_;
        g.grid().PanePtz(g.IndexOfSlot(pane_.slot_), action, flag, speed);
    }
    // One stop, whatever zone was pressed; the release then sends nothing.
    void LeftWithButtonHeld() {
        // A move outside the pane and a Leave can both report the same exit. With this cleared
        // first, only one of them sends the stop.
        held_zone_ = -1;
        Ptz(6, 0, 0);
        pane_.ShowZoneCursor(kZoneCentre);
    }
    // Points on the title bar come out with a negative y and are passed on like that: the video
    // window starts at (1, 16), so the pane's point (1, 5) becomes (0, -11).
    POINT At(const QPointF& global) const {
        QPoint v = pane_.video_->widget()->mapFromGlobal(global.toPoint());
        return POINT{v.x(), v.y()};
    }
    // True when the event went to the 3D object.
    bool Positioning(CDraw3DDomeCtrl& d3, QEvent* e) {
        switch (e->type()) {
            case QEvent::MouseButtonPress: {
                auto* m = static_cast<QMouseEvent*>(e);
                if (m->button() != Qt::LeftButton) return false;
                pane_.grid_.OnPanePressed(pane_.slot_);
                d3.OnLButtonDown(At(m->globalPosition()));
                return true;
            }
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(e);
                POINT p = At(m->globalPosition());
                // The first argument tells the object whether the left button is down, so moves
                // without a button reach it too.
                d3.OnMouseMove(m->buttons() & Qt::LeftButton, p.x, p.y);
                return true;
            }
            case QEvent::MouseButtonRelease: {
                auto* m = static_cast<QMouseEvent*>(e);
                if (m->button() != Qt::LeftButton) return false;
                d3.OnLButtonUp(At(m->globalPosition()));
                return true;
            }
            case QEvent::MouseButtonDblClick:
                // Swallowed, so a double click does not maximise the pane while positioning is on.
                return true;
            case QEvent::Wheel: {
                auto* w = static_cast<QWheelEvent*>(e);
                POINT p = At(w->globalPosition());
                // The sign of the vertical turn gives the direction; a purely horizontal turn has
                // y = 0 and counts as forward.
                d3.OnMouseWheel(w->angleDelta().y() >= 0, p.x, p.y);
                return true;
            }
            default:
                return false;
        }
    }

    CVideoPViewDlg& pane_;
    // In global coordinates, and meaningful only while pressed_ is set.
    QPoint press_;
    bool pressed_ = false;  // a press in the centre: a drag of the pane, maybe
    int held_zone_ = -1;    // the edge zone whose move runs while the button is held
};

// The slot names this window; which pane of the grid it shows is found through IndexOfSlot. The
// window starts hidden with its buttons greyed, and Sync brings it to the pane's state.
CVideoPViewDlg::CVideoPViewDlg(CVideoMngDlg& grid, int slot, ui::Window* parent)
    : ui::Window(parent), grid_(grid), slot_(slot) {
    auto* title = new QLabel;
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(pal);
    QFont f = title->font();
    f.setPixelSize(12);
    title->setFont(f);
    add_item(IDC_TITLE, title);
    struct Button {
        int id;
        GlyphButton::Kind kind;
        int tip;
    } buttons[] = {{IDC_CLOSE, GlyphButton::Close, 179},
                   {IDC_SOUND, GlyphButton::Sound, 82},
                   {IDC_RECORD, GlyphButton::Record, 80},
                   {IDC_CAPTURE, GlyphButton::Capture, 81}};
    for (const Button& b : buttons) {
        auto* w = new GlyphButton(b.kind, nullptr);
        w->setToolTip(Text(b.tip));
        w->setEnabled(false);
        add_item(b.id, w);
    }
    // The commands carry the slot, so the pane is worked out at the moment of the click and not
    // when the window is built.
    for (int id : {IDC_CLOSE, IDC_SOUND, IDC_RECORD, IDC_CAPTURE})
        on_command(id, [this, id] { grid_.OnPaneCommand(slot_, id); });
    // The video window has to exist before the filter can be installed on it, and the title items
    // before Sync or on_size look them up.
    video_ = std::make_unique<CVideoWnd>(this);
    filter_ = std::make_unique<MouseFilter>(*this);
    widget()->installEventFilter(filter_.get());
    video_->widget()->installEventFilter(filter_.get());
    // Moves without a button show the zone under the pointer.
    widget()->setMouseTracking(true);
    video_->widget()->setMouseTracking(true);
    // A widget's own cursor wins over its parent's, so the buttons keep the hand while the pane
    // shows a zone arrow or the drag cursor.
    for (int id : {IDC_CLOSE, IDC_SOUND, IDC_RECORD, IDC_CAPTURE})
        item(id)->setCursor(Qt::PointingHandCursor);
    widget()->hide();
}

int CVideoPViewDlg::ZoneAt(const QPoint& global) const {
    // A pane that cannot be steered is all centre, so a press anywhere on it selects or drags.
    if (!grid_.grid().PtzZones(grid_.IndexOfSlot(slot_))) return kZoneCentre;
    // The geometry is in the pane's coordinates, so the point is mapped to the pane and not to the
    // video window. QRect::right() is one less than left plus width, hence the sums below: a video
    // 200 wide at 1 ends at 201, where right() would give 200.
    const QRect v = video_->widget()->geometry();
    const QPoint p = widget()->mapFromGlobal(global);
    return PaneHitZone(RECT{v.left(), v.top(), v.left() + v.width(), v.top() + v.height()},
                       POINT{p.x(), p.y()});
}

// cursor_zone_ mirrors the cursor in force, so repeated moves inside one zone cost nothing. The
// cursor is set on the pane, and the video window, having none of its own, inherits it.
void CVideoPViewDlg::ShowZoneCursor(int zone) {
    if (zone == cursor_zone_) return;
    cursor_zone_ = zone;
    if (zone == kZoneCentre)
        widget()->unsetCursor();
    else
        widget()->setCursor(ZoneCursor(zone));
}

CVideoPViewDlg::~CVideoPViewDlg() {
    // Detaching needs the video window's handle and the device manager, so it comes before the
    // members are destroyed.
    Stop3D();
    // From here on no event can reach the filter while the pane behind it is being taken apart.
    video_->widget()->removeEventFilter(filter_.get());
    widget()->removeEventFilter(filter_.get());
}

// Size, badge and channel are set before the object is handed to the manager, because the stream
// may draw with it as soon as it is attached.
void CVideoPViewDlg::Start3D(const PreviewPane& pane) {
    CDeviceObjMgr& mgr = grid_.grid().manager();
    d3_ = std::make_unique<CDraw3DDomeCtrl>(mgr);
    d3_->SetWndSize(unsigned(video_->widget()->width()), unsigned(video_->widget()->height()));
    d3_->SetRecording(d3_badge_);
    d3_->SetDevChannel(pane.DevID, pane.ChannelID);
    // Remembered so that Stop3D detaches from the stream that was attached, even if the pane shows
    // another channel by then.
    d3_dev_ = pane.DevID;
    d3_channel_ = pane.ChannelID;
    mgr.SetDrawDCObj(d3_dev_, d3_channel_, d3_.get());
    mgr.EnableDrawDC(d3_dev_, d3_channel_, 1, video_->handle());
}

void CVideoPViewDlg::Stop3D() {
    if (!d3_) return;
    CDeviceObjMgr& mgr = grid_.grid().manager();
    // Returns once the stream draws no picture with it: deleted right after.
    mgr.SetDrawDCObj(d3_dev_, d3_channel_, nullptr);
    mgr.EnableDrawDC(d3_dev_, d3_channel_, 0, video_->handle());
    // The recording badge outlives the object: it is read before the reset and given to the next
    // one in Start3D.
    d3_badge_ = d3_->Recording();
    d3_.reset();
}

// Runs on each change of the grid, so title bar and title are compared with the last ones and laid
// out again only when they differ.
void CVideoPViewDlg::Sync(const PreviewPane& pane, bool title_bar) {
    if (title_bar != title_bar_) {
        title_bar_ = title_bar;
        for (int id : {IDC_TITLE, IDC_CLOSE, IDC_SOUND, IDC_RECORD, IDC_CAPTURE})
            item(id)->setVisible(title_bar);
        // The title bar takes 16 pixels from the video, so showing or hiding it needs a new layout
        // even though the pane's own size has not changed.
        on_size(widget()->width(), widget()->height());
    }
    if (pane.title != title_) {
        title_ = pane.title;
        ElideTitle();
        item(IDC_TITLE)->setToolTip(QString::fromStdString(title_));
    }
    // Without video a bound pane can still be closed, which then removes its binding (see
    // OnPaneCommand); the other buttons need an open video.
    enable_item(IDC_CLOSE, pane.video_open || pane.bound());
    for (int id : {IDC_SOUND, IDC_RECORD, IDC_CAPTURE}) enable_item(id, pane.video_open);
    if (auto* s = dynamic_cast<QAbstractButton*>(item(IDC_SOUND))) s->setChecked(pane.sound_open);
    if (auto* r = dynamic_cast<QAbstractButton*>(item(IDC_RECORD))) {
        r->setChecked(pane.recording);
        r->setToolTip(Text(pane.recording ? 333 : 80));
    }
    video_->SetState(PaneShownState(pane));
    // A pane that stopped steering (closed, 3D positioning) shows the arrow again.
    if (cursor_zone_ != kZoneCentre && !grid_.grid().PtzZones(pane.index))
        ShowZoneCursor(kZoneCentre);
    // d3_ doubles as the record of whether positioning runs, so repeated calls neither attach a
    // second object nor detach twice.
    if (pane.positioning_3d && !d3_)
        Start3D(pane);
    else if (!pane.positioning_3d && d3_)
        Stop3D();
    widget()->update();
}

void CVideoPViewDlg::on_size(int w, int h) {
    if (title_bar_) {
        // For a pane of 200 by 150 the video gets 198 by 133 at (1, 16), which leaves one pixel
        // for the frame at the sides and bottom. The limits at zero keep tiny panes from asking
        // for a negative size.
        video_->widget()->setGeometry(1, 16, std::max(0, w - 2), std::max(0, h - 17));
        int x = w - 17;
        // Placed from the right in steps of 15: at width 200, Close is at 183, Sound at 168,
        // Capture at 153 and Record at 138. The title is 123 wide from 8 and so ends at 131, short
        // of them all.
        for (int id : {IDC_CLOSE, IDC_SOUND, IDC_CAPTURE, IDC_RECORD}) {
            item(id)->setGeometry(x, 2, 12, 11);
            x -= 15;
        }
        item(IDC_TITLE)->setGeometry(8, 0, std::max(0, w - 77), 15);
        ElideTitle();
    } else {
        video_->widget()->setGeometry(1, 1, std::max(0, w - 2), std::max(0, h - 2));
    }
    // The 3D object works in video window coordinates, so it must hear of each new size.
    if (d3_)
        d3_->SetWndSize(unsigned(video_->widget()->width()), unsigned(video_->widget()->height()));
}

void CVideoPViewDlg::ElideTitle() {
    // Small panes cut the title with an ellipsis rather than mid-glyph.
    auto* label = static_cast<QLabel*>(item(IDC_TITLE));
    // Cut from the full title_ and never from the label's own text, so a pane that grows gets its
    // whole title back.
    label->setText(label->fontMetrics().elidedText(QString::fromStdString(title_), Qt::ElideRight,
                                                   label->width()));
}

void CVideoPViewDlg::on_paint(QPainter& p) {
    QRect r = widget()->rect();
    if (title_bar_) {
        // The strip is 16 pixels high, the same as the video's top edge in on_size; the two must
        // change together.
        QLinearGradient g(0, 0, 0, 15);
        g.setColorAt(0, QColor(62, 78, 102));
        g.setColorAt(1, QColor(34, 44, 60));
        p.fillRect(QRect(0, 0, r.width(), 16), g);
    }
    p.setPen(QPen(FromColorRef(0x646464), 2));
    p.setBrush(Qt::NoBrush);
    // The line is 2 pixels wide, but the video window starts one pixel in and covers its inner
    // half.
    p.drawRect(r.adjusted(1, 1, -1, -1));
}

// ---- split chooser ----

CSplitDlg::CSplitDlg(ui::Window* owner) : ui::Window(owner) {
    // As a popup it closes by itself when the user clicks elsewhere.
    widget()->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    widget()->setAutoFillBackground(true);
    QPalette pal = widget()->palette();
    pal.setColor(QPalette::Window, QColor(24, 30, 40));
    widget()->setPalette(pal);
    int i = 0;
    for (const ChooserEntry& e : kChooser) {
        auto* b = new LayoutButton(e.count, e.variant, nullptr);
        add_item(e.id, b);
        // Column and row come from the running number: the eighth entry, i = 7, is column 2 of row
        // 1 and lands at (86, 42).
        b->move(6 + (i % 5) * 40, 6 + (i / 5) * 36);
        // A choice closes the chooser, as a menu closes after its choice.
        on_command(e.id, [this, e] {
            widget()->hide();
            if (on_choice) on_choice(e.count, e.variant);
        });
        ++i;
    }
    // Room for exactly three rows, 206 by 114. A sixteenth entry in kChooser would start a fourth
    // row and needs a greater height here.
    widget()->resize(6 + 5 * 40, 6 + 3 * 36);
    widget()->hide();
}

// Opens below the bar if there is room, otherwise above. On a screen ending at 1079 with the bar
// from 1004 to 1039, 35 pixels remain for a height of 114, so the popup goes to 1004 - 5 - 114 =
// 885. On a screen 1920 wide, a button at 1800 moves it back to 1714. If both sides conflict, the
// left edge wins.
void CSplitDlg::ShowBeside(const QRect& bar, const QRect& button, const QRect& screen) {
    const int w = widget()->width(), h = widget()->height();
    const int y = screen.bottom() - bar.bottom() - 5 < h ? bar.top() - 5 - h : bar.bottom() + 5;
    // Under (or over) its button, kept on the screen.
    const int x = std::max(screen.left(), std::min(button.left(), screen.right() + 1 - w));
    widget()->move(x, y);
    widget()->show();
}

// ---- tool bar ----

CDlgPviewToolbar::CDlgPviewToolbar(CVideoMngDlg& grid, ui::Window* parent)
    : ui::Window(parent), grid_(grid) {
    // Full screen and the two side-pane buttons start greyed and are enabled once
    // SetFullScreenCommand or SetSidePaneCommands supplies something to run.
    struct Button {
        int id, text;
        bool enabled;
    } buttons[] = {{IDC_SPLIT, 61, true},       {IDC_FULLSCREEN, 62, false},
                   {IDC_PREV, 63, true},        {IDC_NEXT, 64, true},
                   {IDC_TITLES, 325, true},     {IDC_SCREEN_PTZ, 126, false},
                   {IDC_LEFT_VIEW, 327, false}, {IDC_BOTTOM_VIEW, 329, false}};
    for (const Button& b : buttons) {
        auto* w = new QToolButton;
        w->setText(Text(b.text));
        // The tip also keeps the full text from which on_size restores and shortens the label, so
        // text and tip have to be changed together.
        w->setToolTip(Text(b.text));
        w->setEnabled(b.enabled);
        w->setFocusPolicy(Qt::NoFocus);
        add_item(b.id, w);
    }
    // Full screen and the on-screen PTZ need windows that do not exist yet;
    // they stay greyed and their tips say what they will do.
    on_command(IDC_SPLIT, [this] { grid_.ShowSplitChooser(); });
    on_command(IDC_PREV, [this] { grid_.grid().PrevPage(); });
    on_command(IDC_NEXT, [this] { grid_.grid().NextPage(); });
    // Goes through the window that owns the switch, which then calls SetTitleBarsShown here to
    // change this button's text.
    on_command(IDC_TITLES, [this] { grid_.ShowPaneTitleBars(!grid_.title_bars()); });
    on_command(IDC_LEFT_VIEW, [this] { OnLeftView(); });
    on_command(IDC_BOTTOM_VIEW, [this] { OnBottomView(); });
    // The frame calls the left pane's handler itself; the on-screen PTZ has
    // no effect in this grid. Both stay hidden.
    item(IDC_LEFT_VIEW)->hide();
    item(IDC_SCREEN_PTZ)->hide();
    // A program-wide style sheet may draw every button alike; the greyed ones
    // must look greyed.
    widget()->setStyleSheet("QToolButton:disabled { color: #7a7a7a; }");
    // on_size uses clock_ without a check, so it has to exist before any layout runs.
    clock_ = new CTimeCtrl(nullptr);
    add_item(IDC_CLOCK, clock_);
    clock_->StartClock(true);
}

void CDlgPviewToolbar::SetTitleBarsShown(bool shown) {
    set_item_text(IDC_TITLES, GetXmlString(shown ? 325 : 324));
    item(IDC_TITLES)->setToolTip(Text(shown ? 325 : 324));
    // The two texts differ in width, so the row is laid out again.
    on_size(widget()->width(), widget()->height());
}

// An empty function greys its button, so a frame without that pane can pass nothing for it.
void CDlgPviewToolbar::SetSidePaneCommands(std::function<void(bool)> show_left,
                                           std::function<void(bool)> show_bottom) {
    show_left_ = std::move(show_left);
    show_bottom_ = std::move(show_bottom);
    enable_item(IDC_LEFT_VIEW, bool(show_left_));
    enable_item(IDC_BOTTOM_VIEW, bool(show_bottom_));
}

void CDlgPviewToolbar::OnLeftView() {
    // Needed as well as the greyed button, because the handler can also be called directly.
    if (!show_left_) return;
    left_shown_ = !left_shown_;
    show_left_(left_shown_);
    // The grid is told as well as the frame, since it keeps its own note of whether the left pane
    // shows.
    grid_.grid().SetLeftPaneShown(left_shown_);
    ShowSideStates();
}

void CDlgPviewToolbar::OnBottomView() {
    if (!show_bottom_) return;
    bottom_shown_ = !bottom_shown_;
    show_bottom_(bottom_shown_);
    ShowSideStates();
}

// Takes over a state decided elsewhere. It does not call show_left_ or show_bottom_, so a frame
// reporting its own change does not get the command back.
void CDlgPviewToolbar::SetSidePanesShown(bool left, bool bottom) {
    left_shown_ = left;
    bottom_shown_ = bottom;
    grid_.grid().SetLeftPaneShown(left);
    ShowSideStates();
}

void CDlgPviewToolbar::ShowSideStates() {
    // The text says what a click does next.
    set_item_text(IDC_LEFT_VIEW, GetXmlString(left_shown_ ? 327 : 326));
    item(IDC_LEFT_VIEW)->setToolTip(Text(left_shown_ ? 327 : 326));
    set_item_text(IDC_BOTTOM_VIEW, GetXmlString(bottom_shown_ ? 329 : 328));
    item(IDC_BOTTOM_VIEW)->setToolTip(Text(bottom_shown_ ? 329 : 328));
    on_size(widget()->width(), widget()->height());
}

void CDlgPviewToolbar::on_size(int w, int h) {
    // A quarter of the bar up to 200 pixels, but never narrower than the clock's
    // drawing (a dragged divider leaves the grid narrow): the buttons shorten instead.
    const int clock_w = std::min(w, std::max(std::min(200, w / 4), clock_->sizeHint().width()));
    clock_->setGeometry(w - clock_w, 0, clock_w, h);
    int ids[] = {IDC_SPLIT, IDC_FULLSCREEN, IDC_PREV, IDC_NEXT, IDC_TITLES};
    // Each button's whole text is its tip; where the row and the bottom
    // pane's button left of it do not fit beside the clock (a narrow window,
    // long English texts) all six texts are shortened alike, so no button
    // ever covers another or the clock.
    const int all[] = {IDC_SPLIT, IDC_FULLSCREEN, IDC_PREV, IDC_NEXT, IDC_TITLES, IDC_BOTTOM_VIEW};
    // The full texts are put back before measuring. A bar made wider thus regains them, and texts
    // already shortened are not cut again.
    for (int id : all) item_as<QAbstractButton>(id)->setText(item(id)->toolTip());
    // Counts a gap of 5 after each button, including the last.
    auto width_of = [&](std::span<const int> buttons) {
        int sum = 0;
        for (int id : buttons) sum += item(id)->sizeHint().width() + 5;
        return sum;
    };
    const int room = std::max(0, w - clock_w - 10);
    if (width_of(all) > room) {
        // With a room of 420, each of the six gets 420 / 6 - 5 = 65 pixels. The button's own
        // border, pad, comes off that before the text is cut, so a pad of 20 leaves 45 for the
        // text.
        const int each = std::max(24, room / int(std::size(all)) - 5);
        for (int id : all) {
            auto* b = item_as<QAbstractButton>(id);
            const int pad = b->sizeHint().width() - b->fontMetrics().horizontalAdvance(b->text());
            b->setText(
                b->fontMetrics().elidedText(b->toolTip(), Qt::ElideRight, std::max(8, each - pad)));
        }
    }
    // Measured again, since the texts may have just been shortened.
    const int total = width_of(ids);
    // The row sits against the clock. With width 1000, clock 200 and total 400 it starts at 395;
    // the last button ends at 790, ten pixels before the clock.
    int x = std::max(5, w - clock_w - total - 5);
    for (int id : ids) {
        QSize s = item(id)->sizeHint();
        item(id)->setGeometry(x, (h - s.height()) / 2, s.width(), s.height());
        x += s.width() + 5;
    }
    // The bottom pane's button in the middle, or left of the row where the
    // middle is taken.
    QSize s = item(IDC_BOTTOM_VIEW)->sizeHint();
    const int row = std::max(5, w - clock_w - total - 5);
    // With the numbers above and a button 80 wide, the middle would be 460, but the row starts at
    // 395, so the button moves left to 310.
    const int x_bottom = std::max(5, std::min((w - s.width()) / 2, row - s.width() - 5));
    item(IDC_BOTTOM_VIEW)->setGeometry(x_bottom, (h - s.height()) / 2, s.width(), s.height());
    s = item(IDC_LEFT_VIEW)->sizeHint();
    item(IDC_LEFT_VIEW)->setGeometry(5, (h - s.height()) / 2, s.width(), s.height());
}

void CDlgPviewToolbar::on_paint(QPainter& p) {
    QLinearGradient g(0, 0, 0, widget()->height());
    g.setColorAt(0, QColor(52, 64, 84));
    g.setColorAt(1, QColor(26, 32, 44));
    p.fillRect(widget()->rect(), g);
}

// ---- grid ----

CVideoMngDlg::CVideoMngDlg(CDeviceObjMgr& mgr, std::string layout_path, ui::Window* parent,
                           WriteFailureNotices* failures)
    : ui::Window(parent), mgr_(mgr) {
    // on_paint fills the whole window with black first, so Qt need not clear it.
    widget()->setAttribute(Qt::WA_OpaquePaintEvent);
    // One window per slot is made here and kept. A new split or page does not create windows; Sync
    // only moves, shows and hides these.
    for (int i = 0; i < kPaneCount; ++i)
        panes_[size_t(i)] = std::make_unique<CVideoPViewDlg>(*this, i, this);
    // The tool bar and the chooser are built before grid_ exists. Their handlers use grid_ only
    // when the user acts, so nothing in their constructors may call into it.
    tool_bar_ = std::make_unique<CDlgPviewToolbar>(*this, this);
    split_ = std::make_unique<CSplitDlg>(this);
    split_->on_choice = [this](int count, int variant) { grid_->ChangeSplit(count, variant); };
    CPreviewGrid::Hooks hooks;
    hooks.video_window = [this](int slot) { return panes_[size_t(slot)]->video().handle(); };
    hooks.log_event = [this](int32_t dev, int text) {
        if (on_log_event) on_log_event(dev, text);
    };
    // Files go where the local settings say, in a folder per device and channel.
    auto file = [this](bool record) {
        return [this, record](int32_t dev, int32_t channel) -> std::string {
            const _SERVER_INFO__* d = mgr_.FindDevice(dev);
            const _CHANNEL_INFO__* c = mgr_.FindChannel(channel);
            // An unknown device or channel gives an empty path.
            if (!d || !c) return {};
            // Read on each call, so a changed folder setting counts from the next file on.
            CSystemConfig& config = AppConfig();
            LocalPathEnv env = LocalPathEnv::System(config);
            // The record disk's room (its switch, or that no disk has room) is told.
            env.notice = [this](const std::string& text) {
                if (on_notice) on_notice(kNoticeText, text);
            };
            return record ? GetLocalRecordFilePath(config, env, d->ServerName, c->ChIndex)
                          : GetCaptureFilePath(config, env, d->ServerName, c->ChIndex);
        };
    };
    hooks.record_file = file(true);
    hooks.capture_file = file(false);
    hooks.notice = [this](int kind, const std::string& path) {
        if (on_notice) on_notice(kind, path);
    };
    hooks.failures = failures;
    hooks.pane_selected = [this] {
        if (on_pane_selected) on_pane_selected();
    };
    // One timer for the next stream to reopen, and only while one waits.
    hooks.wake_after = [this](int ms) {
        // A negative time means that no stream waits. Zero is raised to 1 ms, so even a reopen
        // that is due now runs from window_proc and not inside the grid's call.
        if (ms < 0)
            kill_timer(kReopenTimer);
        else
            set_timer(kReopenTimer, std::max(ms, 1));
    };
    grid_ = std::make_unique<CPreviewGrid>(mgr_, std::move(layout_path), std::move(hooks));
    // Set before Init, so that a change reported during Init already reaches the pane windows.
    grid_->on_changed = [this] { Sync(); };
    grid_->Init();
    // The manager gets the grid only after Init has finished.
    mgr_.SetVideoMngDlg(grid_.get());
    g_hVideoMngWnd = handle();
}

CVideoMngDlg::~CVideoMngDlg() {
    HWND mine = handle();
    // Clears the shared handle only if it is still this window's; one published since by another
    // window stays.
    g_hVideoMngWnd.compare_exchange_strong(mine, nullptr);
    mgr_.SetVideoMngDlg(nullptr);
    // The callback is removed before Shutdown, so closing the streams does not run Sync on a
    // window being destroyed.
    grid_->on_changed = nullptr;
    grid_->Shutdown();
}

// Gives -1 when no pane uses the slot; OnPaneCommand relies on GetPane returning null for an index
// that names no pane.
int CVideoMngDlg::IndexOfSlot(int slot) const {
    for (int i = 0; i < kPaneCount; ++i)
        if (grid_->GetPane(i)->slot == slot) return i;
    return -1;
}

void CVideoMngDlg::ShowPaneTitleBars(bool show) {
    title_bars_ = show;
    tool_bar_->SetTitleBarsShown(show);
    Sync();
}

void CVideoMngDlg::ShowSplitChooser() {
    QWidget* bar = tool_bar_->widget();
    QWidget* button = tool_bar_->item(CDlgPviewToolbar::IDC_SPLIT);
    QRect r(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
    QScreen* s = bar->screen();
    // Without a screen, the bar's own area extended 200 pixels down stands in. That leaves 195
    // below the bar, enough for the popup's 114, so it opens downwards.
    split_->ShowBeside(r, b, s ? s->geometry() : r.adjusted(0, 0, 0, 200));
}

void CVideoMngDlg::OnPanePressed(int slot) { grid_->SelectPane(IndexOfSlot(slot)); }

void CVideoMngDlg::OnPaneDoubleClicked(int slot) { grid_->ToggleMaximise(IndexOfSlot(slot)); }

void CVideoMngDlg::OnPaneDropped(int slot, const QPoint& global) {
    // The grid's rectangles are in this window's coordinates. A drop outside every pane gives a
    // negative index and changes nothing.
    QPoint at = widget()->mapFromGlobal(global);
    int to = grid_->PaneFromPoint(at.x(), at.y());
    if (to >= 0) grid_->SwapPanes(IndexOfSlot(slot), to);
}

// Title buttons and menu entries meet here. The Close button works in two steps, first closing the
// video and on the next click removing the binding, while the menu has a separate command for
// each.
void CVideoMngDlg::OnPaneCommand(int slot, int command) {
    int index = IndexOfSlot(slot);
    const PreviewPane* p = grid_->GetPane(index);
    if (!p) return;
    switch (command) {
        case CVideoPViewDlg::IDC_CLOSE:
            if (p->video_open)
                grid_->CloseVideo(index, true);
            else
                grid_->Unbind(index);
            break;
        case kPaneClose:
            grid_->CloseVideo(index, true);
            break;
        case kPaneUnbind:
            grid_->Unbind(index);
            break;
        case CVideoPViewDlg::IDC_SOUND:
        case kPaneSound:
            grid_->ToggleSound(index);
            break;
        case CVideoPViewDlg::IDC_RECORD:
        case kPaneRecord:
            grid_->ToggleRecord(index);
            break;
        case CVideoPViewDlg::IDC_CAPTURE:
        case kPaneCapture:
            grid_->Capture(index);
            break;
        case kPaneActualProportion:
            grid_->ToggleActualProportion(index);
            break;
        case kPane3D:
            grid_->Toggle3DPositioning(index);
            break;
        case kPaneTitleBar:
            ShowPaneTitleBars(!title_bars_);
            break;
        case kPaneFullScreen:
            if (full_screen_) full_screen_();
            break;
        default:
            break;
    }
}

CMyMenu* CVideoMngDlg::OpenPaneMenu(int slot, const QPoint& global) {
    // The command keeps the slot and not the index, so a choice acts on the pane that uses this
    // window when the choice is made.
    return PopupMenuTable(grid_->ContextMenu(IndexOfSlot(slot), title_bars_), GetXmlString,
                          AppConfig().ProgramFolder + "Skin/", widget(), global,
                          [this, slot](int command) { OnPaneCommand(slot, command); });
}

void CVideoMngDlg::SetFullScreenCommand(std::function<void()> toggle) {
    // Copied for the pane menu first; the last line moves the function away, so it must stay last.
    full_screen_ = toggle;
    tool_bar_->enable_item(CDlgPviewToolbar::IDC_FULLSCREEN, bool(toggle));
    tool_bar_->on_command(CDlgPviewToolbar::IDC_FULLSCREEN, std::move(toggle));
}

void CVideoMngDlg::Sync() {
    for (int i = 0; i < kPaneCount; ++i) {
        const PreviewPane* p = grid_->GetPane(i);
        // The window is picked by the pane's slot, not by i: after a swap, pane i may be shown by
        // another window.
        CVideoPViewDlg& w = *panes_[size_t(p->slot)];
        RECT r =
            grid_->single_view() && i == grid_->maximised() ? grid_->SinglePaneArea() : p->rect;
        // Moved and filled before it is shown, so a pane does not flash up at its old place or
        // with old contents.
        w.widget()->setGeometry(ToQRect(r));
        w.Sync(*p, title_bars_);
        w.widget()->setVisible(p->visible);
    }
    // The blink timer runs only while a pane blinks.
    bool blink = false;
    for (int i = 0; i < kPaneCount && !blink; ++i) blink = grid_->GetPane(i)->blinking;
    // Touched only when the answer changes; setting the timer on each Sync would restart its 500
    // ms over and over. blink_on_ starts false, so the red frame first appears one interval later.
    if (blink != blink_timer_) {
        blink_timer_ = blink;
        blink_on_ = false;
        if (blink)
            set_timer(kBlinkTimer, 500);
        else
            kill_timer(kBlinkTimer);
    }
    widget()->update();
}

void CVideoMngDlg::on_size(int w, int h) {
    tool_bar_->widget()->setGeometry(0, h - kToolBarHeight, w, kToolBarHeight);
    // The grid is given the whole client area, including the strip that the tool bar covers.
    grid_->SetClientRect(RECT{0, 0, w, h});
}

void CVideoMngDlg::on_paint(QPainter& p) {
    p.fillRect(widget()->rect(), Qt::black);
    // The frame lies on this window, around the pane windows, which would paint over anything
    // inside them. Colours are 0x00BBGGRR, so this one is green and the blink colour below is red.
    DrawPaneFrame(p, grid_->SelectionFrame(), 0x00FF00);
    if (!blink_on_) return;
    for (int i = 0; i < kPaneCount; ++i) {
        const PreviewPane* pane = grid_->GetPane(i);
        if (!pane->blinking || !pane->visible) continue;
        // Drawn after the selection, so a pane that is both selected and blinking alternates
        // between red and green.
        DrawPaneFrame(p, grid_->single_view() ? grid_->SinglePaneArea() : pane->rect, 0x0000FF);
    }
}

intptr_t CVideoMngDlg::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg == ui::WM_TIMER && wparam == kReopenTimer) {
        // Stopped before the reopens run, because RunReopens can ask for the next wake-up through
        // wake_after; a kill afterwards would cancel that new timer.
        kill_timer(kReopenTimer);
        grid_->RunReopens();
        return 0;
    }
    if (msg == ui::WM_TIMER && wparam == kBlinkTimer) {
        blink_on_ = !blink_on_;
        for (int i = 0; i < kPaneCount; ++i)
            if (grid_->GetPane(i)->blinking) {
                // One repaint covers all frames, so the search ends at the first blinking pane.
                widget()->update();
                break;
            }
        return 0;
    }
    // The grid sees all other messages first; only those it does not handle go on to the base
    // window.
    if (grid_->HandleMessage(msg, wparam, lparam)) return 0;
    return ui::Window::window_proc(msg, wparam, lparam);
}

}  // namespace liveview
