// Everything the scene keeps from one call to the next, in one record with its own reset: a value
// added here starts over with the rest in every test. Scratch storage that is laid out afresh
// before each use (the zephyls' positions as chasers search them) is no state; it lives beside
// its use.
#pragma once

#include "scene/mover.h"
#include "scene/scene_settings.h"

#include <cstdint>
#include <vector>

struct SceneState {
    SceneSettings sceneSettings;
    // The two swarms; syncZephyls and syncChasers (swarms.h) bring them to the configured sizes.
    std::vector<Mover> zephyls;
    std::vector<Mover> chasers;
    uint32_t randomState = 1; // the random source's (random.h)

    void reset() { *this = SceneState(); }
};

extern SceneState sceneState;
