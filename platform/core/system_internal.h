// Internal declarations of the layer's GDI, WGL, module and system-information code, for the rest
// of core/ and for the backends. Program code never includes this header.
#pragma once

#include "platform/win32.h"

#include <string>
#include <vector>

namespace core {

// ==== Command line and system information ========================================================

// Builds GetCommandLineA's text from main()'s arguments: joined with blanks, the program name in
// double quotes when it is empty or holds a blank or control character.
void setCommandLine(int argc, char** argv);
// Replaces GetCommandLineA's text outright.
void setRawCommandLine(const char* line);
// The platform id that GetVersionExA reports; VER_PLATFORM_WIN32_NT unless set otherwise.
void setPlatformId(DWORD id);
// The state that SPI_SETSCREENSAVERRUNNING last recorded, and how often it was set.
bool screenSaverRunning();
int screenSaverRunningCalls();
// Back to the start-up state: NT, no recorded saver state, the process's own command line.
void resetSystemInfo();

// ==== Modules ====================================================================================

struct ModuleExport {
    std::string name;
    FARPROC address;
};

// The executable's own module: GetModuleHandleA(NULL).
HMODULE executableModule();
// Adds an in-process module that LoadLibraryA finds by name (case-insensitive); it replaces a
// module of the same name. `loaded` makes it count as loaded once already (GetModuleHandleA finds
// it without a LoadLibraryA).
HMODULE registerModule(const char* name, std::vector<ModuleExport> exports, bool loaded);
// Removes every registered module; their handles become invalid.
void clearModules();
// How often a registered module is loaded; -1 when no such module is registered.
int moduleRefCount(const char* name);

// ==== Device contexts and GDI objects ============================================================

// Forgets a window's device context and pixel format; the window code calls it when it destroys a
// window, so that a later window with the same handle starts afresh.
void releaseWindowGraphics(HWND hwnd);
// The text and background colours set on a device context; false for an invalid one.
bool dcColors(HDC dc, COLORREF* text, COLORREF* background);
// The colour of a stock or system-colour brush; false for the hollow brush or an unknown handle.
bool brushColor(HBRUSH brush, COLORREF* color);
// The entries of a logical palette; empty for an unknown handle.
std::vector<PALETTEENTRY> paletteEntries(HPALETTE palette);
// The palette selected into a device context (the stock default palette at first); NULL for an
// invalid device context.
HPALETTE selectedPalette(HDC dc);
// Frees every created GDI object and device context and forgets every pixel format; the system
// colours go back to their defaults until the backend's theme is asked again.
void resetGraphics();

// ==== Between the GDI and WGL files ==============================================================

// The stock default palette, every DC's palette until SelectPalette.
HPALETTE defaultPalette();
// True for the default palette and for palettes that CreatePalette made and DeleteObject did not
// free yet.
bool isPalette(HPALETTE palette);
// The number of entries of a palette; 0 for an unknown handle.
UINT paletteSize(HPALETTE palette);
// Every DC that holds this palette gets the default palette back (DeleteObject).
void paletteDeleted(HPALETTE palette);
// Frees every created palette.
void resetPalettes();
// Windows' default system colours again; the next GetSysColor asks the backend's theme anew.
void resetSysColors();
// The window of a live device context (nullptr for the screen DC); false for anything else.
bool dcWindow(HDC dc, HWND* window);
// A window's pixel format, 0 while none is set.
int windowPixelFormat(HWND hwnd);
// Sets it, keeping the logical format it was set with (when given).
void setWindowPixelFormat(HWND hwnd, int format, const PIXELFORMATDESCRIPTOR* logical);
// The descriptors a window's DCs were given: the last ChoosePixelFormat request and the logical
// format of SetPixelFormat; all zero where there was no such call.
struct PixelFormatRequests {
    PIXELFORMATDESCRIPTOR chosen{};
    PIXELFORMATDESCRIPTOR set{};
};
void noteChooseRequest(HWND hwnd, const PIXELFORMATDESCRIPTOR& request);
PixelFormatRequests pixelFormatRequests(HWND hwnd);
// Deletes every GL context; the current one is released first.
void resetContexts();
// The native id of a window, which is its handle's value.
inline uint32_t nativeIdOf(HWND hwnd) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
}

} // namespace core
