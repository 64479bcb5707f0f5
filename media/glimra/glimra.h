// The display library: one card per window puts decoded pictures on screen,
// keeps their aspect, lets the caller draw over each picture and writes BMP
// and JPEG snapshots. Cards draw into memory surfaces and present through the
// window layer.
#pragma once

#include <cstdint>

#include "gdi/gdi.h"
#include "window/monitor.h"
#include "window/native_window.h"

#define GLIMRA_API extern "C" __attribute__((visibility("default")))

struct DisplayGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(DisplayGuid) == 16);

struct ST_MONITOR_INFO {
    HMONITOR hMonitor;    // null for the primary display driver's entry
    DisplayGuid guid;     // all zero for the primary display driver's entry
    int32_t index;        // position in the enumeration; also the device-cache slot
    char deviceName[16];  // driver name, cut to 15 bytes
    RECT rcMonitor;       // desktop rectangle
};

struct ST_DISPLAY_CHANNEL {
    int32_t index;
    char16_t deviceName[64];  // UTF-16, at most 32 characters, the rest zero
    int32_t hasSettings;
    RECT rcDisplay;
};
static_assert(sizeof(ST_DISPLAY_CHANNEL) == 152);

// The card handle.
class IVideoShow;

// Called with a context over the card's surface after each picture is placed
// in it; the result is not used.
typedef int (*DisplayOverlayCallback)(HDC hdc, RECT* pictureRect, void* user);
// Called once after a snapshot was written (result 0) or failed: -1 when none was taken
// (replaced, its card closed, a picture it cannot take), the system's error number (errno,
// positive: ENOSPC, EROFS ...) when its file could not be made or written.
typedef int (*DisplaySnapshotCallback)(const char* path, int type, int result, void* user);
typedef void (*DisplayChannelCallback)(ST_DISPLAY_CHANNEL* const record, void* user);

// Card kinds and surface modes of CreateCard.
enum { DISPLAY_KIND_DDRAW = 0, DISPLAY_KIND_DDRAW7 = 1, DISPLAY_KIND_D3D = 2 };
enum { DISPLAY_MODE_YV12 = 3 };

GLIMRA_API long DisplayInit();
GLIMRA_API long DisplayUninit();
GLIMRA_API long GetCardCount();
GLIMRA_API long GetScreenCount();
GLIMRA_API long GetScreenCountEx();
GLIMRA_API void GetScreenRect(long index, RECT* rect);
GLIMRA_API long DDGetMonitorInfo(ST_MONITOR_INFO* out, long max);
GLIMRA_API long GetDisplayChannelInfo(DisplayChannelCallback callback, void* user);
GLIMRA_API HMONITOR FindMonitorByWnd(HWND hwnd);
GLIMRA_API ST_MONITOR_INFO* FindMonitorByWndEx(HWND hwnd);
GLIMRA_API void RefreshDesktop();
GLIMRA_API void* GetD3DDevice(const ST_MONITOR_INFO* monitor);
GLIMRA_API void* GetD3DDevice2(IVideoShow* card);

GLIMRA_API IVideoShow* CreateCard(const ST_MONITOR_INFO* monitor, long width, long height,
                                  long kind, long mode, HWND hwnd);
GLIMRA_API long FillCard(IVideoShow* card, const void* picture, long length, RECT* const dst,
                         RECT* const src);
GLIMRA_API long FillCardYUV(IVideoShow* card, const unsigned char* y, const unsigned char* u,
                            const unsigned char* v, RECT* const dst, RECT* const src);
GLIMRA_API long FillCardYUV2(IVideoShow* card, const unsigned char* y, const unsigned char* u,
                             const unsigned char* v, long pitch, RECT* const dst, RECT* const src);
GLIMRA_API long ShowCard(IVideoShow* card);
GLIMRA_API long CloseCard(IVideoShow* card);
GLIMRA_API long SetCardSurfaceDC_CB(IVideoShow* card, DisplayOverlayCallback callback, void* user);
GLIMRA_API long ResetCard(IVideoShow* card);
GLIMRA_API long SetCardWnd(IVideoShow* card, HWND hwnd);
GLIMRA_API int RefreshCard(IVideoShow* card);
GLIMRA_API long SetDigitalZoom(IVideoShow* card, RECT* const rect);
GLIMRA_API unsigned long GetRateMode(IVideoShow* card);
GLIMRA_API long SetRateMode(IVideoShow* card, unsigned long mode);
GLIMRA_API long CaptureVideo(IVideoShow* card, const char* path);
GLIMRA_API long CaptureVideo2(IVideoShow* card, const char* path, int type,
                              DisplaySnapshotCallback callback, void* user);
