#include "host/gl_window.h"

#include "config/settings_store.h"
#include "host/dismissal.h"
#include "host/host_state.h"
#include "platform/gl.h"
#include "render/frame.h"
#include "render/frame_rate.h"
#include "render/scene_setup.h"

#include <cstdlib>

// Every field not set here is 0.
const PIXELFORMATDESCRIPTOR pixelFormatRequest = [] {
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = 40;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DEPTH_DONTCARE;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    return pfd;
}();

namespace {

// The frame rate's text: a bold fixed-pitch face, this many pixels from baseline to cap.
constexpr int frameRateFontPixels = 14;

// One channel of a palette entry: the index's bits of that channel spread over 0..255.
BYTE paletteLevel(uint32_t index, BYTE bits, BYTE shift) {
    if (bits == 0 || bits > 31 || shift > 31) {
        return 0;
    }
    const uint32_t mask = (1u << bits) - 1u;
    return static_cast<BYTE>(static_cast<double>((index >> shift) & mask) * 255.0 /
                             static_cast<double>(mask));
}

// The frame rate's glyphs, one display list for each character it may show, in its own font.
void startFrameRate() {
    hostState.frameRateFont =
        CreateFontA(-frameRateFontPixels, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                    FIXED_PITCH | FF_MODERN, nullptr);
    const HGDIOBJ previous = SelectObject(hostState.glDC, hostState.frameRateFont);
    hostState.frameRateLists = glGenLists(frameRateCharCount);
    wglUseFontBitmapsA(hostState.glDC, frameRateFirstChar, frameRateCharCount,
                       hostState.frameRateLists);
    SelectObject(hostState.glDC, previous);
}

// GL_MAX_RENDERBUFFER_SIZE, of GL 3.0 and the framebuffer objects; the GL 1.1 headers lack it.
constexpr GLenum maxRenderbufferSize = 0x84E8;

// The smaller of two limits, either of which may be unknown (0 or less).
int32_t tighter(GLint a, GLint b) {
    if (a <= 0 || b <= 0) {
        return a > 0 ? a : b > 0 ? b : 0;
    }
    return a < b ? a : b;
}

// The GL window's limit: the largest viewport and renderbuffer of the current context. A driver
// asked to draw into a window beyond them may crash (Mesa's does, a preview's parent grown to
// 32705 pixels wide). A context without renderbuffers leaves that value alone and records an
// error, which is cleared.
void readGlWindowLimit() {
    GLint viewport[2] = {0, 0};
    GLint renderbuffer = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(maxRenderbufferSize, &renderbuffer);
    while (glGetError() != GL_NO_ERROR) {
    }
    hostState.glWindowLimit = {tighter(viewport[0], renderbuffer),
                               tighter(viewport[1], renderbuffer)};
}

// Fits the view to a new client size. A size beyond the GL window's limit is cut down to it
// instead: the window keeps its place at the origin and the scene fills what it can, while the
// parent's black shows in the rest.
void resize(HWND hwnd, int width, int height) {
    const WindowSize limit = hostState.glWindowLimit;
    const int fitWidth = limit.width > 0 && width > limit.width ? limit.width : width;
    const int fitHeight = limit.height > 0 && height > limit.height ? limit.height : height;
    if (fitWidth != width || fitHeight != height) {
        MoveWindow(hwnd, 0, 0, fitWidth, fitHeight, FALSE);
        return;
    }
    resizeView(width, height);
}

void createView(HWND hwnd) {
    hostState.glDC = GetDC(hwnd);
    const int format = ChoosePixelFormat(hostState.glDC, &pixelFormatRequest);
    SetPixelFormat(hostState.glDC, format, &pixelFormatRequest);
    setupPalette();
    hostState.glContext = wglCreateContext(hostState.glDC);
    wglMakeCurrent(hostState.glDC, hostState.glContext);
    readGlWindowLimit();
    setupScene();
    if (frameRateRequested()) {
        startFrameRate();
    }
    SetTimer(hwnd, repaintTimerId, repaintIntervalMs, nullptr);
}

void destroyView(HWND hwnd) {
    KillTimer(hwnd, repaintTimerId);
    if (hostState.frameRateLists != 0) {
        glDeleteLists(hostState.frameRateLists, frameRateCharCount);
        hostState.frameRateLists = 0;
        DeleteObject(hostState.frameRateFont);
        hostState.frameRateFont = nullptr;
    }
    wglMakeCurrent(hostState.glDC, nullptr);
    wglDeleteContext(hostState.glContext);
    ReleaseDC(hwnd, hostState.glDC);
    // The palette outlives nothing that uses it once the device context is gone.
    if (hostState.glPalette != nullptr) {
        DeleteObject(hostState.glPalette);
        hostState.glPalette = nullptr;
    }
    saveSettings();
    PostQuitMessage(0);
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    drawFrame();
    if (hostState.frameRateLists != 0) {
        countFrame(GetTickCount());
        drawFrameRate(hostState.frameRateLists, frameRateFontPixels);
    }
    SwapBuffers(hostState.glDC);
    EndPaint(hwnd, &ps);
}

} // namespace

void setupPalette() {
    PIXELFORMATDESCRIPTOR d = {};
    DescribePixelFormat(hostState.glDC, GetPixelFormat(hostState.glDC), sizeof d, &d);
    // A palette holds at most 65535 entries; formats that need one have 8 colour bits or fewer.
    if ((d.dwFlags & PFD_NEED_PALETTE) == 0 || d.cColorBits > 15) {
        return;
    }
    const uint32_t count = 1u << d.cColorBits;
    // LOGPALETTE ends in a one-entry array that really holds all of them.
    const size_t bytes = sizeof(LOGPALETTE) + (count - 1) * sizeof(PALETTEENTRY);
    auto* palette = static_cast<LOGPALETTE*>(std::malloc(bytes));
    if (palette == nullptr) {
        return;
    }
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(count);
    for (uint32_t i = 0; i < count; ++i) {
        PALETTEENTRY& e = palette->palPalEntry[i];
        e.peRed = paletteLevel(i, d.cRedBits, d.cRedShift);
        e.peGreen = paletteLevel(i, d.cGreenBits, d.cGreenShift);
        e.peBlue = paletteLevel(i, d.cBlueBits, d.cBlueShift);
        e.peFlags = 0;
    }
    hostState.glPalette = CreatePalette(palette);
    SelectPalette(hostState.glDC, hostState.glPalette, FALSE);
    RealizePalette(hostState.glDC);
    std::free(palette);
}

LRESULT CALLBACK glWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        createView(hwnd);
        return 0;
    case WM_DESTROY:
        destroyView(hwnd);
        return 0;
    case WM_SIZE:
        resize(hwnd, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_TIMER:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_SETCURSOR:
    case WM_NCACTIVATE:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_SYSCOMMAND:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        return defaultSaverProc(hostState.saverWindow, message, wParam, lParam);
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
