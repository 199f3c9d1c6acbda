/*
 * Steps one 32-bit state kept in sceneState, so resetting the scene also restarts the random
 * sequence.
 */
#include "scene/random.h"

#include "scene/scene_state.h"

namespace rng {

int rand() {
    sceneState.randomState = sceneState.randomState * 214013u + 2531011u;
    // From state 1 the new state is 2745024, which gives 41.
    return static_cast<int>((sceneState.randomState >> 16) & 0x7fffu);
}

void srand(uint32_t seed) {
    sceneState.randomState = seed;
}

uint32_t state() {
    return sceneState.randomState;
}

} // namespace rng
