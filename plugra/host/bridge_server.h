// The host's WebSocket server: listens on 127.0.0.1 only, checks each handshake
// (bridge_handshake.h), answers it itself and reads the page's frames (bridge_socket.h), and
// serves one control per page connection, up to the bounds below. Requests of a page are
// answered in order, served from the event loop one at a time; a member may answer later (the
// folder picker runs without a loop of its own and answers when it closes), and the page's
// requests wait for it, bounded (below); those still waiting when the page leaves are dropped
// with it. The control's events are pushed to the page that owns it. A page that leaves (its
// connection closes, or plugra.js closes it as the page hides) has its control's modal windows
// closed (the folder picker, a full-screen view) and the control destroyed once nothing of it
// runs (never inside a full-screen view's loop); the other pages are served on. Everything
// runs on the GUI thread.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTcpServer>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugra_ctrl.h"

class QTcpSocket;

namespace plugra::bridge {

// Where a new window of `size` goes on `screen` so that it covers none of `taken` (the windows
// there, in the order they were shown: each lies over those before it): the highest, then
// leftmost, of the screen's corner and the places beside and below the taken windows where it
// fits whole. When there is no such place, the place on the screen that leaves the most of the
// window that keeps least of its picture in view (a window's picture is what lies inside the
// desktop's `frame` around it, and what the windows over it cover together is out of view), so
// that every window keeps part of its picture where the screen allows it (the least of the
// pictures covered in all decides between equals).
QPoint place_window(const QRect& screen, const QSize& size, const std::vector<QRect>& taken,
                    const QMargins& frame = {});

class BridgeSocket;

class BridgeServer : public QObject {
public:
    // While a member of a page has not answered (the folder picker is open), at most this many
    // of the page's messages, and this many characters of their text, wait for it; one more is
    // refused at once, out of turn (its answer has its id), so a page that floods meanwhile
    // cannot make the host hold more.
    static constexpr size_t kMaxWaiting = 256;
    static constexpr size_t kMaxWaitingChars = 1024 * 1024;
    // Each control has a window and its memory: at most this many serve the pages of one origin,
    // and this many in all (a control whose page left counts until it has ended). A handshake
    // past either is refused (503, with the reason, which plugra.js gives the page); the pages
    // already open are served on.
    static constexpr size_t kMaxPerOrigin = 8;
    static constexpr size_t kMaxControls = 32;
    // One program holds at most this many of the pages in all, whatever origins its pages name:
    // a quarter of the bound, one site's worth, stays for the pages of other programs. A
    // program is a process at the other end of the connections (a browser's pages of every
    // site come from its one network process), or a user whose processes the host cannot look
    // into. A handshake past it is refused as past the other bounds.
    static constexpr size_t kMaxPerProgram = kMaxControls - kMaxPerOrigin;
    // Connections whose request head has not been answered yet (each for at most 10 s), so that
    // connections alone cannot take the host's descriptors; one program holds at most three
    // quarters of them. What the waiting connections have sent is read before one goes (a head
    // that came is answered). A connection waits for its head for a grace at least: past the
    // bound, the oldest that waited longer goes (past its program's share, the oldest of its
    // program), and when every one is within its grace the new connection is refused at once.
    // So a flood of connections neither pushes out a page whose head is on its way nor keeps
    // another program's page out.
    static constexpr size_t kMaxHandshakes = 16;
    static constexpr size_t kMaxHandshakesPerProgram = kMaxHandshakes - kMaxHandshakes / 4;
    static constexpr std::chrono::milliseconds kHeadGrace{250};
    // Bytes sent to a page that wait for it to read them (beyond what the system's socket
    // holds); a page that leaves more unread has its connection closed and its control ended,
    // as when it leaves, so a page that never reads cannot make the host hold more.
    static constexpr size_t kMaxUnsent = 4 * 1024 * 1024;

    BridgeServer(std::vector<std::string> allowed_origins, CPlugraCtrl::Options options);
    ~BridgeServer() override;

    // Port 0: any free port. False when 127.0.0.1:port cannot be had.
    bool listen(uint16_t port);
    uint16_t port() const;
    size_t connections() const { return sessions_.size(); }
    // Controls whose page left, not yet destroyed (one is kept while its member call or a
    // full-screen view of it still runs).
    size_t leaving() const { return leaving_.size(); }
    // Connections whose request head has not been answered yet.
    size_t handshakes() const { return handshakes_.size(); }
    // The most bytes that wait for one page to read them.
    size_t most_unsent() const;
    // The control of the oldest open connection, or null (for tests and screenshots).
    CPlugraCtrl* first_control() const;

    // The program at the other end of a connection: its process id, -2 - uid for a user whose
    // process the host cannot look into, -1 when no process holds the other end.
    using Program = int64_t;
    // Who holds the other end of the connection on `descriptor` (net::local_peer, the
    // programs of the other connections looked into first); the clock of the heads' grace.
    // Tests replace them.
    using ProgramOf =
        std::function<Program(qintptr descriptor, const std::vector<Program>& likely)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void set_program_of(ProgramOf program_of) { program_of_ = std::move(program_of); }
    void set_clock(Clock clock) { clock_ = std::move(clock); }

private:
    struct Session;
    struct Waiting;
    void on_tcp_connection();
    // A new connection waits for its head, unless the bounds of waiting connections refuse it.
    void wait_for_head(QTcpSocket* socket);
    void on_head_bytes(QTcpSocket* socket);
    // The connection no longer waits for its head.
    void forget_head(QTcpSocket* socket);
    // Its program, looked up once.
    Program program(Waiting& w);
    // Why a page of `origin` (normal form) of `program` gets no control now ("" when it may
    // have one).
    std::string no_room(const std::string& origin, Program program) const;
    void open_session(QTcpSocket* tcp, const std::string& origin, Program program);
    // A text message, or a binary one (nullopt).
    void on_message(BridgeSocket* socket, std::optional<QString> text);
    // `page` tells the session from a later one whose socket took the same address.
    Session* find(BridgeSocket* socket, uint64_t page);
    void serve(BridgeSocket* socket, uint64_t page);
    // The answer of the page's request that was served; the next one is served after it.
    void answer(BridgeSocket* socket, uint64_t page, const std::string& text);
    // `why`: "" when the page closed its connection, or why the host closed it.
    void on_closed(BridgeSocket* socket, const std::string& why);
    QPoint place_for(QWidget* window) const;
    // A control whose page left: its modal windows are closed and it is destroyed once
    // nothing of it runs any more (never inside its own member call or modal loop).
    void retire(std::unique_ptr<CPlugraCtrl> ctrl, std::string origin, Program program,
                uint64_t page);
    void finish(CPlugraCtrl* ctrl, uint64_t page);

    std::vector<std::string> allowed_;
    CPlugraCtrl::Options options_;
    QTcpServer tcp_;
    bool taking_ = false;  // the pending connections are to be taken from the loop
    ProgramOf program_of_;
    std::deque<Program> recent_;  // the programs found last, the latest first
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    struct Waiting {
        QTcpSocket* socket = nullptr;
        std::chrono::steady_clock::time_point since;  // when the host took the connection
        std::optional<Program> program;               // looked up when a bound needs it
    };
    // Connections whose head is not answered yet, the oldest first.
    std::deque<Waiting> handshakes_;
    struct Session {
        std::unique_ptr<CPlugraCtrl> ctrl;
        std::string origin;  // the page's, in normal form
        Program program = -1;
        uint64_t order = 0;  // the page's number, from 0 in the order the pages connected
        std::deque<std::optional<QString>> inbox;  // messages not yet served, in order
        size_t waiting_chars = 0;                  // of the texts in the inbox
        bool serving = false;                      // a request of this page is not answered yet
    };
    std::map<BridgeSocket*, Session> sessions_;
    struct Leaving {
        std::unique_ptr<CPlugraCtrl> ctrl;
        std::string origin;
        Program program = -1;
    };
    std::vector<Leaving> leaving_;
    uint64_t next_order_ = 0;
};

}  // namespace plugra::bridge
