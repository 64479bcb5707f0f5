/*
 * Drives windows both as objects and through their handles, from the GUI thread and from workers:
 * messages, handed work, pictures, items, timers, modal dialogs and copied data. Handlers run on
 * the GUI thread while it pumps its events, so the tests pump until a condition holds or a time
 * limit passes. A handle may be kept by other threads; after its window is destroyed it finds
 * nothing and calls with it fail. A worker that waits for an answer must be joined after the
 * pumping, while one that only queues can be joined before it.
 */
#include "ui/ui_window.h"
#include "ui/widget_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ipc/copy_data.h"
#include "ui_test_app.h"

namespace {

constexpr uint32_t WM_SEQUENCE = ui::WM_USER + 250;
constexpr uint32_t WM_ASK = ui::WM_USER + 251;

class UiWindow : public testing::Test {
protected:
    void SetUp() override { test_app(); }
};

// The demo: a worker thread posts numbered messages, through the window and
// through its bare handle as a library would; they arrive in order on the
// GUI thread. A sent message comes back with the handler's answer.
TEST_F(UiWindow, PostedMessagesFromWorkerArriveInOrderOnGuiThread) {
    ui::Window demo;
    // Only this thread and the handlers it runs touch these, so they need no lock; the answer
    // below is written by the worker and is atomic.
    std::vector<uintptr_t> seen;
    bool all_on_gui = true;
    auto gui = std::this_thread::get_id();
    demo.on(WM_SEQUENCE, [&](uintptr_t w, intptr_t l) -> intptr_t {
        seen.push_back(w);
        // The second value is the negative of the first, so a pair torn apart or a lost sign would
        // show.
        all_on_gui = all_on_gui && std::this_thread::get_id() == gui && l == -intptr_t(w);
        return 0;
    });
    demo.on(WM_ASK, [&](uintptr_t w, intptr_t) -> intptr_t {
        // Run on another thread, the handler would give -1 in place of the doubled value.
        return std::this_thread::get_id() == gui ? intptr_t(w * 2) : -1;
    });
    constexpr uintptr_t kCount = 3000;
    HWND h = demo.handle();
    std::atomic<intptr_t> answer{0};
    std::thread worker([&] {
        for (uintptr_t i = 0; i < kCount; ++i) {
            // Odd numbers go by the handle and even ones through the object; one unbroken sequence
            // at the end shows that both ways keep a common order.
            if (i % 2)
                window::post(h, WM_SEQUENCE, i, -intptr_t(i));
            else
                demo.post_message(WM_SEQUENCE, i, -intptr_t(i));
        }
        // Blocks until the GUI thread has run the handler, so that thread must pump before it
        // joins. 21 comes back as 42, and any value but 0 tells the pump below that the answer is
        // there.
        answer = demo.send_message(WM_ASK, 21);
    });
    ui::pump_until([&] { return seen.size() == kCount && answer != 0; }, 10000);
    worker.join();
    ASSERT_EQ(seen.size(), kCount);
    for (uintptr_t i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_TRUE(all_on_gui);
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(ui::from_handle(h), &demo);
}

// A library thread hands a window it knows by handle typed work: it runs on the GUI thread
// with the window and its values, in the order handed; work for a window gone by then is
// dropped, and a stale handle queues nothing.
TEST_F(UiWindow, WorkHandedByHandleRunsOnTheGuiThreadOrIsDroppedWithTheWindow) {
    auto gui = std::this_thread::get_id();
    std::vector<std::string> seen;
    bool on_gui = true;
    HWND stale;
    {
        auto gone = std::make_unique<ui::Window>();
        // Taken while the window lives, so that it can be used after the window's end.
        stale = gone->handle();
        ui::Window demo;
        std::thread worker([&] {
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(ui::invoke_later(
                    demo.handle(), [&, i, text = std::to_string(i)](ui::Window& w) {
                        // The text is made when the work is queued and kept in the functor, since
                        // the worker's loop has moved on by the time it runs.
                        on_gui = on_gui && std::this_thread::get_id() == gui && &w == &demo;
                        seen.push_back(text + "/" + std::to_string(i * 10));
                    }));
            // The window still exists at this moment, so queuing succeeds; it is gone before the
            // work's turn, and the work is dropped.
            EXPECT_TRUE(ui::invoke_later(stale, [&](ui::Window&) { seen.push_back("gone"); }));
        });
        // invoke_later does not wait for the GUI thread, so joining before any pumping cannot
        // hang, and it leaves the worker's four pieces of work still queued.
        worker.join();
        gone.reset();  // before the GUI thread ran its queue
        bool last = false;
        // Queued last, so once it has run, the work before it has either run or been dropped.
        ui::invoke_later(demo.handle(), [&](ui::Window&) { last = true; });
        ui::pump_until([&] { return last; }, 10000);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0/0", "1/10", "2/20"}));
    EXPECT_TRUE(on_gui);
    EXPECT_FALSE(ui::invoke_later(stale, [&](ui::Window&) { seen.push_back("stale"); }));
}

TEST_F(UiWindow, HandleGoesStaleWithTheWindow) {
    HWND h;
    {
        ui::Window w;
        h = w.handle();
        EXPECT_TRUE(window::is_window(h));
    }
    EXPECT_FALSE(window::post(h, WM_SEQUENCE, 1, 1));
    EXPECT_EQ(ui::from_handle(h), nullptr);

    // A parent that goes first takes the child's widget; the child then
    // ends without touching it.
    auto parent = std::make_unique<ui::Window>();
    auto child = std::make_unique<ui::Window>(parent.get());
    // A running timer and an item give the child something to clean up after its widget has gone
    // with the parent.
    child->set_timer(3, 1000);
    child->add_item(5, new QLabel);
    parent.reset();
    // The child object itself is still alive, and so its message is still accepted.
    EXPECT_TRUE(child->post_message(WM_SEQUENCE, 1, -1));
    child.reset();
}

TEST_F(UiWindow, PicturesPresentedFromWorkerAreShownAndSizeIsKnown) {
    ui::Window pane;
    pane.widget()->resize(40, 30);
    pane.show();
    // The size is known through the handle only once the window has been shown and laid out, so
    // wait for it.
    ui::pump_until(
        [&] {
            window::Size s;
            return window::client_size(pane.handle(), &s) && s.width == 40 && s.height == 30;
        },
        2000);
    window::Size s;
    ASSERT_TRUE(window::client_size(pane.handle(), &s));
    EXPECT_EQ(s, (window::Size{40, 30}));
    // The picture counters belong to the widget's own kind of window, so the one found by the
    // handle is cast to it.
    auto native = std::dynamic_pointer_cast<ui::WidgetWindow>(window::lookup(pane.handle()));
    ASSERT_TRUE(native);
    EXPECT_EQ(native->pictures_presented(), 0u);
    std::thread worker([&] {
        uint32_t red[4] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
        // Two pixels of four bytes each make a row of 8 bytes.
        window::present(pane.handle(), red, 2, 2, 8);
        window::present(pane.handle(), red, 2, 2, 8);
        window::present(pane.handle(), red, 0, 2, 8);  // refused: counts nothing
    });
    worker.join();
    // Counted when handed over, not when painted: no event has been processed since the worker
    // began.
    EXPECT_EQ(native->pictures_presented(), 2u);
    QApplication::processEvents();
    QImage shot = pane.widget()->grab().toImage();
    // The 2 by 2 picture is stretched over the whole 40 by 30 pane: its middle and its last pixel
    // are both red.
    EXPECT_EQ(shot.pixelColor(20, 15), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(39, 29), QColor(255, 0, 0));
}

// Pictures wait in the window for the GUI thread: a burst is painted picture
// by picture over the next refreshes, and a fourth waiting picture takes the
// place of the newest one (skipped).
TEST_F(UiWindow, PicturesWaitForTheirPaintAndABurstIsPaintedInOrder) {
    ui::Window pane;
    pane.widget()->resize(4, 4);
    pane.show();
    ui::pump_until(
        [&] {
            window::Size s;
            return window::client_size(pane.handle(), &s) && s.width == 4;
        },
        2000);
    auto native = std::dynamic_pointer_cast<ui::WidgetWindow>(window::lookup(pane.handle()));
    ASSERT_TRUE(native);
    std::thread worker([&] {
        // Red, green and blue fill the three waiting places; white then replaces blue. That makes
        // 4 presented, 1 skipped and 3 left to paint.
        for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu}) {
            auto pic = window::begin_present(pane.handle(), 4, 4);
            std::fill(pic->pixels.begin(), pic->pixels.end(), colour);
            window::end_present(pane.handle(), std::move(pic));
        }
    });
    worker.join();
    EXPECT_EQ(native->pictures_presented(), 4u);
    EXPECT_EQ(native->pictures_skipped(), 1u);
    // The GUI thread has not pumped since, so nothing can have been painted yet.
    EXPECT_EQ(native->pictures_painted(), 0u);
    EXPECT_TRUE(native->picture_waiting());

    // Each round waits for one more paint. The exact count shows that a single refresh does not
    // use up two pictures, and one is still waiting until the third is painted.
    for (uint64_t n = 1; n <= 3; ++n) {
        ui::pump_until([&] { return native->pictures_painted() >= n; }, 5000);
        ASSERT_EQ(native->pictures_painted(), n);
        EXPECT_EQ(native->picture_waiting(), n < 3);
    }
    // The newest is what the window shows; painting it again counts nothing.
    QImage shot = pane.widget()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(255, 255, 255));
    EXPECT_EQ(native->pictures_painted(), 3u);
}

TEST_F(UiWindow, ControlsById) {
    ui::Window w;
    auto* button = new QPushButton;
    w.add_item(1001, button);
    w.add_item(1002, new QLabel);
    w.add_item(1003, new QLineEdit);
    int clicks = 0;
    w.on_command(1001, [&] { ++clicks; });
    std::vector<uintptr_t> other;
    // Takes the commands whose id has no handler of its own. It ends up with 1500 alone, so the
    // click on 1001 went to its own handler and did not come here too.
    w.on(ui::WM_COMMAND, [&](uintptr_t wp, intptr_t) -> intptr_t {
        other.push_back(wp);
        return 0;
    });
    button->click();
    EXPECT_EQ(clicks, 1);
    w.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(1500, 0), 0);
    EXPECT_EQ(other, std::vector<uintptr_t>{1500});

    w.set_item_text(1001, "确定");
    w.set_item_text(1002, "用户名");
    w.set_item_text(1003, "admin");
    EXPECT_EQ(button->text().toStdString(), "确定");
    EXPECT_EQ(w.item_text(1002), "用户名");
    EXPECT_EQ(w.item_text(1003), "admin");
    // An unknown id gives an empty text, and an item of another class gives null from item_as.
    EXPECT_EQ(w.item_text(4242), "");
    EXPECT_EQ(w.item_as<QLineEdit>(1003), w.item(1003));
    EXPECT_EQ(w.item_as<QLineEdit>(1002), nullptr);
    w.enable_item(1001, false);
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(UiWindow, TimersById) {
    ui::Window w;
    std::vector<uintptr_t> ticks;
    w.on(ui::WM_TIMER, [&](uintptr_t id, intptr_t) -> intptr_t {
        ticks.push_back(id);
        // Stops the timer from inside its own handler, the case most likely to let one more tick
        // through.
        if (ticks.size() == 3) w.kill_timer(7);
        return 0;
    });
    w.set_timer(7, 5);
    ui::pump_until([&] { return ticks.size() >= 3; }, 3000);
    // The condition never holds, so this pumps for the full 60 ms, time for about twelve ticks of
    // 5 ms if the timer were still running.
    ui::pump_until([] { return false; }, 60);
    EXPECT_EQ(ticks, (std::vector<uintptr_t>{7, 7, 7}));
}

// A dialog that decides for itself when OK ends it. The counter goes up with each OK, the accepted
// one included, so one refusal and one success leave it at 2.
class CheckedDialog : public ui::Dialog {
public:
    int refusals = 0;
    void on_ok() override {
        // The first OK is refused, as a dialog does when a field is wrong.
        if (refusals++ == 0) return;
        end_dialog(ui::IDOK);
    }
};

TEST_F(UiWindow, ModalDialogsEndWithTheirCode) {
    CheckedDialog d;
    auto* ok = new QPushButton("OK");
    d.add_item(ui::IDOK, ok);
    // do_modal blocks, so the clicks are queued first and run inside its event loop. The first
    // leaves the dialog open, the second ends it.
    QTimer::singleShot(10, [&] {
        ok->click();
        ok->click();
    });
    EXPECT_EQ(d.do_modal(), ui::IDOK);
    EXPECT_EQ(d.refusals, 2);

    ui::Dialog esc;
    // Escape ends a dialog that has neither a cancel button nor a handler for it.
    QTimer::singleShot(10, [&] { QTest::keyClick(esc.widget(), Qt::Key_Escape); });
    EXPECT_EQ(esc.do_modal(), ui::IDCANCEL);

    ui::Dialog custom;
    custom.add_item(ui::IDCANCEL, new QPushButton("Cancel"));
    bool asked = false;
    // A handler for the cancel id takes the place of the usual ending, so the dialog returns 77
    // and not IDCANCEL.
    custom.on_command(ui::IDCANCEL, [&] {
        asked = true;
        custom.end_dialog(77);
    });
    QTimer::singleShot(10, [&] { custom.item_as<QPushButton>(ui::IDCANCEL)->click(); });
    EXPECT_EQ(custom.do_modal(), 77);
    EXPECT_TRUE(asked);
}

TEST_F(UiWindow, CopyDataHandOverArrivesAsWmCopyData) {
    ui::Window player;
    // The process id keeps test runs going on at the same time from claiming the same title.
    std::string title = "DUROrazer test " + std::to_string(getpid());
    ASSERT_TRUE(player.accept_copy_data(title));
    std::string got;
    bool on_gui = false;
    auto gui = std::this_thread::get_id();
    player.on(ui::WM_COPYDATA, [&](uintptr_t, intptr_t l) -> intptr_t {
        auto* cds = reinterpret_cast<const ui::COPYDATASTRUCT*>(l);
        // The data is copied by its length while the handler runs; the sender leaves out the
        // terminating zero, so none ends up in the string.
        got.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        on_gui = std::this_thread::get_id() == gui;
        return 1;
    });
    std::atomic<bool> done{false};
    intptr_t result = 0;
    // The sender gets the handler's return value, so this thread has to pump until it is done. The
    // plain result is read only after the join.
    std::thread sender([&] {
        const char path[] = "/rec/Gate/CH1/20160305080907.mp4";
        ipc::send_copy_data(title, 0, path, sizeof path - 1, &result);
        done = true;
    });
    ui::pump_until([&] { return done.load(); }, 5000);
    sender.join();
    EXPECT_EQ(got, "/rec/Gate/CH1/20160305080907.mp4");
    EXPECT_TRUE(on_gui);
    EXPECT_EQ(result, 1);
    ui::Window second;
    // The first window still holds the title, so a second claim is refused.
    EXPECT_FALSE(second.accept_copy_data(title));
}

}  // namespace
