// Planar YUV 4:2:0 (studio range, BT.601) to 32-bit pixels: blue, green, red,
// 0 in memory order. Used to draw every picture of a software-converting
// card and for BMP snapshots.
#pragma once

#include <cstdint>

namespace glimra {

// Chroma planes have `uv_pitch`; chroma row r / 2 and column x / 2 serve pixel (x, r).
void yuv420_to_rgb32(const uint8_t* y, int y_pitch, const uint8_t* u, const uint8_t* v,
                     int uv_pitch, uint8_t* dst, int width, int height, int dst_pitch);

// One pixel with exactly the arithmetic of the routine above (for tests and tails).
uint32_t yuv_to_rgb32_pixel(uint8_t y, uint8_t u, uint8_t v);

}  // namespace glimra
