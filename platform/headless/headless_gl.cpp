// The headless backend's GL: EGL contexts on Mesa's surfaceless platform, each drawing into a
// pbuffer the size of its window, and the settable list of pixel formats.
//
// Lacks: a context shares no objects with another, and a resize takes effect at the next
// makeCurrent or swapBuffers, when the pbuffer is made anew (its pixels are lost, as after a resize
// of a real window).
#include "platform/headless/headless_gl.h"

#include "platform/egl/egl_surfaceless.h"
#include "platform/headless/headless_backend.h"
#include "platform/testing.h"

#include <GL/gl.h>

#include <algorithm>

namespace headless {
namespace {

struct Context {
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    core::NativeId window = 0;
    int width = 0;
    int height = 0;
};

Context* current = nullptr;

// Gives the context a pbuffer of the window's current size, making a new one when the window or
// its size changed. False when the window is gone or EGL refuses.
bool fitSurface(Context& c, core::NativeId id) {
    int width = 0;
    int height = 0;
    if (!core::backend().clientSize(id, &width, &height)) {
        return false;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (c.surface != EGL_NO_SURFACE && c.window == id && c.width == width && c.height == height) {
        return true;
    }
    EGLSurface surface = egl::createPbuffer(width, height);
    if (surface == EGL_NO_SURFACE) {
        return false;
    }
    if (c.surface != EGL_NO_SURFACE) {
        eglDestroySurface(egl::display(), c.surface);
    }
    c.surface = surface;
    c.window = id;
    c.width = width;
    c.height = height;
    return true;
}

void release() {
    if (current != nullptr) {
        eglMakeCurrent(egl::display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        current = nullptr;
    }
}

PIXELFORMATDESCRIPTOR rgbaFormat(DWORD flags) {
    PIXELFORMATDESCRIPTOR f{};
    f.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    f.nVersion = 1;
    f.dwFlags = flags;
    f.iPixelType = PFD_TYPE_RGBA;
    f.cColorBits = 32;
    f.cRedBits = 8;
    f.cRedShift = 16;
    f.cGreenBits = 8;
    f.cGreenShift = 8;
    f.cBlueBits = 8;
    f.cBlueShift = 0;
    f.cAlphaBits = 8;
    f.cAlphaShift = 24;
    f.cDepthBits = 24;
    f.cStencilBits = 8;
    f.iLayerType = PFD_MAIN_PLANE;
    return f;
}

// What the pbuffers really are, once double-buffered and once single-buffered.
std::vector<PIXELFORMATDESCRIPTOR> defaultFormats() {
    return {rgbaFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER),
            rgbaFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI)};
}

std::vector<PIXELFORMATDESCRIPTOR>& formats() {
    static std::vector<PIXELFORMATDESCRIPTOR> f = defaultFormats();
    return f;
}

} // namespace

int pixelFormats(PIXELFORMATDESCRIPTOR* out, int capacity) {
    const auto& f = formats();
    int count = static_cast<int>(f.size());
    std::copy_n(f.begin(), std::clamp(capacity, 0, count), out);
    return count;
}

void* createContext(core::NativeId /*id*/) {
    EGLContext context = egl::createContext();
    if (context == EGL_NO_CONTEXT) {
        return nullptr;
    }
    auto* c = new Context;
    c->context = context;
    return c;
}

bool makeCurrent(core::NativeId id, void* context) {
    if (id == 0 || context == nullptr) {
        release();
        return true;
    }
    auto* c = static_cast<Context*>(context);
    if (!fitSurface(*c, id) ||
        eglMakeCurrent(egl::display(), c->surface, c->surface, c->context) != EGL_TRUE) {
        release();
        return false;
    }
    current = c;
    return true;
}

void deleteContext(void* context) {
    auto* c = static_cast<Context*>(context);
    if (c == nullptr) {
        return;
    }
    if (current == c) {
        release();
    }
    if (c->surface != EGL_NO_SURFACE) {
        eglDestroySurface(egl::display(), c->surface);
    }
    eglDestroyContext(egl::display(), c->context);
    delete c;
}

void swapBuffers(core::NativeId id) {
    ++state().swaps[id];
    if (current == nullptr || current->window != id) {
        return;
    }
    glFlush();
    EGLSurface before = current->surface;
    if (fitSurface(*current, id) && current->surface != before) {
        eglMakeCurrent(egl::display(), current->surface, current->surface, current->context);
    }
}

void setPixelFormats(const std::vector<PIXELFORMATDESCRIPTOR>& list) {
    formats() = list;
}

void resetPixelFormats() {
    formats() = defaultFormats();
}

} // namespace headless
