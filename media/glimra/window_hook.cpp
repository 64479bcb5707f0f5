#include "window_hook.h"

#include <mutex>
#include <unordered_map>

namespace glimra {

namespace {

// The process-wide mutex of the library: window attachments and the look-ups
// made while a window's events are handled.
std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<HWND, const void*>& user_data() {
    static std::unordered_map<HWND, const void*> table;
    return table;
}

}  // namespace

bool WindowHook::attach(HWND hwnd, const void* card) {
    detach();
    std::lock_guard lock(hook_mutex());
    // Cards draw on every fill, so no event needs handling here: each goes
    // on to the window's own handling. Registering proves the window alive.
    int id = window::add_observer(hwnd, [](const window::Event&) {});
    if (id == 0) return false;
    hwnd_ = hwnd;
    card_ = card;
    observer_ = id;
    user_data()[hwnd] = card;
    return true;
}

void WindowHook::detach() {
    std::lock_guard lock(hook_mutex());
    if (!hwnd_) return;
    window::remove_observer(hwnd_, observer_);
    auto it = user_data().find(hwnd_);
    if (it != user_data().end() && it->second == card_) user_data().erase(it);
    hwnd_ = nullptr;
    card_ = nullptr;
    observer_ = 0;
}

const void* WindowHook::card_of(HWND hwnd) {
    std::lock_guard lock(hook_mutex());
    auto it = user_data().find(hwnd);
    return it == user_data().end() ? nullptr : it->second;
}

}  // namespace glimra
