#include "bridge_server.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include "base/log_sink.h"
#include "bridge_handshake.h"
#include "bridge_message.h"
#include "bridge_socket.h"
#include "net/net_local_peer.h"
#include "plugra_registration.h"

namespace plugra::bridge {

namespace {

constexpr int kHeadTimeoutMs = 10000;
// Programs found last, looked into first when the next connection's is looked up.
constexpr size_t kRecentPrograms = 8;

BridgeServer::Program program_of_peer(qintptr descriptor,
                                      const std::vector<BridgeServer::Program>& likely) {
    std::vector<pid_t> pids;
    for (const BridgeServer::Program p : likely)
        if (p > 0) pids.push_back(pid_t(p));
    const net::LocalPeer peer = net::local_peer(int(descriptor), pids);
    if (peer.pid > 0) return peer.pid;
    if (peer.uid != uid_t(-1)) return -2 - BridgeServer::Program(peer.uid);
    return -1;
}

// Answers a request head that opens no WebSocket and ends the connection. An answer to a page
// of an allowed origin names it in Access-Control-Allow-Origin, so that the page's script can
// read it (plugra.js asks why its WebSocket failed).
void refuse(QTcpSocket* socket, const char* status, const std::string& allow_origin = {},
            const std::string& text = {}, const char* more = "") {
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    std::string answer = std::string("HTTP/1.1 ") + status + "\r\n" + more;
    if (!allow_origin.empty())
        answer +=
            "Access-Control-Allow-Origin: " + allow_origin + "\r\nCache-Control: no-store\r\n";
    if (!text.empty()) answer += "Content-Type: text/plain; charset=utf-8\r\n";
    answer +=
        "Content-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    socket->write(answer.data(), qint64(answer.size()));
    socket->disconnectFromHost();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(2000, socket, &QObject::deleteLater);
}

// Sec-WebSocket-Accept for the page's key (RFC 6455 4.2.2).
QByteArray accept_value(const std::string& key) {
    return QCryptographicHash::hash(
               QByteArray::fromStdString(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
               QCryptographicHash::Sha1)
        .toBase64();
}

// One line of the host's trace per step of a page's life ("page N ...", N from 0 in the
// order the pages connected).
void trace(uint64_t page, const std::string& what) {
    const std::string text = "page " + std::to_string(page) + " " + what + "\n";
    plugra_log().Write(2, "BridgeServer", __FILE__, __LINE__, text.c_str());
}

}  // namespace

QPoint place_window(const QRect& screen, const QSize& size, const std::vector<QRect>& taken,
                    const QMargins& frame) {
    // Kept on the screen where the window fits it.
    auto on_screen = [&](QPoint at) {
        at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - size.width())));
        at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - size.height())));
        return at;
    };
    std::vector<QPoint> spots{screen.topLeft()};
    for (const QRect& r : taken) {
        spots.push_back({r.right() + 1, r.top()});
        spots.push_back({r.left(), r.bottom() + 1});
        spots.push_back({screen.left(), r.bottom() + 1});
        spots.push_back({r.right() + 1, screen.top()});
    }
    for (QPoint& at : spots) at = on_screen(at);
    auto higher = [](const QPoint& a, const QPoint& b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    };
    std::stable_sort(spots.begin(), spots.end(), higher);
    for (const QPoint& at : spots) {
        const QRect w(at, size);
        if (std::none_of(taken.begin(), taken.end(),
                         [&](const QRect& r) { return w.intersects(r); }))
            return at;
    }
    // What of each window's picture is in view: its picture less the windows over it.
    struct Shown {
        std::vector<QRect> parts;  // apart from each other
        long long area = 0, picture = 0;
    };
    auto area = [](const QRect& r) {
        return r.isEmpty() ? 0LL : (long long)r.width() * r.height();
    };
    std::vector<Shown> shown;
    for (size_t i = 0; i < taken.size(); ++i) {
        const QRect picture = taken[i].marginsRemoved(frame);
        if (picture.isEmpty()) continue;
        QRegion left(picture);
        for (size_t j = i + 1; j < taken.size(); ++j) left -= taken[j];
        Shown s;
        s.picture = area(picture);
        for (const QRect& part : left) {
            s.parts.push_back(part);
            s.area += area(part);
        }
        shown.push_back(std::move(s));
    }
    // What a window at `at` leaves: the least share of a picture still in view, and the area of
    // the pictures it covers.
    struct Leaves {
        double least = 1;
        long long covered = 0;
    };
    auto leaves = [&](QPoint at) {
        Leaves l;
        const QRect w(at, size);
        for (const Shown& s : shown) {
            long long hid = 0;
            for (const QRect& part : s.parts) hid += area(w.intersected(part));
            l.covered += hid;
            l.least = std::min(l.least, double(s.area - hid) / double(s.picture));
        }
        return l;
    };
    // No room: every place of the screen, in steps, and the spots. The place that leaves the most
    // of the picture least in view, then the one that covers the least in all, then the
    // highest, then the leftmost.
    constexpr int kStep = 8;
    for (int y = screen.top();; y += kStep) {
        for (int x = screen.left();; x += kStep) {
            spots.push_back(on_screen({x, y}));
            if (x + size.width() > screen.right()) break;
        }
        if (y + size.height() > screen.bottom()) break;
    }
    QPoint best = spots.front();
    Leaves most = leaves(best);
    for (const QPoint& at : spots) {
        const Leaves l = leaves(at);
        const bool better = l.least != most.least       ? l.least > most.least
                            : l.covered != most.covered ? l.covered < most.covered
                                                        : higher(at, best);
        if (better) {
            best = at;
            most = l;
        }
    }
    return best;
}

BridgeServer::BridgeServer(std::vector<std::string> allowed_origins, CPlugraCtrl::Options options)
    : allowed_(std::move(allowed_origins)),
      options_(std::move(options)),
      program_of_(program_of_peer) {
    connect(&tcp_, &QTcpServer::newConnection, this, [this] { on_tcp_connection(); });
}

BridgeServer::~BridgeServer() {
    // The connections are the listener's children, deleted with it after the members that
    // their ends would reach.
    for (QTcpSocket* s : tcp_.findChildren<QTcpSocket*>()) s->disconnect(this);
    handshakes_.clear();
    for (auto& [socket, s] : sessions_) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    sessions_.clear();
    for (Leaving& l : leaving_) {
        l.ctrl->set_idle_hook(nullptr);
        l.ctrl->ReleaseRec();
    }
    leaving_.clear();
}

bool BridgeServer::listen(uint16_t port) { return tcp_.listen(QHostAddress::LocalHost, port); }
uint16_t BridgeServer::port() const { return tcp_.serverPort(); }

size_t BridgeServer::most_unsent() const {
    size_t most = 0;
    for (const auto& [socket, s] : sessions_) most = std::max(most, socket->unsent());
    return most;
}

CPlugraCtrl* BridgeServer::first_control() const {
    const Session* first = nullptr;
    for (const auto& [socket, s] : sessions_)
        if (!first || s.order < first->order) first = &s;
    return first ? first->ctrl.get() : nullptr;
}

// Where a new control's window goes: beside the other controls' windows, on the screen the
// first of them is on (the primary screen when there is none). The pages' windows were shown in
// the order the pages connected, each over those before.
QPoint BridgeServer::place_for(QWidget* window) const {
    std::vector<const Session*> pages;
    for (const auto& [socket, s] : sessions_) pages.push_back(&s);
    std::sort(pages.begin(), pages.end(),
              [](const Session* a, const Session* b) { return a->order < b->order; });
    std::vector<QRect> taken;
    QMargins frame;  // what the desktop adds around a window
    const QScreen* screen = nullptr;
    for (const Session* s : pages) {
        QWidget* other = s->ctrl ? s->ctrl->widget() : nullptr;
        if (!other || other == window || !other->isVisible()) continue;
        const QRect outer = other->frameGeometry(), inner = other->geometry();
        taken.push_back(outer);
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
        if (!screen) screen = other->screen();
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {0, 0};
    const QSize outer = window->size().grownBy(frame);
    return place_window(screen->availableGeometry(), outer, taken, frame);
}

// The listener takes connections for as long as they come, up to its pending bound: a client
// that renews each connection the host drops makes the next come at once, and taking them as
// they come never returned to the loop, where the pages' heads are read and the answers sent.
// They are taken from the loop instead, each time the listener has stopped at its bound or ran
// out of them.
void BridgeServer::on_tcp_connection() {
    if (taking_) return;
    taking_ = true;
    QTimer::singleShot(0, this, [this] {
        taking_ = false;
        while (QTcpSocket* socket = tcp_.nextPendingConnection()) wait_for_head(socket);
    });
}

void BridgeServer::wait_for_head(QTcpSocket* socket) {
    handshakes_.push_back({socket, clock_(), std::nullopt});
    connect(socket, &QObject::destroyed, this, [this, socket] { forget_head(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_head_bytes(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A head that never completes does not hold the socket for ever.
    QTimer::singleShot(kHeadTimeoutMs, socket, [socket] {
        if (socket->property("plugra_handed").toBool()) return;
        socket->abort();
        socket->deleteLater();
    });
    auto waiting = [this](QTcpSocket* s) {
        return std::find_if(handshakes_.begin(), handshakes_.end(),
                            [s](const Waiting& w) { return w.socket == s; });
    };
    if (handshakes_.size() <= kMaxHandshakesPerProgram) return;
    // Past a share: what the waiting connections have sent is read first (a page whose head
    // has come is answered, the new one's too), since many connections may be taken in one turn
    // of the loop.
    for (const Waiting& w : std::vector(handshakes_.begin(), handshakes_.end()))
        if (waiting(w.socket) != handshakes_.end()) w.socket->waitForReadyRead(0);
    if (waiting(socket) == handshakes_.end() || handshakes_.size() <= kMaxHandshakesPerProgram)
        return;
    const Program mine = program(*waiting(socket));
    size_t of_mine = 0;
    for (Waiting& w : handshakes_) of_mine += program(w) == mine;
    const auto now = clock_();
    // The oldest other connection that `which` names and that waited past its grace goes;
    // false when there is none.
    auto drop_oldest = [&](auto which) {
        for (auto it = handshakes_.begin(); it != handshakes_.end(); ++it) {
            if (it->socket == socket || !which(*it) || now - it->since < kHeadGrace) continue;
            QTcpSocket* old = it->socket;
            handshakes_.erase(it);
            old->disconnect(this);
            old->abort();
            old->deleteLater();
            return true;
        }
        return false;
    };
    const bool refused = of_mine > kMaxHandshakesPerProgram
                             ? !drop_oldest([mine](const Waiting& w) { return w.program == mine; })
                         : handshakes_.size() > kMaxHandshakes
                             ? !drop_oldest([](const Waiting&) { return true; })
                             : false;
    if (refused) {  // every one it could push out waits within its grace
        handshakes_.erase(waiting(socket));
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void BridgeServer::forget_head(QTcpSocket* socket) {
    const auto it = std::find_if(handshakes_.begin(), handshakes_.end(),
                                 [socket](const Waiting& w) { return w.socket == socket; });
    if (it != handshakes_.end()) handshakes_.erase(it);
}

BridgeServer::Program BridgeServer::program(Waiting& w) {
    if (!w.program) {
        w.program = program_of_(w.socket->socketDescriptor(),
                                std::vector<Program>(recent_.begin(), recent_.end()));
        const auto known = std::find(recent_.begin(), recent_.end(), *w.program);
        if (known != recent_.end()) recent_.erase(known);
        recent_.push_front(*w.program);
        if (recent_.size() > kRecentPrograms) recent_.pop_back();
    }
    return *w.program;
}

std::string BridgeServer::no_room(const std::string& origin, Program program) const {
    size_t of_origin = 0, of_program = 0;
    for (const auto& [socket, s] : sessions_) {
        of_origin += s.origin == origin;
        of_program += s.program == program;
    }
    for (const Leaving& l : leaving_) {
        of_origin += l.origin == origin;
        of_program += l.program == program;
    }
    if (of_origin >= kMaxPerOrigin)
        return std::to_string(of_origin) + " pages of " + origin +
               " have a control open, the most one site may have: close one of them and "
               "connect again";
    if (of_program >= kMaxPerProgram)
        return std::to_string(of_program) +
               " pages of one program (a browser, whatever sites its pages are of) have a "
               "control open, the most one program may have: close one of them and connect "
               "again";
    if (sessions_.size() + leaving_.size() >= kMaxControls)
        return std::to_string(sessions_.size() + leaving_.size()) +
               " pages have a control open, the most the control host serves: close one of "
               "them and connect again";
    return {};
}

void BridgeServer::on_head_bytes(QTcpSocket* socket) {
    const QByteArray bytes = socket->peek(qint64(kMaxHead));
    Head head;
    // An answered connection no longer waits for its head.
    auto refused = [&](const char* status, const std::string& allow_origin = {},
                       const std::string& text = {}, const char* more = "") {
        forget_head(socket);
        refuse(socket, status, allow_origin, text, more);
    };
    switch (read_head(std::string_view(bytes.constData(), size_t(bytes.size())), &head)) {
        case HeadState::Incomplete:
            return;
        case HeadState::Bad:
            return refused("400 Bad Request");
        case HeadState::Complete:
            break;
    }
    if (!check_handshake(head.host, head.origin, allowed_).empty()) return refused("403 Forbidden");
    // A page the user allowed: it may read the answers from here on.
    const std::string origin = origin_normal(head.origin);
    const auto it = std::find_if(handshakes_.begin(), handshakes_.end(),
                                 [socket](const Waiting& w) { return w.socket == socket; });
    const Program of = it == handshakes_.end() ? -1 : program(*it);
    if (const std::string why = no_room(origin, of); !why.empty())
        return refused("503 Service Unavailable", head.origin, why + "\n");
    if (!asks_upgrade(head))
        return refused("426 Upgrade Required", head.origin,
                       "the control host serves its pages over a WebSocket\n",
                       "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n");
    if (const std::string why = check_upgrade(head); !why.empty())
        return refused(head.version != "13" ? "426 Upgrade Required" : "400 Bad Request",
                       head.origin, why + "\n", "Sec-WebSocket-Version: 13\r\n");
    socket->disconnect(this);
    socket->setProperty("plugra_handed", true);
    forget_head(socket);
    socket->read(qint64(head.length));
    const QByteArray answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
        accept_value(head.key) + "\r\n\r\n";
    socket->write(answer);
    open_session(socket, origin, of);
}

void BridgeServer::open_session(QTcpSocket* tcp, const std::string& origin, Program program) {
    auto* socket = new BridgeSocket(tcp, kMaxWireMessage, kMaxUnsent);
    Session& s = sessions_[socket];
    s.origin = origin;
    s.program = program;
    s.order = next_order_++;
    trace(s.order, "connected");
    // Each origin's pages reach only the files their origin's pages made.
    CPlugraCtrl::Options options = options_;
    options.origin = origin;
    s.ctrl = std::make_unique<CPlugraCtrl>(std::move(options));
    QWidget* w = s.ctrl->widget();
    w->setWindowTitle(QStringLiteral("Plugra"));
    w->resize(640, 480);
    w->move(place_for(w));
    w->show();
    s.ctrl->set_event_sink([socket](const DispEvent& ev, const Variant& arg) {
        socket->send_text(QString::fromStdString(write_event(ev, arg)));
    });
    socket->on_message = [this, socket](std::optional<QString> text) {
        on_message(socket, std::move(text));
    };
    socket->on_closed = [this, socket](const std::string& why) { on_closed(socket, why); };
    socket->send_text(QString::fromStdString(write_hello()));
}

// A page's connection closes when its tab closes or the page is navigated away or reloaded
// (plugra.js closes it when the page hides, also when the browser keeps the page in its
// back/forward cache), or the host closes it when the page reads nothing of what it is sent:
// every way ends its control here.
void BridgeServer::on_closed(BridgeSocket* socket, const std::string& why) {
    auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    std::unique_ptr<CPlugraCtrl> ctrl = std::move(it->second.ctrl);
    std::string origin = std::move(it->second.origin);
    const Program program = it->second.program;
    const uint64_t page = it->second.order;
    sessions_.erase(it);
    socket->deleteLater();
    trace(page, why.empty() ? "left (its connection closed)" : why);
    if (ctrl) retire(std::move(ctrl), std::move(origin), program, page);
}

// The page may leave inside a full-screen view's loop of its control: destroying the control
// there would pull its frames from under the loop. The control is kept until it is idle, then
// released from the event loop.
void BridgeServer::retire(std::unique_ptr<CPlugraCtrl> ctrl, std::string origin, Program program,
                          uint64_t page) {
    CPlugraCtrl* c = ctrl.get();
    c->set_event_sink(nullptr);  // the page is gone
    leaving_.push_back({std::move(ctrl), std::move(origin), program});
    c->set_idle_hook(
        [this, c, page] { QTimer::singleShot(0, this, [this, c, page] { finish(c, page); }); });
    c->CloseModals();
    // The page's window leaves the screen at once; stopping its plays may take a while.
    c->widget()->hide();
    trace(page, "its modal windows closed, its window hidden");
    QTimer::singleShot(0, this, [this, c, page] { finish(c, page); });
}

void BridgeServer::finish(CPlugraCtrl* c, uint64_t page) {
    auto it = std::find_if(leaving_.begin(), leaving_.end(),
                           [c](const Leaving& l) { return l.ctrl.get() == c; });
    if (it == leaving_.end() || c->Busy()) return;  // its idle hook comes back
    std::unique_ptr<CPlugraCtrl> ctrl = std::move(it->ctrl);
    leaving_.erase(it);
    ctrl->set_idle_hook(nullptr);
    // Its plays stop; its recordings end and take their final names.
    ctrl->ReleaseRec();
    ctrl.reset();
    trace(page, "its control ended: plays stopped, recordings finished, window closed");
}

// Messages wait in the page's inbox and are served from the event loop, one at a time and in
// order: a message that comes while its page's request is unanswered (the folder picker is
// open) waits for the answer.
void BridgeServer::on_message(BridgeSocket* socket, std::optional<QString> text) {
    auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    Session& s = it->second;
    const size_t chars = text ? size_t(text->size()) : 0;
    // What the page sends waits, up to the bound: while the picker is open (for minutes,
    // maybe), and also while the inbox drains one message a turn of the loop (a page that
    // sends faster than that would otherwise grow it without end).
    if (s.inbox.size() >= kMaxWaiting || s.waiting_chars + chars > kMaxWaitingChars) {
        std::optional<int64_t> id;
        if (text) {
            const QByteArray utf8 = text->toUtf8();
            id = read_request(std::string_view(utf8.constData(), size_t(utf8.size()))).id;
        }
        socket->send_text(QString::fromStdString(
            write_error(id, "too many requests of this page wait for their answers")));
        return;
    }
    s.waiting_chars += chars;
    s.inbox.push_back(std::move(text));
    if (s.inbox.size() == 1 && !s.serving) {
        const uint64_t page = s.order;
        QTimer::singleShot(0, this, [this, socket, page] { serve(socket, page); });
    }
}

BridgeServer::Session* BridgeServer::find(BridgeSocket* socket, uint64_t page) {
    auto it = sessions_.find(socket);
    return it == sessions_.end() || it->second.order != page ? nullptr : &it->second;
}

void BridgeServer::serve(BridgeSocket* socket, uint64_t page) {
    Session* s = find(socket, page);
    if (!s || s->serving || s->inbox.empty()) return;
    const std::optional<QString> text = std::move(s->inbox.front());
    s->inbox.pop_front();
    s->waiting_chars -= text ? size_t(text->size()) : 0;
    s->serving = true;
    if (!text)
        return answer(socket, page, write_error(std::nullopt, "binary messages are not served"));
    const QByteArray utf8 = text->toUtf8();
    ReadResult r = read_request(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!r.request) return answer(socket, page, write_error(r.id, r.error));
    const int64_t id = r.request->id;
    // The sink may push events while the member runs; the answer follows them. The page may
    // leave before a later answer: it then finds no session.
    s->ctrl->Invoke(*r.request->member, r.request->args,
                    [this, socket, page, id](const std::string& err, const Variant& result) {
                        answer(socket, page,
                               err.empty() ? write_result(id, result) : write_error(id, err));
                    });
}

void BridgeServer::answer(BridgeSocket* socket, uint64_t page, const std::string& text) {
    Session* s = find(socket, page);
    if (!s) return;
    s->serving = false;
    socket->send_text(QString::fromStdString(text));
    if (!s->inbox.empty())
        QTimer::singleShot(0, this, [this, socket, page] { serve(socket, page); });
}

}  // namespace plugra::bridge
