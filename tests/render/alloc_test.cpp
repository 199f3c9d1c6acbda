// A tick allocates nothing, in every view mode: every operator new of this test program is
// counted.
#include "render/frame.h"
#include "render/render_state.h"
#include "render/scene_setup.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {
long allocations = 0;
} // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

// At 60 of each, and at 500 of each, where the chasers also search the zephyls' grid.
TEST(TickAllocation, TickingAllocatesNothing) {
    for (const int32_t count : {60, 500}) {
        sceneState.sceneSettings.numZephyls = count;
        sceneState.sceneSettings.numChasers = count;
        populateScene(12345);
        for (const int32_t mode : {0, 1, 2, 7}) {
            sceneState.sceneSettings.viewMode = mode;
            renderState.frameCount = 0;
            const long before = allocations;
            // Long enough for every zephyl to start new legs and for Snapshot to draw twice.
            for (int i = 0; i <= 500; ++i) {
                tickScene();
            }
            EXPECT_EQ(allocations - before, 0) << count << " of each, view mode " << mode;
        }
    }
}
