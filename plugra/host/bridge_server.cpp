#include "bridge_server.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWidget>

#include "base/log_sink.h"
#include "bridge_handshake.h"
#include "bridge_message.h"

namespace plugra::bridge {

namespace {

constexpr int kHeadTimeoutMs = 10000;

void refuse(QTcpSocket* socket, const char* status) {
    socket->disconnect();
    socket->write(QByteArray("HTTP/1.1 ") + status +
                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(2000, socket, &QObject::deleteLater);
}

// One line of the host's trace per step of a page's life ("page N ...", N from 0 in the
// order the pages connected).
void trace(uint64_t page, const char* what) {
    const std::string text = "page " + std::to_string(page) + " " + what + "\n";
    plugra_log().Write(2, "BridgeServer", __FILE__, __LINE__, text.c_str());
}

}  // namespace

QPoint place_window(const QRect& screen, const QSize& size, const std::vector<QRect>& taken) {
    std::vector<QPoint> spots{screen.topLeft()};
    for (const QRect& r : taken) {
        spots.push_back({r.right() + 1, r.top()});
        spots.push_back({r.left(), r.bottom() + 1});
        spots.push_back({screen.left(), r.bottom() + 1});
        spots.push_back({r.right() + 1, screen.top()});
    }
    std::stable_sort(spots.begin(), spots.end(), [](const QPoint& a, const QPoint& b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    auto covered = [&](const QRect& w) {
        long long area = 0;
        for (const QRect& r : taken) {
            const QRect both = w.intersected(r);
            if (!both.isEmpty()) area += (long long)both.width() * both.height();
        }
        return area;
    };
    QPoint best = screen.topLeft();
    long long least = -1;
    for (QPoint at : spots) {
        // Kept on the screen where the window fits it.
        at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - size.width())));
        at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - size.height())));
        const long long area = covered(QRect(at, size));
        if (area == 0) return at;
        if (least < 0 || area < least) {
            least = area;
            best = at;
        }
    }
    return best;
}

BridgeServer::BridgeServer(std::vector<std::string> allowed_origins, CPlugraCtrl::Options options)
    : allowed_(std::move(allowed_origins)),
      options_(std::move(options)),
      ws_(QStringLiteral("plugra-host"), QWebSocketServer::NonSecureMode) {
    ws_.setMaxPendingConnections(16);
    connect(&tcp_, &QTcpServer::newConnection, this, [this] { on_tcp_connection(); });
    connect(&ws_, &QWebSocketServer::newConnection, this, [this] { on_websocket(); });
}

BridgeServer::~BridgeServer() {
    for (auto& [socket, s] : sessions_) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    sessions_.clear();
    for (auto& ctrl : leaving_) {
        ctrl->set_idle_hook(nullptr);
        ctrl->ReleaseRec();
    }
    leaving_.clear();
}

bool BridgeServer::listen(uint16_t port) { return tcp_.listen(QHostAddress::LocalHost, port); }
uint16_t BridgeServer::port() const { return tcp_.serverPort(); }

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

void BridgeServer::on_head_bytes(QTcpSocket* socket) {
    const QByteArray bytes = socket->peek(qint64(kMaxHead));
    std::string host, origin;
    switch (read_head(std::string_view(bytes.constData(), size_t(bytes.size())), &host, &origin)) {
        case HeadState::Incomplete:
            return;
        case HeadState::Bad:
            refuse(socket, "400 Bad Request");
            return;
        case HeadState::Complete:
            break;
    }
    const std::string why = check_handshake(host, origin, allowed_);
    if (!why.empty()) {
        refuse(socket, "403 Forbidden");
        return;
    }
    socket->disconnect(this);
    socket->setProperty("plugra_handed", true);
    ws_.handleConnection(socket);
    // The head is already buffered: let the WebSocket layer read it.
    QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

void BridgeServer::on_websocket() {
    while (QWebSocket* socket = ws_.nextPendingConnection()) {
        socket->setMaxAllowedIncomingMessageSize(kMaxWireMessage);
        socket->setMaxAllowedIncomingFrameSize(kMaxWireMessage);
        Session& s = sessions_[socket];
        s.order = next_order_++;
        trace(s.order, "connected");
        s.ctrl = std::make_unique<CPlugraCtrl>(options_);
        QWidget* w = s.ctrl->widget();
        w->setWindowTitle(QStringLiteral("Plugra"));
        w->resize(640, 480);
        w->move(place_for(w));
        w->show();
        s.ctrl->set_event_sink([socket](const DispEvent& ev, const Variant& arg) {
            socket->sendTextMessage(QString::fromStdString(write_event(ev, arg)));
        });
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { on_message(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray&) { on_message(socket, std::nullopt); });
        connect(socket, &QWebSocket::disconnected, this,
                [this, socket] { on_disconnected(socket); });
        socket->sendTextMessage(QString::fromStdString(write_hello()));
    }
}

// A page's connection closes when its tab closes or the page is navigated away or reloaded
// (plugra.js closes it when the page hides, also when the browser keeps the page in its
// back/forward cache): every way ends its control here.
void BridgeServer::on_disconnected(QWebSocket* socket) {
    auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    std::unique_ptr<CPlugraCtrl> ctrl = std::move(it->second.ctrl);
    const uint64_t page = it->second.order;
    sessions_.erase(it);
    socket->deleteLater();
    trace(page, "left (its connection closed)");
    if (ctrl) retire(std::move(ctrl), page);
}

// The page may leave inside a nested loop of its control (a member that shows the folder
// picker, a full-screen view): destroying the control there would pull its frames from under
// the loop. The control is kept until it is idle, then released from the event loop.
void BridgeServer::retire(std::unique_ptr<CPlugraCtrl> ctrl, uint64_t page) {
    CPlugraCtrl* c = ctrl.get();
    c->set_event_sink(nullptr);  // the page is gone
    leaving_.push_back(std::move(ctrl));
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
                           [c](const std::unique_ptr<CPlugraCtrl>& p) { return p.get() == c; });
    if (it == leaving_.end() || c->Busy()) return;  // its idle hook comes back
    std::unique_ptr<CPlugraCtrl> ctrl = std::move(*it);
    leaving_.erase(it);
    ctrl->set_idle_hook(nullptr);
    // Its plays stop; its recordings end and take their final names.
    ctrl->ReleaseRec();
    ctrl.reset();
    trace(page, "its control ended: plays stopped, recordings finished, window closed");
}

// A member may run a nested loop (the folder picker): run inside the socket's own message
// signal, it would keep the socket from reading on, and a page that closes its connection (as
// a browser does for a page that hides) would not be heard until the picker closed. So the
// messages wait in the page's inbox and are served from the event loop, one at a time and in
// order (a message that comes while its page's member runs waits for it).
void BridgeServer::on_message(QWebSocket* socket, std::optional<QString> text) {
    auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    Session& s = it->second;
    const size_t chars = text ? size_t(text->size()) : 0;
    // The member's loop may run for minutes; what the page sends meanwhile waits, up to the
    // bound (when nothing of the page runs, the inbox empties at the loop's next turn).
    if (s.serving &&
        (s.inbox.size() >= kMaxWaiting || s.waiting_chars + chars > kMaxWaitingChars)) {
        std::optional<int64_t> id;
        if (text) {
            const QByteArray utf8 = text->toUtf8();
            id = read_request(std::string_view(utf8.constData(), size_t(utf8.size()))).id;
        }
        socket->sendTextMessage(QString::fromStdString(
            write_error(id, "too many requests wait for this page's call that is still running")));
        return;
    }
    s.waiting_chars += chars;
    s.inbox.push_back(std::move(text));
    if (s.inbox.size() == 1 && !s.serving) {
        const uint64_t page = s.order;
        QTimer::singleShot(0, this, [this, socket, page] { serve(socket, page); });
    }
}

// `page` tells the session from a later one whose socket took the same address.
void BridgeServer::serve(QWebSocket* socket, uint64_t page) {
    for (;;) {
        auto it = sessions_.find(socket);
        if (it == sessions_.end() || it->second.order != page || it->second.serving ||
            it->second.inbox.empty())
            return;
        Session& s = it->second;
        const std::optional<QString> text = std::move(s.inbox.front());
        s.inbox.pop_front();
        s.waiting_chars -= text ? size_t(text->size()) : 0;
        s.serving = true;
        // The page may leave while the member runs: its control is then retired (it lives on
        // until it is idle) and its session gone.
        CPlugraCtrl* ctrl = s.ctrl.get();
        const std::string answer =
            text ? answer_request(ctrl, *text)
                 : write_error(std::nullopt, "binary messages are not served");
        it = sessions_.find(socket);
        if (it == sessions_.end() || it->second.order != page) return;
        it->second.serving = false;
        socket->sendTextMessage(QString::fromStdString(answer));
    }
}

std::string BridgeServer::answer_request(CPlugraCtrl* ctrl, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    ReadResult r = read_request(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!r.request) return write_error(r.id, r.error);
    Variant result;
    // The sink may push events while the member runs; the answer follows them.
    std::string err = ctrl->Invoke(*r.request->member, r.request->args, &result);
    return err.empty() ? write_result(r.request->id, result) : write_error(r.request->id, err);
}

}  // namespace plugra::bridge
