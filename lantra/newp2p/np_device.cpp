/*
 * Carries requests and their answers over one logged-in device link. A reader thread started by
 * Start takes every incoming message and sorts it in Dispatch, while callers send their request
 * and sleep on cv_ until the reader has stored the answer. request_lock_ lets one request or
 * search run at a time; lock_ guards the state shared with the reader and is not held while
 * sending. Once ended_ is set, by the reader or by Stop, it stays set, and waiting and later
 * requests fail.
 */
#include "np_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "np_log.h"
#include "np_session.h"
#include "np_threads.h"

namespace np {

namespace {
// One limit for the whole search: the answer and all the item messages after it must arrive within
// these 15 seconds.
constexpr int kSearchMs = 15000;
}

DeviceSession::DeviceSession(std::shared_ptr<glnk::Link> link, uint32_t channels, LostFn on_lost)
    : link_(std::move(link)), channels_(channels), on_lost_(std::move(on_lost)) {}

void DeviceSession::Start() {
    // The thread owns a reference to the session, so the session outlives its reader even if the
    // client drops it.
    auto self = shared_from_this();
    reader_ = std::jthread([self](std::stop_token stop) { self->Run(stop); });
}

// Also works on a session whose reader never started, as when a second log-in replaces it early.
// ended_ is then set here, since no Run does it, and the link is closed after the reader has been
// told to stop.
void DeviceSession::Stop() {
    if (reader_.joinable()) {
        reader_.request_stop();
        cv_.notify_all();
        threads().stop(reader_);  // held when stopped from on_lost
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        ended_ = true;
    }
    cv_.notify_all();
    link_->Close();
}

void DeviceSession::Run(std::stop_token stop) {
    Pulse pulse(*link_);
    bool lost = false;
    while (!stop.stop_requested()) {
        if (!pulse.Beat()) {
            NP_LOG(kLogError, "the keep-alive to the device was not sent");
            lost = true;
            break;
        }
        uint16_t type = 0;
        std::vector<uint8_t> body;
        glnk::Link::Result r = pulse.Listen(glnk::kControlChannel, 100, &type, &body);
        if (r == glnk::Link::kIdle) {
            if (!pulse.Silent()) continue;
            NP_LOG(kLogError, "the device fell silent");
            lost = true;
            break;
        }
        if (r == glnk::Link::kUnknown) {
            NP_LOG_LIMITED(&diag_, kLogInfo, "passed over a message of unknown type %u",
                           unsigned(type));
            continue;
        }
        if (r == glnk::Link::kMessage) {
            // A message nobody asked for is logged and skipped, but one that breaks the bounds of
            // its request ends the session as lost.
            Taken taken = Dispatch(type, body);
            if (taken == Taken::kTaken) continue;
            if (taken == Taken::kPassedOver) {
                NP_LOG_LIMITED(&diag_, kLogInfo, "passed over message %u: nobody asked for it",
                               unsigned(type));
                continue;
            }
            NP_LOG(kLogError, "the device's message %u broke its request's bounds", unsigned(type));
        } else {
            NP_LOG(kLogError, "the device session ended (%d)", int(r));
        }
        lost = true;
        break;
    }
    {
        // Set before on_lost_ runs, so that callers waiting for an answer are released first and a
        // callback finds the session ended.
        std::lock_guard<std::mutex> g(lock_);
        ended_ = true;
    }
    cv_.notify_all();
    // A stop that was asked for is no loss, so a log-out reports nothing.
    if (lost && !stop.stop_requested() && on_lost_) on_lost_(this);
}

DeviceSession::Taken DeviceSession::Dispatch(uint16_t type, std::vector<uint8_t>& body) {
    std::lock_guard<std::mutex> g(lock_);
    switch (type) {
        case kKeepaliveResp:
            return Taken::kTaken;  // its length is the framing's
        case kStreams:
        case kPtzAck:
            // Only the first answer of the awaited type is stored. Others are matched against
            // late_: after one request timed out, late_ is 1, the next stray answer is taken
            // quietly and brings it to 0, and a further one is passed over.
            if (waiting_ != type || answered_) {
                if (late_ == 0) return Taken::kPassedOver;  // nobody asked
                --late_;                                    // the answer to a request that gave up
                return Taken::kTaken;
            }
            answer_.swap(body);
            answered_ = true;
            cv_.notify_all();
            return Taken::kTaken;
        case kSearchAnswer: {
            if (!answer_due_) return Taken::kPassedOver;
            SearchAnswer a;
            if (!get_search_answer(body, &a) || a.follow > asked_)
                return Taken::kRefused;  // more items than asked for
            // The bookkeeping goes on even when the caller has left, so that the rest of an
            // abandoned search is counted off and dropped.
            answer_due_ = false;
            items_due_ = a.follow;
            if (searching_) {
                search_ = a;
                search_answered_ = true;
                cv_.notify_all();
            }
            return Taken::kTaken;
        }
        case kSearchItems: {
            if (items_due_ == 0) return Taken::kPassedOver;  // no search answer announced them
            std::vector<Item> got;
            // With 30 items announced, a message of 20 leaves 10 due; a following message of 11 is
            // refused.
            if (!get_items(body, &got) || got.size() > items_due_)
                return Taken::kRefused;  // more items than announced
            items_due_ -= uint32_t(got.size());
            if (searching_ && search_answered_) {
                items_.insert(items_.end(), got.begin(), got.end());
                cv_.notify_all();
            }
            return Taken::kTaken;
        }
        default:
            return Taken::kPassedOver;
    }
}

bool DeviceSession::Request(uint16_t type, const std::vector<uint8_t>& body, uint16_t answer_type,
                            std::vector<uint8_t>* answer) {
    std::lock_guard<std::mutex> serial(request_lock_);
    {
        std::lock_guard<std::mutex> g(lock_);
        if (ended_) return false;
        // Set before sending, because the reader may receive the answer before this thread reaches
        // its wait.
        waiting_ = answer_type;
        answered_ = false;
    }
    bool sent = link_->Send(glnk::kControlChannel, type, body);
    std::unique_lock<std::mutex> g(lock_);
    bool got = sent && cv_.wait_for(g, std::chrono::milliseconds(kAnswerMs), [&] {
        return answered_ || ended_;
    }) && answered_;
    waiting_ = 0;
    if (sent && !got && !ended_) ++late_;
    if (got) answer->swap(answer_);
    answer_.clear();
    return got;
}

int DeviceSession::Streams(uint32_t channel, std::array<uint8_t, 3>* offer, uint32_t* channels) {
    std::vector<uint8_t> answer;
    if (!Request(kStreamsRequest, put_words({channel}), kStreams, &answer) ||
        !get_streams(answer, offer, channels))
        return -1;
    return 0;
}

// Returns the device's own result, or -1 when no usable answer came; Client::Ptz turns every
// result but 0 into -1.
int DeviceSession::Ptz(uint32_t channel, int32_t command) {
    std::vector<uint8_t> answer;
    uint32_t result = 0;
    if (!Request(kPtz, put_words({channel, uint32_t(command)}), kPtzAck, &answer) ||
        !get_words(answer, &result, 1))
        return -1;
    return int32_t(result);
}

int DeviceSession::Search(p2p_record_page_t* page) {
    std::lock_guard<std::mutex> serial(request_lock_);
    // Inside this class plain Search names the method, so the message type needs its namespace.
    np::Search q;
    q.channel = uint32_t(page->channel);
    q.utc_offset_s = page->utc_offset_s;
    q.start_s = page->start_s;
    q.end_s = page->end_s;
    q.video_type = page->video_type;
    q.stream_id = page->stream_id;
    q.max_items = std::min<uint32_t>(page->max_results, kMaxResults);
    {
        std::lock_guard<std::mutex> g(lock_);
        // The answer of an earlier search that its caller left is still on its way.
        if (ended_ || answer_due_ || items_due_) return -1;
        answer_due_ = true;
        asked_ = q.max_items;
        searching_ = true;
        search_answered_ = search_failed_ = false;
        items_.clear();
    }
    bool sent = link_->Send(glnk::kControlChannel, kSearch, put_search(q));
    std::unique_lock<std::mutex> g(lock_);
    bool done = sent && cv_.wait_for(g, std::chrono::milliseconds(kSearchMs), [&] {
        // An answer that announces 0 items completes the search at once, since items_ is empty
        // already.
        return ended_ || search_failed_ || (search_answered_ && items_.size() == search_.follow);
    });
    bool ok = done && !ended_ && !search_failed_ && search_.result >= 0;
    // From here the reader drops what still arrives for this search, while answer_due_ and
    // items_due_ keep track of it.
    searching_ = false;
    if (!ok) {
        items_.clear();
        return -1;
    }
    // Stays within the caller's limit: items_ holds as many as were announced, Dispatch refuses an
    // announcement above asked_, and asked_ is at most max_results.
    for (size_t i = 0; i < items_.size(); ++i) {
        p2p_record_item_t& it = page->items[i];
        it.start_ms = items_[i].start_ms;
        it.end_ms = items_[i].end_ms;
        memcpy(it.client_values, items_[i].values, sizeof it.client_values);
    }
    page->count = search_.found;
    items_.clear();
    return 0;
}

// Does not take request_lock_, which Search holds throughout its wait; taking it would block until
// the search was over. With no search under way the call changes nothing.
void DeviceSession::CancelSearch() {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (searching_) search_failed_ = true;
    }
    cv_.notify_all();
}

}  // namespace np
