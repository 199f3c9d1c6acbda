/*
 * Checks how many star points a density yields and where they fall. starStep turns the density
 * into a step, and generateStarPoints hands points to a callback until its running total ends the
 * loop. The starfield helper reseeds on each call, so a result depends on the density alone.
 */
#include "scene/random.h"
#include "scene/star_points.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct Point {
    float x, y, z;
};

std::vector<Point> starfield(int32_t density) {
    rng::srand(1);
    std::vector<Point> points;
    generateStarPoints(15.0f, starStep(density), [&](float x, float y, float z) {
        points.push_back({x, y, z});
    });
    return points;
}

TEST(StarPoints, CountsFollowTheSinglePrecisionSum) {
    struct Case {
        int32_t density;
        size_t points;
    };
    // The counts fit a total climbing to 15 * 15 * 15 = 3375: step 2 gives 1687.5, so 1688 points.
    // At density 1, rounding in the float sum yields 337202 instead of 337500.
    const Case cases[] = {{1, 337202}, {10, 33741}, {100, 3375}, {200, 1688},
                          {30000, 12}, {337500, 1}, {2000000, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(starfield(c.density).size(), c.points) << "density " << c.density;
    }
    EXPECT_EQ(starStep(200), 2.0f);
}

TEST(StarPoints, FirstPointsFromTheStartState) {
    const std::vector<Point> p = starfield(200);
    // A coordinate is draw % 300 - 150 in tenths, drawn in the order y, x, z. From seed 1 the
    // draws 41, 18467 and 6334 give -109, 17 and -116.
    const float expected[3][3] = {
        {1.7f, -10.9f, -11.6f}, {11.9f, -5.0f, -2.6f}, {10.8f, -7.2f, 11.2f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(p[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(p[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(p[i].z, expected[i][2]) << i;
    }
    // Each coordinate is the grid integer times 0.1f, rounded once.
    EXPECT_EQ(p[0].x, 17 * 0.1f);
    EXPECT_EQ(p[0].y, -109 * 0.1f);
}

TEST(StarPoints, StayOnTheGridBelowFifteen) {
    const std::vector<Point> p = starfield(1);
    bool sawLow = false;
    bool sawHigh = false;
    for (const Point& q : p) {
        for (float c : {q.x, q.y, q.z}) {
            ASSERT_GE(c, -15.0f);
            ASSERT_LT(c, 15.0f);
            sawLow = sawLow || c == -15.0f;
            sawHigh = sawHigh || c == 149 * 0.1f;
        }
    }
    EXPECT_TRUE(sawLow);
    EXPECT_TRUE(sawHigh);
}

TEST(StarPoints, StepsThatCannotAdvanceGiveOnePoint) {
    // A zero or negative step would never bring the total to its limit, and NaN compares false
    // with everything, so the loop needs its own way to end.
    for (float step : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        size_t count = 0;
        generateStarPoints(15.0f, step, [&](float, float, float) { ++count; });
        EXPECT_EQ(count, 1u) << step;
    }
}

TEST(StarPoints, LargerDensityNeverGivesMorePoints) {
    size_t previous = starfield(1).size();
    // Must stay in ascending order, as each count is compared with the one before. Equal counts
    // are allowed: 29999 and 30000 both give 12.
    for (int32_t d : {2, 3, 7, 50, 199, 200, 201, 999, 5000, 29999, 30000}) {
        const size_t n = starfield(d).size();
        EXPECT_LE(n, previous) << d;
        previous = n;
    }
}

TEST(StarPoints, SameDensitySameStarfield) {
    const std::vector<Point> a = starfield(100);
    const std::vector<Point> b = starfield(100);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].x, b[i].x);
        ASSERT_EQ(a[i].y, b[i].y);
        ASSERT_EQ(a[i].z, b[i].z);
    }
}

} // namespace
