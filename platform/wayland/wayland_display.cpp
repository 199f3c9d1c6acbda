// The connection of the Wayland backend: the globals it binds, the outputs and their layout, and
// the wait.
//
// Implements: wl_compositor, wl_seat, every wl_output with its xdg-output logical rectangle (the
// layout is their union), zwlr_layer_shell_v1; outputs that come and go while windows are up; a
// wait that blocks in poll on the connection, the core's wake pipe and a timeout, reading and
// dispatching as libwayland asks (GLib's main context runs in it while a dialog is up); the
// connection's loss reported once.
// Outputs' scales: each output has its own pixels on the screen, shown through the buffer
// scale or a viewport (see arrangeOutputs); where the compositor offers wp_fractional_scale_v1,
// its preferred scale gives them.
#include "platform/gtk/gtk_dialog_view.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/wayland/wayland_internal.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace wl {
namespace {

// The versions bound, each the lowest that has every request and event used: wl_surface 4
// (set_buffer_scale is 3's), wl_output 3 (release), xdg-output 2 (its own done event), the
// layer shell 4 (every edge's anchor and the exclusive keyboard); the viewporter and the
// fractional-scale manager at 1, their only version.
constexpr uint32_t compositorVersion = 4;
constexpr uint32_t outputVersion = 3;
constexpr uint32_t xdgOutputVersion = 2;
constexpr uint32_t layerShellVersion = 4;
constexpr uint32_t viewporterVersion = 1;
constexpr uint32_t fractionalScaleVersion = 1;

// The mode as the output shows it: turned a quarter, its width is the layout's height.
void modeShown(const Output& o, int* width, int* height) {
    const bool turned = (o.transform & WL_OUTPUT_TRANSFORM_90) != 0;
    *width = turned ? o.modeHeight : o.modeWidth;
    *height = turned ? o.modeWidth : o.modeHeight;
}

// An output is described once it has a size; each later description may change it.
void finishDescription(Output& o) {
    if (state().xdgOutputs == nullptr) {
        int width = 0;
        int height = 0;
        modeShown(o, &width, &height);
        const int scale = std::max(o.scale, 1);
        o.logical = Rect{o.geometryX, o.geometryY, width / scale, height / scale};
    }
    if (o.logical.empty() && !o.described) {
        return;
    }
    o.described = !o.logical.empty();
    layoutChanged();
}

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->logical.x = x;
    o->logical.y = y;
}
void xdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* o = static_cast<Output*>(data);
    o->logical.width = width;
    o->logical.height = height;
}
void xdgDone(void* data, zxdg_output_v1*) {
    finishDescription(*static_cast<Output*>(data));
}
void xdgName(void*, zxdg_output_v1*, const char*) {}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgOutputListener = {xdgPosition, xdgSize, xdgDone, xdgName,
                                                   xdgDescription};

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t transform) {
    auto* o = static_cast<Output*>(data);
    o->geometryX = x;
    o->geometryY = y;
    o->transform = transform;
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* o = static_cast<Output*>(data);
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        o->modeWidth = std::max(width, 0);
        o->modeHeight = std::max(height, 0);
    }
}
void outputScale(void* data, wl_output*, int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(factor, 1);
}
// NOTE: xdg-output 2 ends its description with its own done event, and the output's own
// properties end with wl_output.done; either completes it, whichever comes last.
void outputDone(void* data, wl_output*) {
    finishDescription(*static_cast<Output*>(data));
}
// Version 4's name and description are not asked for (version 3 is bound).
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
    o->version = std::min(version, outputVersion);
    o->output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, o->version));
    wl_output_add_listener(o->output, &outputListener, o.get());
    describe(*o);
    state().outputs.push_back(std::move(o));
}

void releaseOutput(Output& o) {
    if (o.xdg != nullptr) {
        zxdg_output_v1_destroy(o.xdg);
    }
    if (o.version >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(o.output);
    } else {
        wl_output_destroy(o.output);
    }
}

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    State& s = state();
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        s.compositorVersion = std::min(version, compositorVersion);
        s.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, s.compositorVersion));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        s.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
        s.viewporter = static_cast<wp_viewporter*>(
            wl_registry_bind(registry, name, &wp_viewporter_interface, viewporterVersion));
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
        s.fractionalScales = static_cast<wp_fractional_scale_manager_v1*>(wl_registry_bind(
            registry, name, &wp_fractional_scale_manager_v1_interface, fractionalScaleVersion));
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
    layoutChanged();
}

const wl_registry_listener registryListener = {global, globalRemove};

const wl_callback_listener syncListener = {
    [](void* answered, wl_callback*, uint32_t) { *static_cast<bool*>(answered) = true; }};

// A round trip that gives up at `deadline` (core::monotonicMs): true once the compositor has
// answered every request sent before it, and the events before its answer are dispatched.
bool roundTripBy(wl_display* d, uint64_t deadline) {
    bool answered = false;
    wl_callback* sync = wl_display_sync(d);
    wl_callback_add_listener(sync, &syncListener, &answered);
    bool alive = true;
    while (alive && !answered) {
        if (wl_display_prepare_read(d) != 0) {
            alive = wl_display_dispatch_pending(d) >= 0;
            continue;
        }
        // Requests that do not fit the socket's buffer yet are written once it has room.
        const bool flushed = wl_display_flush(d) >= 0;
        if (!flushed && errno != EAGAIN) {
            wl_display_cancel_read(d);
            alive = false;
            break;
        }
        const uint64_t now = core::monotonicMs();
        pollfd ready{wl_display_get_fd(d), static_cast<short>(POLLIN | (flushed ? 0 : POLLOUT)), 0};
        const int n = now < deadline ? poll(&ready, 1, static_cast<int>(deadline - now)) : 0;
        if (n > 0 && (ready.revents & ~POLLOUT) != 0) {
            alive = wl_display_read_events(d) >= 0 && wl_display_dispatch_pending(d) >= 0;
        } else {
            wl_display_cancel_read(d);
            alive = n > 0 || (n < 0 && errno == EINTR);
        }
    }
    wl_callback_destroy(sync);
    return answered;
}

// Connects and learns the globals and the outputs' layout (a few round trips); false without a
// compositor, or when it has not answered within core::displayAnswerMs.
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
    const uint64_t deadline = core::monotonicMs() + core::displayAnswerMs;
    for (int i = 0; i < 3; ++i) {
        if (!roundTripBy(s.display, deadline)) {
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

// NOTE: the edges are summed in 64 bits: a rectangle at the end of the int32 layout has its far
// edge beyond it.
Rect intersect(const Rect& a, const Rect& b) {
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
    const int64_t bottom = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
    if (right <= left || bottom <= top) {
        return Rect{};
    }
    return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top)};
}

Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    const int64_t left = std::min(a.x, b.x);
    const int64_t top = std::min(a.y, b.y);
    const int64_t right = std::max(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
    const int64_t bottom = std::max(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
    return Rect{static_cast<int>(left), static_cast<int>(top),
                static_cast<int>(std::min<int64_t>(right - left, INT32_MAX)),
                static_cast<int>(std::min<int64_t>(bottom - top, INT32_MAX))};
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
    // Now that GL's limits are known.
    arrangeOutputs();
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
    Rect all;
    for (const auto& o : state().outputs) {
        if (o->described) {
            all = unite(all, o->rect);
        }
    }
    return RECT{all.x, all.y, all.x + all.width, all.y + all.height};
}

const Output* outputNamed(uint32_t name) {
    for (const auto& o : state().outputs) {
        if (o->name == name && o->described) {
            return o.get();
        }
    }
    return nullptr;
}

bool followsPreferredScale() {
    const State& s = state();
    return s.fractionalScales != nullptr && s.viewporter != nullptr;
}

int preferredPixels(int64_t logical, uint32_t scale) {
    const uint64_t scaled =
        (static_cast<uint64_t>(std::max<int64_t>(logical, 0)) * scale + 60) / 120;
    return static_cast<int>(
        std::clamp<uint64_t>(scaled, 1, static_cast<uint64_t>(maxBufferSide())));
}

void preferScale(uint32_t outputName, uint32_t scale) {
    for (auto& o : state().outputs) {
        if (o->name == outputName && scale != 0 && o->preferredScale != scale) {
            o->preferredScale = scale;
            layoutChanged();
            return;
        }
    }
}

Presentation presentationOf(const Output& o) {
    // NOTE: with a preferred scale the buffer scale stays 1 and every buffer goes through the
    // viewport, so that a change of scale, integer or not, only resizes the buffers.
    if (followsPreferredScale()) {
        return Presentation::Viewport;
    }
    int width = 0;
    int height = 0;
    modeShown(o, &width, &height);
    if (width <= 0 || height <= 0 || (width == o.logical.width && height == o.logical.height)) {
        return Presentation::Plain;
    }
    const int scale = o.scale;
    if (scale > 1 && width == o.logical.width * scale && height == o.logical.height * scale &&
        state().compositorVersion >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        return Presentation::BufferScale;
    }
    return state().viewporter != nullptr ? Presentation::Viewport : Presentation::Plain;
}

namespace {

// The output's own pixels: at its preferred scale once the compositor has told it; else its
// current mode when a buffer of that size can be shown on it, else its logical size.
// NOTE: a compositor rounds the logical size it gives from the mode (KWin: 640 pixels at 1.5
// are 427 logical, and 427 at 1.5 is 641), so where the preferred scale gives the mode but for
// a pixel on either axis, the mode is the output's pixels.
void pixelsOf(const Output& o, int64_t* width, int64_t* height) {
    int modeWidth = 0;
    int modeHeight = 0;
    modeShown(o, &modeWidth, &modeHeight);
    if (o.preferredScale != 0) {
        *width = preferredPixels(o.logical.width, o.preferredScale);
        *height = preferredPixels(o.logical.height, o.preferredScale);
        if (modeWidth > 0 && modeHeight > 0 && std::abs(*width - modeWidth) <= 1 &&
            std::abs(*height - modeHeight) <= 1) {
            *width = modeWidth;
            *height = modeHeight;
        }
        return;
    }
    const bool shown = modeWidth > 0 && modeHeight > 0 && presentationOf(o) != Presentation::Plain;
    *width = shown ? modeWidth : o.logical.width;
    *height = shown ? modeHeight : o.logical.height;
}

// The screen's side of a logical span along one axis.
struct Span {
    int64_t start = 0;  // logical
    int64_t length = 0; // logical
    int64_t pixels = 0; // its length on the screen
    int64_t placed = 0; // where it starts on the screen
};

// Places spans so that each keeps its own length in pixels and one that starts where another
// ends in the layout starts where that one ends on the screen; where no span ends before it,
// a span keeps its logical start (a gap in the layout stays a gap of the same size).
void place(std::vector<Span*>& spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span* a, const Span* b) { return a->start < b->start; });
    for (size_t i = 0; i < spans.size(); ++i) {
        Span& s = *spans[i];
        s.placed = s.start;
        for (size_t j = 0; j < i; ++j) {
            const Span& before = *spans[j];
            if (before.start + before.length <= s.start) {
                s.placed = std::max(s.placed, before.placed + before.pixels +
                                                  (s.start - before.start - before.length));
            }
        }
    }
}

} // namespace

void arrangeOutputs() {
    State& s = state();
    const int64_t maxSide = maxBufferSide();
    std::vector<Output*> described;
    for (auto& o : s.outputs) {
        if (o->described) {
            described.push_back(o.get());
        }
    }
    std::vector<Span> across(described.size());
    std::vector<Span> down(described.size());
    std::vector<Span*> acrossOrder;
    std::vector<Span*> downOrder;
    for (size_t i = 0; i < described.size(); ++i) {
        const Output& o = *described[i];
        int64_t width = 0;
        int64_t height = 0;
        pixelsOf(o, &width, &height);
        across[i] = Span{o.logical.x, o.logical.width, std::min(width, maxSide)};
        down[i] = Span{o.logical.y, o.logical.height, std::min(height, maxSide)};
        acrossOrder.push_back(&across[i]);
        downOrder.push_back(&down[i]);
    }
    place(acrossOrder);
    place(downOrder);
    // The screen stays inside int32, with room for each output's far edge.
    constexpr int64_t farthest = int64_t{1} << 30;
    for (size_t i = 0; i < described.size(); ++i) {
        described[i]->rect =
            Rect{static_cast<int>(std::clamp(across[i].placed, -farthest, farthest)),
                 static_cast<int>(std::clamp(down[i].placed, -farthest, farthest)),
                 static_cast<int>(across[i].pixels), static_cast<int>(down[i].pixels)};
    }
}

} // namespace wl

WaylandOffer waylandOffer() {
    if (!wl::connect()) {
        return WaylandOffer::NoCompositor;
    }
    return wl::state().layerShell != nullptr ? WaylandOffer::LayerShell
                                             : WaylandOffer::NoLayerShell;
}
