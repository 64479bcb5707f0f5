#include "bridge_server.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWidget>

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
                [this, socket](const QString& text) { on_text(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [socket](const QByteArray&) {
            socket->sendTextMessage(QString::fromStdString(
                write_error(std::nullopt, "binary messages are not served")));
        });
        connect(socket, &QWebSocket::disconnected, this,
                [this, socket] { on_disconnected(socket); });
        socket->sendTextMessage(QString::fromStdString(write_hello()));
    }
}

void BridgeServer::on_disconnected(QWebSocket* socket) {
    auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    std::unique_ptr<CPlugraCtrl> ctrl = std::move(it->second.ctrl);
    sessions_.erase(it);
    socket->deleteLater();
    if (ctrl) retire(std::move(ctrl));
}

// The page may leave inside a nested loop of its control (a member that shows the folder
// picker, a full-screen view): destroying the control there would pull its frames from under
// the loop. The control is kept until it is idle, then released from the event loop.
void BridgeServer::retire(std::unique_ptr<CPlugraCtrl> ctrl) {
    CPlugraCtrl* c = ctrl.get();
    c->set_event_sink(nullptr);  // the page is gone
    leaving_.push_back(std::move(ctrl));
    c->set_idle_hook([this, c] { QTimer::singleShot(0, this, [this, c] { finish(c); }); });
    c->CloseModals();
    QTimer::singleShot(0, this, [this, c] { finish(c); });
}

void BridgeServer::finish(CPlugraCtrl* c) {
    auto it = std::find_if(leaving_.begin(), leaving_.end(),
                           [c](const std::unique_ptr<CPlugraCtrl>& p) { return p.get() == c; });
    if (it == leaving_.end() || c->Busy()) return;  // its idle hook comes back
    std::unique_ptr<CPlugraCtrl> ctrl = std::move(*it);
    leaving_.erase(it);
    ctrl->set_idle_hook(nullptr);
    ctrl->ReleaseRec();
}

void BridgeServer::on_text(QWebSocket* socket, const QString& text) {
    auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    const QByteArray utf8 = text.toUtf8();
    ReadResult r = read_request(std::string_view(utf8.constData(), size_t(utf8.size())));
    std::string answer;
    if (!r.request) {
        answer = write_error(r.id, r.error);
    } else {
        Variant result;
        // The sink may push events while the member runs; the answer follows them.
        std::string err = it->second.ctrl->Invoke(*r.request->member, r.request->args, &result);
        answer =
            err.empty() ? write_result(r.request->id, result) : write_error(r.request->id, err);
    }
    if (sessions_.count(socket)) socket->sendTextMessage(QString::fromStdString(answer));
}

}  // namespace plugra::bridge
