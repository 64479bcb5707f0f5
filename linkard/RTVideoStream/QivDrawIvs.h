// The IVS overlay of live streams: rule shapes (lines, zones) that a device
// sends as intelligent-video data frames, kept per stream and drawn on the
// picture's canvas when the play control asks for a drawing.
//
// An IVS data frame's payload: u16 shape count, then per shape u8 kind
// (0 open line, 1 closed zone), u8 point count (2 to 32), u32 colour
// 0x00BBGGRR and that many points of two u16 (x, y) in ten-thousandths of
// the picture's width and height; all little-endian. A frame that does not
// hold what it announces replaces nothing.
//
// Thread use: frames arrive on the session's thread, drawings on the play
// control's; lock_ guards the shapes.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "frame/media_frame.h"
#include "gdi/gdi.h"

constexpr int QIVDRAWIVS_VERSION = 0x00010000;
constexpr int QIVDRAWIVS_MAX_SHAPES = 64;
constexpr int QIVDRAWIVS_MAX_POINTS = 32;

class CQivDrawIvs {
public:
    // False (shapes kept) for a payload that does not hold what it announces.
    bool InputData(const _NET_DEV_MEDIA_FRAME* frame);
    // Draws the shapes scaled to width x height; the number drawn.
    int DrawIvs(HDC dc, int width, int height);
    size_t ShapeCount();

private:
    struct Shape {
        bool closed = false;
        COLORREF colour = 0;
        std::vector<POINT> points;  // ten-thousandths
    };
    std::mutex lock_;
    std::vector<Shape> shapes_;  // lock_
};

int QIVDRAWIVS_Init();
void QIVDRAWIVS_Uninit();
int QIVDRAWIVS_GetVersion();
