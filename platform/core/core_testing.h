// Test-only setters and read-backs of the core's state, for the headless backend's control surface
// (platform/testing.h) and the resets of the layer suite's X11 run: no other backend and no
// program code includes this header. Each section names the core file that implements it.
#pragma once

#include "platform/core/backend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace core {

// ==== Windows, queue and timers (window_table.cpp, timers.cpp, paint.cpp) ========================

// Forgets every window, class, queued message, deferred event and timer without a message, and
// the cursor, activation and focus state.
void resetWindowing();
// Milliseconds until the next timer of any window or of the thread is due (0 when one is due); -1
// when there is none.
int msUntilAnyTimer(uint64_t now);
struct TimerInfo {
    UINT_PTR id;
    UINT interval; // in milliseconds, after SetTimer's clamping
};
// The live timers of a window (nullptr: the thread's), in the order they were set.
std::vector<TimerInfo> windowTimers(HWND hwnd);
// What the program asked for of a layer window: its styles and its class's fields.
struct WindowRecord {
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string className;
    HINSTANCE classInstance = nullptr;
    UINT classStyle = 0;
    HBRUSH classBrush = nullptr;
    HICON classIcon = nullptr;
    HCURSOR classCursor = nullptr;
};
// False for a window that is not the layer's.
bool windowRecord(HWND hwnd, WindowRecord* out);
// The brush DefWindowProcA's WM_ERASEBKGND last erased a layer window with, and how often it
// erased; nullptr and 0 for a window that is not the layer's.
HBRUSH erasedWith(HWND hwnd);
int eraseCount(HWND hwnd);

// ==== Dialogs (dialog_manager.cpp) ===============================================================

// The innermost running dialog; nullptr when none runs.
const DialogModel* innermostDialog();
// The running dialog with this handle, or with this view; nullptr for none.
const DialogModel* findDialogModel(HWND dialog);
const DialogModel* findDialogModelByView(NativeId view);
// True when the dialog with this view runs, was not ended and has no report waiting to be run:
// its modal loop has nothing to do.
bool dialogIdle(NativeId view);

// ==== System information (system_info.cpp) =======================================================

// Replaces GetCommandLineA's text outright.
void setRawCommandLine(const char* line);
// The platform id that GetVersionExA reports; VER_PLATFORM_WIN32_NT unless set otherwise.
void setPlatformId(DWORD id);
// The state that SPI_SETSCREENSAVERRUNNING last recorded, and how often it was set.
bool screenSaverRunning();
int screenSaverRunningCalls();
// Back to the start-up state: NT, no recorded saver state, the process's own command line.
void resetSystemInfo();

// ==== Modules (modules.cpp) ======================================================================

struct ModuleExport {
    std::string name;
    FARPROC address;
};

// Adds an in-process module that LoadLibraryA finds by name (case-insensitive); it replaces a
// module of the same name. `loaded` makes it count as loaded once already (GetModuleHandleA finds
// it without a LoadLibraryA).
HMODULE registerModule(const char* name, std::vector<ModuleExport> exports, bool loaded);
// Removes every registered module; their handles become invalid.
void clearModules();
// How often a registered module is loaded; -1 when no such module is registered.
int moduleRefCount(const char* name);

// ==== Device contexts and GDI objects (gdi_dc.cpp, gdi_objects.cpp) ==============================

// The entries of a logical palette; empty for an unknown handle.
std::vector<PALETTEENTRY> paletteEntries(HPALETTE palette);
// The palette selected into a device context (the stock default palette at first); NULL for an
// invalid device context.
HPALETTE selectedPalette(HDC dc);
// Frees every created GDI object and device context and forgets every pixel format; the system
// colours go back to their defaults until the backend's theme is asked again.
void resetGraphics();
// The descriptors a window's DCs were given: the last ChoosePixelFormat request and the logical
// format of SetPixelFormat; all zero where there was no such call.
struct PixelFormatRequests {
    PIXELFORMATDESCRIPTOR chosen{};
    PIXELFORMATDESCRIPTOR set{};
};
PixelFormatRequests pixelFormatRequests(HWND hwnd);

} // namespace core
