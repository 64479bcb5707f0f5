// Baseline JPEG encoder for planar YUV 4:2:0 pictures: quality 80 tables,
// 4:4:4 sampling (chroma repeated over 2x2), fixed-point AAN transform on
// SSE2, the standard Huffman tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glimra {

// Room reserved for one snapshot; larger files grow the buffer.
constexpr size_t kJpegBufferSize = 2097152;
// Offset of the entropy-coded data: every header has a fixed size.
constexpr size_t kJpegHeaderSize = 623;

// Chroma planes have pitch / 2. Sizes that are not multiples of 8 are padded
// by repeating the last row and column; the header gives the real size.
// False for a bad picture (no planes, size <= 0 or above 65535, pitch < width).
bool jpeg_encode(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitch, int width,
                 int height, std::vector<uint8_t>* out);

// The quantisation table as written to the file (zig-zag order): 0 luminance, 1 chrominance.
const uint8_t* jpeg_quant_table(int which);

}  // namespace glimra
