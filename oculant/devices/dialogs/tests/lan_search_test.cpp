// The search session: replies cross from the search thread by posted
// messages only, so the dialog can close in the middle of a search.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/testing/wait_until.h"
#include "fake_search.h"
#include "../lan_search.h"
#include "ui/ui_window.h"

using namespace devdlg;

namespace {

// Handles posted messages until `done` holds (the shared deadline).
template <class F>
bool PumpUntil(F&& done) {
    return base::testing::wait_until([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

QApplication& App() {
    static int argc = 1;
    static char name[] = "oculant_devdialogs_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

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
    ASSERT_TRUE(PumpUntil([&] { return ended; }));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "cam_.._x");
    EXPECT_EQ(found[2].address, "10.0.0.3");
    EXPECT_FALSE(search.searching());
}

TEST(LanSearch, AFloodOfRepliesIsCut) {
    App();
    ui::Window dialog;
    ThreadBackend backend;
    backend.limit = int(kMaxSearchReplies) + 500;
    LanSearch search(backend, dialog);
    size_t found = 0;
    bool ended = false;
    dialog.on(WM_LAN_SEARCH_REPLIES, [&](uintptr_t, intptr_t) -> intptr_t {
        bool end = false;
        found += search.TakeReplies(&end).size();
        ended = ended || end;
        return 0;
    });
    ASSERT_TRUE(search.Start(0, 0));
    ASSERT_TRUE(PumpUntil([&] { return ended; }));
    EXPECT_EQ(found, kMaxSearchReplies);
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
    ASSERT_TRUE(PumpUntil([&] { return backend.replies >= 50 && taken > 0; }));

    // The GUI thread closes without pumping: a callback that waited for it
    // would never return and the close would hang.
    std::atomic<bool> closed{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 3000 && !closed; ++i)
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
    bool ended = false;
    EXPECT_LE(search->TakeReplies(&ended).size() + taken, kMaxSearchReplies);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(backend.replies, after);  // the search thread is gone
    search.reset();
    dialog.reset();
    QCoreApplication::processEvents();  // posted messages to the gone window are dropped
}

}  // namespace
