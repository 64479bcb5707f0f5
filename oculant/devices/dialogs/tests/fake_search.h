// A LAN search of the tests: a thread that replies (up to limit replies,
// -1 for ever, names and addresses from make) until stopped, then reports the end.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "../lan_search.h"

// A search thread that keeps replying until stopped, then reports the end.
class ThreadBackend : public devdlg::SearchBackend {
public:
    ~ThreadBackend() override { Stop(); }
    bool Start(int, int, Callback cb, void* user) override {
        Stop();
        stop_ = false;
        thread_ = std::thread([this, cb, user] {
            for (int i = 0; !stop_; ++i) {
                devdlg::FoundRaw raw;
                if (make) {
                    make(i, raw);
                } else {
                    std::snprintf(raw.Address, sizeof raw.Address, "10.0.%d.%d", (i / 200) % 250,
                                  i % 200 + 1);
                    std::memcpy(raw.Name, "cam/../x", 8);
                }
                cb(&raw, user);
                ++replies;
                if (i + 1 == limit) break;
            }
            cb(nullptr, user);
        });
        return true;
    }
    void Stop() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<int> replies{0};
    int limit = -1;
    std::function<void(int, devdlg::FoundRaw&)> make;

private:
    std::atomic<bool> stop_{true};
    std::thread thread_;
};
