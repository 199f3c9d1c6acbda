// A tiny Windows program around the saver's fault guard, for the Wine smoke test.
//
// Usage: fault_probe <case>. Each case installs a top-level exception filter (which
// UnhandledExceptionFilter consults) and runs a mode under runGuarded; the program prints
// "result=<mode's or guard's result> running-off=<calls of setScreenSaverRunning(0)>
// filter=<calls of the filter>".
//   execute   the mode writes through a null pointer; the filter says EXCEPTION_EXECUTE_HANDLER
//   continue  the mode writes to a no-access page; the filter makes it writable and says
//             EXCEPTION_CONTINUE_EXECUTION, so the write is retried and the mode returns 42
//   search    the mode writes through a null pointer; the filter says EXCEPTION_CONTINUE_SEARCH, so
//             the fault goes on to the system, which ends the process with the fault's code
//             (nothing is printed)
//   window    the mode runs a message loop whose window procedure writes through a null pointer,
//             so the fault unwinds through the system's dispatch; the filter says
//             EXCEPTION_EXECUTE_HANDLER
//   none      the mode returns 7 without a fault
#include "host/fault_guard.h"
#include "platform/win32.h"

#include <cstdio>
#include <cstring>

namespace {

int runningOffCalls = 0;
int filterCalls = 0;
int* volatile nullTarget = nullptr;
LONG (*verdicts)() = nullptr;
char* noAccessPage = nullptr;

LONG WINAPI topFilter(EXCEPTION_POINTERS* pointers) {
    ++filterCalls;
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    return verdicts();
}

LONG alwaysExecute() {
    return EXCEPTION_EXECUTE_HANDLER;
}

LONG unlockAndContinue() {
    DWORD old = 0;
    VirtualProtect(noAccessPage, 4096, PAGE_READWRITE, &old);
    return EXCEPTION_CONTINUE_EXECUTION;
}

LONG alwaysSearch() {
    return EXCEPTION_CONTINUE_SEARCH;
}

int writeNull(void*) {
    *nullTarget = 1;
    return 0;
}

int writeNoAccess(void*) {
    *reinterpret_cast<volatile int*>(noAccessPage) = 42;
    return *reinterpret_cast<volatile int*>(noAccessPage);
}

LRESULT CALLBACK faultingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        *nullTarget = 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int faultInWindowProc(void*) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = faultingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "FaultProbe";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "FaultProbe", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    PostMessageA(window, WM_APP, 0, 0);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageA(&msg);
    }
    return 0;
}

int returnSeven(void*) {
    return 7;
}

} // namespace

void setScreenSaverRunning(UINT on) {
    if (on == 0) {
        ++runningOffCalls;
    }
}

int main(int argc, char** argv) {
    const char* which = argc > 1 ? argv[1] : "none";
    int (*mode)(void*) = returnSeven;
    verdicts = alwaysExecute;
    if (std::strcmp(which, "execute") == 0) {
        mode = writeNull;
    } else if (std::strcmp(which, "continue") == 0) {
        noAccessPage = static_cast<char*>(
            VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
        mode = writeNoAccess;
        verdicts = unlockAndContinue;
    } else if (std::strcmp(which, "window") == 0) {
        mode = faultInWindowProc;
    } else if (std::strcmp(which, "search") == 0) {
        mode = writeNull;
        verdicts = alwaysSearch;
    }
    SetUnhandledExceptionFilter(topFilter);
    const int result = runGuarded(mode, nullptr);
    std::printf("result=%d running-off=%d filter=%d\n", result, runningOffCalls, filterCalls);
    return 0;
}
