// A stand-in for the display settings' preview area, for the Wine smoke test.
//
// Usage: preview_host <saver executable>. It opens a 320 x 240 window, starts "<saver> /p <hwnd>",
// waits for the saver's child window in it, then closes its own window, as the display settings
// do when the preview goes away, and waits for the saver to end. It prints one line:
// "child=<class>/<title> <w>x<h> client=<w>x<h> exit=<saver's exit code>", with "none" for a
// child that never came.
#include "platform/win32.h"

#include <cstdio>
#include <string>

namespace {

constexpr UINT_PTR pollTimer = 1;
constexpr UINT_PTR closeTimer = 2;
constexpr DWORD waitLimitMs = 20000;

HWND host = nullptr;
HWND child = nullptr;
DWORD startTick = 0;
std::string childText = "none";

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == pollTimer) {
        child = FindWindowExA(window, nullptr, "WindowsScreenSaverClass", nullptr);
        if (child != nullptr) {
            KillTimer(window, pollTimer);
            char title[64] = {};
            GetWindowTextA(child, title, sizeof title);
            RECT r = {};
            GetWindowRect(child, &r);
            childText = std::string("WindowsScreenSaverClass/") + title + " " +
                        std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
            // The preview draws for a second before its parent goes away.
            SetTimer(window, closeTimer, 1000, nullptr);
        } else if (GetTickCount() - startTick > waitLimitMs) {
            DestroyWindow(window);
        }
        return 0;
    }
    if (message == WM_TIMER && wParam == closeTimer) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: preview_host <saver executable>\n");
        return 2;
    }
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = hostProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "PreviewHost";
    RegisterClassA(&wc);
    host = CreateWindowExA(0, "PreviewHost", "Preview Host", WS_POPUP | WS_VISIBLE, 100, 100, 320,
                           240, nullptr, nullptr, instance, nullptr);
    RECT client = {};
    GetClientRect(host, &client);

    std::string command =
        std::string("\"") + argv[1] + "\" /p " +
        std::to_string(static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(host)));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::printf("child=none cannot start the saver\n");
        return 1;
    }
    startTick = GetTickCount();
    SetTimer(host, pollTimer, 50, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageA(&msg);
    }

    DWORD code = 259;
    if (WaitForSingleObject(process.hProcess, waitLimitMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    std::printf("child=%s client=%ldx%ld exit=%ld\n", childText.c_str(),
                static_cast<long>(client.right), static_cast<long>(client.bottom),
                static_cast<long>(static_cast<LONG>(code)));
    return 0;
}
