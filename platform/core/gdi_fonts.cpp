// Fonts: CreateFontA, the stock system font, and what a DC's font asks the backend for. A font is
// only its description here; the backend matches it with one of its own when glyphs are wanted
// (wglUseFontBitmaps), as Windows' font mapper picks the nearest physical font.
#include "platform/core/system_internal.h"

#include <algorithm>
#include <map>
#include <memory>

namespace core {
namespace {

struct Font {
    FontRequest request;
};

// SYSTEM_FONT: every DC's font until SelectObject; Windows' is a bold 16-pixel face.
Font& stockSystemFont() {
    static Font f{{16, FW_BOLD, false, false, ""}};
    return f;
}

std::map<HFONT, std::unique_ptr<Font>>& fonts() {
    static std::map<HFONT, std::unique_ptr<Font>> m;
    return m;
}

const Font* findFont(HFONT handle) {
    if (handle == systemFont()) {
        return &stockSystemFont();
    }
    auto it = fonts().find(handle);
    return it != fonts().end() ? it->second.get() : nullptr;
}

} // namespace

HFONT systemFont() {
    return reinterpret_cast<HFONT>(&stockSystemFont());
}

bool isFont(HGDIOBJ object) {
    return findFont(static_cast<HFONT>(object)) != nullptr;
}

bool fontRequest(HFONT font, FontRequest* out) {
    const Font* f = findFont(font);
    if (f == nullptr) {
        return false;
    }
    *out = f->request;
    return true;
}

bool deleteFont(HGDIOBJ object) {
    const auto font = static_cast<HFONT>(object);
    auto it = fonts().find(font);
    if (it == fonts().end()) {
        return false;
    }
    // A DC that still holds the font falls back to the system font instead of dangling.
    fontDeleted(font);
    fonts().erase(it);
    return true;
}

void resetFonts() {
    fonts().clear();
}

} // namespace core

using namespace core;

HFONT CreateFontA(int height, int /*width*/, int /*escapement*/, int /*orientation*/, int weight,
                  DWORD italic, DWORD /*underline*/, DWORD /*strikeOut*/, DWORD /*charSet*/,
                  DWORD /*outPrecision*/, DWORD /*clipPrecision*/, DWORD /*quality*/,
                  DWORD pitchAndFamily, LPCSTR face) {
    // Win32 takes the magnitude of a height beyond the 16-bit range as it comes; no caller
    // needs more than a screen's height.
    constexpr int largestHeight = 1 << 15;
    if (height < -largestHeight || height > largestHeight) {
        return nullptr;
    }
    constexpr DWORD pitchMask = 0x03;
    constexpr DWORD familyMask = 0xF0;
    auto f = std::make_unique<Font>();
    f->request.height = height;
    // Weight 0 is FW_DONTCARE, which Windows maps to normal; the rest is clamped to FW_* values.
    f->request.weight = weight <= 0 ? FW_NORMAL : std::min(weight, 1000);
    f->request.italic = italic != 0;
    f->request.fixedPitch =
        (pitchAndFamily & pitchMask) == FIXED_PITCH || (pitchAndFamily & familyMask) == FF_MODERN;
    f->request.face = face != nullptr ? face : "";
    HFONT handle = reinterpret_cast<HFONT>(f.get());
    fonts()[handle] = std::move(f);
    return handle;
}
