// The bridge served for real on 127.0.0.1: handshakes refused before any control exists,
// and a page's requests (good and bad) answered over a WebSocket, the control unharmed.
#include "bridge_server.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QWidget>
#include <filesystem>
#include <sstream>

namespace {

using plugra::bridge::BridgeServer;

QApplication& app() {
    static int argc = 1;
    static char name[] = "plugra_host_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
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
        CPlugraCtrl::Options o;
        o.settings_folder = folder.string();
        server =
            std::make_unique<BridgeServer>(std::vector<std::string>{"http://127.0.0.1:8080"}, o);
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

}  // namespace
