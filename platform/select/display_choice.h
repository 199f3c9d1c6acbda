// Which display the one Linux executable runs on, from its switch and its environment.
#pragma once

#include "platform/wayland/wayland_backend.h"

#include <functional>

namespace choice {

enum class Display { X11, Wayland };

struct Situation {
    const char* arguments = "";   // WinMain's command line: the switch comes first
    const char* forced = nullptr; // ZEPHYLS_DISPLAY: "wayland" or "x11" forces one
    bool xDisplay = false;        // DISPLAY names an X display
    // What the compositor that WAYLAND_DISPLAY names offers; asked only when it matters.
    std::function<WaylandOffer()> waylandOffer;
};

// The full-screen saver runs on Wayland when the compositor offers the layer shell, and there
// too when it lacks it and no X display is at hand (the backend then says so); a preview's window
// ids are X ids; the dialogs open on X when there is an X display, else on Wayland.
Display chooseDisplay(const Situation& situation);

} // namespace choice
