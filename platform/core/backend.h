// The seam between the layer's core and its display backends (x11/, wayland/, headless/): the one
// header a backend includes from the core. Three sections: the shared types (native ids, window
// requests, the dialog model that views mirror), what a backend provides (the Backend struct of
// hooks), and what a backend may call (selection and start-up, the event interface, dialog
// reports).
//
// Rules:
// - The core owns every piece of Win32 state: windows, queues, timers, update regions, dialogs.
//   A backend mirrors that state onto native objects and turns native events into calls of the
//   event interface below: facts in no display's terms (a key, a button, a focus change, a window
//   gone), of which the core makes the messages. It never calls a window or dialog procedure,
//   never builds a message, and never writes core state.
// - A window's native id is its HWND value. X window ids, and the Wayland backend's own numbers,
//   have their top three bits clear; the core numbers windows without a native peer (dialog
//   controls) above that range.
// - A new hook gets an implementation in every backend in the same change.
// - Test-only read-backs of core state are in core_testing.h, which only the headless backend
//   includes.
#pragma once

#include "platform/core/resources.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

namespace core {

// ==== Shared types ===============================================================================

using NativeId = uint32_t;

// The native id of a layer window, which is its handle's value, and back.
inline NativeId nativeIdOf(HWND hwnd) {
    return static_cast<NativeId>(reinterpret_cast<uintptr_t>(hwnd));
}
inline HWND hwndOfNative(NativeId id) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
}

// What the core asks a backend for when a layer window needs its native peer.
struct NativeWindowRequest {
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

// -- The dialog model: what the core holds of a running dialog and a view mirrors, read-only --

enum class ControlKind { PushButton, RadioButton, GroupBox, Static, Edit, UpDown };

struct DialogControl {
    HWND hwnd = nullptr;
    int index = 0; // position in the template
    int id = 0;
    ControlKind kind = ControlKind::Static;
    DWORD style = 0;
    // Rectangle in dialog units, after UDS_ALIGNRIGHT has moved an up-down onto its buddy.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    RECT pixels = {0, 0, 0, 0}; // the same rectangle in the dialog's client pixels
    std::string text;
    bool checked = false; // radio buttons
    // Edits: the selection, start <= end; the caret is at `selEnd`.
    int selStart = 0;
    int selEnd = 0;
    // Up-downs: range, position and the buddy's index (-1: none).
    int lower = 100;
    int upper = 0;
    int position = 0;
    int buddy = -1;
    // Statics: the colours the dialog procedure chose in WM_CTLCOLORSTATIC.
    bool customColors = false;
    COLORREF textColor = 0;
    COLORREF backColor = 0;
    COLORREF brushColor = 0;
};

struct DialogModel {
    HWND hwnd = nullptr;
    NativeId ownerView = 0;                 // the owner's native window or view, 0 for none
    const DialogTemplate* source = nullptr; // caption, size in dialog units, font
    std::vector<DialogControl> controls;    // in template order
    int clientWidth = 0;                    // the client area's size in pixels
    int clientHeight = 0;
    NativeId view = 0;
    int focus = -1; // index of the control with the focus
};

// The colours that the desktop's theme paints dialogs with.
struct ThemeColors {
    COLORREF dialogBackground = 0; // behind the controls of a dialog
    COLORREF dialogText = 0;       // labels and buttons
    COLORREF fieldBackground = 0;  // inside an edit
    COLORREF fieldText = 0;        // the text of an edit
    COLORREF disabledText = 0;     // the labels of disabled controls
};

// -- Fonts: what wglUseFontBitmaps asks a backend to rasterise --

// A font as CreateFontA describes it, for the backend to match with one of its own.
struct FontRequest {
    int height = 0;   // pixels: > 0 the cell (ascent + descent), < 0 the em, 0 a default
    int weight = 400; // FW_* (400 normal, 700 bold)
    bool italic = false;
    bool fixedPitch = false; // FIXED_PITCH or FF_MODERN asked for, when there is no face
    std::string face;        // empty: the backend's own face for the pitch
};

// One character's glyph as glBitmap draws it: rows bottom first, each ceil(width / 8) bytes with
// the leftmost pixel in the highest bit of its byte.
struct GlyphBitmap {
    int width = 0; // 0 for a glyph that marks nothing, a blank say
    int height = 0;
    float originX = 0.0f; // the pen's place, from the bitmap's lower left corner, in pixels
    float originY = 0.0f;
    float advance = 0.0f; // how far the pen moves right after it
    std::vector<uint8_t> rows;
};

// ==== What a backend provides ====================================================================

struct Backend {
    // The backend's name ("x11", "wayland", "headless").
    const char* name;
    // The display, as the one line on stderr names it when open() fails ("cannot open the X
    // display").
    const char* displayName;

    // Connects to the display; false when there is none (the core reports that once).
    bool (*open)();

    // -- Native windows --
    // Makes the native peer of a new layer window; returns its id, 0 on failure.
    NativeId (*createWindow)(const NativeWindowRequest& request);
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
    // The first top-level window with this class and title, of any process; 0 if none. A null
    // class or title matches any.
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
    // Deletes a context that createContext made; the core releases it first when it is current.
    void (*deleteContext)(void* context);
    // Shows the back buffer of the window's current context.
    void (*swapBuffers)(NativeId id);

    // -- Fonts --
    // Appends to `out` the glyphs of `count` characters from `first` (Unicode code points) in the
    // nearest font the backend has to `font`, one per character and in order, for
    // wglUseFontBitmaps. False, with `out` unchanged, when the backend has no fonts to draw with.
    bool (*rasterizeGlyphs)(const FontRequest& font, uint32_t first, uint32_t count,
                            std::vector<GlyphBitmap>* out);

    // -- Dialogs (the model is DialogModel above; a view only reads it) --
    // The size in pixels of one line of this text in the font of the dialog views; false when
    // the views have no font.
    bool (*measureDialogText)(const char* text, int* width, int* height);
    // The theme's dialog colours; false when the views follow no theme.
    bool (*themeColors)(ThemeColors* colors);
    // Makes the hidden view of a dialog, over d.ownerView when that is not 0; returns its id, 0
    // on failure.
    NativeId (*createDialogView)(const DialogModel& d);
    // Shows the view (after WM_INITDIALOG) and makes it modal over its owner.
    void (*showDialogView)(NativeId view);
    // Destroys the view; its owner takes input again.
    void (*destroyDialogView)(NativeId view);
    // Mirrors one control's state (text, check, selection, colours) onto the view.
    void (*updateDialogControl)(NativeId view, const DialogControl& c);
    // Gives the control's view the keyboard focus.
    void (*focusDialogControl)(NativeId view, int index);
    // Waits up to timeoutMs (-1: no limit) for the user to act on the dialog or for wakeFd to
    // become readable, handing what they do to the dialog events below; the modal loop calls it
    // when nothing else is pending.
    void (*waitDialogEvents)(NativeId view, int timeoutMs, int wakeFd);
};

// ==== What a backend may call ====================================================================

// -- Selection and start-up --

// The backend in use; set once before the first window (see headless/ and x11/). The first call
// opens it; when that fails, one line goes to stderr and a stand-in without a display takes its
// place: no window or dialog can be made, no window exists, no GL context is made.
const Backend& backend();
// Selects the backend; a backend's entry (or a test) calls it before the first window.
void setBackend(const Backend* b);
// True once a backend has been set.
bool backendSelected();
// Records main()'s arguments as GetCommandLineA's text: joined with blanks, the program name in
// double quotes when it is empty or holds a blank or control character. A backend's entry calls it.
void setCommandLine(int argc, char** argv);
// The command line after the program name, as Win32 hands it to WinMain: the name is skipped
// whole (quoted or not), then the blanks after it. Points into GetCommandLineA's text.
const char* commandLineArguments();

// -- Connecting to a display --

// How long a backend waits for its display server to answer a new connection; a server that has
// not answered by then counts as no display.
constexpr int displayAnswerMs = 5000;
// Makes a write to a socket whose other end has closed fail (EPIPE) instead of ending the process
// by SIGPIPE, so that a display server that hangs up is a lost display. Programs the process
// starts get the default action back.
void surviveClosedSockets();

// -- Real time, for a backend whose clock and sleep are the system's --

// CLOCK_MONOTONIC in milliseconds.
uint64_t monotonicMs();
// Sleeps at least ms milliseconds, through interrupting signals; 0 yields the processor.
void sleepMs(uint32_t ms);

// -- Modules of the layer's own --

// Loads a part of a backend that needs large libraries only when it is first wanted (GTK's dialog
// views, Pango's glyphs), so that a run that never needs it never maps them: `file` from the
// layer's modules folder, which lies in the same place below the install prefix and below the
// build tree, looked for below the first folders above the executable's own, the nearest first.
// The module's handle, or nullptr with the reason in `problem`.
void* openLayerModule(const char* file, std::string* problem);

// -- GL --

// The pixel format of a window whose GL buffer has these bits: double-buffered RGBA for a window
// and OpenGL, cColorBits counting red, green and blue, and the channels' shifts of 32-bit pixels
// with blue lowest (a backend whose pixels differ sets its own).
PIXELFORMATDESCRIPTOR windowGlFormat(int red, int green, int blue, int alpha, int depth,
                                     int stencil);

// -- The event interface --
// Each call records what happened; the window procedures it concerns run later, when the loop next
// retrieves a message (first, as Win32 delivers sent messages), never inside the backend's call.
// One wait (waitEvents, waitDialogEvents) hands over one batch of events, in the display's order.

// -- Input: what the user did, in terms of no particular display --

// Modifier keys held at an input event, as the display reports them (before a key's own change).
constexpr unsigned modShift = 1;
constexpr unsigned modControl = 2;
constexpr unsigned modAlt = 4;
// Mouse buttons held at an input event, as the display reports them (before a press or release).
constexpr unsigned heldLeft = 1;
constexpr unsigned heldMiddle = 2;
constexpr unsigned heldRight = 4;
enum class MouseButton { Left, Middle, Right };

struct KeyFact {
    UINT virtualKey = 0;    // Win32's code for the key; 0xFF for a key that has none
    UINT scanCode = 0;      // the keyboard's code for the key
    bool pressed = true;    // false for a release
    unsigned modifiers = 0; // mod* flags
};

struct PointerFact {
    int x = 0; // in the window's client area
    int y = 0;
    unsigned held = 0; // held* flags
    unsigned modifiers = 0;
};

// A key went down or up in a layer window: queued as WM_KEYDOWN, WM_SYSKEYDOWN (Alt) or a release.
void keyEvent(HWND hwnd, const KeyFact& key);
// A mouse button went down or up over a layer window: queued as WM_LBUTTONDOWN and the like.
void buttonEvent(HWND hwnd, MouseButton button, bool pressed, const PointerFact& at);
// The pointer moved over a layer window: WM_MOUSEMOVE, of which only the latest stays queued.
void pointerMoved(HWND hwnd, const PointerFact& at);
// The input focus came to (`in`) or left a layer window; the display's own bookkeeping (grabs,
// moves between a window and its inferiors) is no change. The core decides the activation.
void focusChanged(HWND hwnd, bool in);

// -- Windows --

// A layer window's client area changed size: the core records it and sends WM_SIZE.
void windowResized(HWND hwnd, int width, int height);
// A top-level layer window was moved on the screen: the core records it and sends WM_MOVE.
void windowMoved(HWND hwnd, int x, int y);
// A foreign window (a preview's parent, say) changed size: the layer's children of it follow.
void foreignWindowResized(NativeId id, int width, int height);
// Part of a layer window needs repainting: the core invalidates it.
void windowExposed(HWND hwnd);
// Whether a layer window can be seen at all: false while it or a native ancestor (a foreign
// parent too) is unmapped. Windows start viewable until a backend says otherwise.
void windowViewable(HWND hwnd, bool viewable);
// Whether other windows cover a layer window wholly (its own children do not count).
void windowObscured(HWND hwnd, bool fullyObscured);
// A native window went away outside the layer: a layer window's peer or a foreign parent. Every
// layer window at or below it, and below every ancestor that went with it, is destroyed with
// Win32's messages, from the top. Report each one the display names, in any order.
void nativeWindowGone(NativeId id);
// The display connection is lost: every layer window is destroyed and the loop ends.
void connectionLost();

// -- Dialogs: what a view may report; each is queued and run by the dialog's modal loop --
// `index` is the control's position in the template, -1 for the control that has the focus when
// the report is run. Reports for a dialog that does not run or that is disabled under a nested
// dialog are dropped.
// A click on a button or an SS_NOTIFY static; `second` for the second press of a double-click.
void dialogClicked(NativeId view, int index, bool second);
// The user put the focus on a control (a click into an edit, say).
void dialogFocused(NativeId view, int index);
// Text put over an edit's current selection: typed (ES_NUMBER refuses non-digits) or pasted.
void dialogInserted(NativeId view, int index, const char* text, bool typed);
// The user moved an edit's caret or selection to [start, end).
void dialogSelected(NativeId view, int index, int start, int end);
// The view's editor changed an edit's whole text (paste, delete, cut); the caret is at `caret`.
void dialogTextReplaced(NativeId view, int index, const char* text, int caret);
// A key for the dialog manager: VK_TAB (with shift), VK_RETURN, VK_ESCAPE, VK_UP, VK_DOWN,
// VK_SPACE, VK_BACK, VK_DELETE, with the focus on control `index` (-1: none).
void dialogKey(NativeId view, int index, int vk, bool shift);
// A click on an up-down control's up or down arrow.
void dialogArrow(NativeId view, int index, bool up);
// The view's close box.
void dialogCloseBox(NativeId view);

} // namespace core
