/*
 * Checks that syncZephyls and syncChasers bring the swarms in sceneState to the sizes in its
 * sceneSettings. Growth appends movers built from random draws in a fixed order, shrinking cuts
 * from the end, and an unchanged size leaves the generator alone. Zephyls are normally synced
 * first, because a new chaser picks its target from those already present. Expected values come
 * from reading the draws ahead and then restoring the seed or state.
 */
#include "scene/random.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"
#include "tests/scene/draw_count.h"
#include "tests/support/program_state.h"

#include <gtest/gtest.h>

namespace {

class SwarmsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::resetProgramState();
        rng::srand(1234);
    }
    void TearDown() override {
        sceneState.zephyls.clear();
        sceneState.chasers.clear();
    }
};

// A zephyl draws three coordinates and two speed bounds; a chaser draws three colour channels,
// three coordinates, three speeds and two bounds. That makes 10 * 5 = 50 and 25 * 11 = 275, so
// choosing a target draws nothing.
TEST_F(SwarmsTest, GrowthMakesFiveDrawsPerZephylAndElevenPerChaser) {
    sceneState.sceneSettings.numZephyls = 10;
    sceneState.sceneSettings.numChasers = 25;
    uint32_t before = rng::state();
    syncZephyls();
    EXPECT_EQ(sceneState.zephyls.size(), 10u);
    EXPECT_EQ(drawsSince(before), 50);
    before = rng::state();
    syncChasers();
    EXPECT_EQ(sceneState.chasers.size(), 25u);
    EXPECT_EQ(drawsSince(before), 275);

    before = rng::state();
    syncZephyls();
    syncChasers();
    EXPECT_EQ(rng::state(), before) << "a sync at the current size draws nothing";
}

TEST_F(SwarmsTest, ZephylTakesItsDrawsInOrder) {
    sceneState.sceneSettings.numZephyls = 1;
    rng::srand(99);
    const int y = rng::rand() % 990 + 10;
    const int x = rng::rand() % 990 + 10;
    const int z = rng::rand() % 990 + 10;
    // The lower bound is 10 to 49 and the upper 50 to 99, so their difference is at least 1. A new
    // leg takes its speed draws modulo that difference, which therefore cannot be zero.
    const int lo = rng::rand() % 40 + 10;
    const int hi = rng::rand() % 50 + 50;
    rng::srand(99);
    syncZephyls();
    const Mover& m = sceneState.zephyls[0];
    // Product and subtraction in double, rounded once.
    auto coord = [](int i) { return static_cast<float>(i * static_cast<double>(0.01f) - 5.0); };
    EXPECT_TRUE(m.isZephyl);
    EXPECT_EQ(m.position.x, coord(x));
    EXPECT_EQ(m.position.y, coord(y));
    EXPECT_EQ(m.position.z, coord(z));
    EXPECT_EQ(m.position.w, 0);
    EXPECT_EQ(m.speedMin, lo);
    EXPECT_EQ(m.speedMax, hi);
    EXPECT_EQ(m.speed.x, 0.1f);
    EXPECT_EQ(m.speed.w, 0);
    EXPECT_EQ(m.color.x, 1);
    EXPECT_EQ(m.color.y, 0);
    EXPECT_EQ(m.color.z, 0);
    EXPECT_EQ(m.color.w, 1);
    EXPECT_EQ(m.target, Mover::noTarget);
}

TEST_F(SwarmsTest, StartCoordinateRoundsOnce) {
    // Rounding the product to single precision before subtracting gives another last bit for
    // many integers; find the draw that hits one and check the zephyl took the double path.
    int checked = 0;
    // The first draw of a zephyl is its y coordinate, so one draw per seed is enough to tell
    // whether that seed is useful. The search stops after 20 useful seeds.
    for (uint32_t seed = 0; seed < 400 && checked < 20; ++seed) {
        rng::srand(seed);
        const int i = rng::rand() % 990 + 10;
        const float once = static_cast<float>(i * static_cast<double>(0.01f) - 5.0);
        const float twice = static_cast<float>(static_cast<float>(i) * 0.01f - 5.0);
        // Where both roundings agree, the result could not show which one was used.
        if (once == twice) {
            continue;
        }
        rng::srand(seed);
        // Without emptying the swarm, a sync from the second hit on would find one zephyl already
        // there, draw nothing and leave the old position.
        sceneState.zephyls.clear();
        sceneState.sceneSettings.numZephyls = 1;
        syncZephyls();
        ASSERT_EQ(sceneState.zephyls[0].position.y, once) << i;
        ++checked;
    }
    // Guards against a pass in which no seed told the two roundings apart.
    EXPECT_GT(checked, 0);
}

TEST_F(SwarmsTest, ChaserTakesItsDrawsInOrder) {
    sceneState.sceneSettings.numZephyls = 3;
    syncZephyls();
    sceneState.sceneSettings.numChasers = 1;
    // Taken after the zephyls have used their draws, so the eleven values read next are the ones
    // the chaser will get once the state is restored.
    const uint32_t start = rng::state();
    int d[11];
    for (int& v : d) {
        v = rng::rand();
    }
    rng::srand(start);
    syncChasers();
    const Mover& c = sceneState.chasers[0];
    auto channel = [](int r) { return static_cast<float>(r % 50 + 50) * 0.01f; };
    // The integer runs from 10 to 999, so coordinates run from -4.9 to 4.99; 510 gives about 0.1.
    auto coord = [](int r) {
        return static_cast<float>((r % 990 + 10) * static_cast<double>(0.01f) - 5.0);
    };
    auto speed = [](int r) { return static_cast<float>(r % 900 + 100) * 0.00009090909f; };
    EXPECT_FALSE(c.isZephyl);
    EXPECT_EQ(c.color.y, channel(d[0]));
    EXPECT_EQ(c.color.x, channel(d[1]));
    EXPECT_EQ(c.color.z, channel(d[2]));
    EXPECT_EQ(c.color.w, 1);
    EXPECT_EQ(c.position.y, coord(d[3]));
    EXPECT_EQ(c.position.x, coord(d[4]));
    EXPECT_EQ(c.position.z, coord(d[5]));
    EXPECT_EQ(c.speed.y, speed(d[6]));
    EXPECT_EQ(c.speed.x, speed(d[7]));
    EXPECT_EQ(c.speed.z, speed(d[8]));
    EXPECT_EQ(c.speed.w, 0);
    EXPECT_EQ(c.speedMin, d[9] % 40 + 10);
    EXPECT_EQ(c.speedMax, d[10] % 50 + 50);
    // Retargeting a copy from the same position must choose the same zephyl, which shows that the
    // stored target was picked after the position was set. The copy leaves the chaser itself
    // untouched.
    Mover probe = c;
    probe.retarget();
    EXPECT_EQ(c.target, probe.target);
    EXPECT_NE(c.target, Mover::noTarget);
}

TEST_F(SwarmsTest, RangesOfColoursAndPositions) {
    sceneState.sceneSettings.numZephyls = 500;
    sceneState.sceneSettings.numChasers = 500;
    syncZephyls();
    syncChasers();
    // The limits are the smallest and largest integers put through the formula: 10 * 0.01 - 5 and
    // 999 * 0.01 - 5.
    auto inBox = [](const Vec4& p) {
        return p.x >= -4.9f && p.x <= 4.99f && p.y >= -4.9f && p.y <= 4.99f && p.z >= -4.9f &&
               p.z <= 4.99f;
    };
    for (const Mover& z : sceneState.zephyls) {
        ASSERT_TRUE(inBox(z.position));
        ASSERT_TRUE(z.speedMin >= 10 && z.speedMin <= 49);
        ASSERT_TRUE(z.speedMax >= 50 && z.speedMax <= 99);
    }
    for (const Mover& c : sceneState.chasers) {
        ASSERT_TRUE(inBox(c.position));
        // A channel is (draw % 50 + 50) * 0.01, so it never falls below half brightness or reaches
        // 1.
        for (float ch : {c.color.x, c.color.y, c.color.z}) {
            ASSERT_TRUE(ch >= 0.5f && ch <= 0.99f) << ch;
        }
        ASSERT_EQ(c.color.w, 1);
        ASSERT_TRUE(c.speed.x >= 100 * 0.00009090909f && c.speed.x <= 999 * 0.00009090909f);
    }
}

TEST_F(SwarmsTest, ShrinkRemovesFromTheEndAndKeepsTargets) {
    sceneState.sceneSettings.numZephyls = 10;
    sceneState.sceneSettings.numChasers = 25;
    syncZephyls();
    syncChasers();
    // A full copy is needed because syncChasers changes the vector in place.
    const std::vector<Mover> before = sceneState.chasers;
    sceneState.sceneSettings.numChasers = 20;
    const uint32_t state = rng::state();
    syncChasers();
    EXPECT_EQ(rng::state(), state);
    ASSERT_EQ(sceneState.chasers.size(), 20u);
    // The 20 survivors must be the first 20 in their old order; cutting from the front would put
    // old chaser 5 at index 0.
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(sceneState.chasers[i].position.x, before[i].position.x);
        EXPECT_EQ(sceneState.chasers[i].target, before[i].target);
    }
}

TEST_F(SwarmsTest, CountsOfZeroOrBelowEmptyTheSwarm) {
    sceneState.sceneSettings.numZephyls = 5;
    sceneState.sceneSettings.numChasers = 5;
    syncZephyls();
    syncChasers();
    sceneState.sceneSettings.numZephyls = 0;
    // A negative count has to be treated as zero: converted straight to an unsigned size, -3 would
    // become a huge number.
    sceneState.sceneSettings.numChasers = -3;
    syncZephyls();
    syncChasers();
    EXPECT_TRUE(sceneState.zephyls.empty());
    EXPECT_TRUE(sceneState.chasers.empty());
}

TEST_F(SwarmsTest, ChaserBornWithoutZephylsWaitsForThem) {
    sceneState.sceneSettings.numZephyls = 0;
    sceneState.sceneSettings.numChasers = 1;
    // Synced while there are no zephyls, so the new chaser finds nothing to aim at.
    syncChasers();
    ASSERT_EQ(sceneState.chasers[0].target, Mover::noTarget);
    sceneState.sceneSettings.numZephyls = 2;
    syncZephyls();
    const Vec4 at = sceneState.chasers[0].position;
    // Retargeting comes at the end of a step, so the first step finds a zephyl without moving and
    // the second one moves and writes the first trail entry.
    sceneState.chasers[0].step();
    EXPECT_EQ(sceneState.chasers[0].position.x, at.x) << "no target during this step";
    EXPECT_NE(sceneState.chasers[0].target, Mover::noTarget);
    sceneState.chasers[0].step();
    EXPECT_EQ(sceneState.chasers[0].trailHead, 1);
}

TEST_F(SwarmsTest, ChasersLoseTargetsWhenZephylsShrink) {
    sceneState.sceneSettings.numZephyls = 10;
    sceneState.sceneSettings.numChasers = 25;
    syncZephyls();
    syncChasers();
    sceneState.sceneSettings.numZephyls = 1;
    syncZephyls();
    // Targets chosen among ten zephyls may now be past the end. Whatever index a chaser held, one
    // step must leave it at 0, the one zephyl remaining.
    for (Mover& c : sceneState.chasers) {
        c.step();
        EXPECT_EQ(c.target, 0);
    }
}

} // namespace
