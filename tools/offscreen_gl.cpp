/*
 * Sets up OpenGL drawing without a window. The EGL display and config are found once per process;
 * each object then adds its own pbuffer and context and makes them current, so later GL calls on
 * that thread draw into the pbuffer. The pixels come back as RGB rows, which must be read on the
 * thread where the context is current.
 */
#include "tools/offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstddef>

namespace {

struct Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
};

// One display for the process, never terminated: Mesa's driver may still be referenced by
// objects that outlive a single context.
const Egl& egl() {
    // Runs once, on first use, and keeps a failed result too, so later objects fail without
    // another attempt.
    static const Egl e = [] {
        Egl r;
        const EGLDisplay d =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY || eglInitialize(d, nullptr, nullptr) != EGL_TRUE) {
            return r;
        }
        const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_DEPTH_SIZE,
                                     24,
                                     EGL_NONE};
        EGLint found = 0;
        if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE ||
            eglChooseConfig(d, attributes, &r.config, 1, &found) != EGL_TRUE || found < 1) {
            r.config = nullptr;
            return r;
        }
        // Set last, so each failure above leaves EGL_NO_DISPLAY, which is what the constructor
        // tests.
        r.display = d;
        return r;
    }();
    return e;
}

} // namespace

OffscreenGl::OffscreenGl(int width, int height) : width_(width), height_(height) {
    const Egl& e = egl();
    if (e.display == EGL_NO_DISPLAY || width < 1 || height < 1) {
        return;
    }
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(e.display, e.config, size);
    if (surface == EGL_NO_SURFACE) {
        return;
    }
    // The bound API is per-thread state and egl() binds it only on the thread that came first;
    // elsewhere EGL would default to OpenGL ES.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext context = eglCreateContext(e.display, e.config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        eglDestroySurface(e.display, surface);
        return;
    }
    if (eglMakeCurrent(e.display, surface, surface, context) != EGL_TRUE) {
        eglDestroyContext(e.display, context);
        eglDestroySurface(e.display, surface);
        return;
    }
    // Kept only once every step has succeeded; the exits above destroy what they made because the
    // destructor skips a null context_.
    surface_ = surface;
    context_ = context;
}

OffscreenGl::~OffscreenGl() {
    if (context_ == nullptr) {
        return;
    }
    const Egl& e = egl();
    // A context that is still current is only marked for deletion, so it is released first.
    eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(e.display, static_cast<EGLContext>(context_));
    eglDestroySurface(e.display, static_cast<EGLSurface>(surface_));
}

std::vector<uint8_t> OffscreenGl::readRgb() const {
    const size_t row = static_cast<size_t>(width_) * 3;
    std::vector<uint8_t> bottomUp(row * static_cast<size_t>(height_));
    // Without a context the caller still gets a full-sized buffer, all zeros, hence black.
    if (!ok()) {
        return bottomUp;
    }
    glFinish();
    // The default alignment of 4 would pad rows: at width 5, 15 bytes become 16 and the rows
    // overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    for (int y = 0; y < height_; ++y) {
        // GL's first row is the bottom one; at height 360, output row 0 comes from row 359.
        const size_t from = static_cast<size_t>(height_ - 1 - y) * row;
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(from), row,
                    topDown.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * row));
    }
    return topDown;
}
