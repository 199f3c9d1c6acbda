// A small Wayland compositor of the tests' own, on libwayland-server, for what no real compositor
// here does on request: keymaps of any size and contents, silence, outputs that come late, go or
// change, closed layer surfaces, configures of any size, frame callbacks without buffer releases.
//
// It runs on a thread of the test process and serves a socket in a temporary folder; the client
// (the saver, as a process of its own) connects with environment(). It offers wl_compositor,
// wl_shm (Mesa's EGL on llvmpipe needs nothing else), wl_output, zxdg_output_manager_v1, wl_seat
// with a keyboard and a pointer, zwlr_layer_shell_v1, and on request wp_viewporter and
// wp_fractional_scale_manager_v1, each at a version the test chooses, so a request above the bound
// version is the protocol error libwayland makes of it.
//
// Every call is made from the test's thread and runs on the compositor's thread before it
// returns; events it sends are flushed at once. Nothing is sent unless the test asks, except the
// answers a compositor owes: a layer surface's first configure, the frame callbacks of the frame
// clock (60 Hz) and buffer releases, the latter two unless turned off.
#pragma once

#include "tests/support/pixel_counts.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct CompositorOptions {
    // The versions offered; 0 offers no such global.
    uint32_t compositorVersion = 4;
    uint32_t outputVersion = 4;
    uint32_t xdgOutputVersion = 3;
    uint32_t seatVersion = 7;
    uint32_t layerShellVersion = 4;
    uint32_t viewporterVersion = 0;      // wp_viewporter, not offered unless asked for
    uint32_t fractionalScaleVersion = 0; // wp_fractional_scale_manager_v1, the same
    bool keyboard = true;                // the seat's capabilities
    bool pointer = true;
};

struct OutputSpec {
    int x = 0; // the logical position in the layout
    int y = 0;
    int width = 640; // the current mode, in physical pixels; 0 x 0 is an output with no mode yet
    int height = 480;
    int scale = 1;
    // The logical size (xdg-output); 0 takes the mode divided by the scale.
    int logicalWidth = 0;
    int logicalHeight = 0;
    // The scale its surfaces are told to prefer (wp_fractional_scale_v1), in 120ths; 0 takes
    // the integer scale's.
    uint32_t preferredScale = 0;
    // wl_output's transform (0, normal, to 7): with 90 or 270 (1, 3, 5, 7) the mode is the
    // panel's, turned a quarter in the layout; such an output needs its logical size given.
    int32_t transform = 0;
};

// A layer surface as the compositor sees it. Ids are the compositor's own, from 1, never reused.
struct LayerSurfaceView {
    uint32_t id = 0;
    uint32_t output = 0; // the output's id, 0 when the client named none and none exists
    uint32_t layer = 0;
    uint32_t anchor = 0;
    uint32_t keyboardInteractivity = 0;
    int32_t exclusiveZone = 0;
    uint32_t requestedWidth = 0; // set_size
    uint32_t requestedHeight = 0;
    int32_t margin[4] = {0, 0, 0, 0}; // top, right, bottom, left
    uint32_t configuredWidth = 0;     // the last configure sent
    uint32_t configuredHeight = 0;
    uint32_t configures = 0;
    bool acked = false;      // the last configure was acknowledged
    bool closedSent = false; // closed was sent
    bool destroyed = false;  // the client destroyed it (or its wl_surface)
    int bufferWidth = 0;     // the last buffer committed, in buffer pixels
    int bufferHeight = 0;
    int bufferScale = 1;
    int viewportWidth = 0; // wp_viewport's destination with that buffer, 0 x 0 without one
    int viewportHeight = 0;
    uint64_t commits = 0; // commits with a new buffer
    PixelCounts shown;    // what the last buffer holds
};

class TestCompositor {
  public:
    explicit TestCompositor(CompositorOptions options = {});
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;
    ~TestCompositor();

    // Makes the socket and starts serving it; empty on success, else why not.
    std::string start();
    // The entries of a client's environment that put it on this compositor (and on no X display).
    std::vector<std::string> environment() const;

    // ---- Outputs ----
    // Announces an output and describes it to every client that binds it; its id.
    uint32_t addOutput(const OutputSpec& spec);
    // Takes the output's global away. With closeSurfaces, its layer surfaces get closed first,
    // as wlroots compositors do.
    void removeOutput(uint32_t id, bool closeSurfaces = true);
    // Describes the output anew (geometry, mode, scale, xdg-output, done) to every binding.
    void changeOutput(uint32_t id, const OutputSpec& spec);
    // The version each client bound the output at, 0 when none did.
    uint32_t outputBoundVersion(uint32_t id) const;
    // The output's xdg-outputs that clients hold now.
    int xdgOutputsOf(uint32_t id) const;
    // Tells the fractional scale of every surface on the output to prefer this scale (any
    // value, 0 too), and every later one.
    void setPreferredScale(uint32_t id, uint32_t scale);
    // The wp_fractional_scale_v1 objects that clients hold now.
    int fractionalScales() const;

    // ---- Layer surfaces ----
    // Every layer surface made so far, destroyed ones too, in the order they were made.
    std::vector<LayerSurfaceView> layerSurfaces() const;
    // The live (not destroyed) layer surfaces of one output.
    std::vector<LayerSurfaceView> liveSurfacesOn(uint32_t output) const;
    void configure(uint32_t surface, uint32_t width, uint32_t height);
    void closeSurface(uint32_t surface);
    // The size every later first configure gives, whatever the surface asked for; off with
    // clearForcedConfigure.
    void forceConfigure(uint32_t width, uint32_t height);
    void clearForcedConfigure();

    // ---- Frames and buffers ----
    // Frame callbacks, answered by the frame clock while on (as by an output that is on).
    void setSendingFrames(bool on);
    // Buffers released once read, while on; off keeps every buffer committed from now on.
    void setReleasingBuffers(bool on);
    // The buffers kept unreleased (and not destroyed by the client).
    size_t heldBuffers() const;
    // How often the frame clock has ticked so far, 60 times a second.
    uint64_t frameTicks() const;

    // ---- Silence ----
    // While silent the compositor reads nothing from its clients and sends them nothing, as one
    // that hangs; connections are still accepted by the kernel.
    void setSilent(bool silent);
    // Runs calls of this class in one go on the compositor's thread, with nothing of the clients'
    // read in between: `batch([&] { c.keyboardLeave(); c.setSilent(true); })` goes silent right
    // after the leave, before the client can answer it.
    void batch(const std::function<void()>& steps);

    // ---- Seat ----
    // A keymap made by xkbcommon (the default rules, "us"), as text without its NUL.
    static std::string defaultKeymap();
    // Sends a keymap to every keyboard: a sealed memory file holding `contents`, stated to be
    // `statedSize` bytes long (the contents' length plus its NUL when statedSize is 0).
    void sendKeymap(const std::string& contents, uint32_t statedSize = 0,
                    uint32_t format = 1 /* xkb v1 */);
    // The seat's capabilities change: every client's seat hears the new ones.
    void setSeatCapabilities(bool keyboard, bool pointer);
    // The keyboards bound by clients now.
    int keyboards() const;
    // Keyboard focus to a layer surface (a leave first from the one that has it), or away.
    void keyboardEnter(uint32_t surface);
    void keyboardLeave();
    // A key of an evdev code, to the surface with the keyboard focus.
    void key(uint32_t code, bool pressed);
    void modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    int pointers() const;
    // The pointer into a layer surface at a surface position, moved in it, a button (evdev code),
    // and out of it.
    void pointerEnter(uint32_t surface, double x, double y);
    void pointerMotion(double x, double y);
    void pointerButton(uint32_t code, bool pressed);
    void pointerLeave();

    // ---- Clients ----
    int clients() const;
    // Clients gone, for any reason (a protocol error among them), since start.
    int clientsGone() const;
    // The last protocol error the compositor itself posted, empty if none.
    std::string lastError() const;

    struct Server;

  private:
    struct Threading;
    // Runs fn on the compositor's thread and waits for it.
    void run(const std::function<void(Server&)>& fn) const;

    std::unique_ptr<Server> server_;
    std::unique_ptr<Threading> threading_;
    TempDir dir_;
    std::string socketPath_;
};

} // namespace testsupport
