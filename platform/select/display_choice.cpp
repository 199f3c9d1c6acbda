/*
 * Picks the display by precedence: a recognised forced name, then the switch letter, then what the
 * environment offers. Asking for the Wayland offer can open a connection, so it is put off until
 * an answer depends on it.
 */
#include "platform/select/display_choice.h"

#include <cstring>

namespace choice {
namespace {

// The first switch letter, lower case, as the program reads it: blanks, "-" and "/" may precede
// it; 0 when there is none.
char switchLetter(const char* p) {
    while (*p == ' ' || *p == '-' || *p == '/') {
        ++p;
    }
    return *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
}

} // namespace

Display chooseDisplay(const Situation& situation) {
    if (situation.forced != nullptr) {
        if (std::strcmp(situation.forced, "wayland") == 0) {
            return Display::Wayland;
        }
        // Any other forced value is ignored and the choice goes on below.
        if (std::strcmp(situation.forced, "x11") == 0) {
            return Display::X11;
        }
    }
    // Case and prefix do not matter: "/S" and " -s" both give 's'.
    const char letter = switchLetter(situation.arguments);
    if (letter == 'p' || letter == 'l') {
        return Display::X11;
    }
    if (letter == 's') {
        switch (situation.waylandOffer()) {
        case WaylandOffer::LayerShell:
            return Display::Wayland;
        case WaylandOffer::NoLayerShell:
            return situation.xDisplay ? Display::X11 : Display::Wayland;
        case WaylandOffer::NoCompositor:
            return Display::X11;
        }
    }
    if (situation.xDisplay) {
        return Display::X11;
    }
    // Without either display the answer is X11.
    return situation.waylandOffer() != WaylandOffer::NoCompositor ? Display::Wayland : Display::X11;
}

} // namespace choice
