/*
 * Brings up desktop OpenGL without a window and gives it a renderbuffer-backed framebuffer to draw
 * into and read back. The constructor works through the EGL and GLEW steps, leaves a message in
 * error_ at the first failure, and sets ok_ only after the last one, so Target and the destructor
 * can rely on that single flag. Target must come before ReadRgb, which takes its size from the
 * last Target call. The rows ReadRgb returns are already in the order write_png expects.
 */
#include "gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>
#include <png.h>

#include <cstdio>
#include <cstring>

namespace sorbel_testing {

GlContext::GlContext() {
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay dpy = EGL_NO_DISPLAY;
    if (get_platform_display)
        dpy = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) {
        error_ = "no surfaceless EGL display";
        return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor)) {
        error_ = "eglInitialize failed";
        return;
    }
    // Stored only once initialised, so the destructor never terminates a display that failed to
    // start. The context is likewise stored before it is made current, so it is destroyed even if
    // that step fails.
    display_ = dpy;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error_ = "no desktop OpenGL through EGL";
        return;
    }
    const EGLint config_attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(dpy, config_attrs, &config, 1, &n) || n < 1) {
        // Surfaceless displays may offer no configs: a context without one.
        config = EGL_NO_CONFIG_KHR;
    }
    const EGLint ctx_attrs[] = {EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctx_attrs);
    if (ctx == EGL_NO_CONTEXT) {
        error_ = "eglCreateContext failed";
        return;
    }
    context_ = ctx;
    // No EGL surface is bound, so there is no default framebuffer to draw to; drawing needs the
    // one Target binds.
    if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        error_ = "eglMakeCurrent failed";
        return;
    }
    // GLEW here is built for GLX: its GLX part fails without an X display after
    // the core entry points were loaded.
    glewExperimental = GL_TRUE;
    const GLenum r = glewInit();
    if (r != GLEW_OK && r != GLEW_ERROR_NO_GLX_DISPLAY) {
        error_ = "glewInit failed";
        return;
    }
    // GLEW leaves an entry point null when the driver does not supply it, and Target would call
    // through that null pointer.
    if (!glGenFramebuffers) {
        error_ = "no framebuffer objects";
        return;
    }
    ok_ = true;
}

// The GL names go first, while the context can still be current; then the context is unbound,
// destroyed and its display terminated. The checks also cover an object whose constructor stopped
// halfway.
GlContext::~GlContext() {
    if (ok_) {
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (colour_) glDeleteRenderbuffers(1, &colour_);
        if (depth_) glDeleteRenderbuffers(1, &depth_);
    }
    if (display_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_) eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }
}

std::string GlContext::renderer() const {
    const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return r ? r : "";
}

bool GlContext::Target(int width, int height) {
    if (!ok_) return false;
    // The names are made once and kept; the storage below is reallocated on every call, so the
    // size may change between calls.
    if (!fbo_) {
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(1, &colour_);
        glGenRenderbuffers(1, &depth_);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    w_ = width;
    h_ = height;
    // The viewport does not follow the size of the attachments, so it is set here for each new
    // target.
    glViewport(0, 0, width, height);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

std::vector<uint8_t> GlContext::ReadRgb() const {
    std::vector<uint8_t> rgba(size_t(w_) * h_ * 4), rgb(size_t(w_) * h_ * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Drops alpha and flips the rows: with a height of 240, output row 0 comes from OpenGL row
    // 239.
    for (int r = 0; r < h_; ++r)
        for (int x = 0; x < w_; ++x)
            std::memcpy(&rgb[(size_t(r) * w_ + x) * 3], &rgba[(size_t(h_ - 1 - r) * w_ + x) * 4],
                        3);
    return rgb;
}

void GlContext::Finish() const { glFinish(); }

bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
    // libpng reads height rows of width * 3 bytes without knowing the vector's length, so a short
    // buffer is refused first.
    if (rgb.size() < size_t(width) * height * 3) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = unsigned(width);
    image.height = unsigned(height);
    image.format = PNG_FORMAT_RGB;
    const std::string tmp = path + ".part";
    if (!png_image_write_to_file(&image, tmp.c_str(), 0, rgb.data(), width * 3, nullptr)) {
        std::remove(tmp.c_str());
        return false;
    }
    // The final name appears only after the whole PNG was written, so a failed write leaves an
    // earlier picture intact.
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace sorbel_testing
