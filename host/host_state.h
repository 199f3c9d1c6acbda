// The host's process-wide state. One user-interface thread owns all of it; every value is zero or
// none when the process starts.
#pragma once

#include "platform/win32.h"

#include <cstdint>

// PASSWORD.CPL's "VerifyScreenSavePwd": non-zero when the user proved the password.
typedef BOOL(WINAPI* VerifyScreenSavePwdFn)(HWND window);
// IMM32.DLL's "ImmAssociateContext": associates a context and returns the previous one.
typedef HIMC(WINAPI* ImmAssociateContextFn)(HWND window, HIMC context);

struct WindowSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Entry and command line.
extern HINSTANCE appInstance;
extern bool isWin9x;

// Saver windows and loop.
extern bool previewMode;
extern HWND saverWindow;
extern HWND glWindow;
extern WindowSize glWindowSize;
extern UINT queryCancelAutoPlayMsg;
extern HMODULE imeModule;
extern ImmAssociateContextFn immAssociateContextFn;
extern HIMC savedImeContext;
constexpr UINT_PTR tickTimerId = 101;
constexpr UINT tickIntervalMs = 33;

// Dismissal and passwords.
extern int32_t closeAllowed;
extern bool verifyInProgress;
extern POINT lastCursorPos;
extern uint32_t lastVerifyTick; // 0xFFFFFFFF until the first password attempt has ended
extern HMODULE passwordModule;
extern VerifyScreenSavePwdFn verifyPwdFn;
constexpr uint32_t mouseThreshold = 4;
constexpr uint32_t verifyGapMs = 200;
constexpr uint32_t noVerifyTick = 0xFFFFFFFFu;

// The address GetProcAddress found, as the function type the caller knows it by. The detour over
// the generic function type keeps the cast free of function-type warnings on every compiler.
template <class Fn>
Fn procAs(FARPROC proc) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}
