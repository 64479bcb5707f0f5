// A LAN search run for the device manager dialog. The library calls back on
// its own search thread; the callback makes the reply safe (found_texts.h),
// queues it and posts one message to the dialog, never sends: the GUI thread
// may be waiting for the search thread (Close) at that very moment. The
// dialog takes the queued replies when the message arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "found_texts.h"

namespace ui {
class Window;
}

namespace devdlg {

// The library's search as the session uses it (NET_CU_SEARCH_DEV and
// NET_CU_STOP_SEARCH in the program, a thread of replies in the tests).
class SearchBackend {
public:
    // raw is null once a search kind has ended.
    using Callback = void (*)(const FoundRaw* raw, void* user);
    virtual ~SearchBackend() = default;
    virtual bool Start(int kind, int flag, Callback callback, void* user) = 0;
    // Stops a running search and waits for its thread; no callback after it.
    virtual void Stop() = 0;
};

// Replies kept per search; a flood beyond it (anyone on the network can
// answer) is dropped.
inline constexpr size_t kMaxSearchReplies = 1024;

// Message number the session posts to its window (wParam, lParam 0).
inline constexpr uint32_t WM_LAN_SEARCH_REPLIES = 0x0400 + 0x2C1;

class LanSearch {
public:
    LanSearch(SearchBackend& backend, ui::Window& window) : backend_(backend), window_(window) {}
    ~LanSearch() { Close(); }
    LanSearch(const LanSearch&) = delete;
    LanSearch& operator=(const LanSearch&) = delete;

    // GUI thread. Replies of an earlier search still queued are dropped.
    bool Start(int kind, int flag);
    // GUI thread: stops the search and waits for its thread; replies still
    // arriving are dropped.
    void Close();
    // GUI thread, on WM_LAN_SEARCH_REPLIES: the replies queued since the last
    // call, and whether the search ended meanwhile.
    std::vector<FoundDevice> TakeReplies(bool* ended);
    bool searching() const { return searching_; }

private:
    static void OnReply(const FoundRaw* raw, void* user);

    SearchBackend& backend_;
    ui::Window& window_;
    std::atomic<bool> open_{false};  // read by the search thread
    bool searching_ = false;         // GUI thread
    std::mutex lock_;
    std::vector<FoundDevice> queue_;  // lock_
    bool ended_ = false;              // lock_
    size_t count_ = 0;                // lock_: replies kept in this search
    bool posted_ = false;             // lock_: a message is on its way
};

}  // namespace devdlg
