// One page's WebSocket over its TCP connection, once the host has answered its handshake
// (101): the page's frames are read and checked (bridge_frame.h) before a message is handed
// on; a frame that breaks the protocol closes the connection with the code the protocol gives
// (an unmasked frame: 1002). A ping is answered, the page's close frame is answered and the
// connection closed; the TCP connection never outlives the close by more than 2 s. What the
// host sends waits in the socket until the page reads it: past `max_unsent` bytes waiting, the
// page is taken to read no more and its connection is ended, so a page that never reads cannot
// make the host hold more.
// GUI thread; the callbacks may delete the socket (deleteLater) or abort it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "bridge_frame.h"

class QTcpSocket;

namespace plugra::bridge {

class BridgeSocket : public QObject {
public:
    // Takes `tcp` (made its child); what the page sent after its head is read as frames. A
    // connection that lives on alone until its close frame is out goes back to `tcp`'s parent
    // (the listener), so it goes with the listener at the latest.
    BridgeSocket(QTcpSocket* tcp, size_t max_message, size_t max_unsent);

    // A text message, or nullopt for a binary one.
    std::function<void(std::optional<QString>)> on_message;
    // Once: the page closed, its frames failed the connection, or the connection dropped (`why`
    // is empty); or the page left more than `max_unsent` bytes unread (`why` says so). The last
    // comes from the event loop, since the send that found it may run inside the page's own
    // control (an event).
    std::function<void(const std::string& why)> on_closed;

    void send_text(const QString& text);
    // Ends the connection at once (no close handshake); on_closed is not called.
    void abort();
    // Bytes sent that the page has not taken yet, beyond what the system's socket holds.
    size_t unsent() const;

private:
    void read();
    void send_frame(const std::string& frame);
    // The host's close frame, then the connection's end.
    void close_with(const std::string& frame);
    void end();

    QTcpSocket* tcp_;
    QPointer<QObject> home_;  // tcp_'s parent before it was taken
    FrameReader reader_;
    const size_t max_unsent_;
    bool ended_ = false;
};

}  // namespace plugra::bridge
