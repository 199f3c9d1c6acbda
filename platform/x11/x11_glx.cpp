// GLX for the X11 backend: the visual of CS_OWNDC windows, its pixel format, contexts and swaps.
//
// Implements: one double-buffered RGBA visual with a depth buffer, reported as the only pixel
// format; direct contexts for it.
// Lacks: more formats (the layer's windows all use the one visual) and shared contexts.
#include "platform/x11/x11_internal.h"

#include <GL/glx.h>
#include <dlfcn.h>

#include <bit>

// NOTE: Mesa's software GLX asks XGetGeometry for a GL window's size whenever it revalidates the
// window's buffers (after each swap) and uses the size without checking that the call succeeded.
// When another client destroys a preview's foreign parent, our GL window goes with it before its
// DestroyNotify is read, the call fails, and the renderer sizes its buffers from uninitialised
// memory, which corrupts the heap. This definition takes Xlib's place for every caller in the
// process and reports a drawable that is gone as an empty one at 0,0.
extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y,
                               unsigned* width, unsigned* height, unsigned* border,
                               unsigned* depth) {
    using Query = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*,
                             unsigned*, unsigned*);
    static const auto xlib = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "XGetGeometry"));
    Status found =
        xlib != nullptr ? xlib(display, drawable, root, x, y, width, height, border, depth) : 0;
    if (found == 0) {
        *root = None;
        *x = 0;
        *y = 0;
        *width = 0;
        *height = 0;
        *border = 0;
        *depth = 0;
    }
    return found;
}

namespace x11 {
namespace {

// The lowest set bit's position and the count of set bits of a channel mask.
void channel(unsigned long mask, BYTE* bits, BYTE* shift) {
    *bits = static_cast<BYTE>(std::popcount(mask));
    *shift = mask != 0 ? static_cast<BYTE>(std::countr_zero(mask)) : 0;
}

int glxAttribute(XVisualInfo* visual, int attribute) {
    int value = 0;
    glXGetConfig(state().display, visual, attribute, &value);
    return value;
}

} // namespace

void chooseGlVisual() {
    State& s = state();
    int attributes[] = {GLX_RGBA,
                        GLX_DOUBLEBUFFER,
                        GLX_RED_SIZE,
                        1,
                        GLX_GREEN_SIZE,
                        1,
                        GLX_BLUE_SIZE,
                        1,
                        GLX_DEPTH_SIZE,
                        1,
                        None};
    int base = 0;
    int event = 0;
    // A connection already lost is not handed to GLX (see GlxCall).
    GlxCall call;
    if (liveDisplay() == nullptr || !glXQueryExtension(s.display, &base, &event) ||
        liveDisplay() == nullptr) {
        return;
    }
    s.glVisual = glXChooseVisual(s.display, s.screen, attributes);
    if (s.glVisual != nullptr) {
        s.glColormap = XCreateColormap(s.display, s.root, s.glVisual->visual, AllocNone);
    }
}

int pixelFormats(PIXELFORMATDESCRIPTOR* out, int capacity) {
    XVisualInfo* visual = state().glVisual;
    if (liveDisplay() == nullptr || visual == nullptr) {
        return 0;
    }
    if (capacity < 1 || out == nullptr) {
        return 1;
    }
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    channel(visual->red_mask, &pfd.cRedBits, &pfd.cRedShift);
    channel(visual->green_mask, &pfd.cGreenBits, &pfd.cGreenShift);
    channel(visual->blue_mask, &pfd.cBlueBits, &pfd.cBlueShift);
    pfd.cColorBits = static_cast<BYTE>(pfd.cRedBits + pfd.cGreenBits + pfd.cBlueBits);
    pfd.cAlphaBits = static_cast<BYTE>(glxAttribute(visual, GLX_ALPHA_SIZE));
    pfd.cDepthBits = static_cast<BYTE>(glxAttribute(visual, GLX_DEPTH_SIZE));
    pfd.cStencilBits = static_cast<BYTE>(glxAttribute(visual, GLX_STENCIL_SIZE));
    int accumRed = glxAttribute(visual, GLX_ACCUM_RED_SIZE);
    int accumGreen = glxAttribute(visual, GLX_ACCUM_GREEN_SIZE);
    int accumBlue = glxAttribute(visual, GLX_ACCUM_BLUE_SIZE);
    int accumAlpha = glxAttribute(visual, GLX_ACCUM_ALPHA_SIZE);
    pfd.cAccumRedBits = static_cast<BYTE>(accumRed);
    pfd.cAccumGreenBits = static_cast<BYTE>(accumGreen);
    pfd.cAccumBlueBits = static_cast<BYTE>(accumBlue);
    pfd.cAccumAlphaBits = static_cast<BYTE>(accumAlpha);
    pfd.cAccumBits = static_cast<BYTE>(accumRed + accumGreen + accumBlue + accumAlpha);
    pfd.cAuxBuffers = static_cast<BYTE>(glxAttribute(visual, GLX_AUX_BUFFERS));
    pfd.iLayerType = PFD_MAIN_PLANE;
    out[0] = pfd;
    return 1;
}

void* createContext(core::NativeId id) {
    Display* d = liveDisplay();
    XVisualInfo* visual = state().glVisual;
    if (d == nullptr || visual == nullptr || state().windows.count(id) == 0) {
        return nullptr;
    }
    ErrorTrap trap;
    GlxCall call;
    GLXContext context = glXCreateContext(d, visual, nullptr, True);
    if (trap.failed() && context != nullptr) {
        glXDestroyContext(d, context);
        return nullptr;
    }
    return context;
}

bool makeCurrent(core::NativeId id, void* context) {
    Display* d = liveDisplay();
    if (d == nullptr) {
        return id == 0 && context == nullptr;
    }
    ErrorTrap trap;
    GlxCall call;
    Bool made = glXMakeCurrent(d, id, static_cast<GLXContext>(context));
    return !trap.failed() && made == True;
}

void deleteContext(void* context) {
    Display* d = liveDisplay();
    if (d == nullptr || context == nullptr) {
        return;
    }
    if (glXGetCurrentContext() == static_cast<GLXContext>(context)) {
        glXMakeCurrent(d, None, nullptr);
    }
    glXDestroyContext(d, static_cast<GLXContext>(context));
}

void swapBuffers(core::NativeId id) {
    if (Display* d = liveDisplay(); d != nullptr && state().windows.count(id) != 0) {
        glXSwapBuffers(d, id);
    }
}

} // namespace x11
