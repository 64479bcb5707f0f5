// The OSD layout object: where the device puts its on-screen texts (the
// framed time block with a sample time and a sample rate line, up to five
// framed "TEXT n" labels), each dragged with the mouse. Positions come from
// and go back into the OSD record's reference size.
//
// Threads and life: see gdi/draw_video_dc.h (one lock per object).
#pragma once

#include <string>

#include "gdi/draw_video_dc.h"
#include "pt_settings_video.h"

class CDrawOsd : public CDrawVideoDCBase {
public:
    static constexpr int kItems = 5;
    explicit CDrawOsd(const _NET_DEV_VENC_OSD& osd);

    // Positions in the reference size. w or h of magnitude 1 or less clears the item.
    void SetTextItem(int index, int x, int y, int w, int h, const char* text);
    // A Windows colour value (0x00BBGGRR).
    void SetTextItemColor(int index, COLORREF colour);
    bool GetTextItemRect(int index, int* x, int* y, int* w, int* h) const;
    void SetTimeBlock(int x, int y, bool time_shown, bool rate_shown);
    void GetTimeBlockRect(int* x, int* y, int* w, int* h) const;
    // Record colour 0x00RRGGBB <-> Windows colour value (bytes 0 and 2 exchanged).
    static COLORREF SwapRB(uint32_t c) {
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
    static uint32_t TextColor(const _NET_DEV_VENC_OSD& osd, int i);
    static void SetTextColor(_NET_DEV_VENC_OSD& osd, int i, uint32_t colour);
    std::string SampleTime() const { return time_text_; }

protected:
    void Draw(HDC hdc) override;
    void ScaleParamToDC() override;
    void LButtonDown(POINT p) override;
    void MouseMove(bool left_down, int x, int y) override;
    void MouseLeave() override;

private:
    // Block of the time (item -1) or a text item: x, y, w, h fields.
    struct Box {
        int32_t *x, *y, *w, *h;
    };
    Box BoxOf(int item);
    void Drag(const Box& b, POINT q);

    const _NET_DEV_VENC_OSD loaded_;
    _NET_DEV_VENC_OSD osd_;        // lock_; positions in picture pixels once converted
    bool moved_[kItems + 1] = {};  // lock_; the time block (0) or item i (i + 1) was placed
    bool sized_[kItems + 1] = {};  // lock_; a picture gave the block (0) or item i (i + 1) its size
    std::string time_text_;
    int font_height_ = 0;  // lock_; taken at the first drawing
    int drag_ = 0;         // lock_; 0 none, 1 time block, 2 text item
    int item_ = -1;        // lock_
    int grab_[4] = {};     // lock_
};
