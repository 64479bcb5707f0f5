/*
 * Builds settings pages that are drawn on over a live picture: rectangles for overlays and regions
 * of interest, and time and text blocks for the on-screen display. CPreviewPage starts and stops
 * the preview as the page is shown and hidden, and gives the owner the drawing object for it.
 * CDrawAreaPage adds a rectangle editor, and the overlay and region pages differ from it only in
 * their spec and buttons. A loaded record is copied into the drawing window by ShowMore, and
 * CollectOwn copies back only what was edited, so untouched parts return to the device as they
 * came. AddDrawPages registers the page makers and the factory for area editors.
 */
#include "draw_pages.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <cstddef>
#include <cstring>

#include "device_obj_mgr.h"
#include "language.h"
#include "page_binder.h"
#include "pt_image_camera.h"
#include "rule_pages.h"
#include "ui/ui_text.h"

namespace pages {
namespace {

constexpr int kTextInvertColours = 2701;
using ui::Q;

// Puts the controls of several rows of a form into the row of the first one
// (the other rows and their labels go), left to right; a control in no row
// of the form joins the row as it is.
QHBoxLayout* JoinRows(QFormLayout* form, std::initializer_list<QWidget*> widgets) {
    int at = -1;
    QFormLayout::ItemRole role;
    // The place is read before any row is taken out. It stays right only if the other controls'
    // rows lie below the first one's: with rows 3 and 4, taking both leaves 3 as the place for the
    // joined row. A row taken from above would move the joined row one too far down.
    form->getWidgetPosition(*widgets.begin(), &at, &role);
    auto* row = new QHBoxLayout;
    if (at < 0) at = form->rowCount();
    for (QWidget* w : widgets) {
        int in_form = -1;
        form->getWidgetPosition(w, &in_form, &role);
        if (in_form >= 0) {  // controls of the page's own are in no row yet
            // Taking the row out leaves its widgets alive but hands the layout items to the
            // caller, so they must be deleted here. The label's widget goes too, since nothing
            // would show it any more.
            QFormLayout::TakeRowResult taken = form->takeRow(w);
            if (taken.labelItem) {
                delete taken.labelItem->widget();
                delete taken.labelItem;
            }
            delete taken.fieldItem;  // the item, not the widget
        }
        row->addWidget(w);
    }
    form->insertRow(at, QString(), row);
    return row;
}

// The picture a drawing window shows: the preview's size on the page.
void PlacePicture(ui::Window& draw, int w = CAreaDrawEditor::kPictureW,
                  int h = CAreaDrawEditor::kPictureH) {
    QWidget* v = draw.widget();
    v->setFixedSize(w, h);
    v->setStyleSheet("background: black");
    // Without this attribute a subclass of QWidget that paints for itself does not draw the
    // background from its style sheet.
    v->setAttribute(Qt::WA_StyledBackground);
}

}  // namespace

// ---- the area editor over the drawing window ----------------------------------

CAreaDrawEditor::CAreaDrawEditor(ui::Window* parent)
    : ui::Window(parent), draw_(std::make_unique<liveview::CDrawRectWndEx>(this)) {
    PlacePicture(*draw_);
    auto* row = new QHBoxLayout(widget());
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(draw_->widget());
    row->addStretch(1);
    // Gives the drawing window an object to work with before the first record arrives.
    draw_->CreateDrawObj(_NET_DEV_AREA{});
}

void CAreaDrawEditor::SetAreas(const _NET_DEV_AREA& area) {
    draw_->CreateDrawObj(area);
    // The edit mode is applied again after each new object, so that drawing stays switched on over
    // a refresh or a change of channel.
    draw_->EnableEdit(edit_);
}

_NET_DEV_AREA CAreaDrawEditor::GetAreas() const {
    _NET_DEV_AREA a{};
    draw_->GetAreas(&a);
    return a;
}

void CAreaDrawEditor::EnableEdit(bool on) {
    // Remembered for SetAreas, which has to hand it on to the next object.
    edit_ = on;
    draw_->EnableEdit(on);
}

void CAreaDrawEditor::ClearAreas() { draw_->ClearAreas(); }
void CAreaDrawEditor::SetFullScreenArea() { draw_->SetFullScreenArea(); }

void CAreaDrawEditor::SetHandOver(std::function<void(CDrawVideoDCBase*)> hand_over) {
    draw_->SetHandOver(std::move(hand_over));
}

// ---- pages with a preview ------------------------------------------------------

CPreviewPage::CPreviewPage(config::ParamOwner& owner, ui::Window* parent, const ChooserSpec& spec)
    : CChooserPage(owner, parent, spec) {}

// Stops a preview still running when the page goes. The base class is destroyed after this body,
// so owner() and controller() can still be used here.
CPreviewPage::~CPreviewPage() { Preview(false); }

// To be called from the constructor of a derived page once its drawing window exists. Until then
// picture_ is not set, and Preview would have no window to start the picture in.
void CPreviewPage::WatchPreview(HWND picture, liveview::CDrawWndBase* draw) {
    picture_ = picture;
    draw->SetHandOver(
        [this, picture](CDrawVideoDCBase* o) { owner().SetPreviewDrawObj(picture, o); });
    new VisibilityWatch(widget(), [this](bool shown) { Preview(shown); });
}

void CPreviewPage::Preview(bool on) {
    // A repeated request does nothing. With channel 2 running, a second start for 2 returns here,
    // while a start for 3 goes on and switches over. For a stop the channel does not matter, so
    // stopping twice returns whatever the channel is.
    if (on == previewing_ && (!on || preview_channel_ == controller().arg())) return;
    previewing_ = on;
    preview_channel_ = controller().arg();
    if (on)
        owner().StartPreview(preview_channel_, picture_);  // stops the one running
    else
        owner().StopPreview();
}

void CPreviewPage::ShowMore(const config::RecordBytes&) {
    // A new channel shows its own picture; a refresh keeps the one running.
    if (previewing_) Preview(true);
}

// ---- masks and regions of interest ---------------------------------------------

CDrawAreaPage::CDrawAreaPage(config::ParamOwner& owner, ui::Window* parent,
                             const DrawAreaSpec& spec)
    : CPreviewPage(owner, parent, spec.chooser), dspec_(spec) {
    auto* row = new QHBoxLayout;
    auto* draw = new QCheckBox(Q(GetXmlString(kTextDraw)));
    auto* clear = new QPushButton(Q(GetXmlString(kTextClear)));
    add_item(spec.draw_check, draw);
    add_item(spec.clear_button, clear);
    row->addWidget(draw);
    row->addWidget(clear);
    row->addStretch(1);
    content()->addLayout(row);
    QObject::connect(draw, &QCheckBox::clicked, widget(), [this](bool on) { SetDrawMode(on); });
    on_command(spec.clear_button, [this] { ClearAreas(); });
    areas_ = std::make_unique<CAreaDrawEditor>(this);
    add_item(spec.picture, areas_->widget());
    content()->addWidget(areas_->widget());
    // Comes after the editor is made, as it needs both its video window and its drawing window.
    WatchPreview(areas_->video(), &areas_->draw());
}

void CDrawAreaPage::SetDrawMode(bool on) {
    // The box is set here too because the mode can be changed without a click. setChecked does not
    // emit clicked, so this does not call itself again.
    item_as<QCheckBox>(dspec_.draw_check)->setChecked(on);
    areas_->EnableEdit(on);
}

void CDrawAreaPage::ClearAreas() { areas_->ClearAreas(); }

void CDrawAreaPage::ShowMore(const config::RecordBytes& record) {
    _NET_DEV_AREA area{};
    // One class serves records of different layout: only the offset in the spec says where the
    // areas lie. The copy also avoids reading the structure through a pointer that may not be
    // aligned for it.
    std::memcpy(&area, record.data() + dspec_.area_offset, sizeof area);
    areas_->SetAreas(area);
    areas_->EnableEdit(item_as<QCheckBox>(dspec_.draw_check)->isChecked());
    // Left to the end, so that the new channel's areas are in the drawing window before the
    // preview moves to that channel.
    CPreviewPage::ShowMore(record);
}

config::Refusal CDrawAreaPage::CollectOwn(config::RecordBytes& record) {
    // Without an edit the area bytes in the record stay exactly as loaded, and are not checked
    // either.
    if (!areas_->edited()) return {};
    const _NET_DEV_AREA area = areas_->GetAreas();  // reference size and mask as loaded
    const int bad = BadRectangle(area);
    // The message counts rectangles from 1, so index 0 is reported as 1. The record has not been
    // touched at this point.
    if (bad >= 0) return {kTextBadArea, dspec_.picture, bad + 1, 0};
    std::memcpy(record.data() + dspec_.area_offset, &area, sizeof area);
    return {};
}

void CDrawAreaPage::StatusMore(bool usable) {
    enable_item(dspec_.draw_check, usable);
    enable_item(dspec_.clear_button, usable);
    areas_->widget()->setEnabled(usable);
}

std::string CDrawAreaPage::RefusalLine(const config::Refusal& refusal) const {
    if (refusal.control != dspec_.picture) return CChooserPage::RefusalLine(refusal);
    // The limits named in the message come from the editor, which holds the reference size of the
    // loaded record; the rectangle's number comes with the refusal.
    const _NET_DEV_AREA area = areas_->GetAreas();
    return config::FillText(GetXmlString(kTextBadArea),
                            {std::to_string(refusal.low), std::to_string(area.MaxWidth),
                             std::to_string(area.MaxHeight)});
}

QWidget* CDrawAreaPage::RefusalControl(const config::Refusal& refusal) const {
    return refusal.control == dspec_.picture ? areas_->widget()
                                             : CChooserPage::RefusalControl(refusal);
}

namespace {

using Ov = _NET_DEV_VENC_OVERLAY;
const config::FieldSpec kOverlayFields[] = {
    CFG_CHECK(Ov, Enable, COverlayCfgDlg::IDC_ENABLE, 734),
};
// The rectangles are not in the field table; they are found by the offset of Area, which
// CDrawAreaPage uses for both loading and saving.
const DrawAreaSpec kOverlaySpec{{{14, sizeof(Ov), kOverlayFields},
                                 COverlayCfgDlg::IDC_CHANNEL,
                                 ChooserItems::kChannels,
                                 -1,
                                 -1,
                                 -1,
                                 0,
                                 0},
                                uint32_t(offsetof(Ov, Area)),
                                COverlayCfgDlg::IDC_DRAW,
                                COverlayCfgDlg::IDC_CLEAR,
                                COverlayCfgDlg::IDC_PICTURE};

using Roi = _NET_DEV_ROI;
// Quality values 0 to 51 (position = value).
const std::array<config::FieldChoice, 52> kQpValues = [] {
    // The choices hold plain pointers to their texts, so the texts must live as long as the table;
    // string literals do.
    static const char* const kDigits[] = {
        "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12",
        "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23", "24", "25",
        "26", "27", "28", "29", "30", "31", "32", "33", "34", "35", "36", "37", "38",
        "39", "40", "41", "42", "43", "44", "45", "46", "47", "48", "49", "50", "51"};
    std::array<config::FieldChoice, 52> c{};
    // Position, text and value are kept equal: entry 51 reads "51" and stores 51. Text number 0
    // goes with a literal text, as in the date formats below.
    for (int i = 0; i < 52; ++i) c[size_t(i)] = {0, kDigits[i], i};
    return c;
}();
const config::FieldSpec kRoiFields[] = {
    CFG_CHECK(Roi, Enable, CROICfgDlg::IDC_ENABLE, 734),
    CFG_CHOICE(Roi, QpVal, CROICfgDlg::IDC_QP, 798, kQpValues),
};
const DrawAreaSpec kRoiSpec{{{16, sizeof(Roi), kRoiFields},
                             CROICfgDlg::IDC_CHANNEL,
                             ChooserItems::kChannels,
                             -1,
                             -1,
                             -1,
                             0,
                             0},
                            uint32_t(offsetof(Roi, Area)),
                            CROICfgDlg::IDC_DRAW,
                            CROICfgDlg::IDC_CLEAR,
                            CROICfgDlg::IDC_PICTURE};

}  // namespace

COverlayCfgDlg::COverlayCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CDrawAreaPage(owner, parent, kOverlaySpec) {
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

CROICfgDlg::CROICfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CDrawAreaPage(owner, parent, kRoiSpec) {
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

// ---- on-screen display -----------------------------------------------------------

namespace {

using O = _NET_DEV_VENC_OSD;
using T = _NET_DEV_OSD_TEXT;
using P = CVencOSDCfgDlg;
constexpr int kTextItem = 796, kTextTimeColour = 2708, kTextFont = 2704, kTextFontSmall = 2705;
constexpr int kTextDefaultY = 27;  // a new text goes below the others, one row each
constexpr int kOsdPictureW = 320, kOsdPictureH = 240;  // smaller: the page has more rows
constexpr int kTextColour = 795;

const config::FieldChoice kDateFormats[] = {
    {0, "YYYY-MM-DD HH:mm:SS", 0}, {0, "MM-DD-YYYY HH:mm:SS", 1}, {0, "DD-MM-YYYY HH:mm:SS", 2},
    {0, "YYYY/MM/DD HH:mm:SS", 3}, {0, "MM/DD/YYYY HH:mm:SS", 4}, {0, "DD/MM/YYYY HH:mm:SS", 5}};
const config::FieldChoice kHourTypes[] = {{662, nullptr, 0}, {663, nullptr, 1}};

// Offset of a member of text i from the start of the record: the start of the array, then i whole
// entries, then the member's place in its entry. For i = 2 two entries are skipped.
constexpr uint32_t TextOffset(int i, size_t member) {
    return uint32_t(offsetof(O, Texts) + sizeof(T) * size_t(i) + member);
}
// All five boxes get the same label text from the table; the constructor then puts the numbered
// one on each.
constexpr config::FieldSpec TextCheck(int i) {
    return config::FieldSpec{P::kTextChecks[size_t(i)],
                             kTextItem,
                             nullptr,
                             config::FieldKind::kCheck,
                             config::FieldWidth::kI32,
                             TextOffset(i, offsetof(T, TextEnable)),
                             4,
                             0,
                             1,
                             {}};
}
// The label this field brings along is removed when JoinRows moves the edit beside its box.
constexpr config::FieldSpec TextEdit(int i) {
    return config::FieldSpec{P::kTextEdits[size_t(i)],
                             kTextItem,
                             nullptr,
                             config::FieldKind::kText,
                             config::FieldWidth::kChars,
                             TextOffset(i, offsetof(T, TextData)),
                             64,
                             0,
                             0,
                             {}};
}

const config::FieldSpec kOsdFields[] = {
    CFG_CHECK(O, TimeEnable, P::IDC_TIME, 2702),
    CFG_CHECK(O, WeekEnable, P::IDC_WEEK, 2703),
    CFG_CHECK(O, BitRateEnable, P::IDC_RATE, 2700),
    CFG_CHOICE(O, DateFormat, P::IDC_DATE_FORMAT, 1320, kDateFormats),
    CFG_CHOICE(O, HourType, P::IDC_HOUR_TYPE, 1321, kHourTypes),
    TextCheck(0),
    TextEdit(0),
    TextCheck(1),
    TextEdit(1),
    TextCheck(2),
    TextEdit(2),
    TextCheck(3),
    TextEdit(3),
    TextCheck(4),
    TextEdit(4),
};
const ChooserSpec kOsdSpec{
    {15, sizeof(O), kOsdFields}, P::IDC_CHANNEL, ChooserItems::kChannels, -1, -1, -1, 0, 0};

// Packs a colour as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000. This is the form colours_
// holds.
uint32_t RgbOf(const QColor& c) { return uint32_t(c.red() << 16 | c.green() << 8 | c.blue()); }
// The way back from RgbOf; bits above the lowest 24 are ignored.
QColor ColorOf(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

CVencOSDCfgDlg::CVencOSDCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CPreviewPage(owner, parent, kOsdSpec),
      draw_(std::make_unique<liveview::CDrawOSDWndEx>(this)) {
    // The text rows: "Text n" on the box, its edit and colour button beside it.
    for (int i = 0; i < 5; ++i) {
        // Texts are indexed from 0 but numbered from 1 for the operator, so the box of index 0 is
        // labelled 1.
        const std::string label = GetXmlString(kTextItem) + " " + std::to_string(i + 1);
        item_as<QCheckBox>(kTextChecks[size_t(i)])->setText(Q(label));
        QObject::connect(item_as<QCheckBox>(kTextChecks[size_t(i)]), &QCheckBox::clicked, widget(),
                         [this, i] { OnTextCheck(i); });
    }
    // The week box is not connected, as the drawn time block takes only the time and rate
    // switches.
    for (int id : {int(IDC_TIME), int(IDC_RATE)})
        QObject::connect(item_as<QCheckBox>(id), &QCheckBox::clicked, widget(),
                         [this] { OnTimeOrRate(); });

    auto* invert = new QCheckBox(Q(GetXmlString(kTextInvertColours)));
    add_item(IDC_INVERT, invert);
    auto* font = new QComboBox;
    // The entry's data is the size as DisplayAttr stores it, 0 to 2, which ShowMore selects by and
    // CollectOwn reads back.
    for (int t = 0; t < 3; ++t) font->addItem(Q(GetXmlString(kTextFontSmall + t)), t);
    add_item(IDC_FONT, font);
    // Both signals used here come from the operator only, so filling the controls in ShowMore does
    // not count as an edit.
    QObject::connect(invert, &QCheckBox::clicked, widget(), [this] { attr_edited_ = true; });
    QObject::connect(font, qOverload<int>(&QComboBox::activated), widget(),
                     [this] { attr_edited_ = true; });
    // Colour buttons: the time block's, then one per text.
    for (int item = -1; item < 5; ++item) {
        const int id = item < 0 ? int(IDC_COLOR) : kTextColors[size_t(item)];
        auto* b = new QPushButton;
        b->setFixedSize(48, 20);
        b->setToolTip(Q(item < 0 ? GetXmlString(kTextTimeColour) : GetXmlString(kTextColour)));
        add_item(id, b);
        on_command(id, [this, item] {
            QColor c = QColorDialog::getColor(ColorOf(colours_[item + 1]), widget());
            // A cancelled dialog returns an invalid colour, and the old one then stays, unmarked
            // as edited.
            if (c.isValid()) PickColour(item, RgbOf(c));
        });
    }
    // One row for the time block's boxes and colour, one per text (box, text,
    // colour), one for the font; the picture below.
    auto* time_colour = new QLabel(Q(GetXmlString(kTextTimeColour)));
    // The controls are looked up by id, so those made above must have been added before this.
    // Widgets not passed to JoinRows, such as the colour label and button, are appended to the row
    // it returns.
    QHBoxLayout* time_row = JoinRows(form(), {item(IDC_TIME), item(IDC_WEEK), item(IDC_RATE)});
    time_row->addWidget(time_colour);
    time_row->addWidget(item(IDC_COLOR));
    time_row->addStretch(1);
    for (int i = 0; i < 5; ++i)
        JoinRows(form(), {item(kTextChecks[size_t(i)]), item(kTextEdits[size_t(i)]),
                          item(kTextColors[size_t(i)])});
    auto* font_row = new QHBoxLayout;
    font_row->addWidget(invert);
    font_row->addWidget(font);
    font_row->addStretch(1);
    form()->addRow(Q(GetXmlString(kTextFont)), font_row);
    PlacePicture(*draw_, kOsdPictureW, kOsdPictureH);
    add_item(IDC_PICTURE, draw_->widget());
    content()->addWidget(draw_->widget());
    WatchPreview(draw_->handle(), draw_.get());
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

void CVencOSDCfgDlg::EnableText(int i, bool on) {
    enable_item(kTextEdits[size_t(i)], on);
    enable_item(kTextColors[size_t(i)], on);
}

void CVencOSDCfgDlg::ShowColour(int item) {
    auto* b = item_as<QPushButton>(item < 0 ? int(IDC_COLOR) : kTextColors[size_t(item)]);
    b->setStyleSheet(QString("background: %1").arg(ColorOf(colours_[item + 1]).name()));
}

void CVencOSDCfgDlg::OnTextCheck(int i) {
    const bool on = item_as<QCheckBox>(kTextChecks[size_t(i)])->isChecked();
    if (on) {
        const std::string text = "TEXT" + std::to_string(i);
        // The starting place depends on the index: text 3 is put at y = 81, 60 wide and 27 high,
        // with the sample text "TEXT3", so that newly ticked texts do not cover each other.
        draw_->SetTextItem(i, 0, kTextDefaultY * i, 60, kTextDefaultY, text.c_str());
    } else {
        // Unticking empties the item and shrinks it to nothing, but its index stays in use, so the
        // other texts keep theirs.
        draw_->SetTextItem(i, 0, 0, 0, 0, "");
    }
    EnableText(i, on);
}

void CVencOSDCfgDlg::OnTimeOrRate() {
    // Either click passes the state of both boxes and puts the block back at the top left corner.
    draw_->SetTimeBlock(0, 0, item_as<QCheckBox>(IDC_TIME)->isChecked(),
                        item_as<QCheckBox>(IDC_RATE)->isChecked());
}

void CVencOSDCfgDlg::PickColour(int item, uint32_t rgb) {
    // Only -1 to 4 maps into the six entries of the colour arrays; anything else is ignored.
    if (item < -1 || item > 4) return;
    colours_[item + 1] = rgb;
    colour_edited_[item + 1] = true;
    ShowColour(item);
    // An unticked text has nothing drawn to recolour, but its colour is kept and still saved. The
    // drawing takes the value through SwapRB, while colours_ stays in RgbOf's order.
    if (item >= 0 && item_as<QCheckBox>(kTextChecks[size_t(item)])->isChecked())
        draw_->SetTextItemColor(item, CDrawOsd::SwapRB(rgb));
}

void CVencOSDCfgDlg::ShowMore(const config::RecordBytes& record) {
    O osd{};
    std::memcpy(&osd, record.data(), sizeof osd);
    item_as<QCheckBox>(IDC_INVERT)->setChecked(osd.DisplayAttr & 1);
    // Bit 0 is the invert switch and the bits above it are the font size: a DisplayAttr of 5 means
    // inverted with size 2. CollectOwn puts it together again as 2 * 2 + 1.
    const int font = osd.DisplayAttr >> 1;
    config::SelectValue(item(IDC_FONT), font);  // a size the list lacks shown as its number
    attr_edited_ = false;
    // Only the 24 colour bits are kept for the buttons; whatever lies above them remains in the
    // record.
    colours_[0] = uint32_t(osd.DisplayColor) & 0xFFFFFF;
    for (int i = 0; i < 5; ++i) colours_[i + 1] = CDrawOsd::TextColor(osd, i) & 0xFFFFFF;
    for (int item = -1; item < 5; ++item) {
        // The values now come from the device, so edits made to the previous record must no longer
        // count.
        colour_edited_[item + 1] = false;
        ShowColour(item);
    }
    draw_->CreateDrawObj(osd);
    for (int i = 0; i < 5; ++i) EnableText(i, osd.Texts[i].TextEnable != 0);
    CPreviewPage::ShowMore(record);
}

config::Refusal CVencOSDCfgDlg::CollectOwn(config::RecordBytes& record) {
    O osd{};
    // Works on a copy of the incoming record, so every member not set below goes back as it came,
    // and a refusal on the way leaves the record itself unchanged.
    std::memcpy(&osd, record.data(), sizeof osd);
    if (attr_edited_) {
        auto* list = item_as<QComboBox>(IDC_FONT);
        // Checked before currentData is read: without a choice that would turn into size 0 and be
        // saved as if it had been picked.
        if (list->currentIndex() < 0) return {config::kTextNoChoice, IDC_FONT, 0, 0};
        // The entry of a size the list lacks carries the device's own.
        const int font = list->currentData().toInt();
        osd.DisplayAttr = 2 * font + (item_as<QCheckBox>(IDC_INVERT)->isChecked() ? 1 : 0);
    }
    // Written only if picked, because the loaded value may carry bits above the colour that
    // ShowMore masked off and that would be lost.
    if (colour_edited_[0]) osd.DisplayColor = int32_t(colours_[0]);
    for (int i = 0; i < 5; ++i)
        if (colour_edited_[i + 1]) CDrawOsd::SetTextColor(osd, i, colours_[i + 1]);
    // Without a move in the picture the places are not read back, and the record keeps the ones it
    // had.
    if (draw_->Edited()) {
        // Places in the record's reference size, which goes back as loaded.
        int x, y, w, h;
        draw_->GetTimeBlockRect(&x, &y, &w, &h);
        osd.TimeX = x, osd.TimeY = y, osd.TimeW = w, osd.TimeH = h;
        for (int i = 0; i < 5; ++i) {
            draw_->GetTextItemRect(i, &x, &y, &w, &h);
            T& t = osd.Texts[i];
            t.TextX = x, t.TextY = y, t.TextW = w, t.TextH = h;
        }
    }
    std::memcpy(record.data(), &osd, sizeof osd);
    return {};
}

void CVencOSDCfgDlg::StatusMore(bool usable) {
    // Only the controls this page made itself, outside the field table, are switched here, apart
    // from the two lists below.
    for (int id : {int(IDC_INVERT), int(IDC_FONT), int(IDC_COLOR)}) enable_item(id, usable);
    // A Vyr device keeps its own date format and hour type.
    const bool vyr = owner().device().ProtocolType == NET_CU_PROTOCOL_VYR;
    // Both lists come from the field table, so this must stay in step with the usable state as
    // well as the device's protocol.
    enable_item(IDC_DATE_FORMAT, usable && !vyr);
    enable_item(IDC_HOUR_TYPE, usable && !vyr);
    draw_->widget()->setEnabled(usable);
}

// ---- registration ----------------------------------------------------------------

void AddDrawPages(config::PageRegistry& registry) {
    using config::PageId;
    registry[PageId::kOverlay] = config::PageMaker<COverlayCfgDlg>();
    registry[PageId::kOsd] = config::PageMaker<CVencOSDCfgDlg>();
    registry[PageId::kRoi] = config::PageMaker<CROICfgDlg>();
    registry[PageId::kPeaOsc] = config::PageMaker<CIVSPEAOSCCfgDlg>();
    // Sets the shared factory through which a caller that knows only the AreaEditor interface gets
    // a CAreaDrawEditor; the caller owns the result. It has to be set before such a caller builds
    // its page.
    AreaEditorMaker() = [](ui::Window* page) -> std::unique_ptr<AreaEditor> {
        return std::make_unique<CAreaDrawEditor>(page);
    };
}

}  // namespace pages
