// The least a Wayland client does to show the saver's first frame on every output: a layer-shell
// surface over each output, asked for before EGL starts so that the compositor's configure comes
// while Mesa initialises, one desktop GL context on the Wayland EGL platform, the same scene set
// up once and drawn into each surface and swapped. Then it waits: for a key press, on which it
// exits at once, or for SIGTERM, which ends it as cleanly. startup_bench times it beside the saver.
#include "render/frame.h"
#include "render/scene_setup.h"

#include "wlr-layer-shell-unstable-v1-client.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One entry per wl_output, filled in stages: onGlobal binds the output, main adds the surface and
// its layer role, onConfigure stores the size, and main's last loop makes the EGL window. Width
// and height stay 0 until configured is true, so nothing may be sized from them earlier.
struct Output {
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_egl_window* window = nullptr;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    int width = 0;
    int height = 0;
    bool configured = false;
};

struct Globals {
    wl_compositor* compositor = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::vector<Output> outputs;
};

// Shared by main and the listener callbacks. Those run only while main dispatches events, on the
// same thread, so no lock is needed.
Globals g;

// Runs once per advertised global, and binds the four kinds used here by comparing interface
// names. The version given to each bind limits which events can arrive.
void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        g.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        g.shell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        Output o;
        o.output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        g.outputs.push_back(o);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        // Version 5 includes the seat's name event and the keyboard's repeat info, so both
        // listeners need a handler for them even though it does nothing: libwayland aborts on an
        // event whose handler is null.
        g.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
    }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

void onConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                 uint32_t height) {
    // The listener data is an index cast to a pointer, not an address, so it stays valid if the
    // vector reallocates.
    Output& o = g.outputs[reinterpret_cast<uintptr_t>(data)];
    // The acknowledgement has to precede the commit that attaches the first buffer, which here is
    // made by eglSwapBuffers.
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    o.width = static_cast<int>(width);
    o.height = static_cast<int>(height);
    o.configured = true;
}
void onClosed(void*, zwlr_layer_surface_v1*) {
    std::_Exit(0);
}
const zwlr_layer_surface_v1_listener layerListener = {onConfigure, onClosed};

// A key press ends it at once, as it ends the saver.
void onKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) {
    // The received descriptor belongs to the client. The keymap itself is not needed, because
    // onKey ignores which key it was.
    close(fd);
}
void onEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    // Releases are ignored, so letting go of a key held since launch does not end the program.
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
        std::_Exit(0);
    }
}
void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener = {onKeymap, onEnter,     onLeave,
                                               onKey,    onModifiers, onRepeatInfo};

// The event can come again when the seat's devices change; the null check keeps it to one keyboard
// object.
void onCapabilities(void*, wl_seat* seat, uint32_t caps) {
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && g.keyboard == nullptr) {
        g.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(g.keyboard, &keyboardListener, nullptr);
    }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {onCapabilities, onSeatName};

// True for an empty list as well, which main rules out before it gets here.
bool allConfigured() {
    for (const Output& o : g.outputs) {
        if (!o.configured) {
            return false;
        }
    }
    return true;
}

} // namespace

int main() {
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("floor_wayland: cannot connect to the compositor\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    // Blocks until the compositor has handled the registry request, so the globals it announced
    // have passed through onGlobal before the checks below.
    wl_display_roundtrip(display);
    if (g.compositor == nullptr || g.shell == nullptr || g.outputs.empty()) {
        std::fputs("floor_wayland: no compositor, layer shell or output\n", stderr);
        return 1;
    }
    if (g.seat != nullptr) {
        wl_seat_add_listener(g.seat, &seatListener, nullptr);
    }
    for (size_t i = 0; i < g.outputs.size(); ++i) {
        Output& o = g.outputs[i];
        o.surface = wl_compositor_create_surface(g.compositor);
        o.layer = zwlr_layer_shell_v1_get_layer_surface(g.shell, o.surface, o.output,
                                                        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "floor");
        zwlr_layer_surface_v1_set_anchor(
            o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // With -1 the surface extends under panels that reserve space, instead of being moved to
        // avoid them.
        zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
        // Without keyboard interactivity the surface would get no key events, and onKey would not
        // run.
        zwlr_layer_surface_v1_set_keyboard_interactivity(o.layer, 1);
        zwlr_layer_surface_v1_add_listener(o.layer, &layerListener,
                                           reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
        // This first commit carries no buffer on purpose: layer-shell answers it with the
        // configure event, and attaching a buffer before that is a protocol error.
        wl_surface_commit(o.surface);
    }
    wl_display_flush(display);

    const EGLDisplay egl = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, display, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    // The API must be bound before eglCreateContext, because EGL's default is OpenGL ES.
    if (egl == EGL_NO_DISPLAY || eglInitialize(egl, &major, &minor) != EGL_TRUE ||
        eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        std::fputs("floor_wayland: no EGL\n", stderr);
        return 1;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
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
                                       24,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Display lists exist only in the compatibility profile.
    const EGLint profile[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = EGL_NO_CONTEXT;
    // eglChooseConfig also succeeds when nothing matches, so the count is tested too.
    if (eglChooseConfig(egl, configAttributes, &config, 1, &configs) == EGL_TRUE && configs > 0) {
        context = eglCreateContext(egl, config, EGL_NO_CONTEXT, profile);
    }
    if (context == EGL_NO_CONTEXT) {
        std::fputs("floor_wayland: no GL context\n", stderr);
        return 1;
    }
    // Dispatch runs handlers for events already queued and blocks only when there are none. A
    // negative result means the connection failed.
    while (!allConfigured()) {
        if (wl_display_dispatch(display) < 0) {
            return 1;
        }
    }

    bool sceneReady = false;
    for (Output& o : g.outputs) {
        o.window = wl_egl_window_create(o.surface, o.width, o.height);
        o.eglSurface = eglCreateWindowSurface(
            egl, config, reinterpret_cast<EGLNativeWindowType>(o.window), nullptr);
        if (eglMakeCurrent(egl, o.eglSurface, o.eglSurface, context) != EGL_TRUE) {
            std::fputs("floor_wayland: cannot draw into a surface\n", stderr);
            return 1;
        }
        // GL calls need a current context, so setup waits for the first eglMakeCurrent. With two
        // outputs, setupScene runs once and drawFrame twice, both in the one context.
        if (!sceneReady) {
            eglSwapInterval(egl, 0);
            setupScene();
            sceneReady = true;
        }
        // Repeated per output, since one context serves them all and their sizes can differ.
        resizeView(o.width, o.height);
        drawFrame();
        eglSwapBuffers(egl, o.eglSurface);
    }

    // The body is empty because the handlers do the work: a key press or a closed surface exits
    // from inside dispatch. The loop itself ends only on a connection error.
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
