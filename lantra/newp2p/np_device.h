// The logged-in control session to a device: one reader thread keeps it alive and hands
// each answer to the request that waits for it (one request at a time); a session that ends
// or falls silent calls `on_lost` once, on the reader thread, with no lock held. The reader
// holds a reference to the session, so a Stop from on_lost itself is safe.
//
// Locks: request_lock_ (one request at a time) before lock_. lock_ guards the request's
// state, the search under way and `lost_`.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log_limit.h"
#include "glnk_link.h"
#include "newp2p_records.h"
#include "np_msg.h"

namespace np {

class DeviceSession : public std::enable_shared_from_this<DeviceSession> {
public:
    using LostFn = std::function<void(const DeviceSession*)>;
    DeviceSession(std::shared_ptr<glnk::Link> link, uint32_t channels, LostFn on_lost);
    ~DeviceSession() { Stop(); }
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    void Start();
    // Ends the reader and closes the session; no on_lost follows.
    void Stop();

    uint32_t channels() const { return channels_; }
    // 0 and the offer, or -1.
    int Streams(uint32_t channel, std::array<uint8_t, 3>* offer, uint32_t* channels);
    // The device's result for the command (0 taken), or -1 when no answer came.
    int Ptz(uint32_t channel, int32_t command);
    // Fills the page (at most page->max_results items, never more than 3072) and its count;
    // 0, or -1 (the device refused, the session failed, or CancelSearch).
    int Search(p2p_record_page_t* page);
    void CancelSearch();

private:
    void Run(std::stop_token stop);
    // What became of a message: taken; passed over (nobody asked for it, or the device side
    // never sends it: devices of a newer version may); or refused (an answer to a request
    // that breaks the request's bounds), which ends the session.
    enum class Taken { kTaken, kPassedOver, kRefused };
    Taken Dispatch(uint16_t type, std::vector<uint8_t>& body);
    bool Request(uint16_t type, const std::vector<uint8_t>& body, uint16_t answer_type,
                 std::vector<uint8_t>* answer);

    const std::shared_ptr<glnk::Link> link_;
    const uint32_t channels_;
    const LostFn on_lost_;

    std::mutex request_lock_;
    std::mutex lock_;
    std::condition_variable cv_;
    uint16_t waiting_ = 0;         // lock_; the answer type a request waits for
    int late_ = 0;                 // lock_; answers of requests that gave up waiting
    bool answered_ = false;        // lock_
    std::vector<uint8_t> answer_;  // lock_
    // A search's answer and items arrive whether or not its caller still waits for them.
    bool answer_due_ = false;       // lock_; a search went out, its answer did not come yet
    uint32_t asked_ = 0;            // lock_; the most items that search asked for
    uint32_t items_due_ = 0;        // lock_; items of the last answer still to come
    bool searching_ = false;        // lock_; a caller waits for the search
    bool search_answered_ = false;  // lock_
    bool search_failed_ = false;    // lock_; cancelled
    SearchAnswer search_;           // lock_
    std::vector<Item> items_;       // lock_; collected for the waiting caller
    bool ended_ = false;            // lock_; the reader is done
    base::LogLimit diag_;           // lines the device can repeat at will
    std::jthread reader_;           // started by Start, joined by Stop
};

}  // namespace np
