// The command line of the XScreenSaver hack: where to draw, and settings for this run only.
// Options may be written with one dash or two, as XScreenSaver's own hacks accept them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hack {

enum class Target {
    OwnWindow, // -window, and the default: a top-level window of its own
    Root,      // -root: $XSCREENSAVER_WINDOW, else the root window
    WindowId,  // -window-id ID
};

// One stored value replaced for this run: the registry value's name and its value. -fps is one
// too, of a value that only the hack sets.
struct SettingOverride {
    const char* valueName;
    int32_t value;
};

struct Options {
    Target target = Target::OwnWindow;
    uint32_t windowId = 0; // for Target::WindowId
    bool help = false;     // -help, -h: print the help and run nothing
    // In the order given, a later one winning; with -defaults the four settings' defaults first.
    std::vector<SettingOverride> settings;
};

// Parses the arguments after the program name. Returns "" on success, else what is wrong with them
// (an unknown option, a missing value, a value out of range). A request for help ends the parse
// with `help` set, so the options after it are not looked at.
std::string parseOptions(const std::vector<std::string_view>& args, Options& out);

// An X window id as XScreenSaver writes one: decimal, or 0x followed by hex digits, nothing
// else, non-zero and within 32 bits.
bool parseWindowId(std::string_view text, uint32_t& id);

// The one line that names every option, with the ranges of the settings.
std::string usageLine();

// The usage line followed by a line for each option: what -help prints.
std::string helpText();

} // namespace hack
