/*
 * Builds the log query window and carries data between its controls, form_ and the table. The OK
 * button and the address fields both lead to Query, which reads the controls into a LogQuery, lets
 * form_ run it and has ShowPage copy one page of rows into the table. The paging buttons call
 * ShowPage alone, so they move through rows already fetched. The kind decides the column headings,
 * so changing it empties both form_ and the table.
 */
#include "query_log_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "language_text.h"
#include "ui/ui_grid.h"
#include "ui/ui_text.h"

namespace logquery {
namespace {

using ui::Q;

// Only the first occurrence is replaced; a text without the placeholder stays as it is.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    if (size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

// The page counts from 0 but is shown from 1: page 0 of 3 with 45 entries puts 1, 3 and 45 into
// the text.
std::string PageText(int page, int pages, size_t entries) {
    std::string text = GetXmlString(2103);
    Replace(text, "%1", std::to_string(page + 1));
    Replace(text, "%2", std::to_string(pages));
    Replace(text, "%3", std::to_string(entries));
    return text;
}

CQueryLogDlg::CQueryLogDlg(ui::Window* parent, CDevDataAgent& db)
    : ui::Dialog(parent),
      form_(db),
      list_(new QTableWidget),
      kind_(new QComboBox),
      begin_date_(new QDateEdit),
      begin_time_(new QTimeEdit),
      end_date_(new QDateEdit),
      end_time_(new QTimeEdit),
      filter_(new QCheckBox(Text(977))),
      address_(new QWidget),
      prev_(new QPushButton(Text(63))),
      next_(new QPushButton(Text(64))),
      page_(new QLabel) {
    set_text(GetXmlString(965));
    // The order matters: AddControls gives the controls their ids before LayOut places them by id,
    // and Connect comes after the first addItem, which moves the combo box's index from -1 to 0
    // and would otherwise run the kind handler on a half-built window.
    SetUpQueryControls();
    MakeAddressFields();
    SetUpList();
    AddControls();
    LayOut();
    Connect();
    SetColumns();
    ShowPage(0);
    widget()->resize(640, 480);
}

void CQueryLogDlg::SetUpQueryControls() {
    kind_->addItem(Text(967), kAlarmLog);
    kind_->addItem(Text(968), kOperationLog);
    const QDate today = QDate::currentDate();
    for (QDateEdit* d : {begin_date_, end_date_}) {
        d->setDate(today);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setCalendarPopup(true);
    }
    begin_time_->setTime(QTime(0, 0, 0));
    end_time_->setTime(QTime(23, 59, 59));
    for (QTimeEdit* t : {begin_time_, end_time_}) t->setDisplayFormat("HH:mm:ss");
}

// A QSpinBox reports each value while it is being typed, so entering 192 over a selected 0 runs
// three queries, for 1, 19 and 192.
void CQueryLogDlg::MakeAddressFields() {
    auto* fields = new QHBoxLayout(address_);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        fields_[i] = new QSpinBox;
        fields_[i]->setRange(0, 255);
        fields_[i]->setButtonSymbols(QAbstractSpinBox::NoButtons);
        fields_[i]->setAlignment(Qt::AlignCenter);
        fields_[i]->setFixedWidth(44);
        if (i) fields->addWidget(new QLabel("."));
        fields->addWidget(fields_[i]);
        // Editing a field queries at once (the filter is ticked: the control
        // is disabled otherwise).
        QObject::connect(fields_[i], &QSpinBox::valueChanged, address_, [this](int) { Query(); });
    }
    fields->addStretch();
    // Matches the unticked filter box: toggled fires only on a change, so the starting state is
    // set by hand. Disabling the container disables its four fields too.
    address_->setEnabled(false);
}

void CQueryLogDlg::SetUpList() {
    list_->verticalHeader()->hide();
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setWordWrap(false);
    // The last column takes the width left over, whatever width LogColumns gives for it.
    list_->horizontalHeader()->setStretchLastSection(true);
}

void CQueryLogDlg::AddControls() {
    const std::pair<int, QWidget*> controls[] = {
        {kIdKind, kind_},
        {kIdBeginDate, begin_date_},
        {kIdBeginTime, begin_time_},
        {kIdEndDate, end_date_},
        {kIdEndTime, end_time_},
        {kIdFilter, filter_},
        {kIdAddress, address_},
        {kIdList, list_},
        {kIdPrevPage, prev_},
        {kIdNextPage, next_},
        {kIdPageText, page_},
        {ui::IDOK, new QPushButton(Text(527))},
        {ui::IDCANCEL, new QPushButton(Text(736))},
    };
    for (auto [id, control] : controls) add_item(id, control);
    item_as<QPushButton>(ui::IDOK)->setDefault(true);
}

namespace {

// The query's controls left of the buttons: labels in column 0, column 3 stretches.
const ui::GridCell kQueryCells[] = {
    {.text = 966, .row = 0, .column = 0},
    {.id = kIdKind, .row = 0, .column = 1, .column_span = 2},
    {.text = 166, .row = 1, .column = 0},
    {.id = kIdBeginDate, .row = 1, .column = 1},
    {.id = kIdBeginTime, .row = 1, .column = 2},
    {.text = 167, .row = 2, .column = 0},
    {.id = kIdEndDate, .row = 2, .column = 1},
    {.id = kIdEndTime, .row = 2, .column = 2},
    {.id = kIdFilter, .row = 0, .column = 4},
    {.id = kIdAddress, .row = 1, .column = 4},
};

const int kActions[] = {ui::IDOK, ui::IDCANCEL};

}  // namespace

void CQueryLogDlg::LayOut() {
    auto* paging = new QHBoxLayout;
    paging->addWidget(page_, 1);
    paging->addWidget(prev_);
    paging->addWidget(next_);
    auto* layout = new QVBoxLayout(widget());
    layout->addLayout(ui::grid_beside_buttons(*this, kQueryCells, 3, kActions, Text));
    layout->addWidget(list_, 1);
    layout->addLayout(paging);
}

void CQueryLogDlg::Connect() {
    QObject::connect(kind_, &QComboBox::currentIndexChanged, kind_, [this](int) {
        // Rows of the old kind must not stand under the new headings, so they go first; rows of
        // the new kind come only with the next query.
        form_.Clear();
        SetColumns();
        ShowPage(0);
    });
    QObject::connect(filter_, &QCheckBox::toggled, filter_,
                     [this](bool on) { address_->setEnabled(on); });
    QObject::connect(prev_, &QPushButton::clicked, prev_, [this] { ShowPage(form_.page() - 1); });
    QObject::connect(next_, &QPushButton::clicked, next_, [this] { ShowPage(form_.page() + 1); });
}

void CQueryLogDlg::SetColumns() {
    const auto columns = LogColumns(LogKind(kind_->currentData().toInt()));
    // Dropping the rows deletes the old cells. The column count must be set before the labels,
    // which fill only existing columns, and the labels create the header items aligned in the loop
    // below.
    list_->setRowCount(0);
    list_->setColumnCount(int(columns.size()));
    QStringList titles;
    for (auto [text, width] : columns) titles << Text(text);
    list_->setHorizontalHeaderLabels(titles);
    for (size_t c = 0; c < columns.size(); ++c) {
        list_->setColumnWidth(int(c), columns[c].second);
        list_->horizontalHeaderItem(int(c))->setTextAlignment(Qt::AlignCenter);
    }
}

LogQuery CQueryLogDlg::CurrentQuery() const {
    LogQuery q;
    q.kind = LogKind(kind_->currentData().toInt());
    const QDate bd = begin_date_->date(), ed = end_date_->date();
    const QTime bt = begin_time_->time(), et = end_time_->time();
    q.begin = TimeText(bd.year(), bd.month(), bd.day(), bt.hour(), bt.minute(), bt.second());
    q.end = TimeText(ed.year(), ed.month(), ed.day(), et.hour(), et.minute(), et.second());
    q.filter = filter_->isChecked();
    // With all four fields at 0 the prefix comes out empty, which is also what Run passes on when
    // the filter is off.
    if (q.filter)
        q.prefix = AddressPrefix(fields_[0]->value(), fields_[1]->value(), fields_[2]->value(),
                                 fields_[3]->value());
    return q;
}

void CQueryLogDlg::on_ok() { Query(); }

void CQueryLogDlg::Query() {
    form_.Run(CurrentQuery());
    ShowPage(0);
}

void CQueryLogDlg::ShowPage(int page) {
    // SetPage clamps the number, so from here on form_.page() counts and not the argument.
    form_.SetPage(page);
    const std::vector<LogRow> rows = form_.PageRows();
    list_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const LogRow& row = rows[size_t(r)];
        // Alternate rows: the first (row 0) lighter.
        const QColor back = r % 2 ? QColor(160, 160, 160) : QColor(180, 180, 180);
        int c = 0;
        // These five strings fill columns 0 to 4 under the headings from LogColumns; a column
        // added there needs its string here.
        for (const std::string* text :
             {&row.device, &row.address, &row.area, &row.time, &row.event}) {
            auto* item = new QTableWidgetItem(Q(*text));
            item->setTextAlignment(Qt::AlignCenter);
            item->setBackground(back);
            item->setForeground(Qt::black);
            // The table owns the item and deletes the one it replaces.
            list_->setItem(r, c++, item);
        }
    }
    page_->setText(Q(PageText(form_.page(), form_.pages(), form_.count())));
    prev_->setEnabled(form_.page() > 0);
    // With 3 pages, page 2 is the last: 2 + 1 < 3 fails and the button is greyed. An empty result
    // counts as one page, so both buttons are off.
    next_->setEnabled(form_.page() + 1 < form_.pages());
}

std::string CQueryLogDlg::page_text() const { return page_->text().toStdString(); }

}  // namespace logquery
