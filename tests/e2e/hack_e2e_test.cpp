// The XScreenSaver hack from the build, run by hand as a user would try it: in a window of its own,
// in a given window, and with options it refuses.
#include "tests/support/x_server_suite.h"

#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/temp_dir.h"

#include <X11/Xutil.h>

#include <csignal>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int sceneTimeoutMs = 15000;
constexpr int exitTimeoutMs = 5000;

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
    // What a window manager does to a window that does not take part in WM_DELETE_WINDOW.
    ASSERT_TRUE(xdotool({"windowkill", std::to_string(window)}));
    EXPECT_EQ(hack.waitExit(exitTimeoutMs), 0);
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
        {{"/s"}, "", "unknown option \"/s\"", true},
        {{"-root"}, "12;rm -rf x", "XSCREENSAVER_WINDOW is not a window id", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::string command = "'" HACK_EXE "'";
        for (const std::string& a : c.args) {
            command += " '" + a + "'";
        }
        Process hack;
        ASSERT_TRUE(hack.start({"sh", "-c", command + " 2>&1 >/dev/null"},
                               {"DISPLAY=" + x->displayName(), "XSCREENSAVER_WINDOW=" + c.window},
                               true));
        EXPECT_EQ(hack.waitExit(exitTimeoutMs), 1);
        const std::string printed = hack.finish();
        EXPECT_NE(printed.find("zephyls: " + c.says + "\n"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("\nusage: zephyls [-root") != std::string::npos, c.usage) << printed;
        EXPECT_EQ(ownWindow(x->connection()), 0u);
    }
}

// Each way of asking for help prints the usage and a line per option on standard output and
// nothing else, with status 0, display or none.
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
            EXPECT_EQ(printed.rfind("usage: zephyls [-root", 0), 0u) << printed;
            EXPECT_NE(printed.find("\n  -density N "), std::string::npos) << printed;
            Process err;
            ASSERT_TRUE(
                err.start({"sh", "-c", "'" HACK_EXE "' " + std::string(flag) + " 2>&1 >/dev/null"},
                          {"DISPLAY=" + display}, true));
            EXPECT_EQ(err.waitExit(exitTimeoutMs), 0);
            EXPECT_EQ(err.finish(), "");
        }
    }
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
        std::string command = "'" HACK_EXE "' '" + target[0] + "'";
        std::string window;
        if (target.size() > 1 && target[1].rfind("XSCREENSAVER_WINDOW=", 0) == 0) {
            window = target[1].substr(std::string("XSCREENSAVER_WINDOW=").size());
        } else if (target.size() > 1) {
            command += " '" + target[1] + "'";
        }
        Process hack;
        ASSERT_TRUE(hack.start({"sh", "-c", command + " 2>&1 >/dev/null"},
                               {"DISPLAY=:99999", "XSCREENSAVER_WINDOW=" + window}, true));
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
        std::string command = "'" HACK_EXE "'";
        for (const std::string& a : c.args) {
            command += " '" + a + "'";
        }
        Process hack;
        ASSERT_TRUE(hack.start({"sh", "-c", command + " 2>&1 >/dev/null"},
                               {"DISPLAY=" + x->displayName(), "XSCREENSAVER_WINDOW=" + c.window},
                               true));
        EXPECT_EQ(hack.waitExit(exitTimeoutMs), 255);
        EXPECT_EQ(hack.finish(),
                  "zephyls: " + c.says + " cannot be used: there is no such window\n");
    }
}

} // namespace
