// A headless OpenGL context for tests and benchmarks: surfaceless EGL (Mesa,
// llvmpipe when there is no GPU) with a framebuffer object of the asked size
// bound as the drawing target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorbel_testing {

class GlContext {
public:
    GlContext();
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    std::string renderer() const;

    // (Re)makes the colour and depth target of width x height and binds it.
    bool Target(int width, int height);
    // RGB rows top to bottom (flipped from OpenGL's bottom-up order).
    std::vector<uint8_t> ReadRgb() const;
    void Finish() const;

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
    unsigned fbo_ = 0, colour_ = 0, depth_ = 0;
    int w_ = 0, h_ = 0;
    bool ok_ = false;
    std::string error_;
};

// Writes an RGB picture (rows top to bottom) as PNG through a temporary name.
bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);

}  // namespace sorbel_testing
