#include "base/alive.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace {

// An object that hands out completions. The set of live ones is the canary: a completion
// that reaches an object no longer in it ran on a destroyed object.
struct Owner {
    static std::set<const Owner*>& live() {
        static std::set<const Owner*> objects;
        return objects;
    }
    Owner() { live().insert(this); }
    ~Owner() { live().erase(this); }
    base::Alive<Owner> alive{this};
};

struct Reached {
    int live = 0, dead = 0;
    void at(const Owner& o) { ++(Owner::live().count(&o) ? live : dead); }
};

// Each way an object's work comes back after the object may have gone: the completion reaches
// it only while it lives, and never once it went, whatever the completions hold.
TEST(Alive, ACompletionReachesItsObjectOnlyWhileItLives) {
    struct Case {
        const char* name;
        // Sets `first` and `second` (handed out by `o`), runs them and may end `o` between.
        std::function<void(std::optional<Owner>& o, Reached& r)> run;
        int live, dead;
    };
    const Case cases[] = {
        {"runs while the object lives, with what it is called with",
         [](std::optional<Owner>& o, Reached& r) {
             std::function<void(bool, const std::string&)> told =
                 o->alive.guard([&](Owner& x, bool ok, const std::string& why) {
                     if (ok && why == "sent") r.at(x);
                 });
             told(true, "sent");
         },
         1, 0},
        {"dropped when the object went first",
         [](std::optional<Owner>& o, Reached& r) {
             auto done = o->alive.guard([&](Owner& x) { r.at(x); });
             o.reset();
             done();
         },
         0, 0},
        {"dropped once the object ended its liveness in its destructor's first step",
         [](std::optional<Owner>& o, Reached& r) {
             auto done = o->alive.guard([&](Owner& x) { r.at(x); });
             o->alive.end();
             done();
         },
         0, 0},
        // A completion that calls out (a callback, a modal box's loop) and is closed there:
        // a completion run meanwhile, and the first one asking again, find it gone.
        {"a completion that closes its object while it runs",
         [](std::optional<Owner>& o, Reached& r) {
             auto second = o->alive.guard([&](Owner& x) { r.at(x); });
             base::Alive<Owner>::Weak self = o->alive.weak();
             o->alive.guard([&](Owner& x) {
                 r.at(x);
                 o.reset();  // closed from inside the call out
                 second();
                 if (Owner* again = self.get()) r.at(*again);
             })();
         },
         1, 0},
        {"a weak reference held across the close",
         [](std::optional<Owner>& o, Reached& r) {
             base::Alive<Owner>::Weak self = o->alive.weak();
             Owner* now = self.get();
             if (now) r.at(*now);
             o.reset();
             if (Owner* later = self.get()) r.at(*later);
         },
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Owner> o(std::in_place);
        Reached r;
        c.run(o, r);
        EXPECT_EQ(r.live, c.live);
        EXPECT_EQ(r.dead, c.dead);
    }
}

}  // namespace
