// One TCP or UDP socket with the waits the sessions need, and the thread base every
// session runs its polls on.
//
// A socket is read and closed by its owner's thread; other threads (the exports) only
// send, under the send mutex, which Close also takes, so a send never reaches a
// descriptor that was closed and reused meanwhile. Shutdown (from any thread) ends every
// read and send in progress at once without freeing the descriptor, so an owner's thread
// can be joined before its socket is closed. Lock order: close_mutex_, then send_mutex_.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread_count.h"

namespace brisel {

// The session threads let go because they were stopped from themselves; ZoltCleanup
// waits for them.
base::ThreadCount& vx_threads();

class VxSock {
public:
    VxSock() = default;
    ~VxSock() { Close(); }
    VxSock(const VxSock&) = delete;
    VxSock& operator=(const VxSock&) = delete;

    bool IsOpen() const { return fd_.load() >= 0; }
    int fd() const { return fd_.load(); }
    // Starts a non-blocking connect to a literal IPv4 address (host order).
    bool ConnectStart(uint32_t ip, int port);
    // 1 connected, 0 still connecting, -1 failed.
    int PollConnect(int wait_ms);
    // True when data (or an end) is waiting within `ms`.
    bool WaitReadable(int ms);
    // Exactly len bytes within timeout_ms: len, or -1 (timeout, error, end).
    int RecvExact(void* buf, size_t len, int timeout_ms);
    // What is there, without waiting: bytes, 0 nothing, -1 error or end.
    int RecvSome(void* buf, size_t cap);
    // All bytes within timeout_ms, or -1.
    int Send(const void* data, size_t len, int timeout_ms = 2000);
    // Builds a message under the send lock and sends it whole: a sequence number taken by
    // `message` goes out in the order numbers are taken, whatever thread sends. An empty
    // message sends nothing (-1). `message` must not send on this socket.
    int SendBuilt(const std::function<std::vector<uint8_t>()>& message, int timeout_ms = 2000);
    // One datagram to a literal IPv4 address and port (host order): true when it went out.
    bool SendTo(const void* data, size_t len, uint32_t ip, int port);
    // Ends reads and sends in progress and refuses new ones; the descriptor stays until Close.
    void Shutdown();
    void Close();
    void SetBuffers(int rcv, int snd);
    // Takes over a descriptor (UDP sockets made by their owner).
    void Attach(int fd);

private:
    int SendLocked(const void* data, size_t len, int timeout_ms);

    std::atomic<int> fd_{-1};
    std::mutex close_mutex_;  // held by Shutdown and Close: the descriptor is not freed meanwhile
    std::mutex send_mutex_;   // held by every send and by Close
};

// A thread that calls Poll until stopped. The thread holds a reference to its owner, so
// a session closed from its own callback lives until its poll returns.
class VxThread : public std::enable_shared_from_this<VxThread> {
public:
    virtual ~VxThread();

protected:
    bool StartThread();
    // Stops the thread; joins it unless called from it (then it ends after this poll and
    // vx_threads() holds it).
    void StopThread();
    bool OnOwnThread() const { return std::this_thread::get_id() == id_.load(); }
    // One pass; blocks at most a few milliseconds.
    virtual void Poll() = 0;

private:
    std::mutex thread_mutex_;
    std::jthread thread_;  // guarded by thread_mutex_
    std::atomic<std::thread::id> id_{};
};

}  // namespace brisel
