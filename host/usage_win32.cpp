// Windows: a command line that cannot run ends the saver silently.
#include "host/usage.h"

void reportUnknownSwitch(const char*) {}
void reportNoPreviewWindow(HWND) {}
void reportNoPasswordChange() {}
