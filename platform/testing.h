// The test-only control surface of the headless backend. Tests and tools include it; program code
// never does. Each section names the files that implement it.
#pragma once

#include "platform/win32.h"

#include <functional>
#include <string>
#include <vector>

// ==== System: modules, platform id, command line, pixel formats, palettes ========================
// (platform/headless/headless_system.cpp and headless_gl.cpp)

namespace headless {

// Stand-in modules. Each install replaces a module of the same name; LoadLibraryA then finds it.
// PASSWORD.CPL whose VerifyScreenSavePwd(HWND) returns verify(window); the callback may pump
// messages as the real modal dialog would.
void installPasswordCpl(std::function<BOOL(HWND)> verify);
// PASSWORD.CPL that always gives this answer.
void installPasswordCpl(BOOL answer);
// PASSWORD.CPL without the VerifyScreenSavePwd export.
void installPasswordCplWithoutExport();
// How often VerifyScreenSavePwd was called, and the windows it was called with.
const std::vector<HWND>& passwordVerifyCalls();

struct MprCall {
    std::string provider;
    HWND parent;
    DWORD reserved1;
    DWORD reserved2;
};
// MPR.DLL whose PwdChangePasswordA records its arguments and returns 0.
void installMpr();
const std::vector<MprCall>& mprCalls();

struct ImmCall {
    HWND window;
    HIMC context;
    HIMC previous; // what the call returned
};
// IMM32.DLL whose ImmAssociateContext records its calls and returns the window's previous input
// context; every window starts with `initialContext`. `alreadyLoaded` registers it as loaded by
// the process, so GetModuleHandleA finds it without a LoadLibraryA.
void installImm32(bool alreadyLoaded, HIMC initialContext);
const std::vector<ImmCall>& immCalls();

// How often a module is loaded (LoadLibraryA minus FreeLibrary, plus one for alreadyLoaded);
// -1 when no module of that name is installed.
int moduleRefCount(const char* name);
// Removes every stand-in and forgets their records.
void removeModules();

// GetVersionExA reports VER_PLATFORM_WIN32_WINDOWS (Windows 98) when on, else
// VER_PLATFORM_WIN32_NT.
void setWin9x(bool on);
// GetCommandLineA's exact text, e.g. "\"C:\\a b\\z.scr\" /s".
void setCommandLine(const char* line);
// The state that SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING) last set, and how often.
bool screenSaverRunning();
int screenSaverRunningCalls();

// The pixel formats the headless backend offers, numbered from 1; an empty list means none.
void setPixelFormats(const std::vector<PIXELFORMATDESCRIPTOR>& formats);
// Back to the default list: double-buffered and single-buffered RGBA, 32 bits, depth 24, stencil 8.
void resetPixelFormats();

// The entries of a palette that CreatePalette made, and the palette selected into a DC.
std::vector<PALETTEENTRY> paletteEntries(HPALETTE palette);
HPALETTE selectedPalette(HDC dc);

// The descriptors a window's DCs were given: the last request of ChoosePixelFormat and the one
// SetPixelFormat kept with the format; all zero where there was no such call.
struct PixelFormatRequests {
    PIXELFORMATDESCRIPTOR chosen{};
    PIXELFORMATDESCRIPTOR set{};
};
PixelFormatRequests pixelFormatRequests(HWND hwnd);

// All of the above back to the start-up state.
void resetSystem();

} // namespace headless

// ==== Dialogs: acting in a modal dialog as a user would, and reading what it shows =============
// (platform/headless/headless_dialog.cpp)
//
// The actions queue what a view would report for the innermost running dialog; its modal loop
// runs them. They are meant for the idle callback, which runs while the dialog waits.

namespace headless {

// Called with the innermost dialog each time its loop has nothing left to do. When there is no
// callback, or it leaves nothing to do (1000 times in a row), the close box is pressed, so a
// dialog never hangs a test.
void onDialogIdle(std::function<void(HWND dialog)> callback);
// Views fail to appear while set: DialogBoxParamA then returns -1.
void failDialogViews(bool fail);
// The innermost running dialog; nullptr when none runs.
HWND activeDialog();

// Text typed into the focused control, one character at a time, or pasted over its selection.
void typeInDialog(const char* text);
void pasteInDialog(const char* text);
// Moves an edit's selection as the mouse or the arrow keys would.
void selectInDialog(int id, int start, int end);
// A click into a control (an edit takes the focus), a click and a double-click on it.
void focusDialogItem(int id);
void clickDialogItem(int id);
void doubleClickDialogItem(int id);
// A key pressed in the focused control: VK_TAB, VK_RETURN, VK_ESCAPE, VK_UP, VK_DOWN, VK_SPACE,
// VK_BACK, VK_DELETE.
void pressDialogKey(int vk, bool shift = false);
// A click on an up-down control's up or down arrow.
void clickDialogArrow(int id, bool up);
void pressDialogCloseBox();

// What the innermost dialog (or `dialog`) shows.
std::string dialogItemText(int id, HWND dialog = nullptr);
bool dialogItemChecked(int id, HWND dialog = nullptr);
struct DialogSelection {
    int start = 0;
    int end = 0;
};
DialogSelection dialogItemSelection(int id);
// The id of the control with the focus; 0 when none has it.
int dialogFocusId();
// The colours a static is painted in: `custom` when the dialog procedure chose them with
// WM_CTLCOLORSTATIC, else the defaults.
struct DialogColors {
    bool custom = false;
    COLORREF text = 0;
    COLORREF background = 0;
    COLORREF brush = 0;
};
DialogColors dialogItemColors(int id);
// A control's rectangle in dialog units, as laid out (an up-down aligned onto its buddy).
struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
DialogRect dialogItemRect(int id);
// The owner DialogBoxParamA gave the innermost dialog (or `dialog`): a window or a dialog;
// nullptr for none.
HWND dialogOwner(HWND dialog = nullptr);
// How many dialog views exist.
int dialogViewCount();
// No idle callback, views that appear.
void resetDialogs();

} // namespace headless

// ==== Windows, time and input (platform/headless/headless_backend.cpp, headless_testing.cpp) ====
//
// The headless backend has no display: its clock is virtual (a wait for the next timer moves it
// there at once), and input reaches the layer only when a test injects it. Injected events are
// handed to the core by the next PeekMessageA or GetMessageA, as a display's events would be.

namespace headless {

// Selects the headless backend and brings the windowing state back to its start: no windows,
// classes, timers or queued messages; the clock at its start, the screen 1280 x 720, the cursor at
// (0, 0). A test fixture calls it in SetUp. Programs that include this header start on the
// headless backend anyway (see below); one that sets another backend keeps it.
void useHeadlessBackend();

// The virtual clock, in GetTickCount's milliseconds; advance() moves it on without running
// anything.
uint32_t now();
void advance(uint32_t ms);

void setCursorPos(LONG x, LONG y);
// GetDC(NULL) + GetClipBox, and the screen a full-screen window covers.
void setScreenRect(RECT rect);

// Input for a layer window, handed to the core as a display's events are, so the core makes the
// messages: a key pressed or released with Alt held or not (no scan code); a mouse button, named
// by the message of its press or release (WM_LBUTTONDOWN, WM_RBUTTONUP, ...), at a client point
// with no other button held; motion to a client point, which also moves the cursor there.
void injectKey(HWND hwnd, WPARAM vk, bool alt = false);
void injectKeyUp(HWND hwnd, WPARAM vk, bool alt = false);
void injectButton(HWND hwnd, UINT message, int x, int y);
void injectMotion(HWND hwnd, int x, int y);
// The input focus comes to a layer window (`in`), out of the window that had it, or leaves the
// window for another application; the native foreground follows.
void injectFocus(HWND hwnd, bool in);
// The display resized a layer window, or asks for a part of it to be redrawn.
void injectResize(HWND hwnd, int width, int height);
void injectExpose(HWND hwnd);
// The display reports that a layer window can or cannot be seen: unmapped (or under an unmapped
// parent) or mapped again; wholly covered by other windows or not.
void injectViewable(HWND hwnd, bool viewable);
void injectObscured(HWND hwnd, bool fullyObscured);
// The display connection breaks.
void injectConnectionLost();

// A window of another process: IsWindow and GetClientRect see it, FindWindowA finds it by class
// and title, and a layer window may be its child (a preview).
HWND createForeignWindow(const char* className, const char* title, int width, int height);
// That process destroys the window, with every layer window inside it.
void destroyForeignWindow(HWND hwnd);
// That process resizes the window; the layer's children of it follow, covering it.
void resizeForeignWindow(HWND hwnd, int width, int height);

// What the backend mirrors of a layer window's native peer.
bool nativeWindowExists(HWND hwnd);
bool nativeVisible(HWND hwnd);
std::string nativeTitle(HWND hwnd);
bool cursorHiddenOver(HWND hwnd);
// The window the layer last brought to the foreground (SetForegroundWindow), if any.
HWND nativeForeground();

// What the layer holds of a window and its class, as GetWindowLong and GetClassLong read it.
struct WindowFacts {
    bool exists = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string className;
    HINSTANCE classInstance = nullptr;
    UINT classStyle = 0;
    HBRUSH classBrush = nullptr;
    HICON classIcon = nullptr;
    HCURSOR classCursor = nullptr;
};
WindowFacts windowFacts(HWND hwnd);
// The live timers of a window, in the order they were set.
struct TimerFacts {
    UINT_PTR id = 0;
    UINT intervalMs = 0;
};
std::vector<TimerFacts> timersOf(HWND hwnd);
// Called with the argument of every Sleep, before the clock moves on; none by default.
void onSleep(std::function<void(DWORD ms)> callback);

// The brush DefWindowProcA's WM_ERASEBKGND last erased a layer window with, and how often.
HBRUSH erasedWith(HWND hwnd);
int eraseCount(HWND hwnd);
// How often SwapBuffers reached the backend for a window.
int swapCount(HWND hwnd);

// Message loops for tests. Each translates and dispatches what it takes.
// Everything retrievable now, without moving the clock; stops before WM_QUIT, which stays queued.
// Returns how many messages ran.
int pumpQueued();
// The loop for `ms` of virtual time, the clock jumping from one due timer to the next; stops early
// before WM_QUIT. Returns how many messages ran.
int runFor(uint32_t ms);
// The loop until WM_QUIT (taken, its exit code stored) or until `maxMs` have passed: true for
// WM_QUIT.
bool runUntilQuit(uint32_t maxMs, int* exitCode = nullptr);

// Selects the headless backend unless another one was set first.
bool selectByDefault();
inline const bool headlessSelectedByDefault = selectByDefault();

} // namespace headless
