/*
 * Builds the search panel of the playback: a record type box, a calendar and the search button,
 * placed by hand in on_size. It runs no search itself. A click asks selected_channel for device
 * and channel and passes them to the search callback; GetSearchCriteria gives the chosen type and
 * day on request, and SetSearching changes the button's text.
 */
#include "left_play_back_bar.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include "calendar_wnd.h"
#include "color_combo.h"
#include "control_texts.h"
#include "language.h"
#include "png_button.h"
#include "record_time_line.h"

namespace playback {

CLeftPlayBackBar::CLeftPlayBackBar(const std::string& skin_folder, ui::Window* parent)
    : ui::Window(parent) {
    auto* label = new QLabel(QString::fromStdString(GetXmlString(367)));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    add_item(IDC_TYPE_LABEL, label);
    auto* type = new CColorSelectComboBox;
    add_item(IDC_TYPE, type);
    // The last argument is the item's record type, which GetSearchCriteria reads back as the
    // item's data.
    type->InsertColorItem(0, GetXmlString(143), kColourRecord, -1);
    type->InsertColorItem(1, GetXmlString(141), kColourRecord, 18);
    type->InsertColorItem(2, GetXmlString(142), kColourAlarm, 236);
    type->setCurrentIndex(0);
    // Synchronous playback: shown, not built (nothing reads it).
    auto* sync = new QCheckBox(QString::fromStdString(GetXmlString(554)));
    sync->setPalette(pal);
    sync->setEnabled(false);
    add_item(IDC_SYNC, sync);
    calendar_ = new CCalendarWnd(CalendarLanguageTexts());
    add_item(IDC_CALENDAR, calendar_);
    calendar_->SetMultiSelect(false);
    calendar_->clrBack = 0xB4B4B4;
    calendar_->clrDayText = calendar_->clrSelText = 0x000000;
    calendar_->clrSelBack = 0x006DFF;
    calendar_->clrLight = calendar_->clrDark = 0xC28F50;
    calendar_->clrTodayBack = 0xA0A0A0;
    calendar_->clrTodayText = 0x0000FF;
    calendar_->UpdateColors();
    calendar_->SetNotify(handle(), IDC_CALENDAR);
    for (auto [id, text] : {std::pair{int(IDC_SECOND), 144}, std::pair{int(IDC_SEARCH), 145}}) {
        auto* b = new CPngButton;
        add_item(id, b);
        b->SetPngImage(skin_folder + "PlayBack_Search.png");
        b->SetButtonText(20, 6, 1, GetXmlString(text), 0xFFFFFF, 14);
    }
    enable_item(IDC_SECOND, false);
    on_command(IDC_SEARCH, [this] { OnSearch(); });
}

// Both results are written even when the answer is false, so neither pointer may be null. With
// nothing selected the type is -1, the same as for the first item.
bool CLeftPlayBackBar::GetSearchCriteria(int* record_type, time_t* day) const {
    auto* type = item_as<CColorSelectComboBox>(IDC_TYPE);
    *record_type = type->currentIndex() >= 0 ? type->currentData().toInt() : -1;
    const CalDate& d = calendar_->GetCurrentDate();
    *day = DayStart(d.year, d.month, d.day);
    return *day > 0;
}

void CLeftPlayBackBar::SetSearching(bool searching) { SetSearchText(searching ? 152 : 145); }

void CLeftPlayBackBar::SetSearchText(int text) {
    item_as<CPngButton>(IDC_SEARCH)->SetButtonText(20, 6, 1, GetXmlString(text), 0xFFFFFF, 14);
}

void CLeftPlayBackBar::OnSearch() {
    int dev = 0, channel = 0;
    // A false answer sets both numbers back to 0, even if one was already filled in.
    if (!selected_channel || !selected_channel(&dev, &channel)) dev = channel = 0;
    if (search) search(dev, channel);
}

void CLeftPlayBackBar::on_size(int w, int h) {
    item(IDC_TYPE_LABEL)->setGeometry(10, 12, 70, 22);
    item(IDC_TYPE)->setGeometry(80, 10, std::max(0, w - 88), 24);
    item(IDC_SYNC)->setGeometry(10, 38, std::max(0, w - 14), 20);
    // QRect's bottom is the last row inside, hence the + 1: 38 + 20 gives 58. In a height of 400
    // the calendar then runs from 60 to 368, and the buttons start at 372.
    const int c = item(IDC_SYNC)->geometry().bottom() + 1;
    calendar_->setGeometry(2, c + 2, std::max(0, w - 4), std::max(0, h - c - 30 - 4));
    const int half = (w - 4) / 2, y = h - 28;
    item(IDC_SECOND)->setGeometry(2, y, half, 28);
    // Takes the odd pixel that half rounds away: a width of 201 gives 98 on the left and 99 here.
    item(IDC_SEARCH)->setGeometry(2 + half, y, std::max(0, w - 2 - half - 2), 28);
}

void CLeftPlayBackBar::on_paint(QPainter& p) { p.fillRect(widget()->rect(), QColor(36, 40, 48)); }

}  // namespace playback
