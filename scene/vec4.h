// Vec4: the scene's four-float value type (positions, headings, speeds, colours, trail entries).
#pragma once

struct Vec4 {
    // Contiguous in this order, so &x can be handed to the GL as three or four floats.
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    Vec4() = default;
    Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    void set(float x_, float y_, float z_, float w_) {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
    }
    // Scales x, y, z to unit length (computed in double, scaled by the reciprocal); w is untouched.
    void normalize();

    const float* data() const { return &x; }

    Vec4& operator+=(const Vec4& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        w += b.w;
        return *this;
    }
};

// Inline, so that a step of the scene does not call out for every component-wise operation.
inline Vec4 operator+(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vec4 operator-(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vec4 operator*(const Vec4& a, const Vec4& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
inline Vec4 operator/(const Vec4& a, float s) {
    return {a.x / s, a.y / s, a.z / s, a.w / s};
}

extern const Vec4 boxMin; // (-5, -5, -5, 0)
extern const Vec4 boxMax; // (5, 5, 5, 0)
