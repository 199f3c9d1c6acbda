#include "scene/swarms.h"

#include "scene/random.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/target_positions.h"

#include <cstddef>

namespace {

// The zephyls' positions as the chasers search them, laid out afresh before each use. The zephyls
// stand still while chasers retarget, so one layout serves a whole swarm.
TargetPositions zephylTargets;

// A starting coordinate from -4.90 to 4.99: the product and the subtraction in double, rounded
// once (rounding the product first changes the last bit for about half of the draws).
float startCoordinate() {
    return static_cast<float>((rng::rand() % 990 + 10) * static_cast<double>(0.01f) - 5.0);
}

// The integer draw times a single-precision constant, the product rounded once.
float scaledDraw(int modulus, int offset, float factor) {
    return static_cast<float>((rng::rand() % modulus + offset) * static_cast<double>(factor));
}

// Counts below 0 behave like 0: the swarm is emptied.
size_t wantedSize(int32_t count) {
    return count > 0 ? static_cast<size_t>(count) : 0;
}

} // namespace

void syncZephyls() {
    const size_t wanted = wantedSize(sceneState.sceneSettings.numZephyls);
    while (sceneState.zephyls.size() < wanted) {
        Mover m;
        m.isZephyl = true;
        m.color.set(1.0f, 0.0f, 0.0f, 1.0f);
        const float y = startCoordinate();
        const float x = startCoordinate();
        const float z = startCoordinate();
        m.position.set(x, y, z, 0.0f);
        m.speed.set(0.1f, 0.1f, 0.1f, 0.0f);
        m.speedMin = rng::rand() % 40 + 10;
        m.speedMax = rng::rand() % 50 + 50;
        sceneState.zephyls.push_back(m);
    }
    while (sceneState.zephyls.size() > wanted) {
        sceneState.zephyls.pop_back();
    }
}

void syncChasers() {
    const size_t wanted = wantedSize(sceneState.sceneSettings.numChasers);
    zephylTargets.assign(sceneState.zephyls);
    while (sceneState.chasers.size() < wanted) {
        Mover m;
        const float green = scaledDraw(50, 50, 0.01f);
        const float red = scaledDraw(50, 50, 0.01f);
        const float blue = scaledDraw(50, 50, 0.01f);
        m.color.set(red, green, blue, 1.0f);
        const float y = startCoordinate();
        const float x = startCoordinate();
        const float z = startCoordinate();
        m.position.set(x, y, z, 0.0f);
        const float sy = scaledDraw(900, 100, 0.00009090909f);
        const float sx = scaledDraw(900, 100, 0.00009090909f);
        const float sz = scaledDraw(900, 100, 0.00009090909f);
        m.speed.set(sx, sy, sz, 0.0f);
        m.retarget(zephylTargets);
        m.speedMin = rng::rand() % 40 + 10;
        m.speedMax = rng::rand() % 50 + 50;
        sceneState.chasers.push_back(m);
    }
    while (sceneState.chasers.size() > wanted) {
        sceneState.chasers.pop_back();
    }
}

void stepSwarms() {
    zephylTargets.assign(sceneState.zephyls);
    for (Mover& c : sceneState.chasers) {
        c.step(zephylTargets);
    }
    for (Mover& z : sceneState.zephyls) {
        z.step();
    }
}
