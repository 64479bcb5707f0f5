/*
 * Draws the play tool bar and its picture buttons from numbered PNG files and turns clicks into
 * calls on CMainDlg. The CPlayToolDlg constructor creates the controls and their handlers;
 * OnInitDialog then gives them pictures, disabled looks and sizes, so it has to run after
 * construction. A button's look follows from its mouse state, its enabled state and the disabled
 * picture set last. The bar keeps playing_ and recording_ flags, which other windows can also set,
 * and its handlers branch on them.
 */
#include "tool_dlgs.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <map>
#include <mutex>

#include "main_dlg.h"
#include "plugra_texts.h"
#include "ui/control_notify.h"

namespace plugra {

QImage LoadResource(const std::string& module_folder, int id) {
    // A button or static whose bitmap id is still the initial 0 ends here with a null image,
    // without a disk access or a cache entry.
    if (id <= 0) return QImage();
    // Pictures are loaded once per folder and id (GUI thread only).
    static std::map<std::pair<std::string, int>, QImage> cache;
    auto key = std::make_pair(module_folder, id);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QImage img(QString::fromStdString(module_folder + "/res/" + std::to_string(id) + ".png"));
    // A failed load is stored as well, so a picture that is missing on first use stays null for
    // the rest of the run.
    cache[key] = img;
    return img;
}

// ---- CMyButton ----

CMyButton::CMyButton(const std::string& module_folder, QWidget* parent)
    : QAbstractButton(parent), folder_(module_folder) {
    // Move events have to arrive with no mouse button held, so that mouseMoveEvent can set the
    // hover state.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void CMyButton::SetBitmaps(int normal, int hover, int pressed) {
    normal_ = normal;
    hover_ = hover;
    pressed_ = pressed;
    // Dropping the disabled look means that a caller who wants one must call DrawDisabled after
    // SetBitmaps, not before.
    disabled_look_ = 0;
    update();
}

void CMyButton::SetText(const std::string& text) {
    text_ = QString::fromStdString(text);
    update();
}

// Schedules no repaint, so the new position shows at the next paint. SetTextColors works the same
// way.
void CMyButton::SetTextPos(int x, int y) { text_pos_ = QPoint(x, y); }

void CMyButton::SetTextColors(uint32_t normal, uint32_t other) {
    color_normal_ = normal;
    color_other_ = other;
}

// Passing 0 removes the look. It counts only while the button is disabled, so callers pair this
// with setEnabled. Unlike update(), repaint() paints a visible widget before returning.
void CMyButton::DrawDisabled(int bitmap) {
    disabled_look_ = bitmap;
    repaint();
}

QSize CMyButton::sizeHint() const {
    QImage img = LoadResource(folder_, normal_);
    // The fallback matches the 35 x 35 box that PlaceButtons assigns.
    return img.isNull() ? QSize(35, 35) : img.size();
}

void CMyButton::paintEvent(QPaintEvent*) {
    int id = state_ == 1 ? pressed_ : state_ == 2 ? hover_ : normal_;
    // A disabled button keeps its disabled look until it is enabled again.
    if (!isEnabled() && disabled_look_) id = disabled_look_;
    QImage img = LoadResource(folder_, id);
    shown_ = id;
    // This pass draws nothing: the resize leads to another paint, in which the sizes match and
    // drawing goes ahead. A size set from outside, such as the one from PlaceButtons, therefore
    // lasts only until the next paint when the picture differs in size.
    if (!img.isNull() && img.size() != size()) {
        resize(img.size());  // the button takes its picture's size, where it stands
        return;
    }
    QPainter p(this);
    if (!img.isNull()) p.drawImage(0, 0, img);
    if (!text_.isEmpty()) {
        QFont f("Arial");
        f.setPixelSize(14);
        p.setFont(f);
        // Hover, press and the disabled look share one text colour; the plain colour is left for
        // the idle state.
        bool other = state_ != 0 || (!isEnabled() && disabled_look_);
        p.setPen(QColorOfRef(other ? color_other_ : color_normal_));
        // The text point is its top-left corner.
        p.drawText(QRect(text_pos_, QSize(width() - text_pos_.x(), height() - text_pos_.y())),
                   Qt::AlignLeft | Qt::AlignTop, text_);
    }
}

void CMyButton::mousePressEvent(QMouseEvent* e) {
    state_ = 1;
    setFocus();
    update();
    // The base class does the click detection, so without this call a press and release would not
    // become a click.
    QAbstractButton::mousePressEvent(e);
}

void CMyButton::mouseReleaseEvent(QMouseEvent* e) {
    state_ = 0;
    update();
    QAbstractButton::mouseReleaseEvent(e);
}

void CMyButton::enterEvent(QEnterEvent* e) {
    tracking_ = true;
    // A press outranks hover: the pressed picture stays until a release or leave resets the state.
    if (state_ != 1) state_ = 2;
    update();
    QAbstractButton::enterEvent(e);
}

void CMyButton::mouseMoveEvent(QMouseEvent* e) {
    if (state_ != 1) state_ = 2;
    // Only the first move after a leave asks for a repaint; later moves over the button would
    // otherwise repaint it each time.
    if (!tracking_) {
        tracking_ = true;
        update();
    }
    QAbstractButton::mouseMoveEvent(e);
}

void CMyButton::leaveEvent(QEvent* e) {
    tracking_ = false;
    state_ = 0;
    update();
    QAbstractButton::leaveEvent(e);
}

// ---- CMyStatic ----

CMyStatic::CMyStatic(const std::string& module_folder, QWidget* parent)
    : QWidget(parent), folder_(module_folder) {}

void CMyStatic::SetBitmap(int id) {
    bitmap_ = id;
    QImage img = LoadResource(folder_, id);
    // The widget takes the picture's size; with a null picture it keeps the size it had.
    if (!img.isNull()) resize(img.size());
    update();
}

void CMyStatic::SetText(const std::string& text) {
    text_ = QString::fromStdString(text);
    update();
}

void CMyStatic::SetNumber(int n) { SetText(std::to_string(n)); }

void CMyStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QImage img = LoadResource(folder_, bitmap_);
    if (!img.isNull()) p.drawImage(0, 0, img);
    QFont f("Arial");
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(10, 8, width() - 10, height() - 8), Qt::AlignLeft | Qt::AlignTop, text_);
}

// ---- panels ----

CToolPanelDlg::CToolPanelDlg(CMainDlg* main, ui::Window* parent, int dialog_id)
    : ui::Window(parent), main_(main), id_(dialog_id) {}

void CToolPanelDlg::on_paint(QPainter& painter) {
    painter.fillRect(widget()->rect(), QColor(31, 31, 31));
}

// ---- CPlayToolDlg ----

namespace {

// The percent gives the left edge only. Width and height are fixed in PlaceButtons.
struct ButtonSpec {
    int id;
    int percent;
};
// Play tool bar buttons at their share of the bar's width.
constexpr ButtonSpec kPlaced[] = {
    {kBtnPlay, 1},     {kBtnCapture, 7},  {kBtnRecord, 13},  {kBtnStream2, 50},
    {kBtnStream1, 60}, {kBtnStream0, 69}, {kBtnStorage, 90}, {kBtnFullScreen, 95},
};

// Each triple is in SetBitmaps order: normal, hover, pressed. A selectable button uses the
// unselectable hover picture as its normal one, so kBtnStream2 shows 298 both idle and hovered
// when ready, and 297 when not.
struct StreamPictures {
    int id;
    int unselectable[3];
    int selectable[3];
};
constexpr StreamPictures kStreamPictures[] = {
    {kBtnStream2, {297, 298, 299}, {298, 298, 299}},
    {kBtnStream1, {324, 325, 326}, {325, 325, 326}},
    {kBtnStream0, {327, 328, 329}, {328, 328, 329}},
};

}  // namespace

CPlayToolDlg::CPlayToolDlg(CMainDlg* main, ui::Window* parent) : ui::Window(parent), main_(main) {
    const std::string folder = main_->Owner()->ModuleFolder();
    const int lang = main_->Owner()->LanguageType();
    for (int id : {kBtnPlay, kBtnCapture, kBtnFullScreen, kBtnRecord, kBtnStorage, kBtnDelete,
                   kBtnStream1, kBtnStream2, kBtnStream0}) {
        auto* b = new CMyButton(folder, widget());
        b->setObjectName(QString("button%1").arg(id));
        add_item(id, b);
    }
    auto* check = new QCheckBox(QString::fromStdString(Text(lang, TextId::DisplayChannel)));
    check->setStyleSheet(
        "QCheckBox { color: rgb(230, 230, 230); background: transparent; }"
        "QCheckBox::indicator { width: 12px; height: 12px; border: 1px solid rgb(200, 200, 200);"
        " background: rgb(40, 40, 40); }"
        "QCheckBox::indicator:checked { background: rgb(255, 102, 0); }");
    add_item(kChkChannel, check);
    Button(kBtnStream2)->SetText(Text(lang, TextId::StreamHigh));
    Button(kBtnStream1)->SetText(Text(lang, TextId::StreamStandard));
    Button(kBtnStream0)->SetText(Text(lang, TextId::StreamFluent));
    for (int id : {kBtnStream2, kBtnStream1, kBtnStream0}) {
        Button(id)->SetTextPos(8, 7);
        Button(id)->SetTextColors(0xE6E6E6, 0x0E3AE1);
    }
    Button(kBtnRecord)->SetTextPos(50, 8);
    // Both colours are equal, so the recording time does not change colour on hover or press.
    Button(kBtnRecord)->SetTextColors(0xE6E6E6, 0xE6E6E6);

    on_command(kBtnPlay, [this] { OnPlay(); });
    on_command(kBtnRecord, [this] { OnRecord(); });
    on_command(kBtnCapture, [this] { main_->StartCapture(); });
    on_command(kBtnStorage, [this] { main_->OpenStorageFolder(); });
    on_command(kBtnDelete, [this] { main_->RequestDelete(); });
    on_command(kBtnFullScreen, [this] { OnFullScreen(); });
    on_command(kChkChannel, [this] { ApplyCheckBox(); });
    for (int id : {kBtnStream1, kBtnStream2, kBtnStream0})
        on_command(id, [this, id] { OnStreamButton(id); });
}

CMyButton* CPlayToolDlg::Button(int id) const { return item_as<CMyButton>(id); }
QCheckBox* CPlayToolDlg::CheckBox() const { return item_as<QCheckBox>(kChkChannel); }

void CPlayToolDlg::OnInitDialog() {
    // This size is the base from which on_size works out its first scaling.
    last_w_ = widget()->width();
    last_h_ = widget()->height();
    const int p2p = main_->GetP2PType();
    const int type = main_->GetPlayType();
    // For a local file or remote playback under P2P_TYPE_NEWP2P the play button is left untouched
    // here, so unless its pictures were set earlier its sizeHint is 35 x 35.
    if (!(p2p == P2P_TYPE_NEWP2P && (type == kPlayLocalFile || type == kPlayRemote)))
        ShowPlayStopped();
    Button(kBtnCapture)->SetBitmaps(217, 218, 216);
    ShowRecordIdle();
    Button(kBtnStorage)->SetBitmaps(226, 227, 224);
    Button(kBtnFullScreen)->SetBitmaps(222, 223, 220);
    DisableStreamButtons();
    // Has to follow the SetBitmaps calls for these three buttons, since each of those clears the
    // disabled look set here.
    EnableTriplet(false);
    Button(kBtnDelete)->hide();
    if (p2p == P2P_TYPE_NEWP2P) {
        const int lang = main_->Owner()->LanguageType();
        if (lang == 1)
            Button(kBtnDelete)->SetBitmaps(246, 247, 248);
        else
            Button(kBtnDelete)->SetBitmaps(291, 292, 293);
        CheckBox()->setChecked(false);
    } else {
        CheckBox()->hide();
    }
    // Sizing comes last because sizeHint reads the normal picture chosen above.
    for (int id : {kBtnPlay, kBtnCapture, kBtnRecord, kBtnStorage, kBtnFullScreen, kBtnDelete,
                   kBtnStream1, kBtnStream2, kBtnStream0})
        Button(id)->resize(Button(id)->sizeHint());
}

void CPlayToolDlg::ShowPlayStopped() { Button(kBtnPlay)->SetBitmaps(234, 235, 236); }
void CPlayToolDlg::ShowPlayPlaying() { Button(kBtnPlay)->SetBitmaps(232, 233, 231); }

void CPlayToolDlg::ShowRecordIdle() {
    Button(kBtnRecord)->SetBitmaps(229, 230, 228);
    Button(kBtnRecord)->SetText("");
    // SetBitmaps has just cleared the disabled look, so it is set again from the button's current
    // enabled state. Change that state before calling this, not after.
    Button(kBtnRecord)->DrawDisabled(Button(kBtnRecord)->isEnabled() ? 0 : 240);
}

void CPlayToolDlg::ShowRecordOn() { Button(kBtnRecord)->SetBitmaps(237, 238, 239); }

void CPlayToolDlg::SetRecordText(const std::string& text) {
    Button(kBtnRecord)->SetText(text);
    Button(kBtnRecord)->repaint();
}

void CPlayToolDlg::EnableTriplet(bool enable) {
    const std::pair<int, int> looks[] = {
        {kBtnRecord, 240}, {kBtnCapture, 219}, {kBtnFullScreen, 221}};
    for (auto [id, look] : looks) {
        Button(id)->setEnabled(enable);
        Button(id)->DrawDisabled(enable ? 0 : look);
    }
}

void CPlayToolDlg::DisableStreamButtons() {
    for (int id : {kBtnStream2, kBtnStream1, kBtnStream0}) SetStreamButtonReady(id, false);
}

// An id that is not a stream button changes nothing. No DrawDisabled is needed: SetBitmaps clears
// the disabled look, so a disabled stream button paints its own unselectable normal picture.
void CPlayToolDlg::SetStreamButtonReady(int id, bool ready) {
    for (const auto& s : kStreamPictures) {
        if (s.id != id) continue;
        const int* pics = ready ? s.selectable : s.unselectable;
        Button(id)->SetBitmaps(pics[0], pics[1], pics[2]);
        Button(id)->setEnabled(ready);
        Button(id)->repaint();
    }
}

// Toggles between start and stop. Starting leaves the play picture alone, as ShowPlayPlaying is
// called separately. Stopping disables record, and full screen only for P2P_TYPE_NEWP2P, while
// capture stays enabled.
void CPlayToolDlg::OnPlay() {
    EnableTriplet(true);
    bool was_playing = playing_;
    playing_ = !playing_;
    if (!was_playing) {
        // The target window is set first, so it is in place by the time the play thread starts.
        main_->SetVideoWnd(main_->LiveVideoWnd());
        main_->StartPlayThread();
        return;
    }
    main_->StartStopThread();
    ShowPlayStopped();
    Button(kBtnRecord)->SetBitmaps(229, 230, 228);
    Button(kBtnRecord)->SetText("");
    Button(kBtnRecord)->setEnabled(false);
    // Comes after SetBitmaps, which would wipe the disabled look.
    Button(kBtnRecord)->DrawDisabled(240);
    if (main_->GetP2PType() == P2P_TYPE_NEWP2P) {
        Button(kBtnFullScreen)->setEnabled(false);
        Button(kBtnFullScreen)->DrawDisabled(221);
    }
}

void CPlayToolDlg::OnRecord() {
    recording_ = !recording_;
    if (recording_) {
        SetRecordText("--:--:--");
        main_->StartRecordThread();
        ShowRecordOn();
    } else {
        main_->StartStopRecordThread();
        Button(kBtnRecord)->SetBitmaps(229, 230, 228);
        SetRecordText("");
    }
}

void CPlayToolDlg::OnFullScreen() { main_->OpenFullScreen(); }

// The full screen dialogs turn the channel display off with SetShowChannel(0) and call this on
// leaving, which brings back the choice held by the check box.
void CPlayToolDlg::ApplyCheckBox() { main_->SetShowChannel(CheckBox()->isChecked() ? 1 : 0); }

void CPlayToolDlg::SetCheckText(const std::string& text) {
    CheckBox()->setText(QString::fromStdString(text));
    widget()->update();
}

void CPlayToolDlg::OnStreamButton(int id) {
    const int stream = id == kBtnStream1 ? 1 : id == kBtnStream2 ? 2 : 0;
    main_->SwitchStream(stream);
    // For other P2P types, buttons 221 and 222 are done once the stream is switched; the button
    // states and a running recording stay as they are.
    if (id != kBtnStream0 && main_->GetP2PType() != P2P_TYPE_NEWP2P) return;
    auto offer = main_->Owner()->StreamOffer();
    DisableStreamButtons();
    // The offer flags run from stream 2 down to stream 0. After a click on kBtnStream1 with flags
    // 1, 1, 0, only kBtnStream2 becomes ready: the clicked button is skipped and stream 0 is not
    // offered.
    const int by_flag[3] = {kBtnStream2, kBtnStream1, kBtnStream0};
    for (int k = 0; k < 3; ++k)
        if (by_flag[k] != id && offer[size_t(k)] == 1) SetStreamButtonReady(by_flag[k], true);
    if (recording_) {
        main_->StartStopRecordThread();
        recording_ = false;
        Button(kBtnRecord)->SetBitmaps(229, 230, 228);
        SetRecordText("");
    }
}

// Integer arithmetic cuts fractions. A bar of 800 x 50 puts play at x = 8, capture at 56 and full
// screen at 760, with y = 25 - 15 = 10. The delete button is not in the table and keeps its place.
void CPlayToolDlg::PlaceButtons(int w, int h) {
    for (const auto& b : kPlaced)
        if (CMyButton* btn = Button(b.id))
            btn->setGeometry(w * b.percent / 100, h / 2 - 15, 35, 35);
    if (QCheckBox* c = CheckBox()) c->setGeometry(w * 30 / 100, h / 2 - 15, 155, 35);
}

void CPlayToolDlg::on_paint(QPainter& painter) {
    QImage bg = LoadResource(main_->Owner()->ModuleFolder(), 215);
    if (bg.isNull())
        painter.fillRect(widget()->rect(), QColor(40, 40, 40));
    else
        painter.drawImage(widget()->rect(), bg);
}

void CPlayToolDlg::on_size(int width, int height) {
    // Children keep their share of the bar (each edge scaled, cut to an integer).
    if (last_w_ > 0 && last_h_ > 0 && (width != last_w_ || height != last_h_)) {
        for (QObject* o : widget()->children()) {
            auto* c = qobject_cast<QWidget*>(o);
            // The children of a widget can include plain QObjects, which have no geometry.
            if (!c) continue;
            QRect r = c->geometry();
            // Multiplying before dividing keeps the precision: a child at x = 60 with width 35 in
            // a bar growing from 600 to 800 moves to 80 and becomes 46 wide.
            c->setGeometry(r.left() * width / last_w_, r.top() * height / last_h_,
                           r.width() * width / last_w_, r.height() * height / last_h_);
        }
    }
    last_w_ = width;
    last_h_ = height;
}

}  // namespace plugra
