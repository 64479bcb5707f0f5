// The window layer: what the libraries may do with a window handle given to
// them by the program (show a picture, ask its size, post it a message,
// watch its size, move, show and paint events).
//
// A handle is opaque and never given twice: it is an id of the registry's
// handle table (base::HandleTable), so a handle whose window is gone is
// detected instead of dereferenced. Every call on a stale handle is a no-op
// that returns false.
//
// The program binds a window to its toolkit by deriving from NativeWindow;
// tests use RecordingWindow.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct NativeWindow;
using HWND = NativeWindow*;

namespace window {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// A picture handed to a window: 32-bit pixels, 0x00RRGGBB in native byte
// order, rows packed (stride = width * 4). Pictures come from the window's own
// buffers (begin_present) and go back to them once no one holds them.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

struct Message {
    uint32_t msg = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    bool operator==(const Message&) const = default;
};

enum class EventKind { Size, Move, Show, Paint };

struct Event {
    EventKind kind = EventKind::Paint;
    Size size;             // Size
    Rect rect;             // Move: the window's rectangle on the screen
    bool visible = false;  // Show
};

using Observer = std::function<void(const Event&)>;

// A window's reusable picture buffers (shared with the pictures it handed out,
// so a picture may outlive its window).
struct PicturePool;

// A monitor as the window layer reports it.
struct Monitor {
    Rect rect;
    bool primary = false;
};

}  // namespace window

// The toolkit side of a window. Construct through window::create<T>(...), which
// registers the window and returns the owning pointer; close() (or the last
// owner going away) unregisters it.
struct NativeWindow : std::enable_shared_from_this<NativeWindow> {
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;
    virtual ~NativeWindow();

    HWND handle() const { return handle_; }

    // Unregisters the window: its handle goes stale, pending messages are
    // dropped. Safe to call more than once.
    void close();

    // Posts a message; false when the window is closed.
    bool post(const window::Message& m);

    // Runs the messages posted so far, in order. Call it only on the window's
    // own thread (the binding does so after wake()).
    void deliver_pending();

    void notify(const window::Event& e);
    int add_observer(window::Observer o);
    void remove_observer(int id);

    // A width x height picture to draw the window's next picture into (any
    // thread): one of the window's buffers that no one holds any more, its
    // pixels whatever it showed last, or a new one. Null for a bad size.
    std::shared_ptr<window::Picture> picture_buffer(int width, int height);

    // Toolkit operations.
    virtual void show_picture(std::shared_ptr<const window::Picture> picture) = 0;
    virtual window::Size client_size() const = 0;
    virtual window::Rect screen_rect() const = 0;

protected:
    NativeWindow();
    // Asks the window's own thread to call deliver_pending() soon.
    virtual void wake() = 0;
    // One posted message, on the window's own thread.
    virtual void on_message(const window::Message& m) = 0;
    // Called by close() before the handle is dropped, for bindings that own a thread.
    virtual void on_close() {}

private:
    template <class T, class... A>
    friend std::shared_ptr<T> window_create_impl(A&&... args);
    void attach_handle();

    HWND handle_ = nullptr;
    std::mutex queue_mutex_;
    std::deque<window::Message> queue_;
    bool closed_ = false;

    std::mutex observer_mutex_;
    std::vector<std::pair<int, window::Observer>> observers_;
    int next_observer_ = 1;

    std::shared_ptr<window::PicturePool> pool_;  // set at construction, never changed
};

template <class T, class... A>
std::shared_ptr<T> window_create_impl(A&&... args) {
    auto w = std::shared_ptr<T>(new T(std::forward<A>(args)...));
    w->attach_handle();
    return w;
}

namespace window {

template <class T, class... A>
std::shared_ptr<T> create(A&&... args) {
    return window_create_impl<T>(std::forward<A>(args)...);
}

// The live window behind a handle, or null. The returned pointer keeps the
// object alive for the caller's use even if the window is closed meanwhile.
std::shared_ptr<NativeWindow> lookup(HWND h);

bool is_window(HWND h);
// Copies the pixels (stride in bytes, at least width * 4) into one of the
// window's buffers and shows them; false on a stale handle or a bad picture.
bool present(HWND h, const uint32_t* pixels, int width, int height, int stride_bytes);
// Drawing straight into what the window shows, without a copy: begin_present
// hands out a buffer of the window's (null on a stale handle or a bad size;
// its pixels are stale: draw all of them), end_present shows it.
std::shared_ptr<Picture> begin_present(HWND h, int width, int height);
bool end_present(HWND h, std::shared_ptr<Picture> picture);
bool client_size(HWND h, Size* out);
bool screen_rect(HWND h, Rect* out);
bool post(HWND h, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Observer id (> 0), or 0 on a stale handle.
int add_observer(HWND h, Observer o);
bool remove_observer(HWND h, int id);

// The monitors of the screen; the program may set them, otherwise one
// 1920x1080 primary monitor is reported.
std::vector<Monitor> monitors();
void set_monitors(std::vector<Monitor> list);

}  // namespace window
