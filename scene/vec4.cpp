#include "scene/vec4.h"

#include <cmath>

const Vec4 boxMin(-5.0f, -5.0f, -5.0f, 0.0f);
const Vec4 boxMax(5.0f, 5.0f, 5.0f, 0.0f);

void Vec4::set(float x_, float y_, float z_, float w_) {
    x = x_;
    y = y_;
    z = z_;
    w = w_;
}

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

Vec4& Vec4::operator+=(const Vec4& b) {
    x += b.x;
    y += b.y;
    z += b.z;
    w += b.w;
    return *this;
}

Vec4 operator+(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

Vec4 operator-(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

Vec4 operator*(const Vec4& a, const Vec4& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}

Vec4 operator/(const Vec4& a, float s) {
    return {a.x / s, a.y / s, a.z / s, a.w / s};
}
