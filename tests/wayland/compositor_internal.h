// The test compositor's state on its own thread, shared by its files (compositor_*.cpp and
// test_compositor.cpp). Only the compositor's thread touches it.
#pragma once

#include "tests/wayland/test_compositor.h"

#include <wayland-server.h>

#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

struct CompositorLayerSurface;

// A buffer the compositor holds on to, forgotten when the client destroys it.
struct BufferRef {
    wl_listener gone{}; // first, so the listener's address is the reference's
    wl_resource* buffer = nullptr;

    BufferRef() = default;
    BufferRef(const BufferRef&) = delete;
    BufferRef& operator=(const BufferRef&) = delete;
    ~BufferRef() { set(nullptr); }
    void set(wl_resource* b);
};

struct CompositorSurface {
    TestCompositor::Server* server = nullptr;
    wl_resource* resource = nullptr;
    BufferRef pending;
    bool attached = false; // a buffer (or none) was attached since the last commit
    int32_t pendingScale = 1;
    int32_t scale = 1;
    wl_resource* viewport = nullptr;
    int32_t pendingDestination[2] = {0, 0}; // the viewport's, -1 x -1 (none) as 0 x 0
    wl_resource* fractionalScale = nullptr; // its wp_fractional_scale_v1
    CompositorLayerSurface* layer = nullptr;
};

struct CompositorLayerSurface {
    LayerSurfaceView view;
    wl_resource* resource = nullptr; // null once destroyed
    CompositorSurface* surface = nullptr;
    uint32_t lastSerial = 0;
};

struct CompositorOutput {
    uint32_t id = 0;
    OutputSpec spec;
    wl_global* global = nullptr;
    bool removed = false;
    uint32_t preferredScale = 120;       // sent to the fractional scales of its surfaces, in 120ths
    std::vector<wl_resource*> resources; // wl_output bindings
    std::vector<wl_resource*> xdg;       // their xdg-outputs
};

struct FrameRequest {
    wl_resource* callback = nullptr;
    CompositorSurface* surface = nullptr; // null once the surface is gone
    bool committed = false;
};

struct TestCompositor::Server {
    CompositorOptions options;
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    wl_event_source* frameClock = nullptr;
    uint64_t frameTicks = 0; // ticks of the frame clock so far

    std::vector<std::unique_ptr<CompositorOutput>> outputs;
    uint32_t nextOutputId = 1;
    std::vector<std::unique_ptr<CompositorLayerSurface>> layers;
    uint32_t nextLayerId = 1;
    std::optional<std::pair<uint32_t, uint32_t>> forcedConfigure;

    int fractionalScales = 0; // wp_fractional_scale_v1 objects alive

    std::list<FrameRequest> frames;
    std::list<BufferRef> held;
    bool sendingFrames = true;
    bool releasingBuffers = true;

    std::string keymap;        // sent to every keyboard bound
    uint32_t keymapStated = 0; // 0: the keymap's length plus its NUL
    uint32_t keymapFormat = WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1;
    std::vector<wl_resource*> seats;
    std::vector<wl_resource*> keyboards;
    std::vector<wl_resource*> pointers;
    CompositorSurface* keyboardFocus = nullptr;
    CompositorSurface* pointerFocus = nullptr;

    int clients = 0;
    int clientsGone = 0;
    std::string lastError;

    // compositor_surfaces.cpp
    void createSurfaceGlobals();
    void frameTick();
    void surfaceGone(CompositorSurface* surface);
    // The preferred scale of the surface's output, to its fractional scale, if it has both.
    void sendPreferredScale(CompositorSurface& surface);
    // compositor_outputs.cpp
    void createOutputGlobals();
    CompositorOutput* outputOf(uint32_t id);
    CompositorOutput* outputOfResource(wl_resource* output);
    void announce(CompositorOutput& output);
    void describe(CompositorOutput& output);
    void withdraw(CompositorOutput& output);
    // compositor_shell.cpp
    void createShellGlobal();
    CompositorLayerSurface* layerOf(uint32_t id);
    void layerCommitted(CompositorLayerSurface& layer);
    void sendConfigure(CompositorLayerSurface& layer, uint32_t width, uint32_t height);
    // compositor_seat.cpp
    void createSeatGlobal();
    // The seat's capabilities as the options have them now.
    void sendCapabilities(wl_resource* seat);
    void sendKeymapTo(wl_resource* keyboard);
    void focusKeyboard(CompositorSurface* surface);
    void focusPointer(CompositorSurface* surface, double x, double y);

    void postError(wl_resource* resource, uint32_t code, const std::string& message);
};

} // namespace testsupport
