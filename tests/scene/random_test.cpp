#include "scene/random.h"

#include <gtest/gtest.h>

namespace {

// Taken during static initialisation, before any test has drawn or seeded.
const uint32_t stateAtProcessStart = rng::state();

TEST(Random, StartsAsIfSeededWithOne) {
    EXPECT_EQ(stateAtProcessStart, 1u);
    rng::srand(1);
    EXPECT_EQ(rng::rand(), 41);
    EXPECT_EQ(rng::rand(), 18467);
    EXPECT_EQ(rng::rand(), 6334);
}

TEST(Random, ReturnsBits16To30OfTheNewState) {
    struct Case {
        uint32_t seed;
        int value;
    };
    // 0x80000000 * 214013 + 2531011 keeps bit 31 set: the top bit must be masked off.
    const Case cases[] = {{0, 38}, {0x80000000u, 38}, {0xffffffffu, 35}, {12345, 7584}};
    for (const Case& c : cases) {
        rng::srand(c.seed);
        const int v = rng::rand();
        EXPECT_EQ(v, c.value) << c.seed;
        EXPECT_EQ(rng::state(), c.seed * 214013u + 2531011u);
        EXPECT_EQ(static_cast<uint32_t>(v), (rng::state() >> 16) & 0x7fffu);
    }
}

TEST(Random, StaysInRange) {
    rng::srand(2026);
    for (int i = 0; i < 100000; ++i) {
        const int v = rng::rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

} // namespace
