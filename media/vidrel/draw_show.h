// A window's display object: one card of the display library, and the card
// calls the player makes. The calls go through an interface so that tests can
// watch or time what the player draws.
#pragma once

#include <cstdint>

#include "gdi/gdi.h"
#include "vidrel.h"
#include "vyr_unknown.h"
#include "window/native_window.h"

namespace vidrel {

using Card = void*;

class IDisplay {
public:
    virtual ~IDisplay() = default;
    virtual Card CreateCard(const void* monitor, long width, long height, long kind, long mode,
                            HWND window) = 0;
    // Planar YUV 4:2:0 with its three strides; src is the picture rectangle.
    virtual long FillCardYUV2(Card card, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                              const int strides[3], RECT* dst, RECT* src) = 0;
    virtual long ShowCard(Card card) = 0;
    virtual long CloseCard(Card card) = 0;
    virtual long SetCardSurfaceDC_CB(Card card, QIV_DrawFun fun, void* user) = 0;
    virtual long SetDigitalZoom(Card card, RECT* source) = 0;
    virtual long SetRateMode(Card card, unsigned long mode) = 0;
    virtual unsigned long GetRateMode(Card card) = 0;
    virtual long CaptureVideo2(Card card, const char* path, int type, QIV_SnapshotFun done,
                               void* user) = 0;
    // 0 when it drew, -1 when there was nothing to show.
    virtual int RefreshCard(Card card) = 0;
};

// The display library's exports; monitor is an ST_MONITOR_INFO* or NULL.
IDisplay* library_display();

class CDrawShow : public IVyrUnknown {
public:
    explicit CDrawShow(IDisplay* display) : display_(display) {}
    ~CDrawShow() override { CloseCard(); }

    // 0, -1 when no card, -100 for a 0 window.
    int Create(const void* monitor, int width, int height, int kind, int mode, HWND window);
    // 0 when fill and show both succeed; -100 without a card.
    int FillPlanar(const uint8_t* const planes[3], const int strides[3], RECT dst, RECT src);
    void CloseCard();
    int SetDrawFun(QIV_DrawFun fun, void* user);
    int SetZoom(RECT* source);
    int SetAspectMode(int mode);
    int GetAspectMode(int* mode);
    int Capture(const char* path, int type, QIV_SnapshotFun done, void* user);
    int Refresh();
    bool HasCard() const { return card_ != nullptr; }

private:
    IDisplay* display_;
    Card card_ = nullptr;
};

}  // namespace vidrel
