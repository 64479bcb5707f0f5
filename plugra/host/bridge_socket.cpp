#include "bridge_socket.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace plugra::bridge {

namespace {

constexpr int kCloseWaitMs = 2000;

}  // namespace

BridgeSocket::BridgeSocket(QTcpSocket* tcp, size_t max_message, size_t max_unsent)
    : tcp_(tcp), home_(tcp->parent()), reader_(max_message), max_unsent_(max_unsent) {
    tcp_->setParent(this);
    connect(tcp_, &QTcpSocket::readyRead, this, [this] { read(); });
    connect(tcp_, &QTcpSocket::disconnected, this, [this] { end(); });
    // Bytes that came with the head are read once the caller has set the callbacks.
    if (tcp_->bytesAvailable() > 0) QTimer::singleShot(0, this, [this] { read(); });
}

void BridgeSocket::send_text(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    send_frame(server_frame(kOpText, std::string_view(utf8.constData(), size_t(utf8.size()))));
}

void BridgeSocket::send_frame(const std::string& frame) {
    if (ended_ || !tcp_) return;
    const size_t waiting = unsent();
    if (waiting + frame.size() <= max_unsent_) {
        tcp_->write(frame.data(), qint64(frame.size()));
        return;
    }
    // The page reads nothing of what waits: its connection ends, and what waits goes with it.
    ended_ = true;
    tcp_->disconnect(this);
    tcp_->abort();
    const std::string why = "left " + std::to_string(waiting) +
                            " bytes unread, the most the host holds for a page: its connection "
                            "was closed";
    QTimer::singleShot(0, this, [this, why] {
        if (on_closed) on_closed(why);
    });
}

size_t BridgeSocket::unsent() const { return tcp_ ? size_t(tcp_->bytesToWrite()) : 0; }

void BridgeSocket::abort() {
    ended_ = true;
    if (!tcp_) return;  // closing already
    tcp_->disconnect(this);
    tcp_->abort();
}

void BridgeSocket::read() {
    QPointer<BridgeSocket> alive(this);
    while (alive && !ended_ && tcp_ && tcp_->bytesAvailable() > 0) {
        const QByteArray bytes = tcp_->read(64 * 1024);
        reader_.feed(std::string_view(bytes.constData(), size_t(bytes.size())));
        for (;;) {
            if (ended_) return;
            FrameEvent e = reader_.next();
            switch (e.kind) {
                case FrameEvent::More:
                    break;
                case FrameEvent::Text:
                case FrameEvent::Binary:
                    if (on_message)
                        on_message(e.kind == FrameEvent::Text
                                       ? std::optional<QString>(QString::fromUtf8(
                                             e.payload.data(), qsizetype(e.payload.size())))
                                       : std::nullopt);
                    if (!alive || ended_) return;
                    continue;
                case FrameEvent::Ping:
                    send_frame(server_frame(kOpPong, e.payload));
                    continue;
                case FrameEvent::Pong:
                    continue;
                case FrameEvent::Close:
                    // The page's code is answered (RFC 6455 5.5.1); a close without one, normally.
                    close_with(close_frame(e.code == kCloseNoCode ? kCloseNormal : e.code, ""));
                    return;
                case FrameEvent::Fail:
                    close_with(close_frame(e.code, e.why));
                    return;
            }
            break;
        }
    }
}

void BridgeSocket::close_with(const std::string& frame) {
    // The connection lives on without this socket until the close frame is out (this socket
    // may go first), under the listener: a host that ends meanwhile ends it too.
    QTcpSocket* tcp = std::exchange(tcp_, nullptr);
    tcp->disconnect(this);
    tcp->setParent(home_.data());
    connect(tcp, &QTcpSocket::disconnected, tcp, &QObject::deleteLater);
    QTimer::singleShot(kCloseWaitMs, tcp, [tcp] {
        tcp->abort();
        tcp->deleteLater();
    });
    tcp->write(QByteArray::fromStdString(frame));
    tcp->disconnectFromHost();
    end();
}

void BridgeSocket::end() {
    if (ended_) return;
    ended_ = true;
    if (on_closed) on_closed({});
}

}  // namespace plugra::bridge
