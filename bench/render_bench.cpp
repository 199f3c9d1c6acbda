// The scene's own costs: one tick, building the starfield, and one frame drawn offscreen on
// Mesa at 1280x720 (glFinish included, so the figure is the whole frame's work).
#include "platform/egl/offscreen_gl.h"
#include "platform/gl.h"
#include "render/frame.h"
#include "render/scene_setup.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"

#include <benchmark/benchmark.h>

namespace {

// Starts from default settings and empty lists, so nothing from an earlier benchmark carries over
// in the shared sceneState. The settings must be in place before populateScene runs.
void populate(int32_t numZephyls, int32_t numChasers, int32_t density) {
    sceneState.sceneSettings = SceneSettings();
    sceneState.sceneSettings.numZephyls = numZephyls;
    sceneState.sceneSettings.numChasers = numChasers;
    sceneState.sceneSettings.density = density;
    sceneState.sceneSettings.viewMode = 1; // Rotate: the camera's sine runs every tick
    sceneState.zephyls.clear();
    sceneState.chasers.clear();
    populateScene(2026);
}

// The scene is populated once, outside the timed loop, so each iteration advances the state the
// previous tick left.
void BM_TickScene(benchmark::State& state) {
    populate(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), 200);
    for (auto _ : state) {
        tickScene();
    }
    state.SetLabel(std::to_string(sceneState.zephyls.size()) + " zephyls + " +
                   std::to_string(sceneState.chasers.size()) + " chasers");
}
BENCHMARK(BM_TickScene)->Args({10, 25})->Args({500, 500})->Unit(benchmark::kMicrosecond);

void BM_BuildStarfield(benchmark::State& state) {
    OffscreenGl gl(16, 16);
    if (!gl.ok()) {
        // SkipWithError only marks the run as failed; the return is what keeps GL calls from
        // running without a context.
        state.SkipWithError("no offscreen GL context");
        return;
    }
    sceneState.sceneSettings.density = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        buildStarfield();
        glFinish();
    }
    state.SetLabel("density " + std::to_string(sceneState.sceneSettings.density));
}
// A lower density means more stars: by the count in reference_glx, 200 gives 3375 / 2, so 1688
// points, and 1 gives about 337,500. Real time also covers waits in glFinish that the main
// thread's CPU time would miss.
BENCHMARK(BM_BuildStarfield)->Arg(200)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawFrame(benchmark::State& state) {
    OffscreenGl gl(1280, 720);
    if (!gl.ok()) {
        state.SkipWithError("no offscreen GL context");
        return;
    }
    const auto numZephyls = static_cast<int32_t>(state.range(0));
    const auto numChasers = static_cast<int32_t>(state.range(1));
    const auto density = static_cast<int32_t>(state.range(2));
    populate(numZephyls, numChasers, density);
    setupScene();
    // Repeated after setupScene so that the frames use these counts and settings, whatever setup
    // left in sceneState.
    populate(numZephyls, numChasers, density);
    resizeView(1280, 720);
    // The bodies move before timing starts; with no tick in the timed loop, ticking costs stay out
    // of the frame figure.
    for (int i = 0; i < 100; ++i) {
        tickScene();
    }
    for (auto _ : state) {
        drawFrame();
        glFinish();
    }
    state.SetLabel(std::to_string(numZephyls) + " zephyls + " + std::to_string(numChasers) +
                   " chasers, density " + std::to_string(density));
}
BENCHMARK(BM_DrawFrame)
    ->Args({10, 25, 200})
    ->Args({500, 500, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
