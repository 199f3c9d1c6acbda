// The process entry of the layer's X11-only programs: records the command line, selects this
// backend and runs the program's WinMain. The display opens later, when the core first needs it,
// so a mode that needs no display runs without one.
#include "platform/x11/x11_backend.h"

#include <string>

int main(int argc, char** argv) {
    core::setCommandLine(argc, argv);
    core::setBackend(&x11Backend());
    static std::string arguments = core::commandLineArguments();
    return WinMain(GetModuleHandleA(nullptr), nullptr, arguments.data(), SW_SHOWNORMAL);
}
