// Tests that need a real X server: popups, pointer grabs and clicks routed to
// popups behave there as on the operator's desktop, not as on the offscreen
// platform. The process starts its own Xvfb on a free display, runs the
// toolkit's xcb platform on it and clicks with real input events (xdotool).
#pragma once

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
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

// Starts Xvfb on a display it picks itself (-displayfd), so parallel test
// processes never collide; "" on failure, else the display name.
inline std::string start_server(std::string& error) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) {
        error = "Xvfb is not installed (scripts/setup installs it)";
        return {};
    }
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

// The application on the process's own X server; null (with the reason) when
// there is none.
inline QApplication* app(std::string* why = nullptr) {
    static std::string error;
    static QApplication* instance = []() -> QApplication* {
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
            error = "xdotool is not installed (scripts/setup installs it)";
            return nullptr;
        }
        const std::string display = start_server(error);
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
    return instance;
}

// Runs xdotool with the arguments and waits for it (the events are queued at
// the server; the toolkit reads them when the test next processes events).
inline bool xdo(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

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

// Runs xdotool, then keeps the events flowing until this process's windows took
// `releases` more button or key releases than before (a click's, each key's of "ctrl+a"):
// the input has reached its widgets, however loaded the machine. False when xdotool
// failed or the input never came within a minute (it went to no window of this process).
inline bool xdo_received(const QStringList& args, int releases) {
    Releases& seen = Releases::get();
    const int before = seen.count();
    if (!xdo(args)) return false;
    return QTest::qWaitFor([&] { return seen.count() - before >= releases; }, 60000);
}

// One more pass of the events, as a wait would make: what the input's handlers posted
// (queued calls, deferred deletions) has run before the caller looks.
inline bool settled(bool ok) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ok;
}

// xdotool's words for moving the pointer to a point of a widget.
inline QStringList move_to(QWidget* w, const QPoint& at) {
    const QPoint g = w->mapToGlobal(at);
    return {"mousemove", QString::number(g.x()), QString::number(g.y())};
}

// A left click at a point of a widget, through the X server, with a modifier
// key ("ctrl", "shift") held when one is named; true once the button's release (and the
// modifier's) reached this process's windows.
inline bool click(QWidget* w, const QPoint& at, const QString& modifier = {}) {
    QStringList args = move_to(w, at);
    if (!modifier.isEmpty()) args << "keydown" << modifier;
    args << "click"
         << "1";
    if (!modifier.isEmpty()) args << "keyup" << modifier;
    return settled(xdo_received(args, modifier.isEmpty() ? 1 : 2));
}

// A left-button drag from one point of a widget to another, in steps, run
// while the test keeps the event loop going (a toolkit drag runs a loop of its
// own until the release); true once xdotool finished within the deadline.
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
    QProcess p;
    p.start("xdotool", args);
    if (!p.waitForStarted(5000)) return false;
    const bool done = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
    QTest::qWait(100);
    return done && p.exitCode() == 0;
}

// A key or a chord ("Return", "ctrl+a"), through the X server; true once the release of
// each of its keys reached this process's windows.
inline bool key(const QString& name) {
    return settled(xdo_received({"key", name}, int(name.count('+')) + 1));
}

}  // namespace xtest

// Every test of the X server suite starts with this.
#define REQUIRE_X_SERVER()                                               \
    do {                                                                 \
        std::string why_;                                                \
        if (!xtest::app(&why_)) GTEST_SKIP() << "no X server: " << why_; \
    } while (0)
