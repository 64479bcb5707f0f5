// The two meshes a fisheye picture is drawn on: the bowl (a hemisphere) and the
// panorama object (a cylinder or a flat strip). Five floats per vertex
// (x, y, z, u, v), 16-bit indices, one triangle strip per mesh.
//
// Storage is sized from the segment count: the indices of the last ring name
// the ring beyond it, so the vertex storage holds S / 4 + 2 rings of S slots
// and every index is checked against it before anything is uploaded.
#pragma once

#include <cstdint>
#include <vector>

namespace sorbel {

// The lens data both meshes map their texture coordinates from.
struct LensCircle {
    int lens_type = 0;
    float width = 0, height = 0;  // picture size in pixels
    float cx = 0, cy = 0, r = 0;  // fisheye circle in picture pixels
};

// Circle radius c (pixels) and centre (cu, cv) in texture units.
struct TexCircle {
    float c = 0, cu = 0.5f, cv = 0.5f;
};
TexCircle bowl_circle(const LensCircle& lens);
TexCircle panorama_circle(const LensCircle& lens);

// The lens type's default circle when the record's radius, centre x or centre y
// is below 1 (width and height halved in integer division).
LensCircle default_circle(int lens_type, int width, int height, float cx, float cy, float r);

enum class MeshShape { Bowl, Cylinder, Strip };

class FisheyeMesh {
public:
    static constexpr int kFloatsPerVertex = 5;

    // segments: S (56 for the bowl, 52 for the panorama object); at least 4
    // and a multiple of 4.
    FisheyeMesh(MeshShape shape, int segments, float radius = 1.0f);
    ~FisheyeMesh();
    FisheyeMesh(const FisheyeMesh&) = delete;
    FisheyeMesh& operator=(const FisheyeMesh&) = delete;

    // Rebuilds positions and indices (and keeps the lens).
    void Rebuild(MeshShape shape);
    void SetLens(const LensCircle& lens);
    // Texture coordinates: the bowl's from the equidistant projection, the
    // panorama's from rows (radius) and columns (angle + offset).
    void MapTexture(float azimuth_offset);

    // Draws the first `count` indices (see DrawCount); false when an index
    // lies outside the vertex storage (nothing is drawn then).
    bool Draw(int position_attr, int texture_attr, int count);
    // Indices drawn: the bowl and cylinder leave out the ring beyond the rim.
    int DrawCount(bool all) const;
    // Deletes the OpenGL buffers (context current).
    void ReleaseGl();

    MeshShape shape() const { return shape_; }
    int segments() const { return s_; }
    int vertex_slots() const { return int(vertices_.size() / kFloatsPerVertex); }
    const std::vector<float>& vertices() const { return vertices_; }
    const std::vector<uint16_t>& indices() const { return indices_; }
    bool IndicesInBounds() const;

private:
    MeshShape shape_;
    const int s_;
    const float radius_;
    LensCircle lens_;
    std::vector<float> vertices_;
    std::vector<uint16_t> indices_;
    unsigned vbo_ = 0, ibo_ = 0;
    bool vbo_dirty_ = true, ibo_dirty_ = true;
};

}  // namespace sorbel
