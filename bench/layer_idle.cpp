// An idle layer window with a 33 ms timer, the way a saver waits between frames: how much CPU the
// loop takes and how close the timer keeps to 1000/33 ticks a second.
//
// Runs on its own Xvfb (or on $DISPLAY with --display). Flags: --seconds N (default 60).
#include "platform/win32.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT timerId = 1;
constexpr UINT intervalMs = 33;

long long ticks = 0;
DWORD endAt = 0;
pid_t server = -1;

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
bool startServer() {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    server = fork();
    if (server == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen",
               "0", "1280x720x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void stopServer() {
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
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
    if (seconds <= 0 || (ownServer && !startServer())) {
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
        stopServer();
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
    stopServer();
    return 0;
}
