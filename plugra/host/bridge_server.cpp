#include "bridge_server.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include "base/log_sink.h"
#include "bridge_handshake.h"
#include "bridge_message.h"
#include "bridge_socket.h"
#include "plugra_registration.h"

namespace plugra::bridge {

namespace {

constexpr int kHeadTimeoutMs = 10000;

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

QPoint place_window(const QRect& screen, const QSize& size, const std::vector<QRect>& taken) {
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
    // What a window at `at` covers: the largest share of one other window, and the area of all.
    struct Cover {
        double most = 0;
        long long area = 0;
    };
    auto cover = [&](QPoint at) {
        Cover c;
        const QRect w(at, size);
        for (const QRect& r : taken) {
            const QRect both = w.intersected(r);
            if (both.isEmpty() || r.isEmpty()) continue;
            const long long a = (long long)both.width() * both.height();
            c.area += a;
            c.most = std::max(c.most, double(a) / (double(r.width()) * r.height()));
        }
        return c;
    };
    for (const QPoint& at : spots)
        if (cover(at).area == 0) return at;
    // No room: every place of the screen, in steps, and the spots. The place that hides the
    // least of any one window (so that none is hidden whole where the screen allows it), then
    // the one that covers the least in all, then the highest, then the leftmost.
    constexpr int kStep = 8;
    for (int y = screen.top();; y += kStep) {
        for (int x = screen.left();; x += kStep) {
            spots.push_back(on_screen({x, y}));
            if (x + size.width() > screen.right()) break;
        }
        if (y + size.height() > screen.bottom()) break;
    }
    QPoint best = spots.front();
    Cover least = cover(best);
    for (const QPoint& at : spots) {
        const Cover c = cover(at);
        const bool better = c.most != least.most   ? c.most < least.most
                            : c.area != least.area ? c.area < least.area
                                                   : higher(at, best);
        if (better) {
            best = at;
            least = c;
        }
    }
    return best;
}

BridgeServer::BridgeServer(std::vector<std::string> allowed_origins, CPlugraCtrl::Options options)
    : allowed_(std::move(allowed_origins)), options_(std::move(options)) {
    connect(&tcp_, &QTcpServer::newConnection, this, [this] { on_tcp_connection(); });
}

BridgeServer::~BridgeServer() {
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
// first of them is on (the primary screen when there is none).
QPoint BridgeServer::place_for(QWidget* window) const {
    std::vector<QRect> taken;
    QSize frame(0, 0);  // what the desktop adds around a window
    const QScreen* screen = nullptr;
    for (const auto& [socket, s] : sessions_) {
        QWidget* other = s.ctrl ? s.ctrl->widget() : nullptr;
        if (!other || other == window || !other->isVisible()) continue;
        taken.push_back(other->frameGeometry());
        frame = other->frameGeometry().size() - other->size();
        if (!screen) screen = other->screen();
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {0, 0};
    return place_window(screen->availableGeometry(), window->size() + frame, taken);
}

void BridgeServer::on_tcp_connection() {
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        // The slots are full: what the waiting connections have sent is read first (a page whose
        // head has come is answered), then the one that has waited longest goes, so that one
        // client holding connections open keeps no later page out. The read is needed: a client
        // that renews each connection the host drops makes the next come at once, and the host
        // would go on taking them without returning to its loop, where a page's head is read.
        if (handshakes_.size() >= kMaxHandshakes) {
            for (QTcpSocket* waiting : std::vector(handshakes_.begin(), handshakes_.end()))
                if (std::find(handshakes_.begin(), handshakes_.end(), waiting) != handshakes_.end())
                    waiting->waitForReadyRead(0);
        }
        if (handshakes_.size() >= kMaxHandshakes) {
            QTcpSocket* oldest = handshakes_.front();
            handshakes_.pop_front();
            oldest->disconnect(this);
            oldest->abort();
            oldest->deleteLater();
        }
        handshakes_.push_back(socket);
        connect(socket, &QObject::destroyed, this, [this, socket] { forget_head(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_head_bytes(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A head that never completes does not hold the socket for ever.
        QTimer::singleShot(kHeadTimeoutMs, socket, [socket] {
            if (socket->property("plugra_handed").toBool()) return;
            socket->abort();
            socket->deleteLater();
        });
    }
}

void BridgeServer::forget_head(QTcpSocket* socket) {
    const auto it = std::find(handshakes_.begin(), handshakes_.end(), socket);
    if (it != handshakes_.end()) handshakes_.erase(it);
}

std::string BridgeServer::no_room(const std::string& origin) const {
    size_t of_origin = 0;
    for (const auto& [socket, s] : sessions_) of_origin += s.origin == origin;
    for (const Leaving& l : leaving_) of_origin += l.origin == origin;
    if (of_origin >= kMaxPerOrigin)
        return std::to_string(of_origin) + " pages of " + origin +
               " have a control open, the most one site may have: close one of them and "
               "connect again";
    if (sessions_.size() + leaving_.size() >= kMaxControls)
        return std::to_string(sessions_.size() + leaving_.size()) +
               " pages have a control open, the most the control host serves: close one of "
               "them and connect again";
    return {};
}

void BridgeServer::on_head_bytes(QTcpSocket* socket) {
    const QByteArray bytes = socket->peek(qint64(kMaxHead));
    Head head;
    switch (read_head(std::string_view(bytes.constData(), size_t(bytes.size())), &head)) {
        case HeadState::Incomplete:
            return;
        case HeadState::Bad:
            refuse(socket, "400 Bad Request");
            return;
        case HeadState::Complete:
            break;
    }
    if (!check_handshake(head.host, head.origin, allowed_).empty()) {
        refuse(socket, "403 Forbidden");
        return;
    }
    // A page the user allowed: it may read the answers from here on.
    const std::string origin = origin_normal(head.origin);
    if (const std::string why = no_room(origin); !why.empty()) {
        refuse(socket, "503 Service Unavailable", head.origin, why + "\n");
        return;
    }
    if (!asks_upgrade(head)) {
        refuse(socket, "426 Upgrade Required", head.origin,
               "the control host serves its pages over a WebSocket\n",
               "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n");
        return;
    }
    if (const std::string why = check_upgrade(head); !why.empty()) {
        refuse(socket, head.version != "13" ? "426 Upgrade Required" : "400 Bad Request",
               head.origin, why + "\n", "Sec-WebSocket-Version: 13\r\n");
        return;
    }
    socket->disconnect(this);
    socket->setProperty("plugra_handed", true);
    forget_head(socket);
    socket->read(qint64(head.length));
    const QByteArray answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
        accept_value(head.key) + "\r\n\r\n";
    socket->write(answer);
    open_session(socket, origin);
}

void BridgeServer::open_session(QTcpSocket* tcp, const std::string& origin) {
    auto* socket = new BridgeSocket(tcp, kMaxWireMessage, kMaxUnsent);
    Session& s = sessions_[socket];
    s.origin = origin;
    s.order = next_order_++;
    trace(s.order, "connected");
    s.ctrl = std::make_unique<CPlugraCtrl>(options_);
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
    const uint64_t page = it->second.order;
    sessions_.erase(it);
    socket->deleteLater();
    trace(page, why.empty() ? "left (its connection closed)" : why);
    if (ctrl) retire(std::move(ctrl), std::move(origin), page);
}

// The page may leave inside a full-screen view's loop of its control: destroying the control
// there would pull its frames from under the loop. The control is kept until it is idle, then
// released from the event loop.
void BridgeServer::retire(std::unique_ptr<CPlugraCtrl> ctrl, std::string origin, uint64_t page) {
    CPlugraCtrl* c = ctrl.get();
    c->set_event_sink(nullptr);  // the page is gone
    leaving_.push_back({std::move(ctrl), std::move(origin)});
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
