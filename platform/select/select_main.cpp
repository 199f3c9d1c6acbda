// The process entry of the zephyls executable: records the command line, selects the X11 or the
// Wayland backend (display_choice.h) and runs the program's WinMain. The display opens later,
// when the core first needs it, so a mode that needs no display runs without one.
#include "platform/select/display_choice.h"
#include "platform/x11/x11_backend.h"

#include <cstdlib>
#include <string>

namespace {

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

} // namespace

int main(int argc, char** argv) {
    core::setCommandLine(argc, argv);
    static std::string arguments = core::commandLineArguments();
    choice::Situation situation;
    situation.arguments = arguments.c_str();
    situation.forced = std::getenv("ZEPHYLS_DISPLAY");
    situation.xDisplay = named("DISPLAY");
    situation.waylandOffer = [] {
        return named("WAYLAND_DISPLAY") ? waylandOffer() : WaylandOffer::NoCompositor;
    };
    const bool wayland = choice::chooseDisplay(situation) == choice::Display::Wayland;
    core::setBackend(wayland ? &waylandBackend() : &x11Backend());
    return WinMain(GetModuleHandleA(nullptr), nullptr, arguments.data(), SW_SHOWNORMAL);
}
