// The saver on a real Wayland compositor: sway on its headless backend, run as an ordinary user,
// with one or two outputs. What each output shows is read with grim, keys come from wtype and the
// pointer from our virtual pointer client. Every test skips when sway (or a tool) is missing.
#include "tests/support/process.h"
#include "tests/support/sway.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int sceneTimeoutMs = 20000;
constexpr int exitTimeoutMs = 10000;
// How long a saver must stay up to count as having ignored an input.
constexpr int settleMs = 600;
// Stars as small as GL draws them in a picture of the scene at the defaults (hundreds show).
constexpr int minSmallStars = 20;

class WaylandEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"grim", "wtype"}) {
            if (!haveTool(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        if (const std::string problem = sway.start(); !problem.empty()) {
            GTEST_SKIP() << problem;
        }
        ASSERT_TRUE(sway.keepKeyboard(&keptKeyboard)) << sway.log();
    }

    std::vector<std::string> environment(std::vector<std::string> more = {}) const {
        std::vector<std::string> env = sway.environment();
        env.push_back("XDG_CONFIG_HOME=" + config.path());
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // Starts `zephyls ARGS` with its stderr in errors().
    std::unique_ptr<Process> startSaver(const std::string& args,
                                        std::vector<std::string> more = {}) {
        auto p = std::make_unique<Process>();
        EXPECT_TRUE(
            p->start({"sh", "-c", "exec \"$0\" " + args + " 2>\"$1\"", ZEPHYLS_EXE, errors()},
                     environment(std::move(more))));
        return p;
    }
    std::string errors() const { return config.path() + "/stderr"; }

    bool showsScene(const std::string& output) {
        return waitFor(sceneTimeoutMs, [&] {
            PixelCounts c;
            return sway.capture(output, &c) && c.showsScene();
        });
    }
    // The scene with stars as small as GL draws them, in three pictures in a row (a buffer
    // shown from before a change of scale counts for none of them).
    bool showsSmallStars(const std::string& output) {
        int inARow = 0;
        return waitFor(sceneTimeoutMs, [&] {
            PixelCounts c;
            const bool small =
                sway.capture(output, &c) && c.showsScene() && c.smallStars >= minSmallStars;
            inARow = small ? inARow + 1 : 0;
            return inARow == 3;
        });
    }

    // A key typed with wtype. The fixture's kept keyboard stays, so a saver that ends has ended
    // for the key, not for a keyboard going away (which ends it too, as a lost focus).
    bool pressKey() const { return sway.runTool({"wtype", "-k", "space"}); }

    static bool staysUp(Process& saver) {
        return !waitFor(settleMs, [&] { return !saver.running(); });
    }

    std::string store() const { return readFile(config.path() + "/zephyls/user.reg"); }

    Sway sway;
    TempDir config;
    Process keptKeyboard;
};

// A pointer of the test's own, started before the saver so the seat has a pointer.
class Pointer {
  public:
    Pointer(const Sway& sway, int layoutWidth, int layoutHeight) {
        EXPECT_TRUE(process_.start(
            {VIRTUAL_POINTER_EXE, std::to_string(layoutWidth), std::to_string(layoutHeight)},
            sway.environment(), true));
        EXPECT_EQ(process_.waitFor("ready", exitTimeoutMs), "ready") << process_.transcript();
    }
    void send(const std::string& command) {
        process_.writeLine(command);
        EXPECT_EQ(process_.waitFor("ok", exitTimeoutMs), "ok") << command;
    }
    void moveTo(int x, int y) { send("move " + std::to_string(x) + " " + std::to_string(y)); }

  private:
    Process process_;
};

TEST_F(WaylandEndToEnd, BothOutputsShowTheSceneAndAKeyEndsItWithTheSettingsSaved) {
    ASSERT_EQ(sway.createOutput(), "HEADLESS-2");
    auto saver = startSaver("/s");
    EXPECT_TRUE(showsScene("HEADLESS-1")) << readFile(errors());
    EXPECT_TRUE(showsScene("HEADLESS-2")) << readFile(errors());
    ASSERT_TRUE(pressKey());
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0) << readFile(errors());
    EXPECT_NE(store().find("\"NUM_CHASERS\"=dword:00000019"), std::string::npos) << store();
}

// The pointer's position when the saver's surface appears under it is the reference point: a
// move of 4 (4 + 0, then 2 + 2) keeps the saver up, 5 (3 + 2) ends it, as on X11. The pointer is
// away from the layout's centre, where the cursor is before the compositor tells where it is.
TEST_F(WaylandEndToEnd, PointerMovesOfFourKeepItRunningAndFiveEndIt) {
    Pointer pointer(sway, 640, 480);
    pointer.moveTo(100, 80);
    auto saver = startSaver("/s");
    ASSERT_TRUE(showsScene("HEADLESS-1")) << readFile(errors());
    pointer.moveTo(104, 80);
    EXPECT_TRUE(staysUp(*saver));
    pointer.moveTo(102, 82);
    EXPECT_TRUE(staysUp(*saver));
    pointer.moveTo(103, 82);
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0) << readFile(errors());
}

TEST_F(WaylandEndToEnd, AClickEndsIt) {
    Pointer pointer(sway, 640, 480);
    pointer.moveTo(100, 100);
    auto saver = startSaver("/s");
    ASSERT_TRUE(showsScene("HEADLESS-1")) << readFile(errors());
    pointer.send("press");
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0) << readFile(errors());
}

// The saver's window spans the layout: an output added later widens it (a WM_SIZE), and shows
// the scene too. NOTE: sway 1.7's headless outputs cannot be removed or disabled; the phoc tests
// take outputs away.
TEST_F(WaylandEndToEnd, AnOutputAddedWhileItRunsShowsTheSceneToo) {
    auto saver = startSaver("/s");
    ASSERT_TRUE(showsScene("HEADLESS-1")) << readFile(errors());
    const std::string added = sway.createOutput();
    ASSERT_EQ(added, "HEADLESS-2");
    EXPECT_TRUE(showsScene(added)) << readFile(errors());
    EXPECT_TRUE(showsScene("HEADLESS-1")) << readFile(errors());
    ASSERT_TRUE(pressKey());
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0) << readFile(errors());
}

// ZEPHYLS_DEBUG=1 says once what GL the saver draws with; without GL the display still opened, and
// the one line says so rather than that it could not be opened.
TEST_F(WaylandEndToEnd, TheDebugLineTellsTheGlChosenAndAGlFailureIsNoDisplayFailure) {
    ASSERT_EQ(sway.createOutput(), "HEADLESS-2");
    auto saver = startSaver("/s", {"ZEPHYLS_DEBUG=1"});
    ASSERT_TRUE(showsScene("HEADLESS-2")) << readFile(errors());
    ASSERT_TRUE(pressKey());
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0) << readFile(errors());
    const std::string told = readFile(errors());
    EXPECT_EQ(told.find("zephyls: GL on Wayland: EGL vendor "), 0u) << told;
    // llvmpipe: every frame is read into shared memory, from a framebuffer with alpha.
    EXPECT_NE(told.find("red 8, green 8, blue 8, alpha 8, depth 24, stencil 0; "
                        "present: framebuffer + read per output\n"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("zephyls:", 1), std::string::npos) << "said once: " << told;

    // No EGL vendor library: EGL has no display to give. The saver runs on without a picture.
    auto blind = startSaver("/s", {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"});
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] { return !readFile(errors()).empty(); }));
    EXPECT_TRUE(staysUp(*blind)) << readFile(errors());
    blind->signal(SIGTERM);
    EXPECT_EQ(blind->waitExit(exitTimeoutMs), 0) << readFile(errors());
    EXPECT_EQ(readFile(errors()), "zephyls: no GL: EGL cannot draw on this Wayland display\n");
}

// At scale 2 the saver draws the output's own pixels: a star is as many pixels of the output as
// at scale 1 (sway scaling up a buffer of the logical size would double it). The scale
// changes both ways while it runs, and it follows.
TEST_F(WaylandEndToEnd, AtScaleTwoAStarIsAsSmallAsAtScaleOne) {
    ASSERT_TRUE(sway.configureOutput({"HEADLESS-1", "scale", "2"}));
    auto saver = startSaver("/s");
    EXPECT_TRUE(showsSmallStars("HEADLESS-1")) << readFile(errors());
    ASSERT_TRUE(sway.configureOutput({"HEADLESS-1", "scale", "1"}));
    EXPECT_TRUE(showsSmallStars("HEADLESS-1")) << readFile(errors());
    ASSERT_TRUE(sway.configureOutput({"HEADLESS-1", "scale", "2"}));
    EXPECT_TRUE(showsSmallStars("HEADLESS-1")) << readFile(errors());
    ASSERT_TRUE(pressKey());
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0) << readFile(errors());
}

TEST_F(WaylandEndToEnd, TheCompositorGoneEndsItAsALostDisplayDoes) {
    auto saver = startSaver("/s");
    ASSERT_TRUE(showsScene("HEADLESS-1")) << readFile(errors());
    sway.kill();
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0) << readFile(errors());
    EXPECT_NE(store().find("\"DENSITY\"=dword:000000c8"), std::string::npos) << store();
}

// The frames a saver shows are its surfaces' commits, which the client's protocol log lists.
size_t commits(const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find(".commit()"); at != std::string::npos;
         at = log.find(".commit()", at + 1)) {
        ++n;
    }
    return n;
}

// True once the commits in the saver's protocol log stop for 1.5 s; `*count` is their number then.
bool commitsStop(const std::string& log, size_t* count) {
    return waitFor(20000, [&] {
        *count = commits(readFile(log));
        return !waitFor(1500, [&] { return commits(readFile(log)) != *count; });
    });
}

// An output that is off, or hidden, gives its surfaces no frame callbacks. NOTE: sway 1.7's
// headless outputs refuse "dpms off" and "disable" (the output's commit fails), so the test takes
// the callbacks away as a whole: sway stands still. The saver then draws no frame, and draws
// again once the callbacks come back. It never waits inside a swap for the compositor either: a
// saver whose compositor stands still still ends at once on SIGTERM.
TEST_F(WaylandEndToEnd, WithoutFrameCallbacksNoFrameIsDrawnUntilTheyComeBack) {
    ASSERT_EQ(sway.createOutput(), "HEADLESS-2");
    auto saver = startSaver("/s", {"WAYLAND_DEBUG=client"});
    ASSERT_TRUE(showsScene("HEADLESS-1")) << readFile(errors());

    sway.pause(true);
    size_t before = 0;
    EXPECT_TRUE(commitsStop(errors(), &before));
    sway.pause(false);
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] { return commits(readFile(errors())) > before; }));
    EXPECT_TRUE(showsScene("HEADLESS-2"));

    sway.pause(true);
    EXPECT_TRUE(commitsStop(errors(), &before));
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
    sway.pause(false);
}

// The dialogs open in a Wayland session without an X display, on GDK's Wayland backend. sway's
// tree lists their windows by title, and the one with the keyboard focus as focused: keys are
// typed only once it is, as GTK has heard of the focus by then. NOTE: the focus starts on OK; one
// Tab reaches the zephyls' count with its text selected, five the About button.
TEST_F(WaylandEndToEnd, TheSettingsDialogAndItsAboutBoxOpenWithoutAnXDisplay) {
    const auto shows = [&](const std::string& title) {
        // A node's "focused" comes before its "name", with no other node's between.
        const std::regex focused(R"("focused": true,(?:(?!"focused")[\s\S])*"name": ")" + title +
                                 "\"");
        return waitFor(sceneTimeoutMs, [&] {
            return std::regex_search(sway.swaymsg({"-t", "get_tree"}), focused);
        });
    };
    auto dialog = startSaver("/c");
    ASSERT_TRUE(shows("Zephyl OpenGL Screen Saver")) << readFile(errors());
    ASSERT_TRUE(sway.runTool({"wtype", "-k", "Tab", "37", "-k", "Return"}));
    EXPECT_EQ(dialog->waitExit(exitTimeoutMs), 1) << readFile(errors());
    EXPECT_NE(store().find("\"NUM_ZEPHYLS\"=dword:00000025"), std::string::npos) << store();

    auto withAbout = startSaver("/c");
    ASSERT_TRUE(shows("Zephyl OpenGL Screen Saver")) << readFile(errors());
    ASSERT_TRUE(sway.runTool(
        {"wtype", "-k", "Tab", "-k", "Tab", "-k", "Tab", "-k", "Tab", "-k", "Tab", "-k", "space"}));
    EXPECT_TRUE(shows("About Zephyls")) << readFile(errors());
    ASSERT_TRUE(sway.runTool({"wtype", "-k", "Escape"}));
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        return sway.swaymsg({"-t", "get_tree"}).find("About Zephyls") == std::string::npos;
    }));
    ASSERT_TRUE(shows("Zephyl OpenGL Screen Saver")) << readFile(errors());
    ASSERT_TRUE(sway.runTool({"wtype", "-k", "Escape"}));
    EXPECT_EQ(withAbout->waitExit(exitTimeoutMs), 1) << readFile(errors());
}

// What each key and the pointer become on Wayland, seen by the layer's probe program (a
// full-screen popup and its GL child, tests/e2e/layer_probe.cpp): keys reach the window with the
// keyboard focus, the pointer's input the window under it.
// A shown window that has drawn nothing yet is black, as on Windows, not the compositor's grey.
TEST_F(WaylandEndToEnd, AWindowIsBlackUntilItDraws) {
    Process probe;
    ASSERT_TRUE(probe.start({PROBE_EXE, "blank"}, environment({"ZEPHYLS_DISPLAY=wayland"}), true));
    ASSERT_FALSE(probe.waitFor("painted", sceneTimeoutMs).empty()) << probe.transcript();
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        PixelCounts c;
        return sway.capture("HEADLESS-1", &c) && c.nonBlack == 0;
    }));
}

TEST_F(WaylandEndToEnd, KeysClicksAndMotionArriveAsWin32Messages) {
    Pointer pointer(sway, 640, 480);
    pointer.moveTo(10, 10);
    Process probe;
    ASSERT_TRUE(probe.start({PROBE_EXE, "full"}, environment({"ZEPHYLS_DISPLAY=wayland"}), true));
    ASSERT_FALSE(probe.waitFor("painted", sceneTimeoutMs).empty()) << probe.transcript();
    // Its first frame may come before the compositor maps its surface and gives it the keyboard;
    // a key sent before then reaches no one. The screenshot shows the surface mapped.
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        PixelCounts c;
        return sway.capture("HEADLESS-1", &c) && c.red > 0;
    }));
    struct Case {
        std::vector<std::string> input; // wtype's arguments, or the pointer's button
        std::string expected;           // the start of the probe's line
    };
    const Case keys[] = {
        {{"-k", "a"}, "top WM_KEYDOWN 65 "},
        {{"7"}, "top WM_KEYDOWN 55 "},
        {{"-k", "Return"}, "top WM_KEYDOWN 13 "},
        {{"-k", "F5"}, "top WM_KEYDOWN 116 "},
        {{"-k", "Left"}, "top WM_KEYDOWN 37 "},
        {{"-M", "alt", "-k", "x", "-m", "alt"}, "top WM_SYSKEYDOWN 88 "},
    };
    for (const Case& c : keys) {
        std::vector<std::string> argv = {"wtype"};
        argv.insert(argv.end(), c.input.begin(), c.input.end());
        ASSERT_TRUE(sway.runTool(argv));
        EXPECT_FALSE(probe.waitFor(c.expected, exitTimeoutMs).empty()) << c.input.back() << "\n"
                                                                       << probe.transcript();
    }
    pointer.moveTo(100, 200);
    EXPECT_FALSE(
        probe.waitFor("gl WM_MOUSEMOVE 0 " + std::to_string(200 << 16 | 100), exitTimeoutMs)
            .empty())
        << probe.transcript();
    const std::string at = std::to_string(200 << 16 | 100);
    const Case buttons[] = {
        {{"left"}, "gl WM_LBUTTONDOWN 1 "},
        {{"right"}, "gl WM_RBUTTONDOWN 2 "},
        {{"middle"}, "gl WM_MBUTTONDOWN 16 "},
    };
    for (const Case& c : buttons) {
        pointer.send("press " + c.input[0]);
        EXPECT_FALSE(probe.waitFor(c.expected + at, exitTimeoutMs).empty()) << c.input[0] << "\n"
                                                                            << probe.transcript();
        pointer.send("release " + c.input[0]);
    }
    probe.signal(SIGTERM);
    EXPECT_EQ(probe.waitExit(exitTimeoutMs), 0);
}

// Which display each mode takes in a Wayland session without an X display: the full-screen saver
// the compositor, a preview and a forced X11 the X display that is not there (one line, -1).
TEST_F(WaylandEndToEnd, APreviewOrAForcedX11NeedsTheXDisplay) {
    struct Case {
        const char* args;
        const char* forced;
    };
    for (const Case& c : {Case{"/p 1", ""}, Case{"/s", "x11"}}) {
        SCOPED_TRACE(c.args);
        auto saver = startSaver(c.args, {std::string("ZEPHYLS_DISPLAY=") + c.forced});
        EXPECT_EQ(saver->waitExit(exitTimeoutMs), 255);
        const std::string text = readFile(errors());
        EXPECT_EQ(text, "zephyls: cannot open the X display\n");
    }
}

// Weston has no layer shell: without an X display the saver cannot run, and says so in one line.
TEST_F(WaylandEndToEnd, ACompositorWithoutTheLayerShellEndsItWith255AndOneLine) {
    if (!haveTool("weston")) {
        GTEST_SKIP() << "weston is not installed";
    }
    TempDir runtime;
    const OrdinaryUser user = ordinaryUser();
    user.own(runtime.path());
    Process weston;
    ASSERT_TRUE(weston.start(
        user.command({"sh", "-c", "exec weston \"$@\" 2>/dev/null", "sh",
                      "--backend=headless-backend.so", "--no-config", "--socket=wayland-weston"}),
        {"XDG_RUNTIME_DIR=" + runtime.path(), "WAYLAND_DISPLAY=", "DISPLAY="}, true));
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        return readFile(runtime.path() + "/wayland-weston.lock").size() > 0 ||
               std::filesystem::exists(runtime.path() + "/wayland-weston");
    }));
    auto saver =
        startSaver("/s", {"XDG_RUNTIME_DIR=" + runtime.path(), "WAYLAND_DISPLAY=wayland-weston"});
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 255);
    EXPECT_EQ(readFile(errors()), "zephyls: the Wayland compositor offers no layer shell\n");
    weston.signal(SIGTERM);
    weston.waitExit(5000);
}

} // namespace
