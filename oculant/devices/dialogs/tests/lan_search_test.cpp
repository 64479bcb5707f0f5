// The search session: replies cross from the search thread by posted
// messages only, so the dialog can close in the middle of a search.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "lan_search.h"
#include "ui/ui_window.h"

using namespace devdlg;

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "oculant_devdialogs_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A search thread that keeps replying until stopped, then reports the end.
class ThreadBackend : public SearchBackend {
public:
    ~ThreadBackend() override { Stop(); }
    bool Start(int, int, Callback cb, void* user) override {
        Stop();
        stop_ = false;
        thread_ = std::thread([this, cb, user] {
            for (int i = 0; !stop_; ++i) {
                FoundRaw raw;
                std::snprintf(raw.Address, sizeof raw.Address, "10.0.%d.%d", (i / 200) % 250,
                              i % 200 + 1);
                std::memcpy(raw.Name, "cam/../x", 8);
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

private:
    std::atomic<bool> stop_{true};
    std::thread thread_;
};

TEST(LanSearch, RepliesArriveSanitisedWithTheEnd) {
    App();
    ui::Window dialog;
    ThreadBackend backend;
    backend.limit = 3;
    LanSearch search(backend, dialog);
    std::vector<FoundDevice> found;
    bool ended = false;
    dialog.on(WM_LAN_SEARCH_REPLIES, [&](uintptr_t, intptr_t) -> intptr_t {
        bool end = false;
        for (auto& f : search.TakeReplies(&end)) found.push_back(f);
        ended = ended || end;
        return 0;
    });
    ASSERT_TRUE(search.Start(0, 0));
    for (int i = 0; i < 500 && !ended; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(ended);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "cam_.._x");
    EXPECT_EQ(found[2].address, "10.0.0.3");
    EXPECT_FALSE(search.searching());
}

TEST(LanSearch, ClosingDuringASearchDoesNotWaitForEver) {
    App();
    auto dialog = std::make_unique<ui::Window>();
    ThreadBackend backend;
    auto search = std::make_unique<LanSearch>(backend, *dialog);
    size_t taken = 0;
    dialog->on(WM_LAN_SEARCH_REPLIES, [&](uintptr_t, intptr_t) -> intptr_t {
        taken += search->TakeReplies(nullptr).size();
        return 0;
    });
    ASSERT_TRUE(search->Start(0, 0));
    for (int i = 0; i < 5000 && backend.replies < 50; ++i) QCoreApplication::processEvents();
    ASSERT_GE(backend.replies, 50);
    EXPECT_GT(taken, 0u);

    // The GUI thread closes without pumping: a callback that waited for it
    // would never return and the close would hang.
    std::atomic<bool> closed{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !closed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!closed) {
            std::fprintf(stderr, "closing the search hung\n");
            std::_Exit(3);
        }
    });
    search->Close();
    closed = true;
    watchdog.join();
    const int after = backend.replies;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(backend.replies, after);  // the search thread is gone
    search.reset();
    dialog.reset();
    QCoreApplication::processEvents();  // posted messages to the gone window are dropped
}

}  // namespace
