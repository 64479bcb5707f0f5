// A functor run on a QObject's thread through the toolkit's event loop: the one way a thread
// of the suite hands the GUI thread (or another object's thread) a call.
//
// The toolkit posts the functor under its own lock and counts its slot object's owners with
// its own atomics, neither of which the thread sanitizer sees: built with it, the functor told
// the sanitizer nothing, and the making of its captures on the posting thread, their use on
// the receiving thread and their destruction looked like races (they were suppressed by the
// toolkit's header and function names, which hid real races on captured objects too). Here
// the functor says what the toolkit's lock guarantees: everything before the post happens
// before the call, and the call before the functor's destruction, wherever it is destroyed.
// Without the thread sanitizer the wrapper costs nothing.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace ui {

namespace detail {

inline void seen_release([[maybe_unused]] const void* at) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(at));
#endif
}
inline void seen_acquire([[maybe_unused]] const void* at) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(at));
#endif
}

// The functor with the order of its making, call and destruction told at its own address
// (stable once the toolkit has moved it into its slot object).
template <class F>
class SeenCall {
public:
    explicit SeenCall(F f) : f_(std::move(f)) { seen_release(this); }
    SeenCall(SeenCall&& o) noexcept(std::is_nothrow_move_constructible_v<F>)
        : f_((seen_acquire(&o), std::move(o.f_))) {
        seen_release(this);
    }
    SeenCall(const SeenCall& o) : f_((seen_acquire(&o), o.f_)) { seen_release(this); }
    SeenCall& operator=(const SeenCall&) = delete;
    SeenCall& operator=(SeenCall&&) = delete;
    ~SeenCall() { seen_acquire(this); }

    void operator()() {
        seen_acquire(this);
        f_();
        seen_release(this);
    }

private:
    F f_;
};

}  // namespace detail

// Queues `fn` to run on `context`'s thread (Qt::QueuedConnection); false when it was not
// queued (no context, or its thread takes no events).
template <class F>
bool queue_call(QObject* context, F&& fn) {
    if (!context) return false;
    return QMetaObject::invokeMethod(
        context, detail::SeenCall<std::decay_t<F>>(std::forward<F>(fn)), Qt::QueuedConnection);
}

// Runs `fn` on `context`'s thread and returns once it ran (Qt::BlockingQueuedConnection: never
// from that thread itself); false when it did not run.
template <class F>
bool call_and_wait(QObject* context, F&& fn) {
    if (!context) return false;
    int done = 0;  // its address tells the sanitizer that the call ended before the return
    const bool ran = QMetaObject::invokeMethod(context, detail::SeenCall([&fn, &done] {
                                                   fn();
                                                   detail::seen_release(&done);
                                               }),
                                               Qt::BlockingQueuedConnection);
    detail::seen_acquire(&done);
    return ran;
}

}  // namespace ui
