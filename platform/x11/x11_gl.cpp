// GL for the X11 backend: the visual of CS_OWNDC windows, its pixel format, contexts and swaps.
//
// NOTE: the GL library is never given the X connection or a window. Another client can destroy a
// preview's parent, and with it our window, or close the connection at any request; a GL library
// that holds them then reads replies that never come and sizes buffers from failed requests. So a
// context draws into a framebuffer of its own (egl::Context on EGL's surfaceless platform, which
// talks to no display server), sized to the window it is current on, and SwapBuffers copies the
// finished frame into the window with the backend's own X calls (x11_present.cpp), where a window
// that is gone is an X error and a lost connection a lost connection, as for every other request
// the backend makes.
//
// Implements: one double-buffered RGBA format with a depth buffer, on a TrueColor visual of 8
// bits a channel; contexts that follow their window's size; swaps that show the frame drawn.
// Lacks: more formats, shared contexts, drawing into the front buffer (a framebuffer object has
// none: glDrawBuffer(GL_FRONT) fails and drawing stays where a swap shows it), and a swap of a
// window whose context is not current on it (it shows nothing new).
#include "platform/x11/x11_internal.h"

#include "platform/egl/gl_context.h"
#include "platform/notice/notice.h"

#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace x11 {
namespace {

// The context current on this thread and the window it draws for; one thread runs the windows.
egl::Context* current = nullptr;
Window currentWindow = 0;
// The window whose frame the current context is reading (see swapBuffers); 0 when none.
Window pendingWindow = 0;
// Whether a swap reads the frame in the background (see swapBuffers): 1 yes, 0 no, -1 not yet
// decided.
int overlapReads = -1;

// NOTE: a renderer that draws on the processor (llvmpipe, softpipe) reads a frame into a pixel pack
// buffer at once, as into memory, and the copy out of that buffer comes on top: there the read is
// not overlapped, as it would cost a core about 7 % more at the defaults. ZEPHYLS_X11_OVERLAP=1 or
// 0 decides instead, for tests and benchmarks of either path.
bool overlapping() {
    if (overlapReads < 0) {
        const char* asked = std::getenv("ZEPHYLS_X11_OVERLAP");
        const std::string& renderer = egl::surfacelessGl().renderer;
        const bool software = renderer.find("llvmpipe") != std::string::npos ||
                              renderer.find("softpipe") != std::string::npos ||
                              renderer.find("swrast") != std::string::npos;
        overlapReads = asked != nullptr && asked[0] != '\0' ? asked[0] == '1' : !software;
    }
    return overlapReads == 1;
}

// Copies rows of `bytes` each from a read into an image, turning them when they come bottom-up.
void copyRows(const unsigned char* from, bool topDown, int height, size_t bytes, unsigned char* to,
              int stride) {
    for (int y = 0; y < height; ++y) {
        const int row = topDown ? y : height - 1 - y;
        std::memcpy(to + static_cast<size_t>(y) * static_cast<size_t>(stride),
                    from + static_cast<size_t>(row) * bytes, bytes);
    }
}

// The lowest set bit's position of a channel mask.
BYTE shiftOf(unsigned long mask) {
    return mask != 0 ? static_cast<BYTE>(std::countr_zero(mask)) : 0;
}

// A visual whose pixels GL can write as they are: TrueColor, 8 bits a channel in whole bytes of a
// 32-bit pixel, red and blue at either end.
bool usable(Display* d, const XVisualInfo& v) {
    if (v.c_class != TrueColor || v.green_mask != 0xFF00 ||
        !((v.red_mask == 0xFF0000 && v.blue_mask == 0xFF) ||
          (v.red_mask == 0xFF && v.blue_mask == 0xFF0000))) {
        return false;
    }
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
    bool thirtyTwo = false;
    for (int i = 0; i < count; ++i) {
        thirtyTwo = thirtyTwo || (formats[i].depth == v.depth && formats[i].bits_per_pixel == 32);
    }
    if (formats != nullptr) {
        XFree(formats);
    }
    return thirtyTwo;
}

} // namespace

void finishPendingFrame() {
    const Window w = pendingWindow;
    pendingWindow = 0;
    if (w == 0 || current == nullptr) {
        return;
    }
    int width = 0;
    int height = 0;
    bool topDown = false;
    // A window that went, or the connection, takes its frame with it.
    const unsigned char* rows = liveDisplay() != nullptr && state().windows.count(w) != 0
                                    ? current->mapRead(&width, &height, &topDown)
                                    : nullptr;
    int stride = 0;
    auto* pixels = rows != nullptr
                       ? static_cast<unsigned char*>(framePixels(w, width, height, &stride))
                       : nullptr;
    if (pixels != nullptr) {
        copyRows(rows, topDown, height, static_cast<size_t>(width) * 4, pixels, stride);
    }
    current->releaseRead();
    if (pixels != nullptr) {
        putFrame(w);
    }
}

void chooseGlVisual() {
    State& s = state();
    Display* d = liveDisplay();
    if (d == nullptr) {
        return;
    }
    // The default visual when it will do, so that GL windows match their parents; else any.
    XVisualInfo want{};
    want.screen = s.screen;
    int count = 0;
    XVisualInfo* visuals = XGetVisualInfo(d, VisualScreenMask, &want, &count);
    const VisualID preferred = XVisualIDFromVisual(DefaultVisual(d, s.screen));
    for (int i = 0; i < count; ++i) {
        if (usable(d, visuals[i]) && (!s.haveGlVisual || visuals[i].visualid == preferred)) {
            s.glVisual = visuals[i];
            s.haveGlVisual = true;
        }
    }
    if (visuals != nullptr) {
        XFree(visuals);
    }
    if (s.haveGlVisual) {
        s.glColormap = XCreateColormap(d, s.root, s.glVisual.visual, AllocNone);
        // Pixels in the byte order of this machine; Xlib turns them for a server of the other.
        s.glFormat = s.glVisual.red_mask == 0xFF0000 ? GL_BGRA : GL_RGBA;
        preparePresent();
    }
}

int pixelFormats(PIXELFORMATDESCRIPTOR* out, int capacity) {
    const State& s = state();
    const egl::Gl& gl = egl::surfacelessGl();
    if (liveDisplay() == nullptr || !s.haveGlVisual || !gl.ok()) {
        return 0;
    }
    if (capacity < 1 || out == nullptr) {
        return 1;
    }
    // The colour's place is the visual's, which the frames are read out in; the bits are what the
    // framebuffers have.
    const egl::Bits& b = gl.bits;
    PIXELFORMATDESCRIPTOR pfd =
        core::windowGlFormat(b.red, b.green, b.blue, b.alpha, b.depth, b.stencil);
    pfd.cRedShift = shiftOf(s.glVisual.red_mask);
    pfd.cGreenShift = shiftOf(s.glVisual.green_mask);
    pfd.cBlueShift = shiftOf(s.glVisual.blue_mask);
    out[0] = pfd;
    return 1;
}

void* createContext(core::NativeId id) {
    if (liveDisplay() == nullptr || !state().haveGlVisual || state().windows.count(id) == 0) {
        return nullptr;
    }
    egl::Context* context = egl::Context::create(egl::surfacelessGl());
    if (context == nullptr) {
        notice::say("no GL, so no picture: the GL driver made no context for a window");
    }
    return context;
}

bool makeCurrent(core::NativeId id, void* context) {
    finishPendingFrame();
    if (id == 0 || context == nullptr) {
        egl::Context::release(egl::surfacelessGl().display);
        current = nullptr;
        currentWindow = 0;
        return true;
    }
    auto it = state().windows.find(id);
    auto* c = static_cast<egl::Context*>(context);
    if (liveDisplay() == nullptr || it == state().windows.end() ||
        !c->drawIntoFramebuffer(EGL_NO_SURFACE, it->second.width, it->second.height)) {
        makeCurrent(0, nullptr);
        return false;
    }
    current = c;
    currentWindow = id;
    return true;
}

void deleteContext(void* context) {
    auto* c = static_cast<egl::Context*>(context);
    if (c == current) {
        makeCurrent(0, nullptr); // which puts its last frame
    }
    delete c;
}

void glWindowResized(Window w, int width, int height) {
    if (current != nullptr && currentWindow == w) {
        finishPendingFrame();
        current->resize(width, height);
    }
}

// NOTE: a swap does not wait for the frame it shows. It starts the frame's read into a pixel pack
// buffer, which a driver that draws elsewhere (a GPU) fills while the program draws the next
// frame, and the frame is put at the next swap, resize or change of context, or before a long
// wait (x11_events.cpp), whichever comes first. A window's first frame is put at once, so that
// a saver shows its first frame as soon as it is drawn. On llvmpipe the read itself is done at
// once, so what a swap saves there is the copy into the image and the put (bench/README.md).
void swapBuffers(core::NativeId id) {
    auto it = state().windows.find(id);
    if (liveDisplay() == nullptr || it == state().windows.end() || current == nullptr ||
        currentWindow != id) {
        return;
    }
    const int width = std::min(it->second.width, current->width());
    const int height = std::min(it->second.height, current->height());
    if (overlapping() && state().frames.count(id) != 0) {
        // This frame's read first, then the frame before goes out: the put is the swap's last
        // request, and this read runs on while the next frame is drawn.
        current->startRead(width, height, state().glFormat, GL_UNSIGNED_INT_8_8_8_8_REV);
        glFlush();
        finishPendingFrame();
        pendingWindow = id;
    } else {
        finishPendingFrame();
        int stride = 0;
        void* pixels = framePixels(id, width, height, &stride);
        if (pixels == nullptr) {
            return;
        }
        current->readTopDown(width, height, state().glFormat, GL_UNSIGNED_INT_8_8_8_8_REV, pixels,
                             stride);
        putFrame(id);
    }
    egl::tellChoice("X11", egl::surfacelessGl(),
                    state().shmUsable ? "framebuffer + put (MIT-SHM)" : "framebuffer + put");
}

} // namespace x11

void x11OverlapFrameReads(bool overlap) {
    x11::finishPendingFrame();
    x11::overlapReads = overlap ? 1 : 0;
}
