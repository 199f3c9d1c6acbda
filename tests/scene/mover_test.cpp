/*
 * Steps single movers and checks their position, heading, trail and random draws. A zephyl moves
 * while its elapsed count is at most the leg's duration, and otherwise spends the step drawing a
 * new leg. A chaser steers at the zephyl its target index names in the shared sceneState, then
 * picks the nearest one afresh. Several tests read draws ahead with rng::rand and hand the seed or
 * saved state back to rng::srand, so the mover receives those same values; any extra draw in
 * between would shift the rest.
 */
#include "scene/mover.h"
#include "scene/random.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"
#include "tests/scene/draw_count.h"
#include "tests/support/program_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A seed from which draw number n (1 is the next draw) returns value: the state after that draw
// holds value in bits 16..30, and the states before it follow by running the step backwards.
uint32_t seedForDraw(int n, int value) {
    // An odd number is its own inverse mod 8, so the multiplier itself is a first guess right in
    // its lowest 3 bits. Each pass doubles that: 6, 12, 24, then all 32.
    uint32_t inverse = 214013u; // Newton's iteration for the multiplier's inverse mod 2^32
    for (int i = 0; i < 5; ++i) {
        inverse *= 2u - 214013u * inverse;
    }
    auto s = static_cast<uint32_t>(value) << 16;
    for (int i = 0; i < n; ++i) {
        // Undoes s * 214013 + 2531011, so the addend has to come off before the multiplication.
        s = (s - 2531011u) * inverse;
    }
    return s;
}

class MoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::resetProgramState();
        rng::srand(7);
    }
    // sceneState outlives the test, so zephyls left in it could become targets in later ones.
    void TearDown() override {
        sceneState.zephyls.clear();
        sceneState.chasers.clear();
    }

    // The leg fields keep their constructed zeros, so the first step moves and the second draws a
    // leg, which also replaces the speed of 0.1.
    static Mover zephylAt(float x, float y, float z) {
        Mover m;
        m.isZephyl = true;
        m.position.set(x, y, z, 0);
        m.speed.set(0.1f, 0.1f, 0.1f, 0);
        m.speedMin = 10;
        m.speedMax = 50;
        return m;
    }
};

TEST_F(MoverTest, ConstructedState) {
    const Mover m;
    const float third = static_cast<float>(1.0 / std::sqrt(3.0));
    EXPECT_FALSE(m.isZephyl);
    EXPECT_EQ(m.target, Mover::noTarget);
    EXPECT_EQ(m.heading.x, third);
    EXPECT_EQ(m.heading.y, third);
    EXPECT_EQ(m.heading.z, third);
    EXPECT_EQ(m.heading.w, 0);
    EXPECT_EQ(m.desiredHeading.x, third);
    EXPECT_EQ(m.desiredHeading.w, 0);
    EXPECT_EQ(m.turnStep.w, 1);
    EXPECT_EQ(m.legDuration, 0);
    EXPECT_EQ(m.legElapsed, 0);
    EXPECT_EQ(m.trailLength, 50);
    EXPECT_EQ(m.trailHead, 0);
    for (const Vec4& t : m.trail) {
        EXPECT_EQ(t.x, 0);
        EXPECT_EQ(t.y, 0);
        EXPECT_EQ(t.z, 0);
        EXPECT_EQ(t.w, 1);
    }
}

TEST_F(MoverTest, TrailRingAfter50And51Writes) {
    Mover m;
    for (int k = 1; k <= 51; ++k) {
        m.position.set(static_cast<float>(k), 0, 0, 0);
        m.pushTrail();
        // Pushed positions have w 0 and unused slots w 1, so w shows whether slot 49 was written.
        // Write 50 fills it and wraps the head to 0.
        if (k < 50) {
            EXPECT_EQ(m.trailHead, k);
            EXPECT_EQ(m.trail[49].w, 1) << "untouched slot after " << k << " writes";
        }
    }
    // After 51 writes: slot 0 holds write 51, the newest; slot 1 holds write 2, the oldest.
    EXPECT_EQ(m.trailHead, 1);
    EXPECT_EQ(m.trail[0].x, 51);
    EXPECT_EQ(m.trail[1].x, 2);
    EXPECT_EQ(m.trail[49].x, 50);

    Mover fifty;
    for (int k = 1; k <= 50; ++k) {
        fifty.position.set(static_cast<float>(k), 0, 0, 0);
        fifty.pushTrail();
    }
    // The head is the next slot to write. After exactly 50 writes it is back at 0, where the
    // oldest entry still lies.
    EXPECT_EQ(fifty.trailHead, 0);
    EXPECT_EQ(fifty.trail[0].x, 1);
    EXPECT_EQ(fifty.trail[49].x, 50);
}

TEST_F(MoverTest, CopyOwnsItsRing) {
    Mover a;
    a.position.set(1, 2, 3, 0);
    a.pushTrail();
    Mover b = a;
    EXPECT_EQ(b.trailHead, 1);
    EXPECT_EQ(b.trail[0].y, 2);
    // If the copy shared its ring with a, this push would turn a.trail[1].w to 0 and the next
    // assignment would turn a.trail[0].x to 42.
    b.position.set(9, 9, 9, 0);
    b.pushTrail();
    b.trail[0].x = 42;
    EXPECT_EQ(a.trailHead, 1);
    EXPECT_EQ(a.trail[0].x, 1);
    EXPECT_EQ(a.trail[1].w, 1);
    a = b;
    EXPECT_EQ(a.trailHead, 2);
    EXPECT_EQ(a.trail[0].x, 42);
}

TEST_F(MoverTest, NewZephylFirstStepsFollowConstructedState) {
    Mover m = zephylAt(1, 2, 3);
    const float third = m.heading.x;
    const uint32_t before = rng::state();
    // Elapsed 0 is not past duration 0, so this step moves without drawing. The trail gets the
    // position from before the move.
    m.step();
    EXPECT_EQ(drawsSince(before), 0);
    EXPECT_EQ(m.position.x, 1 + 0.1f * third);
    EXPECT_EQ(m.position.y, 2 + 0.1f * third);
    EXPECT_EQ(m.position.w, 0);
    EXPECT_EQ(m.trail[0].x, 1);
    EXPECT_EQ(m.trail[0].z, 3);
    EXPECT_EQ(m.heading.x, third);
    EXPECT_EQ(m.heading.w, 1);
    EXPECT_EQ(m.legElapsed, 1);

    // The second step starts the first leg: seven draws, no movement, no trail entry.
    const Vec4 at = m.position;
    m.step();
    EXPECT_EQ(drawsSince(before), 7);
    EXPECT_EQ(m.position.x, at.x);
    EXPECT_EQ(m.position.y, at.y);
    EXPECT_EQ(m.position.z, at.z);
    EXPECT_EQ(m.trailHead, 1);
    EXPECT_EQ(m.legElapsed, 0);
    EXPECT_GE(m.legDuration, 10.0f);
    EXPECT_LE(m.legDuration, 99.99f);
}

// A leg ends when elapsed exceeds the duration, not when it reaches it: at 12 of 12 the mover
// still moves.
TEST_F(MoverTest, StepAtExactLegEndStillMoves) {
    Mover m = zephylAt(0, 0, 0);
    m.legDuration = 12;
    m.legElapsed = 12;
    m.step();
    EXPECT_EQ(m.trailHead, 1);
    EXPECT_EQ(m.legElapsed, 13);
    EXPECT_NE(m.position.x, 0);
}

TEST_F(MoverTest, LegCountsFloorPlusOneMovingSteps) {
    Mover m = zephylAt(0, 0, 0);
    m.step(); // the constructed leg of length 0: one moving step
    m.step(); // starts a real leg
    const float duration = m.legDuration;
    int moving = 0;
    // Elapsed runs from 0 to the floor of the duration, so a duration of 12.34 gives 13 moving
    // steps. The loop tests the same condition as step and stops just before a new leg.
    while (m.legElapsed <= m.legDuration) {
        m.step();
        ++moving;
    }
    EXPECT_EQ(moving, static_cast<int>(std::floor(duration)) + 1);
    const uint32_t before = rng::state();
    const int head = m.trailHead;
    m.step();
    EXPECT_EQ(m.legElapsed, 0) << "the step after the last moving step starts a new leg";
    EXPECT_EQ(drawsSince(before), 7);
    EXPECT_EQ(m.trailHead, head);
}

// The turn-step example: heading (1, 0, 0) toward a destination straight along +y.
TEST_F(MoverTest, TurnStepIsUnitDirectionWhateverTheLegLength) {
    const float r = static_cast<float>(1.0 / std::sqrt(2.0));
    for (uint32_t seed : {1u, 2u, 99u, 12345u, 777777u}) {
        rng::srand(seed);
        // Predict the destination the leg will draw (y, then x, then z), then rewind.
        const int dy = rng::rand() % 10 - 5;
        const int dx = rng::rand() % 10 - 5;
        const int dz = rng::rand() % 10 - 5;
        rng::srand(seed);

        // Starting 3 below the predicted destination makes the desired heading (0, 1, 0). Its
        // difference from (1, 0, 0) is (-1, 1, 0), in unit form (-r, r, 0).
        Mover m =
            zephylAt(static_cast<float>(dx), static_cast<float>(dy) - 3.0f, static_cast<float>(dz));
        // Must come before newLeg, which derives the turn step from the current heading.
        m.heading.set(1, 0, 0, 1);
        m.newLeg();
        EXPECT_FLOAT_EQ(m.desiredHeading.y, 1.0f);
        EXPECT_FLOAT_EQ(m.turnStep.x, -r) << seed;
        EXPECT_FLOAT_EQ(m.turnStep.y, r) << seed;
        EXPECT_EQ(m.turnStep.z, 0);
        EXPECT_FLOAT_EQ(m.turnStep.w, -1.0f / m.legDuration);

        // Adding the unit turn step and normalizing halves the angle to its direction, 135
        // degrees: the heading goes from 0 to 67.5 and then 101.25 degrees, whose cosines are 0.38
        // and -0.20.
        m.step();
        EXPECT_NEAR(m.heading.x, 0.38, 0.005);
        EXPECT_NEAR(m.heading.y, 0.92, 0.005);
        m.step();
        EXPECT_NEAR(m.heading.x, -0.20, 0.01);
        EXPECT_NEAR(m.heading.y, 0.98, 0.005);
        // Ten steps in all fit in the shortest leg, which has 11 moving steps, so no new leg
        // interferes. The angle left is 135 / 1024, about 0.13 degrees.
        for (int i = 0; i < 8; ++i) {
            m.step();
        }
        EXPECT_NEAR(m.heading.x, -r, 0.01) << "the heading settles on the turn step";
        EXPECT_NEAR(m.heading.y, r, 0.01);
    }
}

TEST_F(MoverTest, NewLegDrawsWithinBounds) {
    Mover m = zephylAt(0, 0, 0);
    m.speedMin = 10;
    m.speedMax = 11;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t before = rng::state();
        const int dy = rng::rand() % 10 - 5;
        const int dx = rng::rand() % 10 - 5;
        const int dz = rng::rand() % 10 - 5;
        // Putting the state back cancels the three draws read ahead, so that newLeg repeats them
        // and the count is seven.
        rng::srand(before);
        m.newLeg();
        ASSERT_EQ(drawsSince(before), 7);
        ASSERT_TRUE(dx >= -5 && dx <= 4 && dy >= -5 && dy <= 4 && dz >= -5 && dz <= 4);
        ASSERT_GE(m.legDuration, 10.0f);
        ASSERT_LE(m.legDuration, 99.99f);
        // speedMax - speedMin = 1: every speed draw is speedMin.
        ASSERT_EQ(m.speed.x, static_cast<float>(10 * static_cast<double>(0.002f)));
        ASSERT_EQ(m.speed.y, m.speed.x);
        ASSERT_EQ(m.speed.z, m.speed.x);
        ASSERT_EQ(m.speed.w, 0);
    }
}

// A new leg's seven draws in their order: destination y, x and z, the length, speed y, x and z.
TEST_F(MoverTest, NewLegTakesItsDrawsInOrder) {
    for (const uint32_t seed : {3u, 42u, 2026u}) {
        SCOPED_TRACE(seed);
        rng::srand(seed);
        int d[7];
        for (int& v : d) {
            v = rng::rand();
        }
        rng::srand(seed);
        // A fractional start can never equal a whole-number destination, so the direction is never
        // a zero vector.
        Mover m = zephylAt(0.5f, -0.25f, 0.125f);
        m.speedMin = 10;
        m.speedMax = 99;
        m.newLeg();

        auto coordinate = [](int r) { return static_cast<float>(r % 10 - 5); };
        Vec4 toward = Vec4(coordinate(d[1]), coordinate(d[0]), coordinate(d[2]), 0) - m.position;
        toward.normalize();
        EXPECT_EQ(m.desiredHeading.x, toward.x);
        EXPECT_EQ(m.desiredHeading.y, toward.y);
        EXPECT_EQ(m.desiredHeading.z, toward.z);
        EXPECT_FLOAT_EQ(m.legDuration, static_cast<float>(d[3] % 9000 + 1000) * 0.01f);
        // The modulus is speedMax - speedMin = 89, so the upper bound is excluded: 10 to 98, or
        // speeds of 0.02 to 0.196.
        auto speed = [](int r) { return static_cast<float>(r % 89 + 10) * 0.002f; };
        EXPECT_FLOAT_EQ(m.speed.y, speed(d[4]));
        EXPECT_FLOAT_EQ(m.speed.x, speed(d[5]));
        EXPECT_FLOAT_EQ(m.speed.z, speed(d[6]));
    }
}

// The length draw at its extremes and past them: a leg lasts 10.00 to 99.99, that is 11 to 100
// moving steps.
TEST_F(MoverTest, LegDurationAtTheExtremeDraws) {
    struct Case {
        int draw;
        float duration;
        int movingSteps;
    };
    // The length is (draw % 9000 + 1000) * 0.01: 8999 gives 99.99, 9000 wraps to 10.00, and 26999
    // leaves 8999 again.
    const Case cases[] = {
        {0, 10.0f, 11}, {8999, 99.99f, 100}, {9000, 10.0f, 11}, {26999, 99.99f, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        // The length is a leg's fourth draw, after the three destination coordinates.
        rng::srand(seedForDraw(4, c.draw));
        Mover m = zephylAt(0, 0, 0);
        m.legElapsed = 1; // past the constructed leg of length 0: the next step starts a leg
        m.step();
        ASSERT_EQ(m.legElapsed, 0);
        EXPECT_EQ(m.legDuration, c.duration);
        int moving = 0;
        while (m.legElapsed <= m.legDuration) {
            m.step();
            ++moving;
        }
        EXPECT_EQ(moving, c.movingSteps);
    }
}

TEST_F(MoverTest, ChaserSteersStraightAtTargetThenRetargets) {
    sceneState.zephyls.push_back(zephylAt(3, 0, 0));
    sceneState.zephyls.push_back(zephylAt(-1, 0, 0));
    Mover c;
    c.position.set(0, 0, 0, 0);
    c.speed.set(0.5f, 0.5f, 0.5f, 0);
    c.target = 0;
    // Steers by the stored target, moves, and only then retargets. Zephyl 1 is nearer from the
    // start, so retargeting first would have given heading -1.
    c.step();
    EXPECT_EQ(c.heading.x, 1);
    EXPECT_EQ(c.position.x, 0.5f);
    EXPECT_EQ(c.trail[0].x, 0);
    EXPECT_EQ(c.target, 1) << "after the move zephyl 1 is the nearer one";
}

TEST_F(MoverTest, RetargetPicksNearestLowerIndexOnTies) {
    struct Case {
        float chaserX;
        int32_t target;
    };
    sceneState.zephyls.push_back(zephylAt(2, 0, 0));
    sceneState.zephyls.push_back(zephylAt(-2, 0, 0));
    sceneState.zephyls.push_back(zephylAt(0, 0, 4));
    // At x = 0 zephyls 0 and 1 are both 2 away and the lower index wins; at -0.5 they are 2.5 and
    // 1.5 away.
    const Case cases[] = {{0, 0}, {1, 0}, {-0.5f, 1}, {-3, 1}};
    for (const Case& k : cases) {
        Mover c;
        c.position.set(k.chaserX, 0, 0, 0);
        c.retarget();
        EXPECT_EQ(c.target, k.target) << k.chaserX;
    }
    Mover far;
    far.position.set(0, 0, 3.5f, 0);
    far.retarget();
    EXPECT_EQ(far.target, 2);
}

// With no distance to cover there is no direction: the heading becomes zero rather than NaN, and
// the move changes nothing.
TEST_F(MoverTest, ChaserOnItsTargetGetsZeroHeadingAndStillRecords) {
    sceneState.zephyls.push_back(zephylAt(1, 1, 1));
    Mover c;
    c.position.set(1, 1, 1, 0);
    c.speed.set(0.5f, 0.5f, 0.5f, 0);
    c.target = 0;
    c.step();
    EXPECT_EQ(c.heading.x, 0);
    EXPECT_EQ(c.heading.w, 0);
    EXPECT_EQ(c.position.x, 1);
    EXPECT_EQ(c.trailHead, 1);
}

TEST_F(MoverTest, ChaserWithStaleOrNoTargetStandsStill) {
    Mover c;
    c.position.set(0, 0, 0, 0);
    c.speed.set(0.5f, 0.5f, 0.5f, 0);
    // Index 3 is past the end of a swarm of one, so the step must not steer, move or record by it.
    c.target = 3;
    sceneState.zephyls.push_back(zephylAt(4, 0, 0));
    const Vec4 heading = c.heading;
    c.step();
    EXPECT_EQ(c.trailHead, 0);
    EXPECT_EQ(c.position.x, 0);
    EXPECT_EQ(c.heading.x, heading.x);
    EXPECT_EQ(c.target, 0) << "retarget still runs";

    // Target 0 is now stale too. With no zephyls left, retarget falls back to noTarget, which the
    // last step has to accept as well.
    sceneState.zephyls.clear();
    c.step();
    EXPECT_EQ(c.target, Mover::noTarget);
    c.step();
    EXPECT_EQ(c.trailHead, 0);
}

TEST_F(MoverTest, TargetIndexSurvivesGrowth) {
    for (int i = 0; i < 4; ++i) {
        sceneState.zephyls.push_back(zephylAt(static_cast<float>(i), 0, 0));
    }
    Mover c;
    c.position.set(3, 0, 0, 0);
    c.retarget();
    ASSERT_EQ(c.target, 3);
    // Growth may reallocate the vector, which would leave a pointer to a zephyl dangling; an index
    // still names the same element.
    for (int i = 0; i < 100; ++i) {
        sceneState.zephyls.push_back(zephylAt(4, 4, 4));
    }
    c.speed.set(0.1f, 0.1f, 0.1f, 0);
    // Zephyl 2 sits exactly here, so steering for the nearest one would give a zero heading
    // instead of 1.
    c.position.set(2, 0, 0, 0);
    c.step();
    EXPECT_EQ(c.heading.x, 1) << "still steering for the fourth zephyl";
}

} // namespace
