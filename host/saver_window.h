// The saver window, full screen or inside a preview window, its procedure chain and the loop.
#pragma once

#include "platform/win32.h"

// The exit code when the saver class cannot be registered or the saver window cannot be made:
// the same code as every other mode that cannot run, so callers see one failure value.
constexpr int saverStartFailed = -1;

// Runs the saver full screen (parent none) or inside the parent window; returns the exit code.
int runSaver(HWND parent);
// The class procedure of "WindowsScreenSaverClass": the host's own filter.
LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The program's procedure: settings, the GL window and the tick timer.
LRESULT saverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
