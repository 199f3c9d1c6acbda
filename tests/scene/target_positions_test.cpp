// Every way of searching the targets gives the answer of the plain scan in index order, which keeps
// the best distance rounded to single precision, on positions chosen so that distances tie or
// differ only in their last bits, at every length of a partial block of lanes.
#include "scene/mover.h"
#include "scene/target_grid.h"
#include "scene/target_positions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Search = TargetPositions::Search;

// The rule, written out on the movers themselves.
int32_t scan(const std::vector<Mover>& movers, const Vec4& from) {
    if (movers.empty()) {
        return -1;
    }
    auto distance = [&](const Vec4& to) {
        const float ex = to.x - from.x;
        const float ey = to.y - from.y;
        const double ez = static_cast<double>(to.z) - static_cast<double>(from.z);
        return (ez * ez + static_cast<double>(ey) * ey) + static_cast<double>(ex) * ex;
    };
    int32_t best = 0;
    float bestDistance = static_cast<float>(distance(movers[0].position));
    for (size_t i = 1; i < movers.size(); ++i) {
        const double d = distance(movers[i].position);
        if (d < static_cast<double>(bestDistance)) {
            bestDistance = static_cast<float>(d);
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

// The lowest index of the exact minimum: what the scan returns unless rounding intervenes.
int32_t exactNearest(const std::vector<Mover>& movers, const Vec4& from) {
    int32_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < movers.size(); ++i) {
        const Vec4& to = movers[i].position;
        const float ex = to.x - from.x;
        const float ey = to.y - from.y;
        const double ez = static_cast<double>(to.z) - static_cast<double>(from.z);
        const double d = (ez * ez + static_cast<double>(ey) * ey) + static_cast<double>(ex) * ex;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

Mover at(float x, float y, float z) {
    Mover m;
    m.position.set(x, y, z, 0);
    return m;
}

std::vector<Search> searches() {
    std::vector<Search> all;
    for (const Search s : {Search::scalar, Search::vector, Search::wideVector}) {
        if (TargetPositions::available(s)) {
            all.push_back(s);
        }
    }
    return all;
}

void expectAllAgree(const std::vector<Mover>& movers, const Vec4& from, const char* what) {
    TargetPositions targets;
    targets.assign(movers);
    const int32_t expected = scan(movers, from);
    EXPECT_EQ(targets.nearest(from), expected) << what << ", default search";
    for (const Search s : searches()) {
        EXPECT_EQ(targets.nearest(from, s), expected)
            << what << ", search " << static_cast<int>(s) << ", " << movers.size() << " targets";
    }
}

TEST(TargetPositions, HandPickedCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vec4 origin(0, 0, 0, 0);
    struct Case {
        const char* what;
        std::vector<Mover> movers;
        Vec4 from;
    };
    const std::vector<Case> cases = {
        {"none", {}, origin},
        {"one", {at(3, 0, 0)}, origin},
        {"exact tie", {at(2, 0, 0), at(-2, 0, 0), at(0, 2, 0), at(0, 0, -2)}, origin},
        {"nearest last of nine",
         {at(9, 9, 9), at(8, 8, 8), at(7, 7, 7), at(6, 6, 6), at(5, 5, 5), at(4, 4, 4), at(3, 3, 3),
          at(2, 2, 2), at(1, 1, 1)},
         origin},
        {"first is NaN", {at(nan, 0, 0), at(1, 0, 0), at(2, 0, 0)}, origin},
        {"NaN among them", {at(3, 0, 0), at(0, nan, 0), at(1, 0, 0), at(0, 0, nan)}, origin},
        {"origin NaN", {at(1, 0, 0), at(2, 0, 0)}, Vec4(nan, 0, 0, 0)},
        {"infinite", {at(inf, 0, 0), at(1e30f, 0, 0), at(-1e30f, 0, 0), at(2e30f, 0, 0)}, origin},
        {"overflowing single precision",
         {at(1e20f, 0, 0), at(3e19f, 1e19f, 0), at(0, 2e20f, 0)},
         origin},
        {"on a target",
         {at(1, 1, 1), at(0.5f, 0.5f, 0.5f), at(0.5f, 0.5f, 0.5f)},
         Vec4(0.5f, 0.5f, 0.5f, 0)},
    };
    for (const Case& c : cases) {
        expectAllAgree(c.movers, c.from, c.what);
    }
}

// Positions a few units of the last place apart around a few points, at every count up to three
// blocks and at the saver's largest: distances tie, and a later candidate within the rounding of
// the best (even one farther than the best) wins.
TEST(TargetPositions, NearTiesAtEveryLength) {
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> point(-2, 2);
    std::uniform_int_distribution<int> ulps(-3, 3);
    auto coordinate = [&](float base) {
        float v = base;
        for (int k = ulps(random); k != 0; k += k > 0 ? -1 : 1) {
            v = std::nextafter(v, k > 0 ? 10.0f : -10.0f);
        }
        return v;
    };
    int roundingDecided = 0;
    std::vector<size_t> counts;
    for (size_t n = 1; n <= 13; ++n) {
        counts.push_back(n);
    }
    counts.push_back(500);
    for (const size_t n : counts) {
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<Mover> movers;
            const float bx = 0.75f * static_cast<float>(point(random));
            for (size_t i = 0; i < n; ++i) {
                // Most on one sphere around the origin, so that many distances nearly tie.
                const float s = (i % 3 == 0) ? 1.0f : -1.0f;
                movers.push_back(at(coordinate(s * 1.5f), coordinate(bx), coordinate(-s * 0.5f)));
            }
            const Vec4 from(coordinate(0.0f), coordinate(0.0f), coordinate(0.0f), 0);
            roundingDecided += scan(movers, from) != exactNearest(movers, from);
            expectAllAgree(movers, from, "near ties");
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
    EXPECT_GT(roundingDecided, 0) << "no case where the rounded best changed the answer";
}

// The grid search, given any hint, answers as the scan does or not at all, and answers often:
// on targets spread through a box, in tight clusters with near ties (where a later target within
// the rounding of the best may win), all on one plane, all at one point, and with the origin on
// a target or outside the targets' box.
TEST(TargetGrid, AnyHintGivesTheScansAnswerOrNone) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> box(-15.0f, 15.0f);
    std::uniform_int_distribution<int> ulps(-3, 3);
    auto nudged = [&](float v) {
        for (int k = ulps(random); k != 0; k += k > 0 ? -1 : 1) {
            v = std::nextafter(v, k > 0 ? 100.0f : -100.0f);
        }
        return v;
    };
    struct Layout {
        const char* what;
        std::function<Mover(size_t)> target;
    };
    const std::vector<Layout> layouts = {
        {"spread", [&](size_t) { return at(box(random), box(random), box(random)); }},
        {"clusters",
         [&](size_t i) {
             const size_t c = i % 50;
             const float cx = 6.0f * static_cast<float>(c % 5) - 12.0f;
             const float cy = 6.0f * static_cast<float>(c / 5 % 5) - 12.0f;
             const float cz = 6.0f * static_cast<float>(c / 25) - 3.0f;
             return at(nudged(cx + ((i / 50) % 2 ? 1.5f : -1.5f)), nudged(cy), nudged(cz));
         }},
        {"one plane", [&](size_t) { return at(box(random), box(random), 2.0f); }},
        {"one point", [&](size_t) { return at(nudged(3.0f), nudged(3.0f), nudged(3.0f)); }},
    };
    for (const Layout& layout : layouts) {
        for (const size_t n : {size_t{300}, size_t{500}}) {
            std::vector<Mover> movers;
            for (size_t i = 0; i < n; ++i) {
                movers.push_back(layout.target(i));
            }
            TargetPositions targets;
            targets.assign(movers);
            std::vector<float> x;
            std::vector<float> y;
            std::vector<double> z;
            for (const Mover& m : movers) {
                x.push_back(m.position.x);
                y.push_back(m.position.y);
                z.push_back(m.position.z);
            }
            TargetGrid grid;
            grid.build(x.data(), y.data(), z.data(), n);
            int answered = 0;
            for (int trial = 0; trial < 400; ++trial) {
                const Vec4 from = trial % 4 == 0 ? movers[static_cast<size_t>(trial) % n].position
                                  : trial % 4 == 1
                                      ? Vec4(40.0f, nudged(0.0f), -40.0f, 0)
                                      : Vec4(nudged(box(random) / 2), nudged(box(random) / 2),
                                             nudged(box(random) / 2), 0);
                const int32_t expected = scan(movers, from);
                const int32_t hints[] = {expected, static_cast<int32_t>(trial) % 7,
                                         0,        static_cast<int32_t>(n) - 1,
                                         -1,       static_cast<int32_t>(n)};
                for (const int32_t hint : hints) {
                    const int32_t found =
                        grid.nearest(from.x, from.y, from.z, x.data(), y.data(), z.data(), hint);
                    if (found != TargetGrid::noAnswer) {
                        ++answered;
                        ASSERT_EQ(found, expected) << layout.what << ", " << n << " targets, hint "
                                                   << hint << ", trial " << trial;
                    }
                    ASSERT_EQ(targets.nearest(from, hint), expected)
                        << layout.what << ", " << n << " targets, hint " << hint;
                }
            }
            if (std::string(layout.what) != "one point") {
                EXPECT_GT(answered, 240) << layout.what << ": the grid hardly ever answered";
            }
        }
    }
}

// No grid for a few targets, or for a coordinate that is not finite: the full search answers.
// Targets on a plane of whole numbers, so that the grid answers when it has one.
TEST(TargetGrid, NoneForFewTargetsOrANonFiniteOne) {
    std::vector<float> x;
    std::vector<float> y;
    std::vector<double> z(500, 3.0);
    for (int i = 0; i < 500; ++i) {
        x.push_back(static_cast<float>(i % 50));
        y.push_back(static_cast<float>(i / 50));
    }
    TargetGrid grid;
    grid.build(x.data(), y.data(), z.data(), 10);
    EXPECT_EQ(grid.nearest(1, 0, 3, x.data(), y.data(), z.data(), 0), TargetGrid::noAnswer);
    grid.build(x.data(), y.data(), z.data(), 500);
    EXPECT_EQ(grid.nearest(1, 2, 3, x.data(), y.data(), z.data(), 5), 101);
    x[250] = std::numeric_limits<float>::infinity();
    grid.build(x.data(), y.data(), z.data(), 500);
    EXPECT_EQ(grid.nearest(1, 2, 3, x.data(), y.data(), z.data(), 5), TargetGrid::noAnswer);
}

} // namespace
