/*
 * Keeps a pbuffer and its context for the lifetime of an object and reads the picture back. The
 * constructor stores the handles only once every step has worked, so context_ alone tells the
 * other methods whether there is anything to read or destroy. Reading acts on the calling thread's
 * current context, which must still be this one.
 */
#include "platform/egl/offscreen_gl.h"

#include "platform/egl/egl_surfaceless.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstddef>

OffscreenGl::OffscreenGl(int width, int height) : width_(width), height_(height) {
    if (egl::display() == EGL_NO_DISPLAY || width < 1 || height < 1) {
        return;
    }
    EGLSurface surface = egl::createPbuffer(width, height);
    if (surface == EGL_NO_SURFACE) {
        return;
    }
    EGLContext context = egl::createContext();
    if (context == EGL_NO_CONTEXT) {
        eglDestroySurface(egl::display(), surface);
        return;
    }
    if (eglMakeCurrent(egl::display(), surface, surface, context) != EGL_TRUE) {
        eglDestroyContext(egl::display(), context);
        eglDestroySurface(egl::display(), surface);
        return;
    }
    surface_ = surface;
    context_ = context;
}

OffscreenGl::~OffscreenGl() {
    if (context_ == nullptr) {
        return;
    }
    // Released first, since EGL puts off destroying a context or surface that is still current.
    eglMakeCurrent(egl::display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(egl::display(), static_cast<EGLContext>(context_));
    eglDestroySurface(egl::display(), static_cast<EGLSurface>(surface_));
}

std::vector<uint8_t> OffscreenGl::readRgb() const {
    const size_t row = static_cast<size_t>(width_) * 3;
    std::vector<uint8_t> bottomUp(row * static_cast<size_t>(height_));
    if (!ok()) {
        return bottomUp;
    }
    glFinish();
    // Packs rows without padding: at GL's default alignment of 4, a row of 5 pixels would take 16
    // bytes instead of 15 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    for (int y = 0; y < height_; ++y) {
        // GL's row 0 is the bottom one: with height_ 4, y 0 takes row 3.
        const size_t from = static_cast<size_t>(height_ - 1 - y) * row;
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(from), row,
                    topDown.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * row));
    }
    return topDown;
}
