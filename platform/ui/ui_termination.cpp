#include "ui_termination.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <memory>

namespace ui {
namespace {

int g_pipe[2] = {-1, -1};  // written by the handler, read on the installing thread

void on_signal(int) {
    const int saved = errno;
    const char c = 1;
    if (g_pipe[1] >= 0) (void)!write(g_pipe[1], &c, 1);
    errno = saved;
}

struct Installed {
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> answer;
};

Installed& installed() {
    static Installed* i = new Installed;  // lives as long as the process: a late signal finds it
    return *i;
}

// One modal window a turn; one that stays open when asked (it refuses to close) ends the
// closing, and the loops end with it still open.
void close_modals_then_quit(QPointer<QWidget> asked = nullptr) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != asked.data() && close_modal()) {
        QTimer::singleShot(0, [next = QPointer<QWidget>(modal)] { close_modals_then_quit(next); });
        return;
    }
    QCoreApplication::exit(0);
}

}  // namespace

bool on_termination_signal(std::function<void()> answer) {
    Installed& i = installed();
    i.answer = std::move(answer);
    if (i.notifier) return true;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return false;
    fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    i.notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(i.notifier.get(), &QSocketNotifier::activated, [] {
        char buf[16];
        (void)!read(g_pipe[0], buf, sizeof buf);
        if (installed().answer) installed().answer();
    });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return true;
}

bool close_modal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    if (auto* d = qobject_cast<QDialog*>(modal))
        d->reject();
    else
        modal->close();
    return true;
}

void quit_on_termination_signal() {
    on_termination_signal([] { close_modals_then_quit(); });
}

}  // namespace ui
