// The starfield's points, drawn from the random source: the one generator behind both the GL
// starfield (render/) and the headless trace (tools/).
#pragma once

#include "scene/random.h"

#include <cstdint>

// The starfield step for a density: density * 0.01f, rounded to single precision.
float starStep(int32_t density);

// Calls emit(x, y, z) for every point of a starfield of the given extent and step, drawing three
// values per point from the random source (y, then x, then z). At least one point is emitted.
// A step that does not advance the running sum (zero, negative, NaN, or too small for its
// rounding) ends the field there rather than looping for ever.
template <class Emit>
void generateStarPoints(float extent, float step, Emit&& emit) {
    const float limit = extent * extent * extent;
    const int32_t n = static_cast<int32_t>(extent * 10.0f);
    if (!(limit > 0.0f) || n <= 0) {
        return;
    }
    float accumulated = 0.0f;
    while (true) {
        const int32_t cy = rng::rand() % (2 * n) - n;
        const int32_t cx = rng::rand() % (2 * n) - n;
        const int32_t cz = rng::rand() % (2 * n) - n;
        emit(static_cast<float>(cx) * 0.1f, static_cast<float>(cy) * 0.1f,
             static_cast<float>(cz) * 0.1f);
        const float next = accumulated + step;
        if (!(next > accumulated) || !(next < limit)) {
            return;
        }
        accumulated = next;
    }
}
