// The time a swap takes on the X11 backend, with the frame's read overlapped (the read started in
// a pixel pack buffer, the frame before put) and without it (read and put before the swap
// returns), at 1280x720 and 1920x1080, drawing the saver's frame at the defaults on its own
// Xvfb. Beside them, the floor of any present path that copies a frame: one copy of a frame's
// bytes in memory. It prints figures and asserts nothing.
//
// Flags: --frames N (default 300) a size and mode, after 30 of warm-up.
#include "platform/gl.h"
#include "platform/win32.h"
#include "platform/x11/x11_backend.h"
#include "render/frame.h"
#include "render/scene_setup.h"
#include "tests/support/x_server.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Figures {
    double median = 0;
    double p90 = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 9 / 10]};
}

// Takes what the display sent, without waiting.
void pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&m);
    }
}

// The swaps of `frames` frames drawn one after another into a window of width x height.
Figures swaps(int width, int height, bool overlap, int frames) {
    HWND window = CreateWindowExA(0, "SwapBench", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                  nullptr, nullptr, nullptr, nullptr);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR request{};
    request.nSize = sizeof request;
    request.nVersion = 1;
    request.dwFlags =
        PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DEPTH_DONTCARE;
    request.iPixelType = PFD_TYPE_RGBA;
    request.cColorBits = 24;
    SetPixelFormat(dc, ChoosePixelFormat(dc, &request), &request);
    HGLRC context = wglCreateContext(dc);
    if (context == nullptr || !wglMakeCurrent(dc, context)) {
        std::fputs("swap_bench: no GL context\n", stderr);
        std::exit(1);
    }
    x11OverlapFrameReads(overlap);
    setupScene();
    resizeView(width, height);
    std::vector<double> times;
    for (int i = 0; i < frames + 30; ++i) {
        pump();
        tickScene();
        drawFrame();
        const double start = nowMs();
        SwapBuffers(dc);
        const double took = nowMs() - start;
        if (i >= 30) {
            times.push_back(took);
        }
    }
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    pump();
    return figures(times);
}

// One copy of a frame's bytes, the least a present path that copies the frame does.
Figures copyFloor(int width, int height, int frames) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    std::vector<unsigned char> from(bytes, 0x5A);
    std::vector<unsigned char> to(bytes);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const double start = nowMs();
        std::memcpy(to.data(), from.data(), bytes);
        times.push_back(nowMs() - start);
        from[static_cast<size_t>(i) % bytes] = to[bytes - 1];
    }
    return figures(times);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    int frames = 300;
    if (const char* flag = std::strstr(commandLine, "--frames")) {
        frames = std::max(10, std::atoi(flag + 8));
    }
    testsupport::XServer server;
    if (!server.start(1920, 1080)) {
        std::fputs("swap_bench: no Xvfb\n", stderr);
        return 1;
    }
    setenv("DISPLAY", server.displayName().c_str(), 1);
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "SwapBench";
    RegisterClassA(&wc);
    std::printf("swap time, median (90th percentile) of %d frames at the defaults:\n", frames);
    const int sizes[][2] = {{1280, 720}, {1920, 1080}};
    for (const auto& size : sizes) {
        const Figures overlapped = swaps(size[0], size[1], true, frames);
        const Figures direct = swaps(size[0], size[1], false, frames);
        const Figures floor = copyFloor(size[0], size[1], frames);
        std::printf("  %dx%d: overlapped read %.2f ms (%.2f), read before the put %.2f ms "
                    "(%.2f); floor, one copy of the frame %.2f ms (%.2f)\n",
                    size[0], size[1], overlapped.median, overlapped.p90, direct.median, direct.p90,
                    floor.median, floor.p90);
    }
    return 0;
}
