// The seam between the layer's core and its display backends (x11/, headless/).
//
// Rules:
// - The core owns every piece of Win32 state: windows, queues, timers, update regions, dialogs.
//   A backend mirrors that state onto native objects and turns native events into calls of the
//   event interface below. It never calls a window or dialog procedure and never writes core state.
// - A window's native id is its HWND value. X window ids have their top three bits clear; the core
//   numbers windows without a native peer (dialog controls) above that range.
// - A new hook gets an implementation in every backend in the same change.
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace core {

using NativeId = uint32_t;

struct NativeWindowSpec {
    NativeId parent = 0; // 0 for a top-level window; else a layer or foreign native window
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool glCapable = false;  // CS_OWNDC class: a double-buffered RGBA GL visual
    bool fullScreen = false; // a top-level WS_POPUP: override-redirect, raised, input grabbed
    const char* className = "";
    const char* title = "";
};

// ==== What a backend provides ====================================================================

struct Backend {
    const char* name;

    // Connects to the display; false when there is none (the core reports that once).
    bool (*open)();

    // -- Native windows --
    // Makes the native peer of a new layer window; returns its id, 0 on failure.
    NativeId (*createWindow)(const NativeWindowSpec& spec);
    // Destroys the native peer of a layer window; never called for foreign windows.
    void (*destroyWindow)(NativeId id);
    // Maps or unmaps a layer window (a full-screen popup is also raised and grabs the input).
    void (*showWindow)(NativeId id, bool visible);
    // Mirrors a layer window's title.
    void (*setTitle)(NativeId id, const char* title);
    // Mirrors a layer window's position and size.
    void (*moveWindow)(NativeId id, int x, int y, int width, int height);

    // -- Any native window, including those of other processes --
    // True while a native window with this id exists.
    bool (*windowExists)(NativeId id);
    // The client size of a native window; false when it does not exist.
    bool (*clientSize)(NativeId id, int* width, int* height);
    // The first top-level window with this class and title, of any process; 0 if none.
    NativeId (*findTopLevel)(const char* className, const char* title);
    // Raises a window and gives it the input focus.
    void (*setForeground)(NativeId id);
    // The window that has the input focus, 0 if none is known.
    NativeId (*foreground)();

    // -- Screen and cursor --
    // The screen's rectangle (GetDC(NULL) + GetClipBox).
    RECT (*screenRect)();
    // The pointer position in screen coordinates.
    POINT (*cursorPos)();
    // Shows or hides the pointer over a layer window (SetCursor(NULL) hides it).
    void (*setCursorHidden)(NativeId id, bool hidden);

    // -- Time and waiting --
    // Monotonic milliseconds.
    uint64_t (*nowMs)();
    // Waits up to timeoutMs (-1: no limit) for native input or for wakeFd to become readable,
    // then hands every pending native event to the event interface. Returns at once if events
    // are already pending.
    void (*waitEvents)(int timeoutMs, int wakeFd);
    // Gives up the processor for at least this long (Sleep).
    void (*sleep)(uint32_t ms);

    // -- GL --
    // The pixel formats a window can have, 1-based as Win32 numbers them; returns how many.
    int (*pixelFormats)(PIXELFORMATDESCRIPTOR* out, int capacity);
    // A GL context for a window, nullptr on failure.
    void* (*createContext)(NativeId id);
    // Makes the context current on the window; id 0 and nullptr release the current context.
    bool (*makeCurrent)(NativeId id, void* context);
    void (*deleteContext)(void* context);
    void (*swapBuffers)(NativeId id);

    // -- Dialogs --
    // (declared by the dialog manager: building, showing and mirroring a dialog's view)
};

// The backend in use; set once before the first window (see headless/ and x11/).
const Backend& backend();
void setBackend(const Backend* b);

// ==== What a backend may call: the event interface ===============================================

// A key, button or motion message for a layer window, queued as input (lParam as Win32 packs it).
void postInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A layer window's client area changed size: the core records it and sends WM_SIZE.
void windowResized(HWND hwnd, int width, int height);
// Part of a layer window needs repainting: the core invalidates it.
void windowExposed(HWND hwnd);
// A native window went away outside the layer (a foreign parent, say): every layer window at or
// below it is destroyed with Win32's messages.
void nativeWindowGone(NativeId id);
// The application gained or lost the input focus: WM_ACTIVATEAPP to the top-level windows.
void appActivation(bool active);
// The display connection is lost: every layer window is destroyed and the loop ends.
void connectionLost();

} // namespace core
