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
// How many dialog views exist.
int dialogViewCount();
// No idle callback, views that appear.
void resetDialogs();

} // namespace headless
