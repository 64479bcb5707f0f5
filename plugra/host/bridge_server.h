// The host's WebSocket server: listens on 127.0.0.1 only, checks each handshake
// (bridge_handshake.h) before the WebSocket layer sees it, and serves one control per page
// connection. Requests of a page are answered in order, served from the event loop (never
// inside the socket's own signal, so that a member's nested loop does not keep the page's
// close from being read); those that wait for a member's nested loop are bounded (below), and
// those still waiting when the page leaves are dropped with it. The control's events are
// pushed to the page that owns it. A page
// that leaves (its connection closes, or plugra.js closes it as the page hides) while its
// control is in a
// member call or shows a modal window (the folder picker, a full-screen view) has the modal
// closed and the control destroyed once the loop has unwound; the other pages are served on.
// Everything runs on the GUI thread.
#pragma once

#include <QObject>
#include <QRect>
#include <QTcpServer>
#include <QWebSocketServer>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugra_ctrl.h"

class QTcpSocket;
class QWebSocket;

namespace plugra::bridge {

// Where a new window of `size` goes on `screen` so that it covers none of `taken`: the
// highest, then leftmost, of the screen's corner and the places beside and below the taken
// windows where it fits whole. When there is no such place, the one that covers the least.
QPoint place_window(const QRect& screen, const QSize& size, const std::vector<QRect>& taken);

class BridgeServer : public QObject {
public:
    // While a member of a page runs a nested loop (the folder picker), at most this many of
    // the page's messages, and this many characters of their text, wait for it; one more is
    // refused at once, out of turn (its answer has its id), so a page that floods meanwhile
    // cannot make the host hold more.
    static constexpr size_t kMaxWaiting = 256;
    static constexpr size_t kMaxWaitingChars = 1024 * 1024;

    BridgeServer(std::vector<std::string> allowed_origins, CPlugraCtrl::Options options);
    ~BridgeServer() override;

    // Port 0: any free port. False when 127.0.0.1:port cannot be had.
    bool listen(uint16_t port);
    uint16_t port() const;
    size_t connections() const { return sessions_.size(); }
    // Controls whose page left, not yet destroyed (one is kept while its member call or a
    // modal window of it still runs).
    size_t leaving() const { return leaving_.size(); }
    // The control of the oldest open connection, or null (for tests and screenshots).
    CPlugraCtrl* first_control() const;

private:
    void on_tcp_connection();
    void on_head_bytes(QTcpSocket* socket);
    void on_websocket();
    // A text message, or a binary one (nullopt).
    void on_message(QWebSocket* socket, std::optional<QString> text);
    void serve(QWebSocket* socket, uint64_t page);
    static std::string answer_request(CPlugraCtrl* ctrl, const QString& text);
    void on_disconnected(QWebSocket* socket);
    QPoint place_for(QWidget* window) const;
    // A control whose page left: its modal windows are closed and it is destroyed once
    // nothing of it runs any more (never inside its own member call or modal loop).
    void retire(std::unique_ptr<CPlugraCtrl> ctrl, uint64_t page);
    void finish(CPlugraCtrl* ctrl, uint64_t page);

    std::vector<std::string> allowed_;
    CPlugraCtrl::Options options_;
    QTcpServer tcp_;
    QWebSocketServer ws_;
    struct Session {
        std::unique_ptr<CPlugraCtrl> ctrl;
        uint64_t order = 0;  // the page's number, from 0 in the order the pages connected
        std::deque<std::optional<QString>> inbox;  // messages not yet served, in order
        size_t waiting_chars = 0;                  // of the texts in the inbox
        bool serving = false;  // a member of this page runs (maybe in a nested loop)
    };
    std::map<QWebSocket*, Session> sessions_;
    std::vector<std::unique_ptr<CPlugraCtrl>> leaving_;
    uint64_t next_order_ = 0;
};

}  // namespace plugra::bridge
