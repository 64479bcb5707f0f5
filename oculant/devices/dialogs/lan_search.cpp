/*
 * Carries replies from the search thread to the GUI thread. OnReply queues them under the lock and
 * posts a message; TakeReplies empties the queue when it arrives.
 */
#include "lan_search.h"

#include "ui/ui_window.h"

namespace devdlg {

bool LanSearch::Start(int kind, int flag) {
    Close();
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.clear();
        ended_ = false;
        count_ = 0;
    }
    // Set before the backend starts, as a reply may arrive before Start returns and OnReply would
    // drop it.
    open_ = true;
    searching_ = backend_.Start(kind, flag, &LanSearch::OnReply, this);
    if (!searching_) open_ = false;
    return searching_;
}

void LanSearch::Close() {
    // Cleared before Stop, so replies that come while it waits are dropped.
    open_ = false;
    backend_.Stop();
    searching_ = false;
}

void LanSearch::OnReply(const FoundRaw* raw, void* user) {
    auto* self = static_cast<LanSearch*>(user);
    if (!self || !self->open_) return;
    // Made safe on the search thread, before anything else sees it.
    FoundDevice found;
    if (raw) found = MakeFoundDevice(*raw);
    bool post = false;
    {
        std::lock_guard<std::mutex> g(self->lock_);
        // The end mark is recorded even when the reply limit is reached.
        if (!raw)
            self->ended_ = true;
        else if (self->count_ < kMaxSearchReplies && ++self->count_)
            self->queue_.push_back(std::move(found));
        else
            return;
        // One message covers everything queued until TakeReplies clears posted_ under the same
        // lock.
        post = !self->posted_;
        self->posted_ = true;
    }
    if (post) self->window_.post_message(WM_LAN_SEARCH_REPLIES);
}

std::vector<FoundDevice> LanSearch::TakeReplies(bool* ended) {
    std::vector<FoundDevice> out;
    std::lock_guard<std::mutex> g(lock_);
    out.swap(queue_);
    posted_ = false;
    if (ended) *ended = ended_;
    if (ended_) searching_ = false;
    ended_ = false;
    return out;
}

}  // namespace devdlg
