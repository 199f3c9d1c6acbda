// The X11 display backend: Xlib windows and input, GLX contexts.
#pragma once

#include "platform/core/backend.h"

// The backend instance (name "x11"); main() installs it with core::setBackend.
const core::Backend& x11Backend();
