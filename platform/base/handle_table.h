// The one table behind every handle a library gives its callers.
//
// A handle is an id, never an address: bits 0 .. slot_bits-1 name the slot,
// the next kind_bits the kind of object, the bits above up to `width` the
// slot's generation (1 .. max, never 0). So a handle is never 0, a handle of
// one kind names nothing as another, and a handle whose object is gone names
// nothing even after its slot holds a new object. A slot whose generations are
// used up is retired: no handle value is ever given out twice. Freed slots are
// reused oldest first, so a slot rests as long as possible before its next use.
//
// Lookups hand out a reference: an object removed while a call or a callback
// still uses it lives until that use ends. Refusals (zero, foreign-kind,
// stale) are reported, with their reason, to the table's log function, which
// runs after the table's lock is released (a log sink may call back into the
// library). The table's one mutex guards every slot; nothing else runs under it
// except the predicate of take_if.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

struct HandleLayout {
    unsigned slot_bits = 16;
    unsigned kind_bits = 3;
    unsigned width = 32;      // bits a handle may use; 31 keeps it a positive int
    uint32_t slots = 0xFFFF;  // the most slots the table holds, at most 2^slot_bits
    uint32_t never = 0;       // one more value never given out (0 never is)
};

// Called with the reason and the refused handle.
using HandleRefusalLog = void (*)(const char* why, uint32_t handle);

namespace handle_detail {
template <class T>
std::shared_ptr<T> strong(const std::shared_ptr<T>& p) {
    return p;
}
template <class T>
std::shared_ptr<T> strong(const std::weak_ptr<T>& p) {
    return p.lock();
}
}  // namespace handle_detail

// Object: what handles name (a common base of the library's objects, or void).
// Kind: an enum or integer below 2^kind_bits. Holder: std::shared_ptr<Object>
// (the table keeps the object alive) or std::weak_ptr<Object> (the owner does,
// and the table notices when it is gone).
template <class Object, class Kind = int, class Holder = std::shared_ptr<Object>>
class HandleTable {
public:
    using Ref = std::shared_ptr<Object>;

    explicit HandleTable(HandleLayout layout = {}, HandleRefusalLog log = nullptr)
        : layout_(layout), log_(log) {
        if (layout.slot_bits + layout.kind_bits >= layout.width || layout.width > 32 ||
            layout.slot_bits >= 32 || layout.slots == 0 ||
            uint64_t(layout.slots) > (uint64_t(1) << layout.slot_bits))
            throw std::invalid_argument("handle layout");
        generation_max_ = uint32_t((uint64_t(1) << generation_bits()) - 1);
    }
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // The new handle, or 0 for a null object or when every slot is taken.
    uint32_t add(Kind kind, Ref object) {
        if (!object) return 0;
        std::lock_guard<std::mutex> g(lock_);
        return take_slot(kind, State::Live, std::move(object));
    }

    // A handle for an object made afterwards: it names nothing (find refuses
    // it) until bind() gives it its object; unreserve() gives the slot back.
    // 0 when every slot is taken.
    uint32_t reserve(Kind kind) {
        std::lock_guard<std::mutex> g(lock_);
        return take_slot(kind, State::Reserved, nullptr);
    }

    // False when `handle` is no reservation of `kind` (or the object is null).
    bool bind(uint32_t handle, Kind kind, Ref object) {
        if (!object) return false;
        std::lock_guard<std::mutex> g(lock_);
        size_t i;
        if (refusal(handle, kind, State::Reserved, &i)) return false;
        slots_[i].state = State::Live;
        slots_[i].object = std::move(object);
        ++live_;
        return true;
    }

    void unreserve(uint32_t handle, Kind kind) {
        std::lock_guard<std::mutex> g(lock_);
        size_t i;
        if (!refusal(handle, kind, State::Reserved, &i)) release_slot(i);
    }

    // The object, or null (reported unless quiet) for a zero, stale or foreign handle.
    Ref find(uint32_t handle, Kind kind, bool quiet = false) const {
        return visit(*this, handle, kind, quiet);
    }

    template <class T>
    std::shared_ptr<T> find_as(uint32_t handle, Kind kind, bool quiet = false) const {
        return std::static_pointer_cast<T>(find(handle, kind, quiet));
    }

    // Takes the object out of the table; null as find() does. For a weak
    // holder the object may be gone already (null, not reported).
    Ref remove(uint32_t handle, Kind kind, bool quiet = false) {
        return visit(*this, handle, kind, quiet);
    }

    // Takes out every live object for which pred(handle, object) is true; pred
    // runs under the table's lock, so it only reads the object's own state.
    template <class Pred>
    std::vector<std::pair<uint32_t, Ref>> take_if(Pred pred) {
        std::vector<std::pair<uint32_t, Ref>> taken;
        std::lock_guard<std::mutex> g(lock_);
        for (size_t i = 0; i < slots_.size(); ++i) {
            Slot& s = slots_[i];
            if (s.state != State::Live) continue;
            Ref o = handle_detail::strong(s.object);
            uint32_t h = make(i, s.kind, s.generation);
            if (!o || !pred(h, o)) continue;
            taken.emplace_back(h, std::move(o));
            --live_;
            release_slot(i);
        }
        return taken;
    }

    std::vector<std::pair<uint32_t, Ref>> take_all() {
        return take_if([](uint32_t, const Ref&) { return true; });
    }

    // Every live object with its handle, in slot order.
    std::vector<std::pair<uint32_t, Ref>> entries() const {
        std::vector<std::pair<uint32_t, Ref>> out;
        std::lock_guard<std::mutex> g(lock_);
        for (size_t i = 0; i < slots_.size(); ++i) {
            const Slot& s = slots_[i];
            if (s.state != State::Live) continue;
            if (Ref o = handle_detail::strong(s.object))
                out.emplace_back(make(i, s.kind, s.generation), std::move(o));
        }
        return out;
    }

    // The handle of the live object in `slot`, or 0.
    uint32_t handle_at(size_t slot) const {
        std::lock_guard<std::mutex> g(lock_);
        if (slot >= slots_.size() || slots_[slot].state != State::Live) return 0;
        return make(slot, slots_[slot].kind, slots_[slot].generation);
    }

    size_t live() const {
        std::lock_guard<std::mutex> g(lock_);
        return live_;
    }

    const HandleLayout& layout() const { return layout_; }
    uint32_t generation_max() const { return generation_max_; }

private:
    enum class State { Free, Reserved, Live, Retired };
    struct Slot {
        uint32_t generation = 0;  // of the slot's latest handle
        State state = State::Free;
        Kind kind{};
        Holder object;
    };

    unsigned generation_bits() const {
        return layout_.width - layout_.slot_bits - layout_.kind_bits;
    }

    uint32_t make(size_t index, Kind kind, uint32_t generation) const {
        return (generation << (layout_.slot_bits + layout_.kind_bits)) |
               (uint32_t(kind) << layout_.slot_bits) | uint32_t(index);
    }

    // lock_ held. A fresh or the oldest freed slot with its next generation.
    uint32_t take_slot(Kind kind, State state, Ref object) {
        if (uint64_t(kind) >> layout_.kind_bits) return 0;
        for (;;) {
            size_t index;
            if (!free_.empty()) {
                index = free_.front();
                free_.pop_front();
            } else if (slots_.size() < layout_.slots) {
                index = slots_.size();
                slots_.emplace_back();
            } else {
                return 0;
            }
            Slot& s = slots_[index];
            uint32_t g = s.generation;
            do {
                ++g;
            } while (g <= generation_max_ && make(index, kind, g) == layout_.never);
            if (g > generation_max_) {
                s.state = State::Retired;
                continue;
            }
            s.generation = g;
            s.state = state;
            s.kind = kind;
            s.object = std::move(object);
            if (state == State::Live) ++live_;
            return make(index, kind, g);
        }
    }

    // lock_ held. A slot whose generations are used up is retired, so an old
    // handle can never name a new object.
    void release_slot(size_t i) {
        Slot& s = slots_[i];
        s.object = Holder();
        if (s.generation < generation_max_) {
            s.state = State::Free;
            free_.push_back(i);
        } else {
            s.state = State::Retired;
        }
    }

    // lock_ held. Why `handle` names no slot of the kind in `want`, or null
    // (*index its slot).
    const char* refusal(uint32_t handle, Kind kind, State want, size_t* index) const {
        if (handle == 0) return "zero handle";
        *index = handle & ((uint32_t(1) << layout_.slot_bits) - 1);
        uint32_t k = (handle >> layout_.slot_bits) & ((uint32_t(1) << layout_.kind_bits) - 1);
        uint32_t generation = handle >> (layout_.slot_bits + layout_.kind_bits);
        if (k != uint32_t(kind)) return "handle of another kind";
        if (generation > generation_max_ || *index >= slots_.size()) return "unknown handle";
        const Slot& s = slots_[*index];
        if (s.generation != generation || s.state == State::Free || s.state == State::Retired)
            return "stale handle";
        // The kind bits are the caller's to forge: the slot's own kind decides.
        if (s.kind != kind) return "handle of another kind";
        if (s.state != want) return want == State::Live ? "handle still opening" : "open handle";
        return nullptr;
    }

    // find (a const table) or remove (a table that may change).
    template <class Self>
    static Ref visit(Self& t, uint32_t handle, Kind kind, bool quiet) {
        Ref found;
        const char* why;
        {
            std::lock_guard<std::mutex> g(t.lock_);
            size_t i;
            why = t.refusal(handle, kind, State::Live, &i);
            if (!why) {
                found = handle_detail::strong(t.slots_[i].object);
                if constexpr (!std::is_const_v<Self>) {
                    --t.live_;
                    t.release_slot(i);
                } else if (!found) {
                    why = "handle of a closed object";
                }
            }
        }
        if (why && !quiet) t.report(why, handle);
        return found;
    }

    void report(const char* why, uint32_t handle) const {
        if (log_) log_(why, handle);
    }

    const HandleLayout layout_;
    const HandleRefusalLog log_;
    uint32_t generation_max_ = 0;

    mutable std::mutex lock_;
    std::vector<Slot> slots_;  // lock_
    std::deque<size_t> free_;  // lock_; freed slots, oldest first
    size_t live_ = 0;          // lock_
};

}  // namespace base
