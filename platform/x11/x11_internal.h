// Shared state and helpers of the X11 backend's files (x11_*.cpp). Nothing outside platform/x11/
// includes this header.
#pragma once

#include "platform/core/backend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <map>
#include <set>

namespace x11 {

// What the backend remembers of a layer window's native peer.
struct WindowInfo {
    Window parent = 0;
    bool topLevel = false;
    bool fullScreen = false;
    bool grabbed = false;
    int width = 0; // the client size last reported to the core (or set by it)
    int height = 0;
    bool viewable = true; // as last reported to the core
};

// One image that a GL window's frames are put from (x11_present.cpp).
struct FrameImage {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};   // when shared
    unsigned long putSerial = 0; // the request that last put it, when shared
};

// The images of a GL window: two in shared segments, used in turn so that a frame is written
// while the server still reads the one before; or one plain image sent over the connection.
struct Frame {
    bool shared = false;
    FrameImage images[2];
    int current = 0; // the image framePixels handed out last
};

struct State {
    Display* display = nullptr;
    // Set once the connection is lost: every hook then does nothing.
    bool dead = false;
    bool lossReported = false;
    Window root = 0;
    int screen = 0;
    // The visual of GL windows, whose pixels GL writes as they are (x11_gl.cpp); none when the
    // server has no TrueColor visual of 8 bits a channel in 32-bit pixels.
    bool haveGlVisual = false;
    XVisualInfo glVisual{};
    Colormap glColormap = 0;
    unsigned glFormat = 0;  // GL's name for the visual's byte layout: GL_BGRA or GL_RGBA
    GC glGc = nullptr;      // puts frames into GL windows
    bool shmUsable = false; // MIT-SHM is there, and it has not failed to attach a segment
    std::map<Window, Frame> frames;
    Cursor blankCursor = 0;
    Atom netWmName = 0;
    Atom utf8String = 0;
    std::map<Window, WindowInfo> windows;
    // Foreign windows that parent layer windows, with how many layer children each has.
    std::map<Window, int> foreignParents;
    // Every id the backend ever touched; errors about them are expected (a window that vanished).
    std::set<XID> touched;
};

State& state();

// The open, live display; nullptr before open() succeeded or after the connection was lost.
inline Display* liveDisplay() {
    State& s = state();
    return s.dead ? nullptr : s.display;
}

// Installs the backend's X error handlers. Call it again after a toolkit installed its own (after
// gtk_init): errors the backend expects are swallowed, others go on to the toolkit's handler.
// `toolkitDisplay`, the toolkit's own connection, then also survives its loss, which ends the
// loop like the loss of the backend's connection (Xlib would otherwise exit the process).
void x11InstallErrorHandler(Display* toolkitDisplay = nullptr);

// Catches the X errors of the requests made while it lives. failed() waits for the server to
// answer every request made so far, so use it only where a round trip is affordable.
class ErrorTrap {
  public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    bool failed();

  private:
    ErrorTrap* outer_;
    unsigned long firstSerial_;
    int error_ = 0;
    bool synced_ = false;
    friend int handleError(Display*, XErrorEvent*);
};

// Handles the connection loss: reports it to the core once, outside any Xlib call.
void reportLossIfDead();

// ---- Hooks, by file -----------------------------------------------------------------------------

// x11_window.cpp
bool open();
void closeDisplay();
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
RECT screenRect();
POINT cursorPos();
void setCursorHidden(core::NativeId id, bool hidden);
// The layer window at or above `id` that has no layer parent; 0 when `id` is not a layer window.
Window topLevelOf(Window id);
// Forgets the layer windows at or below `top` (a layer or foreign window), which the server has
// destroyed already: the core destroys them without the destroyWindow hook.
void forgetTree(Window top);
// Stops following a foreign parent once its last layer child is gone.
void unwatchForeignParent(Display* d, Window parent);
// Follows the map changes of every ancestor of the foreign parents, up to the root.
void watchForeignAncestors(Display* d);

// x11_events.cpp
void waitEvents(int timeoutMs, int wakeFd);

// x11_gl.cpp
// Puts the frame whose read a swap started (see swapBuffers), if any: before a wait, a resize
// and a change of the current context, so that a frame always reaches its window at its size.
void finishPendingFrame();
// Chooses the visual of CS_OWNDC windows and prepares their frames; called by open().
void chooseGlVisual();
int pixelFormats(PIXELFORMATDESCRIPTOR* out, int capacity);
void* createContext(core::NativeId id);
bool makeCurrent(core::NativeId id, void* context);
void deleteContext(void* context);
void swapBuffers(core::NativeId id);
// A layer window took a new client size: the context current on it follows.
void glWindowResized(Window w, int width, int height);

// x11_present.cpp
// Makes what putting frames needs; called once the GL visual is chosen.
void preparePresent();
// The pixels of the window's next frame, width x height (each at least 1) in the GL visual's
// layout, rows `stride` bytes apart; nullptr when no image can be made. Waits, if need be, until
// the server has read the image it is handed.
void* framePixels(Window w, int width, int height, int* stride);
// Puts the frame that framePixels handed out into the window.
void putFrame(Window w);
// Frees the frame of a window that is destroyed or gone; dropFrames frees them all.
void dropFrame(Window w);
void dropFrames();

} // namespace x11
