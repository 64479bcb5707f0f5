// Real input through the X server has reached the widgets when its helper returns
// (ui/testing/x_app.h): each row gives a window of this process one kind of input and reads
// what the widget took at once, without another pass of the events. A helper that returned
// when xdotool had only queued the input, or that focused a window before it was viewable,
// fails its row.
#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/testing/x_app.h"

namespace {

// Records what the pointer and the keyboard did to it.
class Pad : public QWidget {
public:
    Pad() {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(300, 200);
    }
    QPoint moved_to{-1, -1}, pressed_at{-1, -1}, released_at{-1, -1};
    Qt::KeyboardModifiers released_with;
    int releases = 0, wheels = 0;
    std::vector<int> keys_released;

protected:
    void mouseMoveEvent(QMouseEvent* e) override { moved_to = e->position().toPoint(); }
    void mousePressEvent(QMouseEvent* e) override { pressed_at = e->position().toPoint(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        released_at = e->position().toPoint();
        released_with = e->modifiers();
        ++releases;
    }
    void wheelEvent(QWheelEvent*) override { ++wheels; }
    void keyReleaseEvent(QKeyEvent* e) override {
        if (!e->isAutoRepeat()) keys_released.push_back(e->key());
    }
};

// Starts a drag the toolkit runs (its own loop until the release) once pressed and moved.
class DragSource : public QWidget {
public:
    DragSource() { setFixedSize(120, 120); }

protected:
    void mousePressEvent(QMouseEvent* e) override { from_ = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - from_).manhattanLength() < 10)
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setText("dragged");
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    QPoint from_;
};

class DropTarget : public QWidget {
public:
    DropTarget() {
        setAcceptDrops(true);
        setFixedSize(120, 120);
    }
    QString dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        dropped = e->mimeData()->text();
        e->acceptProposedAction();
    }
};

// A window of the widgets at a place of the screen, shown and exposed.
std::unique_ptr<QWidget> Shown(const std::vector<QWidget*>& parts, QPoint at = {60, 60}) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(window.get());
    for (QWidget* w : parts) layout->addWidget(w);
    window->move(at);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

TEST(XInput, EveryKindHasReachedTheWidgetsWhenItsHelperReturns) {
    REQUIRE_X_SERVER();
    struct Row {
        const char* what;
        std::function<void()> run;  // gives the input and checks what arrived
    } const rows[] = {
        {"a pointer move",
         [] {
             auto* pad = new Pad;
             auto window = Shown({pad});
             ASSERT_TRUE(xtest::move_pointer(pad, {40, 30}));
             ASSERT_TRUE(xtest::move_pointer(pad, {210, 150}));
             EXPECT_EQ(pad->moved_to, QPoint(210, 150));
         }},
        {"a click",
         [] {
             auto* pad = new Pad;
             auto window = Shown({pad});
             ASSERT_TRUE(xtest::click(pad, {100, 80}));
             EXPECT_EQ(pad->releases, 1);
             EXPECT_EQ(pad->released_at, QPoint(100, 80));
         }},
        {"a click with a modifier held",
         [] {
             auto* pad = new Pad;
             auto window = Shown({pad});
             ASSERT_TRUE(xtest::click(pad, {50, 50}, "ctrl"));
             EXPECT_EQ(pad->releases, 1);
             EXPECT_TRUE(pad->released_with & Qt::ControlModifier);
         }},
        {"a chord",
         [] {
             auto* pad = new Pad;
             auto window = Shown({pad});
             ASSERT_TRUE(xtest::focus(pad));
             pad->setFocus();
             ASSERT_TRUE(xtest::key("ctrl+Return"));
             std::vector<int> keys = pad->keys_released;
             std::sort(keys.begin(), keys.end());
             EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Return, Qt::Key_Control}));
         }},
        {"typed text",
         [] {
             auto* edit = new QLineEdit;
             auto window = Shown({edit});
             ASSERT_TRUE(xtest::focus(edit));
             edit->setFocus();
             ASSERT_TRUE(xtest::input({"type", "--delay", "20", "Gate 42"}));
             EXPECT_EQ(edit->text(), "Gate 42");
         }},
        {"a scroll",
         [] {
             auto* pad = new Pad;
             auto window = Shown({pad});
             QStringList scroll = xtest::move_to(pad, {60, 60});
             scroll << "click"
                    << "--repeat"
                    << "3"
                    << "5";
             ASSERT_TRUE(xtest::input(scroll));
             EXPECT_EQ(pad->wheels, 3);
         }},
        {"a drag in steps",
         [] {
             auto* pad = new Pad;
             auto window = Shown({pad});
             ASSERT_TRUE(xtest::drag(pad, {20, 20}, {260, 170}));
             EXPECT_EQ(pad->pressed_at, QPoint(20, 20));
             EXPECT_EQ(pad->moved_to, QPoint(260, 170));
             EXPECT_EQ(pad->released_at, QPoint(260, 170));
         }},
        {"a drag the toolkit runs, dropped on another widget",
         [] {
             auto* source = new DragSource;
             auto* target = new DropTarget;
             auto window = Shown({source, target});
             const QPoint to = source->mapFromGlobal(target->mapToGlobal(target->rect().center()));
             ASSERT_TRUE(xtest::drag(source, source->rect().center(), to, 12));
             EXPECT_EQ(target->dropped, "dragged");
         }},
        {"the focus of a window shown just now, then a key",
         [] {
             auto pad = std::make_unique<Pad>();
             pad->move(420, 300);
             // Shown as another program's window is: the toolkit does not take the focus
             // for it, and it is not waited for (the window is being mapped).
             pad->setAttribute(Qt::WA_ShowWithoutActivating);
             // The pointer away from it: keys follow no pointer into it.
             ASSERT_TRUE(xtest::xdo({"mousemove", "1010", "750"}));
             pad->show();
             ASSERT_TRUE(xtest::focus(pad.get()));
             EXPECT_TRUE(pad->isActiveWindow());
             ASSERT_TRUE(xtest::key("Escape"));
             EXPECT_EQ(pad->keys_released, std::vector<int>{Qt::Key_Escape});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.run();
    }
}

// A click that reaches no window of this process is refused as soon as its mark is back.
TEST(XInput, AClickOutsideThisProcesssWindowsIsRefused) {
    REQUIRE_X_SERVER();
    auto* pad = new Pad;
    auto window = Shown({pad});
    const QPoint outside = pad->mapFromGlobal(QPoint(1010, 750));
    EXPECT_FALSE(xtest::click(pad, outside));
    EXPECT_EQ(pad->releases, 0);
}

}  // namespace
