// Waiting for the play control's snapshot reports: a sink given with
// OnEvent to IQZCUPlayCtrl::SetEventCallback collects the writes it reports
// (event PLAYCTRL_EVENT_SNAPSHOT: the path and the write's result) and lets a
// caller wait for the one of its path. The play control's other events are
// ignored. The report comes on the play control's snapshot thread; the sink
// must outlive the play control's last report (keep it as long as the play
// control, or longer).
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vexel.h"

namespace vexel {

class SnapshotSink {
public:
    enum class Late {
        Keep,    // a write reported after the wait gave up stays for a later wait
        Remove,  // it is removed from the disk: the caller already gave the attempt up
    };

    static void OnEvent(int code, int, intptr_t arg, void* ptr, void* user) {
        auto* self = static_cast<SnapshotSink*>(user);
        if (code != PLAYCTRL_EVENT_SNAPSHOT || !self || !arg) return;
        const std::string path = reinterpret_cast<const char*>(arg);
        {
            std::lock_guard<std::mutex> g(self->lock_);
            if (self->abandoned_.erase(path)) {
                unlink(path.c_str());
                return;
            }
            self->written_.emplace_back(path, int(reinterpret_cast<intptr_t>(ptr)));
        }
        self->cv_.notify_all();
    }

    // The result of the write to `path` (0 written), or none within `ms`.
    std::optional<int> Wait(const std::string& path, int ms, Late late = Late::Keep) {
        std::unique_lock<std::mutex> g(lock_);
        std::optional<int> result;
        cv_.wait_for(g, std::chrono::milliseconds(ms), [&] {
            for (size_t i = 0; i < written_.size(); ++i)
                if (written_[i].first == path) {
                    result = written_[i].second;
                    written_.erase(written_.begin() + long(i));
                    return true;
                }
            return false;
        });
        if (!result && late == Late::Remove) abandoned_.insert(path);
        return result;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, int>> written_;  // lock_; path and result
    std::set<std::string> abandoned_;                   // lock_; waits given up
};

}  // namespace vexel
