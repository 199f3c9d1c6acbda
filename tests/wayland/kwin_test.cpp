// The saver under KWin on its virtual backend, at scale 1 and at a fractional scale: it covers
// the output with the scene at the output's own pixels, as KWin's screenshot interface shows
// them, and a key from KWin's fake input ends it with 0. Skips when KWin is missing.
#include "tests/support/kwin.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

using namespace testsupport;

namespace {

constexpr int sceneTimeoutMs = 30000;
constexpr int exitTimeoutMs = 10000;
// Stars as small as GL draws them in a picture of the scene at the defaults (hundreds show); a
// buffer scaled up to the output has none.
constexpr int minSmallStars = 20;
// KEY_SPACE of linux/input-event-codes.h.
constexpr int spaceKey = 57;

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

class KwinSaver : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (const std::string problem = kwin.start(640, 360, GetParam().scale); !problem.empty()) {
            GTEST_SKIP() << problem;
        }
        // The keyboard is there before the saver starts and stays until the test ends: the saver
        // ends for its key, never for a keyboard going away.
        ASSERT_TRUE(keyboard.start({FAKE_KEYBOARD_EXE}, kwin.environment(), true));
        ASSERT_EQ(keyboard.waitFor("ready", exitTimeoutMs), "ready") << keyboard.finish();
    }

    // The scene at the output's own pixels, its stars as small as GL draws them, in three
    // pictures in a row; false if the saver ended first.
    bool showsSharpScene(const Case& c) {
        int inARow = 0;
        return waitFor(sceneTimeoutMs,
                       [&] {
                           PixelCounts counts;
                           int width = 0;
                           int height = 0;
                           const bool sharp = kwin.capture("Virtual-0", &counts, &width, &height) &&
                                              width == c.width && height == c.height &&
                                              counts.showsScene() &&
                                              counts.smallStars >= minSmallStars;
                           seen = std::to_string(width) + "x" + std::to_string(height) + ", " +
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

TEST_P(KwinSaver, CoversTheOutputAtItsPixelsAndAKeyEndsItWithZero) {
    const Case& c = GetParam();
    std::vector<std::string> env = kwin.environment();
    env.push_back("XDG_CONFIG_HOME=" + config.path());
    env.push_back("ZEPHYLS_DISPLAY=wayland");
    env.push_back("WAYLAND_DEBUG=client");
    ASSERT_TRUE(saver.start(
        {"sh", "-c", "exec \"$0\" /s 2>\"$1\"", ZEPHYLS_EXE, config.path() + "/stderr"}, env));
    ASSERT_TRUE(showsSharpScene(c)) << "last picture: " << seen << "\n" << kwin.log();

    // The buffers the saver attaches are the output's size in pixels.
    const std::string protocol = log();
    const std::regex buffer(
        R"(wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@\d+, \d+, (\d+), (\d+),)");
    std::smatch last;
    for (auto it = std::sregex_iterator(protocol.begin(), protocol.end(), buffer);
         it != std::sregex_iterator(); ++it) {
        last = *it;
    }
    ASSERT_FALSE(last.empty()) << "no buffer in the protocol log";
    EXPECT_EQ(last[1].str() + "x" + last[2].str(),
              std::to_string(c.width) + "x" + std::to_string(c.height));

    keyboard.writeLine("key " + std::to_string(spaceKey));
    ASSERT_EQ(keyboard.waitFor("ok", exitTimeoutMs), "ok") << keyboard.finish();
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0) << kwin.log();
}

INSTANTIATE_TEST_SUITE_P(Scales, KwinSaver,
                         ::testing::Values(Case{"Scale1", 1, 640, 360},
                                           Case{"Scale1_5", 1.5, 960, 540}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
