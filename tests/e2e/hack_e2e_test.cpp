// The XScreenSaver hack from the build, run by hand as a user would try it: in a window of its own,
// in a given window, and with options it refuses.
#include "tests/support/x_server_suite.h"

#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/temp_dir.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

using namespace testsupport;

namespace {

constexpr int sceneTimeoutMs = 15000;
constexpr int exitTimeoutMs = 5000;

// Starts the hack with `args` on `display`, XSCREENSAVER_WINDOW set to `window`, keeping only what
// it writes on standard error for finish().
bool startForItsErrors(Process& hack, const std::vector<std::string>& args,
                       const std::string& display, const std::string& window) {
    std::string command = "'" HACK_EXE "'";
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    return hack.start({"sh", "-c", command + " 2>&1 >/dev/null"},
                      {"DISPLAY=" + display, "XSCREENSAVER_WINDOW=" + window}, true);
}

class HackEndToEnd : public XServerSuite {
  protected:
    std::vector<std::string> environment() const {
        return {"DISPLAY=" + x->displayName(), "XDG_CONFIG_HOME=" + config.path()};
    }
    bool showsScene(Window window) const {
        return waitFor(sceneTimeoutMs, [&] {
            const PixelCounts c = countPixels(x->connection(), window);
            return c.red > 0 && c.grey > 0;
        });
    }
    TempDir config;
};

// The top-level window named "Zephyls", 0 when there is none.
Window ownWindow(Display* d) {
    for (Window w : viewableTopLevels(d)) {
        if (windowName(d, w) == "Zephyls") {
            return w;
        }
    }
    return 0;
}

TEST_F(HackEndToEnd, WithoutATargetItDrawsInAWindowOfItsOwnAndEndsWhenThatIsClosed) {
    Process hack;
    ASSERT_TRUE(hack.start({HACK_EXE, "-zephyls", "50"}, environment()));
    Window window = 0;
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] { return (window = ownWindow(x->connection())); }));
    EXPECT_TRUE(showsScene(window));
    // The class that a window manager's rules and a task bar know it by.
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(x->connection(), window, &hint), 0) << "no WM_CLASS";
    EXPECT_EQ(std::string(hint.res_name) + "." + hint.res_class, "zephyls.Zephyls");
    XFree(hint.res_name);
    XFree(hint.res_class);
    // What a window manager does to a client that does not answer its close: it kills it.
    ASSERT_TRUE(xdotool({"windowkill", std::to_string(window)}));
    EXPECT_EQ(hack.waitExit(exitTimeoutMs), 0);
}

// -window ends as other hacks in a window of their own do: on the window manager's close, which
// it asks for in WM_PROTOCOLS and a window manager sends as a WM_DELETE_WINDOW message, and on q
// and Escape typed into it, with or without Shift. The exit is a normal end, 0.
TEST_F(HackEndToEnd, AWindowOfItsOwnEndsOnTheCloseButtonQAndEscape) {
    Display* d = x->connection();
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (const std::string how : {"close", "q", "Escape", "shift+q"}) {
        SCOPED_TRACE(how);
        Process hack;
        ASSERT_TRUE(hack.start({HACK_EXE, "-window"}, environment()));
        Window window = 0;
        ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] { return (window = ownWindow(d)); }));
        ASSERT_TRUE(showsScene(window));
        if (how == "close") {
            // What a window manager reads of the window first: its class, then its protocols.
            XClassHint hint{};
            ASSERT_NE(XGetClassHint(d, window, &hint), 0);
            EXPECT_STREQ(hint.res_name, "zephyls");
            EXPECT_STREQ(hint.res_class, "Zephyls");
            XFree(hint.res_name);
            XFree(hint.res_class);
            Atom* asked = nullptr;
            int count = 0;
            ASSERT_NE(XGetWMProtocols(d, window, &asked, &count), 0);
            const std::vector<Atom> list(asked, asked + count);
            XFree(asked);
            EXPECT_NE(std::find(list.begin(), list.end(), deleteWindow), list.end())
                << "WM_PROTOCOLS lacks WM_DELETE_WINDOW";
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(deleteWindow);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, window, False, NoEventMask, &e);
            XFlush(d);
        } else {
            ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window)}));
            ASSERT_TRUE(xdotool({"key", how}));
        }
        EXPECT_EQ(hack.waitExit(exitTimeoutMs), 0);
        EXPECT_TRUE(waitFor(exitTimeoutMs, [&] { return ownWindow(d) == 0; }));
    }
}

// Pure white pixels in the lower left corner of a window, where -fps puts its text: nothing of
// the scene is pure white (chasers are light but never white, stars grey).
int whiteInCorner(Display* d, Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) == 0 || a.width < 160 || a.height < 40) {
        return -1;
    }
    XImage* image = XGetImage(d, w, 0, a.height - 40, 160, 40, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return -1;
    }
    int white = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 160; ++x) {
            white += (XGetPixel(image, x, y) & 0xFFFFFF) == 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    return white;
}

// -fps draws the frame rate in the corner once it has been measured; without it the corner shows
// the scene only. The run never stores the option.
TEST_F(HackEndToEnd, FpsDrawsTheFrameRateInTheCornerAndStoresNothing) {
    for (const bool fps : {true, false}) {
        SCOPED_TRACE(fps ? "-fps" : "no -fps");
        Process hack;
        std::vector<std::string> args = {HACK_EXE, "-window"};
        if (fps) {
            args.push_back("-fps");
        }
        ASSERT_TRUE(hack.start(args, environment()));
        Window window = 0;
        ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] { return (window = ownWindow(x->connection())); }));
        ASSERT_TRUE(showsScene(window));
        // A second to measure, a frame to show it, and room for a loaded machine.
        const bool text =
            waitFor(sceneTimeoutMs, [&] { return whiteInCorner(x->connection(), window) > 30; });
        EXPECT_EQ(text, fps) << whiteInCorner(x->connection(), window) << " white pixels";
        hack.signal(SIGTERM);
        EXPECT_EQ(hack.waitExit(exitTimeoutMs), 0);
        const std::string store = readFile(config.path() + "/zephyls/user.reg");
        EXPECT_NE(store.find("\"DENSITY\""), std::string::npos) << "the run saved its settings";
        EXPECT_EQ(store.find("SHOW_FPS"), std::string::npos) << store;
    }
}

// Without a font the frame rate cannot be drawn: one line says so, and the scene goes on.
TEST_F(HackEndToEnd, FpsWithoutFontsSaysSoInOneLineAndDrawsTheScene) {
    const std::string fonts = config.path() + "/fonts.conf";
    std::ofstream(fonts) << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << config.path()
                         << "/font-cache</cachedir></fontconfig>\n";
    const std::string errors = config.path() + "/stderr";
    std::vector<std::string> env = environment();
    env.push_back("FONTCONFIG_FILE=" + fonts);
    Process hack;
    ASSERT_TRUE(
        hack.start({"sh", "-c", "exec \"$0\" -window -fps 2>\"$1\"", HACK_EXE, errors}, env));
    Window window = 0;
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] { return (window = ownWindow(x->connection())); }));
    EXPECT_TRUE(showsScene(window));
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] { return !readFile(errors).empty(); }));
    EXPECT_TRUE(hack.running());
    hack.signal(SIGTERM);
    EXPECT_EQ(hack.waitExit(exitTimeoutMs), 0);
    EXPECT_EQ(readFile(errors), "zephyls: fontconfig has no font for \"Monospace\", so text such "
                                "as the frame rate of -fps is not drawn\n");
}

TEST_F(HackEndToEnd, AWindowIdInHexOrDecimalIsDrawnInAndSigtermEndsIt) {
    for (const bool hex : {true, false}) {
        SCOPED_TRACE(hex ? "hex" : "decimal");
        Process parent;
        ASSERT_TRUE(parent.start({FOREIGN_WINDOW_EXE}, environment(), true));
        const unsigned long id = std::stoul(parent.readLine(exitTimeoutMs));
        char text[32];
        std::snprintf(text, sizeof text, hex ? "0x%lx" : "%lu", id);
        Process hack;
        ASSERT_TRUE(hack.start({HACK_EXE, "--window-id", text}, environment()));
        EXPECT_TRUE(showsScene(static_cast<Window>(id)));
        hack.signal(SIGTERM);
        EXPECT_EQ(hack.waitExit(exitTimeoutMs), 0);
        parent.writeLine("quit");
    }
}

TEST_F(HackEndToEnd, RootWithoutADaemonsWindowDrawsOnTheRootWindow) {
    Process hack;
    std::vector<std::string> env = environment();
    env.push_back("XSCREENSAVER_WINDOW=");
    ASSERT_TRUE(hack.start({HACK_EXE, "-root"}, env));
    EXPECT_TRUE(showsScene(DefaultRootWindow(x->connection())));
    EXPECT_EQ(ownWindow(x->connection()), 0u) << "a window of its own";
    hack.signal(SIGTERM);
    EXPECT_EQ(hack.waitExit(exitTimeoutMs), 0);
}

// Refused command lines end at once with status 1 and say why on standard error, the usage last;
// none of them opens a window.
TEST_F(HackEndToEnd, BadOptionsAndWindowIdsExitOneWithAReason) {
    struct Case {
        std::vector<std::string> args;
        std::string window; // XSCREENSAVER_WINDOW
        std::string says;
        bool usage;
    };
    const Case cases[] = {
        {{"-helpme"}, "", "unknown option \"-helpme\"", true},
        {{"-zephyls", "501"}, "", "-zephyls needs a number from 1 to 500", true},
        {{"-mode", "spin"}, "", "-mode needs chase, rotate or snapshot", true},
        {{"-root", "-density"}, "", "-density needs a number from 1 to 30000", true},
        {{"-mode"}, "", "-mode needs chase, rotate or snapshot", true},
        {{"-window-id"}, "", "-window-id needs a window id (decimal or 0x hex)", true},
        {{"/s"}, "", "unknown option \"/s\"", true},
        {{"-root"}, "12;rm -rf x", "XSCREENSAVER_WINDOW is not a window id", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        Process hack;
        ASSERT_TRUE(startForItsErrors(hack, c.args, x->displayName(), c.window));
        EXPECT_EQ(hack.waitExit(exitTimeoutMs), 1);
        const std::string printed = hack.finish();
        EXPECT_NE(printed.find("zephyls: " + c.says + "\n"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("\nusage of the XScreenSaver hack: zephyls [-root") !=
                      std::string::npos,
                  c.usage)
            << printed;
        EXPECT_EQ(ownWindow(x->connection()), 0u);
    }
}

// Each way of asking for help prints the usage and a line per option on standard output and
// nothing else, with status 0, display or none; 1 when it cannot be written.
TEST_F(HackEndToEnd, HelpGoesToStandardOutputWithStatusZero) {
    for (const char* flag : {"-help", "--help", "-h"}) {
        for (const std::string& display : {x->displayName(), std::string(":99999")}) {
            SCOPED_TRACE(std::string(flag) + " on " + display);
            Process out;
            ASSERT_TRUE(out.start(
                {"sh", "-c", "'" HACK_EXE "' -root " + std::string(flag) + " 2>/dev/null"},
                {"DISPLAY=" + display}, true));
            EXPECT_EQ(out.waitExit(exitTimeoutMs), 0);
            const std::string printed = out.finish();
            EXPECT_EQ(printed.rfind("usage of the XScreenSaver hack: zephyls [-root", 0), 0u)
                << printed;
            EXPECT_NE(printed.find("\n  -density N "), std::string::npos) << printed;
            Process err;
            ASSERT_TRUE(
                err.start({"sh", "-c", "'" HACK_EXE "' " + std::string(flag) + " 2>&1 >/dev/null"},
                          {"DISPLAY=" + display}, true));
            EXPECT_EQ(err.waitExit(exitTimeoutMs), 0);
            EXPECT_EQ(err.finish(), "");
        }
    }
    // Help that cannot be written, to a full disk, is an error.
    Process full;
    ASSERT_TRUE(full.start({"sh", "-c", "'" HACK_EXE "' -help >/dev/full"}, {}, true));
    EXPECT_EQ(full.waitExit(exitTimeoutMs), 1);
    EXPECT_EQ(ownWindow(x->connection()), 0u);
}

// Without a display every target ends alike: one line, and -1 as the saver's own modes end.
TEST_F(HackEndToEnd, WithoutADisplayEveryTargetExitsMinusOneWithOneLine) {
    const std::vector<std::vector<std::string>> targets = {
        {"-root"},
        {"-window"},
        {"-window-id", "0x200001"},
        {"-window-id", "0x20000000"},
        {"-root", "XSCREENSAVER_WINDOW=5"},
        {"-root", "XSCREENSAVER_WINDOW=0xffffffff"}};
    for (const std::vector<std::string>& target : targets) {
        SCOPED_TRACE(target[0] + (target.size() > 1 ? " " + target[1] : ""));
        std::vector<std::string> args = {target[0]};
        std::string window;
        if (target.size() > 1 && target[1].rfind("XSCREENSAVER_WINDOW=", 0) == 0) {
            window = target[1].substr(std::string("XSCREENSAVER_WINDOW=").size());
        } else if (target.size() > 1) {
            args.push_back(target[1]);
        }
        Process hack;
        ASSERT_TRUE(startForItsErrors(hack, args, ":99999", window));
        EXPECT_EQ(hack.waitExit(exitTimeoutMs), 255);
        EXPECT_EQ(hack.finish(), "zephyls: cannot open the X display\n");
    }
}

// A window id that names no window, from either source, ends with -1 and one line that says which
// window could not be used; ids the layer keeps for its own windows (0x20000000 up) too.
TEST_F(HackEndToEnd, AWindowThatDoesNotExistIsNamedInOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string window; // XSCREENSAVER_WINDOW
        std::string says;
    };
    const Case cases[] = {
        {{"-window-id", "0x3fffff"}, "", "window 0x3fffff of -window-id"},
        {{"-window-id", "0x20000000"}, "", "window 0x20000000 of -window-id"},
        {{"-root"}, "0x3ffffe", "window 0x3ffffe of XSCREENSAVER_WINDOW"},
        {{"-root"}, "4294967295", "window 0xffffffff of XSCREENSAVER_WINDOW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        Process hack;
        ASSERT_TRUE(startForItsErrors(hack, c.args, x->displayName(), c.window));
        EXPECT_EQ(hack.waitExit(exitTimeoutMs), 255);
        EXPECT_EQ(hack.finish(),
                  "zephyls: " + c.says + " cannot be used: there is no such window\n");
    }
}

// Where the hack drew: a window that now has a child (the saver's window), or the root window when
// it has a child that was not there before, holds a window (the GL window) and is not the hack's
// own window (named "Zephyls" before anything is put in it); 0 while none of them shows one.
Window drawnIn(Display* d, const std::vector<Window>& candidates,
               const std::vector<Window>& topLevelsBefore) {
    for (Window w : candidates) {
        if (w != 0 && !queryTree(d, w).children.empty()) {
            return w;
        }
    }
    for (Window w : queryTree(d, DefaultRootWindow(d)).children) {
        if (std::find(topLevelsBefore.begin(), topLevelsBefore.end(), w) == topLevelsBefore.end() &&
            windowName(d, w) != "Zephyls" && !queryTree(d, w).children.empty()) {
            return DefaultRootWindow(d);
        }
    }
    return 0;
}

// Where a run should draw: in a window of its own, in the window -window-id names, in the window
// XSCREENSAVER_WINDOW names, on the root window; or nowhere, refusing the daemon's window id.
enum class Where { Own, Named, Daemons, Root, Refused };

struct Targets {
    const char* name;
    std::vector<std::string> args; // "A" stands for the named window's id
    Where last;                    // the last target given counts; Root reads the environment
};

struct Daemon {
    const char* name;
    const char* value; // XSCREENSAVER_WINDOW: nullptr unset; "B" and "b" the daemon's window in
                       // hex and in decimal
};

const Targets targetMixes[] = {
    {"none", {}, Where::Own},
    {"root", {"-root"}, Where::Root},
    {"window", {"-window"}, Where::Own},
    {"windowId", {"-window-id", "A"}, Where::Named},
    {"rootThenWindowId", {"-root", "-window-id", "A"}, Where::Named},
    {"windowIdThenRoot", {"-window-id", "A", "-root"}, Where::Root},
    {"windowThenRoot", {"-window", "-root"}, Where::Root},
    {"rootThenWindow", {"-root", "-window"}, Where::Own},
    {"windowIdThenWindow", {"-window-id", "A", "-window"}, Where::Own},
    {"windowThenWindowId", {"-window", "-window-id", "A"}, Where::Named},
};

const Daemon daemons[] = {
    {"Unset", nullptr}, {"Empty", ""}, {"Hex", "B"}, {"Decimal", "b"}, {"NotAWindowId", "0xZ"},
};

// Test names say the case; GoogleTest would print the bytes.
void PrintTo(const Targets& t, std::ostream* os) {
    *os << t.name;
}
void PrintTo(const Daemon& d, std::ostream* os) {
    *os << d.name;
}

class HackTargets : public HackEndToEnd,
                    public ::testing::WithParamInterface<std::tuple<Targets, Daemon>> {};

TEST_P(HackTargets, TheLastTargetCountsAndOnlyRootReadsTheDaemonsWindow) {
    const auto& [targets, daemon] = GetParam();
    Where where = targets.last;
    if (where == Where::Root && daemon.value != nullptr && daemon.value[0] != '\0') {
        where = std::string(daemon.value) == "0xZ" ? Where::Refused : Where::Daemons;
    }
    Display* d = x->connection();
    Process named;
    Process daemonsOwn;
    ASSERT_TRUE(named.start({FOREIGN_WINDOW_EXE}, environment(), true));
    ASSERT_TRUE(daemonsOwn.start({FOREIGN_WINDOW_EXE}, environment(), true));
    const std::string a = named.readLine(exitTimeoutMs);
    const std::string b = daemonsOwn.readLine(exitTimeoutMs);
    ASSERT_FALSE(a.empty() || b.empty());
    // Side by side, so that each shows its own pixels.
    ASSERT_TRUE(xdotool({"windowmove", "--sync", b, "400", "40"}));
    std::vector<std::string> argv = {HACK_EXE};
    for (const std::string& arg : targets.args) {
        argv.push_back(arg == "A" ? a : arg);
    }
    std::vector<std::string> env = environment();
    unsetenv("XSCREENSAVER_WINDOW");
    if (daemon.value != nullptr) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(b));
        const std::string value = daemon.value;
        env.push_back("XSCREENSAVER_WINDOW=" + (value == "B" ? hex : value == "b" ? b : value));
    }
    const std::vector<Window> before = queryTree(d, DefaultRootWindow(d)).children;
    const auto candidates = [&] {
        return std::vector<Window>{std::stoul(a), std::stoul(b), ownWindow(d)};
    };
    Process hack;
    ASSERT_TRUE(hack.start(argv, env));
    if (where == Where::Refused) {
        EXPECT_EQ(hack.waitExit(exitTimeoutMs), 1);
        EXPECT_EQ(drawnIn(d, candidates(), before), 0u);
        return;
    }
    Window parent = 0;
    EXPECT_TRUE(
        waitFor(sceneTimeoutMs, [&] { return (parent = drawnIn(d, candidates(), before)) != 0; }));
    const Window expected = where == Where::Own       ? ownWindow(d)
                            : where == Where::Named   ? std::stoul(a)
                            : where == Where::Daemons ? std::stoul(b)
                                                      : DefaultRootWindow(d);
    EXPECT_NE(expected, 0u);
    EXPECT_EQ(parent, expected);
    EXPECT_TRUE(showsScene(expected));
    EXPECT_EQ(ownWindow(d) != 0, where == Where::Own);
    hack.signal(SIGTERM);
    EXPECT_EQ(hack.waitExit(exitTimeoutMs), 0);
}

INSTANTIATE_TEST_SUITE_P(Each, HackTargets,
                         ::testing::Combine(::testing::ValuesIn(targetMixes),
                                            ::testing::ValuesIn(daemons)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + "Daemon" +
                                    std::get<1>(p.param).name;
                         });

// What a picture of the 320 x 240 window shows: of its 76,800 pixels, the stored spacing of 48
// makes about 9,000 grey and its ten zephyls about 2,000 red; 256 zephyls make over 20,000. The
// stored 100 chasers' light trails make about 4,500 light pixels, the default 25 about 1,000, one
// a few hundred and 500 over 14,000.
enum class Kind { Stars, Zephyls, Chasers };
struct Shows {
    Kind kind; // grey pixels, red ones or light ones
    int atLeast;
    int below;
};
constexpr Shows manyStars{Kind::Stars, 30000, 76801};
constexpr Shows fewStars{Kind::Stars, 0, 500};
constexpr Shows defaultStars{Kind::Stars, 800, 6000}; // spacing 200: 1,690 stars
constexpr Shows manyZephyls{Kind::Zephyls, 8000, 76801};
constexpr Shows fewZephyls{Kind::Zephyls, 0, 1000};
constexpr Shows manyChasers{Kind::Chasers, 10000, 76801};
constexpr Shows fewChasers{Kind::Chasers, 0, 1500};
constexpr Shows storedChasers{Kind::Chasers, 2500, 12000};
constexpr Shows defaultChasers{Kind::Chasers, 0, 2500};

struct PictureCase {
    const char* name;
    std::vector<std::string> args;
    Shows shows;
};

// The options reach the picture, over a stored setting that says otherwise: the starfield's
// spacing (1 is 337,202 stars, 30000 twelve) and the counts of zephyls and chasers, at the ends
// of their ranges, past 255 and given twice, where the last one counts; -defaults puts the
// defaults in place of the stored settings, and an option given before it still wins.
const PictureCase pictureCases[] = {
    {"densitySmallest", {"-density", "1"}, manyStars},
    {"densityLargest", {"-density", "30000"}, fewStars},
    {"densityGivenTwiceLargestLast", {"-density", "1", "-density", "30000"}, fewStars},
    {"densityGivenTwiceSmallestLast", {"-density", "30000", "-density", "1"}, manyStars},
    {"zephylsPast255", {"-zephyls", "256"}, manyZephyls},
    {"zephylsLargest", {"-zephyls", "500"}, manyZephyls},
    {"zephylsGivenTwiceSmallestLast", {"-zephyls", "256", "-zephyls", "1"}, fewZephyls},
    {"chasersLargest", {"-chasers", "500"}, manyChasers},
    {"chasersGivenTwiceSmallestLast", {"-chasers", "500", "-chasers", "1"}, fewChasers},
    {"chasersStored", {}, storedChasers},
    {"defaultsStars", {"-defaults"}, defaultStars},
    {"defaultsChasers", {"-defaults"}, defaultChasers},
    {"densityBeforeDefaults", {"-density", "1", "-defaults"}, manyStars},
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class HackPicture : public HackEndToEnd, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(HackPicture, ShowsWhatItsOptionsAsk) {
    // Stored: a middling starfield, few zephyls and many chasers, so that every way a run can go
    // wrong shows.
    const std::string stored =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
        "\"DENSITY\"=dword:00000030\n\"NUM_ZEPHYLS\"=dword:0000000a\n\"NUM_CHASERS\"=dword:"
        "00000064\n";
    std::filesystem::create_directories(config.path() + "/zephyls");
    std::ofstream(config.path() + "/zephyls/user.reg") << stored;
    Process parent;
    ASSERT_TRUE(parent.start({FOREIGN_WINDOW_EXE}, environment(), true));
    const std::string id = parent.readLine(exitTimeoutMs);
    ASSERT_FALSE(id.empty());
    const auto window = static_cast<Window>(std::stoul(id));
    // Rotate shows the whole box, so every zephyl's trail is in the picture.
    std::vector<std::string> argv = {HACK_EXE, "-window-id", id, "-mode", "rotate"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    Process hack;
    ASSERT_TRUE(hack.start(argv, environment()));
    ASSERT_TRUE(
        waitFor(sceneTimeoutMs, [&] { return countPixels(x->connection(), window).red > 0; }));
    // The most of each kind over a second: Rotate's pulsing scale shrinks the scene at times.
    PixelCounts most;
    for (int sample = 0; sample < 5; ++sample) {
        const PixelCounts c = countPixels(x->connection(), window);
        most.red = std::max(most.red, c.red);
        most.grey = std::max(most.grey, c.grey);
        most.light = std::max(most.light, c.light);
        usleep(200000);
    }
    const Shows& shows = GetParam().shows;
    const int seen = shows.kind == Kind::Stars     ? most.grey
                     : shows.kind == Kind::Zephyls ? most.red
                                                   : most.light;
    EXPECT_GE(seen, shows.atLeast);
    EXPECT_LT(seen, shows.below);
    hack.signal(SIGTERM);
    EXPECT_EQ(hack.waitExit(exitTimeoutMs), 0);
    EXPECT_EQ(readFile(config.path() + "/zephyls/user.reg"), stored)
        << "the options are never stored";
}

INSTANTIATE_TEST_SUITE_P(Each, HackPicture, ::testing::ValuesIn(pictureCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
