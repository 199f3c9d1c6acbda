// The process entry: the command line taken apart, the platform detected, the mode dispatched.
#pragma once

#include "platform/win32.h"

#include <cstdint>

// Splits the program name off the command line and ends the process with saverMain's result.
[[noreturn]] void hostEntry();
// The rest of a raw command line once the program name and the blanks behind it are stepped over.
const char* skipProgramName(const char* commandLine);
// Records the instance and the platform, then runs the mode that the switch in text names.
int32_t saverMain(HINSTANCE instance, const char* text);
// The leading decimal digits of text, wrapping modulo 2^32; 0 when there is none.
HWND parseWindowHandle(const char* text);
int startPreview(const char* text);
int startChangePassword(const char* text);
// The modal configuration dialog under parent (none for no parent); returns its result.
int showConfigDialog(HWND parent);
