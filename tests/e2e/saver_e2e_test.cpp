// The real zephyls executable on a private Xvfb, driven with xdotool.
#include "tests/support/x_server_suite.h"

#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/temp_dir.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr int sceneTimeoutMs = 15000;
constexpr int exitTimeoutMs = 5000;
// How long a saver must stay up to count as having ignored an input.
constexpr int settleMs = 400;

class SaverEndToEnd : public XServerSuite {
  protected:
    void SetUp() override {
        XServerSuite::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Every run starts with the pointer at a known place: the mouse rule's reference point.
        ASSERT_TRUE(xdotool({"mousemove", "640", "360"}));
    }

    std::vector<std::string> environment() const {
        return {"DISPLAY=" + x->displayName(), "XDG_CONFIG_HOME=" + config.path()};
    }

    std::unique_ptr<Process> startSaver(const std::vector<std::string>& args) {
        auto p = std::make_unique<Process>();
        std::vector<std::string> argv = {ZEPHYLS_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(p->start(argv, environment()));
        return p;
    }

    // Waits until the window shows the scene: red trail pixels and grey stars.
    bool waitForScene(Window window) {
        return waitFor(sceneTimeoutMs, [&] {
            const PixelCounts c = countPixels(x->connection(), window);
            return c.red > 0 && c.grey > 0;
        });
    }
    bool waitForFullScreenScene() { return waitForScene(DefaultRootWindow(x->connection())); }

    // True when the saver is still up after the settling time.
    static bool staysUp(Process& saver) {
        return !waitFor(settleMs, [&] { return !saver.running(); });
    }

    std::string store() const { return readFile(config.path() + "/zephyls/user.reg"); }

    void expectDefaultsStored() const {
        const std::string text = store();
        EXPECT_NE(text.find("\"VIEW_MODE\"=dword:00000000"), std::string::npos) << text;
        EXPECT_NE(text.find("\"NUM_ZEPHYLS\"=dword:0000000a"), std::string::npos) << text;
        EXPECT_NE(text.find("\"NUM_CHASERS\"=dword:00000019"), std::string::npos) << text;
        EXPECT_NE(text.find("\"DENSITY\"=dword:000000c8"), std::string::npos) << text;
    }

    TempDir config;
};

// The name of the topmost mapped child of the root window.
std::string topmostWindowName(Display* d) {
    const std::vector<Window> windows = viewableTopLevels(d);
    return windows.empty() ? std::string() : windowName(d, windows.back());
}

TEST_F(SaverEndToEnd, FullScreenShowsTheSceneAndAKeyEndsItWithTheSettingsSaved) {
    auto saver = startSaver({"/s"});
    ASSERT_TRUE(waitForFullScreenScene());
    // The dialogs' toolkit is loaded for a dialog only, the fonts' for text only.
    const std::string maps = readFile("/proc/" + std::to_string(saver->pid()) + "/maps");
    EXPECT_NE(maps.find("libEGL"), std::string::npos);
    EXPECT_EQ(maps.find("libgtk-3"), std::string::npos);
    EXPECT_EQ(maps.find("libpango"), std::string::npos);
    ASSERT_TRUE(xdotool({"key", "space"}));
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
    expectDefaultsStored();
}

TEST_F(SaverEndToEnd, MotionOfFourFromTheStartPointKeepsItRunningAndFiveEndsIt) {
    auto saver = startSaver({"/s"});
    ASSERT_TRUE(waitForFullScreenScene());
    ASSERT_TRUE(xdotool({"mousemove", "644", "360"})); // 4 + 0
    EXPECT_TRUE(staysUp(*saver));
    ASSERT_TRUE(xdotool({"mousemove", "642", "362"})); // 2 + 2
    EXPECT_TRUE(staysUp(*saver));
    ASSERT_TRUE(xdotool({"mousemove", "643", "362"})); // 3 + 2
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
}

TEST_F(SaverEndToEnd, AClickEndsIt) {
    auto saver = startSaver({"/s"});
    ASSERT_TRUE(waitForFullScreenScene());
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
}

// What the user does, as xdotool's arguments, and whether it ends a full-screen saver: every key
// (system keys, the keypad's, modifiers alone, keys Win32 has no name for) and the three buttons
// do; the wheel and the extra buttons, which Win32 reports as other messages, do not.
struct Input {
    const char* name;
    std::vector<std::string> xdotool;
    bool endsFullScreen;
};

const Input inputs[] = {
    {"space", {"key", "space"}, true},
    {"letter", {"key", "q"}, true},
    {"enter", {"key", "Return"}, true},
    {"escape", {"key", "Escape"}, true},
    {"shiftAlone", {"key", "Shift_L"}, true},
    {"controlAlone", {"key", "Control_L"}, true},
    {"altAlone", {"key", "Alt_L"}, true},
    {"f10", {"key", "F10"}, true},
    {"altWithALetter", {"key", "alt+x"}, true},
    {"altF4", {"key", "alt+F4"}, true},
    {"superAlone", {"key", "Super_L"}, true},
    {"keypadEnter", {"key", "KP_Enter"}, true},
    {"keypadDigit", {"key", "KP_5"}, true},
    {"keypadPlus", {"key", "KP_Add"}, true},
    {"unnamedKey", {"key", "XF86AudioMute"}, true},
    {"leftButton", {"click", "1"}, true},
    {"middleButton", {"click", "2"}, true},
    {"rightButton", {"click", "3"}, true},
    {"wheelUp", {"click", "4"}, false},
    {"wheelDown", {"click", "5"}, false},
    {"backButton", {"click", "8"}, false},
};

// Test names say the case; GoogleTest would print the bytes.
void PrintTo(const Input& input, std::ostream* os) {
    *os << input.name;
}

class SaverInput : public SaverEndToEnd, public ::testing::WithParamInterface<Input> {};

TEST_P(SaverInput, EndsAFullScreenSaverAsOnWindows) {
    auto saver = startSaver({"/s"});
    ASSERT_TRUE(waitForFullScreenScene());
    ASSERT_TRUE(xdotool(GetParam().xdotool));
    if (GetParam().endsFullScreen) {
        EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
    } else {
        EXPECT_TRUE(staysUp(*saver));
        saver->signal(SIGTERM);
        EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, SaverInput, ::testing::ValuesIn(inputs),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SaverEndToEnd, SigtermEndsItAsACloseDoes) {
    auto saver = startSaver({"/s"});
    ASSERT_TRUE(waitForFullScreenScene());
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
    expectDefaultsStored();
}

// A FIFO at the store's path: the saver starts with the defaults, never blocks on it, ends on
// SIGTERM, and leaves the FIFO as it was.
TEST_F(SaverEndToEnd, AFifoAtTheStorePathNeitherHoldsTheSaverUpNorIsReplaced) {
    const std::string folder = config.path() + "/zephyls";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(mkfifo((folder + "/user.reg").c_str(), 0600), 0);
    auto saver = startSaver({"/s"});
    ASSERT_TRUE(waitForFullScreenScene());
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
    struct stat st {};
    ASSERT_EQ(lstat((folder + "/user.reg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Another process holds the store's lock for good: the saver's save at its end waits, and a
// SIGTERM still ends it, whether it comes during that wait or before it.
TEST_F(SaverEndToEnd, ASignalEndsTheSaverWhileItWaitsForTheStoresLock) {
    const std::string folder = config.path() + "/zephyls";
    std::filesystem::create_directories(folder);
    const int lock = open((folder + "/user.reg.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    auto keyFirst = startSaver({"/s"});
    ASSERT_TRUE(waitForFullScreenScene());
    ASSERT_TRUE(xdotool({"key", "space"}));
    EXPECT_TRUE(staysUp(*keyFirst)) << "the save waits for the lock";
    keyFirst->signal(SIGTERM);
    EXPECT_TRUE(waitFor(exitTimeoutMs, [&] { return !keyFirst->running(); }));

    auto signalFirst = startSaver({"/s"});
    ASSERT_TRUE(waitForFullScreenScene());
    signalFirst->signal(SIGTERM);
    EXPECT_EQ(signalFirst->waitExit(exitTimeoutMs), 0) << "the save after a signal does not wait";
    close(lock);
    EXPECT_FALSE(std::filesystem::exists(folder + "/user.reg"));
}

// Another process holds the store's lock while the user dismisses the saver: the saver leaves
// the screen and lets go of the keyboard at once, before its save gives up waiting (which it says
// on stderr); then it ends by itself with the store untouched.
TEST_F(SaverEndToEnd, ADismissedSaverLeavesTheScreenWhileItsSaveWaitsForTheLock) {
    const std::string folder = config.path() + "/zephyls";
    std::filesystem::create_directories(folder);
    const int lock = open((folder + "/user.reg.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    Process saver;
    ASSERT_TRUE(saver.start({"sh", "-c", "exec '" ZEPHYLS_EXE "' /s 2>&1"}, environment(), true));
    ASSERT_TRUE(waitForFullScreenScene());
    Display* d = x->connection();
    const auto onScreen = [&] {
        const std::vector<Window> shown = viewableTopLevels(d);
        return std::any_of(shown.begin(), shown.end(),
                           [&](Window w) { return windowName(d, w) == "Screen Saver"; });
    };
    ASSERT_TRUE(onScreen());
    ASSERT_TRUE(xdotool({"key", "space"}));
    ASSERT_TRUE(waitFor(exitTimeoutMs, [&] { return !onScreen(); }));
    const std::string refused = "zephyls: settings not saved to ";
    EXPECT_TRUE(saver.waitFor(refused, 200).empty()) << "it left the screen after the save";
    EXPECT_EQ(
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime),
        GrabSuccess);
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    EXPECT_FALSE(saver.waitFor(refused, exitTimeoutMs).empty()) << saver.transcript();
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0);
    close(lock);
    EXPECT_FALSE(std::filesystem::exists(folder + "/user.reg"));
}

TEST_F(SaverEndToEnd, ASecondFullScreenSaverExitsAtOnceAndRaisesTheFirst) {
    auto first = startSaver({"/s"});
    ASSERT_TRUE(waitForFullScreenScene());
    // Another window over the first saver, so that raising it shows.
    Process cover;
    ASSERT_TRUE(cover.start({FOREIGN_WINDOW_EXE}, environment(), true));
    ASSERT_FALSE(cover.readLine(exitTimeoutMs).empty());
    ASSERT_TRUE(waitFor(exitTimeoutMs, [&] {
        return topmostWindowName(x->connection()) == "foreign preview parent";
    }));

    auto second = startSaver({"/s"});
    EXPECT_EQ(second->waitExit(exitTimeoutMs), 0);
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(waitFor(exitTimeoutMs,
                        [&] { return topmostWindowName(x->connection()) == "Screen Saver"; }));
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(exitTimeoutMs), 0);
}

TEST_F(SaverEndToEnd, PreviewDrawsInsideAForeignWindowIgnoresInputAndEndsWithIt) {
    Process parent;
    ASSERT_TRUE(parent.start({FOREIGN_WINDOW_EXE}, environment(), true));
    const std::string id = parent.readLine(exitTimeoutMs);
    ASSERT_FALSE(id.empty());
    auto saver = startSaver({"/p", id});
    ASSERT_TRUE(waitForScene(static_cast<Window>(std::stoul(id))));

    ASSERT_TRUE(xdotool({"mousemove", "200", "200"}));
    // The keys go to the window under the pointer inside the focused one: the preview's.
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", id}));
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        ASSERT_TRUE(xdotool(input.xdotool));
    }
    EXPECT_TRUE(staysUp(*saver));

    parent.writeLine("destroy");
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
}

// The first child of a window, or 0 when it has none.
Window firstChild(Display* d, Window window) {
    const std::vector<Window> children = testsupport::queryTree(d, window).children;
    return children.empty() ? 0 : children.front();
}

// Whether a part of a window shows anything but black.
bool showsSomethingIn(Display* d, Window window, int x, int y, int width, int height) {
    XImage* image = XGetImage(d, window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    bool found = false;
    for (int row = 0; row < height && !found; ++row) {
        for (int column = 0; column < width && !found; ++column) {
            found = (XGetPixel(image, column, row) & 0xffffff) != 0;
        }
    }
    XDestroyImage(image);
    return found;
}

TEST_F(SaverEndToEnd, PreviewFollowsItsForeignWindowsSizeWithThePicture) {
    Process parent;
    ASSERT_TRUE(parent.start({FOREIGN_WINDOW_EXE}, environment(), true));
    const std::string id = parent.readLine(exitTimeoutMs);
    ASSERT_FALSE(id.empty());
    const auto host = static_cast<Window>(std::stoul(id));
    auto saver = startSaver({"/p", id});
    ASSERT_TRUE(waitForScene(host));

    parent.writeLine("resize 640 480");
    ASSERT_EQ(parent.readLine(exitTimeoutMs), "ok");
    Display* d = x->connection();
    // The saver's window and the GL window inside it both take the foreign window's new size.
    EXPECT_TRUE(waitFor(exitTimeoutMs, [&] {
        for (Window w = firstChild(d, host); w != 0; w = firstChild(d, w)) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(d, w, &attrs) == 0 || attrs.width != 640 ||
                attrs.height != 480) {
                return false;
            }
        }
        return firstChild(d, host) != 0;
    }));
    // And the picture reaches into the part that is new: right of and below the old size.
    EXPECT_TRUE(
        waitFor(sceneTimeoutMs, [&] { return showsSomethingIn(d, host, 320, 0, 320, 480); }));
    EXPECT_TRUE(
        waitFor(sceneTimeoutMs, [&] { return showsSomethingIn(d, host, 0, 240, 640, 240); }));

    parent.writeLine("destroy");
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
}

// A preview whose parent grows to nearly the widest X window: the GL window stays within what
// Mesa renders (16384 pixels each way; a driver asked for more crashed) and the saver runs on;
// once the parent is small again the picture fills it. The parent is only 300 high, so that the
// frames at the limit stay small enough for a loaded machine and a sanitizer build.
TEST_F(SaverEndToEnd, PreviewInAHugeParentStaysWithinWhatGlRenders) {
    Process parent;
    ASSERT_TRUE(parent.start({FOREIGN_WINDOW_EXE}, environment(), true));
    const std::string id = parent.readLine(exitTimeoutMs);
    ASSERT_FALSE(id.empty());
    const auto host = static_cast<Window>(std::stoul(id));
    auto saver = startSaver({"/p", id});
    ASSERT_TRUE(waitForScene(host));
    Display* d = x->connection();
    // A saver that crashes takes its windows with it, which the queries below must survive.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const auto sizeOf = [&](Window w) {
        XWindowAttributes attrs{};
        return XGetWindowAttributes(d, w, &attrs) != 0 ? std::pair{attrs.width, attrs.height}
                                                       : std::pair{0, 0};
    };

    parent.writeLine("resize 32705 300");
    ASSERT_EQ(parent.readLine(exitTimeoutMs), "ok");
    const Window preview = firstChild(d, host);
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        const Window gl = firstChild(d, preview);
        return sizeOf(preview) == std::pair{32705, 300} && gl != 0 &&
               sizeOf(gl) == std::pair{16384, 300};
    })) << sizeOf(firstChild(d, preview)).first;
    EXPECT_TRUE(staysUp(*saver)) << "it crashed";
    XSync(d, False);
    XSetErrorHandler(previous);
    ASSERT_TRUE(saver->running());

    parent.writeLine("resize 640 480");
    ASSERT_EQ(parent.readLine(exitTimeoutMs), "ok");
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        return sizeOf(firstChild(d, preview)) == std::pair{640, 480};
    }));
    EXPECT_TRUE(
        waitFor(sceneTimeoutMs, [&] { return showsSomethingIn(d, host, 320, 240, 320, 240); }));
    parent.writeLine("destroy");
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
}

// Each command line that cannot run, as a user types it at a terminal: -1, nothing on the screen,
// and one line on standard error that says what was wrong, the usage after it.
TEST_F(SaverEndToEnd, SwitchesThatCannotRunExitMinusOneWithOneLineThatSaysWhy) {
    // X window ids have their top three bits clear; this one is in range but never allocated.
    const std::string absent = "536870911";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"/x"}, "unknown switch \"/x\""},
        {{"-root"}, "unknown switch \"-root\" (the XScreenSaver hack, which takes -root"},
        {{"--help"}, "unknown switch \"--help\""},
        {{"/\ts"}, "unknown switch \"/\\x09s\""},
        {{"/a"}, "/a changes the screen-saver password of Windows 9x"},
        {{"-A:123"}, "/a changes the screen-saver password of Windows 9x"},
        {{"/p"}, "/p needs the decimal id of an X window to draw in"},
        {{"/p", "0"}, "/p needs the decimal id of an X window to draw in"},
        {{"/p:123"}, "/p needs the decimal id of an X window to draw in"},
        {{"/p", absent}, "/p " + absent + ": the display has no window " + absent},
        {{"/l", absent}, "/p " + absent + ": the display has no window " + absent},
    };
    const std::string usage = "; usage: zephyls [/s | /p <window id> | /c[:<window id>]]\n";
    for (const Case& c : cases) {
        std::string command = "'" ZEPHYLS_EXE "'";
        for (const std::string& a : c.args) {
            command += " '" + a + "'";
        }
        SCOPED_TRACE(command);
        Process saver;
        ASSERT_TRUE(saver.start({"sh", "-c", command + " 2>&1 >/dev/null"}, environment(), true));
        EXPECT_EQ(saver.waitExit(exitTimeoutMs), 255);
        const std::string printed = saver.finish();
        EXPECT_EQ(printed.rfind("zephyls: " + c.says, 0), 0u) << printed;
        EXPECT_EQ(printed.find(usage), printed.size() - usage.size()) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(countPixels(x->connection(), DefaultRootWindow(x->connection())).nonBlack, 0);
    }
}

// Without a working GL the saver says why in one line, naming what is missing rather than the
// display, which is there, and runs on without a picture until it is ended.
TEST_F(SaverEndToEnd, WithoutGlItSaysWhichPartIsMissingAndRunsOn) {
    struct Case {
        std::string variable;
        std::string says;
    };
    const Case cases[] = {
        {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json",
         "EGL has no vendor with the surfaceless platform: Mesa's EGL (on Debian, libegl-mesa0) "
         "is not installed or does not load"},
        {"LIBGL_DRIVERS_PATH=/nonexistent",
         "Mesa's EGL finds no GL driver to load (on Debian, libgl1-mesa-dri is not installed or "
         "does not load)"},
    };
    const std::string errors = config.path() + "/stderr";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        std::vector<std::string> env = environment();
        env.push_back(c.variable);
        Process saver;
        ASSERT_TRUE(saver.start({"sh", "-c", "exec \"$0\" /s 2>\"$1\"", ZEPHYLS_EXE, errors}, env));
        ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
            return readFile(errors).find("zephyls: ") != std::string::npos;
        }));
        EXPECT_TRUE(staysUp(saver));
        saver.signal(SIGTERM);
        EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0);
        // Mesa's loader may add a warning line of its own; ours is one line.
        const std::string text = readFile(errors);
        EXPECT_NE(text.find("zephyls: no GL, so no picture: " + c.says + "\n"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("zephyls: ", text.find("zephyls: ") + 1), std::string::npos) << text;
    }
}

// ZEPHYLS_DEBUG=1 says once what GL the saver draws with and how a frame reaches the window.
TEST_F(SaverEndToEnd, TheDebugLineTellsTheGlChosenOnce) {
    const std::string errors = config.path() + "/stderr";
    std::vector<std::string> env = environment();
    env.push_back("ZEPHYLS_DEBUG=1");
    Process saver;
    ASSERT_TRUE(saver.start({"sh", "-c", "exec \"$0\" /s 2>\"$1\"", ZEPHYLS_EXE, errors}, env));
    ASSERT_TRUE(waitForFullScreenScene());
    ASSERT_TRUE(xdotool({"key", "space"}));
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0);
    const std::string text = readFile(errors);
    EXPECT_EQ(text.find("zephyls: GL on X11: EGL vendor "), 0u) << text;
    EXPECT_NE(text.find(", renderer "), std::string::npos) << text;
    EXPECT_NE(text.find(", version "), std::string::npos) << text;
    EXPECT_NE(text.find("; config red 8, green 8, blue 8, alpha 8, depth 24, stencil 0; present: "
                        "framebuffer + put (MIT-SHM)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "said once: " << text;
}

// With no display every mode fails as its window or dialog cannot be made: -1 and one line.
TEST_F(SaverEndToEnd, WithoutADisplayEveryModeExitsMinusOneWithOneLine) {
    const std::string errors = config.path() + "/stderr";
    for (const char* args : {"/c", "/s", "/p 1", ""}) {
        SCOPED_TRACE(args);
        Process saver;
        ASSERT_TRUE(saver.start({"sh", "-c",
                                 std::string("exec env -u DISPLAY \"$0\" ") + args + " 2>\"$1\"",
                                 ZEPHYLS_EXE, errors},
                                {"XDG_CONFIG_HOME=" + config.path()}));
        EXPECT_EQ(saver.waitExit(exitTimeoutMs), 255);
        const std::string text = readFile(errors);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(text.rfind("zephyls: ", 0), 0u) << text;
    }
    EXPECT_EQ(store(), "") << "nothing was stored";
}

} // namespace
