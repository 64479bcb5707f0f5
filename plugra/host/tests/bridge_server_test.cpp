// The bridge served for real on 127.0.0.1: handshakes refused before any control exists,
// and a page's requests (good and bad) answered over a WebSocket, the control unharmed.
#include "bridge_server.h"

#include "base/log_sink.h"
#include "bridge_message.h"
#include "bridge_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <fstream>
#include <sstream>

namespace {

using plugra::bridge::BridgeServer;
using plugra::bridge::BridgeSocket;

QApplication& app() {
    static int argc = 1;
    static char name[] = "plugra_host_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        // A screen of a desktop's size, where several control windows fit side by side.
        const std::string config = std::filesystem::temp_directory_path().string() +
                                   "/plugra_host_screen_" + std::to_string(getpid()) + ".json";
        std::ofstream(config) << R"({"screens":[{"name":"wide","x":0,"y":0,"width":1920,)"
                              << R"("height":1080,"logicalDpi":96,"logicalBaseDpi":96}]})";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
        auto* made = new QApplication(argc, argv);
        std::filesystem::remove(config);  // read by the platform's start, not needed after
        return made;
    }();
    return *a;
}

template <class F>
bool wait_for(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

Json::Value parse(const QString& text) {
    Json::Value v;
    std::istringstream(text.toStdString()) >> v;
    return v;
}

class BridgeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        folder =
            std::filesystem::temp_directory_path() / ("plugra_host_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        Serve({"http://127.0.0.1:8080"});
    }
    // A server for pages of `origins`. The test's connections all come from this process: each
    // is a program of its own, unless the test names its program in `programs` (by the
    // connection's port on the test's side) before the host looks it up.
    void Serve(std::vector<std::string> origins) {
        CPlugraCtrl::Options o;
        o.settings_folder = folder.string();
        server = std::make_unique<BridgeServer>(std::move(origins), o);
        server->set_program_of([this](qintptr fd, const std::vector<BridgeServer::Program>&) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &len);
            const auto it = programs.find(ntohs(peer.sin_port));
            return it != programs.end() ? it->second
                                        : BridgeServer::Program(1000000 + ntohs(peer.sin_port));
        });
        ASSERT_TRUE(server->listen(0));
    }
    void TearDown() override {
        server.reset();
        std::filesystem::remove_all(folder);
    }
    // Sends a raw handshake and gives the status line of the answer.
    std::string raw_handshake(const std::string& host, const std::string& origin) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, server->port());
        EXPECT_TRUE(wait_for([&] { return s.state() == QAbstractSocket::ConnectedState; }));
        std::string req = "GET / HTTP/1.1\r\nHost: " + host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
        if (!origin.empty()) req += "Origin: " + origin + "\r\n";
        req += "\r\n";
        s.write(req.data(), qint64(req.size()));
        wait_for([&] { return s.canReadLine(); });
        return s.readLine().trimmed().toStdString();
    }
    std::filesystem::path folder;
    std::unique_ptr<BridgeServer> server;
    std::map<uint16_t, BridgeServer::Program> programs;
};

TEST_F(BridgeServerTest, HandshakesRefusedBeforeAnyControl) {
    struct Case {
        const char* host;
        const char* origin;
        const char* status;
    } cases[] = {
        {"evil.example", "http://127.0.0.1:8080", "HTTP/1.1 403 Forbidden"},
        {"127.0.0.1", "http://evil.example", "HTTP/1.1 403 Forbidden"},
        {"127.0.0.1", "", "HTTP/1.1 403 Forbidden"},
        {"127.0.0.1", "http://127.0.0.1:8080", "HTTP/1.1 101 Switching Protocols"},
    };
    for (const Case& c : cases) {
        const std::string port = ":" + std::to_string(server->port());
        EXPECT_EQ(raw_handshake(c.host + port, c.origin), c.status) << c.host << " " << c.origin;
    }
    // Only the allowed one got a control.
    EXPECT_TRUE(wait_for([&] { return server->connections() <= 1; }));
}

TEST_F(BridgeServerTest, PageCallsAndErrorsLeaveTheControlWhole) {
    QWebSocket page(QStringLiteral("http://127.0.0.1:8080"));
    std::vector<Json::Value> got;
    QObject::connect(&page, &QWebSocket::textMessageReceived,
                     [&](const QString& t) { got.push_back(parse(t)); });
    page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server->port())));
    ASSERT_TRUE(wait_for([&] { return !got.empty(); }));
    ASSERT_TRUE(got[0].isMember("hello"));
    EXPECT_EQ(server->connections(), 1u);

    // Each request with the answer expected ("error" or the result as JSON text).
    struct Case {
        const char* request;
        const char* field;
        const char* value;
    } cases[] = {
        {R"({"id":1,"call":"GetVersion"})", "result", R"("1.0.0.1")"},
        {"not json", "error", R"("malformed message: a JSON object is expected")"},
        {R"({"id":2,"call":"NoSuchMember"})", "error", R"("unknown member NoSuchMember")"},
        {R"({"id":3,"call":"IsUpdateOcx","args":[1]})", "error",
         R"("IsUpdateOcx expects 4 arguments, got 1")"},
        {R"({"id":4,"call":"SelectType","args":["3"]})", "error",
         R"("argument 1 of SelectType must be I4")"},
        {R"({"id":5,"call":"StopSearch"})", "result", "null"},
        {R"({"id":6,"call":4,"args":[1,0,0,2]})", "result", "1"},
        {R"({"id":7,"put":"PassWord","value":"secret"})", "result", "null"},
        {R"({"id":8,"get":"PassWord"})", "result", R"("")"},
        {R"({"id":9,"put":"User","value":"\u7ba1\u7406"})", "result", "null"},
        {R"({"id":10,"get":1})", "result", R"("管理")"},
        {R"({"id":11,"call":"InitModule","args":[0]})", "result", "true"},
        {R"({"id":12,"call":"Test"})", "result", "0"},
    };
    for (const Case& c : cases) {
        const size_t before = got.size();
        page.sendTextMessage(QString::fromUtf8(c.request));
        ASSERT_TRUE(wait_for([&] { return got.size() > before; })) << c.request;
        const Json::Value& a = got.back();
        ASSERT_TRUE(a.isMember(c.field)) << c.request;
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        w["emitUTF8"] = true;
        EXPECT_EQ(Json::writeString(w, a[c.field]), c.value) << c.request;
    }

    // A message past the length limit is answered with an error and the connection stays.
    for (size_t n : {plugra::bridge::kMaxMessage + 1, size_t(300 * 1024)}) {
        const std::string head = R"({"id":30,"call":"SetAutoPlayUser","args":[")", tail = "\"]}";
        const std::string text = head + std::string(n - head.size() - tail.size(), 'a') + tail;
        const size_t before = got.size();
        page.sendTextMessage(QString::fromStdString(text));
        ASSERT_TRUE(wait_for([&] { return got.size() > before; })) << n;
        EXPECT_EQ(got.back()["id"].asInt(), 30) << n;
        EXPECT_EQ(got.back()["error"].asString(), "message too long") << n;
        page.sendTextMessage(R"({"id":31,"call":"Test"})");
        ASSERT_TRUE(wait_for([&] { return got.size() > before + 1; })) << n;
        EXPECT_EQ(got.back()["result"].asInt(), 0) << n;
    }
    EXPECT_EQ(server->connections(), 1u);

    // A size from the page resizes the control's window; the page hears of it.
    got.clear();
    page.sendTextMessage(R"({"id":20,"call":"SetControlWidthAndHeight","args":[318,240]})");
    ASSERT_TRUE(wait_for([&] {
        for (const auto& m : got)
            if (m["event"].asString() == "SetWidthAndHeight") return true;
        return false;
    }));
    EXPECT_EQ(server->first_control()->widget()->width(), 320);

    // Closing the page releases its control.
    page.close();
    EXPECT_TRUE(wait_for([&] { return server->connections() == 0; }));
}

// A page that leaves while its control shows a modal window (a full-screen view, the folder
// picker of BrowseDir) has the window closed; its control is destroyed once the modal's loop
// has returned, and the host serves the other pages on.
TEST_F(BridgeServerTest, PageLeavingDuringAModalLeavesTheHostServing) {
    plugra::plugra_use_main_dlg(std::string(SUITE_SOURCE_DIR) + "/data/plugra");
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(server->port()));
    auto page = [&] {
        auto p = std::make_unique<QWebSocket>(QStringLiteral("http://127.0.0.1:8080"));
        p->open(url);
        return p;
    };
    std::vector<Json::Value> stays_got;
    auto leaves = page();  // the oldest: first_control() is its control
    ASSERT_TRUE(wait_for([&] { return server->connections() == 1; }));
    auto stays = page();
    QObject::connect(stays.get(), &QWebSocket::textMessageReceived,
                     [&](const QString& t) { stays_got.push_back(parse(t)); });
    ASSERT_TRUE(wait_for([&] { return server->connections() == 2 && !stays_got.empty(); }));
    auto served = [&](int id) {
        const size_t before = stays_got.size();
        stays->sendTextMessage(QStringLiteral(R"({"id":%1,"call":"GetVersion"})").arg(id));
        return wait_for([&] { return stays_got.size() > before; }) &&
               stays_got.back()["result"].asString() == "1.0.0.1";
    };

    // The page leaves from inside the modal's loop, once the modal is there.
    struct Case {
        const char* what;
        std::function<void(QWebSocket&)> open_modal;
        std::function<bool(QWidget*)> is_modal;
    } cases[] = {
        {"full-screen view",
         [&](QWebSocket&) {
             // A double click on the single view's video.
             CPlugraCtrl* c = server->first_control();
             ASSERT_NE(c, nullptr);
             c->Invoke("InitModule", std::vector<plugra::Variant>{0}, nullptr);
             QWidget* video = c->widget()->findChild<QWidget*>("video203");
             ASSERT_NE(video, nullptr);
             QTimer::singleShot(0, video, [video] {
                 QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(10, 10),
                               video->mapToGlobal(QPointF(10, 10)), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
                 QCoreApplication::sendEvent(video, &e);
             });
         },
         [](QWidget* w) { return w->objectName() == "fullscreen204"; }},
        {"folder picker",
         [](QWebSocket& p) { p.sendTextMessage(R"({"id":1,"call":"BrowseDir"})"); },
         [](QWidget* w) { return w->inherits("QFileDialog"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!leaves) {
            leaves = page();
            ASSERT_TRUE(wait_for([&] {
                return server->connections() == 2 &&
                       leaves->state() == QAbstractSocket::ConnectedState;
            }));
        }
        bool left = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (left || !modal || !c.is_modal(modal)) return;
            left = true;
            leaves->abort();
        });
        poll.start();
        c.open_modal(*leaves);
        EXPECT_TRUE(wait_for([&] {
            return left && server->connections() == 1 && server->leaving() == 0 &&
                   !QApplication::activeModalWidget();
        }));
        poll.stop();
        leaves.reset();
        EXPECT_TRUE(served(40));
    }
}

// A masked frame of at most 64 KiB, as a client sends it.
QByteArray masked_frame(int opcode, const QByteArray& payload) {
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    QByteArray f;
    f.append(char(0x80 | opcode));
    if (payload.size() < 126) {
        f.append(char(0x80 | payload.size()));
    } else {
        f.append(char(0x80 | 126));
        f.append(char(payload.size() >> 8));
        f.append(char(payload.size() & 0xff));
    }
    f.append(mask, 4);
    for (int i = 0; i < payload.size(); ++i) f.append(char(payload[i] ^ mask[i % 4]));
    return f;
}

// A page as a browser's WebSocket speaks it, on a plain TCP socket: it closes with a close
// frame and keeps the TCP connection until the host answers with its own (Chromium does so for
// a page that hides into its back/forward cache, and answers nothing more while it is there).
struct BrowserPage {
    QTcpSocket tcp;
    QByteArray in;
    std::string status;              // of the host's answer to the handshake
    std::string head, body;          // its head; the body of an answer other than 101
    std::vector<int> opcodes;        // of the frames the host sent (-1: the handshake was refused)
    std::vector<std::string> texts;  // of its text frames
    std::vector<int> close_codes;    // of its close frames

    static constexpr const char* kUpgrade =
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
        "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

    // The handshake of a page of `origin` (`headers` left out: a plain request); waits for the
    // hello, or for the host to close the connection (after the answer of a refusal).
    // `connected` is given the connection's port before the head is sent.
    bool open(uint16_t port, const std::string& origin = "http://127.0.0.1:8080",
              const std::string& headers = kUpgrade,
              const std::function<void(uint16_t)>& connected = {}) {
        tcp.connectToHost(QHostAddress::LocalHost, port);
        // The host may close it at once.
        wait_for([&] {
            return tcp.state() == QAbstractSocket::ConnectedState ||
                   tcp.state() == QAbstractSocket::UnconnectedState;
        });
        if (tcp.state() != QAbstractSocket::ConnectedState) return false;
        if (connected) connected(tcp.localPort());
        const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nOrigin: " + origin + "\r\n" + headers + "\r\n";
        tcp.write(request.data(), qint64(request.size()));
        QObject::connect(&tcp, &QTcpSocket::readyRead, [this] { read(); });
        return wait_for([&] {
            return (!opcodes.empty() && opcodes[0] != -1) ||
                   tcp.state() == QAbstractSocket::UnconnectedState;
        });
    }
    void send(int opcode, const QByteArray& payload) { tcp.write(masked_frame(opcode, payload)); }
    // What the host answered a request with: its status and body, and whether the page's
    // script may read it (Access-Control-Allow-Origin names the page's origin).
    std::string answer(const std::string& origin) const {
        const bool readable =
            head.find("\r\nAccess-Control-Allow-Origin: " + origin + "\r\n") != std::string::npos;
        return status + (readable ? " (readable) " : " ") + body;
    }
    void read() {
        in += tcp.readAll();
        if (status.empty()) {  // the answer's head first
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (end < 0) return;
            head = in.left(end + 2).toStdString();
            status = head.substr(0, head.find("\r\n"));
            in.remove(0, end + 4);
            if (status != "HTTP/1.1 101 Switching Protocols") opcodes.push_back(-1);
        }
        if (opcodes == std::vector<int>{-1}) {
            body += in.toStdString();
            in.clear();
            return;
        }
        for (;;) {  // the host's frames are not masked
            if (in.size() < 2) return;
            qsizetype len = uint8_t(in[1]) & 0x7f, at = 2;
            if (len == 126) {
                if (in.size() < 4) return;
                len = (uint8_t(in[2]) << 8) | uint8_t(in[3]);
                at = 4;
            } else if (len == 127) {
                opcodes.push_back(-1);  // no message of this test is that long
                return;
            }
            if (in.size() < at + len) return;
            const int opcode = uint8_t(in[0]) & 0x0f;
            opcodes.push_back(opcode);
            const QByteArray payload = in.mid(at, len);
            if (opcode == 1) texts.push_back(payload.toStdString());
            if (opcode == 8)
                close_codes.push_back(
                    payload.size() >= 2 ? (uint8_t(payload[0]) << 8) | uint8_t(payload[1]) : 0);
            in.remove(0, at + len);
        }
    }
};

// A page's close is answered, and its connection lives on without its socket until the answer
// is out: under the listener, so that a host that ends meanwhile ends it too (left to itself,
// it outlived a host ended at that moment, a leak of the sanitizer build's page test). The page
// reads nothing here, so the answer cannot go out before the host ends.
TEST(BridgeSocketClose, TheClosingConnectionStaysUnderTheListener) {
    app();
    auto listener = std::make_unique<QTcpServer>();
    ASSERT_TRUE(listener->listen(QHostAddress::LocalHost, 0));
    const int page = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    setsockopt(page, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener->serverPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(page, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(wait_for([&] { return listener->hasPendingConnections(); }));
    QPointer<QTcpSocket> tcp = listener->nextPendingConnection();
    auto* socket = new BridgeSocket(tcp, 1 << 20, size_t(1) << 30);
    bool closed = false;
    socket->on_closed = [&](const std::string&) { closed = true; };
    // What the host sends stays in its socket once the system's buffers are full.
    const QString chunk(64 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 4000; ++i) {
        socket->send_text(chunk);
        if (!wait_for([&] { return socket->unsent() == 0; }, 100)) break;
    }
    ASSERT_GT(socket->unsent(), 0u) << "the page's connection took everything";
    const QByteArray frame = masked_frame(8, QByteArray("\x03\xe8", 2));
    ASSERT_EQ(::send(page, frame.constData(), size_t(frame.size()), 0), frame.size());
    ASSERT_TRUE(wait_for([&] { return closed; }));
    delete socket;
    ASSERT_FALSE(tcp.isNull()) << "the answer went out, though the page read nothing";
    EXPECT_EQ(tcp->parent(), listener.get()) << "the closing connection was left to itself";
    listener.reset();
    EXPECT_TRUE(tcp.isNull()) << "the closing connection outlived its listener";
    delete tcp.data();
    ::close(page);
}

// Texts a page's script may send that the reader refuses as a whole: each is answered with
// the request's id whenever the text names one, so the page's call ends (a script that cuts
// a name inside an emoji sends half a surrogate pair, which JSON.stringify writes as an escape;
// the reader's own parser refuses it, and nesting past its depth, before the id is read). The
// same answer comes from the reader and over the page's connection, and the page is served on.
TEST_F(BridgeServerTest, AnIllFormedTextIsAnsweredWithItsRequestsId) {
    const std::string half = "a text holds half of a surrogate pair (";
    const std::string why = "), which is no character: texts are cut at a character's end";
    const std::string malformed = "malformed message: a JSON object is expected";
    const std::string deep = R"({"id":12,"call":"SelectType","args":)" + std::string(40, '[') +
                             std::string(40, ']') + "}";
    const struct {
        const char* what;
        std::string text;
        std::optional<int64_t> id;  // in the answer (nullopt: null)
        std::string error;          // "" when the request is served
    } cases[] = {
        {"a name cut inside an emoji", R"({"id":1,"call":"SetAutoPlayUser","args":["ab\ud83d"]})",
         1, half + "\\ud83d" + why},
        {"a high half before a letter", R"({"id":2,"call":"SetAutoPlayUser","args":["\ud83dx"]})",
         2, half + "\\ud83d" + why},
        {"a low half alone", R"({"id":3,"call":"SetAutoPlayUser","args":["\ude00"]})", 3,
         half + "\\ude00" + why},
        {"the halves swapped", R"({"id":4,"call":"SetAutoPlayUser","args":["\ude00\ud83d"]})", 4,
         half + "\\ude00" + why},
        {"a high half before a high half",
         R"({"id":5,"call":"SetAutoPlayUser","args":["\uD83D\uD83D\uDE00"]})", 5,
         half + "\\uD83D" + why},
        {"in a put's value", R"({"id":6,"put":"User","value":"\udbff"})", 6,
         half + "\\udbff" + why},
        {"in the member's name", R"({"id":7,"call":"GetVersion\ud83d"})", 7,
         half + "\\ud83d" + why},
        {"in a field's name", R"({"id":8,"call":"Test","\ud83d":1})", 8, half + "\\ud83d" + why},
        {"the id after the text", R"({"call":"SetAutoPlayUser","args":["\ud83d"],"id":9})", 9,
         half + "\\ud83d" + why},
        {"no id", R"({"call":"SetAutoPlayUser","args":["\ud83d"]})", std::nullopt,
         half + "\\ud83d" + why},
        {"two ids", R"({"id":10,"id":11,"call":"SetAutoPlayUser","args":["\ud83d"]})", std::nullopt,
         half + "\\ud83d" + why},
        {"nested past the reader's depth", deep, 12, malformed},
        {"text after the object", R"({"id":13,"call":"Test"} x)", 13, malformed},
        {"cut short", R"({"id":14 , "call":"GetVer)", 14, malformed},
        {"a field without its value", R"({"id":15,"call":})", 15, malformed},
        {"an id that is no whole number", R"({"id":16.5,"call":"Test")", std::nullopt, malformed},
        {"a whole pair", R"({"id":17,"call":"SetAutoPlayUser","args":["\ud83d\ude00"]})", 17, ""},
        {"an escaped backslash before u",
         R"({"id":18,"call":"SetAutoPlayUser","args":["\\ud83d"]})", 18, ""},
    };
    BrowserPage page;
    ASSERT_TRUE(page.open(server->port()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const plugra::bridge::ReadResult r = plugra::bridge::read_request(c.text);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.error, c.error);
        const size_t before = page.texts.size();
        page.send(1, QByteArray::fromStdString(c.text));
        ASSERT_TRUE(wait_for([&] { return page.texts.size() > before; }));
        const Json::Value a = parse(QString::fromStdString(page.texts.back()));
        EXPECT_EQ(a["id"].isNull() ? std::nullopt : std::optional(a["id"].asInt64()), c.id);
        EXPECT_EQ(a.isMember("error") ? a["error"].asString() : "", c.error);
    }
    page.send(1, R"({"id":40,"call":"GetVersion"})");
    ASSERT_TRUE(wait_for([&] {
        return page.texts.back().find(R"("id":40,"result":"1.0.0.1")") != std::string::npos;
    })) << page.texts.back();
}

// A page that hides while its folder picker is open closes its connection with a close frame
// only: the host answers it and ends the control (the picker closed) at once, though the
// picker's loop runs inside that page's own call.
TEST_F(BridgeServerTest, APageThatClosesInsideItsOwnCallIsEndedAtOnce) {
    BrowserPage page;
    ASSERT_TRUE(page.open(server->port()));
    EXPECT_EQ(page.opcodes, std::vector<int>{1});
    ASSERT_TRUE(wait_for([&] { return server->connections() == 1; }));
    // The picker's loop runs inside this test's waits: a timer acts from within it. Should the
    // host not end the control, the picker is closed by hand after 10 s (and the test fails).
    bool closed = false, by_hand = false;
    QElapsedTimer since;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!closed && modal && modal->inherits("QFileDialog")) {
            closed = true;
            since.start();
            page.send(8, QByteArray("\x03\xe9", 2));  // 1001: going away
        } else if (closed && modal && !by_hand && since.elapsed() > 10000) {
            by_hand = true;
            modal->close();
        }
    });
    poll.start();
    page.send(1, R"({"id":1,"call":"BrowseDir"})");
    EXPECT_TRUE(wait_for(
        [&] {
            return closed && server->connections() == 0 && server->leaving() == 0 &&
                   !QApplication::activeModalWidget();
        },
        30000))
        << "picker shown " << closed << ", connections " << server->connections() << ", leaving "
        << server->leaving();
    poll.stop();
    EXPECT_FALSE(by_hand) << "the control ended only once the picker was closed by hand";
    EXPECT_TRUE(wait_for([&] { return page.opcodes.size() >= 2 && page.opcodes.back() == 8; }))
        << "the host did not answer the close";

    // The host serves the next page.
    QWebSocket next(QStringLiteral("http://127.0.0.1:8080"));
    std::vector<Json::Value> got;
    QObject::connect(&next, &QWebSocket::textMessageReceived,
                     [&](const QString& t) { got.push_back(parse(t)); });
    next.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server->port())));
    ASSERT_TRUE(wait_for([&] { return !got.empty(); }));
    next.sendTextMessage(R"({"id":2,"call":"GetVersion"})");
    ASSERT_TRUE(wait_for([&] { return got.size() >= 2; }));
    EXPECT_EQ(got.back()["result"].asString(), "1.0.0.1");
}

// Requests that come while a member of their page runs a nested loop (the folder picker) wait
// for it and are answered after it, in order; past the bound (the count, or the characters of
// their text, each taken at its limit) one more is refused at once, with its id, so a page
// that floods meanwhile cannot make the host hold more.
TEST_F(BridgeServerTest, RequestsDuringItsPagesPickerWaitForItUpToTheBound) {
    const struct {
        const char* what;
        int size;       // of each request sent during the picker, in characters (0: as it comes)
        int waiting;    // requests sent during the picker that wait for it
        bool one_more;  // and one more, refused
    } cases[] = {
        {"one request", 0, 1, false},
        {"the count", 0, int(BridgeServer::kMaxWaiting), true},
        {"the characters", int(plugra::bridge::kMaxMessage),
         int(BridgeServer::kMaxWaitingChars / plugra::bridge::kMaxMessage), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWebSocket page(QStringLiteral("http://127.0.0.1:8080"));
        std::vector<std::pair<int, bool>> answers;  // id, an error; in the order they came
        bool hello = false;
        QObject::connect(&page, &QWebSocket::textMessageReceived, [&](const QString& t) {
            const Json::Value v = parse(t);
            if (v.isMember("hello")) hello = true;
            if (v.isMember("id")) answers.push_back({v["id"].asInt(), v.isMember("error")});
        });
        page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server->port())));
        ASSERT_TRUE(wait_for([&] { return hello; }));
        // A request of `size` characters (JSON allows the spaces).
        auto request = [&](int id) {
            QString text = QStringLiteral(R"({"id":%1,"call":"GetVersion"})").arg(id);
            if (c.size > text.size()) text.insert(1, QString(c.size - text.size(), ' '));
            return text;
        };
        const int last = c.waiting + 1 + int(c.one_more);  // ids 2 .. last go out in the picker
        std::vector<std::pair<int, bool>> refused;
        if (c.one_more) refused.push_back({last, true});

        // Inside the picker's loop the requests go out; the picker stays until more than the
        // refusal is answered (the fault), or half a second after the refusal (or the sending,
        // when none is due; 10 s at most), then it is cancelled.
        bool sent = false, cancelled = false;
        std::vector<std::pair<int, bool>> during;  // answered while the picker was open
        QElapsedTimer since;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->inherits("QFileDialog") || cancelled) return;
            if (!sent) {
                sent = true;
                since.start();
                for (int id = 2; id <= last; ++id) page.sendTextMessage(request(id));
                return;
            }
            if (answers.size() < refused.size() && since.elapsed() < 10000) return;
            if (answers.size() == refused.size() && answers.size() > during.size())
                since.start();  // the refusal came: half a second more
            during = answers;
            if (answers.size() > refused.size() || since.elapsed() > 500) {
                cancelled = true;
                modal->close();
            }
        });
        poll.start();
        page.sendTextMessage(R"({"id":1,"call":"BrowseDir"})");
        EXPECT_TRUE(wait_for([&] { return int(answers.size()) >= last; }, 60000)) << answers.size();
        poll.stop();
        ASSERT_TRUE(cancelled);
        EXPECT_EQ(during, refused) << "answered while the picker was open";
        std::vector<std::pair<int, bool>> waited;
        for (int id = 1; id <= c.waiting + 1; ++id) waited.push_back({id, false});
        EXPECT_EQ(std::vector(answers.begin() + ptrdiff_t(during.size()), answers.end()), waited)
            << "the waiting requests are answered after the picker, in order";
    }
}

// A page that sends faster than the host answers (one message a turn of its loop) meets the
// same bound without a picker open: every request is answered once, those past the bound at
// once with an error, and what waits stays bounded.
TEST_F(BridgeServerTest, AFloodOfRequestsWithoutAPickerMeetsTheBound) {
    QWebSocket page(QStringLiteral("http://127.0.0.1:8080"));
    std::map<int, int> answered;  // id: answers
    int refused = 0;
    bool hello = false;
    QObject::connect(&page, &QWebSocket::textMessageReceived, [&](const QString& t) {
        const Json::Value v = parse(t);
        if (v.isMember("hello")) hello = true;
        if (!v.isMember("id")) return;
        ++answered[v["id"].asInt()];
        if (v.isMember("error")) ++refused;
    });
    page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server->port())));
    ASSERT_TRUE(wait_for([&] { return hello; }));
    // Written out together before the loop turns: the host reads them in a few reads.
    const int sent = int(BridgeServer::kMaxWaiting) * 8;
    for (int id = 1; id <= sent; ++id)
        page.sendTextMessage(QStringLiteral(R"({"id":%1,"call":"GetVersion"})").arg(id));
    ASSERT_TRUE(wait_for([&] { return int(answered.size()) == sent; }, 60000)) << answered.size();
    for (const auto& [id, n] : answered) EXPECT_EQ(n, 1) << id;
    EXPECT_GT(refused, 0) << "every request of the flood was kept waiting";
}

// Pages up to the bounds get a control each; a handshake past the bound of its origin, or of
// all, is refused (503) with the reason, which the page's script may read (as it may the
// answer to its plain question why its WebSocket failed); the pages already open are served on,
// a page whose control is still ending counts, and a page is served again once another has
// left.
TEST_F(BridgeServerTest, PagesPastTheBoundAreRefusedInTheirHandshake) {
    std::vector<std::string> sites;
    for (int i = 0; i < 5; ++i) sites.push_back("http://site" + std::to_string(i) + ".example");
    Serve(sites);
    const size_t per_site = BridgeServer::kMaxPerOrigin, all = BridgeServer::kMaxControls;
    ASSERT_EQ(all % per_site, 0u);
    ASSERT_LT(all / per_site, sites.size());
    std::vector<std::unique_ptr<BrowserPage>> pages;
    // A page of site `i` (a plain request when `plain`): what the host answered.
    auto open = [&](size_t i, bool plain = false) {
        auto p = std::make_unique<BrowserPage>();
        p->open(server->port(), sites[i], plain ? "" : BrowserPage::kUpgrade);
        const std::string got = p->answer(sites[i]);
        if (p->opcodes == std::vector<int>{1}) pages.push_back(std::move(p));
        return got;
    };
    const std::string served = "HTTP/1.1 101 Switching Protocols ";
    const std::string site_full =
        "HTTP/1.1 503 Service Unavailable (readable) " + std::to_string(per_site) +
        " pages of http://site0.example have a control open, the most one site may have: close "
        "one of them and connect again\n";
    const std::string all_full =
        "HTTP/1.1 503 Service Unavailable (readable) " + std::to_string(all) +
        " pages have a control open, the most the control host serves: close one of them and "
        "connect again\n";

    for (size_t k = 0; k < per_site; ++k) ASSERT_EQ(open(0), served) << "site 0, page " << k;
    const struct {
        const char* what;
        size_t site;
        bool plain;
        std::string answer;
    } past_site[] = {
        {"one page more of the site", 0, false, site_full},
        {"its script's question", 0, true, site_full},
        {"the question of a site with room", 1, true,
         "HTTP/1.1 426 Upgrade Required (readable) the control host serves its pages over a "
         "WebSocket\n"},
    };
    for (const auto& c : past_site) EXPECT_EQ(open(c.site, c.plain), c.answer) << c.what;
    // A page of site 0 that leaves while its control is still ending (its view's modal loop
    // runs) holds its place until the control has ended.
    CPlugraCtrl* ending = server->first_control();
    ASSERT_NE(ending, nullptr);
    ending->ModalLoop(true);
    pages.front()->send(8, QByteArray("\x03\xe8", 2));
    ASSERT_TRUE(
        wait_for([&] { return server->connections() == per_site - 1 && server->leaving() == 1; }));
    EXPECT_EQ(open(0), site_full) << "site 0 while one of its pages' controls is still ending";
    ending->ModalLoop(false);
    ASSERT_TRUE(wait_for([&] { return server->leaving() == 0; }));
    EXPECT_EQ(open(0), served) << "site 0 once its page's control has ended";
    pages.erase(pages.begin());
    for (size_t k = per_site; k < all; ++k)
        ASSERT_EQ(open(k / per_site), served) << "site " << k / per_site << ", page " << k;
    EXPECT_EQ(open(all / per_site), all_full) << "a site with room, past the bound in all";
    EXPECT_EQ(open(all / per_site, true), all_full) << "its script's question";

    // A control and a window for each page served, no more.
    EXPECT_EQ(server->connections(), all);
    size_t windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows += w->isVisible() && w->windowTitle() == "Plugra";
    EXPECT_EQ(windows, all);
    for (BrowserPage* p : {pages.front().get(), pages.back().get()}) {
        p->send(1, R"({"id":7,"call":"GetVersion"})");
        EXPECT_TRUE(wait_for([&] {
            return !p->texts.empty() && p->texts.back().find("\"id\":7") != std::string::npos;
        })) << "a page already open is served";
    }
    // A page of site 0 leaves: site 0 and then the others have room again.
    pages.front()->send(8, QByteArray("\x03\xe8", 2));
    ASSERT_TRUE(
        wait_for([&] { return server->connections() == all - 1 && server->leaving() == 0; }));
    EXPECT_EQ(open(0), served) << "site 0 after one of its pages left";
    EXPECT_EQ(open(all / per_site), all_full) << "then the bound in all again";
}

// A connection of the test's made with plain calls: its port is known before the host takes
// it, and what it sends is there when the host looks.
struct PlainConnection {
    int fd = -1;
    uint16_t port = 0;  // on the test's side
    explicit PlainConnection(uint16_t to) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no connection";
        port = ntohs(a.sin_port);
    }
    ~PlainConnection() { close(fd); }
    void send_head(uint16_t to) const {
        const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(to) +
                                 "\r\nOrigin: http://127.0.0.1:8080\r\n" + BrowserPage::kUpgrade +
                                 "\r\n";
        EXPECT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    }
    // Whether the host closed it (looked at without waiting: the host acts on its own thread).
    bool closed() const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 1) return false;
        char c;
        return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }
    // The host's answer has begun (it is not read).
    bool answered() const {
        char c;
        return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    }
};

// Connections that wait for their head, past the bound of them or past one program's share of
// them: one more makes the oldest go (its program's oldest, past the program's share) only once
// that one has waited past its grace; while every one it could push out is within it, the new
// connection is refused at once. A head that has come is answered first, the new one's too. The
// clock is the test's.
TEST_F(BridgeServerTest, AWaitingHeadGoesOnlyPastItsGrace) {
    using Program = BridgeServer::Program;
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    constexpr int kGrace = int(BridgeServer::kHeadGrace.count());
    const size_t bound = BridgeServer::kMaxHandshakes,
                 share = BridgeServer::kMaxHandshakesPerProgram;
    static_assert(BridgeServer::kMaxHandshakesPerProgram < BridgeServer::kMaxHandshakes);
    struct Conn {
        Program program;
        int at_ms;  // when the host takes it
    };
    // `n` connections from `at_ms` on, 10 ms apart, of program `program` (0: each its own).
    auto conns = [](size_t n, Program program, int at_ms) {
        std::vector<Conn> c;
        for (size_t k = 0; k < n; ++k)
            c.push_back({program ? program : Program(100 + k), at_ms + int(10 * k)});
        return c;
    };
    auto join = [](std::vector<Conn> a, const std::vector<Conn>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* what;
        std::vector<Conn> waiting;  // in the order they connect
        Conn next;                  // then this one connects
        bool with_head;             // having sent its head before the host takes it
        int goes;                   // the waiting one that goes (-1: none)
        bool refused;               // the next one is refused at once
    } rows[] = {
        {"the bound full, each within its grace: the new one is refused at once",
         conns(bound, 0, 0),
         {99, kGrace - 10},
         false,
         -1,
         true},
        {"the bound full, each within its grace: a head that has come is answered",
         conns(bound, 0, 0),
         {99, kGrace - 10},
         true,
         -1,
         false},
        {"the bound full: the oldest, past its grace, goes",
         join(conns(1, 0, 0), conns(bound - 1, 0, kGrace)),
         {99, kGrace + 20},
         false,
         0,
         false},
        {"a program at its share, each within its grace: one more of it is refused at once",
         conns(share, 1, 0),
         {1, kGrace - 10},
         false,
         -1,
         true},
        {"a program at its share: one of another program is taken",
         conns(share, 1, 0),
         {2, kGrace - 10},
         false,
         -1,
         false},
        {"a program at its share: its own oldest past its grace goes, not another's older one",
         join(conns(1, 2, 0), conns(share, 1, 10)),
         {1, 4 * kGrace},
         false,
         1,
         false},
        {"the bound full of programs within their shares: the oldest past its grace goes",
         join(conns(share, 1, 0), conns(bound - share, 2, 0)),
         {3, 4 * kGrace},
         false,
         0,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Serve({"http://127.0.0.1:8080"});
        server->set_clock([&] { return now; });
        programs.clear();
        std::vector<std::unique_ptr<PlainConnection>> waiting;
        for (const Conn& c : row.waiting) {
            now = start + std::chrono::milliseconds(c.at_ms);
            waiting.push_back(std::make_unique<PlainConnection>(server->port()));
            programs[waiting.back()->port] = c.program;
            // One at a time, so that the host takes them in this order and at this time.
            ASSERT_TRUE(wait_for([&] { return server->handshakes() == waiting.size(); }));
        }
        now = start + std::chrono::milliseconds(row.next.at_ms);
        PlainConnection next(server->port());
        programs[next.port] = row.next.program;
        if (row.with_head) next.send_head(server->port());
        const size_t left = waiting.size() - (row.goes >= 0) + (!row.refused && !row.with_head);
        EXPECT_TRUE(wait_for([&] {
            if (row.refused) return next.closed();
            if (row.with_head) return next.answered();
            if (row.goes >= 0) return waiting[size_t(row.goes)]->closed();
            return server->handshakes() == left;
        })) << "the host did not decide as it should";
        for (size_t k = 0; k < waiting.size(); ++k)
            EXPECT_EQ(waiting[k]->closed(), int(k) == row.goes) << "connection " << k;
        EXPECT_EQ(next.closed(), row.refused);
        EXPECT_EQ(server->handshakes(), left);
        if (row.with_head) {
            char status[13] = {};
            EXPECT_EQ(recv(next.fd, status, 12, MSG_PEEK), 12);
            EXPECT_STREQ(status, "HTTP/1.1 101");
        }
    }
    programs.clear();
    server.reset();
}

// One program (a browser's network process, or a raw client that names the origins it likes)
// holds at most its share of the pages in all, across origins: one more of it is refused with the
// reason, which its page may read, while a page of another program is served; once one of its
// pages has left and its control ended, it has room again.
TEST_F(BridgeServerTest, OneProgramHoldsAtMostItsShareOfThePages) {
    using Program = BridgeServer::Program;
    std::vector<std::string> sites;
    for (int i = 0; i < 5; ++i) sites.push_back("http://site" + std::to_string(i) + ".example");
    Serve(sites);
    const size_t share = BridgeServer::kMaxPerProgram, per_site = BridgeServer::kMaxPerOrigin;
    static_assert(BridgeServer::kMaxPerProgram < BridgeServer::kMaxControls);
    ASSERT_LT(share / per_site, sites.size() - 1);
    std::vector<std::unique_ptr<BrowserPage>> pages;
    auto open = [&](size_t site, Program program) {
        auto p = std::make_unique<BrowserPage>();
        p->open(server->port(), sites[site], BrowserPage::kUpgrade,
                [&](uint16_t port) { programs[port] = program; });
        const std::string got = p->answer(sites[site]);
        if (p->opcodes == std::vector<int>{1}) pages.push_back(std::move(p));
        return got;
    };
    const std::string served = "HTTP/1.1 101 Switching Protocols ";
    for (size_t k = 0; k < share; ++k)
        ASSERT_EQ(open(k / per_site, 1), served) << "page " << k << " of the program";
    const std::string past = "HTTP/1.1 503 Service Unavailable (readable) " +
                             std::to_string(share) +
                             " pages of one program (a browser, whatever sites its pages are of) "
                             "have a control open, the most one program may have: close one of "
                             "them and connect again\n";
    const size_t room = share / per_site;  // a site where it has no page yet
    EXPECT_EQ(open(room, 1), past) << "one more page of the program, of a site with room";
    EXPECT_EQ(open(room, 2), served) << "a page of another program";
    pages.front()->send(8, QByteArray("\x03\xe8", 2));
    ASSERT_TRUE(wait_for([&] { return server->connections() == share && server->leaving() == 0; }));
    EXPECT_EQ(open(room, 1), served) << "once one of its pages left";
}

// A frame that breaks the protocol fails the connection with the code the protocol gives, and
// nothing of it reaches the control; a page that keeps to it is answered.
TEST_F(BridgeServerTest, FramesThatBreakTheProtocolCloseTheConnection) {
    const QByteArray request = R"({"id":1,"call":"GetVersion"})";
    auto masked = [](uint8_t b0, const QByteArray& payload) {
        QByteArray f;
        f.append(char(b0));
        f.append(char(0x80 | payload.size()));
        f.append("\x01\x02\x03\x04", 4);
        for (int i = 0; i < payload.size(); ++i) f.append(char(payload[i] ^ char(i % 4 + 1)));
        return f;
    };
    QByteArray unmasked;
    unmasked.append(char(0x81));
    unmasked.append(char(request.size()));
    unmasked.append(request);
    const struct {
        const char* what;
        QByteArray bytes;
        int close_code;  // 0: answered, the connection stays
    } cases[] = {
        {"a masked request", masked(0x81, request), 0},
        {"an unmasked request", unmasked, 1002},
        {"a reserved bit", masked(0xc1, request), 1002},
        {"an unknown opcode", masked(0x83, request), 1002},
        {"a fragmented ping", masked(0x09, "p"), 1002},
        {"a text that is not UTF-8", masked(0x81, "\"\xc3("), 1007},
        {"a message past 1 MiB", QByteArray("\x81\xff\0\0\0\0\0\x10\0\x01", 10), 1009},
    };
    for (const auto& c : cases) {
        BrowserPage page;
        ASSERT_TRUE(page.open(server->port())) << c.what;
        ASSERT_TRUE(wait_for([&] { return server->connections() == 1; })) << c.what;
        page.tcp.write(c.bytes);
        if (c.close_code == 0) {
            EXPECT_TRUE(wait_for([&] { return page.texts.size() == 2; })) << c.what;
            EXPECT_NE(page.texts.back().find("\"result\":\"1.0.0.1\""), std::string::npos)
                << c.what;
            EXPECT_EQ(server->connections(), 1u) << c.what;
            page.send(8, QByteArray("\x03\xe8", 2));
        } else {
            EXPECT_TRUE(wait_for([&] { return !page.close_codes.empty(); })) << c.what;
            EXPECT_EQ(page.close_codes, std::vector<int>{c.close_code}) << c.what;
            EXPECT_EQ(page.texts.size(), 1u) << c.what << ": answered " << page.texts.back();
        }
        EXPECT_TRUE(wait_for([&] {
            return page.tcp.state() == QAbstractSocket::UnconnectedState &&
                   server->connections() == 0 && server->leaving() == 0;
        })) << c.what;
    }
}

// Two pages in the folder picker: each picker runs without a loop of its own, so Escape to
// A's picker closes it and A's answers (its BrowseDir, then the call waiting behind it) come
// while B's picker stays open; B's answer comes when its picker closes.
TEST_F(BridgeServerTest, EachPagesPickerClosesOnItsOwn) {
    QWebSocket a(QStringLiteral("http://127.0.0.1:8080")),
        b(QStringLiteral("http://127.0.0.1:8080"));
    std::vector<int> a_got, b_got;  // ids answered
    for (auto [page, got] : {std::pair{&a, &a_got}, std::pair{&b, &b_got}})
        QObject::connect(page, &QWebSocket::textMessageReceived, [got](const QString& t) {
            const Json::Value v = parse(t);
            if (v.isMember("id")) got->push_back(v["id"].asInt());
        });
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(server->port()));
    a.open(url);
    ASSERT_TRUE(wait_for([&] { return server->connections() == 1; }));
    b.open(url);
    ASSERT_TRUE(wait_for([&] {
        return server->connections() == 2 && b.state() == QAbstractSocket::ConnectedState;
    }));
    QWidget* a_window = server->first_control()->widget();
    auto picker = [&](bool of_a) -> QFileDialog* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w))
                if (d->isVisible() && (d->parentWidget() == a_window) == of_a) return d;
        return nullptr;
    };
    auto escape = [](QWidget* w) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    };
    // Driven from a timer, which also runs inside a picker's loop should it have one; a step
    // not reached in 10 s fails, and the pickers are then closed by hand.
    int step = 0;
    bool a_answered_while_b_open = false, by_hand = false;
    QElapsedTimer since;
    since.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (since.elapsed() > 10000 && step < 4) {
            by_hand = true;
            step = 4;
            for (bool of_a : {false, true})
                if (QFileDialog* d = picker(of_a)) d->reject();
            return;
        }
        if (step == 0) {
            a.sendTextMessage(R"({"id":1,"call":"BrowseDir"})");
            step = 1;
        } else if (step == 1 && picker(true)) {
            b.sendTextMessage(R"({"id":11,"call":"BrowseDir"})");
            step = 2;
        } else if (step == 2 && picker(false)) {
            a.sendTextMessage(R"({"id":2,"call":"GetVersion"})");
            escape(picker(true));
            since.start();
            step = 3;
        } else if (step == 3 && a_got == std::vector<int>{1, 2}) {
            a_answered_while_b_open = picker(false) && !picker(true) && b_got.empty();
            escape(picker(false));
            step = 4;
        }
    });
    poll.start();
    EXPECT_TRUE(wait_for(
        [&] { return step == 4 && !b_got.empty() && !picker(true) && !picker(false); }, 60000));
    poll.stop();
    EXPECT_FALSE(by_hand) << "step " << step << ", A got " << a_got.size() << ", B got "
                          << b_got.size();
    EXPECT_TRUE(a_answered_while_b_open);
    EXPECT_EQ(a_got, (std::vector<int>{1, 2}));
    EXPECT_EQ(b_got, std::vector<int>{11});
}

// A page that reads nothing of what the host sends it: a plain socket with a small receive
// buffer, written without blocking (this thread's waits serve the host meanwhile).
struct DeafPage {
    int fd = -1;
    QByteArray out;      // not yet written
    bool reset = false;  // a write failed: the host closed the connection
    ~DeafPage() { close(); }
    void close() {
        if (fd >= 0) ::close(std::exchange(fd, -1));
    }
    bool open(uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        out = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
              "\r\nOrigin: http://127.0.0.1:8080\r\n" + BrowserPage::kUpgrade + "\r\n";
        return true;
    }
    void send(int opcode, const QByteArray& payload) { out += masked_frame(opcode, payload); }
    void pump() {
        while (!out.isEmpty() && !reset) {
            const ssize_t n =
                ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) reset = true;
            out.remove(0, n);
        }
    }
};

// A page that reads nothing while the host sends it answers, events or pongs: past the bound
// of what waits for it, its connection is closed and its control ended, with one line in the
// host's trace; the host never held more than the bound for it, and a page beside it is served
// on.
TEST_F(BridgeServerTest, APageThatReadsNothingIsClosedAtTheBound) {
    std::mutex lines_mutex;
    std::vector<std::string> lines;
    plugra_log().Install(base::make_log_sink([&](const base::LogRecord& r) {
        std::lock_guard lock(lines_mutex);
        lines.push_back(r.text);
    }));
    const std::string big(60000, 'x');
    const QByteArray get_user = R"({"id":2,"get":"User"})";
    const struct {
        const char* what;
        std::function<void(DeafPage&)> start;
        // Makes the host send to the deaf page once more; the bytes it sends.
        std::function<size_t(DeafPage&)> push;
    } cases[] = {
        {"answers",
         [&](DeafPage& p) {
             p.send(1,
                    QByteArray::fromStdString(R"({"id":1,"put":"User","value":")" + big + "\"}"));
         },
         [&](DeafPage& p) {
             p.send(1, get_user);
             return big.size();
         }},
        {"events", [](DeafPage&) {},
         [&](DeafPage&) {
             server->first_control()->FireEvent(1, big);  // GetIPAddress
             return big.size();
         }},
        {"pongs", [](DeafPage&) {},
         [](DeafPage& p) {
             p.send(9, QByteArray(125, 'p'));
             return size_t(125);
         }},
    };
    // Far past what the bound and the system's socket buffers together hold. A request queued
    // is answered later: the wait ends when the host closes the page or holds past the bound.
    const size_t enough = 4 * BridgeServer::kMaxUnsent + 16 * 1024 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(lines_mutex);
            lines.clear();
        }
        DeafPage deaf;
        ASSERT_TRUE(deaf.open(server->port()));
        deaf.pump();
        ASSERT_TRUE(wait_for([&] { return server->connections() == 1; }));
        BrowserPage beside;
        ASSERT_TRUE(beside.open(server->port()));
        ASSERT_EQ(server->connections(), 2u);  // the deaf page's control is the first
        c.start(deaf);
        size_t pushed = 0, most = 0;
        const bool closed = wait_for(
            [&] {
                if (server->connections() == 1) return true;
                for (int k = 0; k < 64 && pushed < enough; ++k) pushed += c.push(deaf);
                deaf.pump();
                most = std::max(most, server->most_unsent());
                return most > BridgeServer::kMaxUnsent;
            },
            60000);
        EXPECT_TRUE(closed && server->connections() == 1)
            << "still open after " << pushed << " bytes asked for, " << most << " waiting";
        EXPECT_LE(most, BridgeServer::kMaxUnsent);
        EXPECT_TRUE(wait_for([&] { return server->leaving() == 0; })) << "its control ended";
        {
            std::lock_guard lock(lines_mutex);
            const auto n = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.rfind("page ", 0) == 0 &&
                       l.find(
                           " bytes unread, the most the host holds for a page: its "
                           "connection was closed\n") != std::string::npos;
            });
            EXPECT_EQ(n, 1) << "lines in the trace that say why";
        }
        beside.send(1, R"({"id":3,"call":"GetVersion"})");
        EXPECT_TRUE(wait_for([&] {
            return !beside.texts.empty() &&
                   beside.texts.back().find("\"id\":3") != std::string::npos;
        })) << "the page beside it is served";
        EXPECT_TRUE(beside.close_codes.empty());
        beside.send(8, QByteArray("\x03\xe8", 2));
        deaf.close();
        ASSERT_TRUE(wait_for([&] { return server->connections() == 0 && server->leaving() == 0; }));
    }
    plugra_log().Install(nullptr);
}

// A new window takes the highest, then leftmost, place where it covers no other window; where
// there is none, the place where it covers the least.
TEST(WindowPlace, BesideAndBelowTheOthers) {
    const QSize size(640, 480);
    struct Case {
        const char* what;
        QRect screen;
        std::vector<QRect> taken;
        QPoint at;
    } cases[] = {
        {"first", {0, 0, 1920, 1080}, {}, {0, 0}},
        {"below a panel", {0, 30, 1920, 1050}, {}, {0, 30}},
        {"beside", {0, 0, 1920, 1080}, {{0, 0, 640, 480}}, {640, 0}},
        {"beside a small one", {0, 0, 1920, 1080}, {{0, 0, 320, 240}}, {320, 0}},
        {"beside one moved away", {0, 0, 1920, 1080}, {{100, 0, 640, 480}}, {740, 0}},
        {"a row full: below",
         {0, 0, 1920, 1080},
         {{0, 0, 640, 480}, {640, 0, 640, 480}, {1280, 0, 640, 480}},
         {0, 480}},
        {"in a gap", {0, 0, 1920, 1080}, {{0, 0, 640, 480}, {1280, 0, 640, 480}}, {640, 0}},
        {"no room: the least of it covered", {0, 0, 800, 600}, {{0, 0, 640, 480}}, {160, 120}},
        {"no room at all: the screen's corner", {0, 0, 640, 480}, {{0, 0, 640, 480}}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugra::bridge::place_window(c.screen, size, c.taken), c.at) << c.what;
}

// How much of each window's picture stays in view once windows are placed one after another,
// each over those before (`place_window` with the desktop's `frame`): the least share of one.
double least_in_view(const QRect& screen, const QSize& picture, const QMargins& frame, size_t pages,
                     std::vector<QRect>* placed = nullptr) {
    std::vector<QRect> taken;
    const QSize size = picture.grownBy(frame);
    for (size_t k = 0; k < pages; ++k) {
        const QRect at(plugra::bridge::place_window(screen, size, taken, frame), size);
        EXPECT_TRUE(screen.contains(at)) << k;
        taken.push_back(at);
    }
    double least = 1;
    for (size_t i = 0; i < taken.size(); ++i) {
        QRegion left(taken[i].marginsRemoved(frame));
        for (size_t j = i + 1; j < taken.size(); ++j) left -= taken[j];
        long long area = 0;
        for (const QRect& r : left) area += (long long)r.width() * r.height();
        least = std::min(least, double(area) / (picture.width() * picture.height()));
    }
    if (placed) *placed = taken;
    return least;
}

// Windows the host placed one after another, each over those before, as many pages as a desktop
// shows and as many as the host serves, on screens they fill many times over: every page keeps
// part of its picture in view. Each new window had been weighed against each other window alone,
// and the later windows together hid a picture whole (nine pages on 1600x1000). A second table:
// screens already full, of windows of the same size and of others, where the new window covers
// little of any one.
TEST(WindowPlace, EveryPageKeepsPartOfItsPictureInView) {
    const QMargins none, desktop(4, 28, 4, 4);  // a desktop's frame around the picture
    const QSize picture(640, 480);
    const struct {
        QRect screen;
        std::vector<size_t> pages;
        QMargins frame;
    } placed[] = {
        {{0, 0, 1600, 1000}, {9, 16, BridgeServer::kMaxControls}, none},
        {{0, 0, 1920, 1080}, {10, 16, BridgeServer::kMaxControls}, none},
        {{0, 0, 1920, 1080}, {16, BridgeServer::kMaxControls}, desktop},
        {{0, 0, 1024, 768}, {7, 16, BridgeServer::kMaxControls}, none},
        {{0, 30, 1280, 994}, {9, 16, BridgeServer::kMaxControls}, none},
        {{0, 0, 1366, 768}, {16, BridgeServer::kMaxControls}, none},
        {{0, 0, 1280, 800}, {9, 16, BridgeServer::kMaxControls}, desktop},
        {{0, 0, 2560, 1440}, {24, BridgeServer::kMaxControls}, none},
    };
    for (const auto& row : placed)
        for (const size_t pages : row.pages)
            EXPECT_GT(least_in_view(row.screen, picture, row.frame, pages), 0)
                << pages << " pages on " << row.screen.width() << "x" << row.screen.height()
                << (row.frame.isNull() ? "" : " with a frame");
    // The largest share of one window of `taken` that a window at `r` covers.
    auto most = [](const QRect& r, const std::vector<QRect>& taken) {
        double m = 0;
        for (const QRect& t : taken) {
            const QRect both = r.intersected(t);
            if (!both.isEmpty())
                m = std::max(m, double(both.width()) * both.height() / (t.width() * t.height()));
        }
        return m;
    };
    const QSize size = picture;
    const struct {
        const char* what;
        QRect screen;
        std::vector<QRect> taken;
        double most;  // of one window that the new one may cover
    } full[] = {
        {"tiled whole",
         {0, 0, 1920, 960},
         {{0, 0, 640, 480},
          {640, 0, 640, 480},
          {1280, 0, 640, 480},
          {0, 480, 640, 480},
          {640, 480, 640, 480},
          {1280, 480, 640, 480}},
         0.25},
        {"a small window among large ones",
         {0, 0, 1024, 768},
         {{0, 0, 320, 240}, {320, 0, 704, 768}, {0, 240, 320, 528}},
         0.75},
        {"small windows with room between",
         {0, 0, 1200, 900},
         [] {
             std::vector<QRect> t;
             for (int y = 0; y < 900; y += 300)
                 for (int x = 0; x < 1200; x += 400) t.push_back({x, y, 320, 240});
             return t;
         }(),
         0.9},
    };
    for (const auto& c : full) {
        const QRect at(plugra::bridge::place_window(c.screen, size, c.taken), size);
        EXPECT_TRUE(c.screen.contains(at)) << c.what;
        EXPECT_LE(most(at, c.taken), c.most) << c.what << ": at " << at.x() << "," << at.y();
    }
}

// Each page's control window opens beside the windows of the pages before it while the screen
// has room, and past that it hides none of them whole, nor do the later ones together.
TEST_F(BridgeServerTest, NewControlWindowsCoverNoOther) {
    const std::vector<std::string> sites = {"http://127.0.0.1:8080", "http://127.0.0.1:9090"};
    Serve(sites);
    auto windows = [] {
        std::vector<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Plugra") found.push_back(w);
        return found;
    };
    std::vector<std::unique_ptr<QWebSocket>> pages;
    std::vector<QWidget*> earlier;   // the windows of the pages before, in their order
    auto fit = [](const QRect& w) {  // how many side by side on the screen
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        return size_t(screen.width() / w.width()) * size_t(screen.height() / w.height());
    };
    for (size_t i = 0; i < 2 * BridgeServer::kMaxPerOrigin; ++i) {
        pages.push_back(std::make_unique<QWebSocket>(QString::fromStdString(sites[i % 2])));
        pages.back()->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server->port())));
        ASSERT_TRUE(wait_for([&] { return windows().size() == i + 1; })) << i;
        QWidget* made = nullptr;
        for (QWidget* w : windows())
            if (std::find(earlier.begin(), earlier.end(), w) == earlier.end()) made = w;
        ASSERT_NE(made, nullptr);
        const QRect at = made->frameGeometry();
        for (size_t k = 0; k < earlier.size(); ++k) {
            const QRect other = earlier[k]->frameGeometry();
            if (i < fit(at)) {
                EXPECT_FALSE(at.intersects(other)) << i << " covers " << k;
            }
            EXPECT_FALSE(at.contains(other)) << i << " hides " << k << " whole";
        }
        earlier.push_back(made);
    }
    // Shown in the order the pages connected, each over those before.
    for (size_t k = 0; k < earlier.size(); ++k) {
        QRegion in_view(earlier[k]->geometry());
        for (size_t later = k + 1; later < earlier.size(); ++later)
            in_view -= earlier[later]->frameGeometry();
        EXPECT_FALSE(in_view.isEmpty()) << "the later windows together hide page " << k;
    }
    for (auto& p : pages) p->close();
    EXPECT_TRUE(wait_for([&] { return server->connections() == 0; }));
}

}  // namespace
