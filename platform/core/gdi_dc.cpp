// Device contexts: GetDC, ReleaseDC, GetClipBox, SetTextColor, SetBkColor, SelectObject (for
// fonts), SelectPalette and RealizePalette; and each window's pixel format, which lives with its
// DC state.
//
// A window of a CS_OWNDC class has one private DC from its creation to its destruction, and the DC
// keeps its palette and colours across GetDC and ReleaseDC. Every other GetDC makes a common DC
// with default attributes that ReleaseDC frees. GetDC(NULL) is a DC of the whole screen.
#include "platform/core/core_testing.h"
#include "platform/core/system_internal.h"

#include "platform/core/backend.h"
#include "platform/core/window_internal.h"

#include <map>
#include <memory>
#include <utility>

namespace core {
namespace {

// GetClipBox results and the failure value of the colour and palette calls.
constexpr int regionError = 0;
constexpr int nullRegion = 1;
constexpr int simpleRegion = 2;
constexpr COLORREF invalidColor = 0xFFFFFFFF;
constexpr UINT gdiError = 0xFFFFFFFF;

struct Dc {
    HWND window = nullptr; // nullptr: the screen
    bool own = false;
    HPALETTE palette = nullptr;
    HFONT font = nullptr;
    COLORREF text = RGB(0, 0, 0);
    COLORREF background = RGB(255, 255, 255);
};

struct WindowGraphics {
    int pixelFormat = 0;
    HDC ownDc = nullptr;
    // What the program last asked ChoosePixelFormat for, and the logical format that
    // SetPixelFormat keeps with the window's format, as Win32 keeps it for metafiles.
    PixelFormatRequests requests;
};

struct DcTable {
    std::map<HDC, std::unique_ptr<Dc>> dcs;
    std::map<HWND, WindowGraphics> windows;
};

DcTable& table() {
    static DcTable t;
    return t;
}

Dc* findDc(HDC handle) {
    auto it = table().dcs.find(handle);
    return it != table().dcs.end() ? it->second.get() : nullptr;
}

// True for a layer window of a CS_OWNDC class; foreign windows have common DCs only.
bool hasOwnDc(HWND hwnd) {
    const Window* w = findWindow(hwnd);
    return w != nullptr && w->cls != nullptr && (w->cls->style & CS_OWNDC) != 0;
}

HDC makeDc(HWND window, bool own) {
    auto dc = std::make_unique<Dc>();
    dc->window = window;
    dc->own = own;
    dc->palette = defaultPalette();
    dc->font = systemFont();
    HDC handle = reinterpret_cast<HDC>(dc.get());
    table().dcs[handle] = std::move(dc);
    return handle;
}

// Sets one of the DC's colours and returns the one it replaces.
COLORREF replaceColor(HDC dc, COLORREF Dc::*member, COLORREF color) {
    Dc* d = findDc(dc);
    if (d == nullptr) {
        return invalidColor;
    }
    return std::exchange(d->*member, color);
}

} // namespace

bool dcWindow(HDC dc, HWND* window) {
    Dc* d = findDc(dc);
    if (d == nullptr) {
        return false;
    }
    *window = d->window;
    return true;
}

int windowPixelFormat(HWND hwnd) {
    auto it = table().windows.find(hwnd);
    return it != table().windows.end() ? it->second.pixelFormat : 0;
}

void setWindowPixelFormat(HWND hwnd, int format, const PIXELFORMATDESCRIPTOR* logical) {
    WindowGraphics& g = table().windows[hwnd];
    g.pixelFormat = format;
    if (logical != nullptr) {
        g.requests.set = *logical;
    }
}

void noteChooseRequest(HWND hwnd, const PIXELFORMATDESCRIPTOR& request) {
    table().windows[hwnd].requests.chosen = request;
}

PixelFormatRequests pixelFormatRequests(HWND hwnd) {
    auto it = table().windows.find(hwnd);
    return it != table().windows.end() ? it->second.requests : PixelFormatRequests();
}

void releaseWindowGraphics(HWND hwnd) {
    DcTable& t = table();
    std::erase_if(t.dcs, [hwnd](const auto& entry) { return entry.second->window == hwnd; });
    t.windows.erase(hwnd);
}

bool dcColors(HDC dc, COLORREF* text, COLORREF* background) {
    Dc* d = findDc(dc);
    if (d == nullptr) {
        return false;
    }
    *text = d->text;
    *background = d->background;
    return true;
}

HPALETTE selectedPalette(HDC dc) {
    Dc* d = findDc(dc);
    return d != nullptr ? d->palette : nullptr;
}

void paletteDeleted(HPALETTE palette) {
    for (auto& [handle, dc] : table().dcs) {
        if (dc->palette == palette) {
            dc->palette = defaultPalette();
        }
    }
}

HFONT selectedFont(HDC dc) {
    Dc* d = findDc(dc);
    return d != nullptr ? d->font : nullptr;
}

void fontDeleted(HFONT font) {
    for (auto& [handle, dc] : table().dcs) {
        if (dc->font == font) {
            dc->font = systemFont();
        }
    }
}

void resetGraphics() {
    resetContexts();
    table().dcs.clear();
    table().windows.clear();
    resetPalettes();
    resetFonts();
    resetSysColors();
}

} // namespace core

using namespace core;

HDC GetDC(HWND hwnd) {
    if (hwnd == nullptr) {
        return makeDc(nullptr, false);
    }
    if (!IsWindow(hwnd)) {
        return nullptr;
    }
    if (!hasOwnDc(hwnd)) {
        return makeDc(hwnd, false);
    }
    WindowGraphics& w = table().windows[hwnd];
    if (w.ownDc == nullptr) {
        w.ownDc = makeDc(hwnd, true);
    }
    return w.ownDc;
}

int ReleaseDC(HWND hwnd, HDC dc) {
    Dc* d = findDc(dc);
    if (d == nullptr || d->window != hwnd) {
        return 0;
    }
    // A private DC stays with its window until the window is destroyed.
    if (!d->own) {
        table().dcs.erase(dc);
    }
    return 1;
}

int GetClipBox(HDC dc, LPRECT rect) {
    Dc* d = findDc(dc);
    if (d == nullptr || rect == nullptr) {
        return regionError;
    }
    if (d->window == nullptr) {
        *rect = backend().screenRect();
    } else if (!GetClientRect(d->window, rect)) {
        return regionError;
    }
    bool empty = rect->right <= rect->left || rect->bottom <= rect->top;
    return empty ? nullRegion : simpleRegion;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    return replaceColor(dc, &Dc::text, color);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    return replaceColor(dc, &Dc::background, color);
}

// Fonts are the only objects that program code selects; anything else fails with NULL, as a
// palette does on Win32 (SelectPalette takes those).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    Dc* d = findDc(dc);
    if (d == nullptr || !isFont(object)) {
        return nullptr;
    }
    return std::exchange(d->font, static_cast<HFONT>(object));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL /*forceBackground*/) {
    Dc* d = findDc(dc);
    if (d == nullptr || !isPalette(palette)) {
        return nullptr;
    }
    HPALETTE previous = d->palette;
    d->palette = palette;
    return previous;
}

UINT RealizePalette(HDC dc) {
    Dc* d = findDc(dc);
    if (d == nullptr) {
        return gdiError;
    }
    // The default palette's colours are the system's own: realizing it maps nothing new.
    return d->palette == defaultPalette() ? 0 : paletteSize(d->palette);
}
