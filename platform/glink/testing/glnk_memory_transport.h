// A transport inside one process for tests: a Listen and a Connect for the same gid make a
// session whose channels are byte queues. Cut() ends every open session (as a lost link).
//
// Locks: lock_ guards the listeners, the sessions and the break counts; each pair's own
// lock guards its queues. Never both at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "glnk_transport.h"

namespace glnk {

class MemoryTransport : public Transport {
public:
    int Start(const std::string&) override;
    void Stop() override;
    int Connect(const std::string& gid, int timeout_s) override;
    int Listen(const std::string& gid, int timeout_s) override;
    void Break(const std::string& gid) override;
    int Write(int session, int channel, const void* data, size_t size, int timeout_ms) override;
    int Read(int session, int channel, void* data, size_t size, int timeout_ms) override;
    PeerInfo Peer(int session) override;
    int64_t Queued(int session, int channel) override;
    void Close(int session) override;

    // Ends every open session.
    void Cut();
    // Starts minus stops.
    int Users();
    // Sessions opened so far.
    int Opened();
    // The bytes a channel holds unread before a write waits (kQueueBytes unless set): a test
    // makes a peer's writes wait for a slow reader as a session library's send window does.
    void SetQueueBytes(size_t bytes) { queue_bytes_ = bytes; }

    static constexpr size_t kQueueBytes = 8u << 20;
    static constexpr int kChannels = 2;

private:
    struct Pair {
        std::mutex lock;
        std::condition_variable cv;
        std::deque<uint8_t> queue[2][kChannels];  // lock; [receiving side][channel]
        bool closed = false;                      // lock
    };
    struct End {
        std::shared_ptr<Pair> pair;
        int side = 0;
    };
    struct Waiter {
        std::string gid;
        int session = -1;  // set by the connecting side
    };
    std::shared_ptr<Pair> PairOf(int session, int* side);

    std::mutex lock_;
    std::condition_variable cv_;
    std::map<int, std::shared_ptr<Waiter>> waiters_;  // lock_; listeners by ticket
    std::map<int, End> sessions_;                     // lock_
    std::map<std::string, int> breaks_;               // lock_
    int next_ = 0;                                    // lock_
    int users_ = 0;                                   // lock_
    int opened_ = 0;                                  // lock_
    std::atomic<size_t> queue_bytes_{kQueueBytes};
};

}  // namespace glnk
