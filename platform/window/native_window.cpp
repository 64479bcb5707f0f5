#include "window/native_window.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/handle_table.h"

namespace {

// Handles are ids of a handle table holding weak references (the program owns
// its windows), never addresses: a handle is never given to another window,
// even when memory is reused.
using Registry = base::HandleTable<NativeWindow, int, std::weak_ptr<NativeWindow>>;

Registry& registry() {
    // Outlives windows closed at exit. One kind: slot and generation only.
    static Registry* r = new Registry(base::HandleLayout{16, 0, 32, 0xFFFF, 0});
    return *r;
}

uint32_t id_of(HWND h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    return v > UINT32_MAX ? 0 : uint32_t(v);
}

std::mutex g_monitor_mutex;
std::vector<window::Monitor> g_monitors;

}  // namespace

namespace window {

// Buffers of pictures no one holds any more. A picture handed out keeps the
// pool alive and goes back to it when its last holder drops it: a window
// that shows pictures of one size allocates them a few times, not once per
// picture.
struct PicturePool {
    // Free buffers kept: the one a drawer draws into, those waiting for the
    // screen and the one shown cover a steady stream.
    static constexpr size_t kKeep = 4;
    std::mutex mutex;
    std::vector<std::unique_ptr<Picture>> free;  // guarded by mutex
};

}  // namespace window

NativeWindow::NativeWindow() : pool_(std::make_shared<window::PicturePool>()) {}

std::shared_ptr<window::Picture> NativeWindow::picture_buffer(int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    std::unique_ptr<window::Picture> pic;
    {
        std::lock_guard lock(pool_->mutex);
        // The buffer given back last is the likeliest to be in cache.
        auto& free = pool_->free;
        auto same = std::find_if(free.rbegin(), free.rend(),
                                 [&](auto& p) { return p->width == width && p->height == height; });
        if (same == free.rend() && !free.empty()) same = free.rbegin();
        if (same != free.rend()) {
            pic = std::move(*same);
            free.erase(std::next(same).base());
        }
    }
    if (!pic) pic = std::make_unique<window::Picture>();
    if (pic->width != width || pic->height != height) {
        pic->width = width;
        pic->height = height;
        pic->pixels.resize(size_t(width) * size_t(height));
    }
    return std::shared_ptr<window::Picture>(pic.release(), [pool = pool_](window::Picture* p) {
        std::unique_ptr<window::Picture> owned(p);
        std::lock_guard lock(pool->mutex);
        if (pool->free.size() < window::PicturePool::kKeep) pool->free.push_back(std::move(owned));
    });
}

NativeWindow::~NativeWindow() {
    // The registry only holds weak references: dropping the entry is enough
    // (none when close() dropped it already).
    if (handle_) registry().remove(id_of(handle_), 0, true);
}

void NativeWindow::attach_handle() {
    handle_ = reinterpret_cast<HWND>(uintptr_t(registry().add(0, shared_from_this())));
}

void NativeWindow::close() {
    {
        std::lock_guard lock(queue_mutex_);
        if (closed_) return;
        closed_ = true;
        queue_.clear();
    }
    registry().remove(id_of(handle_), 0, true);
    on_close();
}

bool NativeWindow::post(const window::Message& m) {
    bool first;
    {
        std::lock_guard lock(queue_mutex_);
        if (closed_) return false;
        first = queue_.empty();
        queue_.push_back(m);
    }
    if (first) wake();
    return true;
}

void NativeWindow::deliver_pending() {
    // Only the window's own thread delivers, so taking messages off the queue
    // one by one keeps posting order, also when a handler runs a nested loop
    // that delivers again.
    for (;;) {
        window::Message m;
        {
            std::lock_guard lock(queue_mutex_);
            if (closed_ || queue_.empty()) return;
            m = queue_.front();
            queue_.pop_front();
        }
        on_message(m);
    }
}

void NativeWindow::notify(const window::Event& e) {
    std::vector<window::Observer> copy;
    {
        std::lock_guard lock(observer_mutex_);
        for (auto& [id, o] : observers_) copy.push_back(o);
    }
    for (auto& o : copy) o(e);
}

int NativeWindow::add_observer(window::Observer o) {
    std::lock_guard lock(observer_mutex_);
    int id = next_observer_++;
    observers_.emplace_back(id, std::move(o));
    return id;
}

void NativeWindow::remove_observer(int id) {
    std::lock_guard lock(observer_mutex_);
    std::erase_if(observers_, [id](auto& p) { return p.first == id; });
}

namespace window {

std::shared_ptr<NativeWindow> lookup(HWND h) { return registry().find(id_of(h), 0, true); }

bool is_window(HWND h) { return lookup(h) != nullptr; }

bool present(HWND h, const uint32_t* pixels, int width, int height, int stride_bytes) {
    if (!pixels || width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
        stride_bytes < width * 4)
        return false;
    auto w = lookup(h);
    if (!w) return false;
    auto pic = w->picture_buffer(width, height);
    auto* src = reinterpret_cast<const uint8_t*>(pixels);
    for (int y = 0; y < height; ++y)
        std::memcpy(pic->pixels.data() + size_t(y) * size_t(width),
                    src + size_t(y) * size_t(stride_bytes), size_t(width) * 4);
    w->show_picture(std::move(pic));
    return true;
}

std::shared_ptr<Picture> begin_present(HWND h, int width, int height) {
    auto w = lookup(h);
    return w ? w->picture_buffer(width, height) : nullptr;
}

bool end_present(HWND h, std::shared_ptr<Picture> picture) {
    if (!picture || picture->width <= 0 || picture->height <= 0 ||
        picture->pixels.size() != size_t(picture->width) * size_t(picture->height))
        return false;
    auto w = lookup(h);
    if (!w) return false;
    w->show_picture(std::move(picture));
    return true;
}

bool client_size(HWND h, Size* out) {
    auto w = lookup(h);
    if (!w || !out) return false;
    *out = w->client_size();
    return true;
}

bool screen_rect(HWND h, Rect* out) {
    auto w = lookup(h);
    if (!w || !out) return false;
    *out = w->screen_rect();
    return true;
}

bool post(HWND h, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    auto w = lookup(h);
    return w && w->post(Message{msg, wparam, lparam});
}

int add_observer(HWND h, Observer o) {
    auto w = lookup(h);
    return w ? w->add_observer(std::move(o)) : 0;
}

bool remove_observer(HWND h, int id) {
    auto w = lookup(h);
    if (!w) return false;
    w->remove_observer(id);
    return true;
}

std::vector<Monitor> monitors() {
    std::lock_guard lock(g_monitor_mutex);
    if (g_monitors.empty()) return {Monitor{Rect{0, 0, 1920, 1080}, true}};
    return g_monitors;
}

void set_monitors(std::vector<Monitor> list) {
    std::lock_guard lock(g_monitor_mutex);
    g_monitors = std::move(list);
}

}  // namespace window
