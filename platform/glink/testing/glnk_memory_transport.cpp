/*
 * Pairs a Listen with a Connect for the same gid and carries the bytes between the two ends in
 * memory. Connect takes a waiting listener, makes one shared Pair, gives each end its own session
 * number and wakes the listener with its one. From then on Write appends to the other side's queue
 * and Read takes from its own side's, so one condition variable per pair serves readers and
 * writers alike. Close and Cut only mark the pair closed and wake its waiters; bytes queued before
 * that can still be read.
 */
#include "glnk_memory_transport.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace glnk {

namespace {
constexpr int kTimeout = -3;
constexpr int kBroken = -11;
constexpr int kEnded = -12;
}  // namespace

int MemoryTransport::Start(const std::string&) {
    std::lock_guard<std::mutex> g(lock_);
    ++users_;
    return 0;
}

void MemoryTransport::Stop() {
    std::lock_guard<std::mutex> g(lock_);
    --users_;
}

int MemoryTransport::Users() {
    std::lock_guard<std::mutex> g(lock_);
    return users_;
}

int MemoryTransport::Opened() {
    std::lock_guard<std::mutex> g(lock_);
    return opened_;
}

int MemoryTransport::Listen(const std::string& gid, int timeout_s) {
    std::unique_lock<std::mutex> g(lock_);
    // Tickets and session ids share one counter: a first Listen takes 1, and the Connect that
    // meets it gives out 2 and 3.
    int ticket = ++next_;
    auto w = std::make_shared<Waiter>();
    w->gid = gid;
    waiters_[ticket] = w;
    // Only a Break that comes after this point ends the wait; earlier ones are already in the
    // count.
    int breaks = breaks_[gid];
    cv_.notify_all();
    bool done = cv_.wait_for(g, std::chrono::seconds(timeout_s),
                             [&] { return w->session >= 0 || breaks_[gid] != breaks; });
    waiters_.erase(ticket);
    // The session is looked at before the break, since the client's end exists once it is set.
    if (w->session >= 0) return w->session;
    return done ? kBroken : kTimeout;
}

int MemoryTransport::Connect(const std::string& gid, int timeout_s) {
    std::unique_lock<std::mutex> g(lock_);
    int breaks = breaks_[gid];
    std::shared_ptr<Waiter> found;
    auto free_listener = [&] {
        // A listener already taken stays in the map until its thread wakes, so the session test
        // keeps a second Connect from taking it too.
        for (auto& [ticket, w] : waiters_)
            if (w->gid == gid && w->session < 0) {
                found = w;
                return true;
            }
        return false;
    };
    bool done = cv_.wait_for(g, std::chrono::seconds(timeout_s),
                             [&] { return free_listener() || breaks_[gid] != breaks; });
    if (!found) return done ? kBroken : kTimeout;
    auto pair = std::make_shared<Pair>();
    int client = ++next_, device = ++next_;
    sessions_[client] = End{pair, 0};
    sessions_[device] = End{pair, 1};
    found->session = device;
    ++opened_;
    cv_.notify_all();
    return client;
}

void MemoryTransport::Break(const std::string& gid) {
    std::lock_guard<std::mutex> g(lock_);
    ++breaks_[gid];
    cv_.notify_all();
}

std::shared_ptr<MemoryTransport::Pair> MemoryTransport::PairOf(int session, int* side) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return nullptr;
    *side = it->second.side;
    return it->second.pair;
}

int MemoryTransport::Write(int session, int channel, const void* data, size_t size,
                           int timeout_ms) {
    int side = 0;
    auto pair = PairOf(session, &side);
    if (!pair || channel < 0 || channel >= kChannels) return kBroken;
    std::unique_lock<std::mutex> g(pair->lock);
    auto& q = pair->queue[1 - side][channel];
    const size_t bound = std::max(queue_bytes_.load(), size);  // a larger message waits for empty
    // The message goes in whole or not at all: a time-out leaves no part of it in the queue.
    if (!pair->cv.wait_for(g, std::chrono::milliseconds(timeout_ms),
                           [&] { return pair->closed || q.size() + size <= bound; }))
        return kTimeout;
    if (pair->closed) return kEnded;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    q.insert(q.end(), p, p + size);
    pair->cv.notify_all();
    return int(size);
}

int MemoryTransport::Read(int session, int channel, void* data, size_t size, int timeout_ms) {
    int side = 0;
    auto pair = PairOf(session, &side);
    if (!pair || channel < 0 || channel >= kChannels) return kBroken;
    std::unique_lock<std::mutex> g(pair->lock);
    auto& q = pair->queue[side][channel];
    pair->cv.wait_for(g, std::chrono::milliseconds(timeout_ms),
                      [&] { return pair->closed || !q.empty(); });
    // The end is reported only once the queue is empty, so a last message sent before Close still
    // arrives.
    if (q.empty()) return pair->closed ? kEnded : 0;
    size_t n = std::min(size, q.size());
    std::copy(q.begin(), q.begin() + long(n), static_cast<uint8_t*>(data));
    q.erase(q.begin(), q.begin() + long(n));
    pair->cv.notify_all();
    return int(n);
}

int64_t MemoryTransport::Queued(int session, int channel) {
    int side = 0;
    auto pair = PairOf(session, &side);
    if (!pair || channel < 0 || channel >= kChannels) return -1;
    std::lock_guard<std::mutex> g(pair->lock);
    return int64_t(pair->queue[1 - side][channel].size());
}

PeerInfo MemoryTransport::Peer(int) { return PeerInfo{0, "127.0.0.1", 0}; }

void MemoryTransport::Close(int session) {
    std::shared_ptr<Pair> pair;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = sessions_.find(session);
        if (it == sessions_.end()) return;
        pair = it->second.pair;
        // The peer's entry stays until its own Close.
        sessions_.erase(it);
    }
    std::lock_guard<std::mutex> g(pair->lock);
    pair->closed = true;
    pair->cv.notify_all();
}

void MemoryTransport::Cut() {
    std::map<int, End> all;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Copied so that no pair's lock is taken under lock_. A pair with both ends open comes up
        // twice, which changes nothing.
        all = sessions_;
    }
    for (auto& [id, end] : all) {
        std::lock_guard<std::mutex> g(end.pair->lock);
        end.pair->closed = true;
        end.pair->cv.notify_all();
    }
}

}  // namespace glnk
