/*
 * Draws planar YUV pictures through OpenGL, flat or wrapped onto a bowl, cylinder or strip for a
 * fisheye lens. Setters store sizes, camera, mode and parameter records without touching OpenGL;
 * Init loads the entry points and builds the program and textures. Draw then adapts the meshes if
 * mode or lens changed, uploads the three planes and picks a routine by mode, which sets viewport,
 * matrices and uniforms before drawing. Init must succeed first, and Init, Draw and ReleaseGl need
 * the context current. Matrices are column-major throughout.
 */
#include "shader_impl.h"

#include <GL/glew.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "sorbel_log.h"

CSorbel::CSorbel() = default;
CSorbel::CSorbel(const CSorbel&) = default;
CSorbel& CSorbel::operator=(const CSorbel&) = default;
CSorbel::~CSorbel() = default;

namespace sorbel {

namespace {

constexpr float kPi = 3.1415926f;
constexpr float kTwoPi = 6.2831852f;

// vmode 1, 2 and 10 mirror x, 3 and 8 leave the vertex alone, and 4 mirrors x and widens it
// towards the top and bottom. With radius 1, y = 0.6 and percent 0.5 the zoom is 1 / 0.8 = 1.25,
// so x is scaled by -1.125. The floor of 1e-6 keeps the root above zero where y reaches the
// radius. mode_type is multiplied by zero and does not move anything.
const char* const kVertexSource = R"(#version 120
uniform mat4 model;
uniform mat4 view;
uniform mat4 projection;
uniform float radius;
uniform float percent;
uniform float modey;
uniform float vmode;
uniform float mode_type;
attribute vec4 vertexIn;
attribute vec2 textureIn;
varying vec2 textureOut;
void main() {
    vec4 p = vertexIn;
    textureOut = textureIn;
    if (vmode == 1.0 || vmode == 2.0 || vmode == 10.0) {
        p.x = -p.x;
    } else if (vmode == 4.0) {
        float zoom = radius / sqrt(max(radius * radius - p.y * p.y, 1e-6));
        p.x = -(1.0 + (zoom - 1.0) * percent) * p.x;
        p.y = p.y * (1.0 + modey * percent);
    } else if (vmode != 3.0 && vmode != 8.0) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);  // outside the clip volume: nothing drawn
        return;
    }
    gl_Position = projection * view * model * p + 0.0 * mode_type;
}
)";

// BT.601 studio range, the display library's conversion: luma below 16 is black.
const char* const kFragmentSource = R"(#version 120
varying vec2 textureOut;
uniform sampler2D tex_y;
uniform sampler2D tex_u;
uniform sampler2D tex_v;
uniform vec2 chroma_scale;
void main() {
    if (textureOut.y < 0.0 || textureOut.y > 1.0) discard;
    float y = max(texture2D(tex_y, textureOut).r * 255.0 - 16.0, 0.0) * 1.1643836;
    vec2 c = textureOut * chroma_scale;
    float u = texture2D(tex_u, c).r * 255.0 - 128.0;
    float v = texture2D(tex_v, c).r * 255.0 - 128.0;
    vec3 rgb = vec3(y + 1.5960268 * v, y - 0.3917623 * u - 0.8129676 * v, y + 2.0172321 * u);
    gl_FragColor = vec4(clamp(rgb / 255.0, 0.0, 1.0), 1.0);
}
)";

int64_t tick_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Turns about one axis; p and q are the two others in cyclic order. Axis 2 gives p = 0, q = 1, and
// a quarter turn sends x to y.
Mat4 rotation(int axis, float a) {
    Mat4 m = identity();
    const float c = std::cos(a), s = std::sin(a);
    const int p = (axis + 1) % 3, q = (axis + 2) % 3;
    m[p * 4 + p] = c;
    m[p * 4 + q] = s;
    m[q * 4 + p] = -s;
    m[q * 4 + q] = c;
    return m;
}

float wrap_angle(float a) {
    // fmod keeps the sign of its input, so -0.5 stays -0.5 here and becomes 5.7831852 below.
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// The selector (fourth int) of a 20-byte vector record; -1 when out of range.
int vector_selector(const void* record) {
    int32_t w[5];
    std::memcpy(w, record, sizeof w);
    return w[3] >= 0 && w[3] <= 2 ? w[3] : -1;
}

// Copies the components the record's mask (fifth int: 1 x, 2 y, 4 z) chooses.
void copy_masked(const void* record, const float* from, float* to) {
    int32_t w[5];
    std::memcpy(w, record, sizeof w);
    // Mask 5 (1 + 4) copies x and z and leaves the target's y as it was.
    for (int i = 0; i < 3; ++i)
        if (w[4] & (1 << i)) to[i] = from[i];
}

int read3(const float* from, float* x, float* y, float* z) {
    if (x) *x = from[0];
    if (y) *y = from[1];
    if (z) *z = from[2];
    return 0;
}

void write3(float* to, float x, float y, float z, int mask) {
    if (mask & 1) to[0] = x;
    if (mask & 2) to[1] = y;
    if (mask & 4) to[2] = z;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

std::string shader_log(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so the log call has room for its terminator; the length it reports
    // excludes that and trims the text below.
    std::string text(size_t(length > 0 ? length : 1), '\0');
    GLsizei got = 0;
    if (program)
        glGetProgramInfoLog(object, GLsizei(text.size()), &got, text.data());
    else
        glGetShaderInfoLog(object, GLsizei(text.size()), &got, text.data());
    text.resize(size_t(got > 0 ? got : 0));
    return text.empty() ? "(the driver gave no log)" : text;
}

// GLEW's entry points, filled by glewInit. Debian builds GLEW for GLX: under
// an EGL (or any non-GLX) context glewInit loads the core entry points and then
// fails with GLEW_ERROR_NO_GLX_DISPLAY in its GLX part, which is harmless here.
// Whatever it did not load is taken from eglGetProcAddress when the process
// has EGL loaded.
bool load_entry_points() {
    // Must be set before glewInit: it makes GLEW look up entry points without relying on the
    // extension list.
    glewExperimental = GL_TRUE;
    const GLenum r = glewInit();
    if (r != GLEW_OK)
        sorbel_log("glewInit: %s (%u); checking the entry points it loaded",
                   reinterpret_cast<const char*>(glewGetErrorString(r)), unsigned(r));
    using GetProc = void* (*)(const char*);
    auto egl = reinterpret_cast<GetProc>(dlsym(RTLD_DEFAULT, "eglGetProcAddress"));
    bool ok = true;
    // Takes the pointer by reference so a found address lands in GLEW's own variable. It does not
    // stop at the first gap, so one run logs each missing name.
    auto need = [&](auto& fn, const char* name) {
        if (!fn && egl) fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(egl(name));
        if (!fn) {
            sorbel_log("OpenGL entry point %s is missing", name);
            ok = false;
        }
    };
#define SORBEL_NEED(fn) need(__glew##fn, "gl" #fn)
    SORBEL_NEED(CreateShader);
    SORBEL_NEED(ShaderSource);
    SORBEL_NEED(CompileShader);
    SORBEL_NEED(GetShaderiv);
    SORBEL_NEED(GetShaderInfoLog);
    SORBEL_NEED(CreateProgram);
    SORBEL_NEED(AttachShader);
    SORBEL_NEED(DetachShader);
    SORBEL_NEED(BindAttribLocation);
    SORBEL_NEED(LinkProgram);
    SORBEL_NEED(GetProgramiv);
    SORBEL_NEED(GetProgramInfoLog);
    SORBEL_NEED(UseProgram);
    SORBEL_NEED(GetUniformLocation);
    SORBEL_NEED(Uniform1i);
    SORBEL_NEED(Uniform1f);
    SORBEL_NEED(Uniform2f);
    SORBEL_NEED(UniformMatrix4fv);
    SORBEL_NEED(DeleteShader);
    SORBEL_NEED(DeleteProgram);
    SORBEL_NEED(ActiveTexture);
    SORBEL_NEED(GenBuffers);
    SORBEL_NEED(BindBuffer);
    SORBEL_NEED(BufferData);
    SORBEL_NEED(DeleteBuffers);
    SORBEL_NEED(GenVertexArrays);
    SORBEL_NEED(BindVertexArray);
    SORBEL_NEED(DeleteVertexArrays);
    SORBEL_NEED(EnableVertexAttribArray);
    SORBEL_NEED(DisableVertexAttribArray);
    SORBEL_NEED(VertexAttribPointer);
#undef SORBEL_NEED
    return ok;
}

}  // namespace

float window_aspect(int width, int height) {
    if (width <= 0 || height <= 0) return 1.0f;
    return float(width) / float(height);
}

// Applies b first, then a. The element in row r, column c sits at c * 4 + r.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            m[c * 4 + r] = s;
        }
    return m;
}

// A 60 degree vertical view: f = 1 / tan(30 degrees) = 1.732. Depths 0.1 and 30 in front of the
// camera map to -1 and 1; m[11] = -1 puts the distance into w for the perspective division.
Mat4 perspective60(float aspect) {
    const float f = 1.0f / std::tan(kPi / 6), n = 0.1f, far = 30.0f;
    Mat4 m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far + n) / (n - far);
    m[11] = -1;
    m[14] = 2 * far * n / (n - far);
    return m;
}

Mat4 ortho(float sx, float sy, float tx, float ty) {
    Mat4 m = identity();
    m[0] = sx;
    m[5] = sy;
    m[12] = tx;
    m[13] = ty;
    // The same depth range as perspective60: z = -0.1 gives about -1 and z = -30 gives 30 *
    // 0.06688964 - 1.006689, about 1.
    m[10] = -0.06688964f;
    m[14] = -1.0066890f;
    return m;
}

// Camera at the eye looking at the origin.
Mat4 look_at(float ex, float ey, float ez, float ux, float uy, float uz) {
    float f[3] = {-ex, -ey, -ez};
    auto norm = [](float* v) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 0)
            for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    norm(f);
    // Side is forward x up, normalised because the two need not be at right angles. An up vector
    // parallel to the view would make it zero and flatten the matrix.
    float s[3] = {f[1] * uz - f[2] * uy, f[2] * ux - f[0] * uz, f[0] * uy - f[1] * ux};
    norm(s);
    const float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2],
                        s[0] * f[1] - s[1] * f[0]};
    Mat4 m = identity();
    for (int i = 0; i < 3; ++i) {
        m[i * 4 + 0] = s[i];
        m[i * 4 + 1] = u[i];
        m[i * 4 + 2] = -f[i];
    }
    // Moves the eye to the origin: for an eye at (0, 0, 8), m[14] is -8, so the world origin lies
    // 8 in front of the camera.
    m[12] = -(s[0] * ex + s[1] * ey + s[2] * ez);
    m[13] = -(u[0] * ex + u[1] * ey + u[2] * ez);
    m[14] = f[0] * ex + f[1] * ey + f[2] * ez;
    return m;
}

CShaderImpl::CShaderImpl()
    : vertex_src_(kVertexSource),
      fragment_src_(kFragmentSource),
      bowl_(MeshShape::Bowl, 56),
      panorama_(MeshShape::Cylinder, 52) {}

// Frees no OpenGL object: ReleaseGl must run earlier, while the context is still current.
CShaderImpl::~CShaderImpl() = default;

const char* CShaderImpl::DefaultVertexSource() { return kVertexSource; }
const char* CShaderImpl::DefaultFragmentSource() { return kFragmentSource; }

void CShaderImpl::SetShaderSources(std::string vertex, std::string fragment) {
    vertex_src_ = std::move(vertex);
    fragment_src_ = std::move(fragment);
}

int CShaderImpl::Init() {
    log_.clear();
    // Comes before ReleaseGl, whose delete calls go through the pointers loaded here.
    if (!load_entry_points()) return SORBEL_ERR_ENTRY_POINTS;
    // Drops the objects of an earlier Init, so that Init can be repeated, for instance with other
    // sources.
    ReleaseGl();
    deinitialised_ = false;
    auto compile = [&](GLenum kind, const std::string& src, const char* what) -> GLuint {
        const GLuint s = glCreateShader(kind);
        const char* text = src.c_str();
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        GLint ok = GL_FALSE;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (ok == GL_TRUE) return s;
        log_ = std::string(what) + " shader: " + shader_log(s, false);
        sorbel_log("compiling the %s shader failed: %s", what, log_.c_str());
        glDeleteShader(s);
        return 0;
    };
    vs_ = compile(GL_VERTEX_SHADER, vertex_src_, "vertex");
    if (!vs_) return SORBEL_ERR_COMPILE;
    fs_ = compile(GL_FRAGMENT_SHADER, fragment_src_, "fragment");
    if (!fs_) {
        ReleaseGl();
        return SORBEL_ERR_COMPILE;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vs_);
    glAttachShader(program_, fs_);
    // Bindings take effect at link time, so they must precede glLinkProgram. The drawing routines
    // pass 0 and 1 as fixed attribute numbers.
    glBindAttribLocation(program_, 0, "vertexIn");
    glBindAttribLocation(program_, 1, "textureIn");
    glLinkProgram(program_);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        log_ = "program: " + shader_log(program_, true);
        sorbel_log("linking the shader program failed: %s", log_.c_str());
        ReleaseGl();
        return SORBEL_ERR_LINK;
    }
    glUseProgram(program_);
    const char* names[3] = {"tex_y", "tex_u", "tex_v"};
    for (int i = 0; i < 3; ++i) loc_tex_[i] = glGetUniformLocation(program_, names[i]);
    glGenTextures(3, tex_);
    for (int i = 0; i < 3; ++i) {
        glBindTexture(GL_TEXTURE_2D, tex_[i]);
        // Chroma is sampled at its nearest sample, as the display library replicates
        // each chroma sample over its 2 x 2 pixels.
        const GLint filter = i == 0 ? GL_LINEAR : GL_NEAREST;
        // Without this the default minifying filter expects mipmaps, and a texture with level 0
        // alone would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Sizes of 0 make the first Upload allocate the new textures.
    tex_w_ = tex_h_ = 0;
    initialised_ = true;
    return SORBEL_OK;
}

// Works from a half-built state too: names still 0 are skipped and the freed ones are zeroed, so a
// second call deletes nothing twice. MakeQuad relies on vao_ being 0 to build the quad anew.
void CShaderImpl::ReleaseGl() {
    if (tex_[0]) glDeleteTextures(3, tex_);
    tex_[0] = tex_[1] = tex_[2] = 0;
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (quad_vbo_[0]) glDeleteBuffers(2, quad_vbo_);
    vao_ = quad_vbo_[0] = quad_vbo_[1] = 0;
    if (program_) {
        if (vs_) glDetachShader(program_, vs_);
        if (fs_) glDetachShader(program_, fs_);
        glDeleteProgram(program_);
    }
    if (vs_) glDeleteShader(vs_);
    if (fs_) glDeleteShader(fs_);
    program_ = vs_ = fs_ = 0;
    if (initialised_) {
        bowl_.ReleaseGl();
        panorama_.ReleaseGl();
    }
    initialised_ = false;
}

int CShaderImpl::DrawBowl(int pos, int tex) {
    bowl_.Draw(pos, tex, bowl_.DrawCount(false));
    return 0;
}

int CShaderImpl::DrawPanorama(int pos, int tex) { return DrawPanoramaAt(pos, tex, 0.0f); }

int CShaderImpl::DrawPanoramaAt(int pos, int tex, float offset) {
    // The offset changes the texture coordinates, which marks the vertices for a new upload; this
    // way views drawn one after another can each have their own angle.
    panorama_.MapTexture(offset);
    // The cylinder leaves out the row beyond its top; the strip has none.
    panorama_.Draw(pos, tex, panorama_.DrawCount(false));
    return 0;
}

int CShaderImpl::SetFisheyeParam(int lensType, float pictureHeight, float pictureWidth,
                                 float centreX, float centreY, float radius) {
    circle_ = LensCircle{lensType, pictureWidth, pictureHeight, centreX, centreY, radius};
    LensCircle pano = circle_;
    pano.height = float(int(pictureHeight));
    bowl_.SetLens(circle_);
    panorama_.SetLens(pano);
    return 0;
}

int CShaderImpl::UseProgram(int on) {
    glUseProgram(on ? program_ : 0);
    return 0;
}

int CShaderImpl::SetWindowSize(int width, int height) {
    win_w_ = width > 0 ? width : 0;
    win_h_ = height > 0 ? height : 0;
    return 0;
}

int CShaderImpl::SetPictureSize(int width, int height) {
    pic_w_ = width > 0 ? width : 0;
    pic_h_ = height > 0 ? height : 0;
    return 0;
}

int CShaderImpl::GetScaleParam(float* x, float* y, float* z) { return read3(scale_, x, y, z); }
int CShaderImpl::GetRotateParam(float* x, float* y, float* z) { return read3(angle_, x, y, z); }
int CShaderImpl::GetTransformParam(float* x, float* y, float* z) { return read3(shift_, x, y, z); }

void CShaderImpl::ClampCamera() {
    for (float& f : scale_) f = clampf(f, kMinZoom, kMaxZoom);
    angle_[0] = clampf(angle_[0], -kMaxTilt, kMaxTilt);
    angle_[2] = wrap_angle(angle_[2]);
}

int CShaderImpl::SetScaleParam(float x, float y, float z, int mask) {
    write3(scale_, x, y, z, mask);
    ClampCamera();
    return 0;
}

int CShaderImpl::SetRotateParam(float x, float y, float z, int mask) {
    write3(angle_, x, y, z, mask);
    ClampCamera();
    return 0;
}

int CShaderImpl::SetTransformParam(float x, float y, float z, int mask) {
    write3(shift_, x, y, z, mask);
    return 0;
}

int CShaderImpl::SetPercentParam(float v) {
    m_percent = v;
    return 0;
}
int CShaderImpl::SetRadiusParam(float v) {
    m_radius = v;
    return 0;
}
int CShaderImpl::SetModeyParam(float v) {
    m_modey = v;
    return 0;
}

int CShaderImpl::SetParam(int type, const void* record, int size, int) {
    // Unknown types count as success; known ones need a record of exactly the expected size.
    if (type < 0 || type > 6) return 0;
    if (!record) return SORBEL_ERR_ARGUMENT;
    auto ints = static_cast<const int32_t*>(record);
    switch (type) {
        case 0:
            if (size != 32) return SORBEL_ERR_ARGUMENT;
            word_ = ints[0];
            word_tick_ = tick_ms();
            return 0;
        case 1: {
            if (size != 4) return SORBEL_ERR_ARGUMENT;
            const int m = ints[0];
            if (m < kModeBowl || m > kModePicture) return SORBEL_ERR_ARGUMENT;
            static const float kVmode[] = {1.0f, 3.0f, 2.0f, 8.0f, 1.0f, 3.0f, 4.0f, 3.0f};
            mode_ = m;
            vmode_ = kVmode[m];
            // No mode matches -1, so SetupMeshes does its work again at the next picture.
            built_for_ = -1;
            return 0;
        }
        case 2: {
            if (size != int(sizeof(LensRecord))) return SORBEL_ERR_ARGUMENT;
            std::memcpy(&lens_, record, sizeof lens_);
            scale_[0] = scale_[1] = scale_[2] = 1;
            angle_[0] = angle_[1] = angle_[2] = 0;
            shift_[0] = shift_[1] = shift_[2] = 0;
            // vmode_ needs no update, since the drawing routines of both modes set it themselves.
            mode_ = (lens_.lens_type == 2 || lens_.lens_type == 4) ? kModeBowlZoom : kModeBowl;
            built_for_ = -1;
            return 0;
        }
        case 3:
        case 4: {
            if (size != int(sizeof(ViewRecord))) return SORBEL_ERR_ARGUMENT;
            ViewRecord r;
            std::memcpy(&r, record, sizeof r);
            const int n = type == 3 ? 2 : 4;
            if (r.index < 0 || r.index >= n) return SORBEL_ERR_ARGUMENT;
            ViewRecord& dst = type == 3 ? two_[r.index] : four_[r.index];
            std::memcpy(&dst, &r, 36);  // the index word is not stored
            return 0;
        }
        case 5: {
            const int sel = size == 20 ? vector_selector(record) : -1;
            if (sel < 0) return SORBEL_ERR_ARGUMENT;
            float f[3];
            std::memcpy(f, record, sizeof f);
            copy_masked(record, f, vectors_[sel]);
            return 0;
        }
        case 6:
            if (size != 8) return SORBEL_ERR_ARGUMENT;
            point_[0] = ints[0];
            point_[1] = ints[1];
            return 0;
    }
    return 0;
}

// The type numbers differ from SetParam's: the mode is read as 0 but set as 1, the point is read
// as 1 but set as 6, and the word is read as 6 but set as 0. Types 3, 4 and 5 agree.
int CShaderImpl::GetParam(int type, void* record, int size, int) {
    if (type < 0 || type > 6) return 0;
    if (!record) return SORBEL_ERR_ARGUMENT;
    auto ints = static_cast<int32_t*>(record);
    switch (type) {
        case 0:
            if (size != 4) return SORBEL_ERR_ARGUMENT;
            ints[0] = mode_;
            return 0;
        case 1:
            if (size != 8) return SORBEL_ERR_ARGUMENT;
            ints[0] = point_[0];
            ints[1] = point_[1];
            return 0;
        case 2:
            return size == int(sizeof(LensRecord)) ? 0 : SORBEL_ERR_ARGUMENT;
        case 3:
        case 4: {
            if (size != int(sizeof(ViewRecord))) return SORBEL_ERR_ARGUMENT;
            // The caller names the wanted view in the tenth int; the copy below stops before it,
            // at 36 bytes.
            const int n = type == 3 ? 2 : 4, index = ints[9];
            if (index < 0 || index >= n) return SORBEL_ERR_ARGUMENT;
            std::memcpy(record, type == 3 ? &two_[index] : &four_[index], 36);
            return 0;
        }
        case 5: {
            const int sel = size == 20 ? vector_selector(record) : -1;
            if (sel < 0) return SORBEL_ERR_ARGUMENT;
            // Starts from the caller's own values, so components outside the mask are written back
            // unchanged.
            float f[3];
            std::memcpy(f, record, sizeof f);
            copy_masked(record, vectors_[sel], f);
            std::memcpy(record, f, sizeof f);
            return 0;
        }
        case 6:
            if (size != 32) return SORBEL_ERR_ARGUMENT;
            ints[0] = word_;
            return 0;
    }
    return 0;
}

// Scales first, then turns about x, y and z, and moves last, so the shift is neither scaled nor
// turned. with_vector adds the third stored vector to it. Strip views leave the z turn out;
// DrawBowlOrStrip feeds that angle into the texture offset instead.
Mat4 CShaderImpl::Model(bool with_vector, bool z_rotation) const {
    Mat4 s = identity();
    s[0] = scale_[0];
    s[5] = scale_[1];
    s[10] = scale_[2];
    Mat4 m = s;
    m = multiply(rotation(0, angle_[0]), m);
    m = multiply(rotation(1, angle_[1]), m);
    if (z_rotation) m = multiply(rotation(2, angle_[2]), m);
    Mat4 t = identity();
    for (int i = 0; i < 3; ++i) t[12 + i] = shift_[i] + (with_vector ? vectors_[2][i] : 0);
    return multiply(t, m);
}

// Writes to the program in use, so glUseProgram must come first, and vmode_ must have its final
// value by then. OpenGL ignores location -1, so a replaced shader may lack some of these uniforms.
void CShaderImpl::SetUniforms(const Mat4& model, const Mat4& view, const Mat4& projection) {
    glUniformMatrix4fv(glGetUniformLocation(program_, "model"), 1, GL_FALSE, model.data());
    glUniformMatrix4fv(glGetUniformLocation(program_, "view"), 1, GL_FALSE, view.data());
    glUniformMatrix4fv(glGetUniformLocation(program_, "projection"), 1, GL_FALSE,
                       projection.data());
    glUniform1f(glGetUniformLocation(program_, "mode_type"), mode_type_);
    glUniform1f(glGetUniformLocation(program_, "vmode"), vmode_);
    glUniform1f(glGetUniformLocation(program_, "modey"), m_modey);
    glUniform1f(glGetUniformLocation(program_, "radius"), m_radius);
    glUniform1f(glGetUniformLocation(program_, "percent"), m_percent);
}

void CShaderImpl::Upload(const unsigned char* y, const unsigned char* u, const unsigned char* v) {
    // Chroma planes of odd sizes round up, and rows are packed tightly whatever
    // the width: the caller's planes have no row padding.
    const int cw = (pic_w_ + 1) / 2, ch = (pic_h_ + 1) / 2;
    // With the usual alignment of 4 a row of 6 bytes would be read as 8 and the picture would
    // slant. The old value is put back at the end for the host's other uploads.
    GLint old_align = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_align);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const bool resize = tex_w_ != pic_w_ || tex_h_ != pic_h_;
    const unsigned char* planes[3] = {y, u, v};
    for (int i = 0; i < 3; ++i) {
        const int w = i ? cw : pic_w_, h = i ? ch : pic_h_;
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, tex_[i]);
        if (resize)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, planes[i]);
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, planes[i]);
        glUniform1i(loc_tex_[i], i);
    }
    // An odd picture's last chroma sample covers one pixel: the picture spans
    // width / (2 * chroma width) of the chroma textures.
    glUniform2f(glGetUniformLocation(program_, "chroma_scale"), float(pic_w_) / float(2 * cw),
                float(pic_h_) / float(2 * ch));
    tex_w_ = pic_w_;
    tex_h_ = pic_h_;
    glPixelStorei(GL_UNPACK_ALIGNMENT, old_align);
}

void CShaderImpl::SetupMeshes() {
    const bool centre = [&] {
        // Half the whole-pixel distance to the window centre must be below an eighth of the
        // height: in a window 600 high, 149 / 2 = 74 is below 75, and 150 / 2 is not.
        // DrawBowlOrStrip repeats the test and must stay in step.
        const int dx = point_[0] - win_w_ / 2, dy = point_[1] - win_h_ / 2;
        return int(std::sqrt(double(dx) * dx + double(dy) * dy)) / 2 < win_h_ / 8;
    }();
    const bool built = built_for_ >= 0;
    // Zoom mode accepts whatever was built before, while other modes need a setup of their own.
    // SetParam puts built_for_ at -1 when mode or lens changes.
    if (mode_ == kModeBowlZoom ? built : built_for_ == mode_) return;
    LensCircle l = default_circle(lens_.lens_type, pic_w_, pic_h_, lens_.cx, lens_.cy, lens_.r);
    // The camera goes back to neutral; below kModeTwoStrips the z angle survives.
    if (mode_ <= kModeFourStrips) {
        scale_[0] = scale_[1] = scale_[2] = 1;
        shift_[0] = shift_[1] = shift_[2] = 0;
        angle_[0] = angle_[1] = 0;
        if (mode_ >= kModeTwoStrips) angle_[2] = 0;
    }
    SetFisheyeParam(l.lens_type, float(pic_h_), float(pic_w_), l.cx, l.cy, l.r);
    if (mode_ == kModeCylinder) panorama_.Rebuild(MeshShape::Cylinder);
    if (mode_ == kModeTwoStrips || mode_ == kModeFourStrips ||
        (mode_ == kModeBowlOrStrip && !centre))
        panorama_.Rebuild(MeshShape::Strip);
    built_for_ = mode_;
}

void CShaderImpl::DrawStripView(int x, int y, int w, int h, const Mat4& proj, float offset) {
    glViewport(x, y, w, h);
    // In a parallel projection the eye distance does not change the size; 8 just puts an unshifted
    // strip inside the depth range, at about -0.47.
    SetUniforms(Model(false, false), look_at(0, 0, 8, 0, 1, 0), proj);
    DrawPanoramaAt(0, 1, offset);
}

void CShaderImpl::MakeQuad() {
    if (vao_) return;
    static const float pos[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // v runs against y: the first uploaded row is at v = 0 and belongs at the top, y = 1.
    static const float tex[] = {0, 1, 1, 1, 0, 0, 1, 0};
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(2, quad_vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_vbo_[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof pos, pos, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, quad_vbo_[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof tex, tex, GL_STATIC_DRAW);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Unbound, so the meshes' attribute calls do not alter the quad's recorded state.
    glBindVertexArray(0);
}

void CShaderImpl::DrawPicture(int W, int H) {
    glViewport(0, 0, W, H);
    // The quad's corners already are clip coordinates, so identity matrices fill the viewport.
    // vmode_ must be one that leaves x alone, such as 3, or the picture would be mirrored.
    SetUniforms(identity(), identity(), identity());
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

// The bowl while the point is near the window's centre, else the strip that faces it.
void CShaderImpl::DrawBowlOrStrip(int W, int H, bool flag) {
    const int dx = point_[0] - W / 2, dy = point_[1] - H / 2;
    if (int(std::sqrt(double(dx) * dx + double(dy) * dy)) / 2 < H / 8) {
        glViewport(0, 0, W, H);
        // Each picture moves the bowl 0.5 nearer to the camera, from 0 to 2 in four steps.
        shift_[2] = std::fmin(shift_[2] + 0.5f, 2.0f);
        vmode_ = 1.0f;
        SetUniforms(Model(true, true), look_at(0, 0, 2, 0, flag ? 1 : -1, 0),
                    perspective60(window_aspect(W, H)));
        DrawBowl(0, 1);
        return;
    }
    // x is negated: a point straight left of the centre gives 0, one straight right gives pi.
    float a = std::atan2(float(point_[1] - H / 2), float(-(point_[0] - W / 2)));
    if (a < 0) a += kTwoPi;
    float offset = a + kTwoPi - angle_[2] - kPi / 8;
    if (flag) offset += kPi;
    // Scale 4 and shift 3 show x from -1 to -0.5 when the model is neutral and x not mirrored: a
    // quarter of the strip, so a quarter turn of the picture.
    DrawStripView(0, 0, W, H, ortho(4.0f, 1.25f, 3.0f, -0.25f), wrap_angle(offset));
}

void CShaderImpl::DrawTwoStrips(int W, int H) {
    float az[2];
    for (int i = 0; i < 2; ++i) std::memcpy(&az[i], two_[i].b + 4, 4);
    // Shows half the strip's width. With equal azimuths the two views lie half a turn apart and
    // together cover the full circle.
    const Mat4 o = ortho(2.0f, 1.0f, -1.0f, 0.0f);
    DrawStripView(0, H / 2, W, H / 2, o, az[0] + kPi);
    DrawStripView(0, 0, W, H / 2, o, az[1]);
}

void CShaderImpl::DrawFourStrips(int W, int H) {
    // Quarter turns apart, and each view shows a quarter of the strip (2 / 4 out of its width of
    // 2), so equal azimuths cover the circle.
    const float add[4] = {kPi, 0, kPi / 2, 3 * kPi / 2};
    const int xs[4] = {0, W / 2, 0, W / 2}, ys[4] = {H / 2, H / 2, 0, 0};
    const Mat4 o = ortho(4.0f, 1.0f, 1.8f, 0.0f);
    for (int i = 0; i < 4; ++i) {
        float az;
        std::memcpy(&az, four_[i].b + 4, 4);
        DrawStripView(xs[i], ys[i], W / 2, H / 2, o, az + add[i] - 0.25f);
    }
}

void CShaderImpl::DrawCylinder(int W, int H) {
    // A centred square: 1280 x 720 gives x = 280 and a side of 720, which is why the aspect is 1.
    glViewport((W - H) / 2, 0, H, H);
    SetUniforms(Model(false, true), look_at(0, 0, 16, 0, 1, 0), perspective60(1.0f));
    DrawPanorama(0, 1);
}

void CShaderImpl::DrawBowlZoom(int W, int H) {
    if (W == 0 || H == 0) return;
    // Twice the window in both directions and centred on it, so the window shows the middle half:
    // for a width of 800 it runs from -400 to 1200.
    glViewport(-W / 2, -H / 2, 2 * W, 2 * H);
    vmode_ = 4.0f;
    SetUniforms(Model(false, true), look_at(0, 0, 2, 0, -1, 0), perspective60(window_aspect(W, H)));
    DrawBowl(0, 1);
}

// Modes 0 and 4.
void CShaderImpl::DrawBowlView(int W, int H, bool flag) {
    if (W <= H) return;  // a tall or square window leaves the bowl no viewport
    glViewport((W - H) / 2, 0, H, H);
    // The plain mode keeps the vmode_ from SetParam's table and ignores both the stored vector and
    // the lens orientation.
    const bool plain = mode_ == kModeBowlPlain;
    if (!plain) vmode_ = 10.0f;
    SetUniforms(Model(!plain, true), look_at(0, 0, 2, 0, (!plain && flag) ? -1 : 1, 0),
                perspective60(1.0f));
    DrawBowl(0, 1);
}

// Returns 0 also when nothing is drawn. The last three arguments are unused; the plane sizes come
// from SetPictureSize.
int CShaderImpl::Draw(const unsigned char* y, const unsigned char* u, const unsigned char* v, int,
                      int, int) {
    if (deinitialised_ || !initialised_) return 0;
    if (!y || !u || !v || pic_w_ <= 0 || pic_h_ <= 0) return 0;
    MakeQuad();
    // Needed before Upload and the drawing routines, whose uniform calls act on the program in
    // use.
    glUseProgram(program_);
    const int W = win_w_, H = win_h_;
    if (mode_ != kModePicture) SetupMeshes();
    glEnable(GL_DEPTH_TEST);
    // Clearing ignores the viewport, so the margins beside the square views are cleared as well.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Upload(y, u, v);
    const bool flag = lens_.orientation != 0;
    // Every perspective takes the aspect of its own viewport, in floating point:
    // the bowl and cylinder views draw into a square.
    switch (mode_) {
        case kModePicture:
            DrawPicture(W, H);
            break;
        case kModeBowlOrStrip:
            DrawBowlOrStrip(W, H, flag);
            break;
        case kModeTwoStrips:
            DrawTwoStrips(W, H);
            break;
        case kModeFourStrips:
            DrawFourStrips(W, H);
            break;
        case kModeCylinder:
            DrawCylinder(W, H);
            break;
        case kModeBowlZoom:
            DrawBowlZoom(W, H);
            break;
        default:
            DrawBowlView(W, H, flag);
            break;
    }
    return 0;
}

}  // namespace sorbel
