/*
 * Shows video in a single view, a 2 x 2 grid and two full screen dialogs, with CVideoStatic as the
 * shared pane that turns clicks into callbacks and paints an empty colour until a new picture
 * arrives. Clicking a grid pane brings the play tool bar and CMainDlg's flags into line with that
 * pane's stream. For full screen, the code names the target with SetFullScreenWnd and then passes
 * the source to AttachVideo, in that order. CFullScreen2x2::Leave runs the same pair in the other
 * direction, while CFullScreenDlg uses RestoreVideo.
 */
#include "view_dlgs.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "main_dlg.h"
#include "tool_dlgs.h"
#include "ui/control_notify.h"
#include "ui/picture_ex.h"
#include "ui/widget_window.h"

namespace plugra {

namespace {

// Red is in the high byte: 0xFF6600 gives 255, 102, 0.
QColor rgb(uint32_t v) { return QColor(int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)); }

// Turns a widget's clicks and double clicks into calls.
class ClickFilter : public QObject {
public:
    // Keeps pointers to the callbacks, not copies, so a handler assigned later takes effect. Both
    // std::function objects must therefore live as long as events can reach the filter.
    ClickFilter(QObject* parent, std::function<void()>* click, std::function<void()>* dbl)
        : QObject(parent), click_(click), dbl_(dbl) {}

protected:
    // Qt sends press, release, double click, release, so a left double click runs the click
    // callback once before the double click callback. An empty callback is skipped and the event
    // passes on.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && *click_) {
            (*click_)();
            // The press goes on to the widget as well, whereas a handled double click is consumed.
            return false;
        }
        if (e->type() == QEvent::MouseButtonDblClick && *dbl_) {
            (*dbl_)();
            return true;
        }
        return false;
    }

private:
    std::function<void()>* click_;
    std::function<void()>* dbl_;
};

// Gives 0 when the handle does not lead to a ui::WidgetWindow.
uint64_t presented(HWND h) {
    auto w = std::dynamic_pointer_cast<ui::WidgetWindow>(window::lookup(h));
    return w ? w->pictures_presented() : 0;
}

}  // namespace

// Index 0 to 3 runs left to right, then down. The 18 is three strips of 6 pixels: two margins and
// the gap. In 818 x 618 a pane is 400 x 300 and pane 3 starts at (412, 312), ending 6 pixels short
// of both edges. Below 18 pixels the size is held at 0 instead of going negative.
QRect PaneRect(int index, int width, int height) {
    const int w = (width - 18) / 2, h = (height - 18) / 2;
    const int x = index % 2 == 0 ? 6 : w + 12;
    const int y = index / 2 == 0 ? 6 : h + 12;
    return QRect(x, y, std::max(w, 0), std::max(h, 0));
}

// ---- CVideoStatic ----

CVideoStatic::CVideoStatic(ui::Window* parent) : ui::Window(parent) {
    // Qt then does not clear the background before painting, so on_paint has to cover the whole
    // rectangle itself.
    widget()->setAttribute(Qt::WA_OpaquePaintEvent);
    picture_ = new CPictureEx(widget());
    // The picture lies over the whole pane; without this it would take the clicks meant for the
    // filter on widget().
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture_->hide();
    widget()->installEventFilter(new ClickFilter(widget(), &on_click, &on_double_click));
}

CVideoStatic::~CVideoStatic() {
    // This body runs before the base class is torn down, so picture_, a Qt child of widget(), can
    // still be stopped.
    if (picture_) picture_->Stop();
}

// Blanks the pane until a newer picture arrives by remembering the current count. With 12 pictures
// presented at the fill, the pane stays empty while the count is 12, and the first paint that
// finds 13 shows video again.
void CVideoStatic::Fill() {
    filled_ = true;
    shown_at_fill_ = presented(handle());
    widget()->update();
}

void CVideoStatic::SetSelected(bool selected) {
    selected_ = selected;
    widget()->update();
}

void CVideoStatic::on_paint(QPainter& painter) {
    // A picture presented after the last fill is shown; before it, the empty colour.
    if (filled_ && presented(handle()) != shown_at_fill_) filled_ = false;
    painter.fillRect(widget()->rect(), rgb(kColorEmptyPane));
    if (!filled_) ui::Window::on_paint(painter);
    if (selected_) {
        painter.setPen(QPen(rgb(kColorSelected), 1));
        painter.setBrush(Qt::NoBrush);
        // A one pixel outline is drawn one pixel beyond the rectangle's width and height, so
        // without the adjustment the right and bottom edges would fall outside the pane.
        painter.drawRect(widget()->rect().adjusted(0, 0, -1, -1));
    }
}

void CVideoStatic::on_size(int width, int height) { picture_->setGeometry(0, 0, width, height); }

// ---- CLiveViewDlg ----

CLiveViewDlg::CLiveViewDlg(CMainDlg* main, ui::Window* parent)
    : ui::Window(parent), main_(main), video_(std::make_unique<CVideoStatic>(this)) {
    video_->widget()->setObjectName("video203");
    video_->on_double_click = [this] { main_->OpenFullScreenOf(video_->handle()); };
}

CLiveViewDlg::~CLiveViewDlg() {
    // video_ is destroyed after this body, and its destructor then calls Stop() on the same
    // picture.
    if (video_ && video_->Picture()) video_->Picture()->UnLoad();
}

HWND CLiveViewDlg::VideoWnd() const { return video_->handle(); }
CPictureEx* CLiveViewDlg::Picture() const { return video_->Picture(); }
void CLiveViewDlg::FillVideo() { video_->Fill(); }
// Paints nothing itself, because on_size stretches video_ over the whole window.
void CLiveViewDlg::on_paint(QPainter&) {}
void CLiveViewDlg::on_size(int width, int height) {
    video_->widget()->setGeometry(0, 0, width, height);
}

// ---- CMultiScreenViewDlg ----

CMultiScreenViewDlg::CMultiScreenViewDlg(CMainDlg* main, ui::Window* parent)
    : ui::Window(parent), main_(main) {
    for (int i = 0; i < 4; ++i) {
        panes_[size_t(i)] = std::make_unique<CVideoStatic>(this);
        CVideoStatic* p = panes_[size_t(i)].get();
        p->widget()->setObjectName(QString("pane%1").arg(217 + i));
        p->on_click = [this, i] { ClickPane(i); };
        p->on_double_click = [this, p] { main_->OpenFullScreenOf(p->handle()); };
    }
    widget()->setFocusPolicy(Qt::ClickFocus);
}

CMultiScreenViewDlg::~CMultiScreenViewDlg() {
    for (auto& p : panes_)
        if (p && p->Picture()) p->Picture()->Stop();
}

// A null handle matches no pane and gives -1.
int CMultiScreenViewDlg::PaneIndexOfWnd(HWND hwnd) const {
    for (int i = 0; i < 4; ++i)
        if (hwnd && panes_[size_t(i)]->handle() == hwnd) return i;
    return -1;
}

HWND CMultiScreenViewDlg::PaneWnd(int index) const {
    return index >= 0 && index < 4 ? panes_[size_t(index)]->handle() : nullptr;
}

CVideoStatic* CMultiScreenViewDlg::Pane(int index) const {
    return index >= 0 && index < 4 ? panes_[size_t(index)].get() : nullptr;
}

CPictureEx* CMultiScreenViewDlg::PanePicture(int index) const {
    CVideoStatic* p = Pane(index);
    return p ? p->Picture() : nullptr;
}

void CMultiScreenViewDlg::FillPane(int index) {
    if (CVideoStatic* p = Pane(index)) p->Fill();
}

void CMultiScreenViewDlg::FillPanes() {
    widget()->update();
    for (int i = 0; i < 4; ++i) FillPane(i);
}

void CMultiScreenViewDlg::ClickPane(int index) {
    widget()->setFocus();
    // Sets or clears the mark on each pane, so at most one stays selected.
    for (int i = 0; i < 4; ++i) panes_[size_t(i)]->SetSelected(i == index);
    HWND pane = PaneWnd(index);
    main_->SetSelectedPaneWnd(pane);
    main_->SetFocusPaneWnd(pane);
    main_->SetSelectedPane(index);
    last_clicked_ = index;
    // Runs last, once main_ holds the new selection, because it queries main_ and its owner for
    // the state of this pane.
    SelectPane(index);
}

void CMultiScreenViewDlg::SelectPane(int index) {
    CPlayToolDlg* tool = main_->PlayTool();
    if (!tool) return;
    CMainDlgOwner* owner = main_->Owner();
    const int p2p = main_->GetP2PType();
    p2p_handle_t* global = owner->P2PHandle();
    // With P2P_TYPE_NEWP2P but a null handle, neither branch runs and the play controls keep their
    // state.
    if (p2p == P2P_TYPE_NEWP2P && global) {
        S_P2P_SetP2PType(p2p);
        if (S_P2P_GetPlayState(global) != 0) {
            if (main_->GetPlayType() != kPlayLocalFile) tool->ShowPlayPlaying();
            tool->SetPlaying(true);
            main_->SetPlayingFlag(true);
            tool->EnableTriplet(true);
            int channel = 0, stream = 0;
            // A pane with no channel counts as showing stream 0.
            if (!owner->WindowChannel(PaneWnd(index), &channel, &stream)) stream = 0;
            tool->DisableStreamButtons();
            auto offer = owner->StreamOffer();
            const int by_flag[3] = {kBtnStream2, kBtnStream1, kBtnStream0};
            const int stream_of_flag[3] = {2, 1, 0};
            // A stream is ready when it is offered and not already showing. With stream 1 showing
            // and flags 1, 1, 1, buttons 222 and 223 become ready and 221 does not.
            for (int k = 0; k < 3; ++k)
                tool->SetStreamButtonReady(by_flag[k],
                                           stream_of_flag[k] != stream && offer[size_t(k)] == 1);
        } else {
            tool->ShowPlayStopped();
            tool->SetPlaying(false);
            main_->SetPlayingFlag(false);
            tool->Button(kBtnRecord)->setEnabled(false);
            tool->Button(kBtnCapture)->setEnabled(false);
            tool->DisableStreamButtons();
        }
    } else if (p2p != P2P_TYPE_NEWP2P) {
        // A direct-device pane: the play button follows the pane's own stream.
        bool playing = main_->PaneDirectHandle(index) != 0;
        if (playing)
            tool->ShowPlayPlaying();
        else
            tool->ShowPlayStopped();
        tool->SetPlaying(playing);
        main_->SetPlayingFlag(playing);
        tool->EnableTriplet(playing);
    }
    // With no pane recording, the record button and flag are left alone. This comes after the
    // EnableTriplet calls because ShowRecordIdle picks its disabled look from the button's enabled
    // state.
    if (main_->AnyPaneRecording()) {
        bool on = main_->PaneRecording(index);
        if (on)
            tool->ShowRecordOn();
        else
            tool->ShowRecordIdle();
        tool->SetRecording(on);
    }
    if (p2p == P2P_TYPE_NEWP2P && global) S_P2P_RefreshHandle(global);
}

void CMultiScreenViewDlg::PlacePanes() {
    const int w = widget()->width(), h = widget()->height();
    for (int i = 0; i < 4; ++i) panes_[size_t(i)]->widget()->setGeometry(PaneRect(i, w, h));
}

void CMultiScreenViewDlg::on_paint(QPainter& painter) {
    // Stays visible in the margins and the gap that PaneRect leaves around the panes.
    painter.fillRect(widget()->rect(), rgb(kColorBackground));
    if (main_->GetP2PType() == P2P_TYPE_NEWP2P && main_->Owner()->P2PHandle())
        S_P2P_RefreshHandle(main_->Owner()->P2PHandle());
}

void CMultiScreenViewDlg::on_size(int, int) { PlacePanes(); }

// ---- CLayout ----

void CLayout::Attach(ui::Window* parent) {
    // The parent's present size becomes the base for the scale factors, and earlier controls are
    // dropped, so call this before AddControl.
    parent_ = parent;
    width_ = parent->widget()->width();
    height_ = parent->widget()->height();
    items_.clear();
}

void CLayout::AddControl(QWidget* control, bool scale_font) {
    // Geometry and font are recorded as they are now, so the control must already have its place
    // for the base size.
    items_.push_back({control, control->geometry(), scale_font, control->font()});
}

void CLayout::OnSize(int cx, int cy) {
    // Covers resizes that arrive before controls are added and keeps a zero base size out of the
    // divisions.
    if (items_.empty() || width_ <= 0 || height_ <= 0) return;
    const float fx = float(cx) / float(width_), fy = float(cy) / float(height_);
    for (Item& it : items_) {
        // Scaling starts from the recorded rectangle, not the current one, so rounding does not
        // build up over repeated resizes.
        const QRect& r = it.rect;
        int top = int(float(r.top()) * fy + 0.5f), left = int(float(r.left()) * fx + 0.5f);
        int bottom = int(float(r.bottom() + 1) * fy + 0.5f);
        // QRect::right() is left + width - 1, hence the + 1. Edges are rounded rather than widths,
        // so controls that touch still touch. From 800 to 1000 wide, a control at 6 with width 391
        // gets edges 8 and 496, so it is 488 wide.
        int right = int(float(r.right() + 1) * fx + 0.5f);
        // pixelSize() is -1 for a font set in points, and such a font is left unscaled.
        if (it.scale_font && it.font.pixelSize() > 0) {
            QFont f = it.font;
            // Taking off half a pixel before the cut keeps the text slightly smaller: 12 pixels at
            // a factor of 1.5 gives 17. The lower bound is there because Qt needs a pixel size
            // above 0.
            f.setPixelSize(std::max(1, int(float(it.font.pixelSize()) * fy - 0.5f)));
            it.control->setFont(f);
        }
        it.control->setGeometry(left, top, right - left, bottom - top);
    }
    if (parent_) parent_->widget()->update();
}

// ---- CFullScreenDlg ----

CFullScreenDlg::CFullScreenDlg(CMainDlg* main, HWND source)
    : ui::Dialog(nullptr), main_(main), source_(source) {
    widget()->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    widget()->setObjectName("fullscreen204");
    QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry()
                                                 : QRect(0, 0, 1024, 768);
    widget()->setGeometry(screen);
    video_ = std::make_unique<CVideoStatic>(this);
    video_->widget()->setGeometry(0, 0, screen.width(), screen.height());
    video_->on_double_click = [this] { Leave(true); };
    main_->SetShowChannel(0);
    // Both target windows are set before AttachVideo moves the source over.
    main_->SetVideoWnd(video_->handle());
    main_->SetFullScreenWnd(video_->handle());
    main_->AttachVideo(source_);
}

CFullScreenDlg::~CFullScreenDlg() = default;

void CFullScreenDlg::Leave(bool apply_check) {
    // video_ is still used below, so the dialog object has to live until Leave returns.
    end_dialog(-1);
    if (apply_check && main_->PlayTool()) main_->PlayTool()->ApplyCheckBox();
    main_->RestoreVideo(video_->handle());
}

void CFullScreenDlg::on_paint(QPainter& painter) {
    painter.fillRect(widget()->rect(), rgb(kColorFullScreen));
}

void CFullScreenDlg::on_size(int width, int height) {
    // video_ is still null while the constructor sets the dialog's own geometry.
    if (video_) video_->widget()->setGeometry(0, 0, width, height);
}

// ---- CFullScreen2x2 ----

CFullScreen2x2::CFullScreen2x2(CMainDlg* main, std::array<HWND, 4> sources)
    : ui::Dialog(nullptr), main_(main), sources_(sources) {
    widget()->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    widget()->setObjectName("fullscreen331");
    QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry()
                                                 : QRect(0, 0, 1024, 768);
    widget()->setGeometry(screen);
    for (int i = 0; i < 4; ++i) {
        panes_[size_t(i)] = std::make_unique<CVideoStatic>(this);
        CVideoStatic* p = panes_[size_t(i)].get();
        p->widget()->setObjectName(QString("pane%1").arg(228 + i));
        p->widget()->setGeometry(PaneRect(i, screen.width(), screen.height()));
        // Only moves the selection mark inside this dialog; the tool bar and main_'s selected pane
        // do not change.
        p->on_click = [this, i] {
            for (int k = 0; k < 4; ++k) panes_[size_t(k)]->SetSelected(k == i);
        };
    }
    layout_.Attach(this);
    // The panes were placed above, so the layout records their full screen positions.
    for (auto& p : panes_) layout_.AddControl(p->widget(), true);
    main_->SetShowChannel(0);
    if (main_->GetPlayType() == kPlayMulti) {
        for (int i = 0; i < 4; ++i) {
            if (sources_[size_t(i)]) {
                main_->SetFullScreenWnd(panes_[size_t(i)]->handle());
                main_->AttachVideo(sources_[size_t(i)]);
            }
            // Empty slots wait too, so for kPlayMulti the constructor holds its thread for about
            // 200 ms.
            QThread::msleep(50);
        }
    }
}

CFullScreen2x2::~CFullScreen2x2() = default;

HWND CFullScreen2x2::PaneWnd(int index) const {
    return index >= 0 && index < 4 ? panes_[size_t(index)]->handle() : nullptr;
}

void CFullScreen2x2::Leave() {
    end_dialog(-1);
    if (main_->PlayTool()) main_->PlayTool()->ApplyCheckBox();
    for (int i = 0; i < 4; ++i) {
        // A slot that had no source on entry has nothing to hand back, and its pane is skipped.
        if (sources_[size_t(i)]) {
            // The picture goes back to its pane.
            main_->SetFullScreenWnd(sources_[size_t(i)]);
            main_->AttachVideo(panes_[size_t(i)]->handle());
        }
        QThread::msleep(20);
    }
}

void CFullScreen2x2::on_paint(QPainter& painter) {
    painter.fillRect(widget()->rect(), rgb(kColorBackground));
}

void CFullScreen2x2::on_size(int width, int height) { layout_.OnSize(width, height); }

}  // namespace plugra
