#include "scene/vec4.h"

#include <cmath>

const Vec4 boxMin(-5.0f, -5.0f, -5.0f, 0.0f);
const Vec4 boxMax(5.0f, 5.0f, 5.0f, 0.0f);

void Vec4::normalize() {
    const double dx = x;
    const double dy = y;
    const double dz = z;
    const double length = std::sqrt((dx * dx + dy * dy) + dz * dz);
    // A zero or NaN length leaves the vector as it is.
    if (!(length > 0.0)) {
        return;
    }
    // Multiplying by the reciprocal differs from dividing by the length in the last bit for some
    // inputs; the motion depends on the former.
    const double k = 1.0 / length;
    x = static_cast<float>(k * dx);
    y = static_cast<float>(k * dy);
    z = static_cast<float>(k * dz);
}
