// When the running saver ends: the dismissal rules, the password check that may hold a close
// back on Windows 9x, the password component's loading and release, and the password change.
#pragma once

#include "platform/win32.h"

#include <cstdint>

// The last procedure of the saver window's chain: the dismissal rules, then DefWindowProcA.
LRESULT defaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Non-zero when the close of the window may go on, 0 when it is refused.
int32_t verifyPassword(HWND window);
void loadPasswordComponent();
void unloadPasswordComponent();
// Tells Windows 9x whether a screen saver runs (on is 1 or 0); nothing elsewhere.
void setScreenSaverRunning(UINT on);
// The Windows 9x password-change request, owned by the window.
void changePassword(HWND window);
