// The renderer behind CSorbel: one shader program that converts planar YUV
// 4:2:0 (BT.601 studio range, as the display library converts) to RGB, drawn
// on a full-area quad or on the fisheye meshes through virtual cameras.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fisheye_mesh.h"
#include "sorbel.h"

namespace sorbel {

// Display modes of SetParam type 1. kModePicture draws the picture unwarped on
// the full window (the plain YUV renderer).
enum DisplayMode {
    kModeBowl = 0,
    kModeBowlOrStrip = 1,
    kModeTwoStrips = 2,
    kModeFourStrips = 3,
    kModeBowlPlain = 4,
    kModeCylinder = 5,
    kModeBowlZoom = 6,
    kModePicture = 7,
};

struct LensRecord {  // 28 bytes, SetParam type 2
    int32_t reserved0;
    int32_t orientation;
    int32_t lens_type;
    float cx, cy, r;
    int32_t reserved1;
};
struct ViewRecord {  // 40 bytes, SetParam types 3 and 4
    uint8_t a[16];
    uint8_t b[16];  // bytes 4..7 hold the view's azimuth (float)
    int32_t value;
    int32_t index;
};
static_assert(sizeof(LensRecord) == 28 && sizeof(ViewRecord) == 40);

// The virtual camera of the bowl views keeps the zoom (scale) between these
// limits and the tilt (x angle) within +-kMaxTilt; the pan (z angle) wraps.
constexpr float kMinZoom = 0.5f;
constexpr float kMaxZoom = 4.0f;
constexpr float kMaxTilt = 1.5707963f / 2;

// Aspect of a window in floating point (never 0 for a tall window); 1 for an
// empty one.
float window_aspect(int width, int height);
// Column-major 4 x 4 matrices as OpenGL takes them.
using Mat4 = std::array<float, 16>;
Mat4 perspective60(float aspect);
Mat4 ortho(float sx, float sy, float tx, float ty);
Mat4 look_at(float ex, float ey, float ez, float ux, float uy, float uz);
Mat4 multiply(const Mat4& a, const Mat4& b);

// No lock: every member belongs to the thread whose OpenGL context is current
// (the caller's rendering thread), as every operation does.
class CShaderImpl : public CSorbel {
public:
    CShaderImpl();
    ~CShaderImpl() override;

    int Init() override;
    int DrawBowl(int positionAttr, int textureAttr) override;
    int DrawPanorama(int positionAttr, int textureAttr) override;
    int SetFisheyeParam(int lensType, float pictureHeight, float pictureWidth, float centreX,
                        float centreY, float radius) override;
    int UseProgram(int on) override;
    int SetWindowSize(int width, int height) override;
    int SetPictureSize(int width, int height) override;
    int GetScaleParam(float* x, float* y, float* z) override;
    int GetRotateParam(float* x, float* y, float* z) override;
    int GetTransformParam(float* x, float* y, float* z) override;
    int SetScaleParam(float x, float y, float z, int mask) override;
    int SetRotateParam(float x, float y, float z, int mask) override;
    int SetTransformParam(float x, float y, float z, int mask) override;
    float GetPercentParam() override { return m_percent; }
    float GetRadiusParam() override { return m_radius; }
    float GetModeyParam() override { return m_modey; }
    int SetPercentParam(float percent) override;
    int SetRadiusParam(float radius) override;
    int SetModeyParam(float modey) override;
    int SetParam(int type, const void* record, int size, int unused) override;
    int GetParam(int type, void* record, int size, int unused) override;
    int Draw(const unsigned char* y, const unsigned char* u, const unsigned char* v, int, int,
             int) override;

    virtual int DrawPanoramaAt(int positionAttr, int textureAttr, float azimuthOffset);

    // Releases the OpenGL objects (DestroyShaderObject, context current).
    void ReleaseGl();
    const std::string& log() const { return log_; }

    // For tests: the meshes and the state the modes leave behind.
    FisheyeMesh& bowl() { return bowl_; }
    FisheyeMesh& panorama() { return panorama_; }
    int display_mode() const { return mode_; }
    float vmode() const { return vmode_; }
    const LensCircle& circle() const { return circle_; }
    // The source texts, so tests can feed a broken one.
    void SetShaderSources(std::string vertex, std::string fragment);
    static const char* DefaultVertexSource();
    static const char* DefaultFragmentSource();

private:
    void SetupMeshes();
    void Upload(const unsigned char* y, const unsigned char* u, const unsigned char* v);
    void SetUniforms(const Mat4& model, const Mat4& view, const Mat4& projection);
    Mat4 Model(bool with_vector, bool z_rotation) const;
    void DrawStripView(int x, int y, int w, int h, const Mat4& proj, float offset);
    // The quad the unwarped picture is drawn on, made at the first draw.
    void MakeQuad();
    // One view of each display mode, into a window of W x H; `flag`: the lens record names an
    // orientation.
    void DrawPicture(int W, int H);
    void DrawBowlOrStrip(int W, int H, bool flag);
    void DrawTwoStrips(int W, int H);
    void DrawFourStrips(int W, int H);
    void DrawCylinder(int W, int H);
    void DrawBowlZoom(int W, int H);
    void DrawBowlView(int W, int H, bool flag);
    void ClampCamera();

    std::string vertex_src_, fragment_src_;
    std::string log_;  // driver log of the last failed Init
    unsigned program_ = 0, vs_ = 0, fs_ = 0;
    unsigned tex_[3] = {0, 0, 0};
    int loc_tex_[3] = {-1, -1, -1};
    unsigned vao_ = 0, quad_vbo_[2] = {0, 0};
    bool initialised_ = false, deinitialised_ = false;

    FisheyeMesh bowl_;
    FisheyeMesh panorama_;

    // The virtual camera: scale (zoom), angles about x (tilt), y, z (pan) in
    // radians, translation. Only the rendering thread touches any member.
    float scale_[3] = {1, 1, 1};
    float angle_[3] = {0, 0, 0};
    float shift_[3] = {0, 0, 0};
    float m_modey = 1, m_radius = 1, m_percent = 1;
    float vmode_ = 1, mode_type_ = 0;
    int mode_ = kModeBowl;
    int built_for_ = -1;  // the mode the meshes were last built for; -1 none
    int word_ = 1;
    int64_t word_tick_ = 0;
    int point_[2] = {0, 0};
    int win_w_ = 0, win_h_ = 0, pic_w_ = 0, pic_h_ = 0;
    int tex_w_ = 0, tex_h_ = 0;  // texture sizes allocated last
    LensCircle circle_;
    LensRecord lens_{};
    ViewRecord two_[2]{}, four_[4]{};
    float vectors_[3][3] = {};
};

}  // namespace sorbel
