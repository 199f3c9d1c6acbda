// The Wayland display backend: layer-shell surfaces on every output, EGL, xkbcommon.
#pragma once

#include "platform/core/backend.h"

// The backend instance (name "wayland"); the program's entry installs it with core::setBackend.
const core::Backend& waylandBackend();

// What the compositor that WAYLAND_DISPLAY names offers, asked once at start; the connection made
// for the question stays open for the backend.
enum class WaylandOffer { NoCompositor, NoLayerShell, LayerShell };
WaylandOffer waylandOffer();
