// The connection of the Wayland backend: the globals it binds, the outputs and their layout, and
// the wait.
//
// Implements: wl_compositor, wl_seat, every wl_output with its xdg-output logical rectangle (the
// layout is their union), zwlr_layer_shell_v1; outputs that come and go while windows are up; a
// wait that blocks in poll on the connection, the core's wake pipe and a timeout, reading and
// dispatching as libwayland asks (GLib's main context runs in it while a dialog is up); the
// connection's loss reported once.
// Lacks: output scales other than 1 (the compositor scales the buffers up).
#include "platform/gtk/gtk_dialog_view.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/wayland/wayland_internal.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wl {
namespace {

constexpr uint32_t compositorVersion = 4;
constexpr uint32_t outputVersion = 2;
constexpr uint32_t xdgOutputVersion = 2;
constexpr uint32_t layerShellVersion = 4;

// An output is described once its rectangle is known: from xdg-output, or without it from the
// output's position and current mode.
void finishDescription(Output& o) {
    if (state().xdgOutputs == nullptr) {
        o.rect = Rect{o.geometryX, o.geometryY, o.modeWidth, o.modeHeight};
    }
    if (o.rect.empty() || o.described) {
        return;
    }
    o.described = true;
    outputAdded(o);
}

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->rect.x = x;
    o->rect.y = y;
}
void xdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* o = static_cast<Output*>(data);
    o->rect.width = width;
    o->rect.height = height;
}
void xdgDone(void* data, zxdg_output_v1*) {
    finishDescription(*static_cast<Output*>(data));
}
void xdgName(void*, zxdg_output_v1*, const char*) {}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgOutputListener = {xdgPosition, xdgSize, xdgDone, xdgName,
                                                   xdgDescription};

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t) {
    auto* o = static_cast<Output*>(data);
    o->geometryX = x;
    o->geometryY = y;
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* o = static_cast<Output*>(data);
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        o->modeWidth = width;
        o->modeHeight = height;
    }
}
void outputScale(void*, wl_output*, int32_t) {}
// NOTE: xdg-output 2 ends its description with its own done event, version 3 with the output's
// (wl_output.done); either completes it, whichever comes last.
void outputDone(void* data, wl_output*) {
    finishDescription(*static_cast<Output*>(data));
}
// Version 4's name and description are not asked for (version 2 is bound).
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone,
                                           outputScale,    nullptr,    nullptr};

void describe(Output& o) {
    State& s = state();
    if (s.xdgOutputs != nullptr && o.xdg == nullptr) {
        o.xdg = zxdg_output_manager_v1_get_xdg_output(s.xdgOutputs, o.output);
        zxdg_output_v1_add_listener(o.xdg, &xdgOutputListener, &o);
    }
}

void addOutput(wl_registry* registry, uint32_t name, uint32_t version) {
    auto o = std::make_unique<Output>();
    o->name = name;
    o->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, outputVersion)));
    wl_output_add_listener(o->output, &outputListener, o.get());
    describe(*o);
    state().outputs.push_back(std::move(o));
}

void releaseOutput(Output& o) {
    if (o.xdg != nullptr) {
        zxdg_output_v1_destroy(o.xdg);
    }
    wl_output_release(o.output);
}

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    State& s = state();
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        s.compositor = static_cast<wl_compositor*>(wl_registry_bind(
            registry, name, &wl_compositor_interface, std::min(version, compositorVersion)));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
        addOutput(registry, name, version);
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        s.xdgOutputs = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface,
                             std::min(version, xdgOutputVersion)));
        for (auto& o : s.outputs) {
            describe(*o);
        }
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        s.layerShell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, std::min(version, layerShellVersion)));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && s.seat == nullptr) {
        bindSeat(registry, name, version);
    }
}

void globalRemove(void*, wl_registry*, uint32_t name) {
    State& s = state();
    auto it = std::find_if(s.outputs.begin(), s.outputs.end(),
                           [name](const auto& o) { return o->name == name; });
    if (it == s.outputs.end()) {
        return;
    }
    outputRemoved(name);
    releaseOutput(**it);
    s.outputs.erase(it);
}

const wl_registry_listener registryListener = {global, globalRemove};

// Connects and learns the globals and the outputs' layout (a few round trips); false without a
// compositor.
bool connect() {
    State& s = state();
    if (s.display != nullptr) {
        return !s.dead;
    }
    s.display = wl_display_connect(nullptr);
    if (s.display == nullptr) {
        return false;
    }
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &registryListener, nullptr);
    // Globals; then the outputs' descriptions and the seat's capabilities; then their replies.
    for (int i = 0; i < 3; ++i) {
        if (wl_display_roundtrip(s.display) < 0) {
            markDead();
            return false;
        }
    }
    return true;
}

// Reads what the connection holds and dispatches it, blocking up to timeoutMs for it or for the
// wake descriptor.
void readAndDispatch(int timeoutMs, int wakeFd) {
    wl_display* d = state().display;
    while (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) < 0) {
            markDead();
            return;
        }
    }
    // A full socket buffer is written later; any other failure is the end of the connection.
    if (wl_display_flush(d) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(d);
        markDead();
        return;
    }
    // A signal ends the wait early; its handler has written to the wake pipe.
    gtkview::waitWithDialogs(wl_display_get_fd(d), timeoutMs, wakeFd);
    pollfd readable{wl_display_get_fd(d), POLLIN, 0};
    if (poll(&readable, 1, 0) > 0) {
        if (wl_display_read_events(d) < 0) {
            markDead();
            return;
        }
    } else {
        wl_display_cancel_read(d);
    }
    if (wl_display_dispatch_pending(d) < 0) {
        markDead();
    }
}

// Reports the loss once, outside any call of libwayland's.
void reportLossIfDead() {
    State& s = state();
    if (s.dead && !s.lossReported) {
        s.lossReported = true;
        core::connectionLost();
    }
}

} // namespace

State& state() {
    static State s;
    return s;
}

Rect intersect(const Rect& a, const Rect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) {
        return Rect{};
    }
    return Rect{left, top, right - left, bottom - top};
}

void markDead() {
    state().dead = true;
}

bool open() {
    State& s = state();
    if (!connect() || s.compositor == nullptr) {
        return false;
    }
    if (s.egl == EGL_NO_DISPLAY) {
        openEgl();
    }
    // The dialogs' views are GDK's Wayland windows, which have no ids of their own.
    gtkview::setup({"wayland", nullptr, [] { return state().nextId++; }});
    return true;
}

void waitEvents(int timeoutMs, int wakeFd) {
    State& s = state();
    if (!s.dead && s.display != nullptr) {
        const int dispatched = wl_display_dispatch_pending(s.display);
        if (dispatched < 0) {
            markDead();
        } else if (dispatched == 0) {
            readAndDispatch(timeoutMs, wakeFd);
        }
        if (!s.dead) {
            settleFocus();
        }
    } else if (!s.dead) {
        gtkview::waitWithDialogs(-1, timeoutMs, wakeFd);
    }
    reportLossIfDead();
}

RECT screenRect() {
    bool any = false;
    RECT r{0, 0, 0, 0};
    for (const auto& o : state().outputs) {
        if (!o->described) {
            continue;
        }
        const Rect& q = o->rect;
        if (!any) {
            r = RECT{q.x, q.y, q.x + q.width, q.y + q.height};
            any = true;
            continue;
        }
        r.left = std::min<LONG>(r.left, q.x);
        r.top = std::min<LONG>(r.top, q.y);
        r.right = std::max<LONG>(r.right, q.x + q.width);
        r.bottom = std::max<LONG>(r.bottom, q.y + q.height);
    }
    return r;
}

} // namespace wl

WaylandOffer waylandOffer() {
    if (!wl::connect()) {
        return WaylandOffer::NoCompositor;
    }
    return wl::state().layerShell != nullptr ? WaylandOffer::LayerShell
                                             : WaylandOffer::NoLayerShell;
}
