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
