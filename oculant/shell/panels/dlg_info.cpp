/*
 * Shows a notice pop-up that grows out of the bottom edge, waits and sinks back. NoticeSlider
 * holds the motion as a height, three timer flags and a finished flag; CDlgInfo binds the slider's
 * callbacks to the window's timers, feeds it the timer messages and lets Place() turn the height
 * into a window position. A notice is built by SetInfoType(), which wipes the old content, then by
 * the text, path or picture setters, then Start(). The link, picture and buttons work from file_,
 * which is separate from the path text shown.
 */
#include "dlg_info.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "color_combo.h"
#include "log/log_tool.h"
#include "img_button.h"
#include "language.h"
#include "local_paths.h"
#include "shell_util.h"
#include "write_failure.h"

namespace {

// The saved file's path: a link colour while the pointer is over it; a click
// opens the file. Away from the pointer it stays black (white would vanish on
// the pop-up's white background).
class PathLink : public QLabel {
public:
    PathLink() {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
        Recolour(false);
    }
    std::function<void()> open;

protected:
    void enterEvent(QEnterEvent*) override { Recolour(true); }
    void leaveEvent(QEvent*) override { Recolour(false); }
    // The release counts when the pointer is still on the label, so pressing and then dragging off
    // cancels the click.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && open)
            open();
    }

private:
    void Recolour(bool hot) {
        QPalette pal = palette();
        // 0xFFA346 as 0x00BBGGRR.
        pal.setColor(QPalette::WindowText, hot ? QColor(0x46, 0xA3, 0xFF) : QColor(Qt::black));
        setPalette(pal);
    }
};

}  // namespace

void NoticeSlider::Run(int timer, int ms) {
    // Any id other than kWait and kSlideIn lands on out_, so callers must pass one of the three.
    bool& flag = timer == kWait ? wait_ : timer == kSlideIn ? in_ : out_;
    flag = true;
    if (start_timer) start_timer(timer, ms);
}

void NoticeSlider::Stop(int timer) {
    bool& flag = timer == kWait ? wait_ : timer == kSlideIn ? in_ : out_;
    if (!flag) return;
    flag = false;
    if (stop_timer) stop_timer(timer);
}

bool NoticeSlider::running(int timer) const {
    // An unknown id gives false, which makes Tick() ignore it.
    return timer == kWait ? wait_ : timer == kSlideIn ? in_ : timer == kSlideOut && out_;
}

// shown_ is kept, so a notice that arrives while the pop-up is partly up goes on from there.
// finished_ has to be cleared, or the next timer message would hide the window again.
void NoticeSlider::Start() {
    finished_ = false;
    Run(kSlideIn, kSlideInMs);
}

bool NoticeSlider::Tick(int timer, bool mouse_over) {
    if (!running(timer)) return false;
    switch (timer) {
        case kSlideIn:
            Stop(kSlideOut);
            Stop(kWait);
            // The test is "greater than", so the height overshoots by one step: with height 230 it
            // runs 0, 2 and so on to 230 and 232, and the tick after that starts the wait. Place()
            // caps the excess.
            if (shown_ > height_) {
                Stop(kSlideIn);
                Run(kWait, kWaitMs);
                return false;
            }
            shown_ += kStep;
            return true;
        case kWait:
            // The wait timer is left running, so the pointer is looked at again at its next tick.
            if (mouse_over) return false;
            Stop(kWait);
            Run(kSlideOut, kSlideOutMs);
            return false;
        case kSlideOut:
            Stop(kWait);
            if (mouse_over) {
                Stop(kSlideOut);
                Run(kSlideIn, kSlideInMs);
                return false;
            }
            // On the way down 0 is not yet the end: the height goes to -2 and the following tick
            // sets finished_. NoticeRect() treats the negative height as 0.
            if (shown_ < 0) {
                Stop(kSlideOut);
                finished_ = true;
                return false;
            }
            shown_ -= kStep;
            return true;
    }
    return false;
}

void NoticeSlider::Close() {
    shown_ = 0;
    Stop(kSlideIn);
    Stop(kWait);
    Stop(kSlideOut);
}

QRect NoticeRect(const QRect& work_area, const QRect& screen, bool full_screen, int width,
                 int shown_height) {
    // QRect's right() and bottom() are the last pixel inside, hence the + 1. A work area of 1920 x
    // 1040 at the origin with width 300 and shown height 100 gives x = 1919 + 1 - 300 = 1620 and y
    // = 1040 - 100 = 940.
    const int bottom = full_screen ? screen.top() + screen.height() : work_area.bottom() + 1;
    const int h = std::max(0, shown_height);
    return QRect(work_area.right() + 1 - width, bottom - h, width, h);
}

CDlgInfo::CDlgInfo(std::string skin_folder)
    : ui::Window(nullptr), skin_(std::move(skin_folder)), slider_(kHeight) {
    open_document = OpenWithDesktop;
    QWidget* w = widget();
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Keeps the keyboard focus where the operator is working when the pop-up appears.
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    w->resize(kWidth, 0);
    // The pop-up has no frame of the desktop's: its own caption strip says
    // what it tells.
    caption_ = new QLabel(w);
    caption_->setStyleSheet("background: #1E6FDE; color: white; padding-left: 6px;");

    auto* text = new CColorStatic;
    text->SetTextColor(0x000000);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    add_item(IDC_TEXT, text);
    auto* path = new PathLink;
    path->open = [this] {
        if (!file_.empty()) open_document(file_);
    };
    add_item(IDC_PATH, path);
    add_item(IDC_PICTURE, new CImgButton(18));
    auto* folder = new QPushButton(QString::fromStdString(GetXmlString(986)));
    add_item(IDC_OPEN_FOLDER, folder);
    auto* file = new QPushButton(QString::fromStdString(GetXmlString(50)));
    add_item(IDC_OPEN_FILE, file);
    on_command(IDC_OPEN_FOLDER, [this] {
        // The desktop shows the folder; selecting the file in it is not portable.
        if (!file_.empty()) open_document(GetParentDir(file_));
    });
    on_command(IDC_OPEN_FILE, [this] {
        if (!file_.empty()) open_document(file_);
    });
    on_command(IDC_PICTURE, [this] {
        if (!file_.empty()) open_document(file_);
    });

    slider_.start_timer = [this](int id, int ms) { set_timer(id, ms); };
    slider_.stop_timer = [this](int id) { kill_timer(id); };
    // Needs the items and caption_ to exist, so it comes last.
    SetInfoType(0);
}

CDlgInfo::~CDlgInfo() = default;

namespace {

std::string text_of_kind(int kind) { return GetXmlString(kind == 0 ? 129 : kind == 1 ? 95 : 996); }

}  // namespace

// Clears text, path and picture first, so the setters must follow it. A kind outside 0 to 2 is
// recorded and empties the content but leaves caption and visibility as they were.
void CDlgInfo::SetInfoType(int kind) {
    picture_shown_ = false;
    item_as<CImgButton>(IDC_PICTURE)->SetImages(QImage(), QImage());
    set_item_text(IDC_TEXT, "");
    SetPathText("");
    if (kind < 0 || kind > 2) {
        kind_ = kind;
        return;
    }
    kind_ = kind;
    const bool text = kind == 0;
    item(IDC_TEXT)->setVisible(text);
    for (int id : {IDC_PATH, IDC_OPEN_FOLDER, IDC_OPEN_FILE, IDC_PICTURE})
        item(id)->setVisible(!text);
    set_text(text_of_kind(kind));
    caption_->setText(QString::fromStdString(text_of_kind(kind)));
}

void CDlgInfo::SetText(const std::string& t) { set_item_text(IDC_TEXT, t); }
void CDlgInfo::SetPathText(const std::string& p) {
    path_text_ = p;
    // A path has no spaces: its lines may break after each folder.
    QString shown = QString::fromStdString(p);
    shown.replace('/', QString('/') + QChar(0x200B));
    item_as<QLabel>(IDC_PATH)->setText(shown);
    item(IDC_PATH)->setToolTip(QString::fromStdString(p));
}

bool CDlgInfo::ShowPicture(const std::string& path) {
    const QImage img(QString::fromStdString(path));
    if (img.isNull()) return false;
    item_as<CImgButton>(IDC_PICTURE)->SetImages(img, img);
    picture_shown_ = true;
    file_ = path;
    return true;
}

// Unlike ShowPicture() it leaves file_ alone, so a click opens what SetFilePath() named and not
// the icon.
bool CDlgInfo::SetFileIcon(const std::string& path) {
    const QImage img(QString::fromStdString(path));
    if (img.isNull()) return false;
    item_as<CImgButton>(IDC_PICTURE)->SetImages(img, img);
    picture_shown_ = true;
    return true;
}

void CDlgInfo::Start() {
    slider_.Start();
    // Placed before it is shown, so it does not flash up at its former position.
    Place();
    widget()->show();
}

void CDlgInfo::ShowNotice(const std::string& text) {
    // What the operator was told stays in the log.
    LogTool::WriteLogEx(0, 4, __func__, __LINE__, "notice: %s", NoticeAsRead(text).c_str());
    SetInfoType(0);
    SetText(text);
    Start();
}

void CDlgInfo::ClosePopup() {
    slider_.Close();
    Place();
    widget()->hide();
}

bool CDlgInfo::MouseOver() const {
    return widget()->isVisible() && widget()->geometry().contains(QCursor::pos());
}

void CDlgInfo::Place() {
    QScreen* screen = widget()->screen() ? widget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const bool full = is_full_screen && is_full_screen();
    const QRect r = NoticeRect(screen->availableGeometry(), screen->geometry(), full, kWidth,
                               std::min(slider_.shown(), kHeight));
    widget()->setGeometry(r.x(), r.y(), kWidth, std::max(r.height(), 1));
    on_size(kWidth, kHeight);
}

intptr_t CDlgInfo::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg == ui::WM_TIMER) {
        const bool moved = slider_.Tick(int(wparam), MouseOver());
        // Asked before moved, because the tick that finishes the slide returns false.
        if (slider_.finished()) {
            picture_shown_ = false;
            SetPathText("");
            widget()->hide();
        } else if (moved) {
            Place();
        }
        return 0;
    }
    return ui::Window::window_proc(msg, wparam, lparam);
}

void CDlgInfo::on_size(int width, int height) {
    // The content keeps its full-height layout while the window shows only
    // its top part, so nothing moves inside while it slides.
    caption_->setGeometry(0, 0, width, kCaptionHeight);
    // At 300 x 230 the body is 290 x 151 from (5, 29) and ends at 180, above the buttons at 188.
    // The path takes its bottom lines and the picture what is left, less a gap of 4.
    const QRect body(5, kCaptionHeight + 5, width - 10, height - kCaptionHeight - 55);
    // The path gets three lines (a snapshot's path is long), the picture the rest.
    const int path_height = 3 * item(IDC_PATH)->fontMetrics().lineSpacing() + 2;
    item(IDC_PICTURE)->setGeometry(body.adjusted(0, 0, 0, -path_height - 4));
    item(IDC_TEXT)->setGeometry(body);
    item(IDC_PATH)->setGeometry(body.left(), body.bottom() + 1 - path_height, body.width(),
                                path_height);
    item(IDC_OPEN_FOLDER)->setGeometry(width / 2 - 125, height - 42, 120, 30);
    item(IDC_OPEN_FILE)->setGeometry(width / 2 + 5, height - 42, 120, 30);
}
