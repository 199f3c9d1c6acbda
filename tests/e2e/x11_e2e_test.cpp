// The X11 backend end to end: layer programs as separate processes on a private Xvfb, driven with
// xdotool and observed through a connection of the test's own.
// GoogleTest first: Xlib's headers define None, a name that GoogleTest uses.
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/x_server.h"

#include <X11/Xutil.h>
#ifdef HAVE_XFIXES
#include <X11/extensions/Xfixes.h>
#endif

#include <signal.h>

#include <cstdlib>
#include <string>

namespace {

using testsupport::Process;
using testsupport::XServer;

constexpr int width = 1280;
constexpr int height = 720;
constexpr int lineTimeoutMs = 5000;

// The number after `field` words of a line ("ready 123 456": field 1 is 123).
unsigned long fieldOf(const std::string& line, int field) {
    size_t at = 0;
    for (int i = 0; i < field; ++i) {
        at = line.find(' ', at);
        if (at == std::string::npos) {
            return 0;
        }
        ++at;
    }
    return std::strtoul(line.c_str() + at, nullptr, 10);
}

long packed(int x, int y) {
    return static_cast<long>((static_cast<unsigned>(y) << 16) | static_cast<unsigned>(x));
}

unsigned long pixelAt(Display* d, Window w, int x, int y) {
    XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

Window parentOf(Display* d, Window w) {
    return testsupport::queryTree(d, w).parent;
}

class X11EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::haveTool("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(server.start(width, height));
    }

    // Starts the full-screen probe and waits until it has painted.
    void startFull(Process& probe) {
        ASSERT_TRUE(probe.start({PROBE_EXE, "full"}, server.environment(), true));
        pixelFormat = probe.waitFor("pfd ", lineTimeoutMs);
        std::string ready = probe.waitFor("ready ", lineTimeoutMs);
        ASSERT_FALSE(ready.empty()) << probe.transcript();
        top = fieldOf(ready, 1);
        gl = fieldOf(ready, 2);
        ASSERT_FALSE(probe.waitFor("painted", lineTimeoutMs).empty()) << probe.transcript();
    }

    // The probe in a foreign window (`mode` "child " or "still-child "), drawn with a read of the
    // kind `overlap` asks for.
    void framesAreShownUprightAndFillTheWindowAfterItGrows(const char* overlap, const char* mode);

    XServer server;
    std::string pixelFormat; // the probe's "pfd ..." line: DescribePixelFormat of the GL window
    Window top = 0;
    Window gl = 0;
};

TEST_F(X11EndToEnd, FullScreenGlWindowCoversTheScreenGrabsInputAndShowsItsFrames) {
    Process probe;
    startFull(probe);
    Display* d = server.connection();
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(d, top, &attributes), 0);
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, width);
    EXPECT_EQ(attributes.height, height);
    EXPECT_EQ(parentOf(d, gl), top);

    // The GL window's pixel format describes the visual it really has.
    XWindowAttributes glAttributes;
    ASSERT_NE(XGetWindowAttributes(d, gl, &glAttributes), 0);
    auto channel = [](unsigned long mask) {
        int shift = mask != 0 ? __builtin_ctzl(mask) : 0;
        return std::to_string(__builtin_popcountl(mask)) + " " + std::to_string(shift);
    };
    const unsigned long flags = 0x4 | 0x20 | 0x1; // drawing to a window, OpenGL, double buffer
    Visual* v = glAttributes.visual;
    const std::string expected =
        "pfd " + std::to_string(flags) + " 0 " +
        std::to_string(__builtin_popcountl(v->red_mask | v->green_mask | v->blue_mask)) + " " +
        channel(v->red_mask) + " " + channel(v->green_mask) + " " + channel(v->blue_mask) + " ";
    EXPECT_EQ(pixelFormat.substr(0, expected.size()), expected) << pixelFormat;
    EXPECT_GT(fieldOf(pixelFormat, 10), 0u) << "a depth buffer";

    // Another client cannot take the keyboard or the pointer while the saver runs.
    Window root = DefaultRootWindow(d);
    EXPECT_EQ(XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              AlreadyGrabbed);
    EXPECT_EQ(
        XGrabPointer(d, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
        AlreadyGrabbed);

    // The swapped frame is on the screen, read back from the test's own connection.
    EXPECT_TRUE(testsupport::waitFor(
        2000, [&] { return pixelAt(d, root, width / 2, height / 2) == 0xFF0000; }))
        << std::hex << pixelAt(d, root, width / 2, height / 2);
}

#ifdef HAVE_XFIXES
TEST_F(X11EndToEnd, PointerOverTheSaverIsBlank) {
    Process probe;
    startFull(probe);
    Display* d = server.connection();
    int event = 0;
    int error = 0;
    if (!XFixesQueryExtension(d, &event, &error)) {
        GTEST_SKIP() << "the server lacks XFIXES";
    }
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, width / 2, height / 2);
    XSync(d, False);
    XFixesCursorImage* cursor = XFixesGetCursorImage(d);
    ASSERT_NE(cursor, nullptr);
    bool blank = true;
    for (int i = 0; i < cursor->width * cursor->height; ++i) {
        blank = blank && (cursor->pixels[i] >> 24) == 0; // every pixel fully transparent
    }
    EXPECT_TRUE(blank) << cursor->width << "x" << cursor->height;
    XFree(cursor);
}
#endif

struct InputCase {
    std::vector<std::string> xdotool;
    std::string expected; // the start of the probe's line
};

TEST_F(X11EndToEnd, KeysClicksAndMotionArriveAsWin32Messages) {
    if (!testsupport::haveTool("xdotool")) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    Process probe;
    startFull(probe);
    const std::string motion = "gl WM_MOUSEMOVE 0 " + std::to_string(packed(100, 200));
    const InputCase cases[] = {
        {{"key", "a"}, "gl WM_KEYDOWN 65 "},
        {{"key", "7"}, "gl WM_KEYDOWN 55 "},
        {{"key", "Return"}, "gl WM_KEYDOWN 13 "},
        {{"key", "Escape"}, "gl WM_KEYDOWN 27 "},
        {{"key", "F5"}, "gl WM_KEYDOWN 116 "},
        {{"key", "Left"}, "gl WM_KEYDOWN 37 "},
        // The ends of each run of keys that map by arithmetic: letters of either case, digits,
        // keypad digits and function keys.
        {{"key", "z"}, "gl WM_KEYDOWN 90 "},
        {{"key", "A"}, "gl WM_KEYDOWN 65 "},
        {{"key", "Z"}, "gl WM_KEYDOWN 90 "},
        {{"key", "0"}, "gl WM_KEYDOWN 48 "},
        {{"key", "9"}, "gl WM_KEYDOWN 57 "},
        {{"key", "KP_0"}, "gl WM_KEYDOWN 96 "},
        {{"key", "KP_9"}, "gl WM_KEYDOWN 105 "},
        {{"key", "F1"}, "gl WM_KEYDOWN 112 "},
        {{"key", "F24"}, "gl WM_KEYDOWN 135 "},
        {{"key", "F25"}, "gl WM_KEYDOWN 255 "}, // past the last: a key with no code of its own
        {{"key", "KP_Enter"}, "gl WM_KEYDOWN 13 "},
        {{"key", "Prior"}, "gl WM_KEYDOWN 33 "},
        {{"key", "Next"}, "gl WM_KEYDOWN 34 "},
        {{"key", "End"}, "gl WM_KEYDOWN 35 "},
        {{"key", "Home"}, "gl WM_KEYDOWN 36 "},
        {{"key", "Insert"}, "gl WM_KEYDOWN 45 "},
        {{"key", "KP_Multiply"}, "gl WM_KEYDOWN 106 "},
        {{"key", "KP_Add"}, "gl WM_KEYDOWN 107 "},
        {{"key", "KP_Subtract"}, "gl WM_KEYDOWN 109 "},
        {{"key", "KP_Divide"}, "gl WM_KEYDOWN 111 "},
        {{"key", "semicolon"}, "gl WM_KEYDOWN 186 "},
        {{"key", "Super_R"}, "gl WM_KEYDOWN 92 "},
        {{"key", "Scroll_Lock"}, "gl WM_KEYDOWN 145 "},
        // The locks come after the keys they change.
        {{"key", "Num_Lock"}, "gl WM_KEYDOWN 144 "},
        {{"key", "Caps_Lock"}, "gl WM_KEYDOWN 20 "},
        // Alt first arrives as a key of its own, then the letter as a system key.
        {{"key", "alt+x"}, "gl WM_SYSKEYDOWN 88 "},
        {{"mousemove", "100", "200"}, motion},
        {{"click", "1"}, "gl WM_LBUTTONDOWN 1 " + std::to_string(packed(100, 200))},
        {{"click", "3"}, "gl WM_RBUTTONDOWN 2 "},
        {{"click", "2"}, "gl WM_MBUTTONDOWN 16 "},
    };
    for (const InputCase& c : cases) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), c.xdotool.begin(), c.xdotool.end());
        ASSERT_TRUE(testsupport::runTool(server, argv));
        EXPECT_FALSE(probe.waitFor(c.expected, lineTimeoutMs).empty())
            << c.xdotool[0] << " " << c.xdotool.back() << "\n"
            << probe.transcript();
    }
    // The WM_MOUSEMOVE handler asked GetCursorPos, which must agree with the pointer xdotool set.
    size_t at = probe.transcript().find(motion);
    ASSERT_NE(at, std::string::npos);
    size_t cursor = probe.transcript().find("cursor ", at);
    ASSERT_NE(cursor, std::string::npos);
    EXPECT_EQ(probe.transcript().substr(cursor, 15), "cursor 100 200\n");
}

TEST_F(X11EndToEnd, FocusTakenByAnotherClientDeactivatesTheApplication) {
    Process probe;
    startFull(probe);
    Display* d = server.connection();
    Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(d, other, CWOverrideRedirect, &attributes);
    XMapRaised(d, other);
    XSync(d, False);
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    XSync(d, False);
    EXPECT_FALSE(probe.waitFor("top WM_ACTIVATEAPP 0 ", lineTimeoutMs).empty())
        << probe.transcript();
}

TEST_F(X11EndToEnd, ChildOfAnotherProcessWindowFollowsItsSizeAndEndsWithIt) {
    Process parent;
    ASSERT_TRUE(parent.start({FOREIGN_EXE}, server.environment(), true));
    std::string line = parent.readLine(lineTimeoutMs);
    ASSERT_FALSE(line.empty());
    Window foreign = fieldOf(line, 0);

    Process probe;
    ASSERT_TRUE(
        probe.start({PROBE_EXE, "child " + std::to_string(foreign)}, server.environment(), true));
    line = probe.waitFor("ready ", lineTimeoutMs);
    ASSERT_FALSE(line.empty()) << probe.transcript();
    Window child = fieldOf(line, 1);
    Display* d = server.connection();
    EXPECT_EQ(parentOf(d, child), foreign);
    ASSERT_FALSE(probe.waitFor("painted", lineTimeoutMs).empty()) << probe.transcript();

    parent.writeLine("resize 500 400");
    EXPECT_FALSE(
        probe.waitFor("top WM_SIZE 0 " + std::to_string(packed(500, 400)), lineTimeoutMs).empty())
        << probe.transcript();
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(d, child, &attributes), 0);
    EXPECT_EQ(attributes.width, 500);
    EXPECT_EQ(attributes.height, 400);

    parent.writeLine("destroy");
    double start = testsupport::nowMs();
    EXPECT_EQ(probe.waitExit(1000), 0);
    EXPECT_LT(testsupport::nowMs() - start, 1000.0);
    // Win32's order: the parent's WM_DESTROY comes before its child's.
    const std::string& lines = probe.finish();
    size_t topDestroyed = lines.find("top WM_DESTROY");
    ASSERT_NE(topDestroyed, std::string::npos) << lines;
    EXPECT_NE(lines.find("gl WM_DESTROY", topDestroyed), std::string::npos) << lines;
}

// A frame reaches its window the right way up and fills it, and still does once the window has
// grown: the probe's green square in the top-left corner, red in the other three.
// Either way a swap reads the frame: before it returns, or overlapped with what comes after; and
// a frame overlapped reaches the window too when no other frame comes after it.
TEST_F(X11EndToEnd, FramesAreShownUprightAndFillTheWindowAfterItGrows) {
    struct Case {
        const char* overlap;
        const char* mode;
    };
    for (const Case& c :
         {Case{"ZEPHYLS_X11_OVERLAP=0", "child "}, Case{"ZEPHYLS_X11_OVERLAP=1", "child "},
          Case{"ZEPHYLS_X11_OVERLAP=1", "still-child "}}) {
        SCOPED_TRACE(std::string(c.overlap) + ", " + c.mode);
        framesAreShownUprightAndFillTheWindowAfterItGrows(c.overlap, c.mode);
    }
}

void X11EndToEnd::framesAreShownUprightAndFillTheWindowAfterItGrows(const char* overlap,
                                                                    const char* mode) {
    Process parent;
    ASSERT_TRUE(parent.start({FOREIGN_EXE}, server.environment(), true));
    const Window foreign = fieldOf(parent.readLine(lineTimeoutMs), 0);
    Process probe;
    std::vector<std::string> environment = server.environment();
    environment.push_back(overlap);
    ASSERT_TRUE(probe.start({PROBE_EXE, mode + std::to_string(foreign)}, environment, true));
    const std::string ready = probe.waitFor("ready ", lineTimeoutMs);
    ASSERT_FALSE(ready.empty()) << probe.transcript();
    const Window glChild = fieldOf(ready, 2);
    // A window is painted only once it can be seen, and only then can its pixels be read.
    ASSERT_FALSE(probe.waitFor("painted", lineTimeoutMs).empty()) << probe.transcript();
    Display* d = server.connection();
    // Read only once the window has the size: a pixel outside it cannot be read.
    auto shown = [&](int w, int h) {
        return testsupport::waitFor(lineTimeoutMs, [&] {
            XWindowAttributes now;
            return XGetWindowAttributes(d, glChild, &now) != 0 && now.width == w &&
                   now.height == h && pixelAt(d, glChild, 2, 2) == 0x00FF00 &&
                   pixelAt(d, glChild, 2, h - 3) == 0xFF0000 &&
                   pixelAt(d, glChild, w - 3, 2) == 0xFF0000 &&
                   pixelAt(d, glChild, w - 3, h - 3) == 0xFF0000;
        });
    };
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(d, glChild, &attributes), 0);
    EXPECT_TRUE(shown(attributes.width, attributes.height))
        << std::hex << pixelAt(d, glChild, 2, 2) << " "
        << pixelAt(d, glChild, 2, attributes.height - 3);

    parent.writeLine("resize 500 400");
    ASSERT_EQ(parent.readLine(lineTimeoutMs), "ok");
    EXPECT_TRUE(shown(500, 400)) << std::hex << pixelAt(d, glChild, 2, 2);
    parent.writeLine("destroy");
    EXPECT_EQ(probe.waitExit(lineTimeoutMs), 0);
}

// A preview nobody can see draws nothing: its parent unmapped, the settings window around that
// unmapped, or wholly covered by another window; its frames come back once it can be seen. Partly
// covered, it goes on drawing. The probe prints "paints <n>" every 30 frames.
TEST_F(X11EndToEnd, ChildOfAWindowThatCannotBeSeenPaintsOnlyOnceItCanAgain) {
    struct Case {
        const char* name;
        bool nested;       // the parent sits in a top-level window of its own
        const char* hide;  // to the parent's process; "cover" opens a window over it
        const char* cover; // then to the covering window's process, or nullptr
        bool stops;
        const char* show;
    };
    const Case cases[] = {
        {"parent unmapped", false, "unmap", nullptr, true, "map"},
        {"settings window unmapped", true, "unmap-top", nullptr, true, "map-top"},
        {"covered", false, "cover", nullptr, true, "destroy"},
        {"partly covered", false, "cover", "move 200 160", false, "destroy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Process parent;
        std::vector<std::string> parentArgs = {FOREIGN_EXE};
        if (c.nested) {
            parentArgs.push_back("nested");
        }
        ASSERT_TRUE(parent.start(parentArgs, server.environment(), true));
        const Window foreign = fieldOf(parent.readLine(lineTimeoutMs), 0);
        Process probe;
        ASSERT_TRUE(probe.start({PROBE_EXE, "child " + std::to_string(foreign)},
                                server.environment(), true));
        ASSERT_FALSE(probe.waitFor("paints ", lineTimeoutMs).empty()) << probe.transcript();

        // A second foreign window opens at the same place, on top, and may move aside.
        Process coverWindow;
        Process& changed = c.hide == std::string("cover") ? coverWindow : parent;
        if (&changed == &coverWindow) {
            ASSERT_TRUE(coverWindow.start({FOREIGN_EXE}, server.environment(), true));
            ASSERT_FALSE(coverWindow.readLine(lineTimeoutMs).empty());
            if (c.cover != nullptr) {
                coverWindow.writeLine(c.cover);
                ASSERT_EQ(coverWindow.readLine(lineTimeoutMs), "ok");
            }
        } else {
            parent.writeLine(c.hide);
            ASSERT_EQ(parent.readLine(lineTimeoutMs), "ok");
        }
        if (c.stops) {
            // Frames drawn before the change took effect may still come; then none for two
            // seconds.
            while (!probe.waitFor("paints ", 500).empty()) {
            }
            EXPECT_TRUE(probe.waitFor("paints ", 2000).empty()) << "it went on painting";
        } else {
            // Painting may pause while the window covers it wholly, before it moves; then it goes
            // on: two reports in a row, 30 frames apart.
            EXPECT_FALSE(probe.waitFor("paints ", lineTimeoutMs).empty()) << "it stopped painting";
            EXPECT_FALSE(probe.waitFor("paints ", lineTimeoutMs).empty()) << "it stopped painting";
        }

        changed.writeLine(c.show);
        ASSERT_EQ(changed.readLine(lineTimeoutMs), "ok");
        EXPECT_FALSE(probe.waitFor("paints ", lineTimeoutMs).empty()) << "it did not paint again";
        parent.writeLine("destroy");
        EXPECT_EQ(probe.waitExit(lineTimeoutMs), 0);
    }
}

TEST_F(X11EndToEnd, ChildOfAWindowThatDoesNotExistIsNotCreated) {
    Process probe;
    ASSERT_TRUE(probe.start({PROBE_EXE, "child 4194303"}, server.environment(), true));
    EXPECT_FALSE(probe.waitFor("create failed", lineTimeoutMs).empty()) << probe.transcript();
    EXPECT_EQ(probe.waitExit(lineTimeoutMs), 1);
}

TEST_F(X11EndToEnd, FindWindowFindsTheWindowOfAnotherProcessByClassAndTitle) {
    Process probe;
    startFull(probe);
    struct Case {
        std::string query;
        unsigned long expected;
    };
    const Case cases[] = {
        {"find ProbeTop Probe Full", top},
        {"find probetop PROBE FULL", top}, // Win32 ignores case in both
        {"find ProbeTop Another Title", 0},
        {"find ProbeGl Probe Full", 0}, // a child is not a top-level window
    };
    for (const Case& c : cases) {
        Process finder;
        ASSERT_TRUE(finder.start({PROBE_EXE, c.query}, server.environment(), true));
        std::string line = finder.waitFor("found ", lineTimeoutMs);
        ASSERT_FALSE(line.empty()) << c.query << "\n" << finder.transcript();
        EXPECT_EQ(fieldOf(line, 1), c.expected) << c.query;
        EXPECT_EQ(finder.waitExit(lineTimeoutMs), 0);
    }
}

TEST_F(X11EndToEnd, SigtermEndsTheLoopWithinASecond) {
    Process probe;
    startFull(probe);
    double start = testsupport::nowMs();
    probe.signal(SIGTERM);
    EXPECT_EQ(probe.waitExit(1000), 0) << probe.transcript();
    EXPECT_LT(testsupport::nowMs() - start, 1000.0);
    EXPECT_NE(probe.finish().find("top WM_DESTROY"), std::string::npos) << probe.transcript();
}

TEST_F(X11EndToEnd, LostDisplayEndsTheLoopWithinASecond) {
    Process probe;
    startFull(probe);
    double start = testsupport::nowMs();
    server.kill();
    EXPECT_NE(probe.waitExit(1000), -1) << probe.transcript();
    EXPECT_LT(testsupport::nowMs() - start, 1000.0);
    EXPECT_NE(probe.finish().find("top WM_DESTROY"), std::string::npos) << probe.transcript();
}

} // namespace
