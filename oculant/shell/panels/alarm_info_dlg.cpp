/*
 * Builds the two-list alarm panel and feeds its alarm list. Rows reach AddRow either straight from
 * the GUI thread or through waiting_, a queue under waiting_lock_ that AddWaitingRows empties in
 * one GUI turn. AddRow puts the newest row on top, numbers it and trims the list to cap_. The
 * constructor makes both lists and tabs first, since the other methods look them up by id.
 * Widgets, numbered_ and the clicked row belong to the GUI thread; only waiting_ and passed_over_
 * are shared between threads.
 */
#include "alarm_info_dlg.h"

#include <QHeaderView>
#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdio>

#include "language.h"
#include "my_menu.h"
#include "png_button.h"
#include "skin_list_ctrl.h"
#include "ui/queued_call.h"

// A row_cap of zero or less falls back to kDefaultRowCap, so cap_ is at least 1 and a row just
// added is never trimmed at once.
CAlarmInfoDlg::CAlarmInfoDlg(ui::Window* parent, std::string skin_folder,
                             std::function<bool(const AlarmLogRow&)> add_log, int row_cap)
    : ui::Window(parent),
      skin_(std::move(skin_folder)),
      add_log_(std::move(add_log)),
      cap_(row_cap > 0 ? row_cap : kDefaultRowCap) {
    track_menu = [](CMyMenu& menu, const QPoint& at) { return menu.TrackPopupMenu(at); };
    widget()->setAutoFillBackground(true);
    QPalette pal = widget()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    widget()->setPalette(pal);

    for (int id : {IDC_ALARM_LIST, IDC_LOCAL_LIST}) {
        auto* list = new CSkinListCtrl(skin_);
        add_item(id, list);
        list->InsertColumns(GetXmlString(id == IDC_ALARM_LIST ? 59 : 246));
        // The last column takes what the others leave: at 1024 pixels every
        // column shows, on a wider screen the details get the room.
        list->horizontalHeader()->setStretchLastSection(true);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setShowGrid(true);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->verticalHeader()->hide();
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(list, &QWidget::customContextMenuRequested, widget(),
                         [this, id](const QPoint& p) { OnListContextMenu(id, p); });
    }
    // The local list starts hidden to match the alarm tab, which is checked below; ShowTab keeps
    // the two in step afterwards.
    item(IDC_LOCAL_LIST)->hide();

    const std::array<std::tuple<int, const char*, int, int>, 2> tabs{
        {{IDC_TAB_ALARM, "Tab_Alaram.png", 318, 2}, {IDC_TAB_LOCAL, "Tab_Local.png", 319, 4}}};
    for (const auto& [id, picture, text, y] : tabs) {
        auto* tab = new CPngButton;
        add_item(id, tab);
        tab->SetPngImage(skin_ + picture);
        // Centred, white, 16 pixels high (DT_CENTER | DT_VCENTER).
        tab->SetButtonText(0, y, 1 | 4, GetXmlString(text), 0xFFFFFF, 16);
        // The id is copied by an init capture because C++17 does not let a lambda capture a
        // structured binding directly.
        on_command(id, [this, id = id] { ShowTab(id); });
    }
    item_as<CPngButton>(IDC_TAB_ALARM)->SetChecked(true);
    // Both tab buttons stay whole however small the screen, and the list
    // shows its header and three rows.
    CSkinListCtrl* list = AlarmList();
    widget()->setMinimumHeight(std::max(
        item(IDC_TAB_ALARM)->height() + item(IDC_TAB_LOCAL)->height(),
        list->horizontalHeader()->sizeHint().height() +
            3 * list->verticalHeader()->defaultSectionSize() + 2 * list->frameWidth() + 4));
}

CAlarmInfoDlg::~CAlarmInfoDlg() = default;

CSkinListCtrl* CAlarmInfoDlg::AlarmList() const { return item_as<CSkinListCtrl>(IDC_ALARM_LIST); }
CSkinListCtrl* CAlarmInfoDlg::LocalList() const { return item_as<CSkinListCtrl>(IDC_LOCAL_LIST); }

void CAlarmInfoDlg::AddAlarmRow(const std::string& t1, const std::string& t2, const std::string& t3,
                                const std::string& t4, const std::string& t5,
                                const std::string& t6) {
    RowTexts texts{t1, t2, t3, t4, t5, t6};
    // A row added on the GUI thread goes in at once, so it can land before rows of other threads
    // that still wait.
    if (QThread::currentThread() == widget()->thread()) {
        AddRow(texts.data(), texts.size());
        return;
    }
    bool first;
    {
        std::lock_guard<std::mutex> g(waiting_lock_);
        // Only the row that finds the queue empty posts a call. AddWaitingRows takes the whole
        // queue under the same lock, so a later row either joins the batch already due or finds
        // the queue empty and posts a new one.
        first = waiting_.empty();
        waiting_.push_back(std::move(texts));
        if (int(waiting_.size()) > cap_) {
            waiting_.pop_front();
            ++passed_over_;
        }
    }
    // One turn of the GUI thread for all rows that wait; dropped with the
    // panel if it goes first.
    if (first) ui::queue_call(widget(), [this] { AddWaitingRows(); });
}

void CAlarmInfoDlg::AddWaitingRows() {
    std::deque<RowTexts> rows;
    int passed_over;
    {
        std::lock_guard<std::mutex> g(waiting_lock_);
        // Swapping the queue out keeps the lock short: other threads can go on adding rows while
        // the widgets are filled.
        rows.swap(waiting_);
        passed_over = passed_over_;
        passed_over_ = 0;
    }
    // The rows passed over were older than those kept, so they are counted first. With a cap of
    // 2000, a burst of 2005 into a cleared list leaves 5 passed over, and the kept rows get
    // numbers 6 to 2005.
    numbered_ += passed_over;
    CSkinListCtrl* list = AlarmList();
    list->setUpdatesEnabled(false);
    for (const RowTexts& texts : rows) AddRow(texts.data(), texts.size());
    list->setUpdatesEnabled(true);
}

void CAlarmInfoDlg::InsertAlarm(const std::string& device_name, const std::string& device_address,
                                const std::string& area, int area_id, const std::string& time,
                                int text_id) {
    const std::string texts[] = {device_name, device_address, area, time, GetXmlString(text_id)};
    AddRow(texts, std::size(texts));
    if (add_log_) add_log_({device_name, device_address, area, time, text_id, area_id});
}

// Column 0 takes the number and text i goes to column i + 1; texts beyond the last column are
// dropped, and columns without a text stay empty. Must run on the GUI thread.
void CAlarmInfoDlg::AddRow(const std::string* texts, size_t count) {
    CSkinListCtrl* list = AlarmList();
    list->insertRow(0);
    char number[16];
    // Numbers count every row since the last clearing, so they stay unique
    // once the oldest rows are dropped.
    std::snprintf(number, sizeof number, "%10d", ++numbered_);
    auto* cell = new QTableWidgetItem(QString::fromLatin1(number));
    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    list->setItem(0, 0, cell);
    for (size_t i = 0; i < count && int(i) + 1 < list->columnCount(); ++i)
        list->setItem(0, int(i) + 1, new QTableWidgetItem(QString::fromStdString(texts[i])));
    while (list->rowCount() > cap_) list->removeRow(list->rowCount() - 1);
    // The new row pushed the clicked one down by one, so its index follows, for instance when a
    // row goes in while the context menu is open.
    if (clicked_list_ == IDC_ALARM_LIST && clicked_row_ >= 0) ++clicked_row_;
}

void CAlarmInfoDlg::ShowTab(int tab) {
    const bool alarms = tab == IDC_TAB_ALARM;
    item(IDC_ALARM_LIST)->setVisible(alarms);
    item(IDC_LOCAL_LIST)->setVisible(!alarms);
    item_as<CPngButton>(IDC_TAB_ALARM)->SetChecked(alarms);
    item_as<CPngButton>(IDC_TAB_LOCAL)->SetChecked(!alarms);
}

void CAlarmInfoDlg::OnListContextMenu(int list_id, const QPoint& at) {
    auto* list = item_as<CSkinListCtrl>(list_id);
    if (!list) return;
    clicked_list_ = list_id;
    // A click below the last row gives -1, which leaves the menu without its clear entry.
    clicked_row_ = list->indexAt(at).isValid() ? list->indexAt(at).row() : -1;
    CMyMenu menu(80, 25, skin_, widget());
    MenuItemData clear;
    clear.text = GetXmlString(125);
    if (clicked_row_ >= 0) menu.AppendItem(ID_CLEAR_LIST, &clear);
    const int chosen = track_menu(menu, list->viewport()->mapToGlobal(at));
    if (chosen == ID_CLEAR_LIST && clicked_row_ >= 0) {
        list->setRowCount(0);
        // Numbering restarts at 1 with the alarm list only; clearing the local list must not make
        // numbers in the alarm list repeat.
        if (list_id == IDC_ALARM_LIST) numbered_ = 0;
        clicked_row_ = -1;
    }
}

void CAlarmInfoDlg::on_size(int width, int height) {
    QWidget* a = item(IDC_TAB_ALARM);
    QWidget* b = item(IDC_TAB_LOCAL);
    // Without both tabs there is nothing to lay out, and their sizes are needed below.
    if (!a || !b) return;
    a->move(0, 0);
    b->move(0, a->height());
    const int left = std::max(a->width(), b->width());
    for (int id : {IDC_ALARM_LIST, IDC_LOCAL_LIST})
        item(id)->setGeometry(left, 0, std::max(0, width - left), height);
    widget()->update();
}
