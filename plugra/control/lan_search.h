// LAN camera search of the control: a 256-byte probe broadcast to UDP port 6789 from every
// local IPv4 address, and one receive thread that turns camera answers into texts
// "address|name|flag" for the page.
//
// Threads: search() and stop() run on the control's GUI thread; the receive thread only
// reads the sockets, queues answer texts and calls `notify` (which posts to the control's
// window; it must not block). The GUI thread collects the texts with take_answers().
// Lock: mutex_ guards the socket list and the answer queue; nothing is called under it
// except socket system calls that do not block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace plugra {

inline constexpr uint16_t kLanSearchPort = 6789;
inline constexpr size_t kLanProbeSize = 256;
inline constexpr size_t kLanAnswerSize = 212;  // bytes of an answer that are read

// The probe: "search....." and zeros.
std::vector<uint8_t> lan_probe();

// The page's text of one answer datagram (its first `len` bytes, at most kLanAnswerSize of
// them are looked at), or nothing when it is no camera answer. The address is the
// datagram's sender, never the address the answer claims; the name is cut at its field's
// end and every byte that is not printable UTF-8 (or is the separator '|') becomes '?'.
std::optional<std::string> lan_answer_text(const uint8_t* data, size_t len, in_addr sender);

class CLanSearch {
public:
    explicit CLanSearch(std::function<void()> notify);
    ~CLanSearch();  // stops the thread and closes every socket

    // Opens a socket on each local IPv4 address not yet served, sends the probe from all of
    // them and makes sure one receive thread runs (a stopped one is joined first and a new
    // one started: a search after stop() hears answers again).
    void search();
    // Ends the receive thread's loop and closes every socket; entries stay, marked closed.
    void stop();
    // Answers received since the last call, in arrival order.
    std::vector<std::string> take_answers();

    // For tests: open sockets, and whether a receive thread runs.
    size_t open_sockets() const;
    bool thread_running() const;
    // Local addresses to probe from (host order); tests may replace the system's list.
    static std::vector<uint32_t> local_addresses();

private:
    void receive_loop(std::stop_token stop);
    void close_all_locked();

    struct Entry {
        int fd = -1;  // -1 once closed
        uint32_t address = 0;
    };
    std::function<void()> notify_;
    mutable std::mutex mutex_;
    std::vector<Entry> sockets_;      // guarded by mutex_
    std::vector<std::string> queue_;  // guarded by mutex_
    std::jthread thread_;             // GUI thread only
};

}  // namespace plugra
