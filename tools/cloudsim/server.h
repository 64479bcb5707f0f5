// The simulated cloud-account service's HTTPS front: TLS on 127.0.0.1 with a
// certificate of the test's own CA, strict HTTP/1.1 POST parsing, one thread
// per connection, and faults on demand. What an answer says comes from the
// Service; this class only carries it (or spoils it when a fault is armed).
#pragma once

#include "service.h"
#include "test_pki.h"

#include <openssl/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace cloudsim {

enum class Fault {
    status_500,    // "500 Internal Server Error", no body
    status_201,    // a success status other than 200
    slow,          // the answer is held back for slow_ms()
    cut_answer,    // Content-Length promises more than is sent, then the connection closes
    invalid_json,  // a 200 answer that is no JSON
    deep_json,     // a 200 answer nested deeper than any client should follow
    huge_answer,   // a 200 answer of several MiB
    empty_answer,  // a 200 answer with an empty body
};

class Server {
public:
    // Listens on 127.0.0.1 at an ephemeral port. Throws std::runtime_error on failure.
    Server(Service& service, Identity identity);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t port() const { return port_; }
    // "https://127.0.0.1:<port>/api/device"
    std::string url() const;

    // The next `times` requests whose command is `cmd` ("" = any command) meet `fault`.
    void fail_next(const std::string& cmd, Fault fault, int times = 1);
    void set_slow_ms(int ms) { slow_ms_ = ms; }
    int slow_ms() const { return slow_ms_; }
    // Requests refused as malformed HTTP (400/404/405/411/413).
    int refused() const { return refused_; }
    // TLS handshakes that failed (a client that did not trust us, or no TLS at all).
    int handshake_failures() const { return handshake_failures_; }
    // Answers held back by Fault::slow that have gone out (counted before they are written).
    int slow_answers() const { return slow_answers_; }

private:
    struct Armed {
        std::string cmd;
        Fault fault;
    };
    struct Conn {
        int fd = -1;
        std::jthread thread;
        std::atomic<bool> done{false};
    };

    void accept_loop(std::stop_token stop);
    void serve(Conn* conn);
    // Appends what the connection has next; false when it closed or idled out.
    bool read_more(SSL* ssl, int fd, std::string& buf);
    bool take_fault(const std::string& cmd, Fault& fault);
    void reap(bool all);

    Service& service_;
    Identity identity_;
    SSL_CTX* ctx_ = nullptr;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::stop_source stop_;  // the server's one stop: the acceptor and every connection watch it
    std::atomic<int> slow_ms_{3000};
    std::atomic<int> refused_{0};
    std::atomic<int> handshake_failures_{0};
    std::atomic<int> slow_answers_{0};

    std::mutex faults_mutex_;
    std::deque<Armed> faults_;  // guarded by faults_mutex_

    std::mutex conns_mutex_;
    std::list<Conn> conns_;  // guarded by conns_mutex_
    std::jthread acceptor_;
};

}  // namespace cloudsim
