/*
 * Ties a window's size and its left mouse button to the one drawing object it owns, and passes the
 * pages' calls on to that object. Attach replaces the object: the old one is taken back and
 * deleted, then the new one learns the widget's size and goes to the stream. Calls meant for one
 * kind of object test for it with as<T>(), so without such an object setters do nothing and the
 * bool getters return false. SetHandOver only stores its function, so it must be set before an
 * object is made.
 */
#include "draw_wnd.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace liveview {

// The window's mouse goes to its object (window coordinates); no wheel.
class CDrawWndBase::Mouse : public QObject {
public:
    explicit Mouse(CDrawWndBase& wnd) : wnd_(wnd) {}

protected:
    // Returning true ends the event here; false lets the widget handle it as usual, as for other
    // buttons or while there is no object.
    bool eventFilter(QObject*, QEvent* e) override {
        CDrawVideoDCBase* o = wnd_.obj_.get();
        if (!o) return false;
        switch (e->type()) {
            case QEvent::MouseButtonPress: {
                auto* m = static_cast<QMouseEvent*>(e);
                if (m->button() != Qt::LeftButton) return false;
                wnd_.widget()->setFocus();
                QPoint p = m->position().toPoint();
                o->OnLButtonDown(POINT{p.x(), p.y()});
                return true;
            }
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(e);
                QPoint p = m->position().toPoint();
                // In a move event button() is always Qt::NoButton, so a drag is recognised by the
                // held buttons.
                o->OnMouseMove(m->buttons() & Qt::LeftButton, p.x(), p.y());
                return true;
            }
            case QEvent::MouseButtonRelease: {
                auto* m = static_cast<QMouseEvent*>(e);
                if (m->button() != Qt::LeftButton) return false;
                QPoint p = m->position().toPoint();
                o->OnLButtonUp(POINT{p.x(), p.y()});
                return true;
            }
            case QEvent::Leave:
                o->OnMouseLeave();
                return false;
            default:
                return false;
        }
    }

private:
    CDrawWndBase& wnd_;
};

CDrawWndBase::CDrawWndBase(ui::Window* parent)
    : ui::Window(parent), mouse_(std::make_unique<Mouse>(*this)) {
    // Installed only in the body, when obj_, which the filter reads, has been constructed.
    widget()->installEventFilter(mouse_.get());
    // Without tracking Qt sends moves only while a button is held, and the object would not see
    // the pointer hover.
    widget()->setMouseTracking(true);
    widget()->setFocusPolicy(Qt::ClickFocus);
}

CDrawWndBase::~CDrawWndBase() {
    // Members are destroyed in reverse order, hand_over_ first, so leaving this to them would
    // delete the object without taking it back from the stream.
    DeleteDrawObj();
    widget()->removeEventFilter(mouse_.get());
}

void CDrawWndBase::DeleteDrawObj() {
    if (!obj_) return;
    if (hand_over_) hand_over_(nullptr);  // returns once no picture is drawn with it
    obj_.reset();
}

// obj must not be null. The size is set before the hand-over, so the stream never gets an object
// that has no window size yet.
void CDrawWndBase::Attach(std::unique_ptr<CDrawVideoDCBase> obj) {
    DeleteDrawObj();
    obj_ = std::move(obj);
    obj_->SetWndSize(unsigned(widget()->width()), unsigned(widget()->height()));
    if (hand_over_) hand_over_(obj_.get());
}

// Without an object the size is not kept; Attach reads it from the widget.
void CDrawWndBase::on_size(int width, int height) {
    if (obj_) obj_->SetWndSize(unsigned(width), unsigned(height));
}

// ---- areas ----

void CDrawRectWndEx::CreateDrawObj(const _NET_DEV_AREA& area) {
    Attach(std::make_unique<CDrawAlarmRect>(area));
}
void CDrawRectWndEx::EnableEdit(bool on) {
    if (auto* o = as<CDrawAlarmRect>()) o->EnableEdit(on);
}
void CDrawRectWndEx::ClearAreas() {
    if (auto* o = as<CDrawAlarmRect>()) o->ClearAreas();
}
void CDrawRectWndEx::SetFullScreenArea() {
    if (auto* o = as<CDrawAlarmRect>()) o->SetFullScreenArea();
}
// On false *out is left as it was.
bool CDrawRectWndEx::GetAreas(_NET_DEV_AREA* out) const {
    auto* o = as<CDrawAlarmRect>();
    if (!o) return false;
    *out = o->GetAreas();
    return true;
}

// ---- OSD ----

void CDrawOSDWndEx::CreateDrawObj(const _NET_DEV_VENC_OSD& osd) {
    Attach(std::make_unique<CDrawOsd>(osd));
}
void CDrawOSDWndEx::SetTextItem(int index, int x, int y, int w, int h, const char* text) {
    if (auto* o = as<CDrawOsd>()) o->SetTextItem(index, x, y, w, h, text);
}
void CDrawOSDWndEx::SetTextItemColor(int index, COLORREF colour) {
    if (auto* o = as<CDrawOsd>()) o->SetTextItemColor(index, colour);
}
// All four pointers must be valid: they are zeroed before the object is looked up.
void CDrawOSDWndEx::GetTextItemRect(int index, int* x, int* y, int* w, int* h) const {
    *x = *y = *w = *h = 0;
    if (auto* o = as<CDrawOsd>()) o->GetTextItemRect(index, x, y, w, h);
}
void CDrawOSDWndEx::SetTimeBlock(int x, int y, bool time_shown, bool rate_shown) {
    if (auto* o = as<CDrawOsd>()) o->SetTimeBlock(x, y, time_shown, rate_shown);
}
void CDrawOSDWndEx::GetTimeBlockRect(int* x, int* y, int* w, int* h) const {
    *x = *y = *w = *h = 0;
    if (auto* o = as<CDrawOsd>()) o->GetTimeBlockRect(x, y, w, h);
}

// ---- rules ----

void CDrawPEAOSCWndEx::CreatePolygonDrawObj(const PeaPolygon& polygon, int ref_w, int ref_h) {
    Attach(std::make_unique<CDrawPEAOSC>(polygon, ref_w, ref_h));
}
// Same class as for a polygon; the type of the shape picks the constructor. as<CDrawPEAOSC>()
// therefore cannot tell the two modes apart.
void CDrawPEAOSCWndEx::CreateTripWireDrawObj(const PeaLine& line, int ref_w, int ref_h) {
    Attach(std::make_unique<CDrawPEAOSC>(line, ref_w, ref_h));
}
void CDrawPEAOSCWndEx::SetPolygonSides(int n) {
    if (auto* o = as<CDrawPEAOSC>()) o->SetDefaultPolygon(n);
}
void CDrawPEAOSCWndEx::ResetTripWire() {
    if (auto* o = as<CDrawPEAOSC>()) o->ResetTripWire();
}
// True says only that a rule object exists, not that it is in perimeter mode; the same holds for
// GetTripWire.
bool CDrawPEAOSCWndEx::GetPolygon(PeaPolygon* out) const {
    auto* o = as<CDrawPEAOSC>();
    if (!o) return false;
    *out = o->GetPolygon();
    return true;
}
bool CDrawPEAOSCWndEx::GetTripWire(PeaLine* out) const {
    auto* o = as<CDrawPEAOSC>();
    if (!o) return false;
    *out = o->GetLine();
    return true;
}

}  // namespace liveview
