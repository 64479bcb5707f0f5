/*
 * Draws the time block and the text items of an OSD record as framed boxes that can be dragged.
 * ScaleParamToDC turns positions into picture pixels, Draw measures the texts and stores the box
 * sizes, and the mouse handlers test and move those same boxes. moved_ and sized_ note for each
 * box whether its position or size was set here; the getters map such values back to the reference
 * size and take the others from loaded_ unchanged.
 */
#include "draw_osd.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

const char kRateText[] = "FR=25fps BR=1024kb";

// localtime_r fills the caller's own tm, so no static buffer is shared with other threads.
std::string LocalTimeText() {
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char buf[32];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 print as 2024-05.
    snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(t.tm_year + 1900),
             unsigned(t.tm_mon + 1), unsigned(t.tm_mday), unsigned(t.tm_hour), unsigned(t.tm_min),
             unsigned(t.tm_sec));
    return buf;
}

// The first corner is repeated as the fifth point because a polyline does not close itself.
void Frame(HDC hdc, int l, int t, int r, int b) {
    POINT p[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    gdi::polyline(hdc, p, 5);
}

}  // namespace

// The sample time is read once here, so it stands still and the time block keeps a steady width.
CDrawOsd::CDrawOsd(const _NET_DEV_VENC_OSD& osd)
    : CDrawVideoDCBase(kDrawOsd), loaded_(osd), osd_(osd), time_text_(LocalTimeText()) {
    SetRefSize(osd.MaxWidth, osd.MaxHeight);
}

// The colours lie one after another as four bytes each, so item 2 takes bytes 8 to 11. The index
// is not checked here; callers keep it within 0 to kItems - 1.
uint32_t CDrawOsd::TextColor(const _NET_DEV_VENC_OSD& osd, int i) {
    uint32_t c = 0;
    std::memcpy(&c, osd.TextColor + 4 * i, 4);  // little-endian words, as the host
    return c;
}

void CDrawOsd::SetTextColor(_NET_DEV_VENC_OSD& osd, int i, uint32_t colour) {
    std::memcpy(osd.TextColor + 4 * i, &colour, 4);
}

// The pointers lead into osd_, so writing through the box moves the block itself. Use them under
// lock_, with an item below kItems.
CDrawOsd::Box CDrawOsd::BoxOf(int item) {
    if (item < 0) return {&osd_.TimeX, &osd_.TimeY, &osd_.TimeW, &osd_.TimeH};
    _NET_DEV_OSD_TEXT& t = osd_.Texts[item];
    return {&t.TextX, &t.TextY, &t.TextW, &t.TextH};
}

void CDrawOsd::SetTextItem(int index, int x, int y, int w, int h, const char* text) {
    if (index < 0 || index >= kItems) return;
    std::lock_guard<std::mutex> g(lock_);
    _NET_DEV_OSD_TEXT& t = osd_.Texts[index];
    // w and h only choose between placing and clearing the item. The size of its box comes from
    // the next Draw.
    if ((w > 1 || w < -1) && (h > 1 || h < -1)) {
        t.TextX = PicX(x);
        t.TextY = PicY(y);
        // Clearing the whole field first keeps the tail of a longer old text out of the record.
        // snprintf then cuts a text that is too long and still ends it with a zero.
        std::memset(t.TextData, 0, sizeof t.TextData);
        std::snprintf(t.TextData, sizeof t.TextData, "%s", text ? text : "");
    } else {
        t.TextX = t.TextY = t.TextW = t.TextH = 0;
        std::memset(t.TextData, 0, sizeof t.TextData);
    }
    moved_[index + 1] = true;
    edited_ = true;
}

void CDrawOsd::SetTextItemColor(int index, COLORREF colour) {
    if (index < 0 || index >= kItems) return;
    std::lock_guard<std::mutex> g(lock_);
    // The record holds red and blue the other way round: the Windows red 0x0000FF is stored as
    // 0xFF0000.
    SetTextColor(osd_, index, SwapRB(colour));
    edited_ = true;
}

// For an index out of range it returns false and leaves the outputs untouched.
bool CDrawOsd::GetTextItemRect(int index, int* x, int* y, int* w, int* h) const {
    if (index < 0 || index >= kItems) return false;
    std::lock_guard<std::mutex> g(lock_);
    const _NET_DEV_OSD_TEXT& t = osd_.Texts[index];
    const _NET_DEV_OSD_TEXT& l = loaded_.Texts[index];
    // An item the operator never placed goes back as the device gave it.
    *x = moved_[index + 1] ? RefX(t.TextX) : l.TextX;
    // Needs a measured size in pixels, hence the sized_ and Converted() tests. With a picture 704
    // wide and a line width of 2, a box whose right edge is at 702 or beyond counts as touching
    // the margin.
    if (moved_[index + 1] && Converted() && sized_[index + 1] &&
        t.TextX + t.TextW >= int(s_.picture_w) - s_.line_width)
        *x = RefX(int(s_.picture_w));  // against the right margin: the device aligns it there
    *y = moved_[index + 1] ? RefY(t.TextY) : l.TextY;
    *w = sized_[index + 1] ? RefX(t.TextW) : l.TextW;
    *h = sized_[index + 1] ? RefY(t.TextH) : l.TextH;
    return true;
}

void CDrawOsd::SetTimeBlock(int x, int y, bool time_shown, bool rate_shown) {
    std::lock_guard<std::mutex> g(lock_);
    osd_.TimeX = PicX(x);
    osd_.TimeY = PicY(y);
    osd_.TimeEnable = time_shown ? 1 : 0;
    osd_.BitRateEnable = rate_shown ? 1 : 0;
    moved_[0] = true;
    edited_ = true;
}

void CDrawOsd::GetTimeBlockRect(int* x, int* y, int* w, int* h) const {
    std::lock_guard<std::mutex> g(lock_);
    *x = moved_[0] ? RefX(osd_.TimeX) : loaded_.TimeX;
    *y = moved_[0] ? RefY(osd_.TimeY) : loaded_.TimeY;
    *w = sized_[0] ? RefX(osd_.TimeW) : loaded_.TimeW;
    *h = sized_[0] ? RefY(osd_.TimeH) : loaded_.TimeH;
}

// Only positions are converted; Draw measures the sizes directly in pixels.
void CDrawOsd::ScaleParamToDC() {
    osd_.TimeX = PicX(osd_.TimeX);
    osd_.TimeY = PicY(osd_.TimeY);
    for (auto& t : osd_.Texts) {
        t.TextX = PicX(t.TextX);
        t.TextY = PicY(t.TextY);
    }
}

void CDrawOsd::Draw(HDC hdc) {
    const int lw = s_.line_width;
    // Taken once and kept, so later drawings use the same font height even if handle_size changes.
    if (!font_height_) font_height_ = s_.handle_size;
    HGDIOBJ font = gdi::create_font(font_height_, 700, "Arial");
    gdi::select_object(hdc, font);
    gdi::set_bk_mode(hdc, gdi::transparent);
    if (osd_.TimeEnable || osd_.BitRateEnable) {
        const COLORREF c = SwapRB(uint32_t(osd_.DisplayColor));
        gdi::set_text_color(hdc, c);
        HGDIOBJ pen = gdi::create_pen(gdi::pen_solid, lw, c);
        gdi::select_object(hdc, pen);
        // A line that is switched off leaves its extents at 0. With the rate alone, th is 0 and
        // the rate line moves up to the top of the block.
        int tw = 0, th = 0, rw = 0, rh = 0;
        if (osd_.TimeEnable) {
            gdi::text_extent(hdc, time_text_.c_str(), &tw, &th);
            gdi::text_out(hdc, osd_.TimeX + lw, osd_.TimeY + lw, time_text_.c_str());
        }
        if (osd_.BitRateEnable) {
            gdi::text_extent(hdc, kRateText, &rw, &rh);
            gdi::text_out(hdc, osd_.TimeX + lw, osd_.TimeY + lw + th, kRateText);
        }
        // The two lines are stacked: the wider one gives the width, and the heights add up.
        osd_.TimeW = tw > rw ? tw : rw;
        osd_.TimeH = th + rh;
        Frame(hdc, osd_.TimeX, osd_.TimeY, osd_.TimeX + osd_.TimeW, osd_.TimeY + osd_.TimeH);
        gdi::delete_object(pen);
        sized_[0] = true;
    }
    for (int i = 0; i < kItems; ++i) {
        _NET_DEV_OSD_TEXT& t = osd_.Texts[i];
        if (!t.TextData[0]) continue;
        const COLORREF c = SwapRB(TextColor(osd_, i));
        gdi::set_text_color(hdc, c);
        HGDIOBJ pen = gdi::create_pen(gdi::pen_solid, lw, c);
        gdi::select_object(hdc, pen);
        char label[16];
        // The label is drawn in place of the item's own text, so the box fits the label. TextData
        // only decides whether the item is shown.
        std::snprintf(label, sizeof label, "TEXT %d", i + 1);
        int w = 0, h = 0;
        gdi::text_extent(hdc, label, &w, &h);
        // One line width on each side leaves room for the frame around the label.
        t.TextW = w + 2 * lw;
        t.TextH = h + 2 * lw;
        Frame(hdc, t.TextX, t.TextY, t.TextX + t.TextW, t.TextY + t.TextH);
        gdi::text_out(hdc, t.TextX + lw, t.TextY + lw, label);
        gdi::delete_object(pen);
        sized_[i + 1] = true;
    }
    gdi::delete_object(font);
}

void CDrawOsd::LButtonDown(POINT p) {
    POINT q = ToPicture(p.x, p.y);
    // A release does not reset drag_ in this class. MouseMove ignores moves without the button,
    // and each press starts again from 0 here.
    drag_ = 0;
    // Distances from the pointer to the left, top, right and bottom edges. Drag uses the first two
    // to place the block and the last two to test its far edges.
    auto grab = [&](const Box& b) {
        grab_[0] = q.x - *b.x;
        grab_[1] = q.y - *b.y;
        grab_[2] = *b.x + *b.w - q.x;
        grab_[3] = *b.y + *b.h - q.y;
    };
    // Tested before the items, so the time block wins where they overlap.
    if ((osd_.TimeEnable || osd_.BitRateEnable) && osd_.TimeX < q.x &&
        q.x < osd_.TimeX + osd_.TimeW && osd_.TimeY < q.y && q.y < osd_.TimeY + osd_.TimeH) {
        drag_ = 1;
        grab(BoxOf(-1));
        return;
    }
    for (int i = 0; i < kItems; ++i) {
        const _NET_DEV_OSD_TEXT& t = osd_.Texts[i];
        if (!t.TextData[0]) continue;  // an empty item is neither drawn nor hit
        if (t.TextX <= q.x && q.x < t.TextX + t.TextW && t.TextY <= q.y &&
            q.y < t.TextY + t.TextH) {
            drag_ = 2;
            item_ = i;
            grab(BoxOf(i));
            return;
        }
    }
}

// Example: in a picture 704 wide, a block at x = 600 with width 80 is grabbed at 620, so the
// distances are 20 and 60. Pointer positions up to 644 are taken, which puts the block at 624 at
// most. A jump straight to 660 is refused, and x stays at its last value instead of snapping to
// the border.
void CDrawOsd::Drag(const Box& b, POINT q) {
    // Each axis on its own: a block that would leave the picture stops there.
    if (q.x >= grab_[0] && q.x + grab_[2] <= int(s_.picture_w)) *b.x = q.x - grab_[0];
    if (q.y >= grab_[1] && q.y + grab_[3] <= int(s_.picture_h)) *b.y = q.y - grab_[1];
}

void CDrawOsd::MouseMove(bool left_down, int x, int y) {
    if (!left_down || !drag_) return;
    POINT q = ToPicture(x, y);
    if (drag_ == 1) {
        Drag(BoxOf(-1), q);
        moved_[0] = true;
    } else if (item_ >= 0 && item_ < kItems) {
        Drag(BoxOf(item_), q);
        moved_[item_ + 1] = true;
    }
    edited_ = true;
}

void CDrawOsd::MouseLeave() { drag_ = 0; }
