// Counts the draws made from the random source since a saved state, by stepping a copy of the
// generator until it reaches the current state.
#pragma once

#include "scene/random.h"

#include <cstdint>

inline int drawsSince(uint32_t saved, int limit = 1000000) {
    uint32_t s = saved;
    for (int n = 0; n <= limit; ++n) {
        if (s == rng::state()) {
            return n;
        }
        s = s * 214013u + 2531011u;
    }
    return -1;
}
