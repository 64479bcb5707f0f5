/*
 * Shows one pane's download list as a table with buttons and leaves the work to the model it owns.
 * The start and stop buttons pass the ticked rows to the model; the model answers through
 * on_changed, and Sync then copies its texts into the table. The window also drives the model: its
 * timer and the worker's posted reports both arrive in window_proc. Hiding the window alone does
 * not end a download, since timer and model last until the destructor.
 */
#include "rec_file_down_dlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "balloon_msg.h"
#include "check_list_ctrl.h"
#include "language_text.h"

namespace playback {

namespace {

struct Column {
    int text;  // -1: no title
    int width;
};
// The last column holds the target path for the window's own use. The state
// column is wide enough for a failure with its value.
constexpr Column kColumns[kDownColumns] = {{-1, 28},   {165, 50}, {166, 150}, {167, 150},
                                           {168, 170}, {189, 80}, {-1, 0}};

}  // namespace

CRecFileDownDlg::CRecFileDownDlg(int pane, CPlayBackMng& mng, ui::Window* parent,
                                 files::DownloadCalls calls)
    : ui::Dialog(parent), list_(new CCheckListCtrl), speed_(new QComboBox) {
    CRecFileDown::Hooks hooks;
    hooks.download_folder = mng.hooks().download_folder;
    hooks.file_notice = mng.hooks().file_notice;
    hooks.balloon = [this](int text) {
        ShowBalloonMsg(GetXmlString(kTextDownTip), GetXmlString(text), list_, widget(), 2);
    };
    model_ = std::make_unique<CRecFileDown>(pane, mng, handle(), std::move(hooks), calls);
    model_->on_changed = [this] { Sync(); };

    list_->Init();
    list_->SetRowColors(true, 0xA0A0A0, 0xB4B4B4);
    list_->verticalHeader()->hide();
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setColumnCount(kDownColumns);
    QStringList titles;
    for (const Column& c : kColumns) titles << (c.text < 0 ? QString("") : Text(c.text));
    titles[kDownColPath] = "DownPath";
    list_->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < kDownColumns; ++c) list_->setColumnWidth(c, kColumns[c].width);
    list_->setColumnHidden(kDownColPath, true);
    list_->SetHeaderCheckBox(0);
    for (int i = 1; i <= 8; ++i) speed_->addItem(QString("X %1").arg(i));
    // Index 1, "X 2", is also the model's starting value. The signal is connected only further
    // down, so this call does not reach the model.
    speed_->setCurrentIndex(1);

    auto* start = new QPushButton(Text(151));
    auto* stop = new QPushButton(Text(152));
    auto* play = new QPushButton(Text(kTextPlaySelected));
    auto* speed_label = new QLabel(Text(1087));
    add_item(IDC_RD_LIST, list_);
    add_item(IDC_RD_START, start);
    add_item(IDC_RD_STOP, stop);
    add_item(IDC_RD_SPEED_LABEL, speed_label);
    add_item(IDC_RD_SPEED, speed_);
    add_item(IDC_RD_PLAY, play);
    auto* bar = new QHBoxLayout;
    bar->addWidget(speed_label);
    bar->addWidget(speed_);
    bar->addStretch();
    for (QPushButton* b : {play, start, stop}) bar->addWidget(b);
    auto* layout = new QVBoxLayout(widget());
    layout->addWidget(list_, 1);
    layout->addLayout(bar);

    on_command(IDC_RD_START, [this] { OnStartDownload(); });
    on_command(IDC_RD_STOP, [this] { OnStopDownload(); });
    on_command(IDC_RD_PLAY, [this] { OnPlaySelected(); });
    QObject::connect(speed_, &QComboBox::currentIndexChanged, speed_,
                     [this](int i) { model_->OnSelchangeSpeed(i, Ticked()); });
    set_timer(kTimer, 500);
    widget()->resize(680, 380);
    widget()->hide();
}

// The timer goes first because its handler uses model_ without a test, and on_changed is cleared
// so that Sync cannot run while the model is being destroyed.
CRecFileDownDlg::~CRecFileDownDlg() {
    kill_timer(kTimer);
    model_->on_changed = nullptr;
    model_.reset();  // stops the running download before the window goes
}

// The rows come in ascending order, which makes OnStartDownload queue from the top.
std::vector<int> CRecFileDownDlg::Ticked() const {
    std::vector<int> out;
    for (int r = 0; r < list_->rowCount(); ++r)
        if (list_->GetCheck(r)) out.push_back(r);
    return out;
}

void CRecFileDownDlg::Sync() {
    const auto& rows = model_->rows();
    set_text(model_->title());
    // The table is rebuilt only when the count differs, since that loses the ticks; otherwise the
    // rows stay and only changed texts are written.
    if (list_->rowCount() != int(rows.size())) {
        list_->DeleteAllItems();
        for (size_t r = 0; r < rows.size(); ++r) list_->InsertItem(int(r), "");
    }
    // Column 0 holds the check box and is left alone.
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 1; c < kDownColumns; ++c) {
            QTableWidgetItem* it = list_->item(int(r), c);
            const QString t = QString::fromStdString(rows[r].texts[size_t(c)]);
            if (it && it->text() != t) it->setText(t);
            if (it) it->setForeground(Qt::black);
        }
}

void CRecFileDownDlg::ShowRecordList() {
    // With an equal count Sync would keep the old rows and their ticks, so the table is emptied
    // before the model's fill calls it.
    list_->DeleteAllItems();  // rows of the new fill start unticked
    model_->ShowRecordList();
    if (QWidget* owner = widget()->parentWidget()) {
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        // For an owner of 1000 x 800 at the screen's origin the centre is 499, 399, and a window
        // of 680 x 380 is moved to 159, 209.
        widget()->move(centre - QPoint(widget()->width() / 2, widget()->height() / 2));
    }
    show(true);
    widget()->raise();
}

void CRecFileDownDlg::StopAllAndHide() {
    model_->StopAll();
    show(false);
}

void CRecFileDownDlg::OnStartDownload() { model_->OnStartDownload(Ticked()); }

void CRecFileDownDlg::OnStopDownload() { model_->OnStopDownload(Ticked()); }

// Plays the highlighted row, whatever is ticked; without a selection the list stays open.
void CRecFileDownDlg::OnPlaySelected() {
    const auto selected = list_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    show(false);
    model_->PlayRow(selected.front().row());
}

intptr_t CRecFileDownDlg::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg == ui::WM_TIMER && wparam == kTimer) {
        model_->OnTimer();
        return 0;
    }
    // model_ is null until the constructor has made it and again once the destructor has reset it,
    // so a message at those times goes to the base class.
    if (model_ && model_->HandleMessage(msg, wparam, lparam)) return 0;
    return ui::Dialog::window_proc(msg, wparam, lparam);
}

}  // namespace playback
