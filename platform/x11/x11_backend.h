// The X11 display backend: Xlib windows and input, GL of the egl layer shown with its own X calls.
#pragma once

#include "platform/core/backend.h"

// The backend instance (name "x11"); main() installs it with core::setBackend.
const core::Backend& x11Backend();

// Closes the display connection (a lost one too) and forgets every native window; the backend's
// next open() connects anew, to $DISPLAY as it is then. Select the backend again after it.
void x11CloseDisplay();
