// The XScreenSaver hack: the saver's preview mode, run in the window a screen-saver daemon names
// (or one of its own), with the settings the daemon passes as options.
//
// The options become overrides of the stored values (registry_store.h), so the program loads them
// as if they were stored and its save when it ends never writes them to the file. The program
// itself sees an ordinary "/p <window>" command line.
#include "config/settings_names.h"
#include "hack/hack_options.h"
#include "hack/own_window.h"
#include "platform/core/registry_store.h"
#include "platform/notice/notice.h"
#include "platform/x11/x11_backend.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usageError(const std::string& problem) {
    notice::say("%s", problem.c_str());
    std::fprintf(stderr, "%s\n", hack::usageLine().c_str());
    return 1;
}

void overrideSettings(const hack::Options& options) {
    const std::string path = std::string("HKEY_CURRENT_USER\\") + settingsKey;
    for (const hack::SettingOverride& s : options.settings) {
        const auto bits = static_cast<uint32_t>(s.value);
        core::reg::overrideValue(path, core::reg::StoredValue{s.valueName,
                                                              REG_DWORD,
                                                              {static_cast<uint8_t>(bits),
                                                               static_cast<uint8_t>(bits >> 8),
                                                               static_cast<uint8_t>(bits >> 16),
                                                               static_cast<uint8_t>(bits >> 24)}});
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    hack::Options options;
    if (std::string problem = hack::parseOptions(args, options); !problem.empty()) {
        return usageError(problem);
    }
    if (options.help) {
        std::fputs(hack::helpText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    uint32_t window = options.windowId;
    const char* source = "-window-id";
    if (options.target == hack::Target::Root) {
        const char* named = std::getenv("XSCREENSAVER_WINDOW");
        if (named != nullptr && named[0] != '\0' && !hack::parseWindowId(named, window)) {
            notice::say("XSCREENSAVER_WINDOW is not a window id");
            return 1;
        }
        source = "XSCREENSAVER_WINDOW";
    }
    // The display is opened first, so that a run without one ends with that one line, whichever
    // window it was given.
    Display* d = x11ConnectDisplay();
    if (d == nullptr) {
        // -1, as the run in a given window and the saver's own modes end without a display.
        notice::say("cannot open the X display");
        return -1;
    }
    if (window == 0 && options.target == hack::Target::Root) {
        window = static_cast<uint32_t>(DefaultRootWindow(d));
    }
    XCloseDisplay(d);
    if (window == 0 && (window = openOwnWindow()) == 0) {
        std::fputs("zephyls: cannot make a window of its own on the X display\n", stderr);
        return -1;
    }
    overrideSettings(options);

    static std::string id = std::to_string(window);
    static char preview[] = "/p";
    char* saverArgs[] = {argv[0], preview, id.data()};
    core::setCommandLine(3, saverArgs);
    core::setBackend(&x11Backend());
    if (!IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)))) {
        notice::say("window 0x%x of %s cannot be used: there is no such window", window, source);
        return -1;
    }
    static char text[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, text, SW_SHOWNORMAL);
}
