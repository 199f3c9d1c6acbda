// Native windows of the Wayland backend: layer windows and their layer surfaces.
//
// Implements: one layer surface per output for each shown top-level window, covering the part of
// the output that the window covers (all of it, anchored to every edge, for a window that spans
// the layout); full-screen popups on the overlay layer with an exclusive zone of -1 and exclusive
// keyboard interactivity, other top-level windows on the top layer without the keyboard; each
// surface at its output's pixels (buffer scale or viewport; the compositor's preferred scale
// through wp_fractional_scale_v1 where it offers it); outputs added, changed and removed
// while windows are up (a window that spans the layout follows it, with WM_MOVE and WM_SIZE);
// 0x0 configures; closed surfaces made again. Child windows have no surface: they draw into their
// top-level window's. Other processes' top-level windows are found through the files of
// wayland_peers.cpp.
// Lacks: windows of clients that are not ours (Wayland shows none), a foreign parent, moving the
// keyboard focus by request.
#include "platform/notice/notice.h"
#include "platform/wayland/wayland_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

namespace wl {
namespace {

constexpr uint32_t allEdges =
    ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

// A logical length on an output in its pixels, and back.
int toPixels(int64_t logical, int pixels, int logicalSide) {
    return logicalSide > 0 ? static_cast<int>(logical * pixels / logicalSide) : 0;
}

// A logical length of a surface that covers part of its output, in the output's pixels: at the
// scale the compositor prefers there, else in the ratio of the output's pixels to its logical
// size.
int pixelsOn(const Output& output, int64_t logical, bool across) {
    if (output.preferredScale != 0) {
        return preferredPixels(logical, output.preferredScale);
    }
    return across ? toPixels(logical, output.rect.width, output.logical.width)
                  : toPixels(logical, output.rect.height, output.logical.height);
}

void layerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                    uint32_t height) {
    auto* surface = static_cast<Surface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    const Output* output = outputNamed(surface->outputName);
    if (output == nullptr) {
        return; // its output is going: the surface goes with it
    }
    // 0 leaves the side to the client: the size asked for. A size beyond what the layout can
    // hold is cut to the output's.
    const int logicalWidth =
        width == 0 ? surface->logical.width
                   : static_cast<int>(std::min<int64_t>(width, output->logical.width));
    const int logicalHeight =
        height == 0 ? surface->logical.height
                    : static_cast<int>(std::min<int64_t>(height, output->logical.height));
    // A surface that covers the whole output has exactly the output's pixels.
    const bool wholeOutput =
        logicalWidth == output->logical.width && logicalHeight == output->logical.height;
    const int maxSide = maxBufferSide();
    const int pixelWidth = std::clamp(
        wholeOutput ? output->rect.width : pixelsOn(*output, logicalWidth, true), 1, maxSide);
    const int pixelHeight = std::clamp(
        wholeOutput ? output->rect.height : pixelsOn(*output, logicalHeight, false), 1, maxSide);
    // NOTE: the compositor configures again whenever it arranges its layers, mostly with the size
    // it gave before; the next frame's commit acknowledges that.
    if (surface->configured && surface->rect.width == pixelWidth &&
        surface->rect.height == pixelHeight) {
        return;
    }
    surface->logical.width = logicalWidth;
    surface->logical.height = logicalHeight;
    surface->rect.width = pixelWidth;
    surface->rect.height = pixelHeight;
    if (surface->viewport != nullptr) {
        wp_viewport_set_destination(surface->viewport, logicalWidth, logicalHeight);
    }
    surfaceConfigured(*surface);
}

void destroySurface(Surface& surface);
void cover(WindowInfo& info, const Output& output);

// The compositor took the surface away. Its output gone, the surface goes with it; an output
// still there gets a new one, unless the compositor closed it before showing it at all.
void layerClosed(void* data, zwlr_layer_surface_v1*) {
    auto* gone = static_cast<Surface*>(data);
    for (auto& [id, info] : state().windows) {
        for (auto it = info.surfaces.begin(); it != info.surfaces.end(); ++it) {
            if (it->get() != gone) {
                continue;
            }
            const uint32_t outputName = gone->outputName;
            const bool shown = gone->configured;
            destroySurface(**it);
            info.surfaces.erase(it);
            if (const Output* output = outputNamed(outputName); output != nullptr && shown) {
                cover(info, *output);
            }
            surfacesChanged();
            wl_display_flush(state().display);
            return;
        }
    }
}

const zwlr_layer_surface_v1_listener layerListener = {layerConfigure, layerClosed};

void preferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    preferScale(static_cast<Surface*>(data)->outputName, scale);
}

const wp_fractional_scale_v1_listener fractionalScaleListener = {preferredScale};

void destroySurface(Surface& surface) {
    surfaceGoing(surface);
    if (state().pointerSurface == surface.surface) {
        state().pointerSurface = nullptr;
        state().pointerWindow = 0;
    }
    if (surface.frame != nullptr) {
        wl_callback_destroy(surface.frame);
    }
    if (surface.fractionalScale != nullptr) {
        wp_fractional_scale_v1_destroy(surface.fractionalScale);
    }
    if (surface.viewport != nullptr) {
        wp_viewport_destroy(surface.viewport);
    }
    if (surface.layer != nullptr) {
        zwlr_layer_surface_v1_destroy(surface.layer);
    }
    if (surface.surface != nullptr) {
        wl_surface_destroy(surface.surface);
    }
}

// Tells once that the saver cannot be made here: a Linux-only failure.
void tellLayerShellMissing() {
    notice::say("the Wayland compositor offers no layer shell");
}

// The part of a shown top-level window on one output, on the screen.
Rect partOn(const WindowInfo& info, const Output& output) {
    return info.spansLayout ? output.rect : intersect(info.rect, output.rect);
}

void releaseBlack(void*, wl_buffer* buffer) {
    wl_buffer_destroy(buffer);
}
const wl_buffer_listener blackListener = {releaseBlack};

} // namespace

void paintBlack(Surface& surface) {
    State& s = state();
    const int width = surface.rect.width;
    const int height = surface.rect.height;
    const int64_t bytes = int64_t{width} * height * 4;
    const int fd =
        s.shm != nullptr && bytes <= INT32_MAX ? memfd_create("zephyls-black", MFD_CLOEXEC) : -1;
    if (fd < 0) {
        return;
    }
    // A file that was only sized reads as zeros without a page of it being written.
    const auto size = static_cast<int32_t>(bytes);
    if (ftruncate(fd, size) == 0) {
        wl_shm_pool* pool = wl_shm_create_pool(s.shm, fd, size);
        wl_buffer* buffer =
            wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        wl_buffer_add_listener(buffer, &blackListener, nullptr);
        wl_surface_attach(surface.surface, buffer, 0, 0);
        wl_surface_damage(surface.surface, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(surface.surface);
    }
    close(fd);
}

namespace {

// Gives a shown top-level window its surface on one output, if it has a part there.
void cover(WindowInfo& info, const Output& output) {
    State& s = state();
    if (s.layerShell == nullptr || s.compositor == nullptr || !output.described) {
        return;
    }
    const Rect part = partOn(info, output);
    if (part.empty()) {
        return;
    }
    auto surface = std::make_unique<Surface>();
    surface->outputName = output.name;
    surface->madeFor = part;
    surface->rect = part;
    const Rect& o = output.rect;
    const int left = toPixels(part.x - o.x, output.logical.width, o.width);
    const int top = toPixels(part.y - o.y, output.logical.height, o.height);
    surface->logical = Rect{
        left, top,
        std::max(1, toPixels(int64_t{part.x} - o.x + part.width, output.logical.width, o.width) -
                        left),
        std::max(1, toPixels(int64_t{part.y} - o.y + part.height, output.logical.height, o.height) -
                        top)};
    surface->presentation = presentationOf(output);
    surface->surface = wl_compositor_create_surface(s.compositor);
    if (surface->presentation == Presentation::BufferScale) {
        wl_surface_set_buffer_scale(surface->surface, output.scale);
    } else if (surface->presentation == Presentation::Viewport) {
        surface->viewport = wp_viewporter_get_viewport(s.viewporter, surface->surface);
    }
    if (followsPreferredScale()) {
        surface->fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
            s.fractionalScales, surface->surface);
        wp_fractional_scale_v1_add_listener(surface->fractionalScale, &fractionalScaleListener,
                                            surface.get());
    }
    surface->layer = zwlr_layer_shell_v1_get_layer_surface(
        s.layerShell, surface->surface, output.output,
        info.fullScreen ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_TOP,
        "zephyls");
    surface->wholeOutput = part == output.rect;
    if (surface->wholeOutput) {
        zwlr_layer_surface_v1_set_anchor(surface->layer, allEdges);
        zwlr_layer_surface_v1_set_size(surface->layer, 0, 0);
        surface->logical = Rect{0, 0, output.logical.width, output.logical.height};
    } else {
        zwlr_layer_surface_v1_set_anchor(surface->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
        zwlr_layer_surface_v1_set_size(surface->layer,
                                       static_cast<uint32_t>(surface->logical.width),
                                       static_cast<uint32_t>(surface->logical.height));
        zwlr_layer_surface_v1_set_margin(surface->layer, surface->logical.y, 0, 0,
                                         surface->logical.x);
    }
    // Nothing else moves aside for it, and every key reaches a full-screen window.
    zwlr_layer_surface_v1_set_exclusive_zone(surface->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        surface->layer, info.fullScreen ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                        : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    zwlr_layer_surface_v1_add_listener(surface->layer, &layerListener, surface.get());
    wl_surface_commit(surface->surface);
    info.surfaces.push_back(std::move(surface));
}

void uncover(WindowInfo& info) {
    for (auto& surface : info.surfaces) {
        destroySurface(*surface);
    }
    info.surfaces.clear();
}

void coverEverywhere(WindowInfo& info) {
    for (const auto& o : state().outputs) {
        cover(info, *o);
    }
}

bool matches(const WindowInfo& info, const char* className, const char* title) {
    return (className == nullptr || strcasecmp(info.className.c_str(), className) == 0) &&
           (title == nullptr || strcasecmp(info.title.c_str(), title) == 0);
}

} // namespace

WindowInfo* infoOf(core::NativeId id) {
    auto it = state().windows.find(id);
    return it != state().windows.end() ? &it->second : nullptr;
}

core::NativeId topLevelOf(core::NativeId id) {
    for (WindowInfo* info = infoOf(id); info != nullptr; info = infoOf(id)) {
        if (info->parent == 0) {
            return id;
        }
        id = info->parent;
    }
    return 0;
}

Rect layoutRect(core::NativeId id) {
    Rect r;
    bool first = true;
    for (WindowInfo* info = infoOf(id); info != nullptr; info = infoOf(info->parent)) {
        if (first) {
            r = info->rect;
            first = false;
        } else {
            r.x += info->rect.x;
            r.y += info->rect.y;
        }
        if (info->parent == 0) {
            break;
        }
    }
    return r;
}

POINT surfacePoint(const Surface& surface, wl_fixed_t x, wl_fixed_t y) {
    // wl_fixed_t counts 256ths of a logical pixel; the sum stays inside int32.
    const int64_t logicalWidth = int64_t{std::max(surface.logical.width, 1)} * 256;
    const int64_t logicalHeight = int64_t{std::max(surface.logical.height, 1)} * 256;
    const auto inside = [](int64_t v) {
        return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return POINT{inside(surface.rect.x + int64_t{x} * surface.rect.width / logicalWidth),
                 inside(surface.rect.y + int64_t{y} * surface.rect.height / logicalHeight)};
}

core::NativeId windowOfSurface(wl_surface* surface) {
    if (surface == nullptr) {
        return 0;
    }
    for (const auto& [id, info] : state().windows) {
        for (const auto& s : info.surfaces) {
            if (s->surface == surface) {
                return id;
            }
        }
    }
    return 0;
}

core::NativeId windowAt(core::NativeId top, int x, int y) {
    // The latest child made is the topmost of its siblings, as the core stacks them.
    core::NativeId found = top;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (const auto& [id, info] : state().windows) {
            if (info.parent != found || !info.visible) {
                continue;
            }
            const Rect r = layoutRect(id);
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
                found = id;
                deeper = true;
            }
        }
    }
    return found;
}

core::NativeId createWindow(const core::NativeWindowRequest& request) {
    State& s = state();
    if (liveDisplay() == nullptr) {
        return 0;
    }
    // A parent that is none of ours is a window of another client, which Wayland never shows us.
    if (request.parent != 0 && infoOf(request.parent) == nullptr) {
        return 0;
    }
    WindowInfo info;
    info.parent = request.parent;
    if (request.parent == 0 && s.layerShell == nullptr) {
        tellLayerShellMissing();
        return 0;
    }
    info.fullScreen = request.fullScreen && request.parent == 0;
    info.rect = Rect{request.x, request.y, request.width, request.height};
    if (info.fullScreen) {
        const RECT screen = screenRect();
        const Rect layout{screen.left, screen.top, screen.right - screen.left,
                          screen.bottom - screen.top};
        // Started before any output is described, it covers each that comes.
        info.spansLayout = layout.empty() || intersect(info.rect, layout) == layout;
    }
    info.className = request.className != nullptr ? request.className : "";
    info.title = request.title != nullptr ? request.title : "";
    const core::NativeId id = s.nextId++;
    if (info.parent == 0) {
        publishWindow(id, info.className, info.title);
    }
    s.windows[id] = std::move(info);
    return id;
}

void destroyWindow(core::NativeId id) {
    State& s = state();
    auto it = s.windows.find(id);
    if (it == s.windows.end()) {
        return;
    }
    uncover(it->second);
    withdrawWindow(id);
    s.windows.erase(it);
    if (s.keyboardFocus == id) {
        s.keyboardFocus = 0;
    }
    if (s.pendingLeave == id) {
        s.pendingLeave = 0;
    }
    if (s.pointerWindow == id) {
        s.pointerWindow = 0;
    }
    surfacesChanged();
    if (liveDisplay() != nullptr) {
        wl_display_flush(s.display);
    }
}

void showWindow(core::NativeId id, bool visible) {
    WindowInfo* info = infoOf(id);
    if (liveDisplay() == nullptr || info == nullptr || info->visible == visible) {
        return;
    }
    info->visible = visible;
    if (info->parent != 0) {
        return;
    }
    if (visible) {
        coverEverywhere(*info);
    } else {
        uncover(*info);
        surfacesChanged();
    }
    wl_display_flush(state().display);
}

void setTitle(core::NativeId id, const char* title) {
    if (WindowInfo* info = infoOf(id); info != nullptr) {
        info->title = title != nullptr ? title : "";
        if (info->parent == 0) {
            publishWindow(id, info->className, info->title);
        }
    }
}

void moveWindow(core::NativeId id, int x, int y, int width, int height) {
    WindowInfo* info = infoOf(id);
    if (info == nullptr) {
        return;
    }
    const Rect moved{x, y, width, height};
    if (info->rect == moved) {
        return;
    }
    info->rect = moved;
    // A top-level window's parts lie elsewhere now: its surfaces are made again.
    if (info->parent == 0 && info->visible && liveDisplay() != nullptr) {
        uncover(*info);
        coverEverywhere(*info);
    }
    surfacesChanged();
}

bool windowExists(core::NativeId id) {
    return liveDisplay() != nullptr && (infoOf(id) != nullptr || peerWindowExists(id));
}

bool clientSize(core::NativeId id, int* width, int* height) {
    const WindowInfo* info = liveDisplay() != nullptr ? infoOf(id) : nullptr;
    if (info == nullptr) {
        return false;
    }
    *width = info->rect.width;
    *height = info->rect.height;
    return true;
}

core::NativeId findTopLevel(const char* className, const char* title) {
    if (liveDisplay() == nullptr) {
        return 0;
    }
    for (const auto& [id, info] : state().windows) {
        if (info.parent == 0 && matches(info, className, title)) {
            return id;
        }
    }
    return findPeerWindow(className, title);
}

// NOTE: a Wayland client cannot take the keyboard focus; a full-screen window has it from the
// compositor, by its exclusive keyboard interactivity.
void setForeground(core::NativeId) {}

core::NativeId foreground() {
    return liveDisplay() != nullptr ? state().keyboardFocus : 0;
}

void setCursorHidden(core::NativeId id, bool hidden) {
    State& s = state();
    WindowInfo* info = infoOf(id);
    if (info == nullptr) {
        return;
    }
    info->cursorHidden = hidden;
    // The pointer over the window takes the change at its next entry; one over it now at once.
    if (hidden && s.pointer != nullptr && s.pointerWindow != 0 &&
        topLevelOf(s.pointerWindow) == topLevelOf(id)) {
        hidePointer();
    }
}

namespace {

// Whether a surface still shows the window's part on its output: it does when nothing of the
// part changed, and when it covers the whole output still, of the same logical size and shown
// the same way, so that only its place on the screen or its pixels changed (a preferred scale
// that changed, a neighbour that grew): it takes the new ones, and its next frame the new size.
bool followOutput(const WindowInfo& info, Surface& surface, const Output& output) {
    if (surface.presentation != presentationOf(output)) {
        return false;
    }
    const Rect part = partOn(info, output);
    if (part == surface.madeFor) {
        return true;
    }
    if (!surface.wholeOutput || !(part == output.rect) ||
        surface.logical.width != output.logical.width ||
        surface.logical.height != output.logical.height) {
        return false;
    }
    surface.madeFor = part;
    surface.rect = part;
    surfaceResized(surface);
    return true;
}

} // namespace

void layoutChanged() {
    State& s = state();
    arrangeOutputs();
    const RECT screen = screenRect();
    const Rect layout{screen.left, screen.top, screen.right - screen.left,
                      screen.bottom - screen.top};
    for (auto& [id, info] : s.windows) {
        if (info.parent != 0) {
            continue;
        }
        // A window that spans the layout follows it, as it grows or shrinks.
        if (info.spansLayout && !layout.empty() && !(info.rect == layout)) {
            const Rect old = info.rect;
            info.rect = layout;
            if (old.x != layout.x || old.y != layout.y) {
                core::windowMoved(hwndOf(id), layout.x, layout.y);
            }
            if (old.width != layout.width || old.height != layout.height) {
                core::windowResized(hwndOf(id), layout.width, layout.height);
            }
        }
        if (!info.visible) {
            continue;
        }
        // A surface whose output went, moved or changed its pixels is made again, unless it
        // can follow the output where it is (see followOutput).
        for (auto it = info.surfaces.begin(); it != info.surfaces.end();) {
            const Output* output = outputNamed((*it)->outputName);
            if (output == nullptr || !followOutput(info, **it, *output)) {
                destroySurface(**it);
                it = info.surfaces.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& o : s.outputs) {
            const bool covered =
                std::any_of(info.surfaces.begin(), info.surfaces.end(),
                            [&](const auto& part) { return part->outputName == o->name; });
            if (!covered) {
                cover(info, *o);
            }
        }
    }
    surfacesChanged();
    if (liveDisplay() != nullptr) {
        wl_display_flush(s.display);
    }
}

void outputRemoved(uint32_t outputName) {
    for (auto& [id, info] : state().windows) {
        for (auto it = info.surfaces.begin(); it != info.surfaces.end();) {
            if ((*it)->outputName == outputName) {
                destroySurface(**it);
                it = info.surfaces.erase(it);
            } else {
                ++it;
            }
        }
    }
    surfacesChanged();
}

} // namespace wl
