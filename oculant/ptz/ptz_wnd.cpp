/*
 * Builds the PTZ panel's windows: the direction pad on top, four tabs with one list or slider
 * panel each, and the dialog that edits a cruise route. Clicks call the model, which queues the
 * work, and its answers come back through on_loaded, where the owning window reloads the matching
 * panel and then refreshes which controls are usable. The pad is driven by raw mouse and window
 * events, because a move lasts as long as the press. The route dialog uses its own route object
 * and one request at a time, starting with the presets that its steps choose from.
 */
#include "ptz_wnd.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

#include "ui/bitmap_slider.h"
#include "language_text.h"
#include "png_button.h"
#include "ptz_panel_model.h"
#include "ui/ui_text.h"

namespace ptz {
namespace {

// Language texts of this panel beyond the shared ones.
enum : int {
    kTextZoomIn = 2800,
    kTextZoomOut = 2801,
    kTextFocusPlus = 2802,
    kTextFocusMinus = 2803,
    kTextIrisPlus = 2804,
    kTextIrisMinus = 2805,
    kTextZoom = 2806,
    kTextFocus = 2807,
    kTextIris = 2808,
    kTextNotServed = 2810,
    kTextNotSaved = 2814,
    // The same text number as the model's kTextNotRead, so the failed read and the refused write
    // show the same words.
    kTextVideoNotRead = 2812,
    kTextVideoReading = 2815,
    kTextWriting = 2816,
};

using ui::Q;

// Adds the button to the window under `id`. The tooltip's text number is also stored as a
// property, because ServeControl replaces the tooltip on a disabled button and needs the number to
// bring it back.
CPngButton* Button(ui::Window& w, int id, const std::string& picture, int tip) {
    auto* b = new CPngButton;
    w.add_item(id, b);
    b->SetPngImage(picture);
    if (tip) b->SetTooltipText(GetXmlString(tip));
    b->setProperty("tip", tip);
    return b;
}

// The list of the pattern and preset panels: number and label, full-row
// selection, grid lines, alternating grey rows with black text.
QTreeWidget* List(ui::Window& w, int id, int rows, int label_text) {
    // The rows are made once here and numbered from 01. Reload of the pattern and preset panels
    // just sets the second column and relies on these items being there.
    auto* list = new QTreeWidget;
    w.add_item(id, list);
    list->setColumnCount(2);
    list->setHeaderLabels({Text(70), Text(label_text)});
    list->setColumnWidth(0, 45);
    list->setColumnWidth(1, 135);
    list->setRootIsDecorated(false);
    list->setAlternatingRowColors(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    QPalette p = list->palette();
    p.setColor(QPalette::Base, QColor(180, 180, 180));
    p.setColor(QPalette::AlternateBase, QColor(160, 160, 160));
    p.setColor(QPalette::Text, Qt::black);
    list->setPalette(p);
    for (int r = 0; r < rows; ++r) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::asprintf("%02d", r + 1));
    }
    return list;
}

// Gives -1 without a list, without a current item, or when the current item is no longer selected.
// The model's row checks turn -1 into "send nothing".
int CurrentRow(const ui::Window& w, int id) {
    auto* list = w.item_as<QTreeWidget>(id);
    QTreeWidgetItem* item = list ? list->currentItem() : nullptr;
    return item && item->isSelected() ? list->indexOfTopLevelItem(item) : -1;
}

void White(QPainter& p, const QWidget* w) { p.fillRect(w->rect(), Qt::white); }

}  // namespace

// Enables or disables one picture button and explains a disabled one in its tooltip. An id that
// belongs to no such button is ignored.
void ServeControl(ui::Window& w, int id, bool served) {
    auto* b = w.item_as<CPngButton>(id);
    if (!b) return;
    b->setEnabled(served);
    const int tip = b->property("tip").toInt();
    b->SetTooltipText(served ? (tip ? GetXmlString(tip) : std::string())
                             : GetXmlString(kTextNotServed));
}

// ---- panel -----------------------------------------------------------------

CPTZWnd::CPTZWnd(ui::Window* parent, std::string skin_folder, PtzLink& link,
                 config::RequestRunner& runner)
    : ui::Window(parent),
      skin_(std::move(skin_folder)),
      model_(std::make_unique<CPtzPanelModel>(link, runner)),
      link_(link) {
    // The panels keep a reference to the model, so it has to exist before them. They are created
    // before on_loaded is set and before the first ShowTab and UpdateServed, which use all five.
    pad_ = std::make_unique<CPtzDlg>(this, skin_, *model_);
    pattern_ = std::make_unique<CPatternDlg>(this, skin_, *model_);
    preset_ = std::make_unique<CPresetDlg>(this, skin_, *model_);
    cruise_ = std::make_unique<CCuriseDlg>(this, skin_, *model_, link_);
    video_ = std::make_unique<CVideoSetDlg>(this, skin_, *model_);
    const std::pair<int, int> tabs[] = {
        {IDC_TAB_PATTERN, 957}, {IDC_TAB_PRESET, 323}, {IDC_TAB_CRUISE, 321}, {IDC_TAB_VIDEO, 322}};
    // Runs parallel to the tabs above; the loop takes one entry per tab, so both need the same
    // order and length.
    const int tips[] = {957, 66, 67, 68};
    int i = 0;
    for (auto [id, text] : tabs) {
        CPngButton* b = Button(*this, id, skin_ + "Tab_Cruise.png", tips[i++]);
        // 12 pixels: the four captions fit a quarter of the left pane in both languages.
        b->SetButtonText(0, 2, 1 | 4, GetXmlString(text), 0xFFFFFF, 12);
        // The copy in the capture is needed because a name from a structured binding cannot be
        // captured plainly before C++20.
        on_command(id, [this, id = id] { ShowTab(id); });
    }
    // Each kind of answer reloads its own panel. The usable state is refreshed for all of them,
    // since a loaded effect record is also what enables the picture sliders.
    model_->on_loaded = [this](CPtzPanelModel::Loaded what) {
        switch (what) {
            case CPtzPanelModel::Loaded::kPresets:
                preset_->Reload();
                break;
            case CPtzPanelModel::Loaded::kPatterns:
                pattern_->Reload();
                break;
            case CPtzPanelModel::Loaded::kCruises:
                cruise_->Reload();
                break;
            case CPtzPanelModel::Loaded::kVideo:
                video_->Reload();
                break;
            case CPtzPanelModel::Loaded::kVideoWritten:
                video_->Written();
                break;
        }
        UpdateServed();
    };
    // The left pane gives the panel this height (it reads it back).
    widget()->setFixedHeight(kPanelHeight);
    // Puts the four panels into a consistent state: one shown, the others hidden.
    ShowTab(IDC_TAB_PATTERN);
    UpdateServed();
}

CPTZWnd::~CPTZWnd() = default;

uint32_t CPTZWnd::GetSpeed() const { return model_->Speed(); }

int CPTZWnd::reading() const { return model_->reading(); }

// The model has just emptied its data and queued the reads, so this first reload clears the old
// channel's lists and shows the reading text. The answers reload each panel again.
void CPTZWnd::SetDevChannel(int dev, int channel) {
    model_->SetDevChannel(dev, channel);
    pattern_->Reload();
    preset_->Reload();
    cruise_->Reload();
    video_->Reload();
    UpdateServed();
}

// Has to be called again when the channel or its data changes, because each panel asks the model
// afresh and keeps no result.
void CPTZWnd::UpdateServed() {
    pad_->UpdateServed();
    pattern_->UpdateServed();
    preset_->UpdateServed();
    cruise_->UpdateServed();
    video_->UpdateServed();
}

// The one place that switches tabs: it marks the chosen tab's button and hides the three other
// panels, which share the same area.
void CPTZWnd::ShowTab(int tab_id) {
    active_ = tab_id;
    for (int id : {IDC_TAB_PATTERN, IDC_TAB_PRESET, IDC_TAB_CRUISE, IDC_TAB_VIDEO})
        if (auto* b = item_as<CPngButton>(id)) b->SetChecked(id == tab_id);
    pattern_->show(tab_id == IDC_TAB_PATTERN);
    preset_->show(tab_id == IDC_TAB_PRESET);
    cruise_->show(tab_id == IDC_TAB_CRUISE);
    video_->show(tab_id == IDC_TAB_VIDEO);
}

void CPTZWnd::on_size(int width, int height) {
    const int h = CPtzDlg::kHeight;
    pad_->widget()->setGeometry(0, 0, width, h);
    // Whole pixels only: a width of 250 gives tabs of 62, and 2 pixels stay free at the right.
    const int w = width / 4;
    int x = 0;
    for (int id : {IDC_TAB_PATTERN, IDC_TAB_PRESET, IDC_TAB_CRUISE, IDC_TAB_VIDEO}) {
        if (QWidget* b = item(id)) b->setGeometry(x, h, w, kTabHeight);
        x += w;
    }
    // What is left below the pad and the tabs; the height is held at 0 when the window is too low
    // for them.
    const QRect area(0, h + kTabHeight, width, std::max(0, height - (h + kTabHeight)));
    for (ui::Window* p :
         {static_cast<ui::Window*>(pattern_.get()), static_cast<ui::Window*>(preset_.get()),
          static_cast<ui::Window*>(cruise_.get()), static_cast<ui::Window*>(video_.get())})
        p->widget()->setGeometry(area);
}

void CPTZWnd::on_paint(QPainter& painter) { painter.fillRect(widget()->rect(), Qt::black); }

// ---- pad -------------------------------------------------------------------

namespace {

// One row per picture button of the pad. The same table creates the buttons, finds their commands,
// decides whether they are usable and lays them out.
struct PadButton {
    int id;
    const char* picture;
    int tip;
    int action;  // -1: starts no move
};
// The order matters for on_size: entries 0 to 8 fill the 3 x 3 block row by row, and from 9 on
// they are pairs for the zoom, focus and iris rows. A new button in between would shift the
// others.
constexpr PadButton kPad[] = {
    {CPtzDlg::IDC_UP_LEFT, "leftup.png", 259, PTZ_CMD_UP_LEFT},
    {CPtzDlg::IDC_UP, "up.png", 255, PTZ_CMD_UP},
    {CPtzDlg::IDC_UP_RIGHT, "rightup.png", 260, PTZ_CMD_UP_RIGHT},
    {CPtzDlg::IDC_LEFT, "left.png", 257, PTZ_CMD_LEFT},
    {CPtzDlg::IDC_CENTER, "center.png", 263, -1},
    {CPtzDlg::IDC_RIGHT, "right.png", 258, PTZ_CMD_RIGHT},
    {CPtzDlg::IDC_DOWN_LEFT, "leftdown.png", 261, PTZ_CMD_DOWN_LEFT},
    {CPtzDlg::IDC_DOWN, "down.png", 256, PTZ_CMD_DOWN},
    {CPtzDlg::IDC_DOWN_RIGHT, "rightdown.png", 262, PTZ_CMD_DOWN_RIGHT},
    {CPtzDlg::IDC_ZOOM_IN, "plus.png", kTextZoomIn, PTZ_CMD_ZOOM_IN},
    {CPtzDlg::IDC_ZOOM_OUT, "minus.png", kTextZoomOut, PTZ_CMD_ZOOM_OUT},
    {CPtzDlg::IDC_FOCUS_PLUS, "plus.png", kTextFocusPlus, PTZ_CMD_FOCUS_PLUS},
    {CPtzDlg::IDC_FOCUS_MINUS, "minus.png", kTextFocusMinus, PTZ_CMD_FOCUS_MINUS},
    {CPtzDlg::IDC_IRIS_PLUS, "plus.png", kTextIrisPlus, PTZ_CMD_IRIS_PLUS},
    {CPtzDlg::IDC_IRIS_MINUS, "minus.png", kTextIrisMinus, PTZ_CMD_IRIS_MINUS},
};
// Ids of the captions between the button pairs, in the order zoom, focus, iris that the table
// above uses.
constexpr int kRowLabels[] = {1796, 1797, 1798};

}  // namespace

// Watches the pad's buttons and its window: a press starts the button's move;
// the release, the pointer leaving the button and the window losing the focus
// or going away end it.
class CPtzDlg::Watch : public QObject {
public:
    explicit Watch(CPtzDlg& pad) : pad_(pad) {}
    // Returns false at the end, so the watched buttons still get the event and draw and click as
    // usual.
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                    // The action is looked up by the id property of the object that got the event.
                    // The pad's own window and other objects outside the table give -1 and start
                    // nothing.
                    const int action = ActionOf(o->property("ctrl_id").toInt());
                    auto* w = qobject_cast<QWidget*>(o);
                    if (action >= 0 && w && w->isEnabled()) pad_.model_.PadPress(uint32_t(action));
                }
                break;
            case QEvent::Show:
                // The pad can be placed into another window after its creation, so its top window
                // is looked up each time it is shown.
                if (o == pad_.widget()) pad_.HookWindow();
                break;
            case QEvent::MouseMove: {
                // The grab keeps the pointer's leave until the release: a held
                // button that the pointer left ends its move now.
                auto* w = qobject_cast<QWidget*>(o);
                const auto* m = static_cast<QMouseEvent*>(e);
                // Moves inside the button change nothing, and moves over the pad's own window are
                // not looked at here.
                if (w && w != pad_.widget() && (m->buttons() & Qt::LeftButton) &&
                    !w->rect().contains(m->position().toPoint()))
                    pad_.model_.PadEnd();
                break;
            }
            case QEvent::MouseButtonRelease:
            case QEvent::Leave:
            case QEvent::WindowDeactivate:
            case QEvent::FocusOut:
            case QEvent::Hide:
                // May be called for events without a press, such as a plain pointer leave: PadEnd
                // returns at once when no move is under way. Releasing any mouse button ends the
                // move.
                pad_.model_.PadEnd();
                break;
            default:
                break;
        }
        return false;
    }

private:
    CPtzDlg& pad_;
};

CPtzDlg::CPtzDlg(ui::Window* parent, const std::string& skin, CPtzPanelModel& model)
    : ui::Window(parent), model_(model), watch_(std::make_unique<Watch>(*this)) {
    for (const PadButton& b : kPad) {
        CPngButton* button = Button(*this, b.id, skin + b.picture, b.tip);
        // The centre button is not watched. It toggles the scan on its click command, while the
        // others must react to press and release separately.
        if (b.action >= 0) button->installEventFilter(watch_.get());
    }
    const int row_texts[] = {kTextZoom, kTextFocus, kTextIris};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(Text(row_texts[i]));
        label->setAlignment(Qt::AlignCenter);
        add_item(kRowLabels[i], label);
    }
    auto* speed_label = new QLabel(Text(944));
    add_item(1053, speed_label);
    auto* slider = new CBitmapSlider;
    add_item(IDC_SPEED, slider);
    slider->SetBitmapChannel(skin + "PTZSpeedChannel.bmp", skin + "PTZSpeedChannel.bmp",
                             skin + "PTZSpeedChannel.bmp");
    slider->SetBitmapThumb(skin + "PTZSpeedThumb.bmp", skin + "PTZSpeedThumb.bmp",
                           skin + "PTZSpeedThumb.bmp");
    slider->SetMargin(8, -1, 8, 0);
    slider->SetRange(kSpeedStepMin, kSpeedStepMax);
    slider->SetPos(model_.speed_step());
    slider->SetPageSize(1);
    // The slider reports to this window with its id; window_proc picks the reports up.
    slider->SetNotify(handle(), IDC_SPEED);
    on_command(IDC_CENTER, [this] { model_.ToggleAutoScan(); });
    // Also watches the pad itself, for the Show that hooks the top window and the Hide that ends a
    // move.
    widget()->installEventFilter(watch_.get());
}

// The hooked top window lies outside the pad, so the filter is taken out before watch_ goes.
CPtzDlg::~CPtzDlg() {
    if (window_) window_->removeEventFilter(watch_.get());
}

void CPtzDlg::HookWindow() {
    // The window losing the focus while a button is held ends the move; the
    // pad learns its window when shown (the left pane takes it in later).
    QWidget* top = widget()->window();
    if (top == window_) return;
    if (window_) window_->removeEventFilter(watch_.get());
    window_ = top;
    if (top != widget()) top->installEventFilter(watch_.get());
}

// Gives -1 both for the centre button and for an id that is not in the table.
int CPtzDlg::ActionOf(int id) {
    for (const PadButton& b : kPad)
        if (b.id == id) return b.action;
    return -1;
}

// The centre button has no action of its own in the table, so its state follows the auto scan
// command.
void CPtzDlg::UpdateServed() {
    for (const PadButton& b : kPad)
        ServeControl(*this, b.id,
                     model_.CanSend(b.action >= 0 ? uint32_t(b.action) : PTZ_CMD_AUTO_SCAN));
}

// Takes the reports during a drag as well as at its end, so the model's speed follows the thumb.
// The new speed goes into the next command; a move already running is not sent again.
intptr_t CPtzDlg::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if ((msg == WM_BITMAPSLIDER_MOVED || msg == WM_BITMAPSLIDER_MOVING) &&
        int(wparam) == IDC_SPEED) {
        model_.SetSpeedStep(int(lparam));
        return 0;
    }
    return ui::Window::window_proc(msg, wparam, lparam);
}

void CPtzDlg::on_size(int width, int) {
    // Directions: 3 x 3 buttons of 32 pixels at the left; the zoom, focus and
    // iris rows to the right; the speed slider across the bottom.
    const int b = 32, x0 = 4, y0 = 6;
    // Column is the index modulo 3, row the index divided by 3. Entry 5 (right) gets column 2 and
    // row 1, so x = 4 + 64 = 68 and y = 6 + 32 = 38.
    for (int i = 0; i < 9; ++i)
        if (QWidget* w = item(kPad[i].id)) w->setGeometry(x0 + (i % 3) * b, y0 + (i / 3) * b, b, b);
    // For a width of 250 the rows start at 106 and are 140 wide: a button at 106, the caption from
    // 130 with 92 pixels, the second button at 222. The minimum of 60 keeps room for the caption
    // in a narrow window.
    const int rx = x0 + 3 * b + 6, rw = std::max(60, width - rx - 4), s = 24;
    for (int r = 0; r < 3; ++r) {
        // Centres the 24 pixel buttons on the 32 pixel rows of the direction block, 4 pixels down.
        const int y = y0 + r * b + (b - s) / 2;
        if (QWidget* w = item(kPad[9 + 2 * r].id)) w->setGeometry(rx, y, s, s);
        if (QWidget* w = item(kRowLabels[r])) w->setGeometry(rx + s, y, rw - 2 * s, s);
        if (QWidget* w = item(kPad[10 + 2 * r].id)) w->setGeometry(rx + rw - s, y, s, s);
    }
    // 10 pixels below the direction block, which makes 112. The caption takes 44 pixels and the
    // slider the rest, up to 4 pixels before the right edge.
    const int sy = y0 + 3 * b + 10;
    if (QWidget* w = item(1053)) w->setGeometry(x0, sy, 44, 20);
    if (QWidget* w = item(IDC_SPEED)) w->setGeometry(x0 + 46, sy, width - x0 - 50, 20);
}

void CPtzDlg::on_paint(QPainter& painter) { White(painter, widget()); }

// ---- list panels ---------------------------------------------------------

int CPtzListPanel::Row() const { return CurrentRow(*this, list_id_); }

// The list gets the height above a 34 pixel bar, and the buttons stand in the bar from left to
// right at their own size. The list and each id in buttons_ must have been added before the first
// resize, as they are used without a check.
void CPtzListPanel::on_size(int width, int height) {
    const int bar = 34;
    item(list_id_)->setGeometry(4, 4, width - 8, std::max(0, height - bar - 8));
    int x = 4;
    for (int id : buttons_) {
        QWidget* b = item(id);
        b->move(x, height - bar + (bar - b->height()) / 2);
        x += b->width() + 4;
    }
}

void CPtzListPanel::on_paint(QPainter& painter) { White(painter, widget()); }

// ---- patterns --------------------------------------------------------------

CPatternDlg::CPatternDlg(ui::Window* parent, const std::string& skin, CPtzPanelModel& model)
    : CPtzListPanel(parent, IDC_LIST), skin_(skin), model_(model) {
    List(*this, IDC_LIST, CPtzPanelModel::kPatternRows, 958);
    // The order here is the order on the bar, not the order in which the buttons are created
    // below.
    buttons_ = {IDC_AUTO_SCAN,   IDC_RANDOM_SCAN, IDC_LEFT_LIMIT,
                IDC_RIGHT_LIMIT, IDC_RECORD,      IDC_RUN};
    Button(*this, IDC_AUTO_SCAN, skin + "AutoScan.png", 887);
    Button(*this, IDC_RANDOM_SCAN, skin + "RandomScan.png", 888);
    Button(*this, IDC_LEFT_LIMIT, skin + "SetLeftLimit.png", 962);
    Button(*this, IDC_RIGHT_LIMIT, skin + "SetRightLimit.png", 963);
    Button(*this, IDC_RECORD, skin + "Preset_BtnAdd.png", 959);
    Button(*this, IDC_RUN, skin + "Preset_BtnCall.png", 961);
    on_command(IDC_AUTO_SCAN, [this] { model_.PatternAutoScan(); });
    on_command(IDC_RANDOM_SCAN, [this] { model_.RandomScan(); });
    on_command(IDC_LEFT_LIMIT, [this] { model_.LeftLimit(); });
    on_command(IDC_RIGHT_LIMIT, [this] { model_.RightLimit(); });
    on_command(IDC_RECORD, [this] {
        model_.PatternRecord(Row());
        auto* b = item_as<CPngButton>(IDC_RECORD);
        // Asked after the call, because the model can refuse to start, for instance without a
        // selected row. The picture then stays the one for starting.
        const bool rec = model_.recording();
        b->SetPngImage(skin_ + (rec ? "Preset_BtnDel.png" : "Preset_BtnAdd.png"));
        // The property has to change along with the tooltip, or the next ServeControl would put
        // the old text back.
        b->setProperty("tip", rec ? 960 : 959);
        b->SetTooltipText(GetXmlString(rec ? 960 : 959));
        Reload();
    });
    on_command(IDC_RUN, [this] { model_.PatternRun(Row()); });
}

// Sets texts on the fixed rows and keeps the items, so the operator's selection survives an
// answer.
void CPatternDlg::Reload() {
    auto* list = item_as<QTreeWidget>(IDC_LIST);
    for (int r = 0; r < CPtzPanelModel::kPatternRows; ++r)
        list->topLevelItem(r)->setText(1, Q(model_.pattern_label(r)));
}

void CPatternDlg::UpdateServed() {
    ServeControl(*this, IDC_AUTO_SCAN, model_.CanSend(PTZ_CMD_AUTO_SCAN));
    ServeControl(*this, IDC_RANDOM_SCAN, model_.CanSend(PTZ_CMD_RANDOM_SCAN));
    ServeControl(*this, IDC_LEFT_LIMIT, model_.CanSend(PTZ_CMD_LEFT_LIMIT));
    ServeControl(*this, IDC_RIGHT_LIMIT, model_.CanSend(PTZ_CMD_RIGHT_LIMIT));
    // Stays usable while recording, even if the pane selected meanwhile belongs to a family
    // without patterns: the same button has to end the recording.
    ServeControl(*this, IDC_RECORD,
                 model_.recording() || model_.CanSend(PTZ_CMD_START_PATTERN_RECORD));
    ServeControl(*this, IDC_RUN, model_.CanSend(PTZ_CMD_RUN_PATTERN));
}

// ---- presets ---------------------------------------------------------------

CPresetDlg::CPresetDlg(ui::Window* parent, const std::string& skin, CPtzPanelModel& model)
    : CPtzListPanel(parent, IDC_LIST), model_(model) {
    // One row for each of the 255 presets, so the row number alone gives the preset, whether it is
    // labelled or not.
    List(*this, IDC_LIST, CPtzPanelModel::kPresetRows, 71);
    buttons_ = {IDC_CALL, IDC_ADD, IDC_DELETE, IDC_DOME_MENU};
    Button(*this, IDC_CALL, skin + "Preset_BtnCall.png", 334);
    Button(*this, IDC_ADD, skin + "Preset_BtnAdd.png", 335);
    Button(*this, IDC_DELETE, skin + "Preset_BtnDel.png", 336);
    Button(*this, IDC_DOME_MENU, skin + "CallDomeMenu.png", 1237);
    on_command(IDC_CALL, [this] { model_.PresetCall(Row()); });
    // Usually shows no new label yet: the model sets it once the command went out, and on_loaded
    // reloads the list then. The delete button works the same way.
    on_command(IDC_ADD, [this] {
        model_.PresetAdd(Row());
        Reload();
    });
    on_command(IDC_DELETE, [this] {
        model_.PresetDelete(Row());
        Reload();
    });
    on_command(IDC_DOME_MENU, [this] { model_.DomeMenu(); });
}

void CPresetDlg::Reload() {
    auto* list = item_as<QTreeWidget>(IDC_LIST);
    for (int r = 0; r < CPtzPanelModel::kPresetRows; ++r)
        list->topLevelItem(r)->setText(1, Q(model_.preset_label(r)));
}

void CPresetDlg::UpdateServed() {
    ServeControl(*this, IDC_CALL, model_.CanSend(PTZ_CMD_GOTO_PRESET));
    ServeControl(*this, IDC_ADD, model_.CanSend(PTZ_CMD_SET_PRESET));
    ServeControl(*this, IDC_DELETE, model_.CanSend(PTZ_CMD_CLEAR_PRESET));
    // The dome menu is opened by a preset call, so it depends on the same command as the call
    // button.
    ServeControl(*this, IDC_DOME_MENU, model_.CanSend(PTZ_CMD_GOTO_PRESET));
}

// ---- cruises ---------------------------------------------------------------

CCuriseDlg::CCuriseDlg(ui::Window* parent, const std::string& skin, CPtzPanelModel& model,
                       PtzLink& link)
    : CPtzListPanel(parent, IDC_LIST), model_(model), link_(link) {
    buttons_ = {IDC_GO, IDC_STOP, IDC_SET};
    // Column titles and widths from text 60 ("title,width;title,width").
    auto* list = List(*this, IDC_LIST, 0, 71);
    // For a text of the form "A,45;B,135" column 0 gets the title A and width 45, column 1 the
    // title B and width 135. A part without a comma keeps the width set by List, and parts after
    // the second are ignored.
    const QStringList columns = Text(60).split(';');
    for (int c = 0; c < columns.size() && c < 2; ++c) {
        const QStringList tw = columns[c].split(',');
        list->headerItem()->setText(c, tw.value(0));
        if (tw.size() > 1) list->setColumnWidth(c, tw[1].toInt());
    }
    // Numbered rows for the time before the first channel; Reload replaces them.
    for (int r = 0; r < CPtzPanelModel::kCruiseRows; ++r)
        (new QTreeWidgetItem(list))->setText(0, QString::asprintf("%02d", r + 1));
    Button(*this, IDC_GO, skin + "Curise_BtnGo.png", 337);
    Button(*this, IDC_STOP, skin + "Curise_BtnStop.png", 338);
    Button(*this, IDC_SET, skin + "Curise_BtnSet.png", 339);
    on_command(IDC_GO, [this] { model_.CruiseGo(Row()); });
    on_command(IDC_STOP, [this] { model_.CruiseStop(Row()); });
    on_command(IDC_SET, [this] { OpenEditor(); });
}

// Builds the rows anew from the model's names, so the selection is lost, unlike in the pattern and
// preset lists. While a read is under way the model has no names and the list is empty.
void CCuriseDlg::Reload() {
    auto* list = item_as<QTreeWidget>(IDC_LIST);
    list->clear();
    const auto& names = model_.cruise_names();
    for (size_t r = 0; r < names.size(); ++r) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::asprintf("%02d", int(r) + 1));
        item->setText(1, Q(names[r]));
    }
}

void CCuriseDlg::UpdateServed() {
    ServeControl(*this, IDC_GO, model_.CanSend(PTZ_CMD_START_CRUISE));
    ServeControl(*this, IDC_STOP, model_.CanSend(PTZ_CMD_STOP_CRUISE));
    // The editor works on the shown channel, not on the selected pane, so this button asks about
    // the shown one.
    ServeControl(*this, IDC_SET, model_.ShownServes(kParamCruiseRoute));
}

// The channel is copied before the dialog opens, so the route stays on it whatever is selected
// later. Row 2 opens cruise 3; without a selection the number is 0, which the route turns into 1.
void CCuriseDlg::OpenEditor() {
    const PaneRef shown = model_.shown();
    if (!shown.valid()) return;
    const int row = Row();
    auto* list = item_as<QTreeWidget>(IDC_LIST);
    const std::string name =
        row >= 0 ? list->topLevelItem(row)->text(1).toStdString() : std::string();
    CCruiseWayDetail editor(this, link_, model_.runner(), shown, row + 1, name);
    // The dialog ends with IDOK after the device took the route, so the names are read again only
    // then. The list is empty until that answer.
    if (editor.do_modal() == ui::IDOK) {
        model_.RefreshCruises();
        Reload();
    }
}

// ---- video settings --------------------------------------------------------

namespace {

// Ids, picture and tooltip text of one slider row. The table's order is also the order on screen.
struct VideoSlider {
    int id, icon_id;
    const char* icon;
    int tip;
};
// The four values of the effect record must stay the first four entries: UpdateServed enables and
// disables just those, while on_size places all five.
constexpr VideoSlider kVideo[] = {
    {CVideoSetDlg::IDC_BRIGHT, 1117, "Video_LightStatic.png", 130},
    {CVideoSetDlg::IDC_CONTRAST, 1118, "Video_ConstrastStatic.png", 131},
    {CVideoSetDlg::IDC_SATURATION, 1119, "Video_SaturationStatic.png", 132},
    {CVideoSetDlg::IDC_HUE, 1120, "Video_HueStatic.png", 133},
    {CVideoSetDlg::IDC_VOLUME, 1121, "Video_SoundStatic.png", 134},
};

}  // namespace

CVideoSetDlg::CVideoSetDlg(ui::Window* parent, const std::string& skin, CPtzPanelModel& model)
    : ui::Window(parent), model_(model) {
    for (const VideoSlider& v : kVideo) {
        auto* icon = new CShowStaic;
        add_item(v.icon_id, icon);
        icon->SetImage(skin + v.icon, true);
        icon->setToolTip(Text(v.tip));
        auto* s = new CBitmapSlider;
        add_item(v.id, s);
        s->SetBitmapChannel(skin + "LightChannel.bmp", skin + "ALightChannel.bmp",
                            skin + "LightChannel.bmp");
        s->SetBitmapThumb(skin + "LightThumb.bmp", skin + "LightThumb.bmp", skin + "LightThumb.bmp",
                          true, 0xFF00FF);
        s->SetMargin(0, 4, 0, 0);
        // The same range that ApplyVideo clamps to. The middle position is just a start value
        // until a record was read.
        s->SetRange(0, 255);
        s->SetPos(128);
        s->SetPageSize(20);
        s->SetNotify(handle(), v.id);
        s->setToolTip(Text(v.tip));
    }
    auto* status = new QLabel;
    status->setWordWrap(true);
    status->setStyleSheet("color: rgb(200, 0, 0)");
    add_item(IDC_STATUS, status);
    // Posted by window_proc when a slider reports its move, so the write starts from the message
    // queue and not inside the slider's own notification.
    on(WM_APPLY_VIDEO_SETTINGS, [this](uintptr_t, intptr_t) {
        Apply();
        return 0;
    });
}

// Shows one of three states: the loaded values, a read under way, or the reason why there are
// none. Without a shown channel nothing changes.
void CVideoSetDlg::Reload() {
    const bool served = model_.ShownServes(kParamVideoEffect);
    if (model_.effect_loaded()) {
        const _NET_DEV_VIDEO_INPUT_EFFECT& e = model_.effect();
        item_as<CBitmapSlider>(IDC_BRIGHT)->SetPos(e.Bright);
        item_as<CBitmapSlider>(IDC_CONTRAST)->SetPos(e.Contrast);
        item_as<CBitmapSlider>(IDC_SATURATION)->SetPos(e.Saturation);
        item_as<CBitmapSlider>(IDC_HUE)->SetPos(e.Hue);
        set_item_text(IDC_STATUS, "");
    } else if (model_.effect_reading()) {
        set_item_text(IDC_STATUS, GetXmlString(kTextVideoReading));
    } else if (model_.shown().valid()) {
        // A failed read shows why and never the zeros of an empty record.
        set_item_text(
            IDC_STATUS,
            GetXmlString(served ? kTextVideoNotRead : kTextNotServed) +
                (model_.effect_error().empty() ? std::string() : ": " + model_.effect_error()));
    }
}

// The sliders stay disabled until the record was read, since a write builds on its other fields.
// Called after each answer, which is when they become usable.
void CVideoSetDlg::UpdateServed() {
    const bool on = model_.shown().valid() && model_.effect_loaded();
    for (int i = 0; i < 4; ++i) {
        auto* s = item_as<CBitmapSlider>(kVideo[i].id);
        s->setEnabled(on);
        s->SetEnabledState(on);
    }
}

intptr_t CVideoSetDlg::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    // Reacts to the finished move alone; the reports during a drag go to the base class. The pad's
    // speed slider takes both, as it sends nothing by itself.
    if (msg == WM_BITMAPSLIDER_MOVED) {
        post_message(WM_APPLY_VIDEO_SETTINGS);
        return 0;
    }
    return ui::Window::window_proc(msg, wparam, lparam);
}

// Reads all four sliders, whichever was moved, and hands them to the model together.
void CVideoSetDlg::Apply() {
    std::string why;
    if (!model_.effect_loaded() && !model_.shown().valid()) return;
    // Sent on the request worker: its answer comes as Written.
    const bool sent = model_.ApplyVideo(item_as<CBitmapSlider>(IDC_BRIGHT)->GetPos(),
                                        item_as<CBitmapSlider>(IDC_CONTRAST)->GetPos(),
                                        item_as<CBitmapSlider>(IDC_SATURATION)->GetPos(),
                                        item_as<CBitmapSlider>(IDC_HUE)->GetPos(), &why);
    // The model refused, so no answer will come and the reason has to be shown here. A write that
    // was taken is reported by Written.
    if (!sent) set_item_text(IDC_STATUS, GetXmlString(kTextNotSaved) + ": " + why);
    UpdateServed();
}

// Runs for each finished write. An empty reason means the device took the values, and it clears an
// older message.
void CVideoSetDlg::Written() {
    const std::string& why = model_.video_write_error();
    set_item_text(IDC_STATUS,
                  why.empty() ? std::string() : GetXmlString(kTextNotSaved) + ": " + why);
}

void CVideoSetDlg::on_size(int width, int height) {
    for (int i = 0; i < 5; ++i) {
        // Rows stand 30 pixels apart and are 24 high. An icon of 18 pixels is moved down by 3 to
        // sit in the middle of its row.
        const int y = 8 + i * 30;
        const int size = i == 0 ? 22 : i == 4 ? 20 : 18;
        item(kVideo[i].icon_id)->setGeometry(10, y + (24 - size) / 2, size, size);
        item(kVideo[i].id)->setGeometry(40, y, std::max(40, width - 50), 24);
    }
    // Starts at 158, right below the five rows (8 + 5 * 30), and takes the rest of the height,
    // held at 0 in a low window.
    item(IDC_STATUS)->setGeometry(8, 8 + 5 * 30, width - 16, std::max(0, height - 158));
}

void CVideoSetDlg::on_paint(QPainter& painter) { White(painter, widget()); }

// ---- cruise route editor ---------------------------------------------------

CCruiseWayDetail::CCruiseWayDetail(ui::Window* parent, PtzLink& link, config::RequestRunner& runner,
                                   PaneRef channel, int cruise, const std::string& name)
    : ui::Dialog(parent), route_(std::make_unique<CCruiseRoute>(link, runner, channel, cruise)) {
    set_text(GetXmlString(101));
    auto* number = new QComboBox;
    // Entry 0 is cruise 1; Show and the handler of this box convert by one in each direction.
    for (int i = 1; i <= 8; ++i) number->addItem(QString::number(i));
    add_item(IDC_CRUISE_NO, number);
    add_item(1699, new QLabel(Text(946)));
    add_item(1700, new QLabel(Text(947)));
    add_item(IDC_NAME, new QLineEdit);
    auto* grid = new QTableWidget(16, 4);
    add_item(IDC_GRID, grid);
    grid->setHorizontalHeaderLabels({Text(70), Text(71), Text(944), Text(945)});
    grid->verticalHeader()->hide();
    const int widths[] = {50, 110, 80, 100};
    for (int c = 0; c < 4; ++c) grid->setColumnWidth(c, widths[c]);
    for (int r = 0; r < 16; ++r) {
        auto* check = new QTableWidgetItem(QString::asprintf("%02d", r + 1));
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        grid->setItem(r, 0, check);
        auto* preset = new QComboBox;
        // The first entry carries the number 0 and stands for no preset. It is also where Show
        // falls back to.
        preset->addItem(QString(), 0);
        grid->setCellWidget(r, 1, preset);
        auto* speed = new QComboBox;
        // The entries are 0 to 10 in order, so the index is the speed itself; Show and Collect
        // rely on that.
        for (int s = 0; s <= 10; ++s) speed->addItem(QString::number(s));
        grid->setCellWidget(r, 2, speed);
        auto* dwell = new QSpinBox;
        // The range of the 16 bit field the dwell is written to, so Save has nothing to cut off.
        dwell->setRange(0, 65535);
        grid->setCellWidget(r, 3, dwell);
        // Choosing a preset uses the step.
        QObject::connect(preset, &QComboBox::activated, grid, [grid, r, preset](int) {
            // The activated signal comes from the operator's choice and not from setCurrentIndex,
            // so filling the grid in Show does not tick steps. Choosing the empty entry leaves the
            // tick as it is.
            if (preset->currentData().toInt() > 0) grid->item(r, 0)->setCheckState(Qt::Checked);
        });
    }
    auto* reason = new QLabel;
    reason->setWordWrap(true);
    reason->setStyleSheet("color: rgb(200, 0, 0)");
    add_item(IDC_REASON, reason);
    auto* save = new QPushButton(Text(483));
    add_item(IDC_SAVE, save);
    auto* refresh = new QPushButton(Text(732));
    add_item(IDC_REFRESH, refresh);
    // Reads the same cruise again without resetting the rows, so unused steps keep the speed and
    // dwell on view.
    on_command(IDC_REFRESH, [this] { Load(route_->cruise(), false); });
    QObject::connect(number, &QComboBox::activated, widget(),
                     [this](int index) { Load(index + 1, true); });
    (void)name;  // the device's own name of the cruise is shown once read
    // Shows the route's default rows before anything was read.
    Show();
    widget()->resize(380, 560);
    number->setGeometry(110, 10, 80, 24);
    item(1699)->setGeometry(10, 10, 100, 24);
    item(1700)->setGeometry(10, 40, 100, 24);
    item(IDC_NAME)->setGeometry(110, 40, 250, 24);
    grid->setGeometry(10, 72, 360, 400);
    reason->setGeometry(10, 476, 360, 40);
    save->setGeometry(180, 520, 90, 28);
    refresh->setGeometry(280, 520, 90, 28);
    // The channel's presets first (the steps choose among them), then the route.
    SetBusy(kTextVideoReading);
    // The route takes one request at a time, so the load is started from the end of the preset
    // read. It is started after a failed read too: the steps then show their numbers without a
    // list to choose from.
    route_->ReadPresets([this](bool, const std::string&) {
        FillPresets();
        Load(route_->cruise(), false);
    });
}

CCruiseWayDetail::~CCruiseWayDetail() = default;

// A text number means a request is under way: it is shown, and saving, refreshing and changing the
// cruise are locked. 0 clears the text and unlocks them, so a reason has to be set after this
// call.
void CCruiseWayDetail::SetBusy(int text) {
    set_item_text(IDC_REASON, text ? GetXmlString(text) : std::string());
    for (int id : {int(IDC_SAVE), int(IDC_REFRESH), int(IDC_CRUISE_NO)}) enable_item(id, !text);
}

// Adds the presets that a box does not hold yet, so entries are not doubled. Each entry carries
// its preset number as data, which is what Show searches for and Collect reads.
void CCruiseWayDetail::FillPresets() {
    auto* grid = item_as<QTableWidget>(IDC_GRID);
    for (int r = 0; r < 16; ++r) {
        auto* preset = static_cast<QComboBox*>(grid->cellWidget(r, 1));
        for (int p : route_->presets())
            if (preset->findData(p) < 0) preset->addItem(Q(NumberedLabel(66, p)), p);
    }
}

// Does nothing while a request is under way. `reset` is for another cruise, whose unused steps
// must not take over the former one's speed and dwell.
void CCruiseWayDetail::Load(int cruise, bool reset) {
    if (route_->busy()) return;
    SetBusy(kTextVideoReading);
    // Capturing `this` works because the dialog owns the route, and the route's answers stop with
    // it. After a failed read the reason is shown above empty steps and a numbered name.
    auto shown = [this](bool, const std::string& why) {
        SetBusy(0);
        set_item_text(IDC_REASON, why);
        Show();
    };
    if (reset)
        route_->Select(cruise, shown);
    else
        route_->Load(cruise, shown);
}

// Fills the controls from the route; Collect is its reverse. Setting the cruise box here starts no
// new load, because that hangs on the operator's choice.
void CCruiseWayDetail::Show() {
    item_as<QComboBox>(IDC_CRUISE_NO)->setCurrentIndex(route_->cruise() - 1);
    item_as<QLineEdit>(IDC_NAME)->setText(Q(route_->name));
    auto* grid = item_as<QTableWidget>(IDC_GRID);
    for (int r = 0; r < 16; ++r) {
        const CruiseStepRow& row = route_->rows()[size_t(r)];
        grid->item(r, 0)->setCheckState(row.used ? Qt::Checked : Qt::Unchecked);
        auto* preset = static_cast<QComboBox*>(grid->cellWidget(r, 1));
        // A row without a preset has the number 0 and finds the empty first entry.
        int at = preset->findData(row.preset);
        if (at < 0 && row.preset > 0) {
            // A step on a preset the list does not hold still shows its number.
            preset->addItem(Q(NumberedLabel(66, row.preset)), row.preset);
            at = preset->count() - 1;
        }
        // If the number was not found and is not above 0, the empty entry is chosen instead of
        // index -1, which would leave the box without a selection.
        preset->setCurrentIndex(std::max(at, 0));
        static_cast<QComboBox*>(grid->cellWidget(r, 2))->setCurrentIndex(row.speed);
        static_cast<QSpinBox*>(grid->cellWidget(r, 3))->setValue(row.dwell);
    }
}

// Must run before the route is saved, since edits live only in the controls until then. The name
// becomes UTF-8 here, so its limit in Save counts bytes, and an accented letter takes more than
// one.
void CCruiseWayDetail::Collect() {
    route_->name = item_as<QLineEdit>(IDC_NAME)->text().toStdString();
    auto* grid = item_as<QTableWidget>(IDC_GRID);
    for (int r = 0; r < 16; ++r) {
        CruiseStepRow& row = route_->rows()[size_t(r)];
        row.used = grid->item(r, 0)->checkState() == Qt::Checked;
        row.preset = static_cast<QComboBox*>(grid->cellWidget(r, 1))->currentData().toInt();
        row.speed = static_cast<QComboBox*>(grid->cellWidget(r, 2))->currentIndex();
        row.dwell = static_cast<QSpinBox*>(grid->cellWidget(r, 3))->value();
    }
}

// The result comes in two ways: a value that does not fit is refused at once through the return
// value, and the device's answer comes later through the callback. The dialog closes only on a
// good answer.
void CCruiseWayDetail::Save() {
    if (route_->busy()) return;
    Collect();
    std::string why;
    const bool sent = route_->Save(&why, [this](bool ok, const std::string& why) {
        // Unlocks the buttons and clears the text first; the reason of a failure is written after
        // it.
        SetBusy(0);
        if (ok) {
            end_dialog(ui::IDOK);
            return;
        }
        // The editor stays open with the reason.
        set_item_text(IDC_REASON, GetXmlString(kTextNotSaved) + ": " + why);
    });
    if (!sent) {
        set_item_text(IDC_REASON, GetXmlString(kTextNotSaved) + ": " + why);
        return;
    }
    // Locks the buttons only once the write is queued, so after a refusal the operator can correct
    // the value and save again.
    SetBusy(kTextWriting);
}

std::string CCruiseWayDetail::reason() const { return item_text(IDC_REASON); }

}  // namespace ptz
