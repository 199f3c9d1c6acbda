/*
 * Turns a density into the starfield's step: 200 gives 2.0.
 */
#include "scene/star_points.h"

float starStep(int32_t density) {
    return static_cast<float>(density) * 0.01f;
}
