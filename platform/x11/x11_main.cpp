// The process entry of the Linux executable: records the command line, selects this backend and
// runs the program's WinMain. The display opens later, when the core first needs it, so a mode
// that needs no display runs without one.
#include "platform/x11/x11_backend.h"

#include <string>

namespace {

// The command line after the program name, as Win32 hands it to WinMain: the name is skipped
// whole (quoted or not), then the blanks after it.
std::string argumentsOf(const char* line) {
    const char* p = line;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') {
            ++p;
        }
        if (*p == '"') {
            ++p;
        }
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') {
            ++p;
        }
    }
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    return p;
}

} // namespace

int main(int argc, char** argv) {
    core::setCommandLine(argc, argv);
    core::setBackend(&x11Backend());
    static std::string arguments = argumentsOf(GetCommandLineA());
    return WinMain(GetModuleHandleA(nullptr), nullptr, arguments.data(), SW_SHOWNORMAL);
}
