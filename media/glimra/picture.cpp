#include "picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/pending_file.h"
#include "jpeg_encoder.h"
#include "yuv_convert.h"

namespace glimra {

namespace {

constexpr int kMaxSide = 16384;

void le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void le32(uint8_t* p, uint32_t v) {
    le16(p, v);
    le16(p + 2, v >> 16);
}

// Written through a temporary sibling and moved to the path, so a reader never sees half a
// picture under its name. The path is the caller's choice (and claim): a file that stood
// there (a temporary the caller made for the picture) is replaced, one that another writer
// made since never is.
class AtomicFile {
public:
    explicit AtomicFile(const char* path) : file_(path ? path : "") {}
    bool ok() const { return file_.ok(); }
    // The system's error number of what failed (EIO when it gave none).
    int error() const { return file_.error() ? file_.error() : EIO; }
    void write(const void* data, size_t n) { file_.write(data, n); }
    int commit() { return file_.commit(base::OnTaken::replace_prior) ? 0 : error(); }

private:
    base::PendingFile file_;
};

}  // namespace

int write_bmp(const char* path, const uint8_t* pixels, int width, int height, int stride) {
    if (!pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        stride < width * 4)
        return -1;
    AtomicFile f(path);
    if (!f.ok()) return f.error();
    const uint32_t image = uint32_t(height) * 4u * uint32_t(width);
    uint8_t h[54] = {'B', 'M'};
    le32(h + 2, image + 54);
    le32(h + 10, 54);
    le32(h + 14, 40);
    le32(h + 18, uint32_t(width));
    le32(h + 22, uint32_t(height));
    le16(h + 26, 1);
    le16(h + 28, 32);
    le32(h + 34, image);
    f.write(h, sizeof h);
    for (int r = height - 1; r >= 0; --r)
        f.write(pixels + size_t(r) * size_t(stride), size_t(width) * 4);
    return f.commit();
}

int write_file(const char* path, const uint8_t* data, size_t length) {
    AtomicFile f(path);
    if (!f.ok()) return f.error();
    f.write(data, length);
    return f.commit();
}

bool CPicture::size_pixels(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    width_ = width;
    height_ = height;
    stride_ = ((width * bits_ + 31) / 32) * 4;
    // One spare zero byte behind the pixels, as the writer's readers expect.
    pixels_.assign(size_t(stride_) * size_t(height) + 1, 0);
    return true;
}

bool CPicture::PrepareBmp(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitch,
                          int width, int height) {
    if (!y || !u || !v || pitch < width || !size_pixels(width, height)) return false;
    yuv420_to_rgb32(y, pitch, u, v, pitch / 2, pixels_.data(), width, height, stride_);
    return true;
}

bool CPicture::PrepareBmpPacked(const void* picture, size_t length, int width, int height) {
    if (!picture || !size_pixels(width, height)) return false;
    std::memcpy(pixels_.data(), picture, std::min(length, size_t(stride_) * size_t(height)));
    return true;
}

bool CPicture::PrepareJpeg(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitch,
                           int width, int height) {
    width_ = width;
    height_ = height;
    return jpeg_encode(y, u, v, pitch, width, height, &jpeg_);
}

int CPicture::Write(const char* path) {
    int r = 0;
    if (!pixels_.empty())
        r = write_bmp(path, pixels_.data(), width_, height_, stride_);
    else if (!jpeg_.empty())
        r = write_file(path, jpeg_.data(), jpeg_.size());
    pixels_.clear();
    pixels_.shrink_to_fit();
    jpeg_.clear();
    jpeg_.shrink_to_fit();
    return r;
}

int snapshot_from_planes(const char* path, int type, const uint8_t* y, const uint8_t* u,
                         const uint8_t* v, int pitch, int width, int height) {
    CPicture pic;
    if (type == 0)
        pic.PrepareBmp(y, u, v, pitch, width, height);
    else if (type == 1)
        pic.PrepareJpeg(y, u, v, pitch, width, height);
    return pic.Write(path);
}

}  // namespace glimra
