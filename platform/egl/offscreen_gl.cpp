/*
 * Sets up an EGL context with a pbuffer to draw into and copies the finished picture out as RGB
 * rows. The constructor leaves its context current, and readRgb reads whichever context is current
 * on the calling thread, so another one bound in between must be unbound first.
 */
#include "platform/egl/offscreen_gl.h"

#include "platform/egl/egl_display.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstddef>

OffscreenGl::OffscreenGl(int width, int height) : width_(width), height_(height) {
    EGLDisplay display = egl::surfacelessDisplay();
    if (display == EGL_NO_DISPLAY || width < 1 || height < 1) {
        return;
    }
    EGLConfig config = egl::chooseConfig(display, EGL_PBUFFER_BIT, {8, 24, 8});
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface =
        config != nullptr ? eglCreatePbufferSurface(display, config, size) : EGL_NO_SURFACE;
    if (surface == EGL_NO_SURFACE) {
        return;
    }
    EGLContext context = egl::createContext(display, config);
    if (context == EGL_NO_CONTEXT) {
        eglDestroySurface(display, surface);
        return;
    }
    if (eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) {
        eglDestroyContext(display, context);
        eglDestroySurface(display, surface);
        return;
    }
    // Stored only once every step has succeeded, so a non-null context_ means both handles are the
    // destructor's to free.
    surface_ = surface;
    context_ = context;
}

OffscreenGl::~OffscreenGl() {
    if (context_ == nullptr) {
        return;
    }
    EGLDisplay display = egl::surfacelessDisplay();
    // EGL puts off destroying a context or surface that is still current, so unbind first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, static_cast<EGLContext>(context_));
    eglDestroySurface(display, static_cast<EGLSurface>(surface_));
}

std::vector<uint8_t> OffscreenGl::readRgb() const {
    const size_t row = static_cast<size_t>(width_) * 3;
    std::vector<uint8_t> bottomUp(row * static_cast<size_t>(height_));
    // Without a context the caller still gets a full-sized picture, all zeros.
    if (!ok()) {
        return bottomUp;
    }
    glFinish();
    // GL's default alignment of 4 would pad a 5-pixel row from 15 bytes to 16 and overrun the
    // buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    for (int y = 0; y < height_; ++y) {
        // GL's first row is the bottom one: with height 4, y = 0 copies row 3.
        const size_t from = static_cast<size_t>(height_ - 1 - y) * row;
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(from), row,
                    topDown.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * row));
    }
    return topDown;
}
