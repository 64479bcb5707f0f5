// Hand-over of a block of bytes to a window of another program of the same
// user, addressed by the window's title: the receiving window listens on a
// Unix socket named after its title in the user's private runtime folder;
// the sender waits for the receiver's answer. Both sides check that the peer
// runs as the same user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ipc {

// The receiver's answer to one hand-over (the result of the send).
using CopyDataHandler = std::function<intptr_t(uintptr_t data_kind, std::vector<uint8_t> bytes)>;

// Largest block accepted; bigger announcements are refused before reading.
inline constexpr uint32_t kMaxCopyData = 16u << 20;

class CopyDataReceiver {
public:
    // The handler runs on the receiver's own thread, one hand-over at a time.
    CopyDataReceiver(const std::string& title, CopyDataHandler handler);
    ~CopyDataReceiver();
    CopyDataReceiver(const CopyDataReceiver&) = delete;
    CopyDataReceiver& operator=(const CopyDataReceiver&) = delete;

    // False when another live receiver holds the title or the socket failed.
    bool listening() const { return listen_fd_ >= 0; }

private:
    void run(std::stop_token stop);
    void serve(int fd);

    std::string path_;
    CopyDataHandler handler_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};  // the stop's wake-up for the thread's poll
    std::jthread thread_;
};

// True when a receiver with this title is listening.
bool window_exists(const std::string& title);

// Sends the block and waits up to timeout_ms for the answer. False when no
// receiver has the title, the peer is another user, or the exchange failed;
// *result is then left alone.
bool send_copy_data(const std::string& title, uintptr_t data_kind, const void* data, uint32_t size,
                    intptr_t* result, int timeout_ms = 5000);

}  // namespace ipc
