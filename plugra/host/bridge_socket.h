// One page's WebSocket over its TCP connection, once the host has answered its handshake
// (101): the page's frames are read and checked (bridge_frame.h) before a message is handed
// on; a frame that breaks the protocol closes the connection with the code the protocol gives
// (an unmasked frame: 1002). A ping is answered, the page's close frame is answered and the
// connection closed; the TCP connection never outlives the close by more than 2 s.
// GUI thread; the callbacks may delete the socket (deleteLater) or abort it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "bridge_frame.h"

class QTcpSocket;

namespace plugra::bridge {

class BridgeSocket : public QObject {
public:
    // Takes `tcp` (made its child); what the page sent after its head is read as frames.
    BridgeSocket(QTcpSocket* tcp, size_t max_message);

    // A text message, or nullopt for a binary one.
    std::function<void(std::optional<QString>)> on_message;
    // Once: the page closed, its frames failed the connection, or the connection dropped.
    std::function<void()> on_closed;

    void send_text(const QString& text);
    // Ends the connection at once (no close handshake); on_closed is not called.
    void abort();

private:
    void read();
    // The host's close frame, then the connection's end.
    void close_with(const std::string& frame);
    void end();

    QTcpSocket* tcp_;
    FrameReader reader_;
    bool ended_ = false;
};

}  // namespace plugra::bridge
