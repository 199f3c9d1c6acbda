// GL for the Wayland backend: the egl layer's contexts (one config, chosen for opaque surfaces),
// drawing into the layer surfaces of a window's top-level window, paced by frame callbacks.
//
// Implements: a window whose top-level window has one surface that it covers exactly draws into
// that surface's back buffer, when the surface's buffers have what the framebuffers have; any
// other (a window that spans several outputs, a child smaller than its parent, a window not yet
// shown) draws into the context's framebuffer at its own size, and each swap copies every
// output's part into that output's surface with a blit. On a software renderer every window
// draws into its framebuffer and each swap reads each output's part into a shared-memory buffer
// of that output's surface. A surface shows a new frame only
// after the compositor's frame callback for the last one: an output that is off or hidden takes
// none, and a window none of whose surfaces took a frame for a while counts as not viewable, so the
// core stops painting it until a callback comes. A surface configured makes its window and the
// window's children paint at once: what they drew before it was shown nowhere.
// Lacks: shared contexts, more pixel formats.
#include "platform/wayland/wayland_internal.h"

#include "platform/egl/gl_context.h"
#include "platform/notice/notice.h"

#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace wl {
namespace {

// How long a frame callback may keep the compositor waiting before the window counts as unseen.
constexpr uint64_t overdueMs = 200;

struct Current {
    egl::Context* context = nullptr;
    core::NativeId window = 0;
    EGLSurface surface = EGL_NO_SURFACE; // the surface the context is bound to
    bool direct = false;                 // drawing into that surface's own buffers
};

Current current;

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
    const bool direct = state().directFits && !state().readsBack && first != nullptr &&
                        top->surfaces.size() == 1 && first->rect == window;
    const EGLSurface target = first != nullptr ? first->eglSurface : EGL_NO_SURFACE;
    const bool bound =
        direct ? current.context->drawIntoSurface(target, window.width, window.height)
               : current.context->drawIntoFramebuffer(target, window.width, window.height);
    if (!bound) {
        return false;
    }
    current.surface = target;
    current.direct = direct;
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
    // NOTE: swap interval 0, so a swap never blocks for the compositor: the frame callbacks pace
    // the drawing instead. It belongs to the surface, which the context is bound to here.
    if (!surface.swapsFreely) {
        eglSwapInterval(state().egl, 0);
        surface.swapsFreely = true;
    }
    eglSwapBuffers(state().egl, surface.eglSurface);
}

void bufferReleased(void* data, wl_buffer* buffer) {
    auto* surface = static_cast<Surface*>(data);
    for (int i = 0; i < 2; ++i) {
        if (surface->shmBuffers[i] == buffer) {
            surface->shmBusy[i] = false;
        }
    }
}

const wl_buffer_listener bufferListener = {bufferReleased};

void dropSharedFrames(Surface& surface) {
    for (wl_buffer*& buffer : surface.shmBuffers) {
        if (buffer != nullptr) {
            wl_buffer_destroy(buffer);
            buffer = nullptr;
        }
    }
    if (surface.shmMemory != nullptr) {
        munmap(surface.shmMemory, surface.shmSize);
        surface.shmMemory = nullptr;
    }
    surface.shmBusy[0] = surface.shmBusy[1] = false;
    surface.shmWidth = surface.shmHeight = 0;
}

// The surface's two shared-memory buffers at its size, made when missing or of another size;
// false when the memory cannot be had.
bool sharedFrames(Surface& surface) {
    const int width = surface.rect.width;
    const int height = surface.rect.height;
    if (surface.shmMemory != nullptr && surface.shmWidth == width && surface.shmHeight == height) {
        return true;
    }
    dropSharedFrames(surface);
    const size_t one = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const int fd = memfd_create("zephyls-frames", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(2 * one)) == 0) {
        memory = mmap(nullptr, 2 * one, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(state().shm, fd, static_cast<int32_t>(2 * one));
    for (int i = 0; i < 2; ++i) {
        surface.shmBuffers[i] = wl_shm_pool_create_buffer(
            pool, static_cast<int32_t>(i * one), width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(surface.shmBuffers[i], &bufferListener, &surface);
    }
    wl_shm_pool_destroy(pool);
    close(fd);
    surface.shmMemory = memory;
    surface.shmSize = 2 * one;
    surface.shmWidth = width;
    surface.shmHeight = height;
    return true;
}

// Reads the window's part on one surface from the context's framebuffer into a free buffer of
// shared memory and shows it; a surface whose buffers the compositor still holds waits for the
// next frame.
void readOut(egl::Context& c, const Rect& window, Surface& surface) {
    const Rect part = intersect(window, surface.rect);
    if (part.empty() || !sharedFrames(surface)) {
        return;
    }
    const int free = !surface.shmBusy[0] ? 0 : !surface.shmBusy[1] ? 1 : -1;
    if (free < 0) {
        return;
    }
    const int stride = surface.shmWidth * 4;
    auto* pixels = static_cast<unsigned char*>(surface.shmMemory) +
                   static_cast<size_t>(free) * (surface.shmSize / 2) +
                   static_cast<size_t>(part.y - surface.rect.y) * static_cast<size_t>(stride) +
                   static_cast<size_t>(part.x - surface.rect.x) * 4;
    c.readRegionTopDown(part.x - window.x, part.y - window.y, part.width, part.height, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, pixels, stride);
    surface.shmBusy[free] = true;
    wl_surface_attach(surface.surface, surface.shmBuffers[free], 0, 0);
    wl_surface_damage(surface.surface, 0, 0, INT32_MAX, INT32_MAX);
    surface.frame = wl_surface_frame(surface.surface);
    wl_callback_add_listener(surface.frame, &frameListener, &surface);
    surface.frameAskedMs = core::monotonicMs();
    wl_surface_commit(surface.surface);
}

// Copies the window's part on one surface from the context's framebuffer (GL counts rows from the
// bottom) and shows it.
void copyOut(egl::Context& c, const Rect& window, Surface& surface) {
    const Rect part = intersect(window, surface.rect);
    if (part.empty()) {
        return;
    }
    const int sourceX = part.x - window.x;
    const int sourceY = window.height - (part.y - window.y + part.height);
    const int targetX = part.x - surface.rect.x;
    const int targetY = surface.rect.height - (part.y - surface.rect.y + part.height);
    c.blitToSurface(surface.eglSurface, sourceX, sourceY, part.width, part.height, targetX,
                    targetY);
    present(surface);
}

} // namespace

void openEgl() {
    State& s = state();
    s.egl = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, s.display, nullptr);
    if (s.egl == EGL_NO_DISPLAY) {
        s.egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(s.display));
    }
    // Without GL the display still works: windows come, contexts do not.
    if (s.egl == EGL_NO_DISPLAY || eglInitialize(s.egl, nullptr, nullptr) != EGL_TRUE) {
        s.egl = EGL_NO_DISPLAY;
        notice::say("no GL: EGL cannot draw on this Wayland display");
        return;
    }
    // NOTE: no alpha, so that the compositor never blends the saver with what is under it.
    if (!egl::openGl(&s.gl, s.egl, EGL_WINDOW_BIT, {0, 24, 0})) {
        notice::say("no GL: EGL offers no desktop GL for Wayland surfaces");
        return;
    }
    // NOTE: a software renderer copies a framebuffer into a surface by running a shader for each
    // pixel (the two count rows from opposite ends), which costs more than drawing the scene.
    // There every frame is read into shared memory instead, a plain copy when the framebuffer
    // has alpha (an XRGB one is read through a converting path); the buffers are XRGB, so the
    // compositor still blends nothing. A GPU blits for next to nothing and keeps the copies.
    s.readsBack = s.shm != nullptr && (s.gl.renderer.find("llvmpipe") != std::string::npos ||
                                       s.gl.renderer.find("softpipe") != std::string::npos);
    if (s.readsBack) {
        if (!egl::openGl(&s.gl, s.egl, EGL_WINDOW_BIT, {8, 24, 0})) {
            notice::say("no GL: EGL offers no desktop GL for Wayland surfaces");
            return;
        }
    }
    // A surface's own buffers are drawn into only when they have what the framebuffers have, so
    // that the pixel format is the same wherever the window is.
    s.directFits = egl::configBits(s.egl, s.gl.config) == s.gl.bits;
    // NOTE: a driver's first context is the costly one: the one that measures the limits is the
    // first that a window gets.
    s.spare = egl::Context::create(s.gl);
    if (s.spare != nullptr && s.spare->drawIntoFramebuffer(EGL_NO_SURFACE, 1, 1)) {
        GLint viewport[2] = {1, 1};
        GLint renderbuffer = 1;
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
        s.maxBufferSide = std::max(1, std::min({viewport[0], viewport[1], renderbuffer}));
        egl::Context::release(s.egl);
        s.spare->forgetBinding();
    }
}

int maxBufferSide() {
    return state().maxBufferSide;
}

int pixelFormats(PIXELFORMATDESCRIPTOR* out, int capacity) {
    if (liveDisplay() == nullptr || !state().gl.ok()) {
        return 0;
    }
    if (capacity < 1 || out == nullptr) {
        return 1;
    }
    // The surfaces' pixels are XRGB8888: blue in the lowest byte.
    const egl::Bits& b = state().gl.bits;
    out[0] = core::windowGlFormat(b.red, b.green, b.blue, b.alpha, b.depth, b.stencil);
    return 1;
}

void* createContext(core::NativeId id) {
    State& s = state();
    if (liveDisplay() == nullptr || !s.gl.ok() || infoOf(id) == nullptr) {
        return nullptr;
    }
    if (s.spare != nullptr) {
        return std::exchange(s.spare, nullptr);
    }
    return egl::Context::create(s.gl);
}

bool makeCurrent(core::NativeId id, void* context) {
    State& s = state();
    if (context == nullptr) {
        if (s.egl != EGL_NO_DISPLAY) {
            egl::Context::release(s.egl);
        }
        current = Current{};
        return id == 0 || infoOf(id) != nullptr;
    }
    if (liveDisplay() == nullptr || infoOf(id) == nullptr) {
        return false;
    }
    current.context = static_cast<egl::Context*>(context);
    current.window = id;
    if (!bindCurrent()) {
        current = Current{};
        return false;
    }
    return true;
}

void deleteContext(void* context) {
    auto* c = static_cast<egl::Context*>(context);
    if (c == nullptr) {
        return;
    }
    if (current.context == c) {
        current = Current{};
        egl::Context::release(state().egl);
    }
    // The context's framebuffer goes with it.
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
        const bool readBack = state().readsBack;
        for (auto& part : info->surfaces) {
            if (part->eglSurface == EGL_NO_SURFACE || part->frame != nullptr) {
                continue;
            }
            if (readBack) {
                readOut(*current.context, window, *part);
            } else {
                copyOut(*current.context, window, *part);
            }
        }
        if (!readBack) {
            bindCurrent();
        }
    }
    reportSight(top);
    wl_display_flush(state().display);
    egl::tellChoice("Wayland", state().gl,
                    current.direct              ? "direct surface"
                    : state().readsBack         ? "framebuffer + read per output"
                    : info->surfaces.size() > 1 ? "framebuffer + copy per output"
                                                : "framebuffer + copy");
}

void surfaceConfigured(Surface& surface) {
    State& s = state();
    surface.configured = true;
    if (!s.gl.ok()) {
        return;
    }
    if (surface.eglWindow == nullptr) {
        surface.eglWindow =
            wl_egl_window_create(surface.surface, surface.rect.width, surface.rect.height);
        surface.eglSurface =
            eglCreatePlatformWindowSurface(s.egl, s.gl.config, surface.eglWindow, nullptr);
        if (surface.eglSurface == EGL_NO_SURFACE) {
            return;
        }
    } else {
        wl_egl_window_resize(surface.eglWindow, surface.rect.width, surface.rect.height, 0, 0);
    }
    // Black until a window draws there, as the layer's windows are: a buffer of the compositor's
    // memory, so that no GL context is bound to the surface before the window's own.
    paintBlack(surface);
    surfacesChanged();
    // The window shows there now: it and its children paint at once, as for an X window's Expose,
    // when GL drew into one of them before, into a framebuffer that no surface showed. Nothing
    // else of the layer draws into a surface, and the black buffer covers the rest.
    core::NativeId top = 0;
    if (owner(&surface, &top) != nullptr && current.context != nullptr &&
        topLevelOf(current.window) == top) {
        for (const auto& [id, info] : s.windows) {
            if (topLevelOf(id) == top) {
                core::windowExposed(hwndOf(id));
            }
        }
    }
}

// NOTE: the buffer shown stays until the next frame, which the viewport shows at the same
// logical size; the shared-memory buffers are made again at the new size by that frame.
void surfaceResized(Surface& surface) {
    if (surface.eglWindow != nullptr) {
        wl_egl_window_resize(surface.eglWindow, surface.rect.width, surface.rect.height, 0, 0);
    }
}

void surfaceGoing(Surface& surface) {
    State& s = state();
    dropSharedFrames(surface);
    if (surface.eglSurface == EGL_NO_SURFACE) {
        if (surface.eglWindow != nullptr) {
            wl_egl_window_destroy(surface.eglWindow);
        }
        return;
    }
    if (current.context != nullptr && current.surface == surface.eglSurface) {
        const Rect window = layoutRect(current.window);
        current.context->drawIntoFramebuffer(EGL_NO_SURFACE, window.width, window.height);
        current.surface = EGL_NO_SURFACE;
        current.direct = false;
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
