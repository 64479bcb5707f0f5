/*
 * Exercises the handle-based window calls against a recording window: message order, stale
 * handles, picture copying and buffer reuse, observers and closing. Messages arrive on the
 * window's own thread, so tests wait for them before reading. Pictures and resize events are
 * handled on the calling thread and can be checked at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "window/testing/recording_window.h"

using namespace window;

TEST(NativeWindow, MessagesArriveInPostingOrderOnTheWindowThread) {
    auto w = create<RecordingWindow>();
    // Each message carries its index in all three fields, negated in lparam, so a swapped, lost or
    // truncated value shows up in the comparison below.
    for (uint32_t i = 0; i < 500; ++i) ASSERT_TRUE(post(w->handle(), 0x400 + i, i, -intptr_t(i)));
    ASSERT_TRUE(w->wait_messages(500));
    auto got = w->messages();
    ASSERT_EQ(got.size(), 500u);
    for (uint32_t i = 0; i < 500; ++i) EXPECT_EQ(got[i], (Message{0x400 + i, i, -intptr_t(i)}));
    EXPECT_NE(w->delivery_thread(), std::this_thread::get_id());
}

TEST(NativeWindow, PostsFromManyThreadsKeepEachThreadsOrder) {
    auto w = create<RecordingWindow>();
    constexpr int kThreads = 4, kEach = 1000;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            // wparam names the posting thread and lparam counts its posts. Order is promised only
            // within one thread, as the threads interleave freely.
            for (int i = 0; i < kEach; ++i) post(w->handle(), 0x500, uintptr_t(t), i);
        });
    for (auto& p : posters) p.join();
    ASSERT_TRUE(w->wait_messages(kThreads * kEach));
    std::vector<intptr_t> last(kThreads, -1);
    for (auto& m : w->messages()) {
        // Starting from -1, each thread's numbers must rise by exactly one, so a lost, repeated or
        // reordered message fails here.
        EXPECT_EQ(m.lparam, last[m.wparam] + 1) << "thread " << m.wparam;
        last[m.wparam] = m.lparam;
    }
    for (auto l : last) EXPECT_EQ(l, kEach - 1);
}

TEST(NativeWindow, StaleHandlesAreDetectedNotUsed) {
    HWND h;
    {
        auto w = create<RecordingWindow>();
        h = w->handle();
        EXPECT_TRUE(is_window(h));
        // The object is still owned here, so the refusals below come from close() alone and not
        // from its destruction.
        w->close();
        EXPECT_FALSE(is_window(h));
        EXPECT_FALSE(post(h, 1, 0, 0));
        EXPECT_TRUE(w->messages().empty());
    }
    // After the object is gone too, and once a new window exists (memory may
    // be reused), the old handle still names nothing.
    auto other = create<RecordingWindow>();
    EXPECT_NE(other->handle(), h);
    uint32_t px = 0;
    Size s;
    Rect r;
    EXPECT_FALSE(is_window(h));
    // The picture itself is valid (one pixel, 4 bytes of stride), so only the stale handle can
    // cause the refusal.
    EXPECT_FALSE(present(h, &px, 1, 1, 4));
    EXPECT_FALSE(client_size(h, &s));
    EXPECT_FALSE(screen_rect(h, &r));
    EXPECT_FALSE(post(h, 1, 0, 0));
    EXPECT_EQ(add_observer(h, [](const Event&) {}), 0);
    EXPECT_FALSE(is_window(nullptr));
    // No call on the old handle may have reached the new window.
    EXPECT_EQ(other->picture_count(), 0u);
}

TEST(NativeWindow, HandleGoesStaleWhenLastOwnerDrops) {
    HWND h;
    {
        auto w = create<RecordingWindow>();
        // Without close(), the destructor is what removes the registry entry.
        h = w->handle();
    }
    EXPECT_FALSE(is_window(h));
}

TEST(NativeWindow, PresentCopiesThePictureHonouringStride) {
    auto w = create<RecordingWindow>(Size{320, 240});
    // 3x2 picture with one padding pixel per row.
    std::vector<uint32_t> buf = {1, 2, 3, 0xdead, 4, 5, 6, 0xbeef};
    // The stride of 16 bytes is four pixels, of which 12 bytes are copied per row: the padding
    // values 0xdead and 0xbeef must not appear in the result.
    ASSERT_TRUE(present(w->handle(), buf.data(), 3, 2, 16));
    std::fill(buf.begin(), buf.end(), 0);  // caller reuses its buffer
    auto pic = w->last_picture();
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, 3);
    EXPECT_EQ(pic->height, 2);
    EXPECT_EQ(pic->pixels, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));

    Size s;
    ASSERT_TRUE(client_size(w->handle(), &s));
    EXPECT_EQ(s, (Size{320, 240}));
}

// Pictures drawn straight into the window's buffers: a buffer comes back once
// no one holds it (no allocation per picture), never while it is held, and
// a picture may outlive its window.
TEST(NativeWindow, PictureBuffersAreReusedOnceReleased) {
    // Keeping one picture makes the window release the previous one as soon as the next is shown.
    auto w = create<RecordingWindow>(Size{320, 240}, 1);
    auto a = begin_present(w->handle(), 4, 3);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->pixels.size(), 12u);
    std::fill(a->pixels.begin(), a->pixels.end(), 7u);
    const Picture* first = a.get();
    // Moving the pointer leaves the window as the only holder. A copy kept here would stop the
    // buffer from returning to the pool.
    ASSERT_TRUE(end_present(w->handle(), std::move(a)));
    // The last pixel of a 4x3 picture: index 2 * 4 + 3 = 11.
    EXPECT_EQ(w->last_picture()->at(3, 2), 7u);

    auto b = begin_present(w->handle(), 4, 3);
    ASSERT_TRUE(b);
    EXPECT_NE(b.get(), first) << "the window still shows the first picture";
    const Picture* second = b.get();
    ASSERT_TRUE(end_present(w->handle(), std::move(b)));  // the window lets the first go
    auto c = begin_present(w->handle(), 4, 3);
    EXPECT_EQ(c.get(), first);
    EXPECT_NE(c.get(), second);

    // Another size: a buffer of that size.
    auto d = begin_present(w->handle(), 5, 2);
    // The pool is empty at this point, with one buffer held by c and the other on show, so this
    // one is newly allocated.
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 5);
    EXPECT_EQ(d->height, 2);
    EXPECT_EQ(d->pixels.size(), 10u);

    // A free buffer of another size is taken and made to fit: the same width at another
    // height, then the same height at another width.
    const Picture* reused = c.get();
    // Now the pool holds just this 4x3 buffer. No free buffer matches 4x5, so picture_buffer()
    // falls back to it and resizes it to 20 pixels.
    c.reset();
    auto taller = begin_present(w->handle(), 4, 5);
    ASSERT_EQ(taller.get(), reused);
    EXPECT_EQ(taller->height, 5);
    EXPECT_EQ(taller->pixels.size(), 20u);
    taller.reset();
    auto wider = begin_present(w->handle(), 6, 5);
    ASSERT_EQ(wider.get(), reused);
    EXPECT_EQ(wider->width, 6);
    EXPECT_EQ(wider->pixels.size(), 30u);
    // Held on purpose, so that a picture is still out when the window goes away.
    c = std::move(wider);

    EXPECT_FALSE(begin_present(w->handle(), 0, 3));
    // A side may be at most 16384 pixels.
    EXPECT_FALSE(begin_present(w->handle(), 3, 20000));
    auto bad = std::make_shared<Picture>();
    bad->width = 2;
    bad->height = 2;  // no pixels
    // A 2x2 picture needs 4 pixels and this one has none, so it is refused before the handle is
    // looked up.
    EXPECT_FALSE(end_present(w->handle(), bad));
    EXPECT_FALSE(end_present(w->handle(), nullptr));

    const HWND h = w->handle();
    w->close();
    w.reset();
    EXPECT_FALSE(begin_present(h, 4, 3));
    // The picture is a consistent 6x5, so the stale handle alone refuses it. Its deleter shares
    // ownership of the pool, so it can still be released after the window.
    EXPECT_FALSE(end_present(h, std::move(c)));
    d.reset();  // its window is gone: the buffer goes with its last holder
}

TEST(NativeWindow, PresentRejectsBadPictures) {
    auto w = create<RecordingWindow>();
    uint32_t px[4] = {};
    struct Case {
        int w, h, stride;
    };
    // Besides zero and negative sides, 2x1 needs 8 bytes of stride but gets 4, while 100000x1 has
    // enough stride and fails on width alone. All are refused before a pixel is read, so the small
    // array suffices.
    for (auto c :
         {Case{0, 1, 4}, Case{1, 0, 4}, Case{2, 1, 4}, Case{-1, 1, 4}, Case{100000, 1, 400000}})
        EXPECT_FALSE(present(w->handle(), px, c.w, c.h, c.stride)) << c.w << "x" << c.h;
    EXPECT_FALSE(present(w->handle(), nullptr, 1, 1, 4));
    EXPECT_EQ(w->picture_count(), 0u);
}

TEST(NativeWindow, ObserversSeeEventsUntilRemoved) {
    auto w = create<RecordingWindow>();
    std::vector<Size> seen;
    // Runs inside resize() on this thread, so the captured vector needs neither a lock nor a wait.
    int id = add_observer(w->handle(), [&](const Event& e) {
        if (e.kind == EventKind::Size) seen.push_back(e.size);
    });
    ASSERT_GT(id, 0);
    w->resize({800, 600});
    ASSERT_TRUE(remove_observer(w->handle(), id));
    w->resize({100, 100});
    EXPECT_EQ(seen, (std::vector<Size>{{800, 600}}));
}

TEST(NativeWindow, CloseWhileMessagesArePendingDropsThem) {
    auto w = create<RecordingWindow>();
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) post(w->handle(), 7, 0, 0);
    });
    // Makes sure delivery is under way, so that close() meets a busy queue.
    ASSERT_TRUE(w->wait_messages(10));
    // close() clears the queue and then joins the delivery thread, so a message already taken off
    // is recorded before it returns and the count taken next is final.
    w->close();
    auto count = w->messages().size();
    // Set only after the count is taken, so the poster can go on posting to the closed window.
    stop = true;
    poster.join();
    EXPECT_EQ(w->messages().size(), count);
}

TEST(NativeWindow, MonitorsDefaultToOne) {
    // Relies on the process-wide list being empty, in which case one 1920x1080 primary monitor is
    // reported.
    auto list = monitors();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].primary);
    EXPECT_GT(list[0].rect.width(), 0);
}
