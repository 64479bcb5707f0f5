// Snapshot files: the picture that carries a snapshot's pixels or JPEG
// bytes, and the BMP writer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// A snapshot asked of a card: set by a capture call, served by the next fill. Its caller is
// told exactly once: the writer's result, or -1 when the request is replaced before a fill or
// still pending when its card closes (its destructor). Never under a lock: a card moves the
// request out under its lock (`exchange`, `take`) and reports it once it has let go, so the
// caller's function may call any export, on any card.
class SnapshotRequest {
public:
    SnapshotRequest() = default;
    SnapshotRequest(const char* path, int type, DisplaySnapshotCallback callback, void* user)
        : path_(path ? path : ""), type_(type), callback_(callback), user_(user), pending_(true) {}
    SnapshotRequest(SnapshotRequest&& o) noexcept
        : path_(std::move(o.path_)),
          type_(o.type_),
          callback_(o.callback_),
          user_(o.user_),
          pending_(std::exchange(o.pending_, false)) {}
    SnapshotRequest& operator=(SnapshotRequest&&) = delete;  // would tell the one it replaced
    SnapshotRequest(const SnapshotRequest&) = delete;
    ~SnapshotRequest() { report(-1); }

    // Puts `next` in this one's place and hands back the one it replaces (empty when none).
    SnapshotRequest exchange(SnapshotRequest next) {
        SnapshotRequest old(std::move(*this));
        path_ = std::move(next.path_);
        type_ = next.type_;
        callback_ = next.callback_;
        user_ = next.user_;
        pending_ = std::exchange(next.pending_, false);
        return old;
    }
    SnapshotRequest take() { return exchange(SnapshotRequest()); }

    bool pending() const { return pending_; }
    const char* path() const { return path_.c_str(); }
    int type() const { return type_; }  // 0 BMP, 1 JPEG

    // Tells the caller the writer's result; nothing after the first time.
    void report(int result) {
        if (!std::exchange(pending_, false)) return;
        if (callback_) callback_(path_.c_str(), type_, result, user_);
    }

private:
    std::string path_;
    int type_ = 1;
    DisplaySnapshotCallback callback_ = nullptr;
    void* user_ = nullptr;
    bool pending_ = false;
};

// A request a fill took out under its card's lock, with the size of the picture that serves it:
// written from the caller's picture (valid until the fill returns) once the lock is let go.
struct TakenSnapshot {
    SnapshotRequest request;
    int width = 0;
    int height = 0;
    void take(SnapshotRequest& from, int w, int h) {
        request.exchange(from.take());
        width = w;
        height = h;
    }
};

// Serves one snapshot request from planar YUV: type 0 BMP, 1 JPEG, another
// type writes nothing and gives 0. Result as CPicture::Write.
int snapshot_from_planes(const char* path, int type, const uint8_t* y, const uint8_t* u,
                         const uint8_t* v, int pitch, int width, int height);

}  // namespace glimra
