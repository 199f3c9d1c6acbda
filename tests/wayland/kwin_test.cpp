// The saver under KWin on its virtual backend, at scale 1 and at a fractional scale: it covers
// the output with the scene at the output's own pixels, above panels, notifications and windows,
// as KWin's screenshot interface shows them; a key from KWin's fake input reaches it and no one
// else and ends it with 0. Skips when KWin is missing.
#include "tests/support/kwin.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/wayland/desktop_clients.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int sceneTimeoutMs = 30000;
constexpr int exitTimeoutMs = 10000;
// Stars as small as GL draws them in a picture of the scene at the defaults (hundreds show); a
// buffer scaled up to the output has none.
constexpr int minSmallStars = 20;
// KEY_SPACE, KEY_A and KEY_B of linux/input-event-codes.h: a client hears them as these codes.
constexpr int spaceKey = 57;
constexpr int aKey = 30;
constexpr int bKey = 48;

// The size of the last buffer made in a client's protocol log, WIDTHxHEIGHT; empty when none.
std::string lastBuffer(const std::string& protocol) {
    static const std::regex buffer(
        R"(wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@\d+, \d+, (\d+), (\d+),)");
    std::string last;
    for (auto it = std::sregex_iterator(protocol.begin(), protocol.end(), buffer);
         it != std::sregex_iterator(); ++it) {
        last = (*it)[1].str() + "x" + (*it)[2].str();
    }
    return last;
}

struct Case {
    const char* name;
    double scale;
    // The output's pixels: its logical 640x360 at the scale.
    int width;
    int height;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A KWin with one output (640x360 logical pixels unless told), and a keyboard there before the
// saver starts that stays until the test ends: the saver ends for its key, never for a keyboard
// going away.
class KwinTest : public ::testing::Test {
  protected:
    void startKwin(double scale, int width = 640, int height = 360) {
        if (const std::string problem = kwin.start(width, height, scale); !problem.empty()) {
            GTEST_SKIP() << problem;
        }
        ASSERT_TRUE(keyboard.start({FAKE_KEYBOARD_EXE}, kwin.environment(), true));
        ASSERT_EQ(keyboard.waitFor("ready", exitTimeoutMs), "ready") << keyboard.finish();
    }

    // Starts `zephyls /s` with its stderr (and the protocol log) in log().
    bool startSaver() {
        std::vector<std::string> env = kwin.environment();
        env.push_back("XDG_CONFIG_HOME=" + config.path());
        env.push_back("ZEPHYLS_DISPLAY=wayland");
        env.push_back("WAYLAND_DEBUG=client");
        return saver.start(
            {"sh", "-c", "exec \"$0\" /s 2>\"$1\"", ZEPHYLS_EXE, config.path() + "/stderr"}, env);
    }
    bool pressKey(int code) {
        keyboard.writeLine("key " + std::to_string(code));
        return keyboard.waitFor("ok", exitTimeoutMs) == "ok";
    }

    // The scene at the output's own pixels, width x height, its stars as small as GL draws
    // them, in three pictures in a row; false if the saver ended first.
    bool showsSharpScene(int width, int height) {
        int inARow = 0;
        return waitFor(sceneTimeoutMs,
                       [&] {
                           PixelCounts counts;
                           int w = 0;
                           int h = 0;
                           const bool sharp = kwin.capture("Virtual-0", &counts, &w, &h) &&
                                              w == width && h == height && counts.showsScene() &&
                                              counts.smallStars >= minSmallStars;
                           seen = std::to_string(w) + "x" + std::to_string(h) + ", " +
                                  std::to_string(counts.smallStars) + " small stars";
                           inARow = sharp ? inARow + 1 : 0;
                           return inARow == 3 || !saver.running();
                       }) &&
               saver.running();
    }
    std::string log() const { return readFile(config.path() + "/stderr"); }
    // The last picture, for failure messages.
    std::string seen;

    Kwin kwin;
    TempDir config;
    Process keyboard;
    Process saver;
};

class KwinSaver : public KwinTest, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override { startKwin(GetParam().scale); }
};

TEST_P(KwinSaver, CoversTheOutputAtItsPixelsAndAKeyEndsItWithZero) {
    const Case& c = GetParam();
    ASSERT_TRUE(startSaver());
    ASSERT_TRUE(showsSharpScene(c.width, c.height)) << "last picture: " << seen << "\n"
                                                    << kwin.log();

    // The buffers the saver attaches are the output's size in pixels.
    EXPECT_EQ(lastBuffer(log()), std::to_string(c.width) + "x" + std::to_string(c.height));

    ASSERT_TRUE(pressKey(spaceKey)) << keyboard.finish();
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0) << kwin.log();
}

INSTANTIATE_TEST_SUITE_P(Scales, KwinSaver,
                         ::testing::Values(Case{"Scale1", 1, 640, 360},
                                           Case{"Scale1_5", 1.5, 960, 540}),
                         [](const auto& param) { return std::string(param.param.name); });

struct Rescale {
    const char* name;
    // The output's pixels, at scale 1 until the test sets it to 1.5.
    int width;
    int height;
    // The logical size KWin gives it then, rounded from the pixels over the scale.
    const char* destination;
    // The width of KWin's picture of the output then: its logical width at 1.5, rounded (641
    // for 427), whatever the pixels.
    int pictureWidth;
};

void PrintTo(const Rescale& r, std::ostream* os) {
    *os << r.name;
}

class KwinRescale : public KwinTest, public ::testing::WithParamInterface<Rescale> {};

// KWin's display settings set the output from scale 1 to 1.5 while the saver runs: the output
// keeps its pixels and its logical size becomes theirs over 1.5 (640 pixels give 426.67, which
// KWin gives as 427). The saver's surface follows to the new logical size, and its buffers keep
// the output's pixels, so the scene is as sharp as before (KWin shows a buffer of 641 pixels
// there blurred).
TEST_P(KwinRescale, ARescaleWhileItRunsKeepsTheSceneAtTheOutputsPixels) {
    if (!haveTool("kscreen-doctor")) {
        GTEST_SKIP() << "kscreen-doctor is not installed";
    }
    const Rescale& r = GetParam();
    startKwin(1, r.width, r.height);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const std::string pixels = std::to_string(r.width) + "x" + std::to_string(r.height);
    ASSERT_TRUE(startSaver());
    ASSERT_TRUE(showsSharpScene(r.width, r.height)) << "last picture: " << seen << "\n"
                                                    << kwin.log();
    const size_t before = log().size();
    ASSERT_EQ(kwin.setScale("Virtual-0", 1.5), "");
    const std::string destination = std::string("set_destination(") + r.destination + ")";
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        return log().find(destination, before) != std::string::npos;
    })) << log().substr(before);
    EXPECT_TRUE(showsSharpScene(r.pictureWidth, r.height)) << "last picture: " << seen;
    EXPECT_EQ(lastBuffer(log()), pixels);
    ASSERT_TRUE(pressKey(spaceKey)) << keyboard.finish();
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0) << log();
}

INSTANTIATE_TEST_SUITE_P(Rescales, KwinRescale,
                         ::testing::Values(Rescale{"To640x360", 960, 540, "640, 360", 960},
                                           Rescale{"To427x240", 640, 360, "427, 240", 641}),
                         [](const auto& param) { return std::string(param.param.name); });

// One surface of a single colour that reports the input it gets, shown before it returns.
std::unique_ptr<Process> startClient(const Kwin& kwin, const std::vector<std::string>& args) {
    return startDesktopClient(kwin.environment(), args, sceneTimeoutMs);
}

// How many pixels of a picture have this colour (0xRRGGBB).
int pixelsOf(const std::vector<uint8_t>& rgb, uint32_t colour) {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        n += (static_cast<uint32_t>(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]) == colour;
    }
    return n;
}

// What KWin shows under the saver: a panel with an exclusive zone along the top, a notification
// in the top right corner on the top layer, a normal window, and a full-screen window over it
// with the keyboard focus. The saver covers the output to its edges above all of them and above a
// notification that comes while it shows, and its key reaches none of them.
TEST_F(KwinTest, ItCoversPanelsWindowsAndNotificationsAndTakesTheKeys) {
    startKwin(1);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    constexpr uint32_t panel = 0x3c9a5f;
    constexpr uint32_t notification = 0xa040c0;
    constexpr uint32_t normal = 0x2f5fd0;
    constexpr uint32_t fullScreen = 0xd0a020;
    // Anchored to the top, left and right edges (1 | 4 | 8), to the top and right (1 | 8).
    auto panelSurface = startClient(kwin, {"layer", "top", "13", "0", "30", "30", "3c9a5f"});
    auto notificationSurface = startClient(kwin, {"layer", "top", "9", "200", "60", "0", "a040c0"});
    auto normalWindow = startClient(kwin, {"window", "normal", "2f5fd0"});

    // The desktop as it is before the saver: each thing shown, then the full-screen window over
    // all of it, with the keyboard.
    std::vector<uint8_t> rgb;
    int width = 0;
    int height = 0;
    const auto shown = [&] {
        return std::to_string(pixelsOf(rgb, panel)) + " " +
               std::to_string(pixelsOf(rgb, notification)) + " " +
               std::to_string(pixelsOf(rgb, normal)) + " " +
               std::to_string(pixelsOf(rgb, fullScreen));
    };
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        return kwin.picture("Virtual-0", &width, &height, &rgb) && pixelsOf(rgb, panel) > 0 &&
               pixelsOf(rgb, notification) == 200 * 60 && pixelsOf(rgb, normal) > 0;
    })) << shown();
    auto fullScreenWindow = startClient(kwin, {"window", "fullscreen", "d0a020"});
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        return kwin.picture("Virtual-0", &width, &height, &rgb) && pixelsOf(rgb, fullScreen) > 0;
    })) << shown();
    ASSERT_TRUE(pressKey(aKey));
    ASSERT_FALSE(fullScreenWindow->waitFor("key 30 1", exitTimeoutMs).empty())
        << fullScreenWindow->transcript();
    const size_t seenBefore = fullScreenWindow->transcript().size();

    ASSERT_TRUE(startSaver());
    ASSERT_TRUE(showsSharpScene(640, 360)) << "last picture: " << seen << "\n" << kwin.log();
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        return kwin.picture("Virtual-0", &width, &height, &rgb) && pixelsOf(rgb, panel) == 0 &&
               pixelsOf(rgb, notification) == 0 && pixelsOf(rgb, normal) == 0 &&
               pixelsOf(rgb, fullScreen) == 0;
    })) << shown();
    // A notification that comes while the saver shows stays under it.
    constexpr uint32_t late = 0xe07030;
    auto lateNotification = startClient(kwin, {"layer", "top", "9", "200", "60", "0", "e07030"});
    EXPECT_TRUE(kwin.picture("Virtual-0", &width, &height, &rgb) && pixelsOf(rgb, late) == 0)
        << pixelsOf(rgb, late);

    ASSERT_TRUE(pressKey(spaceKey)) << keyboard.finish();
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0) << log();
    // A key after the saver's end reaches the full-screen window again: everything it got
    // before, it has told by then. No key was pressed for it or the others meanwhile (the
    // space's release may come after the saver's end, to the window that has the focus then).
    ASSERT_TRUE(pressKey(bKey));
    ASSERT_FALSE(fullScreenWindow->waitFor("key 48 1", exitTimeoutMs).empty())
        << fullScreenWindow->transcript();
    const std::string meanwhile = fullScreenWindow->transcript().substr(seenBefore);
    const std::string beforeB = meanwhile.substr(0, meanwhile.rfind("key 48 1"));
    const std::regex press("key \\d+ 1");
    EXPECT_FALSE(std::regex_search(beforeB, press)) << meanwhile;
    EXPECT_NE(meanwhile.find("keyboard leave"), std::string::npos) << meanwhile;
    // The others have told all they got once they answer a sync, which comes after a round trip.
    for (Process* p : {panelSurface.get(), notificationSurface.get(), normalWindow.get(),
                       lateNotification.get()}) {
        EXPECT_FALSE(std::regex_search(toldSoFar(*p, exitTimeoutMs), press)) << p->transcript();
    }
}

} // namespace
