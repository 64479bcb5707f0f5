// Windows and dialogs of the operator program over Qt Widgets.
//
// A Window owns a widget and a platform/window handle bound to it: library
// threads may post messages to the handle (or to the Window) and present
// pictures; the messages arrive in posting order on the GUI thread through
// window_proc(), like a window procedure. Child controls are registered and
// found by their numeric ids; buttons report clicks as WM_COMMAND. Timers are
// set by id and arrive as WM_TIMER.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include <QPointer>

#include "window/native_window.h"

class QWidget;
class QPainter;
class QTimer;

namespace ipc {
class CopyDataReceiver;
}

namespace ui {

inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_COPYDATA = 0x004A;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint16_t BN_CLICKED = 0;

inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6,
                     IDNO = 7;

inline constexpr uintptr_t MAKEWPARAM(uint16_t low, uint16_t high) {
    return uintptr_t(low) | (uintptr_t(high) << 16);
}
inline constexpr uint16_t LOWORD(uintptr_t v) { return uint16_t(v & 0xFFFF); }
inline constexpr uint16_t HIWORD(uintptr_t v) { return uint16_t((v >> 16) & 0xFFFF); }

// The lParam of WM_COPYDATA.
struct COPYDATASTRUCT {
    uintptr_t dwData;
    uint32_t cbData;
    const void* lpData;
};

class WidgetWindow;

class Window {
public:
    explicit Window(Window* parent = nullptr);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    QWidget* widget() const { return widget_; }
    HWND handle() const;

    void set_text(const std::string& title);
    std::string text() const;
    void show(bool visible = true);

    // Child controls by id. The window takes the control as its child.
    void add_item(int id, QWidget* control);
    // A control that stays where it is (a part of a composite control the
    // window holds, inside that control's layout), known by id as an item;
    // it lives as long as the window.
    void name_item(int id, QWidget* control);
    QWidget* item(int id) const;
    template <class T>
    T* item_as(int id) const {
        return dynamic_cast<T*>(item(id));
    }
    // Text of labels, buttons and edits.
    void set_item_text(int id, const std::string& text);
    std::string item_text(int id) const;
    void enable_item(int id, bool enabled);

    // Any thread; false once the window is gone.
    bool post_message(uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);
    // Any thread: runs window_proc on the GUI thread and returns its result.
    // A GUI thread that waits for the caller must wait with pump_until().
    intptr_t send_message(uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);

    // Message map: the handler of one message number.
    using Handler = std::function<intptr_t(uintptr_t wparam, intptr_t lparam)>;
    void on(uint32_t msg, Handler handler);
    // WM_COMMAND of one control id (a button click, a menu command).
    void on_command(int id, std::function<void()> handler);
    bool has_command(int id) const { return commands_.count(id) > 0; }

    void set_timer(int id, int interval_ms);
    void kill_timer(int id);

    // Takes hand-overs addressed to this title by other programs of the user
    // (ipc::send_copy_data) and delivers them as WM_COPYDATA.
    bool accept_copy_data(const std::string& title);

    // Called by the widget binding.
    virtual intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam);
    // Paints the window's picture (see paint_picture).
    virtual void on_paint(QPainter& painter);
    virtual void on_size(int width, int height);
    // Paints the picture presented to the window's handle, scaled to the
    // window; false when it has none.
    bool paint_picture(QPainter& painter);
    // Pictures presented to the window's handle since it was made (any thread).
    uint64_t pictures_presented() const;

protected:
    struct DialogTag {};
    Window(Window* parent, DialogTag);

private:
    void bind();

    QWidget* widget_ = nullptr;
    // A parent window's widget deletes ours when the parent goes first.
    QPointer<QWidget> alive_;
    std::shared_ptr<WidgetWindow> native_;
    std::map<int, QWidget*> items_;
    std::unordered_map<uint32_t, Handler> handlers_;
    std::unordered_map<int, std::function<void()>> commands_;
    std::map<int, QTimer*> timers_;
    std::unique_ptr<ipc::CopyDataReceiver> copy_data_;
};

class Dialog : public Window {
public:
    explicit Dialog(Window* parent = nullptr);

    // Shows the dialog modally; returns the code given to end_dialog.
    int do_modal();
    void end_dialog(int code);

    // IDOK and IDCANCEL clicks without a handler of their own.
    virtual void on_ok() { end_dialog(IDOK); }
    virtual void on_cancel() { end_dialog(IDCANCEL); }

    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
};

// Runs the GUI thread's events until done() is true (a wait that keeps
// sent and posted messages flowing).
void pump_until(const std::function<bool()>& done, int timeout_ms = -1);

// The live Window behind a handle, or null (GUI thread only).
Window* from_handle(HWND h);

// Runs `call` with the Window behind `h` on the GUI thread, queued on the toolkit's event loop
// (QMetaObject::invokeMethod): how a library thread that knows a window only by its handle
// hands it work with typed values, in place of a message number and two words. Nothing runs
// when the handle names no window of this layer, or when the window is gone by then. False
// when nothing was queued. Any thread.
bool invoke_later(HWND h, std::function<void(Window&)> call);

}  // namespace ui
