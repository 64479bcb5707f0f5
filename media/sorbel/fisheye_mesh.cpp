/*
 * Builds a vertex grid of S / 4 + 1 rings by S columns, shaped as a half sphere, a cylinder or a
 * flat strip, and maps a fisheye picture onto it. Rebuild writes positions and indices, MapTexture
 * fills in texture coordinates from the lens circle, and Draw uploads whatever the two dirty flags
 * mark before drawing. Changing the lens or the shape resets the texture angle to 0. Draw and
 * ReleaseGl need a current OpenGL context; the rest is plain memory work.
 */
#include "fisheye_mesh.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace sorbel {

namespace {
constexpr float kTwoPi = 6.2831852f;
constexpr float kPi = 3.1415926f;
constexpr float kHalfPi = 1.5707963f;
}  // namespace

TexCircle bowl_circle(const LensCircle& l) {
    const float W = l.width, H = l.height;
    TexCircle t;
    // Takes the circle from the record, turning its pixel centre into texture units; an empty
    // picture falls back to 0.5 instead of dividing by zero.
    auto own = [&] {
        t.c = l.r;
        t.cu = W > 0 ? l.cx / W : 0.5f;
        t.cv = H > 0 ? l.cy / H : 0.5f;
    };
    switch (l.lens_type) {
        case 1:
            t.c = H * 0.5f - 50;
            break;
        case 2:
            if (W == 1280 && H == 960) {
                // In pixels this centre is 645, 485: 0.50390625 * 1280 and 0.5052083 * 960.
                t = {448.5f, 0.50390625f, 0.5052083f};
            } else if (W == 1920 && H == 1080) {
                own();
            } else if (W == 1280 && H == 720) {
                t.c = W * 0.5f - 20;
            } else {
                t.c = W * 0.5f;
            }
            break;
        case 3:
        case 5:
        case 6:
            own();
            break;
        case 4:
            t.c = W * 0.5f - 60;
            break;
        default:
            t.c = H * 0.5f;
            break;
    }
    return t;
}

TexCircle panorama_circle(const LensCircle& l) {
    const float W = l.width, H = l.height;
    TexCircle t;
    switch (l.lens_type) {
        case 1:
            t.c = H * 0.5f - 20;
            break;
        case 2:
            t = {448.5f, 0.50390625f, 0.5052083f};
            break;
        case 3:
            t.c = l.r;
            t.cu = W > 0 ? l.cx / W : 0.5f;
            t.cv = H > 0 ? l.cy / H : 0.5f;
            break;
        default:
            t.c = H * 0.5f;
            break;
    }
    return t;
}

LensCircle default_circle(int lens_type, int width, int height, float cx, float cy, float r) {
    LensCircle l{lens_type, float(width), float(height), cx, cy, r};
    // One value below 1 is enough to replace all three, so a record is never half its own and half
    // default.
    if (r >= 1 && cx >= 1 && cy >= 1) return l;
    const int w2 = width / 2, h2 = height / 2;
    l.cx = float(w2);
    l.cy = float(h2);
    switch (lens_type) {
        case 0:
            l.cx = 645;
            l.cy = 485;
            l.r = 448.5f;
            break;
        case 1:
        case 3:
            l.r = float(w2);
            break;
        case 2:
            l.r = float(w2 - 50);
            break;
        case 4:
            l.r = float(w2 - 60);
            break;
        case 5:
            l.r = float((width - 180) / 2);
            break;
        case 6:
            l.r = float((width - 80) / 2);
            break;
        default:
            l.r = float(h2 - 10);
            break;
    }
    return l;
}

// Rounds segments down to a multiple of 4, at least 4: 55 becomes 52. S / 4 must be whole because
// it is the ring count.
FisheyeMesh::FisheyeMesh(MeshShape shape, int segments, float radius)
    : shape_(shape), s_(std::max(4, segments / 4 * 4)), radius_(radius) {
    Rebuild(shape);
}

FisheyeMesh::~FisheyeMesh() = default;

void FisheyeMesh::Rebuild(MeshShape shape) {
    shape_ = shape;
    const int S = s_, rings = S / 4;
    // Rings 0..S/4 plus the ring beyond the rim that the last ring's indices name.
    vertices_.assign(size_t(rings + 2) * S * kFloatsPerVertex, 0.0f);
    for (int i = 0; i <= rings; ++i) {
        for (int j = 0; j <= S; ++j) {
            const float phi = j * kTwoPi / S;
            float x, y, z;
            if (shape == MeshShape::Bowl) {
                // From a quarter turn at ring 0, where the S vertices meet in the pole at z =
                // -radius, to 0 at the rim.
                const float theta = kHalfPi - i * kHalfPi / rings;
                x = std::cos(phi) * std::cos(theta) * radius_;
                y = std::sin(phi) * std::cos(theta) * radius_;
                z = -std::sin(theta) * radius_;
            } else if (shape == MeshShape::Cylinder) {
                x = std::cos(phi) * radius_;
                y = i * kHalfPi / rings;
                z = std::sin(phi) * radius_;
            } else {
                // The angle 0 to 2 pi becomes x from -1 to 1, and the rings become y from -1 to 1.
                x = (phi - kPi) / kPi;
                y = (i * kHalfPi / rings - kHalfPi / 2) * 2 / kHalfPi;
                z = 0;
            }
            // j == S lands on the next ring's vertex 0 and is overwritten by it.
            float* v = &vertices_[size_t(i * S + j) * kFloatsPerVertex];
            v[0] = x;
            v[1] = y;
            v[2] = z;
        }
    }
    indices_.clear();
    // The other shapes also index the ring past the rim. For S = 56 the highest index is 15 * 56 +
    // 55 = 895, the last of 16 * 56 slots.
    const int last = shape == MeshShape::Strip ? rings - 1 : rings;
    indices_.reserve(size_t(last + 1) * S * 4);
    for (int i = 0; i <= last; ++i) {
        for (int j = 0; j <= S - 2; ++j) {
            // Each quad starts with the edge that ended the one before; the repeated pair yields
            // zero-area triangles, so one strip can carry the ring.
            for (int k : {(i + 1) * S + j, i * S + j, (i + 1) * S + j + 1, i * S + j + 1})
                indices_.push_back(uint16_t(k));
        }
        // Joins column S - 1 back to column 0 of the same two rings.
        for (int k : {(i + 1) * S + S - 1, i * S + S - 1, (i + 1) * S, i * S})
            indices_.push_back(uint16_t(k));
    }
    vbo_dirty_ = ibo_dirty_ = true;
    // The new vertices have zero texture coordinates until this runs.
    MapTexture(0.0f);
}

void FisheyeMesh::SetLens(const LensCircle& lens) {
    lens_ = lens;
    MapTexture(0.0f);
}

void FisheyeMesh::MapTexture(float offset) {
    const int S = s_, rings = S / 4;
    const float W = lens_.width > 0 ? lens_.width : 1, H = lens_.height > 0 ? lens_.height : 1;
    // The ring past the rim is left out and keeps zero texture coordinates.
    const size_t used = size_t(rings + 1) * S;
    if (shape_ == MeshShape::Bowl) {
        const TexCircle t = bowl_circle(lens_);
        for (size_t n = 0; n < used; ++n) {
            float* v = &vertices_[n * kFloatsPerVertex];
            const float rho = std::sqrt(v[0] * v[0] + v[1] * v[1]);
            const float theta = std::atan2(rho, -v[2]);
            const float alpha = std::atan2(v[1], v[0]);
            // The texture radius grows in proportion to the angle from the -z axis: 0 at the pole,
            // c / 2 at 45 degrees, c at the rim.
            const float tt = theta * 2 * t.c / kPi;
            v[3] = std::cos(alpha) * tt / W + t.cu;
            v[4] = std::sin(alpha) * tt / H + t.cv;
        }
    } else {
        const TexCircle t = panorama_circle(lens_);
        for (int i = 0; i <= rings; ++i) {
            // Ring 0 sits on the circle's centre and the last ring on its edge.
            const float rho = i * t.c / rings;
            for (int j = 0; j < S; ++j) {
                const float alpha = j * kTwoPi / S + offset;
                float* v = &vertices_[size_t(i * S + j) * kFloatsPerVertex];
                v[3] = rho * std::cos(alpha) / W + t.cu;
                v[4] = rho * std::sin(alpha) / H + t.cv;
            }
        }
    }
    vbo_dirty_ = true;
}

bool FisheyeMesh::IndicesInBounds() const {
    const int slots = vertex_slots();
    return std::all_of(indices_.begin(), indices_.end(), [&](uint16_t k) { return k < slots; });
}

int FisheyeMesh::DrawCount(bool all) const {
    const int n = int(indices_.size());
    if (all || shape_ == MeshShape::Strip) return n;
    // The last S * 4 indices are the ring past the rim: for S = 56, 3360 - 224 = 3136 remain.
    return std::max(0, n - s_ * 4);
}

bool FisheyeMesh::Draw(int position_attr, int texture_attr, int count) {
    // Tested before the first OpenGL call, since a bad index would make the driver read past the
    // vertex buffer.
    if (!IndicesInBounds() || count < 0 || count > int(indices_.size())) return false;
    if (!vbo_) glGenBuffers(1, &vbo_);
    if (!ibo_) glGenBuffers(1, &ibo_);
    glEnableVertexAttribArray(GLuint(position_attr));
    glEnableVertexAttribArray(GLuint(texture_attr));
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    if (vbo_dirty_) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(float)),
                     vertices_.data(), GL_STATIC_DRAW);
        vbo_dirty_ = false;
    }
    if (ibo_dirty_) {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * sizeof(uint16_t)),
                     indices_.data(), GL_STATIC_DRAW);
        ibo_dirty_ = false;
    }
    const GLsizei stride = kFloatsPerVertex * sizeof(float);
    glVertexAttribPointer(GLuint(position_attr), 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(GLuint(texture_attr), 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableVertexAttribArray(GLuint(position_attr));
    glDisableVertexAttribArray(GLuint(texture_attr));
    return true;
}

void FisheyeMesh::ReleaseGl() {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ibo_) glDeleteBuffers(1, &ibo_);
    vbo_ = ibo_ = 0;
    // New buffers start empty, so the next Draw must upload both arrays again.
    vbo_dirty_ = ibo_dirty_ = true;
}

}  // namespace sorbel
