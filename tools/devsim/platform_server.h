// A simulated management platform of the own protocol for tests: a log-in
// server query (MSG_GETLOGINSERVER) that names the log-in server, the account
// requests served before any log-in on the same server (MSG_CHECKEXIST,
// MSG_GETVERCODE, MSG_REGISTERUSER), and the
// log-in server (MSG_USERLOGIN, keep-alive, log-out) that serves the devices
// behind it by their ids. Both listen on 127.0.0.1, on ports of their own; the
// query always names an address on 127.0.0.1.
//
// Strict like a platform: nothing but the query on the query server; nothing
// but a log-in before the log-in (anything else is left unanswered); a sequence
// number used before on the connection (a replayed message) closes it, as does a
// body that does not decode; every request after
// the log-in must carry the connection's session (another is refused with
// kErrSession); a second log-in on a connection is refused (kErrLoggedIn).
// Serves every connection at once, one thread each.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/closed_port.h"
#include "base/thread_count.h"
#include "pt_msg.h"

namespace devsim {

struct PlatformConfig {
    std::vector<std::pair<std::string, std::string>> users{{"operator", "secret"}};
    // The devices behind the platform, by the id a request's Dev element names.
    std::vector<std::string> devices{"DEV-0001", "DEV-0002"};
    // The keep-alive interval the log-in reply names (seconds; 0 names none).
    int32_t keepalive = 0;
};

class Platform {
public:
    // The platform's answer codes (its convention; the client passes them on).
    static constexpr int32_t kErrRefused = -9;    // unknown user or wrong password
    static constexpr int32_t kErrNoDevice = -20;  // no device of that id behind the platform
    static constexpr int32_t kErrSession = -21;   // not the connection's session
    static constexpr int32_t kErrLoggedIn = -22;  // a second log-in on one connection
    static constexpr int32_t kErrNoSuch = -23;    // a request this server does not serve
    static constexpr int32_t kErrExists = -24;    // a registration of a name already taken
    static constexpr int32_t kErrVerCode = -25;   // not the code sent to that telephone
    static constexpr int32_t kErrBadBody = -26;   // an empty name or telephone, an unknown type

    struct Counters {
        int queries = 0;  // log-in server queries answered
        int logins_ok = 0;
        int logins_refused = 0;  // bad credentials, second log-ins
        int replays = 0;         // connections closed for a sequence number used before
        int keepalives = 0;
        int device_requests = 0;  // requests answered for a device behind the platform
        int registrations = 0;
    };
    // A request the query server received: its id and the size of its body record.
    struct QueryRequest {
        int32_t id;
        uint32_t size;
    };

    explicit Platform(PlatformConfig config = {});
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // Both servers on 127.0.0.1, any free ports; false when one could not listen.
    bool start();
    void stop();
    uint16_t query_port() const { return query_.port; }
    uint16_t login_port() const { return login_.port; }

    // What the query answers instead of the log-in server (tests of bad redirects);
    // an empty host answers with the log-in server again.
    void set_redirect(std::string host, int32_t port);
    // Reads everything, answers nothing (and closes nothing).
    void set_silent(bool on);
    // Answers every query with this error (0: as usual).
    void set_query_error(int32_t err);
    // Closes every connection of the log-in server; it keeps listening.
    void drop_logins();
    // The log-in server stops listening (its connections closed) or listens again on its port.
    // Down, its port refuses connections and stays the platform's (no other test's server
    // answers there meanwhile).
    void set_login_down(bool down);
    // The record a device answers a GET of param_id with (zeros of the record's size without).
    void set_device_param(const std::string& dev, int32_t param_id, std::vector<char> record);
    std::vector<char> device_param(const std::string& dev, int32_t param_id);
    // Sends a pushed message to every logged-in connection, naming dev; how many got it.
    int push(int32_t msg_id, const std::string& dev, const void* body, uint32_t size);
    // Connections open on the log-in server and on the query server.
    int login_connections();
    int query_connections();
    // The verification code last sent to a telephone (as a text message would
    // bring it); 0 when none is due.
    int32_t vercode(const std::string& phone);
    // Every request the query server received, in order.
    std::vector<QueryRequest> query_requests();
    Counters counters();
    // The log-in server's view of the last log-in request: its type and version words.
    std::pair<int32_t, int32_t> last_login_words();

private:
    struct Server {
        int listen_fd = -1;
        uint16_t port = 0;
        std::optional<base::testing::ClosedPort> held;  // port, from the first listen on
        bool query = false;
        std::jthread accept;
    };
    struct Conn {
        int fd;
        bool query;
        bool logged_in = false;
        std::string session;
    };
    bool listen_on(Server& s, uint16_t port);
    void close_server(Server& s);
    void accept_loop(std::stop_token stop, Server* s);
    void serve(std::stop_token stop, int fd, bool query);
    // One request; false closes the connection. Under lock_.
    bool handle(Conn& c, uint32_t seq, const xml_msg* req);
    bool answer_query(Conn& c, uint32_t seq, const xml_msg* req);
    // The account requests of the query server (221, 222, 225): the answer's error.
    int32_t answer_account(const xml_msg* req, xml_msg* rsp);
    bool answer_login(Conn& c, uint32_t seq, const xml_msg* req);
    bool answer_device(Conn& c, uint32_t seq, const xml_msg* req);

    PlatformConfig config_;
    Server query_, login_;
    // The connections' threads and their stop (made again by each start): one that ended is
    // joined when the next one starts, not kept with its stack until the stop.
    std::stop_source stopping_;
    base::ThreadCount workers_;
    std::mutex lock_;             // everything below, and every answer written
    std::map<int, Conn*> conns_;  // open connections by socket
    std::string redirect_host_;
    int32_t redirect_port_ = 0;
    int32_t query_error_ = 0;
    bool silent_ = false;
    int sessions_ = 0;
    std::map<std::pair<std::string, int32_t>, std::vector<char>> params_;
    Counters counters_;
    std::pair<int32_t, int32_t> login_words_{0, 0};
    std::map<std::string, int32_t> vercodes_;  // telephone -> code due
    int32_t next_code_ = 418207;
    std::vector<QueryRequest> query_requests_;
};

}  // namespace devsim
