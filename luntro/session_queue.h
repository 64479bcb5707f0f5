// The list of established sessions: one node per session whose listen or
// connect call succeeded, keyed by handle, holding the session's SessionInfo.
// The broadcast listener asks it whether a LAN searcher is already the peer of
// an established session (such a searcher gets no answer).
#pragma once

#include <netinet/in.h>

#include <cstring>
#include <list>
#include <mutex>

#include "luntro.h"

namespace luntro {

class SessionQueue {
public:
    explicit SessionQueue(size_t capacity) : capacity_(capacity) {}

    // The node is taken unless another session (another socket) already has the
    // same peer address (-1) or the list is full (0); else gives the count.
    int Push(int handle, const SessionInfo& info) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Node& n : nodes_)
            if (n.info.skt != info.skt && memcmp(&n.info.remoteAddr, &info.remoteAddr, 16) == 0)
                return -1;
        if (nodes_.size() >= capacity_) return 0;
        nodes_.push_back({handle, info});
        return int(nodes_.size());
    }

    bool HasPeer(const sockaddr_in& peer) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Node& n : nodes_)
            if (n.info.remoteAddr.addr == peer.sin_addr.s_addr &&
                n.info.remoteAddr.port == peer.sin_port)
                return true;
        return false;
    }

    void Remove(int handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto i = nodes_.begin(); i != nodes_.end(); ++i)
            if (i->handle == handle) {
                nodes_.erase(i);
                return;
            }
    }

private:
    struct Node {
        int handle;
        SessionInfo info;
    };
    std::mutex mutex_;
    const size_t capacity_;
    std::list<Node> nodes_;  // guarded by mutex_
};

}  // namespace luntro
