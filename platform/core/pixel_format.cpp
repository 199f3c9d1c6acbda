// Pixel formats: ChoosePixelFormat, SetPixelFormat, GetPixelFormat and DescribePixelFormat over the
// formats that the backend reports.
//
// The format belongs to the window, as on Win32: it is set once, and every DC of the window sees
// it.
#include "platform/core/system_internal.h"

#include "platform/core/backend.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace core {
namespace {

// Win32's values; not in win32.h because program code does not use them.
constexpr DWORD doubleBufferDontCare = 0x40000000;
constexpr DWORD stereoDontCare = 0x80000000;

// More than any backend offers; formats past this are not reachable.
constexpr int maxFormats = 64;

struct Formats {
    std::array<PIXELFORMATDESCRIPTOR, maxFormats> list{};
    int count = 0;
};

Formats queryFormats() {
    Formats f;
    f.count = std::clamp(backend().pixelFormats(f.list.data(), maxFormats), 0, maxFormats);
    return f;
}

// How far a field misses the request: first any shortfall, then any excess, so that a format with
// at least what was asked for and the least waste wins.
struct Miss {
    int shortfall;
    int excess;
    auto operator<=>(const Miss&) const = default;
};

Miss miss(int wanted, int have) {
    return {std::max(0, wanted - have), std::max(0, have - wanted)};
}

// The ranking of a candidate, compared field by field; a smaller key is a better match.
struct Rank {
    int doubleBuffer;
    int stereo;
    Miss color;
    Miss alpha;
    Miss depth;
    Miss stencil;
    Miss accum;
    Miss aux;
    auto operator<=>(const Rank&) const = default;
};

bool acceptable(const PIXELFORMATDESCRIPTOR& want, const PIXELFORMATDESCRIPTOR& have) {
    constexpr DWORD required =
        PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
    DWORD needed = want.dwFlags & required;
    return have.iPixelType == want.iPixelType && (have.dwFlags & needed) == needed;
}

Rank rank(const PIXELFORMATDESCRIPTOR& want, const PIXELFORMATDESCRIPTOR& have) {
    auto differs = [&](DWORD flag, DWORD dontCare) {
        if ((want.dwFlags & dontCare) != 0) {
            return 0;
        }
        return ((want.dwFlags ^ have.dwFlags) & flag) != 0 ? 1 : 0;
    };
    Rank r{};
    r.doubleBuffer = differs(PFD_DOUBLEBUFFER, doubleBufferDontCare);
    r.stereo = differs(PFD_STEREO, stereoDontCare);
    r.color = miss(want.cColorBits, have.cColorBits);
    r.alpha = miss(want.cAlphaBits, have.cAlphaBits);
    if ((want.dwFlags & PFD_DEPTH_DONTCARE) == 0) {
        r.depth = miss(want.cDepthBits, have.cDepthBits);
    }
    r.stencil = miss(want.cStencilBits, have.cStencilBits);
    r.accum = miss(want.cAccumBits, have.cAccumBits);
    r.aux = miss(want.cAuxBuffers, have.cAuxBuffers);
    return r;
}

// The window of a DC that can carry a pixel format; the screen DC cannot.
HWND formatWindow(HDC dc) {
    HWND window = nullptr;
    return dcWindow(dc, &window) ? window : nullptr;
}

} // namespace

PIXELFORMATDESCRIPTOR windowGlFormat(int red, int green, int blue, int alpha, int depth,
                                     int stencil) {
    PIXELFORMATDESCRIPTOR f{};
    f.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    f.nVersion = 1;
    f.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    f.iPixelType = PFD_TYPE_RGBA;
    f.cRedBits = static_cast<BYTE>(red);
    f.cGreenBits = static_cast<BYTE>(green);
    f.cBlueBits = static_cast<BYTE>(blue);
    f.cColorBits = static_cast<BYTE>(red + green + blue);
    f.cBlueShift = 0;
    f.cGreenShift = static_cast<BYTE>(blue);
    f.cRedShift = static_cast<BYTE>(blue + green);
    f.cAlphaBits = static_cast<BYTE>(alpha);
    f.cAlphaShift = static_cast<BYTE>(alpha > 0 ? red + green + blue : 0);
    f.cDepthBits = static_cast<BYTE>(depth);
    f.cStencilBits = static_cast<BYTE>(stencil);
    f.iLayerType = PFD_MAIN_PLANE;
    return f;
}

} // namespace core

using namespace core;

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
    HWND window = nullptr;
    if (pfd == nullptr || !dcWindow(dc, &window)) {
        return 0;
    }
    if (window != nullptr) {
        noteChooseRequest(window, *pfd);
    }
    Formats formats = queryFormats();
    int best = 0;
    Rank bestRank{};
    for (int i = 0; i < formats.count; ++i) {
        const PIXELFORMATDESCRIPTOR& have = formats.list[static_cast<size_t>(i)];
        if (!acceptable(*pfd, have)) {
            continue;
        }
        Rank r = rank(*pfd, have);
        if (best == 0 || r < bestRank) {
            best = i + 1;
            bestRank = r;
        }
    }
    return best;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd) {
    HWND window = formatWindow(dc);
    if (window == nullptr || format < 1 || format > queryFormats().count) {
        return FALSE;
    }
    int current = windowPixelFormat(window);
    if (current != 0) {
        // A window's format is fixed once set: setting the same one again is allowed.
        return current == format ? TRUE : FALSE;
    }
    setWindowPixelFormat(window, format, pfd);
    return TRUE;
}

int GetPixelFormat(HDC dc) {
    HWND window = formatWindow(dc);
    return window != nullptr ? windowPixelFormat(window) : 0;
}

int DescribePixelFormat(HDC dc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR pfd) {
    HWND window = nullptr;
    if (!dcWindow(dc, &window)) {
        return 0;
    }
    Formats formats = queryFormats();
    if (pfd == nullptr) {
        return formats.count;
    }
    if (format < 1 || format > formats.count) {
        return 0;
    }
    size_t size = std::min<size_t>(bytes, sizeof(PIXELFORMATDESCRIPTOR));
    std::memcpy(pfd, &formats.list[static_cast<size_t>(format - 1)], size);
    return formats.count;
}
