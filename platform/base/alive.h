// Whether an object still lives when work it handed out comes back: the completion of a
// request, a search's rows, a command's answer, run later on the thread that owns the object
// (the GUI thread) and possibly after the object was closed there.
//
// The object keeps an `Alive` member made from `this`; what it hands out holds a `Weak` (or
// is wrapped by `guard`), which reaches the object only while it lives. The object's end ends
// it: when the member goes, or earlier through `end()` (a destructor that calls out before its
// members go). Nothing a completion holds keeps it going: `Weak::get` hands out the bare
// object, never a share of the liveness, so a completion that closes its own object (through a
// callback, or a modal box whose loop runs the close) sees it gone when it asks again, and so
// does every completion run meanwhile.
//
// Threads: `Weak` may be copied on any thread (a worker carries it to the completions it
// queues); `get`, a guarded call and the object's end happen on the owning thread only.
//
// A library thread that knows a window only by its handle hands it work with
// `ui::invoke_later` instead: there the handle is the window's liveness.
#pragma once

#include <memory>
#include <utility>

namespace base {

template <class T>
class Alive {
public:
    class Weak {
    public:
        Weak() = default;
        // The object, or null once it went. Asked again after every call that may end it.
        T* get() const { return self_.lock().get(); }

    private:
        friend class Alive;
        explicit Weak(std::weak_ptr<T> self) : self_(std::move(self)) {}
        std::weak_ptr<T> self_;
    };

    explicit Alive(T* self) : self_(self, [](T*) {}) {}
    Alive(const Alive&) = delete;
    Alive& operator=(const Alive&) = delete;

    Weak weak() const { return Weak(self_); }

    // `fn` as a call that runs fn(object, args...) while the object lives, and nothing after.
    template <class Fn>
    auto guard(Fn fn) const {
        return [self = weak(), fn = std::move(fn)](auto&&... args) mutable {
            if (T* t = self.get()) fn(*t, std::forward<decltype(args)>(args)...);
        };
    }

    // The object is going: nothing reaches it from now on.
    void end() { self_.reset(); }

private:
    std::shared_ptr<T> self_;  // owns nothing: its count is the liveness
};

}  // namespace base
