// The host's process-wide state, in one record with its own reset: a value added here starts over
// with the rest in every test. One user-interface thread owns all of it. Every member starts at
// zero or none, except lastVerifyTick, which starts at noVerifyTick (0xFFFFFFFF).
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

constexpr UINT_PTR tickTimerId = 101;
constexpr UINT tickIntervalMs = 33;
constexpr uint32_t mouseThreshold = 4;
constexpr uint32_t verifyGapMs = 200;
constexpr uint32_t noVerifyTick = 0xFFFFFFFFu;

struct HostState {
    // Entry and command line.
    HINSTANCE appInstance = nullptr;
    bool isWin9x = false;

    // Saver windows and loop.
    bool previewMode = false;
    HWND saverWindow = nullptr;
    HWND glWindow = nullptr;
    WindowSize glWindowSize;
    // The saver window's client size at its last WM_SIZE: a GL window that filled it follows.
    WindowSize saverClientSize;
    UINT queryCancelAutoPlayMsg = 0;
    HMODULE imeModule = nullptr;
    ImmAssociateContextFn immAssociateContextFn = nullptr;
    HIMC savedImeContext = nullptr;

    // The GL window's device context, OpenGL context and palette.
    HDC glDC = nullptr;
    HGLRC glContext = nullptr;
    HPALETTE glPalette = nullptr;
    // With -fps: the font of the frame rate and its display lists (0: no frame rate is drawn).
    HFONT frameRateFont = nullptr;
    uint32_t frameRateLists = 0;
    // The largest GL window the GL implementation can render; 0 where it is not known.
    WindowSize glWindowLimit;

    // Dismissal and passwords.
    int32_t closeAllowed = 0;
    bool verifyInProgress = false;
    POINT lastCursorPos = {0, 0};
    uint32_t lastVerifyTick = noVerifyTick; // until the first password attempt has ended
    HMODULE passwordModule = nullptr;
    VerifyScreenSavePwdFn verifyPwdFn = nullptr;

    void reset() { *this = HostState(); }
};

extern HostState hostState;

// The address GetProcAddress found, as the function type the caller knows it by. The detour over
// the generic function type keeps the cast free of function-type warnings on every compiler.
template <class Fn>
Fn procAs(FARPROC proc) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}
