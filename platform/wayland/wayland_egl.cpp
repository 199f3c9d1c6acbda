// EGL for the Wayland backend: one pixel format, desktop GL contexts (compatibility profile),
// drawing into the layer surfaces of a window's top-level window, paced by frame callbacks.
//
// Implements: a window whose top-level window has one surface that it covers exactly draws into
// that surface's back buffer; any other (a window that spans several outputs, a child smaller
// than its parent, a window not yet shown) draws into a framebuffer object of its own size, and
// each swap copies every output's part into that output's surface. A surface shows a new frame
// only after the compositor's frame callback for the last one: an output that is off or hidden
// takes none, and a window none of whose surfaces took a frame for a while counts as not
// viewable, so the core stops painting it until a callback comes.
// Lacks: shared contexts, more pixel formats.
#include "platform/wayland/wayland_internal.h"

#define GL_GLEXT_PROTOTYPES
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

namespace wl {
namespace {

// The program draws with GL 1.1.
constexpr EGLint compatibilityProfile[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                           EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};

// How long a frame callback may keep the compositor waiting before the window counts as unseen.
constexpr uint64_t overdueMs = 200;

struct Context {
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0;
    GLuint color = 0;
    GLuint depth = 0;
    int width = 0;
    int height = 0;
    // The viewport and scissor box while it was last current (see bindTo).
    bool kept = false;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissor[4] = {0, 0, 0, 0};
};

struct Current {
    Context* context = nullptr;
    core::NativeId window = 0;
    EGLSurface surface = EGL_NO_SURFACE; // the surface the context is bound to
    bool direct = false;                 // drawing into that surface's own buffers
};

Current current;

EGLint configValue(EGLint attribute) {
    EGLint value = 0;
    eglGetConfigAttrib(state().egl, state().config, attribute, &value);
    return value;
}

// The framebuffer object of a context at a window's size, made or resized as needed.
void sizeFramebuffer(Context& c, int width, int height) {
    width = width > 0 ? width : 1;
    height = height > 0 ? height : 1;
    if (c.framebuffer != 0 && c.width == width && c.height == height) {
        return;
    }
    if (c.framebuffer == 0) {
        glGenFramebuffers(1, &c.framebuffer);
        glGenRenderbuffers(1, &c.color);
        glGenRenderbuffers(1, &c.depth);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, c.color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, c.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c.color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              c.depth);
    c.width = width;
    c.height = height;
}

// NOTE: Mesa sets a context's viewport and scissor box to the size of the first surface it is
// bound to; made current without one at first (before its window is shown), it would do so later,
// over the program's. Every bind goes through here, which keeps both for the program's context.
bool bindTo(EGLSurface surface, EGLContext context) {
    Context* c = current.context;
    if (c != nullptr && eglGetCurrentContext() == c->context) {
        glGetIntegerv(GL_VIEWPORT, c->viewport);
        glGetIntegerv(GL_SCISSOR_BOX, c->scissor);
        c->kept = true;
    }
    if (eglMakeCurrent(state().egl, surface, surface, context) != EGL_TRUE) {
        return false;
    }
    if (c != nullptr && context == c->context && c->kept) {
        glViewport(c->viewport[0], c->viewport[1], c->viewport[2], c->viewport[3]);
        glScissor(c->scissor[0], c->scissor[1], c->scissor[2], c->scissor[3]);
    }
    return true;
}

// Binds the current context where its window draws now (see the file's comment).
bool bindCurrent() {
    if (current.context == nullptr) {
        return true;
    }
    const WindowInfo* top = infoOf(topLevelOf(current.window));
    const Rect window = layoutRect(current.window);
    Surface* first = nullptr;
    if (top != nullptr) {
        for (const auto& part : top->surfaces) {
            if (part->eglSurface != EGL_NO_SURFACE && first == nullptr) {
                first = part.get();
            }
        }
    }
    const bool direct = first != nullptr && top->surfaces.size() == 1 && first->rect == window;
    const EGLSurface target = first != nullptr ? first->eglSurface : EGL_NO_SURFACE;
    if (!bindTo(target, current.context->context)) {
        return false;
    }
    current.surface = target;
    current.direct = direct;
    if (direct) {
        if (current.context->framebuffer != 0) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    } else {
        sizeFramebuffer(*current.context, window.width, window.height);
        glBindFramebuffer(GL_FRAMEBUFFER, current.context->framebuffer);
    }
    return true;
}

Surface* owner(const Surface* surface, core::NativeId* window) {
    for (auto& [id, info] : state().windows) {
        for (auto& part : info.surfaces) {
            if (part.get() == surface) {
                *window = id;
                return part.get();
            }
        }
    }
    return nullptr;
}

// Tells the core whether any surface of a top-level window still takes frames.
void reportSight(core::NativeId top) {
    WindowInfo* info = infoOf(top);
    if (info == nullptr) {
        return;
    }
    const uint64_t now = core::monotonicMs();
    bool seen = false;
    for (const auto& part : info->surfaces) {
        if (intersect(part->rect, info->rect).empty()) {
            continue; // a cover of an output outside the window
        }
        seen = seen || !part->configured || part->frame == nullptr ||
               now - part->frameAskedMs < overdueMs;
    }
    if (seen != info->viewable) {
        info->viewable = seen;
        core::windowViewable(hwndOf(top), seen);
    }
}

void frameDone(void* data, wl_callback* callback, uint32_t) {
    auto* surface = static_cast<Surface*>(data);
    wl_callback_destroy(callback);
    surface->frame = nullptr;
    core::NativeId top = 0;
    if (owner(surface, &top) != nullptr) {
        reportSight(top);
    }
}

const wl_callback_listener frameListener = {frameDone};

// Shows the surface's back buffer, asking to hear when the next frame is welcome.
void present(Surface& surface) {
    surface.frame = wl_surface_frame(surface.surface);
    wl_callback_add_listener(surface.frame, &frameListener, &surface);
    surface.frameAskedMs = core::monotonicMs();
    eglSwapBuffers(state().egl, surface.eglSurface);
}

// Copies the window's part on one surface from its framebuffer object (GL counts rows from the
// bottom) and shows it.
void copyOut(Context& c, const Rect& window, Surface& surface) {
    const Rect part = intersect(window, surface.rect);
    if (part.empty() || !bindTo(surface.eglSurface, c.context)) {
        return;
    }
    const int sourceX = part.x - window.x;
    const int sourceY = window.height - (part.y - window.y + part.height);
    const int targetX = part.x - surface.rect.x;
    const int targetY = surface.rect.height - (part.y - surface.rect.y + part.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(sourceX, sourceY, sourceX + part.width, sourceY + part.height, targetX,
                      targetY, targetX + part.width, targetY + part.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    present(surface);
}

} // namespace

bool openEgl() {
    State& s = state();
    s.egl = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, s.display, nullptr);
    if (s.egl == EGL_NO_DISPLAY) {
        s.egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(s.display));
    }
    if (s.egl == EGL_NO_DISPLAY || eglInitialize(s.egl, nullptr, nullptr) != EGL_TRUE) {
        s.egl = EGL_NO_DISPLAY;
        return false;
    }
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_DEPTH_SIZE,
                                 1,
                                 EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (eglChooseConfig(s.egl, attributes, configs, 64, &count) != EGL_TRUE || count == 0) {
        return true; // a display without GL: windows still come, contexts do not
    }
    // NOTE: EGL sorts configs with more colour bits first; an opaque surface needs no alpha, so
    // the compositor never blends the saver with what is under it.
    s.config = configs[0];
    for (EGLint i = 0; i < count; ++i) {
        EGLint alpha = 0;
        eglGetConfigAttrib(s.egl, configs[i], EGL_ALPHA_SIZE, &alpha);
        if (alpha == 0) {
            s.config = configs[i];
            break;
        }
    }
    s.coverContext = eglCreateContext(s.egl, s.config, EGL_NO_CONTEXT, compatibilityProfile);
    return true;
}

int pixelFormats(PIXELFORMATDESCRIPTOR* out, int capacity) {
    if (liveDisplay() == nullptr || state().config == nullptr) {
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
    // The surfaces' pixels are XRGB8888: blue in the lowest byte.
    pfd.cRedBits = static_cast<BYTE>(configValue(EGL_RED_SIZE));
    pfd.cGreenBits = static_cast<BYTE>(configValue(EGL_GREEN_SIZE));
    pfd.cBlueBits = static_cast<BYTE>(configValue(EGL_BLUE_SIZE));
    pfd.cBlueShift = 0;
    pfd.cGreenShift = pfd.cBlueBits;
    pfd.cRedShift = static_cast<BYTE>(pfd.cBlueBits + pfd.cGreenBits);
    pfd.cColorBits = static_cast<BYTE>(pfd.cRedBits + pfd.cGreenBits + pfd.cBlueBits);
    pfd.cAlphaBits = static_cast<BYTE>(configValue(EGL_ALPHA_SIZE));
    pfd.cDepthBits = static_cast<BYTE>(configValue(EGL_DEPTH_SIZE));
    pfd.cStencilBits = static_cast<BYTE>(configValue(EGL_STENCIL_SIZE));
    pfd.iLayerType = PFD_MAIN_PLANE;
    out[0] = pfd;
    return 1;
}

void* createContext(core::NativeId id) {
    State& s = state();
    if (liveDisplay() == nullptr || s.config == nullptr || infoOf(id) == nullptr) {
        return nullptr;
    }
    EGLContext context = eglCreateContext(s.egl, s.config, EGL_NO_CONTEXT, compatibilityProfile);
    if (context == EGL_NO_CONTEXT) {
        return nullptr;
    }
    auto* c = new Context;
    c->context = context;
    return c;
}

bool makeCurrent(core::NativeId id, void* context) {
    State& s = state();
    if (context == nullptr) {
        if (s.egl != EGL_NO_DISPLAY) {
            bindTo(EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        current = Current{};
        return id == 0 || infoOf(id) != nullptr;
    }
    if (liveDisplay() == nullptr || infoOf(id) == nullptr) {
        return false;
    }
    current.context = static_cast<Context*>(context);
    current.window = id;
    if (!bindCurrent()) {
        current = Current{};
        return false;
    }
    return true;
}

void deleteContext(void* context) {
    State& s = state();
    auto* c = static_cast<Context*>(context);
    if (c == nullptr) {
        return;
    }
    if (current.context == c) {
        current = Current{};
        eglMakeCurrent(s.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // The context's framebuffer object goes with it.
    eglDestroyContext(s.egl, c->context);
    delete c;
}

void swapBuffers(core::NativeId id) {
    if (liveDisplay() == nullptr || current.context == nullptr || current.window != id) {
        return;
    }
    const core::NativeId top = topLevelOf(id);
    WindowInfo* info = infoOf(top);
    if (info == nullptr) {
        return;
    }
    if (current.direct) {
        for (auto& part : info->surfaces) {
            if (part->eglSurface == current.surface && part->frame == nullptr) {
                present(*part);
            }
        }
    } else {
        const Rect window = layoutRect(id);
        for (auto& part : info->surfaces) {
            if (part->eglSurface != EGL_NO_SURFACE && part->frame == nullptr) {
                copyOut(*current.context, window, *part);
            }
        }
        bindCurrent();
    }
    reportSight(top);
    wl_display_flush(state().display);
}

void surfaceConfigured(Surface& surface) {
    State& s = state();
    surface.configured = true;
    if (s.config == nullptr) {
        return;
    }
    if (surface.eglWindow == nullptr) {
        surface.eglWindow =
            wl_egl_window_create(surface.surface, surface.rect.width, surface.rect.height);
        surface.eglSurface =
            eglCreatePlatformWindowSurface(s.egl, s.config, surface.eglWindow, nullptr);
        if (surface.eglSurface == EGL_NO_SURFACE) {
            return;
        }
    } else {
        wl_egl_window_resize(surface.eglWindow, surface.rect.width, surface.rect.height, 0, 0);
    }
    // Black until a window draws there, as the layer's windows are. NOTE: swap interval 0, so a
    // swap never blocks for the compositor: the frame callbacks pace the drawing instead.
    if (s.coverContext != EGL_NO_CONTEXT && bindTo(surface.eglSurface, s.coverContext)) {
        eglSwapInterval(s.egl, 0);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        eglSwapBuffers(s.egl, surface.eglSurface);
        bindTo(EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    surfacesChanged();
}

void surfaceGoing(Surface& surface) {
    State& s = state();
    if (surface.eglSurface == EGL_NO_SURFACE) {
        if (surface.eglWindow != nullptr) {
            wl_egl_window_destroy(surface.eglWindow);
        }
        return;
    }
    if (current.context != nullptr && current.surface == surface.eglSurface) {
        bindTo(EGL_NO_SURFACE, current.context->context);
        current.surface = EGL_NO_SURFACE;
    }
    eglDestroySurface(s.egl, surface.eglSurface);
    wl_egl_window_destroy(surface.eglWindow);
    surface.eglSurface = EGL_NO_SURFACE;
    surface.eglWindow = nullptr;
}

void surfacesChanged() {
    if (liveDisplay() == nullptr) {
        return;
    }
    bindCurrent();
    for (const auto& [id, info] : state().windows) {
        if (info.parent == 0) {
            reportSight(id);
        }
    }
}

} // namespace wl
