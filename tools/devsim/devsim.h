// A simulated device of the own protocol for tests and the demo: listens on
// loopback, answers log-in, keep-alive, parameter GET/SET and commands, and
// can push alarms, go silent, drop its connections or restart. Its user table
// (parameters 6 to 9), disk formatting (command 1011) and the checks of its
// clock and port records behave as a device's do.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/closed_port.h"
#include "pt_msg.h"

namespace devsim {

struct Config {
    std::vector<std::pair<std::string, std::string>> users{{"admin", "admin"}};
    int channels = 4;
    // The clock (parameter 3) runs as a device's own clock does: a GET answers the clock
    // last set, or the computer's local time in its whole-hour zone while none was, advanced
    // by the seconds since. Otherwise it answers what was stored, as every parameter.
    bool running_clock = false;
};

// One recording of a channel: [begin, end) in seconds since 1970, its record
// type bits (0x02 and 0x10 scheduled and manual kinds, 0x04, 0x08, 0x20, 0x40 and
// 0x80 alarm kinds) and the device's name for the file.
struct Recording {
    int32_t type = 2;
    uint32_t begin = 0;
    uint32_t end = 0;
    std::string property;  // "" names it by channel and begin
};

struct Counters {
    int logins_ok = 0;
    int logins_refused = 0;
    int keepalives = 0;
    int requests = 0;  // every other request answered
};

class Device {
public:
    explicit Device(Config config = {});
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Listens on 127.0.0.1:port (0: any free port); the port, or 0 on failure. A port the
    // device took itself stays its own until it starts on another or is destroyed: stopped,
    // it refuses connections, and no other test's server takes the number before
    // start(port()) or restart() brings the device back.
    uint16_t start(uint16_t port = 0);
    void stop();
    // Stops and listens again on the same port; every connection is lost.
    uint16_t restart();
    uint16_t port() const { return port_; }

    void drop();                              // closes every connection, keeps listening
    void set_silent(bool on);                 // reads everything, answers nothing
    void set_error(int32_t id, int32_t err);  // answers requests of id with err (0: as usual)
    void set_param(int32_t id, int32_t channel, std::vector<char> record);
    // The service ports (parameter 5) name this device's command port and
    // `port` as its media (RTSP and data-transfer) port; after start().
    void set_media_port(uint16_t port);
    std::vector<char> param(int32_t id, int32_t channel);
    // The bodies of every command (POST) of msg_id received, in order.
    std::vector<std::vector<char>> posts(int32_t msg_id);
    // Told of every command (POST) the device took (answered with Err 0): its
    // id, channel and record, in the order received, on the device's thread
    // with no lock held (the hook may call the device). Set before start().
    using CommandHook =
        std::function<void(int32_t msg_id, int32_t channel, const std::vector<char>& body)>;
    void set_command_hook(CommandHook hook) { command_hook_ = std::move(hook); }
    // The user table as it stands (the log-in checks it too).
    std::vector<std::pair<std::string, std::string>> users();

    // The recordings of a channel (any order). A record search of a channel
    // that has recordings is answered from them, page by page; other channels
    // keep the record stored with set_param.
    void set_recordings(int32_t channel, std::vector<Recording> list);
    // Sorted by begin, each with its property.
    std::vector<Recording> recordings(int32_t channel);
    // The most items one search answer carries (at most 512).
    void set_record_page(uint32_t items);
    // Answers of msg_id go out `ms` after their request came (a slow device);
    // -1: requests of msg_id are read and never answered; 0: at once again.
    void set_answer_delay(int32_t msg_id, int ms);
    // Whether user and password open this device (the media side asks).
    bool accepts(const std::string& user, const std::string& password) const;
    // The password of a user, "" for none (the media side's digest needs it).
    std::string password_of(const std::string& user) const;
    int channels() const { return config_.channels; }
    // Sends an empty answer of id with the given sequence number to every connection,
    // whatever was asked; how many got it.
    int answer(int32_t msg_id, uint32_t seq);
    // Sends a device-pushed message to every logged-in connection; how many got it.
    // With to_all, connections that have not logged in get it too.
    int push(int32_t msg_id, const void* body, uint32_t size, bool to_all = false);
    // Sends a message text as a push to every logged-in connection, framed
    // with sequence number 0 (for texts the codecs would never write).
    int push_text(const std::string& text);
    // A scripted flood: pushes msg_id with body to every logged-in connection
    // per_second times a second (in steps of 10 ms, on the caller's thread) for
    // ms milliseconds; how many messages were written in all.
    uint64_t flood(int32_t msg_id, const void* body, uint32_t size, int per_second, int ms);

    // Answers every request of req_id as if it were a request of another
    // message: the answer carries msg_id and kind and that message's record.
    void set_crossed(int32_t req_id, int32_t msg_id, int32_t kind);
    // Answers every request of req_id with this message text, framed with the
    // request's sequence number (for answers the codecs would never write).
    void set_answer_text(int32_t req_id, std::string text);
    // Answers of msg_id go out as `rewrite` makes them of the answer's text (a
    // firmware that leaves elements out, or cuts its answer short); an empty
    // function answers as usual again. Called on the device's thread.
    void set_answer_rewrite(int32_t msg_id, std::function<std::string(std::string)> rewrite);
    // The given map (pt_given) of the last SET of a parameter: empty when it
    // carried every field. A SET stores only what it carried; the rest of the
    // stored record stays as it was.
    std::vector<uint8_t> set_given(int32_t param_id);

    struct KeepAlive {
        std::chrono::steady_clock::time_point at;
        bool answered;
    };
    // Every keep-alive a logged-in connection sent, in arrival order.
    std::vector<KeepAlive> keepalives();

    Counters counters();
    // Requests of one message answered so far.
    int requests_of(int32_t id);
    // SET requests of one parameter received so far (refused ones too).
    int writes_of(int32_t id);
    int connections();

private:
    struct Conn {
        uint64_t serial = 0;  // tells a connection from a later one on the same fd
        std::string in;
        bool logged_in = false;
        std::string session;
        // Record searches of this connection by their session id.
        std::map<int32_t, std::vector<Recording>> searches;
    };
    void answer_record_search(Conn& c, const xml_msg* req, xml_msg* rsp);
    int broadcast(int32_t msg_id, int32_t is_rsp, uint32_t seq, const void* body, uint32_t size,
                  bool logged_in_only);
    void run(std::stop_token stop);
    void on_readable(int fd);
    void handle(int fd, Conn& c, uint32_t seq, xml_msg* req);
    // A SET the device checks or applies itself: its Err, or 0 for a plain
    // store. Under lock_.
    int32_t apply_set(const xml_msg* req);
    // What a stored SET changes beside its record. Under lock_.
    void after_set(const xml_msg* req);
    // Disk formatting (1011) when no answer record was stored for it: true
    // and the answer's Err and record. Under lock_.
    bool format_disk(const xml_msg* req, int32_t* err, std::vector<char>* answer);
    std::vector<char> user_table();
    // The running clock's record now. Under lock_.
    std::vector<char> clock_now();
    // A preset stored or cleared by a PTZ command, in the channel's preset list. Under lock_.
    void keep_preset(const xml_msg* req);
    bool send_msg(int fd, uint32_t seq, xml_msg* msg);
    // An answer to a request of msg_id: now, later, or never (set_answer_delay).
    // Under lock_.
    void answer_when_due(int fd, uint32_t seq, int32_t msg_id, xml_msg* rsp);
    // Sends the delayed answers whose time came; the poll's wait until the next. Under lock_.
    int send_due();
    bool send_text(int fd, uint32_t seq, const std::string& text);
    void close_fd(int fd);
    void wake();

    Config config_;
    CommandHook command_hook_;  // set before start, read by the device's thread only
    uint16_t port_ = 0;
    std::optional<base::testing::ClosedPort> held_;  // the number start(0) took
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::jthread thread_;      // joinable between start and stop
    mutable std::mutex lock_;  // everything below
    std::map<int, Conn> conns_;
    bool silent_ = false;
    std::map<int32_t, int32_t> errors_;
    std::map<int32_t, std::pair<int32_t, int32_t>> crossed_;  // request id -> answer id, kind
    std::map<int32_t, std::string> texts_;
    std::map<int32_t, std::function<std::string(std::string)>> rewrites_;
    std::map<int32_t, std::vector<uint8_t>> set_given_;
    std::vector<KeepAlive> keepalives_;
    std::map<std::pair<int32_t, int32_t>, std::vector<char>> params_;
    std::map<int32_t, std::vector<std::vector<char>>> posts_;
    struct Taken {
        int32_t msg_id, channel;
        std::vector<char> body;
    };
    std::vector<Taken> taken_;  // commands taken, told once the lock is released
    struct User {
        std::string name, password;
        int32_t local = -1, remote = -1;
    };
    std::vector<User> users_;
    std::map<int32_t, int32_t> formatting_;            // disk number -> progress
    std::chrono::steady_clock::time_point clock_set_;  // the last clock (3) stored
    Counters counters_;
    std::map<int32_t, int> requests_by_id_;
    std::map<int32_t, int> writes_by_id_;
    int sessions_ = 0;
    std::map<int32_t, std::vector<Recording>> recordings_;  // by channel, sorted
    uint32_t record_page_ = 512;
    std::map<int32_t, int> delays_;  // msg id -> ms, -1 never
    struct Due {
        std::chrono::steady_clock::time_point at;
        int fd;
        uint64_t serial;
        std::string bytes;
    };
    std::vector<Due> due_;
    uint64_t serials_ = 0;
    int32_t searches_ = 0;
};

}  // namespace devsim
