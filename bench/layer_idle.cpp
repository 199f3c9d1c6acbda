// An idle layer window with a 33 ms timer, the way a saver waits between frames: how much CPU the
// loop takes and how close the timer keeps to 1000/33 ticks a second.
//
// Runs on its own Xvfb (or on $DISPLAY with --display). Flags: --seconds N (default 60).
#include "platform/win32.h"
#include "tests/support/x_server.h"

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT timerId = 1;
constexpr UINT intervalMs = 33;

long long ticks = 0;
DWORD endAt = 0;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double wallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Starts Xvfb on a free display and points DISPLAY at it; the layer connects at its first window.
bool startServer(testsupport::XServer& server) {
    if (!server.start(1280, 720)) {
        return false;
    }
    setenv("DISPLAY", server.displayName().c_str(), 1);
    return true;
}

LRESULT CALLBACK idleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        ++ticks;
        if (GetTickCount() >= endAt) {
            DestroyWindow(hwnd);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    double seconds = 60;
    bool ownServer = true;
    const char* flag = std::strstr(commandLine, "--seconds");
    if (flag != nullptr) {
        seconds = std::atof(flag + 9);
    }
    if (std::strstr(commandLine, "--display") != nullptr) {
        ownServer = false;
    }
    testsupport::XServer server;
    if (seconds <= 0 || (ownServer && !startServer(server))) {
        std::fprintf(stderr, "layer_idle: bad --seconds or no Xvfb\n");
        return 1;
    }

    WNDCLASSA wc{};
    wc.lpfnWndProc = idleProc;
    wc.hInstance = instance;
    wc.lpszClassName = "LayerIdle";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "LayerIdle", "Layer idle", WS_POPUP | WS_VISIBLE, 0, 0, 320,
                                  240, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    double cpuStart = cpuSeconds();
    double wallStart = wallSeconds();
    endAt = GetTickCount() + static_cast<DWORD>(seconds * 1000);
    SetTimer(window, timerId, intervalMs, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageA(&msg);
    }
    double wall = wallSeconds() - wallStart;
    double cpu = cpuSeconds() - cpuStart;
    double rate = static_cast<double>(ticks) / wall;
    double ideal = 1000.0 / intervalMs;
    std::printf("layer_idle: %.1f s, CPU %.3f s = %.3f %% of a core\n", wall, cpu,
                100.0 * cpu / wall);
    std::printf("layer_idle: %lld ticks, %.3f a second; 1000/33 = %.3f (%+.2f %%)\n", ticks, rate,
                ideal, 100.0 * (rate - ideal) / ideal);
    return 0;
}
