// Internal declarations of the layer's GDI, WGL, module and system-information code, for the rest
// of core/. Backends see backend.h (setCommandLine is there) and the headless backend also
// core_testing.h (the test-only setters and read-backs); program code never includes this header.
#pragma once

#include "platform/core/backend.h"

#include <string>
#include <vector>

namespace core {

// ==== Modules ====================================================================================

// The executable's own module: GetModuleHandleA(NULL).
HMODULE executableModule();

// ==== Device contexts and GDI objects ============================================================

// Forgets a window's device context and pixel format; the window code calls it when it destroys a
// window, so that a later window with the same handle starts afresh.
void releaseWindowGraphics(HWND hwnd);
// The text and background colours set on a device context; false for an invalid one.
bool dcColors(HDC dc, COLORREF* text, COLORREF* background);
// The colour of a stock or system-colour brush; false for the hollow brush or an unknown handle.
bool brushColor(HBRUSH brush, COLORREF* color);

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
// Records a ChoosePixelFormat request for the window's read-back (core_testing.h).
void noteChooseRequest(HWND hwnd, const PIXELFORMATDESCRIPTOR& request);
// Deletes every GL context; the current one is released first.
void resetContexts();
// True while a context that wglCreateContext made is current.
bool contextCurrent();

// ==== Fonts, between the GDI and WGL files ======================================================

// The stock SYSTEM_FONT, every DC's font until SelectObject.
HFONT systemFont();
// True for the system font and for fonts that CreateFontA made and DeleteObject did not free yet.
bool isFont(HGDIOBJ object);
// The description a font was made with; false for anything that is no font.
bool fontRequest(HFONT font, FontRequest* out);
// Frees a font that CreateFontA made (DCs holding it get the system font back); false for
// anything else.
bool deleteFont(HGDIOBJ object);
// Every DC that holds this font gets the system font back.
void fontDeleted(HFONT font);
// The font selected into a DC; nullptr for an invalid DC.
HFONT selectedFont(HDC dc);
// Frees every created font.
void resetFonts();

} // namespace core
