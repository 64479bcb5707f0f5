// The host's WebSocket server: listens on 127.0.0.1 only, checks each handshake
// (bridge_handshake.h) before the WebSocket layer sees it, and serves one control per page
// connection. Requests of a page are answered in order; the control's events are pushed to
// the page that owns it. Everything runs on the GUI thread.
#pragma once

#include <QObject>
#include <QTcpServer>
#include <QWebSocketServer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugra_ctrl.h"

class QTcpSocket;
class QWebSocket;

namespace plugra::bridge {

class BridgeServer : public QObject {
public:
    BridgeServer(std::vector<std::string> allowed_origins, CPlugraCtrl::Options options);
    ~BridgeServer() override;

    // Port 0: any free port. False when 127.0.0.1:port cannot be had.
    bool listen(uint16_t port);
    uint16_t port() const;
    size_t connections() const { return sessions_.size(); }
    // The control of the oldest open connection, or null (for tests and screenshots).
    CPlugraCtrl* first_control() const;

private:
    void on_tcp_connection();
    void on_head_bytes(QTcpSocket* socket);
    void on_websocket();
    void on_text(QWebSocket* socket, const QString& text);

    std::vector<std::string> allowed_;
    CPlugraCtrl::Options options_;
    QTcpServer tcp_;
    QWebSocketServer ws_;
    struct Session {
        std::unique_ptr<CPlugraCtrl> ctrl;
        uint64_t order = 0;
    };
    std::map<QWebSocket*, Session> sessions_;
    uint64_t next_order_ = 0;
};

}  // namespace plugra::bridge
