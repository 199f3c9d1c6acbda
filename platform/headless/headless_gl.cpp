// The headless backend's GL: the contexts every backend draws with (egl::Context on EGL's
// surfaceless platform), each drawing into its framebuffer the size of its window, and the
// settable list of pixel formats. A frame stays in memory: there is no display to show it on.
//
// Lacks: a context shares no objects with another.
#include "platform/headless/headless_gl.h"

#include "platform/egl/gl_context.h"
#include "platform/headless/headless_backend.h"
#include "platform/testing.h"

#include <GL/gl.h>

#include <algorithm>

namespace headless {
namespace {

// The context current on this thread and the window it draws for.
egl::Context* current = nullptr;
core::NativeId currentWindow = 0;

void release() {
    egl::Context::release(egl::surfacelessGl().display);
    current = nullptr;
    currentWindow = 0;
}

// What the framebuffers are, once double-buffered and once single-buffered; none without GL.
std::vector<PIXELFORMATDESCRIPTOR> defaultFormats() {
    const egl::Gl& gl = egl::surfacelessGl();
    if (!gl.ok()) {
        return {};
    }
    const egl::Bits& b = gl.bits;
    PIXELFORMATDESCRIPTOR doubled =
        core::windowGlFormat(b.red, b.green, b.blue, b.alpha, b.depth, b.stencil);
    PIXELFORMATDESCRIPTOR single = doubled;
    single.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI;
    return {doubled, single};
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
    return egl::Context::create(egl::surfacelessGl());
}

bool makeCurrent(core::NativeId id, void* context) {
    if (id == 0 || context == nullptr) {
        release();
        return true;
    }
    auto* c = static_cast<egl::Context*>(context);
    int width = 0;
    int height = 0;
    if (!core::backend().clientSize(id, &width, &height) ||
        !c->drawIntoFramebuffer(EGL_NO_SURFACE, width, height)) {
        release();
        return false;
    }
    current = c;
    currentWindow = id;
    return true;
}

void deleteContext(void* context) {
    auto* c = static_cast<egl::Context*>(context);
    if (c == current) {
        release();
    }
    delete c;
}

void glWindowResized(core::NativeId id, int width, int height) {
    if (current != nullptr && currentWindow == id) {
        current->resize(width, height);
    }
}

void swapBuffers(core::NativeId id) {
    ++state().swaps[id];
    if (current != nullptr && currentWindow == id) {
        glFlush();
        egl::tellChoice("headless", egl::surfacelessGl(), "framebuffer in memory");
    }
}

void setPixelFormats(const std::vector<PIXELFORMATDESCRIPTOR>& list) {
    formats() = list;
}

void resetPixelFormats() {
    formats() = defaultFormats();
}

} // namespace headless
