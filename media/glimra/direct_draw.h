// Kind 0 card: the picture is kept in an off-screen surface of its own size,
// YV12 in mode 3 and 32-bit RGB otherwise, and converted and stretched onto
// the display rectangle of the window's area when presented.
#pragma once

#include "mem_surface.h"
#include "video_show_base.h"

namespace glimra {

class CDirectDraw : public CVideoShowBase {
public:
    CDirectDraw() = default;
    ~CDirectDraw() override;

protected:
    long CreateSurfaces(const DisplayGuid* guid) override;
    void DestroySurfaces() override;
    void ClearWindow() override;
    long FillPacked(const void* picture, long length, TakenSnapshot* shot) override;
    long FillPlanar(const uint8_t* y, const uint8_t* u, const uint8_t* v, long pitch,
                    TakenSnapshot* shot) override;
    void DrawOverlay(Lock& lock) override;
    long Present() override;
    long AttachWindow() override;
    bool ResizeSurfaces(const CLRect& picture) override;
    int RepaintLast() override;

private:
    bool create_video_surface(int width, int height);
    SurfaceFormat own_format() const;

    bool primary_ = false;  // the window's area is available for drawing
    PrimarySurface screen_;
    MemSurface video_;
    // Only while an overlay callback is set; out with a fill (not valid) while the callback
    // draws on it.
    MemSurface rgb_copy_;
    Stretcher copier_;
};

}  // namespace glimra
