#include "main_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "dlg_info.h"
#include "language.h"
#include "splitter_ex.h"
#include "ui/ui_message_box.h"

namespace app {

// The window manager's close box goes through Close() like every other close.
class MainFrame::CloseFilter : public QObject {
public:
    explicit CloseFilter(MainFrame& frame) : frame_(frame) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The bottom pane keeps its height; the work area takes the rest.
        // Set before the splitter lays its rows out for the new size.
        if (watched == frame_.right_split_ && event->type() == QEvent::Resize) {
            const int h = static_cast<QResizeEvent*>(event)->size().height();
            frame_.right_split_->SetRowInfo(
                0, std::max(0, h - frame_.bottom_height_ - CSplitterEx::kBar));
            return false;
        }
        if (watched == frame_.widget() && event->type() == QEvent::Close && !frame_.closing_) {
            event->ignore();
            frame_.Close();
            return true;
        }
        return false;
    }

private:
    MainFrame& frame_;
};

// Passes every event on; an Esc press while in full screen also leaves it.
// Its release then finds the frame windowed and does nothing more.
class MainFrame::EscapeHook : public QObject {
public:
    explicit EscapeHook(MainFrame& frame) : frame_(frame) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && frame_.full_screen_ &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            frame_.ToggleFullScreen();
        return false;
    }

private:
    MainFrame& frame_;
};

MainFrame::MainFrame()
    : close_filter_(std::make_unique<CloseFilter>(*this)),
      escape_hook_(std::make_unique<EscapeHook>(*this)) {
    widget()->installEventFilter(close_filter_.get());
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(escape_hook_.get());
    widget()->setObjectName("MainFrame");
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), widget());
    QObject::connect(help, &QShortcut::activated, widget(), [this] {
        if (on_help) on_help();
    });
}

MainFrame::~MainFrame() {
    if (worker_) worker_->Stop();
    widget()->removeEventFilter(close_filter_.get());
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(escape_hook_.get());
}

bool MainFrame::Create(const MainFrameParts& parts, int screen_height) {
    auto make = [&](const std::function<QWidget*(MainFrame&, QWidget*)>& f, QWidget* parent,
                    const char* name) -> QWidget* {
        QWidget* w = f ? f(*this, parent) : nullptr;
        if (w) w->setObjectName(name);
        return w;
    };
    QWidget* root = widget();
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QWidget* tool_bar = make(parts.tool_bar, root, "ToolBar");
    if (!tool_bar) return false;
    tool_bar->setFixedHeight(kToolBarHeight);
    layout->addWidget(tool_bar);

    main_split_ = new CSplitterEx(1, 2, root);
    main_split_->setObjectName("MainSplitter");
    right_split_ = new CSplitterEx(2, 1, main_split_);
    right_split_->setObjectName("RightSplitter");
    QWidget* left = make(parts.left_pane, main_split_, "LeftPane");
    QWidget* work = make(parts.work_area, right_split_, "WorkArea");
    QWidget* bottom = make(parts.bottom_pane, right_split_, "BottomPane");
    if (!left || !work || !bottom) return false;
    // 70 pixels per 1080 of screen, but never less than the panel itself needs.
    const int b = bottom_height_ = std::max(BottomHeight(screen_height), bottom->minimumHeight());
    main_split_->SetPane(0, 0, left);
    main_split_->SetPane(0, 1, right_split_);
    main_split_->SetColumnInfo(0, kLeftWidth);
    right_split_->SetPane(0, 0, work);
    right_split_->SetPane(1, 0, bottom);
    // The work area takes what the bottom pane leaves (the last row takes the
    // rest, so the work row gets its ideal from the frame's height).
    right_split_->SetRowInfo(0, std::max(0, screen_height - b - kToolBarHeight));
    right_split_->installEventFilter(close_filter_.get());
    layout->addWidget(main_split_, 1);

    QWidget* status = make(parts.status_bar, root, "StatusBar");
    if (!status) return false;
    layout->addWidget(status);
    main_split_->RecalcLayout();
    right_split_->RecalcLayout();
    return true;
}

void MainFrame::StartAlarmWorker(IAlarmSource& source, IDeviceDirectory& directory,
                                 IAlarmSink& sink, AlarmTypeTexts types) {
    if (worker_) worker_->Stop();
    worker_ = std::make_unique<AlarmWorker>(source, directory, sink, std::move(types));
    worker_->Start();
}

void MainFrame::StopAlarmWorker() {
    if (worker_) worker_->Stop();
}

void MainFrame::ShowPane(bool column, bool show, bool& shown) {
    CSplitterEx* split = column ? main_split_ : right_split_;
    if (!split || show == shown) return;
    if (show && column)
        split->ShowColumn();
    else if (show)
        split->ShowRow();
    else if (column)
        split->HideColumn(0);
    else
        split->HideRow(1);
    main_split_->RecalcLayout();
    right_split_->RecalcLayout();
    shown = show;
}

void MainFrame::ShowLeftView(bool show) { ShowPane(true, show, left_shown_); }

void MainFrame::ShowBottomView(bool show) { ShowPane(false, show, bottom_shown_); }

void MainFrame::SetNotice(CDlgInfo* notice) {
    notice_ = notice;
    if (notice_) notice_->is_full_screen = [this] { return full_screen_; };
}

void MainFrame::ToggleFullScreen() {
    if (notice_) notice_->ClosePopup();
    QWidget* w = widget();
    QWidget* bars[] = {part("ToolBar"), part("StatusBar")};
    if (!full_screen_) {
        ShowLeftView(false);
        ShowBottomView(false);
        for (QWidget* b : bars)
            if (b) b->hide();
        was_maximised_ = w->isMaximized();
        saved_geometry_ = w->geometry();
        full_screen_ = true;
        w->showFullScreen();
        // Without a window manager that knows the full-screen state the
        // window would keep its size: cover its screen ourselves.
        if (QScreen* screen = w->screen()) w->setGeometry(screen->geometry());
    } else {
        full_screen_ = false;
        for (QWidget* b : bars)
            if (b) b->show();
        if (was_maximised_) {
            w->showMaximized();
        } else {
            w->showNormal();
            w->setGeometry(saved_geometry_);
        }
        ShowLeftView(true);
        ShowBottomView(true);
    }
    if (on_full_screen) on_full_screen(full_screen_);
}

bool MainFrame::Close() {
    if (closing_) return true;
    if (confirm_on_close && ui::message_box(this, GetXmlString(90), GetXmlString(89),
                                            ui::MB_OKCANCEL | ui::MB_ICONWARNING) != ui::IDOK)
        return false;
    closing_ = true;
    // The worker hands its rows over without waiting for this thread, so
    // stopping it here cannot deadlock.
    if (worker_) worker_->Stop();
    widget()->close();
    if (on_closed) on_closed();
    return true;
}

void MainFrame::Activate() {
    QWidget* w = widget();
    if (w->isMinimized()) w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}

QWidget* MainFrame::part(const char* name) const { return widget()->findChild<QWidget*>(name); }

}  // namespace app
