// Tests that need a real X server: popups, pointer grabs and clicks routed to
// popups behave there as on the operator's desktop, not as on the offscreen
// platform. The process starts its own Xvfb on a free display, runs the
// toolkit's xcb platform on it and gives real input events (xdotool).
//
// Input to this process's windows goes through `input` (and `click`, `key`, `drag`,
// `move_pointer`, `focus`, built on it): each returns once everything the input caused has
// reached the widgets, however loaded the machine, so a test never sleeps after its input.
#pragma once

#include <xcb/xproto.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "base/testing/peer_process.h"

namespace xtest {

inline pid_t& server_pid() {
    static pid_t pid = 0;
    return pid;
}

inline void stop_server() {
    if (server_pid() > 0) {
        kill(server_pid(), SIGTERM);
        waitpid(server_pid(), nullptr, 0);
        server_pid() = 0;
    }
}

// One start of Xvfb on a display it picks itself (-displayfd): "" when it ended without
// reporting one (with the reason), else the display name.
inline std::string start_server_once(const QString& xvfb, std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = "pipe failed";
        return {};
    }
    const std::string fd = std::to_string(fds[1]);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The server goes with the test process, a crashed one too.
        base::testing::die_with_parent(parent);
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl(xvfb.toLocal8Bit().constData(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
              "1024x768x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        error = "fork failed";
        return {};
    }
    server_pid() = pid;
    // Xvfb writes the display number once it takes connections.
    std::string number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        stop_server();
        error = "Xvfb did not report a display";
        return {};
    }
    return ":" + number;
}

// Starts Xvfb on a display it picks itself, so parallel test processes never share one;
// "" on failure, else the display name. Servers of other network namespaces may hold the
// same number, and two servers of one number starting at once can fail to compile their
// keymap (its file is named by the number): such a start is tried again, paced.
inline std::string start_server(std::string& error) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) {
        error = "Xvfb is not installed (scripts/setup installs it)";
        return {};
    }
    constexpr int kAttempts = 6;
    for (int attempt = 1;; ++attempt) {
        std::string display = start_server_once(xvfb, error);
        if (!display.empty() || attempt == kAttempts) {
            if (display.empty()) error += " in " + std::to_string(kAttempts) + " starts";
            return display;
        }
        // A pause that grows, apart for each process, so that colliding starts part.
        usleep(useconds_t(100000 * attempt + (getpid() % 7) * 30000));
    }
}

// The application on the process's own X server; null (with the reason) when
// there is none.
inline QApplication* app(std::string* why = nullptr) {
    static std::string error;
    static bool failed = false;  // the tools are there, but no server started
    static QApplication* instance = []() -> QApplication* {
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
            error = "xdotool is not installed (scripts/setup installs it)";
            return nullptr;
        }
        const std::string display = start_server(error);
        failed = display.empty() && !QStandardPaths::findExecutable("Xvfb").isEmpty();
        if (display.empty()) return nullptr;
        std::atexit(stop_server);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "x11_tests";
        static char* argv[] = {name, nullptr};
        // Never destroyed: the toolkit's input devices are torn down after statics.
        return new QApplication(argc, argv);
    }();
    if (why) *why = error;
    // A test skipped for want of the tools is not run; one whose server failed fails.
    if (failed) ADD_FAILURE() << error;
    return instance;
}

inline std::vector<std::string> xdotool_words(const QStringList& args) {
    std::vector<std::string> argv{"xdotool"};
    for (const QString& a : args) argv.push_back(a.toStdString());
    return argv;
}

// Runs xdotool with the arguments and waits for it; true when it succeeded. Input it gives
// this process's windows is only queued when it returns: such input goes through `input`.
inline bool xdo(const QStringList& args) {
    return base::testing::run_peer(xdotool_words(args)) == 0;
}

// What xdotool printed, without the line's end; "" when it failed.
inline QString xdo_output(const QStringList& args) {
    std::string out;
    if (base::testing::run_peer(xdotool_words(args), &out) != 0) return {};
    return QString::fromStdString(out).trimmed();
}

// The mark that follows a test's input through the X server. The server handles an XTest
// request at once: the events it causes are written to their clients before the server
// reads its next request. Once the xdotool that gave the input has ended (its connection's
// close waits until the server has handled every request of it), another sets the icon name
// of a window of this process that is never shown; the notice of that change reaches this
// process after every event of the input, and the toolkit reads its events in order. The
// notices are counted by a native filter, which sees each event as the toolkit reads it.
// (The mark is not chained behind the input in one xdotool: `type` takes every word after it
// as text.) Made on first use, never destroyed (as the application).
class Mark : public QAbstractNativeEventFilter {
public:
    static Mark& get() {
        static Mark* m = [] {
            auto* made = new Mark;
            made->window_ = new QWindow;
            made->window_->create();
            QCoreApplication::instance()->installNativeEventFilter(made);
            return made;
        }();
        return *m;
    }
    // xdotool's words that set the mark.
    QStringList words() const {
        return {"set_window", "--icon-name", "xtest-mark", QString::number(window_->winId())};
    }
    int count() const { return count_; }

protected:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
        if (p->window != window_->winId() || p->atom != XCB_ATOM_WM_ICON_NAME) return false;
        ++count_;
        return true;
    }

private:
    QWindow* window_ = nullptr;
    int count_ = 0;  // GUI thread
};

// One more pass of the events, as a wait would make: what the input's handlers posted
// (queued calls, deferred deletions) has run before the caller looks.
inline bool settled(bool ok) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ok;
}

inline constexpr int kInputWaitMs = 60000;

// Sets the mark behind input whose xdotool has ended and waits, keeping the events flowing
// (nested loops of the input's handlers included), until it has come; then one more pass.
inline bool mark_came() {
    const Mark& mark = Mark::get();
    const int before = mark.count();
    if (!xdo(mark.words())) return false;
    return settled(QTest::qWaitFor([&] { return mark.count() > before; }, kInputWaitMs));
}

// Gives this process's windows xdotool's input (moves, buttons, keys, typing, scrolls) and
// returns once every event of it has been handled: true then, false when xdotool failed or
// the mark did not come within a minute.
inline bool input(const QStringList& args) { return xdo(args) && mark_came(); }

// The button and key releases the windows of this process took from the X server. Each X
// input event reaches one window object first and its widgets through it, so only the
// deliveries to window objects count. Installed on first use.
class Releases : public QObject {
public:
    static Releases& get() {
        static Releases* r = [] {
            auto* made = new Releases;
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *r;
    }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* to, QEvent* e) override {
        if (to->isWindowType() &&
            (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::KeyRelease))
            ++count_;
        return false;
    }

private:
    int count_ = 0;  // GUI thread
};

// `input`, and true only when this process's windows took `releases` button or key releases
// from it (a click's, each key's of "ctrl+a"): the input went to a window of this process.
inline bool xdo_received(const QStringList& args, int releases) {
    const Releases& seen = Releases::get();
    const int before = seen.count();
    return input(args) && seen.count() - before >= releases;
}

// xdotool's words for moving the pointer to a point of a widget.
inline QStringList move_to(QWidget* w, const QPoint& at) {
    const QPoint g = w->mapToGlobal(at);
    return {"mousemove", QString::number(g.x()), QString::number(g.y())};
}

// The pointer moved to a point of a widget; true once the motion has been handled.
inline bool move_pointer(QWidget* w, const QPoint& at) { return input(move_to(w, at)); }

// A left click at a point of a widget, through the X server, with a modifier
// key ("ctrl", "shift") held when one is named; true once the button's release (and the
// modifier's) reached this process's windows.
inline bool click(QWidget* w, const QPoint& at, const QString& modifier = {}) {
    QStringList args = move_to(w, at);
    if (!modifier.isEmpty()) args << "keydown" << modifier;
    args << "click"
         << "1";
    if (!modifier.isEmpty()) args << "keyup" << modifier;
    return xdo_received(args, modifier.isEmpty() ? 1 : 2);
}

// `input` given while the events keep flowing: for input that xdotool paces itself ("sleep"
// between its steps) and that the widgets answer as it comes (a toolkit drag runs a loop of
// its own until the release; a slider writes while it moves). True once xdotool ended well
// within a minute and every event of the input has been handled.
inline bool input_in_loop(const QStringList& args) {
    const pid_t pid = base::testing::start_peer(xdotool_words(args));
    if (pid < 0) return false;
    int status = 0;
    if (!QTest::qWaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kInputWaitMs)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && mark_came();
}

// A left-button drag from one point of a widget to another in steps 50 ms apart (as a hand
// moves: a press held still, then moved, is what starts a drag), given while the events
// flow; true once the release and everything before it has been handled.
inline bool drag(QWidget* w, const QPoint& from, const QPoint& to, int steps = 8) {
    QStringList args = move_to(w, from);
    args << "mousedown"
         << "1";
    for (int i = 1; i <= steps; ++i) {
        const QPoint g = w->mapToGlobal(from + (to - from) * i / steps);
        args << "sleep"
             << "0.05"
             << "mousemove" << QString::number(g.x()) << QString::number(g.y());
    }
    args << "sleep"
         << "0.1"
         << "mouseup"
         << "1";
    return input_in_loop(args);
}

// A key or a chord ("Return", "ctrl+a"), through the X server; true once the release of
// each of its keys reached this process's windows.
inline bool key(const QString& name) {
    return xdo_received({"key", name}, int(name.count('+')) + 1);
}

// Gives a window of the X server (of this process or another, by its id) the keyboard:
// waits until it is viewable (a window still being mapped refuses the focus), gives it the
// focus and waits until the server reports the focus there. False when that did not come
// within a minute. Keys typed afterwards go to that window, none lost before it had them.
inline bool focus_window(const QString& id) {
    return QTest::qWaitFor(
        [&] {
            std::string info;
            if (base::testing::run_peer({"xwininfo", "-id", id.toStdString()}, &info) != 0 ||
                info.find("Map State: IsViewable") == std::string::npos)
                return false;
            return xdo({"windowfocus", "--sync", id}) && xdo_output({"getwindowfocus"}) == id;
        },
        kInputWaitMs);
}

// The keyboard for a widget's window of this process: true once the toolkit has made it the
// active window too (its focus widget takes the keys).
inline bool focus(QWidget* w) {
    QWidget* window = w->window();
    return focus_window(QString::number(window->winId())) &&
           settled(QTest::qWaitFor([&] { return window->isActiveWindow(); }, kInputWaitMs));
}

}  // namespace xtest

// Every test of the X server suite starts with this.
#define REQUIRE_X_SERVER()                                               \
    do {                                                                 \
        std::string why_;                                                \
        if (!xtest::app(&why_)) GTEST_SKIP() << "no X server: " << why_; \
    } while (0)
