// The X11 display backend: Xlib windows and input, GL of the egl layer shown with its own X calls.
#pragma once

#include "platform/core/backend.h"

// Xlib's Display, declared as Xlib does, so that this header brings in none of Xlib's macros.
using Display = struct _XDisplay;

// The backend instance (name "x11"); main() installs it with core::setBackend.
const core::Backend& x11Backend();

// Closes the display connection (a lost one too) and forgets every native window; the backend's
// next open() connects anew, to $DISPLAY as it is then. Select the backend again after it.
void x11CloseDisplay();

// Opens the display that $DISPLAY names, as XOpenDisplay does, but gives up (nullptr) when the
// server has not answered within core::displayAnswerMs; from then on a write to a display socket
// that its server has closed fails instead of ending the process.
Display* x11ConnectDisplay();

// Whether a swap reads its frame in the background and puts it later (the default where the
// renderer draws elsewhere than on the processor), or reads and puts it before it returns. For
// benchmarks that compare the two.
void x11OverlapFrameReads(bool overlap);
