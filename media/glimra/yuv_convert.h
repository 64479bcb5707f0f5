// Planar YUV 4:2:0 (studio range, BT.601) to 32-bit pixels: blue, green, red,
// 0 in memory order. Used to draw every picture of a software-converting
// card and for BMP snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glimra {

// Chroma planes have `uv_pitch`; chroma row r / 2 and column x / 2 serve pixel (x, r).
void yuv420_to_rgb32(const uint8_t* y, int y_pitch, const uint8_t* u, const uint8_t* v,
                     int uv_pitch, uint8_t* dst, int width, int height, int dst_pitch);

// One pixel with exactly the arithmetic of the routine above (for tests and tails).
uint32_t yuv_to_rgb32_pixel(uint8_t y, uint8_t u, uint8_t v);

// The instruction sets the conversion and the scaler use: the best the
// processor has, found at start. Every level gives the same pixels; tests and
// benchmarks lower it to compare the paths (not while another thread draws).
enum SimdLevel { kSimdScalar = 0, kSimdBase = 1, kSimdSsse3 = 2, kSimdAvx2 = 3 };
int simd_level();
// At most what the processor has; returns the level in force.
int set_simd_level(int level);

// A planar YUV 4:2:0 picture in someone else's memory: chroma row r / 2 and
// column x / 2 serve pixel (x, r).
struct YuvPlanes {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int y_pitch = 0, uv_pitch = 0;
    int width = 0, height = 0;
};

// Draws a picture onto dw x dh 32-bit pixels, scaling bilinearly in YUV
// (pixel centres onto pixel centres) and converting only the pixels drawn,
// with the arithmetic of yuv420_to_rgb32. Keeps its tables and row buffers
// between calls of the same geometry.
class YuvScaler {
public:
    void draw(const YuvPlanes& src, uint8_t* dst, int dst_pitch, int dw, int dh);

    // Source index and 8-bit weight of the next sample, per output column.
    struct Axis {
        std::vector<int32_t> index;
        std::vector<uint16_t> keep, take;  // 256 - weight, weight
        bool halves = false;               // every output averages samples 2i and 2i + 1
        bool copies = false;               // every output is sample i
        // Per group of eight outputs: the first sample its pairs lie in and
        // the byte shuffles that gather them from the 32 samples there (16
        // bytes for each half, for two groups side by side: the first halves
        // of groups 2k and 2k + 1, then their second halves); used when
        // `shuffles` (no group spans more).
        std::vector<int32_t> base;
        std::vector<uint8_t> shuffle;
        bool shuffles = false;
        static size_t shuffle_at(size_t group) { return 64 * (group / 2) + 16 * (group % 2); }
        // Output i sits at ((2i + 1) * num / den - 128) / 256 in source samples.
        void build(int outputs, int samples, long long num, long long den);
    };

private:
    void geometry(const YuvPlanes& src, int dw, int dh);
    void prefetch_rows(const YuvPlanes& src, int r, int dh) const;

    int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
    Axis luma_, chroma_;
    std::vector<uint8_t> col_y_, col_u_, col_v_;  // vertically blended source rows
    std::vector<uint8_t> out_y_, out_u_, out_v_;  // one output row in YUV
};

}  // namespace glimra
