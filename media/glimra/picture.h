// Snapshot files: the picture that carries a snapshot's pixels or JPEG
// bytes, and the BMP writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glimra.h"
#include "vyr_unknown.h"

namespace glimra {

// Writes a 32-bit BMP (bottom-up rows) of a picture whose rows run top first,
// `stride` bytes apart. 0; -1 for a picture it cannot take; or the system's error number
// (errno, positive) when the file cannot be made or written. The file appears under its
// name only when complete.
int write_bmp(const char* path, const uint8_t* pixels, int width, int height, int stride);

// Writes bytes to a file the same way: complete or not at all. 0, or the system's error
// number.
int write_file(const char* path, const uint8_t* data, size_t length);

class CPicture : public IVyrUnknown {
public:
    CPicture() = default;

    // BMP from planar YUV 4:2:0 (chroma pitch = pitch / 2), converted to 32 bits per pixel.
    bool PrepareBmp(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitch, int width,
                    int height);
    // BMP from a packed 32-bit picture of `length` bytes, rows back to back;
    // missing bytes stay black.
    bool PrepareBmpPacked(const void* picture, size_t length, int width, int height);
    bool PrepareJpeg(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitch, int width,
                     int height);

    // 0 when written or when nothing was prepared, else as write_bmp.
    int Write(const char* path);

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    const std::vector<uint8_t>& jpeg() const { return jpeg_; }

private:
    bool size_pixels(int width, int height);

    int width_ = 0;
    int height_ = 0;
    int bits_ = 32;
    int stride_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> jpeg_;
};

// A card's pending snapshot: set by a capture call, served by the next fill.
// A request that is replaced before a fill, or still pending when its card
// closes, is finished with -1 so its caller is never left waiting.
struct SnapshotRequest {
    std::string path;
    int requested = 0;
    int type = 1;  // 0 BMP, 1 JPEG
    DisplaySnapshotCallback callback = nullptr;
    void* user = nullptr;

    SnapshotRequest() = default;
    SnapshotRequest(const SnapshotRequest&) = delete;
    SnapshotRequest& operator=(const SnapshotRequest&) = delete;
    ~SnapshotRequest() {
        if (requested) finish(-1);
    }

    void set(const char* p, int t, DisplaySnapshotCallback cb, void* u) {
        if (requested) finish(-1);
        path = p ? p : "";
        type = t;
        callback = cb;
        user = u;
        requested = 1;
    }
    // Clears the request and tells the caller the writer's result.
    void finish(int result) {
        requested = 0;
        if (callback) callback(path.c_str(), type, result, user);
    }
};

// Serves one snapshot request from planar YUV: type 0 BMP, 1 JPEG, another
// type writes nothing and gives 0. Result as CPicture::Write.
int snapshot_from_planes(const char* path, int type, const uint8_t* y, const uint8_t* u,
                         const uint8_t* v, int pitch, int width, int height);

}  // namespace glimra
