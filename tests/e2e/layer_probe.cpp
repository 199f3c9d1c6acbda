// A program on the layer, run by the end-to-end tests as a process of its own. It prints what it
// receives, one message a line ("<window> <message> <wParam> <lParam>"), "painted" after its first
// frame and "paints <n>" after every 30th, and ends when its top-level window is destroyed.
//   full                  a full-screen popup covered by a GL child that paints red at 30 Hz, with
//                         a green square of cornerSize pixels in its top-left corner
//   child <id>            a child of another process's window <id>, covered by a GL child
//   coded <id>            a child of another process's window <id>, its left and right halves
//                         GL children with a context each, every pixel of which paints a colour
//                         that says where it is (codedPixel), at 30 Hz
//   find <class> <title>  prints "found <hwnd>" for FindWindowA(class, title) and exits
#include "platform/gl.h"
#include "platform/win32.h"
#include "tests/e2e/coded_pixels.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

HWND topWindow = nullptr;
HWND glWindow = nullptr;
HGLRC context = nullptr;
int paints = 0;
constexpr int cornerSize = 8;
// coded: the two halves and their contexts, the left one glWindow's.
HWND rightWindow = nullptr;
HGLRC rightContext = nullptr;

// "new": a window whose CreateWindowExA has not returned yet.
const char* roleOf(HWND hwnd) {
    return hwnd == topWindow     ? "top"
           : hwnd == glWindow    ? "gl"
           : hwnd == rightWindow ? "right"
                                 : "new";
}

// A null result keeps a message out of the output. WM_TIMER and WM_PAINT have no name here, so 30
// frames a second do not drown the input messages.
const char* nameOf(UINT message) {
    switch (message) {
    case WM_CREATE:
        return "WM_CREATE";
    case WM_SIZE:
        return "WM_SIZE";
    case WM_DESTROY:
        return "WM_DESTROY";
    case WM_CLOSE:
        return "WM_CLOSE";
    case WM_ACTIVATEAPP:
        return "WM_ACTIVATEAPP";
    case WM_KEYDOWN:
        return "WM_KEYDOWN";
    case WM_SYSKEYDOWN:
        return "WM_SYSKEYDOWN";
    case WM_LBUTTONDOWN:
        return "WM_LBUTTONDOWN";
    case WM_MBUTTONDOWN:
        return "WM_MBUTTONDOWN";
    case WM_RBUTTONDOWN:
        return "WM_RBUTTONDOWN";
    case WM_MOUSEMOVE:
        return "WM_MOUSEMOVE";
    default:
        return nullptr;
    }
}

void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Stdout into a pipe is block-buffered; without the flush a reader waiting for a line would
    // not get it while the probe runs.
    std::fflush(stdout);
}

HGLRC setUpGl(HWND hwnd) {
    HDC dc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cDepthBits = 16;
    int format = ChoosePixelFormat(dc, &pfd);
    SetPixelFormat(dc, format, &pfd);
    PIXELFORMATDESCRIPTOR got{};
    DescribePixelFormat(dc, format, sizeof got, &got);
    print("pfd %lu %d %d %d %d %d %d %d %d %d\n", static_cast<unsigned long>(got.dwFlags),
          got.iPixelType, got.cColorBits, got.cRedBits, got.cRedShift, got.cGreenBits,
          got.cGreenShift, got.cBlueBits, got.cBlueShift, got.cDepthBits);
    HGLRC made = wglCreateContext(dc);
    BOOL current = wglMakeCurrent(dc, made);
    print("gl format %d context %d\n", format, current);
    return made;
}

// "blank": the GL window validates its paints and draws nothing.
bool drawsNothing = false;

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (drawsNothing) {
        EndPaint(hwnd, &ps);
        if (++paints == 1) {
            print("painted\n");
        }
        return;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // GL counts rows from the bottom: the square shows which way up a frame reaches the window.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, client.bottom - cornerSize, cornerSize, cornerSize);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glFlush();
    SwapBuffers(dc);
    EndPaint(hwnd, &ps);
    if (++paints == 1) {
        print("painted\n");
    }
    if (paints % 30 == 0) {
        print("paints %d\n", paints);
    }
}

void paintCoded(HWND hwnd, HGLRC with, int half) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    wglMakeCurrent(dc, with);
    const int width = client.right;
    const int height = client.bottom;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // GL's rows go from the bottom up.
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = codedPixel(half, x, height - 1 - row);
            unsigned char* at = &rgb[(static_cast<size_t>(row) * static_cast<size_t>(width) +
                                      static_cast<size_t>(x)) *
                                     3];
            at[0] = static_cast<unsigned char>(p >> 16);
            at[1] = static_cast<unsigned char>(p >> 8);
            at[2] = static_cast<unsigned char>(p);
        }
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos2f(-1.0f, -1.0f);
    glDrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glFlush();
    SwapBuffers(dc);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK probeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const char* name = nameOf(message)) {
        print("%s %s %lu %ld\n", roleOf(hwnd), name, static_cast<unsigned long>(wParam),
              static_cast<long>(lParam));
    }
    switch (message) {
    case WM_MOUSEMOVE: {
        POINT p{};
        GetCursorPos(&p);
        print("cursor %d %d\n", static_cast<int>(p.x), static_cast<int>(p.y));
        return 0;
    }
    case WM_TIMER:
        InvalidateRect(glWindow, nullptr, FALSE);
        if (rightWindow != nullptr) {
            InvalidateRect(rightWindow, nullptr, FALSE);
        }
        return 0;
    case WM_SIZE:
        // coded: the halves follow their parent's size.
        if (hwnd == topWindow && rightWindow != nullptr) {
            const int width = LOWORD(lParam);
            const int height = HIWORD(lParam);
            MoveWindow(glWindow, 0, 0, width / 2, height, TRUE);
            MoveWindow(rightWindow, width / 2, 0, width - width / 2, height, TRUE);
            return 0;
        }
        break;
    case WM_PAINT:
        if (rightWindow != nullptr && (hwnd == glWindow || hwnd == rightWindow)) {
            paintCoded(hwnd, hwnd == glWindow ? context : rightContext, hwnd == glWindow ? 0 : 1);
            if (hwnd == rightWindow && ++paints == 1) {
                print("painted\n");
            }
            return 0;
        }
        if (hwnd == glWindow) {
            paint(hwnd);
            return 0;
        }
        break;
    case WM_DESTROY:
        if (hwnd == glWindow && context != nullptr) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context);
            context = nullptr;
        }
        if (hwnd == rightWindow && rightContext != nullptr) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(rightContext);
            rightContext = nullptr;
        }
        if (hwnd == topWindow) {
            PostQuitMessage(0);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void registerClasses(HINSTANCE instance) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = probeProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "ProbeTop";
    RegisterClassA(&wc);
    // The GL class gets a DC of its own for the window's lifetime, so the pixel format and context
    // set up once still apply to the DC BeginPaint returns.
    wc.style = CS_OWNDC;
    wc.lpszClassName = "ProbeGl";
    RegisterClassA(&wc);
}

int runLoop() {
    MSG msg;
    // GetMessageA returns 0 for WM_QUIT and -1 for an error; comparing with 0 ends the loop on
    // both.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    print("exit\n");
    return static_cast<int>(msg.wParam);
}

int runFull(HINSTANCE instance) {
    HDC screen = GetDC(nullptr);
    RECT r{};
    GetClipBox(screen, &r);
    ReleaseDC(nullptr, screen);
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    topWindow = CreateWindowExA(WS_EX_TOPMOST, "ProbeTop", "Probe Full", WS_POPUP | WS_VISIBLE, 0,
                                0, width, height, nullptr, nullptr, instance, nullptr);
    if (topWindow == nullptr) {
        print("create failed\n");
        return 1;
    }
    glWindow = CreateWindowExA(0, "ProbeGl", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                               topWindow, nullptr, instance, nullptr);
    context = setUpGl(glWindow);
    SetCursor(nullptr);
    SetTimer(glWindow, 1, 33, nullptr);
    print("ready %lu %lu %d %d\n",
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(topWindow)),
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(glWindow)), width, height);
    return runLoop();
}

// The probe's top window as a child filling `parent`, whose client rectangle goes into *r; false,
// said on the output, when it cannot be made.
bool makeChildTop(HINSTANCE instance, HWND parent, RECT* r) {
    if (!GetClientRect(parent, r)) {
        print("no parent\n");
    }
    topWindow = CreateWindowExA(0, "ProbeTop", "", WS_CHILD | WS_VISIBLE, 0, 0, r->right, r->bottom,
                                parent, nullptr, instance, nullptr);
    if (topWindow == nullptr) {
        print("create failed\n");
        return false;
    }
    return true;
}

// `timer`: repainted every 33 ms; without, only when the window needs it (exposed, resized).
int runChild(HINSTANCE instance, HWND parent, bool timer) {
    RECT r{};
    if (!makeChildTop(instance, parent, &r)) {
        return 1;
    }
    glWindow = CreateWindowExA(0, "ProbeGl", "", WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom,
                               topWindow, nullptr, instance, nullptr);
    context = setUpGl(glWindow);
    if (timer) {
        SetTimer(glWindow, 1, 33, nullptr);
    }
    print("ready %lu %lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(topWindow)),
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(glWindow)));
    return runLoop();
}

int runCoded(HINSTANCE instance, HWND parent) {
    RECT r{};
    if (!makeChildTop(instance, parent, &r)) {
        return 1;
    }
    glWindow = CreateWindowExA(0, "ProbeGl", "", WS_CHILD | WS_VISIBLE, 0, 0, r.right / 2, r.bottom,
                               topWindow, nullptr, instance, nullptr);
    rightWindow =
        CreateWindowExA(0, "ProbeGl", "", WS_CHILD | WS_VISIBLE, r.right / 2, 0,
                        r.right - r.right / 2, r.bottom, topWindow, nullptr, instance, nullptr);
    context = setUpGl(glWindow);
    rightContext = setUpGl(rightWindow);
    SetTimer(glWindow, 1, 33, nullptr);
    print("ready %lu %lu %lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(topWindow)),
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(glWindow)),
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rightWindow)));
    return runLoop();
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    registerClasses(instance);
    std::string line = commandLine;
    if (line == "full" || line == "blank") {
        drawsNothing = line == "blank";
        return runFull(instance);
    }
    if (line.rfind("child ", 0) == 0) {
        unsigned long id = std::strtoul(line.c_str() + 6, nullptr, 10);
        return runChild(instance, reinterpret_cast<HWND>(static_cast<uintptr_t>(id)), true);
    }
    if (line.rfind("still-child ", 0) == 0) {
        unsigned long id = std::strtoul(line.c_str() + 12, nullptr, 10);
        return runChild(instance, reinterpret_cast<HWND>(static_cast<uintptr_t>(id)), false);
    }
    if (line.rfind("coded ", 0) == 0) {
        unsigned long id = std::strtoul(line.c_str() + 6, nullptr, 10);
        return runCoded(instance, reinterpret_cast<HWND>(static_cast<uintptr_t>(id)));
    }
    if (line.rfind("find ", 0) == 0) {
        std::string rest = line.substr(5);
        size_t blank = rest.find(' ');
        std::string cls = rest.substr(0, blank);
        std::string title = blank == std::string::npos ? "" : rest.substr(blank + 1);
        HWND found = FindWindowA(cls.c_str(), title.c_str());
        print("found %lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(found)));
        return 0;
    }
    print("unknown mode\n");
    return 2;
}
