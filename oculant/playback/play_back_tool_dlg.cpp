/*
 * Builds the playback tool bar from a button table, two sliders and a clock, and the record bar
 * around the time line control. Button commands go straight to the manager, and Sync brings the
 * resulting state back into the controls. Speed slider moves and choices from the stop menu arrive
 * as window messages instead. The constructor gives buttons and sliders their sizes, and on_size
 * passes those sizes to the layout, so a control has to be sized before the bar is laid out.
 */
#include "play_back_tool_dlg.h"

#include <QPainter>
#include <QWidget>

#include "ui/bitmap_slider.h"
#include "language.h"
#include "my_menu.h"
#include "png_button.h"
#include "time_ctrl.h"
#include "video_record_time_ctrl.h"

namespace playback {

namespace {

// One tool bar button: its command id, its picture's file name below the skin folder, and the
// number of its tooltip in the language texts. The constructor, Sync and on_size all loop over the
// table, so a new row is created, enabled and measured without further code, but still needs its
// own on_command.
struct ButtonSpec {
    int id;
    const char* picture;
    int tip;
};
const ButtonSpec kButtons[] = {
    {kToolSound, "PlayBack_Sound.png", 155},     {kToolPlay, "PlayBack_Play.png", 79},
    {kToolPause, "PlayBack_Pause.png", 154},     {kToolStop, "PlayBack_Stop.png", 152},
    {kToolStep, "PlayBack_OneByOne.png", 153},   {kToolClip, "PlayBack_RecCut.png", 156},
    {kToolSnapshot, "PlayBack_Capture.png", 81}, {kToolDownload, "PlayBack_Down.png", 151},
    {kToolStopAll, "PlayBack_StopAll.png", 332}, {kToolOnePane, "PlayBack_One.png", 149},
    {kToolFourPanes, "PlayBack_Four.png", 150},  {kToolFullScreen, "PlayBack_Max.png", 331},
};

}  // namespace

CPlayBackToolDlg::CPlayBackToolDlg(CPlayBackMng& mng, const std::string& skin_folder,
                                   ui::Window* parent)
    : ui::Window(parent), mng_(mng), skin_(skin_folder) {
    // Each picture is loaded only if the one before it was, so a missing left picture leaves all
    // three null and on_paint falls back to the gradient.
    left_ = QImage(QString::fromStdString(skin_ + "PreviewBar_Left.png"));
    if (!left_.isNull()) middle_ = QImage(QString::fromStdString(skin_ + "PreviewBar_Mid.png"));
    if (!middle_.isNull()) right_ = QImage(QString::fromStdString(skin_ + "PreviewBar_Right.png"));
    for (const ButtonSpec& b : kButtons) {
        auto* button = new CPngButton;
        add_item(b.id, button);
        button->SetPngImage(skin_ + b.picture);
        button->SetTooltipText(GetXmlString(b.tip));
        if (button->width() == 0) button->resize(26, 26);  // no picture: the control still works
    }
    // The margins are passed as left, right, top, but SetMargin takes left, top, right, bottom.
    auto slider = [&](int id, const char* channel, const char* thumb, int max, int pos, int left,
                      int right, int top) {
        auto* s = new CBitmapSlider;
        add_item(id, s);
        s->SetBitmapChannel(skin_ + channel);
        s->SetBitmapThumb(skin_ + thumb);
        s->SetMargin(left, top, right, 0);
        s->SetRange(0, max);
        s->SetPos(pos);
        s->SetPageSize(1);
        // Makes the slider report to this window under its item id, which window_proc compares
        // with wparam.
        s->SetNotify(handle(), id);
        // A small channel bitmap still leaves a usable control: a channel of 40 by 10 gives a
        // slider of 60 by 16.
        s->resize(std::max(s->ChannelWidth(), 60), std::max(s->ChannelHeight(), 16));
    };
    slider(kToolSpeed, "PlaySpeedChannel.bmp", "PlaySpeedThumb.bmp", 60, kNormalSpeed, 0, 3, 6);
    slider(kToolVolume, "PlaySoundChannel.bmp", "PlaySoundThumb.bmp", 100, 0, 6, 6, 7);
    auto* clock = new CTimeCtrl;
    add_item(kToolClock, clock);
    clock->StartClock(true);

    on_command(kToolPlay, [this] { mng_.PlaySelected(); });
    on_command(kToolPause, [this] { mng_.PauseSelected(); });
    on_command(kToolStop, [this] { mng_.StopSelected(); });
    on_command(kToolStep, [this] { mng_.StepSelected(); });
    on_command(kToolClip, [this] { mng_.ToggleClip(); });
    on_command(kToolSnapshot, [this] { mng_.CaptureSelected(); });
    on_command(kToolSound, [this] { mng_.ToggleSound(); });
    on_command(kToolStopAll, [this] { OpenStopAllMenu(); });
    on_command(kToolOnePane, [this] { mng_.SetLayout(1); });
    on_command(kToolFourPanes, [this] { mng_.SetLayout(4); });
    on_command(kToolFullScreen, [this] { mng_.ToggleFullScreen(); });
    on_command(kToolDownload, [this] { mng_.DownloadSelected(); });
    for (int id : {ID_STOP_ALL, ID_STOP_EVERYTHING})
        on_command(id, [this] {
            mng_.StopAllDownloads();
            mng_.StopAllPlay();
        });
    on_command(ID_STOP_DOWNLOAD, [this] { mng_.StopDownloadOfSelected(); });
    Sync();
}

CPlayBackToolDlg::~CPlayBackToolDlg() = default;

void CPlayBackToolDlg::Sync() {
    const CPlayBackMng::ToolView v = mng_.Tools();
    for (const ButtonSpec& b : kButtons) enable_item(b.id, ToolEnabled(v.state, b.id));
    auto* speed = item_as<CBitmapSlider>(kToolSpeed);
    const bool speed_on = ToolEnabled(v.state, kToolSpeed);
    speed->setEnabled(speed_on);
    speed->SetEnabledState(speed_on);
    // The model's speed moves the thumb only in these two states. In the others the thumb stays
    // where window_proc or an earlier Sync put it.
    if (v.state == kStateNoRecords || v.state == kStateRecords) speed->SetPos(v.speed);
    auto* sound = item_as<CPngButton>(kToolSound);
    sound->SetChecked(v.sound_on);
    // 155 is also the tooltip the button table gives at the start, so switching the sound off
    // restores it.
    sound->SetTooltipText(GetXmlString(v.sound_on ? 358 : 155));
    item_as<CPngButton>(kToolClip)->SetChecked(v.clip_on);
}

// The menu is shown with popup, which returns at once, so this function ends while the menu is
// still open. The menu deletes itself on closing; the returned pointer is good only until then.
CMyMenu* CPlayBackToolDlg::OpenStopAllMenu() {
    // The menu items get bare pointers to their texts, so the texts are owned by the window and
    // kept until the next opening.
    menu_texts_.clear();
    auto* menu = new CMyMenu(130, 20, skin_, widget());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (auto [id, text] : {std::pair{ID_STOP_ALL, 298}, std::pair{ID_STOP_DOWNLOAD, 299},
                            std::pair{ID_STOP_EVERYTHING, 300}}) {
        auto data = std::make_unique<MenuItemData>();
        data->text = GetXmlString(text);
        menu->AppendItem(id, data.get(), false, true);
        menu_texts_.push_back(std::move(data));
    }
    // The choice is posted, not run here, so its on_command handler starts only after the menu's
    // signal has returned. The id travels in the low word and must fit in 16 bits.
    QObject::connect(menu, &QMenu::triggered, widget(), [this](QAction* a) {
        post_message(ui::WM_COMMAND, ui::MAKEWPARAM(uint16_t(a->data().toInt()), 0), 0);
    });
    QWidget* button = item(kToolStopAll);
    menu->popup(button->mapToGlobal(QPoint(button->width() + 2, button->height() + 2)));
    return menu;
}

intptr_t CPlayBackToolDlg::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg == WM_BITMAPSLIDER_MOVED && int(wparam) == kToolSpeed) {
        // The thumb is put on the snapped position before the manager gets the same value, so the
        // bar shows the speed that was asked for.
        const int v = SnapSpeed(int(lparam));
        item_as<CBitmapSlider>(kToolSpeed)->SetPos(v);
        mng_.SetSelectedSpeed(v);
        return 0;
    }
    return ui::Window::window_proc(msg, wparam, lparam);
}

void CPlayBackToolDlg::on_size(int w, int h) {
    // The clock has no entry here: LayoutTools gets sizes for buttons and sliders only, and
    // decides itself whether the clock is shown.
    std::map<int, std::pair<int, int>> sizes;
    for (const ButtonSpec& b : kButtons) sizes[b.id] = {item(b.id)->width(), item(b.id)->height()};
    for (int id : {kToolSpeed, kToolVolume}) sizes[id] = {item(id)->width(), item(id)->height()};
    const ToolLayout l = LayoutTools(RECT{0, 0, w, h}, sizes);
    for (const auto& [id, r] : l.rects)
        if (id != kToolClock)
            item(id)->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    QWidget* clock = item(kToolClock);
    clock->setVisible(l.clock_shown);
    if (l.clock_shown) {
        // at() throws when the id is absent, so the layout must supply a clock rectangle whenever
        // it sets clock_shown.
        const RECT& r = l.rects.at(kToolClock);
        clock->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
}

void CPlayBackToolDlg::on_paint(QPainter& p) {
    const QRect r = widget()->rect();
    if (left_.isNull()) {
        QLinearGradient g(0, 0, 0, r.height());
        g.setColorAt(0, QColor(52, 64, 84));
        g.setColorAt(1, QColor(26, 32, 44));
        p.fillRect(r, g);
        return;
    }
    // The left picture is stretched over the whole bar, and the other two are drawn on top of it.
    p.drawImage(r, left_);
    if (middle_.isNull()) return;
    // QRect::right() is the last pixel inside. On a bar 1000 wide it is 999, so the middle picture
    // starts at 729; if that is 100 wide it ends at 828, and the right picture fills the 171
    // pixels from 829 to 999.
    const QRect mid(r.right() - 270, 0, middle_.width(), r.height());
    p.drawImage(mid, middle_);
    if (!right_.isNull())
        p.drawImage(QRect(mid.right() + 1, 0, r.right() - mid.right(), r.height()), right_);
}

CPbRbToolDlg::CPbRbToolDlg(CPlayBackMng& mng, const std::string& skin_folder, ui::Window* parent)
    : ui::Window(parent) {
    line_ = new CVideoRecordTimeCtrl(mng.time_line(), skin_folder);
    add_item(1, line_);
    // The handler holds the manager by reference, so the manager must still exist whenever the
    // control reports a seek.
    line_->on_seek = [&mng](int row) { mng.OnTimelineSeek(row); };
}

void CPbRbToolDlg::on_size(int w, int h) { line_->setGeometry(0, 0, w, h); }

}  // namespace playback
