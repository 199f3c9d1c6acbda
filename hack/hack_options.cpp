/*
 * Turns the hack's arguments into a target window and a list of registry values to replace for the
 * run, and builds the usage and help texts. parseOptions gives back an empty string on success and
 * otherwise the message to show; it hands window ids to parseWindowId and counts to parseNumber.
 * The numeric options come from one table that the parser, the usage line and the help all walk,
 * so a new row reaches all three. The mode names are also written out in the usage line, the help
 * and the error message, which must be kept in step by hand.
 */
#include "hack/hack_options.h"

#include "config/settings_names.h"
#include "scene/scene_settings.h"

#include <charconv>

namespace hack {

namespace {

// A setting with a number: its option, the registry value it replaces and the range that the
// saver accepts from the store (a stored value outside it would be ignored).
struct NumberSetting {
    // Without its dash, and at most 12 characters, because helpText pads the column with 12 minus
    // this length.
    std::string_view option;
    const char* valueName;
    int32_t low;
    int32_t high;
    const char* meaning;
};

constexpr NumberSetting numberSettings[] = {
    {"zephyls", numZephylsValue, minimumSetting, maximumCount, "zephyls"},
    {"chasers", numChasersValue, minimumSetting, maximumCount, "chasers"},
    {"density", densityValue, minimumSetting, maximumDensity, "star spacing (lower is denser)"},
};

// The position of a name is the number stored as the view mode, so the order must follow
// SceneSettings::viewMode.
constexpr std::string_view modeNames[] = {"chase", "rotate", "snapshot"};

// Plain decimal digits only: no sign, no blanks, no trailing text.
bool parseNumber(std::string_view text, int32_t& value) {
    // Nine digits reach 999999999 at most, which fits int32_t, so the conversion below cannot
    // overflow and its result needs no check.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    std::from_chars(text.data(), text.data() + text.size(), value);
    return true;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

} // namespace

std::string usageLine() {
    std::string line = "usage of the XScreenSaver hack: zephyls [-root | -window | -window-id ID] "
                       "[-defaults] [-fps] [-mode chase|rotate|snapshot]";
    for (const NumberSetting& s : numberSettings) {
        line += " [-" + std::string(s.option) + " " + std::to_string(s.low) + "-" +
                std::to_string(s.high) + "]";
    }
    return line;
}

std::string helpText() {
    // A fresh record holds the built-in defaults, so the help follows the initializers in
    // SceneSettings; the default view mode must be an index of modeNames.
    const SceneSettings d;
    std::string text =
        usageLine() + "\n" +
        "Draws Zephyls for XScreenSaver and other screen-saver daemons (the saver itself,\n"
        "zephyls on the PATH, takes /s, /p and /c). Settings not given come from those\n"
        "that \"zephyls /c\" stores; these are for this run only.\n"
        "  -root          draw in $XSCREENSAVER_WINDOW, else the root window\n"
        "  -window        draw in a window of its own (the default), which q, Escape\n"
        "                 and the window's close button end\n"
        "  -window-id ID  draw in the window ID (decimal or 0x hex)\n"
        "  -defaults      settings not given are the defaults (" +
        std::string(modeNames[d.viewMode]) + ", " + std::to_string(d.numZephyls) + " zephyls,\n" +
        "                 " + std::to_string(d.numChasers) + " chasers, spacing " +
        std::to_string(d.density) +
        "), not the stored ones\n"
        "  -fps           show the frame rate in the lower left corner\n"
        "  -mode M        camera: chase, rotate or snapshot\n";
    for (const NumberSetting& s : numberSettings) {
        // For "zephyls", 12 - 7 gives 5 spaces, so its meaning starts in column 17 like the fixed
        // lines above.
        text += "  -" + std::string(s.option) + " N" + std::string(12 - s.option.size(), ' ') +
                s.meaning + ", " + std::to_string(s.low) + " to " + std::to_string(s.high) + "\n";
    }
    return text + "  -help, -h      print this help\n";
}

// Leaves id untouched on failure. Zero is refused because a window id of 0 means that none was
// given.
bool parseWindowId(std::string_view text, uint32_t& id) {
    int base = 10;
    // from_chars does not take a 0x prefix itself. A bare "0x" keeps it and fails below, as the
    // decimal parse stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty() || text.size() > (base == 16 ? 8u : 10u)) {
        return false;
    }
    // Ten decimal digits can exceed 32 bits: 4294967296 passes the length check and is refused
    // only by the comparison with UINT32_MAX.
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > UINT32_MAX) {
        return false;
    }
    id = static_cast<uint32_t>(value);
    return true;
}

// On an error, out keeps whatever was parsed before it, so it is usable only when the result is
// empty.
std::string parseOptions(const std::vector<std::string_view>& args, Options& out) {
    out = Options{};
    bool defaults = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        if (name.size() < 2 || name[0] != '-') {
            return "unknown option " + quoted(args[i]);
        }
        // One dash or two are alike; "--" alone leaves an empty name, which ends as an unknown
        // option.
        name.remove_prefix(name[1] == '-' ? 2 : 1);
        // The option's value: the next argument.
        auto value = [&](std::string_view& v) {
            if (i + 1 >= args.size()) {
                return false;
            }
            // Advancing i keeps the loop from reading the value as an option. A following option
            // is taken too: "-zephyls -fps" fails as a bad number.
            v = args[++i];
            return true;
        };
        std::string_view v;
        // Of the three targets, the last one given counts.
        if (name == "help" || name == "h") {
            // Arguments after this one are not checked, but a bad one before it has already
            // returned its error.
            out.help = true;
            return "";
        }
        if (name == "root") {
            out.target = Target::Root;
            // Drops the id of an earlier -window-id, which would otherwise be used as the window.
            out.windowId = 0;
        } else if (name == "window") {
            out.target = Target::OwnWindow;
            out.windowId = 0;
        } else if (name == "defaults") {
            defaults = true;
        } else if (name == "fps") {
            out.settings.push_back({showFrameRateValue, 1});
        } else if (name == "window-id") {
            if (!value(v) || !parseWindowId(v, out.windowId)) {
                return "-window-id needs a window id (decimal or 0x hex)";
            }
            out.target = Target::WindowId;
        } else if (name == "mode") {
            // Stays -1 when the value is missing or matches no name; "rotate" gives 1.
            int32_t mode = -1;
            if (value(v)) {
                for (int32_t m = 0; m < 3; ++m) {
                    mode = v == modeNames[m] ? m : mode;
                }
            }
            if (mode < 0) {
                return "-mode needs chase, rotate or snapshot";
            }
            out.settings.push_back({viewModeValue, mode});
        } else {
            const NumberSetting* setting = nullptr;
            for (const NumberSetting& s : numberSettings) {
                setting = name == s.option ? &s : setting;
            }
            if (setting == nullptr) {
                return "unknown option " + quoted(args[i]);
            }
            int32_t number = 0;
            if (!value(v) || !parseNumber(v, number) || number < setting->low ||
                number > setting->high) {
                return "-" + std::string(setting->option) + " needs a number from " +
                       std::to_string(setting->low) + " to " + std::to_string(setting->high);
            }
            out.settings.push_back({setting->valueName, number});
        }
    }
    // Done after the loop, so -defaults works the same wherever it stands on the line.
    if (defaults) {
        // First, so that every setting given on the line wins over its default.
        const SceneSettings d;
        out.settings.insert(out.settings.begin(), {{viewModeValue, d.viewMode},
                                                   {numZephylsValue, d.numZephyls},
                                                   {numChasersValue, d.numChasers},
                                                   {densityValue, d.density}});
    }
    return "";
}

} // namespace hack
