// Test support for the newp2p client and the P2P playback interface (header only, tests
// only): the statuses a client reported, waiting with a deadline, and picture comparisons.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "newp2p_records.h"
#include "window/native_window.h"

namespace nptest {

struct Heard {
    HWND window;
    int status;
    p2p_status_t record;
};

// The statuses reported to a callback whose context is this object.
class Statuses {
public:
    static void Callback(HWND window, int status, p2p_status_t* record, void* context) {
        auto* self = static_cast<Statuses*>(context);
        std::lock_guard<std::mutex> g(self->lock_);
        self->heard_.push_back({window, status, record ? *record : p2p_status_t{}});
        self->cv_.notify_all();
    }
    // Waits for a status (for the window, when given) among those heard after the first
    // `from`; *out the first such.
    bool Wait(int status, int ms, HWND window = nullptr, Heard* out = nullptr, size_t from = 0) {
        std::unique_lock<std::mutex> g(lock_);
        return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] {
            for (size_t i = from; i < heard_.size(); ++i)
                if (heard_[i].status == status && (!window || heard_[i].window == window)) {
                    if (out) *out = heard_[i];
                    return true;
                }
            return false;
        });
    }
    size_t Size() {
        std::lock_guard<std::mutex> g(lock_);
        return heard_.size();
    }
    int Count(int status) {
        std::lock_guard<std::mutex> g(lock_);
        return int(std::count_if(heard_.begin(), heard_.end(),
                                 [&](const Heard& h) { return h.status == status; }));
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<Heard> heard_;
};

// The create record of a client whose platform cannot be reached (its log-in to loopback
// keeps failing): for what needs no platform, local files and the pictures and recordings of
// their plays.
inline p2p_create_param_t unreachable_client() {
    p2p_create_param_t p;
    p.platform_user = "operator";
    p.platform_address = "127.0.0.1";
    p.device_id = "QVXA-000501-ABCDE";
    p.device_user = "admin";
    p.device_password = "p2p-pass";
    return p;
}

inline bool eventually(const std::function<bool()>& cond, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Mean absolute difference per colour channel; 255 when the sizes differ.
inline double mean_difference(const window::Picture& shown,
                              const std::vector<uint32_t>& reference) {
    if (reference.size() != size_t(shown.width) * shown.height) return 255.0;
    uint64_t diff = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        for (int shift : {0, 8, 16})
            diff += uint64_t(std::abs(int((shown.pixels[i] >> shift) & 0xFF) -
                                      int((reference[i] >> shift) & 0xFF)));
    return double(diff) / (double(reference.size()) * 3.0);
}

// The smallest difference to any picture of the reference.
inline double closest(const window::Picture& shown,
                      const std::vector<std::vector<uint32_t>>& reference) {
    double best = 255.0;
    for (const auto& r : reference) best = std::min(best, mean_difference(shown, r));
    return best;
}

// The player's JPEG writer stores the decoder's studio-range samples as they are, so a
// reader of its files sees every channel in 16..235: a reference is mapped alike.
inline std::vector<uint32_t> studio(const std::vector<uint32_t>& rgb) {
    std::vector<uint32_t> out(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i)
        for (int shift : {0, 8, 16})
            out[i] |= uint32_t(16 + ((rgb[i] >> shift) & 0xFF) * 219 / 255) << shift;
    return out;
}

}  // namespace nptest
