// The drawing windows of the configuration pages: a live picture of the
// channel (the stream presents into the window's handle) with a drawing
// object over it that the mouse edits: CDrawRectWndEx (area rectangles),
// CDrawOSDWndEx (the OSD layout) and CDrawPEAOSCWndEx (a rule's polygon or
// trip wire). All positions given to or read from them are in the record's
// reference size.
//
// The stream is the page's: the window hands each object it makes to it
// (DrawHandOver) and takes it back, which returns once no picture is drawn
// with it, before deleting it. GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "draw_alarm_rect.h"
#include "draw_osd.h"
#include "draw_peaosc.h"
#include "ui/ui_window.h"

namespace liveview {

// Hands a drawing object to the window's stream; null takes it back.
using DrawHandOver = std::function<void(CDrawVideoDCBase*)>;

class CDrawWndBase : public ui::Window {
public:
    explicit CDrawWndBase(ui::Window* parent);
    ~CDrawWndBase() override;

    void SetHandOver(DrawHandOver hand_over) { hand_over_ = std::move(hand_over); }
    // Takes the object back from the stream and deletes it.
    void DeleteDrawObj();
    CDrawVideoDCBase* object() const { return obj_.get(); }
    // The object's shapes were changed since it was made.
    bool Edited() const { return obj_ && obj_->Edited(); }
    void on_size(int width, int height) override;

protected:
    void Attach(std::unique_ptr<CDrawVideoDCBase> obj);
    template <class T>
    T* as() const {
        return dynamic_cast<T*>(obj_.get());
    }

private:
    class Mouse;
    std::unique_ptr<Mouse> mouse_;
    std::unique_ptr<CDrawVideoDCBase> obj_;
    DrawHandOver hand_over_;
};

class CDrawRectWndEx : public CDrawWndBase {
public:
    using CDrawWndBase::CDrawWndBase;
    void CreateDrawObj(const _NET_DEV_AREA& area);
    void EnableEdit(bool on);
    void ClearAreas();
    void SetFullScreenArea();
    // False without an object.
    bool GetAreas(_NET_DEV_AREA* out) const;
};

class CDrawOSDWndEx : public CDrawWndBase {
public:
    using CDrawWndBase::CDrawWndBase;
    void CreateDrawObj(const _NET_DEV_VENC_OSD& osd);
    void SetTextItem(int index, int x, int y, int w, int h, const char* text);
    void SetTextItemColor(int index, COLORREF colour);
    // 0s without an object.
    void GetTextItemRect(int index, int* x, int* y, int* w, int* h) const;
    void SetTimeBlock(int x, int y, bool time_shown, bool rate_shown);
    void GetTimeBlockRect(int* x, int* y, int* w, int* h) const;
};

class CDrawPEAOSCWndEx : public CDrawWndBase {
public:
    using CDrawWndBase::CDrawWndBase;
    void CreatePolygonDrawObj(const PeaPolygon& polygon, int ref_w, int ref_h);
    void CreateTripWireDrawObj(const PeaLine& line, int ref_w, int ref_h);
    void SetPolygonSides(int n);
    void ResetTripWire();
    bool GetPolygon(PeaPolygon* out) const;
    bool GetTripWire(PeaLine* out) const;
};

}  // namespace liveview
