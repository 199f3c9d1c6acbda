// GDI objects: stock brushes, the system font and the default palette, system colours and their
// brushes, logical palettes, DeleteObject.
//
// Handles are addresses of objects owned here. Every call looks a handle up before using it, so a
// stale or foreign handle fails instead of being dereferenced.
#include "platform/core/backend.h"
#include "platform/core/core_testing.h"
#include "platform/core/system_internal.h"

#include <array>
#include <map>
#include <memory>
#include <span>

namespace core {
namespace {

// Win32's values; not in win32.h because program code does not use them.
constexpr int ltGrayBrush = 1;
constexpr int grayBrush = 2;
constexpr int dkGrayBrush = 3;
constexpr int systemFontIndex = 13;
constexpr int defaultPaletteIndex = 15;
constexpr int colorGrayText = 17;

struct Brush {
    COLORREF color;
    bool hollow;
};

struct Palette {
    std::vector<PALETTEENTRY> entries;
};

// A brush that Win32 hands out by index: a stock object or a system colour's brush.
struct IndexedBrush {
    int index;
    Brush brush;
};

std::array<IndexedBrush, 6>& stockBrushes() {
    static std::array<IndexedBrush, 6> brushes = {{
        {WHITE_BRUSH, {RGB(255, 255, 255), false}},
        {ltGrayBrush, {RGB(192, 192, 192), false}},
        {grayBrush, {RGB(128, 128, 128), false}},
        {dkGrayBrush, {RGB(64, 64, 64), false}},
        {BLACK_BRUSH, {RGB(0, 0, 0), false}},
        {NULL_BRUSH, {0, true}},
    }};
    return brushes;
}

using SysColors = std::array<IndexedBrush, 5>;

// Windows 10's default colours for the system colours that the program and dialogs use.
constexpr SysColors defaultSysColors = {{
    {COLOR_WINDOW, {RGB(255, 255, 255), false}},
    {COLOR_WINDOWTEXT, {RGB(0, 0, 0), false}},
    {COLOR_BTNFACE, {RGB(240, 240, 240), false}},
    {COLOR_BTNTEXT, {RGB(0, 0, 0), false}},
    {colorGrayText, {RGB(109, 109, 109), false}},
}};

SysColors& sysColors() {
    static SysColors colors = defaultSysColors;
    return colors;
}

bool themeAsked = false;

// The system colours once the backend's theme, if it follows one, has replaced the defaults. It is
// asked only here, when a colour is wanted, so that a saver never loads the dialogs' toolkit.
SysColors& themedSysColors() {
    SysColors& c = sysColors();
    ThemeColors theme;
    if (!themeAsked && backendSelected()) {
        themeAsked = true;
        if (backend().themeColors != nullptr && backend().themeColors(&theme)) {
            for (IndexedBrush& b : c) {
                b.brush.color = b.index == COLOR_WINDOW       ? theme.fieldBackground
                                : b.index == COLOR_WINDOWTEXT ? theme.fieldText
                                : b.index == COLOR_BTNFACE    ? theme.dialogBackground
                                : b.index == COLOR_BTNTEXT    ? theme.dialogText
                                                              : theme.disabledText;
            }
        }
    }
    return c;
}

// The 20 static colours of Win32's default palette.
Palette& stockPalette() {
    static Palette p = {{
        {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
        {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
        {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
        {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
        {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
    }};
    return p;
}

std::map<HPALETTE, std::unique_ptr<Palette>>& palettes() {
    static std::map<HPALETTE, std::unique_ptr<Palette>> m;
    return m;
}

// The brush of that index in the table, or nullptr.
Brush* brushAt(std::span<IndexedBrush> brushes, int index) {
    for (IndexedBrush& b : brushes) {
        if (b.index == index) {
            return &b.brush;
        }
    }
    return nullptr;
}

const Brush* findBrush(HBRUSH handle) {
    for (std::span<IndexedBrush> brushes :
         {std::span<IndexedBrush>(stockBrushes()), std::span<IndexedBrush>(sysColors())}) {
        for (IndexedBrush& b : brushes) {
            if (reinterpret_cast<HBRUSH>(&b.brush) == handle) {
                return &b.brush;
            }
        }
    }
    return nullptr;
}

const Palette* findPalette(HPALETTE handle) {
    if (handle == defaultPalette()) {
        return &stockPalette();
    }
    auto it = palettes().find(handle);
    return it != palettes().end() ? it->second.get() : nullptr;
}

} // namespace

HPALETTE defaultPalette() {
    return reinterpret_cast<HPALETTE>(&stockPalette());
}

bool isPalette(HPALETTE palette) {
    return findPalette(palette) != nullptr;
}

UINT paletteSize(HPALETTE palette) {
    const Palette* p = findPalette(palette);
    return p != nullptr ? static_cast<UINT>(p->entries.size()) : 0;
}

std::vector<PALETTEENTRY> paletteEntries(HPALETTE palette) {
    const Palette* p = findPalette(palette);
    return p != nullptr ? p->entries : std::vector<PALETTEENTRY>();
}

bool brushColor(HBRUSH brush, COLORREF* color) {
    const Brush* b = findBrush(brush);
    if (b == nullptr || b->hollow) {
        return false;
    }
    *color = b->color;
    return true;
}

void resetPalettes() {
    palettes().clear();
}

void resetSysColors() {
    sysColors() = defaultSysColors;
    themeAsked = false;
}

} // namespace core

using namespace core;

HGDIOBJ GetStockObject(int object) {
    if (object == defaultPaletteIndex) {
        return defaultPalette();
    }
    if (object == systemFontIndex) {
        return systemFont();
    }
    return brushAt(stockBrushes(), object);
}

BOOL DeleteObject(HGDIOBJ object) {
    HPALETTE palette = static_cast<HPALETTE>(object);
    auto it = palettes().find(palette);
    if (it != palettes().end()) {
        // A DC that still holds the palette falls back to the default one instead of dangling.
        paletteDeleted(palette);
        palettes().erase(it);
        return TRUE;
    }
    if (deleteFont(object)) {
        return TRUE;
    }
    // Stock objects and system-colour brushes are never freed; deleting them is harmless.
    if (object == defaultPalette() || object == systemFont() ||
        findBrush(static_cast<HBRUSH>(object)) != nullptr) {
        return TRUE;
    }
    return FALSE;
}

DWORD GetSysColor(int index) {
    const Brush* b = brushAt(themedSysColors(), index);
    return b != nullptr ? b->color : 0;
}

HBRUSH GetSysColorBrush(int index) {
    return reinterpret_cast<HBRUSH>(brushAt(themedSysColors(), index));
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    constexpr WORD paletteVersion = 0x300;
    if (palette == nullptr || palette->palVersion != paletteVersion ||
        palette->palNumEntries == 0) {
        return nullptr;
    }
    auto p = std::make_unique<Palette>();
    // The entries run on past the declared one-element array, as Win32 callers allocate them.
    const PALETTEENTRY* entries = palette->palPalEntry;
    p->entries.assign(entries, entries + palette->palNumEntries);
    HPALETTE handle = reinterpret_cast<HPALETTE>(p.get());
    palettes()[handle] = std::move(p);
    return handle;
}
