// What the user sees of a command line that cannot run. On Windows a screen saver has no console,
// so nothing; elsewhere the program may have been started from a terminal, so one line on standard
// error that says what was wrong and how to call the saver.
#pragma once

#include "platform/win32.h"

// text: the rest of the command line, from the switch on.
void reportUnknownSwitch(const char* text);
// A preview switch whose handle is missing or 0 (window is then null) or names no window.
void reportNoPreviewWindow(HWND window);
// The password change, which only Windows 9x has.
void reportNoPasswordChange();
