// Shared state and helpers of the Wayland backend's files (wayland_*.cpp). Nothing outside
// platform/wayland/ includes this header.
#pragma once

#include "platform/core/backend.h"
#include "platform/egl/egl_display.h"

#include <EGL/egl.h>
#include <fractional-scale-v1-client.h>
#include <viewporter-client.h>
#include <wayland-client.h>
#include <wayland-egl.h>
#include <wlr-layer-shell-unstable-v1-client.h>
#include <xdg-output-unstable-v1-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wl {

// A rectangle in the layout's coordinates, which are the screen coordinates of the layer.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Rect&) const = default;
};
Rect intersect(const Rect& a, const Rect& b);
// The smallest rectangle that holds both; an empty one adds nothing.
Rect unite(const Rect& a, const Rect& b);

struct Output {
    uint32_t name = 0; // the registry's name of the global
    uint32_t version = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    bool described = false; // once the compositor has given its size
    // As the compositor describes it, in its logical layout: from xdg-output, or without it from
    // the output's position and current mode over its scale.
    Rect logical;
    int geometryX = 0;
    int geometryY = 0;
    int modeWidth = 0; // the current mode, in pixels
    int modeHeight = 0;
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    int scale = 1;
    // The scale the compositor prefers for our surfaces on it (wp_fractional_scale_v1), in 120ths;
    // 0 until one of them has heard a usable one.
    uint32_t preferredScale = 0;
    // Where the output lies on the screen (see arrangeOutputs): its own pixels.
    Rect rect;
};

// How a surface's buffer, in the output's pixels, covers its logical size.
enum class Presentation {
    Plain,       // one buffer pixel per logical pixel: the output's scale is 1, or cannot be used
    BufferScale, // wl_surface.set_buffer_scale with the output's integer scale
    Viewport,    // wp_viewport's destination: the logical size, for any other ratio, and for
                 // every scale where the compositor tells its preferred one
};

// One top-level window's part on one output: a layer surface with its EGL window.
struct Surface {
    uint32_t outputName = 0;
    Rect madeFor;             // the window's part on the output when it was made, on the screen
    bool wholeOutput = false; // that part was all of the output: anchored to its every edge
    Rect rect;                // where it lies on the screen, in pixels, as configured
    Rect logical; // its size, and its place relative to the output's corner, in logical pixels
    Presentation presentation = Presentation::Plain;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractionalScale = nullptr;
    wl_egl_window* eglWindow = nullptr;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    bool configured = false;
    bool swapsFreely = false;     // swap interval 0 set for its EGL surface (see present)
    wl_callback* frame = nullptr; // the frame callback asked for with the last frame shown
    uint64_t frameAskedMs = 0;
    // Frames read back into shared memory (see wayland_egl.cpp): two buffers of the surface's
    // size in one pool, each busy until the compositor releases it.
    void* shmMemory = nullptr;
    size_t shmSize = 0;
    int shmWidth = 0;
    int shmHeight = 0;
    wl_buffer* shmBuffers[2] = {nullptr, nullptr};
    bool shmBusy[2] = {false, false};
};

struct WindowInfo {
    core::NativeId parent = 0; // 0 for a top-level window
    bool fullScreen = false;   // a top-level popup: overlay layer, exclusive keyboard
    bool spansLayout =
        false; // made to cover the whole layout: it covers every output, new ones too
    bool visible = false;
    bool cursorHidden = false;
    bool viewable = true; // as last reported to the core
    Rect rect;            // relative to the parent's client area, or in the layout when top-level
    std::string className;
    std::string title;
    std::vector<std::unique_ptr<Surface>> surfaces; // top-level windows only
};

struct State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    uint32_t compositorVersion = 0;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    std::map<core::NativeId, WindowInfo> windows;
    core::NativeId nextId = 0x100;
    // Set once the connection is lost: every hook then does nothing.
    bool dead = false;
    bool lossReported = false;

    // Input.
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
    core::NativeId keyboardFocus = 0;
    core::NativeId pendingLeave = 0; // a focus that left, settled when focusSync is answered
    wl_callback* focusSync = nullptr;
    core::NativeId pointerWindow = 0;
    wl_surface* pointerSurface = nullptr; // the surface of ours the pointer is in
    uint32_t pointerSerial = 0;           // of the pointer's latest entry, for its cursor image
    int pointerX = 0;                     // in the layout
    int pointerY = 0;
    // GetCursorPos is the pointer's position plus this offset: Wayland tells where the pointer is
    // only from its entry into a surface on, so each entry keeps the cursor where it was.
    int cursorOffsetX = 0;
    int cursorOffsetY = 0;
    bool cursorKnown = false;
    unsigned buttons = 0; // core::held* flags

    // EGL.
    EGLDisplay egl = EGL_NO_DISPLAY;
    egl::Gl gl;                    // the config of the surfaces and what framebuffers have
    bool directFits = false;       // the surfaces' own buffers have what framebuffers have
    egl::Context* spare = nullptr; // measured GL's limits; the first context a window asks for
    int maxBufferSide = INT32_MAX; // what GL draws, once EGL is open
    bool readsBack = false;        // several surfaces' parts are read into shared memory
};

State& state();

// The live connection; nullptr before open() or after the connection was lost.
inline wl_display* liveDisplay() {
    State& s = state();
    return s.dead ? nullptr : s.display;
}

inline HWND hwndOf(core::NativeId id) {
    return core::hwndOfNative(id);
}

WindowInfo* infoOf(core::NativeId id);
// The top-level window at or above `id`, 0 when `id` is no window of the backend.
core::NativeId topLevelOf(core::NativeId id);
// A window's rectangle in the layout.
Rect layoutRect(core::NativeId id);
// A point of a surface, in its logical pixels, on the screen.
POINT surfacePoint(const Surface& surface, wl_fixed_t x, wl_fixed_t y);
// The top-level window one of whose surfaces this is, 0 if none.
core::NativeId windowOfSurface(wl_surface* surface);
// The deepest visible window at a point of the layout inside the top-level window `top`.
core::NativeId windowAt(core::NativeId top, int x, int y);
// Marks the connection lost after a failed call.
void markDead();

// ---- Hooks and helpers, by file ---------------------------------------------------------------

// wayland_display.cpp
bool open();
void waitEvents(int timeoutMs, int wakeFd);
RECT screenRect();
const Output* outputNamed(uint32_t name);
// Places every described output on the screen: each keeps its own pixels (its current mode
// when a buffer of that size can be shown on it), and outputs side by side in the compositor's
// layout stay side by side.
void arrangeOutputs();
// How a buffer of the output's pixels is shown on it.
Presentation presentationOf(const Output& output);
// Whether surfaces follow the compositor's preferred scale: it offers the fractional-scale
// manager and the viewporter that shows such buffers at their logical size.
bool followsPreferredScale();
// A logical length at a preferred scale (120ths), rounded half away from zero as the protocol
// rounds, in [1, maxBufferSide()].
int preferredPixels(int64_t logical, uint32_t scale);
// The compositor prefers a scale for a surface on the output: the output takes it for its pixels
// (a scale of 0 says nothing and is ignored), and the windows follow.
void preferScale(uint32_t outputName, uint32_t scale);

// wayland_window.cpp
core::NativeId createWindow(const core::NativeWindowRequest& request);
void destroyWindow(core::NativeId id);
void showWindow(core::NativeId id, bool visible);
void setTitle(core::NativeId id, const char* title);
void moveWindow(core::NativeId id, int x, int y, int width, int height);
bool windowExists(core::NativeId id);
bool clientSize(core::NativeId id, int* width, int* height);
core::NativeId findTopLevel(const char* className, const char* title);
void setForeground(core::NativeId id);
core::NativeId foreground();
void setCursorHidden(core::NativeId id, bool hidden);
// An output came, changed or went (the outputs are arranged again): the windows follow.
void layoutChanged();
// Before an output goes: the surfaces on it go first.
void outputRemoved(uint32_t outputName);

// wayland_peers.cpp: this process's top-level windows, listed for the others, and theirs.
void publishWindow(core::NativeId id, const std::string& className, const std::string& title);
void withdrawWindow(core::NativeId id);
// Another process's top-level window on this compositor with this class and title (a null one
// matches any), 0 if none.
core::NativeId findPeerWindow(const char* className, const char* title);
bool peerWindowExists(core::NativeId id);

// wayland_input.cpp
void bindSeat(wl_registry* registry, uint32_t name, uint32_t version);
POINT cursorPos();
// Hides the pointer over the surface it is in now.
void hidePointer();
// Asks the compositor to answer once it has sent what follows a focus that left; the answer
// reports the leave unless an entry of the same window came before it.
void settleFocus();

// wayland_egl.cpp
// Opens EGL on the connection; without it (said once) windows come and GL contexts do not.
void openEgl();
// The largest side of a buffer that GL draws into, as on X11 (at least 1).
int maxBufferSide();
int pixelFormats(PIXELFORMATDESCRIPTOR* out, int capacity);
void* createContext(core::NativeId id);
bool makeCurrent(core::NativeId id, void* context);
void deleteContext(void* context);
void swapBuffers(core::NativeId id);
// A surface's first configuration: its EGL window, painted black until a window draws there.
void surfaceConfigured(Surface& surface);
// The surface's pixels changed while it stays: the next frame is drawn at its new size.
void surfaceResized(Surface& surface);
// Shows black on a surface until a window draws there: a buffer of zeros (XRGB8888) of its size.
void paintBlack(Surface& surface);
// Before a surface goes: the current context leaves it.
void surfaceGoing(Surface& surface);
// The window tree whose surfaces changed: the current context is bound again.
void surfacesChanged();

} // namespace wl
