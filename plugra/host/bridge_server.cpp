#include "bridge_server.h"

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
}

bool BridgeServer::listen(uint16_t port) { return tcp_.listen(QHostAddress::LocalHost, port); }
uint16_t BridgeServer::port() const { return tcp_.serverPort(); }

CPlugraCtrl* BridgeServer::first_control() const {
    const Session* first = nullptr;
    for (const auto& [socket, s] : sessions_)
        if (!first || s.order < first->order) first = &s;
    return first ? first->ctrl.get() : nullptr;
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
        socket->setMaxAllowedIncomingMessageSize(kMaxMessage);
        socket->setMaxAllowedIncomingFrameSize(kMaxMessage);
        Session& s = sessions_[socket];
        s.order = next_order_++;
        s.ctrl = std::make_unique<CPlugraCtrl>(options_);
        s.ctrl->widget()->setWindowTitle(QStringLiteral("Plugra"));
        s.ctrl->widget()->resize(640, 480);
        s.ctrl->widget()->show();
        s.ctrl->set_event_sink([socket](const DispEvent& ev, const Variant& arg) {
            socket->sendTextMessage(QString::fromStdString(write_event(ev, arg)));
        });
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { on_text(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [socket](const QByteArray&) {
            socket->sendTextMessage(QString::fromStdString(
                write_error(std::nullopt, "binary messages are not served")));
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            auto it = sessions_.find(socket);
            if (it == sessions_.end()) return;
            std::unique_ptr<CPlugraCtrl> ctrl = std::move(it->second.ctrl);
            sessions_.erase(it);
            if (ctrl) ctrl->ReleaseRec();
            socket->deleteLater();
        });
        socket->sendTextMessage(QString::fromStdString(write_hello()));
    }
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
