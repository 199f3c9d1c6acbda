// Platforms with a terminal: one line on standard error names the switches.
#include "host/usage.h"

#include <cstdio>

void reportUnknownSwitch() {
    std::fputs("usage: zephyls [/s | /p <window id> | /c[:<window id>]]\n", stderr);
}
