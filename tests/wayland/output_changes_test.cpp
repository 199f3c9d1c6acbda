// The saver's outputs as they come, change and go while it runs, under the tests' own compositor
// (sway 1.7 can neither remove an output nor close a surface on request): outputs bound at an
// old version and removed, an output that comes only after the saver started, configures of 0x0
// and of 65535x65535, a surface closed while its output stays, outputs at scale 2 beside scale 1,
// and fractional scales through a viewport, with and without the compositor's preferred scale
// (which no compositor here offers). What counts is what the compositor sees: its surfaces, their
// buffers and their pixels.
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/wayland/test_compositor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int sceneTimeoutMs = 20000;
constexpr int exitTimeoutMs = 10000;
constexpr uint32_t keySpace = 57;  // evdev
constexpr uint32_t everyEdge = 15; // the layer shell's anchors: top, bottom, left and right

class OutputChanges : public ::testing::Test {
  protected:
    explicit OutputChanges(CompositorOptions options = {}) : compositor(options) {}
    void SetUp() override { ASSERT_EQ(compositor.start(), ""); }

    void startSaver() {
        std::vector<std::string> env = compositor.environment();
        env.push_back("XDG_CONFIG_HOME=" + config.path());
        saver = std::make_unique<Process>();
        ASSERT_TRUE(saver->start(
            {"sh", "-c", "exec \"$0\" /s 2>\"$1\"", ZEPHYLS_EXE, config.path() + "/stderr"}, env));
    }
    std::string errors() const { return readFile(config.path() + "/stderr"); }

    // The saver's live surface on an output once its buffer is `width` x `height` at `scale`
    // and shows the scene; a view with id 0 if that never comes.
    LayerSurfaceView sceneOn(uint32_t output, int width, int height, int scale = 1) {
        LayerSurfaceView found;
        waitFor(sceneTimeoutMs, [&] {
            for (const LayerSurfaceView& v : compositor.liveSurfacesOn(output)) {
                if (v.shown.showsScene() && v.bufferWidth == width && v.bufferHeight == height &&
                    v.bufferScale == scale) {
                    found = v;
                }
            }
            return found.id != 0 || !saver->running();
        });
        return found;
    }

    // A key on one of the saver's surfaces ends it with 0, and no protocol error came before.
    void endWithAKey(uint32_t surface) {
        compositor.keyboardEnter(surface);
        compositor.key(keySpace, true);
        compositor.key(keySpace, false);
        EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0) << errors();
        EXPECT_EQ(compositor.lastError(), "");
    }

    TestCompositor compositor;
    TempDir config;
    std::unique_ptr<Process> saver;
};

class OldOutputs : public OutputChanges {
  protected:
    OldOutputs() : OutputChanges(CompositorOptions{.outputVersion = 2}) {}
};

class Viewports : public OutputChanges {
  protected:
    Viewports() : OutputChanges(CompositorOptions{.viewporterVersion = 1}) {}
};

// A fractional scale (1.5: 960x720 pixels, 640x480 logical) is drawn through a viewport: a buffer
// of the output's pixels shown at its logical size. An integer scale keeps the buffer scale.
TEST_F(Viewports, AFractionalScaleGetsTheOutputsPixelsThroughAViewport) {
    const uint32_t fractional = compositor.addOutput(OutputSpec{0, 0, 960, 720, 2, 640, 480});
    const uint32_t doubled = compositor.addOutput(OutputSpec{640, 0, 640, 480, 2});
    startSaver();
    const LayerSurfaceView v = sceneOn(fractional, 960, 720);
    ASSERT_NE(v.id, 0u) << errors();
    EXPECT_EQ(v.viewportWidth, 640);
    EXPECT_EQ(v.viewportHeight, 480);
    const LayerSurfaceView d = sceneOn(doubled, 640, 480, 2);
    ASSERT_NE(d.id, 0u) << errors();
    EXPECT_EQ(d.viewportWidth, 0);
    endWithAKey(v.id);
}

class FractionalScales : public OutputChanges {
  protected:
    FractionalScales()
        : OutputChanges(CompositorOptions{.viewporterVersion = 1, .fractionalScaleVersion = 1}) {}
};

// Where the compositor tells each surface the scale it prefers, the surface's buffer is its
// logical size at that scale, rounded half away from zero, unless that misses the output's mode by
// a pixel at most on each axis (as KWin's logical sizes, rounded from the mode, give): then it is
// the mode, turned with the output. It is shown at the logical size through the viewport with
// buffer scale 1, an integer scale too. Each surface is anchored to its output's every edge, so
// that it stays the whole output when only its pixels change.
TEST_F(FractionalScales, EachOutputsBufferIsItsLogicalSizeAtThePreferredScale) {
    struct Case {
        OutputSpec spec;
        int width;
        int height;
    };
    const Case cases[] = {
        {{0, 0, 640, 360, 2, 427, 240, 180}, 640, 360},       // 1.5: 641 x 360, the mode's
        {{427, 0, 322, 242, 2, 258, 194, 150}, 322, 242},     // 1.25: 323 x 243, the mode's
        {{685, 0, 360, 240, 2, 241, 161, 179}, 360, 240},     // 359.49 x 240.16: 359, the mode's
        {{926, 0, 320, 240, 2, 160, 120, 240}, 320, 240},     // 2
        {{1086, 0, 640, 360, 2, 240, 427, 180, 1}, 360, 640}, // turned 90: 360 x 641, the mode's
        {{1326, 0, 0, 0, 2, 427, 240, 180}, 641, 360},        // no mode: 640.5 rounds up
        {{1753, 0, 361, 241, 2, 241, 161, 179}, 359, 240},    // 2 pixels off the mode: down
        {{1994, 0, 360, 242, 2, 241, 161, 179}, 359, 240},    // 2 pixels off its height
    };
    std::vector<uint32_t> outputs;
    for (const Case& c : cases) {
        outputs.push_back(compositor.addOutput(c.spec));
    }
    startSaver();
    uint32_t last = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(i);
        const LayerSurfaceView v = sceneOn(outputs[i], cases[i].width, cases[i].height);
        ASSERT_NE(v.id, 0u) << errors();
        EXPECT_EQ(v.viewportWidth, cases[i].spec.logicalWidth);
        EXPECT_EQ(v.viewportHeight, cases[i].spec.logicalHeight);
        EXPECT_EQ(v.anchor, everyEdge);
        last = v.id;
    }
    endWithAKey(last);
}

// A preferred scale that changes while the saver runs resizes the next buffers of the same
// surface, and frames go on; a scale of 0 says nothing and leaves them as they are. The
// fractional scale of an output that goes goes with its surface. A rescale as KWin makes it (a
// new logical size, then a new preferred scale) gives the buffer and the viewport both.
TEST_F(FractionalScales, AChangeOfThePreferredScaleResizesTheNextBuffers) {
    const uint32_t output = compositor.addOutput(OutputSpec{0, 0, 320, 240, 2, 160, 120});
    const uint32_t beside = compositor.addOutput(OutputSpec{160, 0, 480, 360, 2, 320, 240, 180});
    startSaver();
    const LayerSurfaceView first = sceneOn(output, 320, 240);
    ASSERT_NE(first.id, 0u) << errors();
    ASSERT_NE(sceneOn(beside, 480, 360).id, 0u) << errors();
    compositor.setPreferredScale(output, 180);
    const LayerSurfaceView resized = sceneOn(output, 240, 180);
    ASSERT_NE(resized.id, 0u) << errors();
    EXPECT_EQ(resized.id, first.id);
    EXPECT_EQ(resized.viewportWidth, 160);
    EXPECT_EQ(resized.viewportHeight, 120);
    EXPECT_NE(sceneOn(beside, 480, 360).id, 0u) << errors();

    compositor.setPreferredScale(output, 0);
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        const auto live = compositor.liveSurfacesOn(output);
        return !saver->running() || (!live.empty() && live.front().commits > resized.commits + 3);
    }));
    EXPECT_EQ(sceneOn(output, 240, 180).id, first.id) << errors();

    ASSERT_EQ(compositor.fractionalScales(), 2);
    compositor.removeOutput(beside);
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] { return compositor.fractionalScales() == 1; }));

    compositor.changeOutput(output, OutputSpec{0, 0, 320, 240, 2, 256, 192, 150});
    LayerSurfaceView rescaled;
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        rescaled = sceneOn(output, 320, 240);
        return rescaled.viewportWidth == 256 || !saver->running();
    })) << errors();
    EXPECT_EQ(rescaled.viewportHeight, 192);
    endWithAKey(rescaled.id);
}

class OldSeat : public OutputChanges {
  protected:
    OldSeat() : OutputChanges(CompositorOptions{.seatVersion = 2}) {}
};

// A pointer of a version-2 seat has no release request: the seat losing its pointer leaves the
// saver drawing, with no protocol error.
TEST_F(OldSeat, ItsPointerGoingAwayLeavesTheSaverRunning) {
    const uint32_t output = compositor.addOutput(OutputSpec{0, 0, 320, 240});
    startSaver();
    const LayerSurfaceView v = sceneOn(output, 320, 240);
    ASSERT_NE(v.id, 0u) << errors();
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] { return compositor.pointers() > 0; }));
    compositor.setSeatCapabilities(true, false);
    // Frames drawn after the change: the saver has read it and lives.
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        const auto live = compositor.liveSurfacesOn(output);
        return !saver->running() || (!live.empty() && live.front().commits > v.commits + 3);
    }));
    EXPECT_TRUE(saver->running()) << errors();
    endWithAKey(v.id);
}

class OldSurfaces : public OutputChanges {
  protected:
    OldSurfaces() : OutputChanges(CompositorOptions{.compositorVersion = 2}) {}
};

// A wl_surface of version 2 has no buffer scale (nor a viewport here): an output at scale 2 gets a
// buffer of its logical size, which the compositor scales up, and no protocol error.
TEST_F(OldSurfaces, AnOutputAtScaleTwoGetsItsLogicalSize) {
    const uint32_t output = compositor.addOutput(OutputSpec{0, 0, 640, 480, 2});
    startSaver();
    const LayerSurfaceView v = sceneOn(output, 320, 240);
    ASSERT_NE(v.id, 0u) << errors();
    endWithAKey(v.id);
}

// An output of version 2 has no release request: the one removed goes with its surfaces and its
// xdg-output, with or without the compositor closing them first, and the saver goes on over the
// other.
TEST_F(OldOutputs, OneRemovedTakesItsSurfaceAndTheSaverGoesOn) {
    for (const bool closeSurfaces : {true, false}) {
        SCOPED_TRACE(closeSurfaces ? "surfaces closed first" : "surfaces left open");
        const uint32_t left = compositor.addOutput(OutputSpec{0, 0, 320, 240});
        const uint32_t right = compositor.addOutput(OutputSpec{320, 0, 320, 240});
        startSaver();
        ASSERT_NE(sceneOn(left, 320, 240).id, 0u) << errors();
        ASSERT_EQ(compositor.outputBoundVersion(left), 2u);
        const LayerSurfaceView still = sceneOn(right, 320, 240);
        ASSERT_NE(still.id, 0u) << errors();
        const int gone = compositor.clientsGone();
        compositor.removeOutput(left, closeSurfaces);
        // Frames drawn after the removal: the saver has read it and lives.
        EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
            const auto live = compositor.liveSurfacesOn(right);
            return !saver->running() || (!live.empty() && live.front().commits > still.commits + 3);
        }));
        EXPECT_TRUE(saver->running()) << errors();
        EXPECT_EQ(compositor.clientsGone(), gone);
        EXPECT_EQ(compositor.xdgOutputsOf(left), 0);
        endWithAKey(still.id);
        compositor.removeOutput(right, false);
    }
}

// Started with no output described, the saver covers the first one when it comes.
TEST_F(OutputChanges, TheFirstOutputComingLateShowsTheScene) {
    startSaver();
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] { return compositor.clients() > 0; }));
    const uint32_t late = compositor.addOutput(OutputSpec{0, 0, 320, 240});
    const LayerSurfaceView v = sceneOn(late, 320, 240);
    ASSERT_NE(v.id, 0u) << errors();
    endWithAKey(v.id);
}

// 0x0 leaves the size to the client: the output's. A configure far beyond the output is cut to
// the output, not taken as the buffer's size.
TEST_F(OutputChanges, AConfigureOfNothingOrOfTooMuchGivesTheOutputsSize) {
    const uint32_t output = compositor.addOutput(OutputSpec{0, 0, 320, 240});
    for (const uint32_t side : {0u, 65535u}) {
        SCOPED_TRACE(side);
        compositor.forceConfigure(side, side);
        startSaver();
        const LayerSurfaceView v = sceneOn(output, 320, 240);
        ASSERT_NE(v.id, 0u) << errors();
        endWithAKey(v.id);
    }
}

// A surface the compositor closes while its output stays is made again.
TEST_F(OutputChanges, ASurfaceClosedOnAnOutputThatStaysIsMadeAgain) {
    const uint32_t output = compositor.addOutput(OutputSpec{0, 0, 320, 240});
    startSaver();
    const LayerSurfaceView first = sceneOn(output, 320, 240);
    ASSERT_NE(first.id, 0u) << errors();
    compositor.closeSurface(first.id);
    LayerSurfaceView again;
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        again = sceneOn(output, 320, 240);
        return again.id != first.id || !saver->running();
    })) << errors();
    EXPECT_NE(again.id, first.id);
    endWithAKey(again.id);
}

// Each output is drawn at its own pixels: at scale 2 a buffer of its mode with buffer scale 2,
// beside an output at scale 1; an output rescaled while the saver runs gets such a buffer too.
TEST_F(OutputChanges, MixedAndChangingScalesDrawEachOutputAtItsOwnPixels) {
    const uint32_t sharp = compositor.addOutput(OutputSpec{0, 0, 640, 480, 2});
    const uint32_t plain = compositor.addOutput(OutputSpec{320, 0, 320, 240, 1});
    startSaver();
    ASSERT_NE(sceneOn(sharp, 640, 480, 2).id, 0u) << errors();
    ASSERT_NE(sceneOn(plain, 320, 240, 1).id, 0u) << errors();
    compositor.changeOutput(plain, OutputSpec{320, 0, 640, 480, 2});
    const LayerSurfaceView rescaled = sceneOn(plain, 640, 480, 2);
    ASSERT_NE(rescaled.id, 0u) << errors();
    EXPECT_NE(sceneOn(sharp, 640, 480, 2).id, 0u) << errors();
    endWithAKey(rescaled.id);
}

} // namespace
