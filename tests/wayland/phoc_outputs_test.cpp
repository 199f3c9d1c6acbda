// The saver under phoc, on wlroots' X11 backend inside an Xvfb, while wlr-randr moves its outputs
// and rescales one: a real compositor whose outputs change while a client runs. NOTE: phoc 0.24
// here fails to switch an X11 output off (an X error, "failed to apply configuration"); outputs
// that go are the test compositor's (output_changes_test). Skips when phoc, wlr-randr or grim is
// missing.
#include "tests/support/phoc.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace testsupport;

namespace {

constexpr int sceneTimeoutMs = 20000;
constexpr int exitTimeoutMs = 10000;
// Stars as small as GL draws them in a picture of the scene at the defaults (hundreds show).
constexpr int minSmallStars = 20;

class PhocOutputs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string problem = phoc.start(2); !problem.empty()) {
            GTEST_SKIP() << problem;
        }
    }

    // The scene, its stars as small as GL draws them, in three pictures in a row (a buffer shown
    // from before a change counts for none of them); false if the saver ended first.
    bool showsSharpScene(const std::string& output) {
        int inARow = 0;
        return waitFor(sceneTimeoutMs,
                       [&] {
                           PixelCounts c;
                           const bool sharp = phoc.capture(output, &c) && c.showsScene() &&
                                              c.smallStars >= minSmallStars;
                           inARow = sharp ? inARow + 1 : 0;
                           return inARow == 3 || !saver.running();
                       }) &&
               saver.running();
    }
    std::string errors() const { return readFile(config.path() + "/stderr"); }

    Phoc phoc;
    TempDir config;
    Process saver;
};

TEST_F(PhocOutputs, OutputsMovedAndRescaledWhileItRunsShowTheSceneAtTheirPixels) {
    std::vector<std::string> env = phoc.environment();
    env.push_back("XDG_CONFIG_HOME=" + config.path());
    ASSERT_TRUE(saver.start(
        {"sh", "-c", "exec \"$0\" /s 2>\"$1\"", ZEPHYLS_EXE, config.path() + "/stderr"}, env));
    ASSERT_TRUE(showsSharpScene("X11-1")) << errors();
    ASSERT_TRUE(showsSharpScene("X11-2")) << errors();

    // The outputs change places, then one goes to scale 2: each shows the scene at its own
    // pixels again.
    ASSERT_TRUE(
        phoc.randr({"--output", "X11-2", "--pos", "0,0", "--output", "X11-1", "--pos", "1024,0"}));
    EXPECT_TRUE(showsSharpScene("X11-1")) << errors();
    EXPECT_TRUE(showsSharpScene("X11-2")) << errors();
    ASSERT_TRUE(phoc.randr({"--output", "X11-1", "--scale", "2"}));
    EXPECT_TRUE(showsSharpScene("X11-1")) << errors();
    EXPECT_TRUE(showsSharpScene("X11-2")) << errors();

    saver.signal(SIGTERM);
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0) << errors();
}

} // namespace
