// The saver under the tests' own compositor when the compositor misbehaves: keymaps that lie
// about their size or end without a NUL, a compositor that stops answering, frame callbacks
// without buffer releases. The saver must neither crash nor hang, and SIGTERM must end it with
// its settings saved.
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/wayland/test_compositor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int sceneTimeoutMs = 20000;
constexpr int exitTimeoutMs = 10000;
constexpr uint32_t keySpace = 57; // evdev

class UntrustedCompositor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(compositor.start(), "");
        output = compositor.addOutput(OutputSpec{0, 0, 320, 240});
    }

    // Starts `zephyls /s` on the compositor, its stderr in errors().
    void startSaver(std::vector<std::string> more = {}) {
        std::vector<std::string> env = compositor.environment();
        env.push_back("XDG_CONFIG_HOME=" + config.path());
        env.insert(env.end(), more.begin(), more.end());
        ASSERT_TRUE(saver.start(
            {"sh", "-c", "exec \"$0\" /s 2>\"$1\"", ZEPHYLS_EXE, config.path() + "/stderr"}, env));
    }
    std::string errors() const { return readFile(config.path() + "/stderr"); }
    std::string store() const { return readFile(config.path() + "/zephyls/user.reg"); }

    // The saver's live surface on the output once it shows the scene there; 0 if it never does.
    uint32_t sceneSurface() {
        uint32_t id = 0;
        waitFor(sceneTimeoutMs, [&] {
            for (const LayerSurfaceView& v : compositor.liveSurfacesOn(output)) {
                if (v.shown.showsScene()) {
                    id = v.id;
                }
            }
            return id != 0 || !saver.running();
        });
        return id;
    }

    // The saver's commits on its surfaces so far.
    uint64_t commits() {
        uint64_t n = 0;
        for (const LayerSurfaceView& v : compositor.layerSurfaces()) {
            n += v.commits;
        }
        return n;
    }

    // A key pressed on the surface that has the keyboard focus.
    void pressKey(uint32_t surface) {
        compositor.keyboardEnter(surface);
        compositor.key(keySpace, true);
        compositor.key(keySpace, false);
    }

    TestCompositor compositor;
    uint32_t output = 0;
    TempDir config;
    Process saver;
};

TEST_F(UntrustedCompositor, TheSceneShowsAndAKeyEndsIt) {
    startSaver();
    const uint32_t surface = sceneSurface();
    ASSERT_NE(surface, 0u) << errors();
    ASSERT_TRUE(waitFor(exitTimeoutMs, [&] { return compositor.keyboards() > 0; }));
    pressKey(surface);
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0) << errors();
}

// Keymaps whose stated size is wrong, in files without a NUL.
struct KeymapCase {
    const char* name;
    // The file holds the keymap's first whole pages, stated at twice that: a mapping of the
    // stated size faults past the file's end. Otherwise it holds the whole keymap and junk after
    // it in the same page, stated at the keymap's length: text read up to a NUL takes the junk.
    bool truncated;
};

class UntrustedKeymap : public UntrustedCompositor,
                        public ::testing::WithParamInterface<KeymapCase> {};

TEST_P(UntrustedKeymap, TheSaverRunsOnAndAKeyEndsIt) {
    constexpr size_t page = 4096;
    std::string text = TestCompositor::defaultKeymap();
    ASSERT_GT(text.size(), 2 * page);
    uint32_t stated = 0;
    if (GetParam().truncated) {
        text.resize(text.size() / page * page);
        stated = static_cast<uint32_t>(2 * text.size());
    } else {
        if (text.size() % page == 0) {
            text += '\n';
        }
        stated = static_cast<uint32_t>(text.size());
        text += "}}} not a keymap {{{";
    }
    compositor.sendKeymap(text, stated);
    startSaver();
    const uint32_t surface = sceneSurface();
    ASSERT_NE(surface, 0u) << "exit " << saver.waitExit(0) << "\n" << errors();
    ASSERT_GT(compositor.keyboards(), 0);
    pressKey(surface);
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0) << errors();
    if (!GetParam().truncated) {
        // The stated length holds a whole keymap, which compiles.
        EXPECT_EQ(errors().find("xkbcommon"), std::string::npos) << errors();
    }
}

INSTANTIATE_TEST_SUITE_P(Keymaps, UntrustedKeymap,
                         ::testing::Values(KeymapCase{"ShorterThanStated", true},
                                           KeymapCase{"LongerThanStated", false}),
                         [](const auto& param) { return std::string(param.param.name); });

// A focus that leaves ends the saver, as the application's deactivation; one that moves to the
// window's surface on another output does not, however late the compositor answers after it.
TEST_F(UntrustedCompositor, AFocusThatLeavesEndsItOneThatMovesOnDoesNot) {
    const uint32_t second = compositor.addOutput(OutputSpec{320, 0, 200, 240});
    startSaver();
    const uint32_t surface = sceneSurface();
    ASSERT_NE(surface, 0u) << errors();
    uint32_t other = 0;
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        const auto live = compositor.liveSurfacesOn(second);
        other = live.empty() || live[0].commits == 0 ? 0 : live[0].id;
        return other != 0;
    }));
    ASSERT_TRUE(waitFor(exitTimeoutMs, [&] { return compositor.keyboards() > 0; }));
    compositor.keyboardEnter(surface);
    compositor.batch([&] {
        compositor.keyboardLeave();
        compositor.keyboardEnter(other);
    });
    const uint64_t before = commits();
    EXPECT_TRUE(
        waitFor(sceneTimeoutMs, [&] { return commits() > before + 10 || !saver.running(); }));
    ASSERT_TRUE(saver.running()) << errors();
    compositor.keyboardLeave();
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0) << errors();
}

// A pointer position far outside the surface (as while a button is held) on an output at the top
// end of the layout's coordinates: the saver's arithmetic must hold, and the move ends it.
TEST(FarPointer, AMoveFarOutsideAnOutputAtTheLayoutsEndEndsTheSaver) {
    TestCompositor compositor;
    ASSERT_EQ(compositor.start(), "");
    const uint32_t output = compositor.addOutput(OutputSpec{INT32_MAX - 320, 0, 320, 240});
    TempDir config;
    std::vector<std::string> env = compositor.environment();
    env.push_back("XDG_CONFIG_HOME=" + config.path());
    Process saver;
    ASSERT_TRUE(saver.start({ZEPHYLS_EXE, "/s"}, env));
    uint32_t surface = 0;
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        const auto live = compositor.liveSurfacesOn(output);
        surface = live.empty() || live[0].commits == 0 ? 0 : live[0].id;
        return (surface != 0 && compositor.pointers() > 0) || !saver.running();
    }));
    ASSERT_NE(surface, 0u) << "exit " << saver.waitExit(0);
    compositor.pointerEnter(surface, 10, 10);
    compositor.pointerMotion(8000000.0, 8000000.0);
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0);
}

// A compositor that stops answering, at a point where the saver has asked it something or not:
// SIGTERM still ends the saver, with its settings saved.
struct SilenceCase {
    const char* name;
    bool afterLeave; // the keyboard focus leaves just before the silence
};

class SilentCompositor : public UntrustedCompositor,
                         public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilentCompositor, SigtermEndsTheSaverWithItsSettingsSaved) {
    startSaver();
    const uint32_t surface = sceneSurface();
    ASSERT_NE(surface, 0u) << errors();
    ASSERT_TRUE(waitFor(exitTimeoutMs, [&] { return compositor.keyboards() > 0; }));
    compositor.keyboardEnter(surface);
    compositor.batch([&] {
        if (GetParam().afterLeave) {
            compositor.keyboardLeave();
        }
        compositor.setSilent(true);
    });
    saver.signal(SIGTERM);
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0) << errors();
    EXPECT_NE(store().find("\"NUM_CHASERS\"=dword:"), std::string::npos) << store();
    compositor.setSilent(false);
}

INSTANTIATE_TEST_SUITE_P(Silences, SilentCompositor,
                         ::testing::Values(SilenceCase{"WhileItDraws", false},
                                           SilenceCase{"AfterAKeyboardLeave", true}),
                         [](const auto& param) { return std::string(param.param.name); });

// A compositor that sends frame callbacks but never gives a buffer back. Mesa's own surfaces on
// llvmpipe write into a null buffer after their fourth; the saver, which reads its frames into
// buffers of its own, leaves a surface alone while it has none free. Half a second of the frame
// clock is many more frames than Mesa had buffers for, and a key still ends the saver.
TEST_F(UntrustedCompositor, ACompositorThatKeepsEveryBufferNeitherCrashesNorHangsIt) {
    startSaver();
    const uint32_t surface = sceneSurface();
    ASSERT_NE(surface, 0u) << errors();
    ASSERT_TRUE(waitFor(exitTimeoutMs, [&] { return compositor.keyboards() > 0; }));
    compositor.setReleasingBuffers(false);
    const uint64_t commitsBefore = commits();
    ASSERT_TRUE(waitFor(sceneTimeoutMs,
                        [&] { return commits() >= commitsBefore + 2 || !saver.running(); }));
    const uint64_t ticks = compositor.frameTicks();
    waitFor(sceneTimeoutMs,
            [&] { return compositor.frameTicks() >= ticks + 30 || !saver.running(); });
    ASSERT_TRUE(saver.running()) << errors();
    EXPECT_LE(compositor.heldBuffers(), 2u);
    pressKey(surface);
    EXPECT_EQ(saver.waitExit(exitTimeoutMs), 0) << errors();
}

} // namespace
