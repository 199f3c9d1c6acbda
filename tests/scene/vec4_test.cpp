/*
 * Pins down the exact results of Vec4's constructors, arithmetic and normalize, and of the two
 * destination box corners. Most tests build a vector, apply one operation and hand the result to
 * expectVec. Results that hold NaN or infinity are checked field by field instead, because NaN
 * compares unequal even to itself.
 */
#include "scene/vec4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Compares without tolerance, so a change in how a result is rounded fails the test; a negative
// zero still equals 0.
void expectVec(const Vec4& v, float x, float y, float z, float w) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
    EXPECT_EQ(v.w, w);
}

TEST(Vec4, DefaultIsOriginWithWOne) {
    expectVec(Vec4(), 0, 0, 0, 1);
}

TEST(Vec4, LaysOutFourContiguousFloats) {
    Vec4 v(1, 2, 3, 4);
    const float* p = v.data();
    EXPECT_EQ(p, &v.x);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(p[3], 4);
    static_assert(sizeof(Vec4) == 4 * sizeof(float));
}

TEST(Vec4, NormalizeScalesXyzAndKeepsW) {
    struct Case {
        Vec4 in;
        Vec4 out;
    };
    // Divided in double and rounded once to float, which is the last-bit result that normalize has
    // to match.
    const float third = static_cast<float>(1.0 / std::sqrt(3.0));
    const Case cases[] = {
        {{3, 0, 4, 1}, {0.6f, 0, 0.8f, 1}},
        {{1, 1, 1, 0}, {third, third, third, 0}},
        {{0, 0, 0, 7}, {0, 0, 0, 7}},
        {{0, -2, 0, -3}, {0, -1, 0, -3}},
    };
    for (const Case& c : cases) {
        Vec4 v = c.in;
        v.normalize();
        expectVec(v, c.out.x, c.out.y, c.out.z, c.out.w);
    }
}

TEST(Vec4, NormalizeLeavesNaNLengthAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Vec4 v(nan, 1, 2, 3);
    v.normalize();
    EXPECT_TRUE(std::isnan(v.x));
    EXPECT_EQ(v.y, 1);
    EXPECT_EQ(v.z, 2);
    EXPECT_EQ(v.w, 3);
}

TEST(Vec4, NormalizeTakesLengthInDouble) {
    // Squares of 1e20 overflow single precision; the double-precision length does not.
    Vec4 v(1e20f, 0, 1e20f, 5);
    v.normalize();
    // The squares sum to 2e40, beyond a float's range of about 3.4e38, but the length, about
    // 1.41e20, fits again, so each component becomes 1/sqrt(2).
    const float half = static_cast<float>(1.0 / std::sqrt(2.0));
    expectVec(v, half, 0, half, 5);
}

TEST(Vec4, ArithmeticIsComponentWiseOnAllFour) {
    const Vec4 a;
    const Vec4 b(0, 0, 0, 1);
    // The default w of 1 plus b's w of 1 gives 2: w is added like the other components.
    expectVec(a + b, 0, 0, 0, 2);
    expectVec(a * Vec4(2, 2, 2, 0), 0, 0, 0, 0);
    expectVec(Vec4(5, 6, 7, 8) - Vec4(1, 2, 3, 4), 4, 4, 4, 4);
    expectVec(Vec4(2, 4, 6, 8) / 2.0f, 1, 2, 3, 4);
    Vec4 c(1, 2, 3, 4);
    c += Vec4(0.5f, 0.5f, 0.5f, 0.5f);
    expectVec(c, 1.5f, 2.5f, 3.5f, 4.5f);
    c.set(9, 8, 7, 6);
    expectVec(c, 9, 8, 7, 6);
}

TEST(Vec4, DivisionByZeroGivesIeeeResults) {
    const Vec4 v = Vec4(1, -1, 0, 0) / 0.0f;
    EXPECT_TRUE(std::isinf(v.x) && v.x > 0);
    EXPECT_TRUE(std::isinf(v.y) && v.y < 0);
    EXPECT_TRUE(std::isnan(v.z));
}

TEST(Vec4, DestinationBox) {
    expectVec(boxMin, -5, -5, -5, 0);
    expectVec(boxMax, 5, 5, 5, 0);
}

} // namespace
