/*
 * Provides two table lists and the skinned scroll bar that the first of them uses. Columns arrive
 * as one text of titles and widths, which ParseColumnPairs splits and AppendColumnPairs adds to a
 * table. The scroll bar's painting and mouse handling both take the thumb's place from ThumbStart,
 * and a gesture runs from press through timer and move to release in held_, dragging_ and grip_.
 * The second list keeps a copy of its rows' texts and reaches its stored profile through
 * callbacks.
 */
#include "skin_list_ctrl.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <cstdlib>

#include "ui/control_notify.h"
#include "png_button.h"

// Reads "Name,120;Size,80" as (Name, 120) and (Size, 80); the last semicolon may be missing. A
// title runs to the next comma, so it may hold a semicolon but no comma. A remainder without a
// comma ends the parsing, and a width that is not a number becomes 0.
std::vector<std::pair<std::string, int>> ParseColumnPairs(const std::string& text) {
    std::vector<std::pair<std::string, int>> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t comma = text.find(',', at);
        if (comma == std::string::npos) break;
        size_t semi = text.find(';', comma + 1);
        if (semi == std::string::npos) semi = text.size();
        out.emplace_back(text.substr(at, comma - at),
                         std::atoi(text.substr(comma + 1, semi - comma - 1).c_str()));
        at = semi + 1;
    }
    return out;
}

int AppendColumnPairs(QTableWidget& table, const std::string& text) {
    const auto pairs = ParseColumnPairs(text);
    for (const auto& [title, width] : pairs) {
        const int col = table.columnCount();
        table.insertColumn(col);
        // The table takes ownership of the header item.
        table.setHorizontalHeaderItem(col, new QTableWidgetItem(QString::fromStdString(title)));
        table.setColumnWidth(col, width);
    }
    return int(pairs.size());
}

// The arrows and the thumb are 17 pixels each. For w = 234 and limit 100, position 50 gives 200 /
// 100 * 50 + 17 = 117; position 100 gives 217, which is pulled back to 200 so the thumb ends at
// the arrow. The lower bound comes last and wins on a bar too short for both.
int SkinHorizontalThumb(int w, int limit, int pos) {
    int thumb = 17;
    if (limit > 0) thumb = int(double(w - 34) / limit * pos) + 17;
    if (w - 17 < thumb + 17) thumb = w - 34;
    if (thumb < 17) thumb = 17;
    return thumb;
}

// The thumb is 90 pixels long between arrows of 16. For h = 324 and limit 100, position 50 gives
// 50 * 200 / 100 + 16 = 116. With limit 0 there is nothing to divide by, so the previous place is
// kept, still subject to both bounds.
int SkinVerticalThumb(int h, int limit, int pos, int previous) {
    int thumb = previous;
    if (limit != 0) thumb = pos * (h - 124) / limit + 16;
    if (h - 16 < thumb + 90) thumb = h - 106;
    if (thumb < 16) thumb = 16;
    return thumb;
}

// Turns SkinVerticalThumb's formula around and returns the distance from `pos` in pixels, 21 to a
// row. For h = 324, limit 100, pos 50 and a thumb top of 136 it is (100 * 120 / 200 - 50) * 21 =
// 210.
int SkinVerticalDragPixels(int h, int limit, int pos, int thumbTop) {
    // A bar of 124 pixels or less would divide by zero or turn the direction round.
    const int span = h - 124 > 0 ? h - 124 : 1;
    return (limit * (thumbTop - 16) / span - pos) * 21;
}

CSkinScrollBar::CSkinScrollBar(Qt::Orientation o, std::string skin, QWidget* parent)
    : QScrollBar(o, parent), skin_(std::move(skin)) {
    if (o == Qt::Horizontal)
        setFixedHeight(16);
    else
        setFixedWidth(16);
}

int CSkinScrollBar::ThumbStart() const {
    if (orientation() == Qt::Horizontal) return SkinHorizontalThumb(width(), maximum(), value());
    // Remembers the result because SkinVerticalThumb falls back on it when the maximum is 0.
    lastVertical_ = SkinVerticalThumb(height(), maximum(), value(), lastVertical_);
    return lastVertical_;
}

void CSkinScrollBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool h = orientation() == Qt::Horizontal;
    p.fillRect(rect(), QColorOfRef(h ? 0x76554C : 0x2D2825));
    auto pic = [&](const char* name) { return QImage(QString::fromStdString(skin_ + name)); };
    const int u = Unit(), len = Length();
    // Missing pictures stay undrawn.
    const QImage first =
        pic(h ? "HorizontalScrollBarLeftArrow.bmp" : "VerticleScrollBarUpArrow.bmp");
    const QImage span = pic(h ? "HorizontalScrollBarSpan.bmp" : "VerticleScrollBarSpan.bmp");
    const QImage last =
        pic(h ? "HorizontalScrollBarRightArrow.bmp" : "VerticleScrollBarDownArrow.bmp");
    const QImage thumb = h ? pic("HorizontalScrollBarThumb.bmp") : last;
    auto at = [&](int along, int size) {
        return h ? QRect(along, 0, size, 17) : QRect(0, along, 16, size);
    };
    if (!first.isNull()) p.drawImage(at(0, u), first);
    if (!span.isNull()) p.drawImage(at(u, len - 2 * u), span);
    if (!last.isNull()) p.drawImage(at(len - u, u), last);
    if (maximum() > minimum() && !thumb.isNull()) p.drawImage(at(ThumbStart(), h ? 17 : 90), thumb);
}

void CSkinScrollBar::mousePressEvent(QMouseEvent* e) {
    const int a = Along(e->position().toPoint());
    const int t = ThumbStart(), tl = orientation() == Qt::Horizontal ? 17 : 90;
    if (a >= t && a < t + tl) {
        dragging_ = true;
        // Keeping the distance from the thumb's start to the press stops a vertical thumb from
        // jumping to the pointer when the drag begins.
        grip_ = a - t;
        return;
    }
    if (a < Unit())
        held_ = -1;
    else if (a >= Length() - Unit())
        held_ = 1;
    // A press on an arrow does not step yet: repeating starts after 250 ms, and a shorter click
    // gets its single step from the release.
    if (held_) delayTimer_ = startTimer(250);
}

void CSkinScrollBar::timerEvent(QTimerEvent* e) {
    if (e->timerId() == delayTimer_) {
        killTimer(delayTimer_);
        delayTimer_ = 0;
        // The first timer serves as a one-time delay and hands over to the 50 ms repeat.
        if (held_) repeatTimer_ = startTimer(50);
    } else if (e->timerId() == repeatTimer_ && held_) {
        triggerAction(held_ < 0 ? SliderSingleStepSub : SliderSingleStepAdd);
    }
}

void CSkinScrollBar::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    const int a = Along(e->position().toPoint());
    if (orientation() == Qt::Horizontal) {
        const int thumb = a - 13;
        const double scale = maximum() > 0 ? double(width() - 34) / maximum() : 1;
        // A bar no wider than its two arrows has no track to drag along.
        if (scale > 0) setValue(value() + int((thumb - 17) / scale - value()));
    } else {
        // One list row stands for one scroll unit here.
        setValue(value() + SkinVerticalDragPixels(height(), maximum(), value(), a - grip_) / 21);
    }
    update();
}

void CSkinScrollBar::mouseReleaseEvent(QMouseEvent* e) {
    const int a = Along(e->position().toPoint());
    if (delayTimer_) killTimer(delayTimer_);
    if (repeatTimer_) killTimer(repeatTimer_);
    delayTimer_ = repeatTimer_ = 0;
    const bool onStart = a < Unit(), onEnd = a >= Length() - Unit();
    const int t = ThumbStart(), tl = orientation() == Qt::Horizontal ? 17 : 90;
    // The vertical bar steps only if the press began on the same arrow; the horizontal one steps
    // wherever it began.
    if ((onStart || onEnd) && (orientation() == Qt::Horizontal || held_ == (onStart ? -1 : 1)))
        triggerAction(onStart ? SliderSingleStepSub : SliderSingleStepAdd);
    else if (!dragging_ && !held_ && (a < t || a >= t + tl))
        triggerAction(t < a ? SliderPageStepAdd : SliderPageStepSub);
    // Cleared last, since the tests above still need to know how the gesture began.
    held_ = 0;
    dragging_ = false;
    update();
}

CSkinListCtrl::CSkinListCtrl(const std::string& skin, QWidget* parent) : QTableWidget(parent) {
    setHorizontalHeader(new CSkinHeaderCtrl(skin, this));
    setVerticalScrollBar(new CSkinScrollBar(Qt::Vertical, skin, this));
    setHorizontalScrollBar(new CSkinScrollBar(Qt::Horizontal, skin, this));
    verticalHeader()->hide();
    // The same 21 pixels per row that SkinVerticalDragPixels counts with; paintEvent reads the
    // height for its stripes from here.
    verticalHeader()->setDefaultSectionSize(21);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColorOfRef(kEven));
    pal.setColor(QPalette::AlternateBase, QColorOfRef(kOdd));
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
}

void CSkinListCtrl::paintEvent(QPaintEvent* e) {
    {
        // Stripes run down to the bottom even below the last row. The skinned header
        // sits outside the viewport, so the bands never paint over it.
        QPainter p(viewport());
        const int h = verticalHeader()->defaultSectionSize();
        const int first = verticalScrollBar()->value();
        // Counting from the first visible row keeps each band in its row's colour while scrolling:
        // with row 3 on top the first band is odd. The section size must stay above 0, or y would
        // never reach the bottom.
        for (int i = 0, y = 0; y < viewport()->height(); ++i, y += h)
            p.fillRect(0, y, viewport()->width(), h, QColorOfRef((first + i) % 2 ? kOdd : kEven));
    }
    QTableWidget::paintEvent(e);
}

int CSkinListCtrl::InsertColumns(const std::string& text) {
    AppendColumnPairs(*this, text);
    return 1;
}

int CSkinListCtrl::AddRow(const std::vector<std::string>& texts) {
    const int row = rowCount();
    insertRow(row);
    // Missing texts leave their cells without an item, and texts beyond the last column are
    // dropped.
    for (int c = 0; c < columnCount() && c < int(texts.size()); ++c)
        setItem(row, c, new QTableWidgetItem(QString::fromStdString(texts[size_t(c)])));
    return row;
}

CSortListCtrl::CSortListCtrl(QWidget* parent) : QTableWidget(parent) {
    verticalHeader()->hide();
    // With sorting on, setItem could move a row while AddItem is still filling it, and rows_ would
    // no longer match the table's order.
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

CSortListCtrl::~CSortListCtrl() {
    // Runs during destruction, so whatever the writer refers to must outlive the list.
    if (writer_) writer_("ListCtrls", std::to_string(id_), {});
}

void CSortListCtrl::SetProfile(int id, ProfileReader reader, ProfileWriter writer) {
    id_ = id;
    reader_ = std::move(reader);
    writer_ = std::move(writer);
}

bool CSortListCtrl::LoadColumnInfo() {
    std::vector<unsigned char> bytes;
    // Without a reader the result is false; calling an empty std::function would throw.
    return reader_ && reader_("ListCtrls", std::to_string(id_), bytes);
}

int CSortListCtrl::InsertColumns(const std::string& text) {
    // Counts the columns added through this method only, and AddItem measures its list against
    // that number.
    columns_ += AppendColumnPairs(*this, text);
    return 1;
}

int CSortListCtrl::AddItem(const std::vector<std::string>& texts) {
    // The caller names every column; a short or long list would read past the row.
    if (int(texts.size()) != columns_) return -1;
    const int row = rowCount();
    insertRow(row);
    for (int c = 0; c < columns_; ++c)
        setItem(row, c, new QTableWidgetItem(QString::fromStdString(texts[size_t(c)])));
    // Appended together with the table row, so an index means the same row in both; DeleteAllItems
    // empties both for the same reason.
    rows_.push_back(texts);
    return row;
}

bool CSortListCtrl::DeleteAllItems() {
    rows_.clear();
    setRowCount(0);
    return true;
}
