// Every search path (the scan, SSE2, AVX, the grid with any hint, stale ones included) gives the
// plain scan's answer on layouts made to break it (tests/support/target_layouts.h), checked one
// after the other on the same search objects, as the saver's ticks reuse them.
#include "tests/support/target_layouts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(TargetSearchLayouts, EveryPathGivesTheScansAnswer) {
    LayoutChecker checker;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        checker.check(hostileLayout(seed), layoutKindOf(seed));
    }
    for (const std::string& d : checker.disagreements()) {
        ADD_FAILURE() << d;
    }
    EXPECT_EQ(checker.disagreementCount(), 0u);
    // The layouts do what they are made for: the grid answers for itself often, rather than
    // handing every search on to the full one, and rounding decides some answers.
    const LayoutChecker::Figures f = checker.figures();
    EXPECT_GT(f.gridAnswers, f.gridQuestions / 10) << f.gridQuestions << " grid searches";
    EXPECT_GT(f.roundingMatters, 0u);
}

} // namespace
