// JPEG headers for RTP/JPEG (RFC 2435) pictures, which carry only scan data.
#pragma once

#include <cstddef>
#include <cstdint>

// Quantisation tables (zigzag order) for a Q factor of 1 to 99.
void jpeg_make_tables(int q, uint8_t luma[64], uint8_t chroma[64]);
// Writes SOI, DQT, SOF0, optional DRI, DHT and SOS for an RTP/JPEG type (0: 4:2:2,
// 1: 4:2:0; +64 with restart markers) and picture size. The length written, or 0
// when `cap` is too small or the type unknown.
size_t jpeg_make_headers(uint8_t* out, size_t cap, int type, int width, int height,
                         const uint8_t luma[64], const uint8_t chroma[64], uint16_t dri);
