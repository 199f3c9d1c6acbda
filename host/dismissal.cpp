/*
 * Decides when the saver window closes. Messages reach defaultSaverProc, which applies the
 * dismissal rules to input and other events; a rule posts WM_CLOSE, and on Windows 9x that close
 * is put to verifyPassword before DefWindowProcA destroys the window. hostState carries what the
 * steps share: whether the close is allowed, whether a check is in progress, the reference point
 * of the mouse and the loaded component. loadPasswordComponent must run before a check can ask for
 * a password, since without the component the close goes through.
 */
#include "host/dismissal.h"

#include "host/host_state.h"

namespace {

// The password component's verdict is asked for with this message, sent to the saver window.
constexpr UINT verifyRequest = WM_APP;

typedef DWORD(WINAPI* PwdChangePasswordFn)(LPCSTR provider, HWND parent, DWORD reserved1,
                                           DWORD reserved2);

void requestClose(HWND window) {
    PostMessageA(window, WM_CLOSE, 0, 0);
}

uint32_t absoluteDifference(LONG a, LONG b) {
    // Unsigned arithmetic wraps where a signed subtraction would overflow.
    const uint32_t d = static_cast<uint32_t>(a) - static_cast<uint32_t>(b);
    // With a = 3 and b = 5, d is 0xFFFFFFFE, negative as a signed number, and the result is 2.
    return static_cast<int32_t>(d) < 0 ? 0u - d : d;
}

// The mouse rule: only the total offset from the reference point counts.
void applyMouseRule(HWND window) {
    POINT now = {0, 0};
    GetCursorPos(&now);
    const uint32_t moved = absoluteDifference(now.x, hostState.lastCursorPos.x) +
                           absoluteDifference(now.y, hostState.lastCursorPos.y);
    if (moved > mouseThreshold) {
        requestClose(window);
        // Below the threshold the reference point stays, so slow steps in one direction add up;
        // past it, counting restarts here in case the close is refused.
        hostState.lastCursorPos = now;
    }
}

// The dismissal rules; false when the message must not get its default handling.
bool applyDismissalRules(HWND window, UINT message, WPARAM wParam) {
    switch (message) {
    case WM_ACTIVATEAPP:
        if (wParam == 0) {
            requestClose(window);
        }
        return true;
    case WM_SHOWWINDOW:
        if (wParam != 0) {
            SetCursor(nullptr);
        }
        return true;
    case WM_SETCURSOR:
        SetCursor(nullptr);
        // The caller returns 1 for this, which keeps DefWindowProcA from setting the class cursor
        // again.
        return false;
    case WM_POWER:
        if (wParam == PWR_CRITICALRESUME) {
            requestClose(window);
        }
        return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_POWERBROADCAST:
        requestClose(window);
        return true;
    case WM_MOUSEMOVE:
        applyMouseRule(window);
        return true;
    default:
        return true;
    }
}

LRESULT defaultHandling(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hostState.queryCancelAutoPlayMsg != 0 && message == hostState.queryCancelAutoPlayMsg) {
        requestClose(window);
        return hostState.verifyPwdFn != nullptr ? 1 : 0; // 1 asks the sender to cancel AutoPlay
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

LRESULT defaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hostState.previewMode || hostState.closeAllowed != 0) {
        return defaultHandling(window, message, wParam, lParam);
    }
    if (message == WM_CLOSE) {
        if (hostState.isWin9x && verifyPassword(window) == 0) {
            // Mouse movement up to the refusal is forgotten, or the next WM_MOUSEMOVE could ask
            // for another close.
            GetCursorPos(&hostState.lastCursorPos);
            return 0;
        }
    } else if (message == verifyRequest) {
        if (hostState.isWin9x) {
            return hostState.verifyPwdFn != nullptr ? hostState.verifyPwdFn(window) : 1;
        }
    } else if (!hostState.verifyInProgress && !applyDismissalRules(window, message, wParam)) {
        return 1;
    }
    return defaultHandling(window, message, wParam, lParam);
}

int32_t verifyPassword(HWND window) {
    // A second close during the check is refused instead of starting another check.
    if (hostState.verifyInProgress) {
        return 0;
    }
    if (hostState.verifyPwdFn == nullptr) {
        hostState.closeAllowed = 1;
        return 1;
    }
    const uint32_t now = GetTickCount();
    // A close within verifyGapMs of the last verdict is refused without asking. Unsigned
    // subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (hostState.lastVerifyTick != noVerifyTick && now - hostState.lastVerifyTick < verifyGapMs) {
        return 0;
    }
    hostState.verifyInProgress = true;
    // Up to two pending ticks would otherwise run the moment the password dialog opens.
    MSG discarded;
    PeekMessageA(&discarded, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
    PeekMessageA(&discarded, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
    // Goes through the window's procedure to defaultSaverProc, which calls the component;
    // SendMessageA returns only with the verdict.
    const LRESULT result = SendMessageA(window, verifyRequest, 0, 0);
    hostState.closeAllowed = static_cast<int32_t>(result);
    hostState.verifyInProgress = false;
    if (result == 0) {
        SetCursor(nullptr); // the password dialog showed it
    }
    // Taken after the verdict, so the time the dialog was open does not use up the gap.
    hostState.lastVerifyTick = GetTickCount();
    return hostState.closeAllowed;
}

void loadPasswordComponent() {
    if (!hostState.isWin9x) {
        return;
    }
    if (hostState.passwordModule != nullptr) {
        unloadPasswordComponent();
    }
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop", &key) != ERROR_SUCCESS) {
        return;
    }
    // Zeroed first, so a value shorter than 4 bytes counts by the bytes it has.
    BYTE value[4] = {0, 0, 0, 0};
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr, value, &size) ==
            ERROR_SUCCESS &&
        (value[0] | value[1] | value[2] | value[3]) != 0) {
        hostState.passwordModule = LoadLibraryA("PASSWORD.CPL");
        if (hostState.passwordModule != nullptr) {
            hostState.verifyPwdFn = procAs<VerifyScreenSavePwdFn>(
                GetProcAddress(hostState.passwordModule, "VerifyScreenSavePwd"));
            if (hostState.verifyPwdFn != nullptr) {
                setScreenSaverRunning(1);
            } else {
                // The function pointer is null here, so this frees the library without reporting
                // that a saver stopped.
                unloadPasswordComponent();
            }
        }
    }
    RegCloseKey(key);
}

void unloadPasswordComponent() {
    if (!hostState.isWin9x || hostState.passwordModule == nullptr) {
        return;
    }
    FreeLibrary(hostState.passwordModule);
    hostState.passwordModule = nullptr;
    if (hostState.verifyPwdFn != nullptr) {
        // A set pointer means that loading reported a running saver, so that report is taken back
        // below. The pointer must be cleared because its library has been released.
        hostState.verifyPwdFn = nullptr;
        setScreenSaverRunning(0);
    }
}

void setScreenSaverRunning(UINT on) {
    if (!hostState.isWin9x) {
        return;
    }
    UINT previous = 0;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, on, &previous, 0);
}

// Does nothing, and reports nothing, when the library or its function is absent; runSwitch checks
// the platform beforehand.
void changePassword(HWND window) {
    HMODULE module = LoadLibraryA("MPR.DLL");
    if (module == nullptr) {
        return;
    }
    const auto change = procAs<PwdChangePasswordFn>(GetProcAddress(module, "PwdChangePasswordA"));
    if (change != nullptr) {
        change("SCRSAVE", window, 0, 0);
    }
    FreeLibrary(module);
}
