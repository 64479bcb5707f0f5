// The card interface behind the display library's handle.
#pragma once

#include "glimra.h"
#include "vyr_unknown.h"

class IVideoShow : public glimra::IVyrUnknown {
public:
    virtual long SetSurfaceFormat(long mode) = 0;
    virtual long InitDevice(const ST_MONITOR_INFO* monitor, long width, long height, HWND hwnd) = 0;
    virtual long Create(const DisplayGuid* guid, long width, long height, HWND hwnd) = 0;
    virtual long Destroy() = 0;
    virtual void* GetDevice() = 0;
    virtual long Fill(const void* picture, long length, RECT* dst, RECT* src) = 0;
    virtual long FillYUV2(const uint8_t* y, const uint8_t* u, const uint8_t* v, long pitch,
                          RECT* dst, RECT* src) = 0;
    virtual long FillYUV(const uint8_t* y, const uint8_t* u, const uint8_t* v, RECT* dst,
                         RECT* src) = 0;
    virtual long Show() = 0;
    virtual long Reset() = 0;
    virtual long SetWnd(HWND hwnd) = 0;
    virtual long SetSurfaceDC_CB(DisplayOverlayCallback callback, void* user) = 0;
    virtual int Refresh() = 0;
    virtual long SetDigitalZoom(const RECT* rect) = 0;
    virtual unsigned long GetRateMode() = 0;
    virtual long SetRateMode(unsigned long mode) = 0;
    virtual long Capture(const char* path, int type, DisplaySnapshotCallback callback,
                         void* user) = 0;
    ~IVideoShow() override = default;
};

namespace glimra {

// A card's reference for the length of a call that lets go of the card's lock to call the
// caller's function: that function may close the card (drop the caller's reference), and the
// card then goes when the call ends.
class CardHold {
public:
    explicit CardHold(IVideoShow* card) : card_(card) { card_->AddRef(); }
    ~CardHold() { card_->Release(); }
    CardHold(const CardHold&) = delete;
    CardHold& operator=(const CardHold&) = delete;

private:
    IVideoShow* card_;
};

}  // namespace glimra
