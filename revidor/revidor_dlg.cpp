/*
 * Runs the player's window: it opens a record file in the play library, shows it in the video
 * child window and turns buttons, slider and timer into library calls. The handle play_ is the
 * central state: zero means nothing plays, and the button, slider and timer actions then do
 * nothing. Every opening passes through OpenRecordFile, which first calls OnStop, so at most one
 * instance exists. The library's end message and another program's file both come in as posted
 * window messages, which keeps the work on the GUI thread.
 */
#include "revidor_dlg.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "player_logic.h"
#include "ui/file_dialogs.h"
#include "ui/ui_message_box.h"

namespace revidor {

// A relative path is refused, as it would be resolved against this process's folder and not the
// sender's. stat follows links, so a link to a regular file passes while a folder, pipe or device
// does not.
bool IsPlayableFile(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(path.c_str(), R_OK) == 0;
}

// The order matters: items are added before ApplyLanguageTexts and EnableButtons address them by
// id, and a file given at the start opens last because OpenRecordFile needs the items, the
// handlers and the video window.
CRevidorDlg::CRevidorDlg(const CPlayerLanguage& language, std::string path)
    : language_(language),
      path_(std::move(path)),
      video_(new ui::Window(this)),
      slider_(new QSlider(Qt::Horizontal)),
      notice_(new QLabel) {
    video_->widget()->setAutoFillBackground(true);
    QPalette pal = video_->widget()->palette();
    pal.setColor(QPalette::Window, Qt::black);
    video_->widget()->setPalette(pal);
    video_->widget()->setMinimumSize(411 * 2 - 40, 258 * 2 - 40);
    add_item(IDC_VIDEO, video_->widget());
    slider_->setRange(0, 100);
    add_item(IDC_SLIDER, slider_);
    const std::pair<int, const char*> buttons[] = {
        {IDC_FILE, "File"}, {IDC_PAUSE, "Pause"}, {IDC_STOP, "Stop"},   {IDC_SLOW, "Slow"},
        {IDC_FAST, "Fast"}, {IDC_SOUND, "Sound"}, {IDC_PHOTO, "Photo"},
    };
    auto* row = new QHBoxLayout;
    for (auto [id, text] : buttons) {
        auto* b = new QPushButton(text);
        // In a Qt dialog a push button is auto-default unless told otherwise, and Enter could then
        // press it.
        b->setAutoDefault(false);
        b->setMinimumWidth(80);
        add_item(id, b);
        // The label goes in just before Fast: File, Pause, Stop and Slow take row places 0 to 3,
        // so it gets place 4. The itemAt(4) cast below relies on this; a change to the buttons
        // ahead of it must change that index too.
        if (id == IDC_FAST) row->addWidget(new QLabel(" x 1"));
        row->addWidget(b);
    }
    // The speed label sits between Slow and Fast.
    auto* speed = static_cast<QLabel*>(row->itemAt(4)->widget());
    speed->setMinimumWidth(60);
    speed->setAlignment(Qt::AlignCenter);
    add_item(IDC_SPEED, speed);
    auto* elapsed = new QLabel("00:00:00");
    auto* total = new QLabel("00:00:00");
    add_item(IDC_ELAPSED, elapsed);
    add_item(IDC_TOTAL, total);
    auto* bar = new QHBoxLayout;
    bar->addWidget(elapsed);
    bar->addWidget(slider_, 1);
    bar->addWidget(total);
    add_item(IDC_NOTICE, notice_);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->setSizePolicy(QSizePolicy::Ignored,
                           QSizePolicy::Preferred);  // never widens the window
    auto* layout = new QVBoxLayout(widget());
    layout->addWidget(video_->widget(), 1);
    layout->addLayout(bar);
    layout->addLayout(row);
    layout->addWidget(notice_);

    on_command(IDC_FILE, [this] { OnFile(); });
    on_command(IDC_PLAY, [this] {
        if (play_) QivPlaySetPlayMode(play_, QIVPLAY_MODE_NORMAL);
    });
    on_command(IDC_PAUSE, [this] { OnPause(); });
    on_command(IDC_STOP, [this] { OnStop(); });
    on_command(IDC_SLOW, [this] { OnSlow(); });
    on_command(IDC_FAST, [this] { OnFast(); });
    on_command(IDC_SOUND, [this] { OnSound(); });
    on_command(IDC_PHOTO, [this] { OnPhoto(); });
    on(ui::WM_TIMER, [this](uintptr_t id, intptr_t) {
        if (id == kPositionTimer) OnTimer();
        return 0;
    });
    // Posted by OnPlayMessage and also by OnTimer. If both arrive for one play, the second finds
    // play_ already zero and OnStop returns at once.
    on(WM_PLAY_END, [this](uintptr_t, intptr_t) {
        OnStop();
        return 0;
    });
    on(WM_PLAY_OPEN, [this](uintptr_t, intptr_t) {
        OpenRecordFile(path_);
        return 0;
    });
    on(ui::WM_COPYDATA, [this](uintptr_t, intptr_t lparam) -> intptr_t {
        const auto* cds = reinterpret_cast<const ui::COPYDATASTRUCT*>(lparam);
        if (!cds) return 0;
        std::string path = CopyDataPath(cds->lpData, cds->cbData);
        // Only a regular file this user can read opens; anything else is refused.
        if (!IsPlayableFile(path)) return 0;
        path_ = path;
        // Opening is left to a posted message, so the sender gets its answer of 1 without waiting
        // for the file to open or for a failure's message box to be closed.
        post_message(WM_PLAY_OPEN);
        return 1;
    });
    on(ui::WM_CLOSE, [this](uintptr_t, intptr_t) {
        OnStop();
        return 0;
    });
    // The position is sought when the thumb is let go, or after a key or page move.
    QObject::connect(slider_, &QSlider::sliderReleased, slider_,
                     [this] { SeekToSlider(slider_->value()); });
    // A drag changes the value many times, so those changes are ignored and only the release
    // seeks. Changes made by the code itself are kept out by moving_slider_, which works because
    // setValue emits this signal before it returns.
    QObject::connect(slider_, &QSlider::valueChanged, slider_, [this](int v) {
        if (!moving_slider_ && !slider_->isSliderDown()) SeekToSlider(v);
    });

    ApplyLanguageTexts();
    EnableButtons(false);
    widget()->resize(820, 600);
    if (!path_.empty()) OpenRecordFile(path_);
}

// The library holds this object as the callback's user pointer, so the instance must be gone
// before the members are.
CRevidorDlg::~CRevidorDlg() { OnStop(); }

HWND CRevidorDlg::video_window() const { return video_->handle(); }

// The table's texts replace the English ones given to the buttons in the constructor. Pause and
// Sound change their text later, to name what the next press does.
void CRevidorDlg::ApplyLanguageTexts() {
    set_text(language_.Get("IDS_APP_TITLE"));
    const std::pair<int, const char*> texts[] = {
        {IDC_FILE, "IDS_FILE"},   {IDC_PAUSE, "IDS_PAUSE"}, {IDC_STOP, "IDS_STOP"},
        {IDC_SLOW, "IDS_SLOW"},   {IDC_FAST, "IDS_FAST"},   {IDC_SOUND, "IDS_SOUND_ON"},
        {IDC_PHOTO, "IDS_PHOTO"},
    };
    for (auto [id, key] : texts) set_item_text(id, language_.Get(key));
}

// File is left out, since it must work when nothing plays.
void CRevidorDlg::EnableButtons(bool on) {
    for (int id : {IDC_PAUSE, IDC_STOP, IDC_SLOW, IDC_FAST, IDC_SOUND, IDC_PHOTO})
        enable_item(id, on);
}

// On failure no play remains and the buttons stay disabled, as OnStop or the constructor left
// them.
void CRevidorDlg::OpenRecordFile(const std::string& path) {
    OnStop();
    play_ = QivPlayCreatePlayInstance(0);
    QivPlaySetCushionRangeMode(play_, 0);
    if (QivPlayOpenPlayFile(play_, path.c_str()) != 0) {
        // The instance is released and play_ cleared before the message box, so whatever runs
        // while the box is up sees that nothing plays.
        QivPlayDestroyPlayInstance(play_);
        play_ = 0;
        ui::message_box(this, language_.Get("IDS_OPEN_FAILED"), language_.Get("IDS_TIP"),
                        ui::MB_OK);
        return;
    }
    QivPlayGetPlayFileTimeRange(play_, &start_, &end_);
    // Milliseconds become whole seconds: a span of 65500 gives 65, shown as 00:01:05.
    set_item_text(IDC_TOTAL, FormatSpanText(uint64_t(end_ - start_) / 1000));
    // Callback and window are set before the start, so that neither an early end message nor the
    // first picture is missed.
    QivPlaySetCallbackMessageEx(play_, &CRevidorDlg::OnPlayMessage, this);
    QivPlaySetPlayWnd(play_, video_->handle());
    QivPlayStartPlay(play_);
    set_timer(kPositionTimer, 1000);
    EnableButtons(true);
    sound_on_ = false;
    set_item_text(IDC_SOUND, language_.Get("IDS_SOUND_ON"));
    paused_ = false;
    set_item_text(IDC_PAUSE, language_.Get("IDS_PAUSE"));
    play_mode_ = QIVPLAY_MODE_NORMAL;
    ShowSpeed();
}

void CRevidorDlg::ShowSpeed() {
    set_item_text(IDC_SPEED, kSpeedSteps[StepOfMode(play_mode_)].label);
}

// The path gets the width the text leaves: on a 600 pixel line with a 150 pixel head, 450 remain.
// A head wider than the line gives 0 and not a negative width. An empty path also clears the tip.
void CRevidorDlg::ShowNotice(const std::string& text, const std::string& path) {
    const QString head = QString::fromStdString(text) + (path.empty() ? "" : " ");
    const QFontMetrics fm(notice_->font());
    const int room = std::max(0, notice_->contentsRect().width() - fm.horizontalAdvance(head));
    notice_->setText(head + fm.elidedText(QString::fromStdString(path), Qt::ElideMiddle, room));
    notice_->setToolTip(QString::fromStdString(path));
}

// Stops before destroying, then puts the window back to its idle state. It may be called at any
// time, as it returns at once when nothing plays.
void CRevidorDlg::OnStop() {
    if (!play_) return;
    QivPlayStopPlay(play_);
    QivPlayDestroyPlayInstance(play_);
    play_ = 0;
    kill_timer(kPositionTimer);
    set_item_text(IDC_ELAPSED, "00:00:00");
    set_item_text(IDC_TOTAL, "00:00:00");
    moving_slider_ = true;
    slider_->setValue(0);
    moving_slider_ = false;
    // The last picture goes.
    const uint32_t black = 0;
    // One 32-bit pixel with a row of 4 bytes, presented after the instance is destroyed so that no
    // later frame covers it.
    window::present(video_->handle(), &black, 1, 1, 4);
    EnableButtons(false);
    paused_ = false;
    sound_on_ = false;
    // Nothing plays: the speed shown is the one the next file starts at.
    play_mode_ = QIVPLAY_MODE_NORMAL;
    ShowSpeed();
}

void CRevidorDlg::OnFile() {
    std::string chosen;
    if (choose_file) {
        chosen = choose_file();
    } else {
        chosen = ui::open_file_name(widget(), "", "FILE(*.mp4)", FileDialogFolders(path_));
    }
    // A cancelled dialog leaves the current play running.
    if (chosen.empty()) return;
    path_ = chosen;
    OpenRecordFile(path_);
}

void CRevidorDlg::OnPause() {
    if (!play_) return;
    if (paused_) {
        QivPlaySetPlayMode(play_, QIVPLAY_MODE_NORMAL);
        paused_ = false;
        set_item_text(IDC_PAUSE, language_.Get("IDS_PAUSE"));
    } else {
        QivPlaySetPlayMode(play_, QIVPLAY_MODE_PAUSE);
        paused_ = true;
        set_item_text(IDC_PAUSE, language_.Get("IDS_PLAY"));
    }
}

void CRevidorDlg::Step(int direction) {
    if (!play_) return;
    const int step = NextStep(play_mode_, direction);
    // At either end NextStep returns the same step, so Fast at mode 20 sends nothing to the
    // library.
    if (kSpeedSteps[step].mode == play_mode_) return;
    play_mode_ = kSpeedSteps[step].mode;
    QivPlaySetPlayMode(play_, play_mode_);
    ShowSpeed();
}

void CRevidorDlg::OnSound() {
    if (!play_) return;
    if (sound_on_) {
        QivPlayCloseSound(play_);
        sound_on_ = false;
        set_item_text(IDC_SOUND, language_.Get("IDS_SOUND_ON"));
    } else {
        QivPlayOpenSound(play_);
        sound_on_ = true;
        set_item_text(IDC_SOUND, language_.Get("IDS_SOUND_OFF"));
    }
}

std::string CRevidorDlg::OnPhoto() {
    if (!play_) return {};
    // The name comes from the current time and the record's folder; it is empty when no name can
    // be had there, and nothing is captured then.
    const std::string path = SnapshotPath(path_, time(nullptr));
    if (path.empty()) {
        ShowNotice(language_.Get("IDS_PHOTO_FAILED"), {});
        return {};
    }
    int word = 0;
    // Kind 1 is JPEG, matching the name's .jpg. The call waits for the write, so the notice of
    // success comes after the file is written.
    if (QivPlayCapturePicture(play_, path.c_str(), 1, &word) != 0) {
        ShowNotice(language_.Get("IDS_PHOTO_FAILED"), {});
        return {};
    }
    ShowNotice(language_.Get("IDS_PHOTO_SAVED"), path);
    return path;
}

// With a start of 1000 and a played time of 2500, elapsed is 1500; in a length of 3000 that puts
// the slider at 50. A played time below the start counts as 0.
void CRevidorDlg::OnTimer() {
    if (!play_) return;
    const uint64_t elapsed = Elapsed(QivPlayGetCurPlayedTime(play_), start_);
    const uint64_t length = end_ > start_ ? uint64_t(end_ - start_) : 0;
    set_item_text(IDC_ELAPSED, FormatSpanText(elapsed / 1000));
    if (length != 0 && !slider_->isSliderDown()) {
        // Without the flag the timer's own move would seek. The slider has only whole percents, 6
        // seconds each in a 600 second file, so play would jump.
        moving_slider_ = true;
        slider_->setValue(SliderPos(elapsed, length));
        moving_slider_ = false;
    }
    // A second way to notice the end, beside the library's message. A file of length 0 ends at the
    // first tick.
    if (elapsed >= length) post_message(WM_PLAY_END);
}

void CRevidorDlg::SeekToSlider(int pos) {
    if (!play_) return;
    // Position 50 in a file from 1000 to 5000 seeks to 3000.
    QivPlaySetCurPlayedTime(play_, SeekTarget(start_, end_, pos));
}

void CRevidorDlg::on_cancel() {
    OnStop();
    end_dialog(ui::IDCANCEL);
}

// Runs on the library's reading thread, so it only posts. Calling OnStop here would destroy the
// instance from its own callback, which the library forbids.
void CRevidorDlg::OnPlayMessage(int message, void* user) {
    if (message == QIVPLAY_MSG_END && user)
        static_cast<CRevidorDlg*>(user)->post_message(WM_PLAY_END);
}

}  // namespace revidor
