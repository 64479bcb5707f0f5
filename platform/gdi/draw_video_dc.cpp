/*
 * Keeps an overlay's window, picture and reference sizes in step and runs the derived hooks around
 * them. DrawDC takes in a changed picture size, has the shapes converted, then paints the badge
 * and the shapes. The mouse entry points run their hook under lock_ and call Flush once it is
 * released. CDrawObjectSlot counts the drawings in progress, so that replacing the object can wait
 * for them to end.
 */
#include "gdi/draw_video_dc.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// COLORREF has red in its low byte, so this is pure red.
constexpr COLORREF kRed = 0x0000FF;
constexpr int kBlinkMs = 750;

// The badge blinks with the clock: on in every other 750 ms period.
bool BlinkOn() {
    using namespace std::chrono;
    // The steady clock never runs backwards, so setting the system time does not disturb the
    // blink. At 1600 ms the quotient is 2, even, so the badge shows; at 800 ms it is 1 and the
    // badge is hidden.
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return (ms / kBlinkMs) % 2 == 0;
}

}  // namespace

CDrawVideoDCBase::CDrawVideoDCBase(int draw_type) : draw_type_(draw_type) {}

CDrawVideoDCBase::~CDrawVideoDCBase() = default;

// The comparisons are strict: b = 3 still gives width 4, while 3.5 gives 5, 4.5 gives 6 and 6
// gives 8.
int CDrawVideoDCBase::LineWidthFor(double b) {
    int grow = b > 5 ? 4 : b > 4 ? 2 : b > 3 ? 1 : 0;
    return kBaseLineWidth + grow;
}

void CDrawVideoDCBase::UpdateLineWidth() {
    // From the base width every time: a size changed back and forth gives the
    // same width again.
    s_.line_width = LineWidthFor(std::max(s_.sx, s_.sy));
    s_.handle_size = 6 * s_.line_width;
}

void CDrawVideoDCBase::DrawDC(HDC hdc, unsigned width, unsigned height) {
    std::lock_guard<std::mutex> g(lock_);
    if (width != s_.picture_w || height != s_.picture_h) {
        // Conversion runs only while no picture size is stored. A later change of size updates the
        // window scales, but conv_w, conv_h, px and py keep the size the shapes were converted to.
        if (s_.picture_w == 0 && s_.picture_h == 0 && s_.ref_w > 0 && s_.ref_h > 0 && width &&
            height) {
            // Set before the hook, because PicX and PicY return their input unchanged while conv
            // is 0. With a picture 1920 wide and a reference width of 352, a shape's x of 176
            // becomes 960.
            s_.conv_w = int(width);
            s_.conv_h = int(height);
            s_.px = double(width) / s_.ref_w;
            s_.py = double(height) / s_.ref_h;
            ScaleParamToDC();
        }
        s_.picture_w = width;
        s_.picture_h = height;
        if (s_.window_w && s_.window_h) {
            s_.sx = double(width) / s_.window_w;
            s_.sy = double(height) / s_.window_h;
            UpdateLineWidth();
        }
    }
    // The badge leaves its own pen, brush, font and text settings in hdc, so a Draw hook must
    // select what it needs. Shapes drawn afterwards lie over the badge.
    if (recording_ && BlinkOn()) DrawRecBadge(hdc);
    Draw(hdc);
}

void CDrawVideoDCBase::SetWndSize(unsigned width, unsigned height) {
    std::lock_guard<std::mutex> g(lock_);
    s_.window_w = width;
    s_.window_h = height;
    // With a size missing the previous scales and line width stay as they are, which also avoids a
    // division by zero.
    if (width && height && s_.picture_w && s_.picture_h) {
        s_.sx = double(s_.picture_w) / width;
        s_.sy = double(s_.picture_h) / height;
        UpdateLineWidth();
    }
}

POINT CDrawVideoDCBase::ToPicture(int x, int y) const {
    return POINT{WindowToPicture(x, int(s_.picture_w), int(s_.window_w)),
                 WindowToPicture(y, int(s_.picture_h), int(s_.window_h))};
}

void CDrawVideoDCBase::OnLButtonDown(const POINT& p) {
    {
        std::lock_guard<std::mutex> g(lock_);
        LButtonDown(p);
    }
    // The inner block has ended by now: std::mutex is not recursive, so a Flush that takes lock_
    // would deadlock if it were still held.
    Flush();
}

void CDrawVideoDCBase::OnLButtonUp(const POINT& p) {
    {
        std::lock_guard<std::mutex> g(lock_);
        LButtonUp(p);
    }
    Flush();
}

void CDrawVideoDCBase::OnMouseMove(bool left_down, int x, int y) {
    {
        std::lock_guard<std::mutex> g(lock_);
        MouseMove(left_down, x, y);
    }
    Flush();
}

void CDrawVideoDCBase::OnMouseWheel(bool forward, int x, int y) {
    {
        std::lock_guard<std::mutex> g(lock_);
        MouseWheel(forward, x, y);
    }
    Flush();
}

void CDrawVideoDCBase::OnMouseLeave() {
    {
        std::lock_guard<std::mutex> g(lock_);
        MouseLeave();
    }
    Flush();
}

void CDrawVideoDCBase::SetRecording(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    recording_ = on;
}

bool CDrawVideoDCBase::Recording() const {
    std::lock_guard<std::mutex> g(lock_);
    return recording_;
}

bool CDrawVideoDCBase::Edited() const {
    std::lock_guard<std::mutex> g(lock_);
    return edited_;
}

CDrawVideoDCBase::Scales CDrawVideoDCBase::GetScales() const {
    std::lock_guard<std::mutex> g(lock_);
    return s_;
}

void CDrawVideoDCBase::DrawRecBadge(HDC hdc) {
    HGDIOBJ font = gdi::create_font(24, 700, "Arial");
    HGDIOBJ brush = gdi::create_solid_brush(kRed);
    HGDIOBJ pen = gdi::create_pen(gdi::pen_solid, 1, kRed);
    gdi::select_object(hdc, font);
    gdi::select_object(hdc, brush);
    gdi::select_object(hdc, pen);
    int cx = 0, cy = 0;
    gdi::text_extent(hdc, "REC", &cx, &cy);
    const int w = int(s_.picture_w);
    // For a text of 60 x 28 in a picture 1920 wide, left is 1822. The text then starts at 1850 and
    // ends at 1910, 10 pixels from the right edge.
    const int left = w - cy - cx - 10;
    // A circle of diameter cy - 4 left of the text, 10 pixels from the top.
    POINT c[16];
    const double r = (cy - 4) / 2.0, mx = left + r, my = 10 + r;
    for (int i = 0; i < 16; ++i) {
        // Sixteen steps of pi / 8 go once round the circle; polygon closes the last gap.
        double a = i * 3.14159265358979 / 8;
        c[i] = POINT{int(mx + r * std::cos(a)), int(my + r * std::sin(a))};
    }
    gdi::polygon(hdc, c, 16);
    gdi::set_text_color(hdc, kRed);
    gdi::set_bk_mode(hdc, gdi::transparent);
    gdi::text_out(hdc, left + cy, 10, "REC");
    gdi::delete_object(pen);
    gdi::delete_object(brush);
    gdi::delete_object(font);
}

void CDrawObjectSlot::Set(CDrawVideoDCBase* draw) {
    std::unique_lock<std::mutex> g(lock_);
    draw_ = draw;
    // The count cannot reach zero until this very thread returns from its drawing, so waiting here
    // would never end.
    if (busy_ && drawer_ == std::this_thread::get_id()) return;
    // draw_ is already replaced, so a picture that starts during the wait uses the new object. The
    // wait gives up lock_, which lets Draw lower the count.
    idle_.wait(g, [this] { return busy_ == 0; });
}

bool CDrawObjectSlot::Has() {
    std::lock_guard<std::mutex> g(lock_);
    return draw_ != nullptr;
}

bool CDrawObjectSlot::Draw(HDC dc, unsigned width, unsigned height) {
    CDrawVideoDCBase* draw;
    {
        std::lock_guard<std::mutex> g(lock_);
        draw = draw_;
        if (!draw) return false;
        // Counted under the same lock that read draw_; otherwise Set could see zero and return
        // while this thread is about to use the old object.
        ++busy_;
        drawer_ = std::this_thread::get_id();
    }
    draw->DrawDC(dc, width, height);
    {
        std::lock_guard<std::mutex> g(lock_);
        if (--busy_ == 0) drawer_ = {};
    }
    idle_.notify_all();
    return true;
}
