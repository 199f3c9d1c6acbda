#include "tests/support/target_layouts.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace {

// Draws made with the engine's own output only: the standard distributions differ between
// libraries, and a seed must make the same layout everywhere.
struct Random {
    explicit Random(uint32_t seed) : engine(seed * 2654435761u + 1) {}
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(engine() % n); }
    bool oneIn(uint32_t n) { return below(n) == 0; }
    // From 0 up to 1, in steps of 2^-24.
    float unit() { return static_cast<float>(engine() >> 8) * 0x1p-24f; }
    float between(float lo, float hi) { return lo + (hi - lo) * unit(); }
    float sign() { return oneIn(2) ? -1.0f : 1.0f; }
    std::mt19937 engine;
};

float ulpsAway(float v, int n) {
    for (; n > 0; --n) {
        v = std::nextafter(v, std::numeric_limits<float>::infinity());
    }
    for (; n < 0; ++n) {
        v = std::nextafter(v, -std::numeric_limits<float>::infinity());
    }
    return v;
}

// The chasers' distance, operation by operation as the rule has it.
double distance(const Vec4& to, const Vec4& from) {
    const float ex = to.x - from.x;
    const float ey = to.y - from.y;
    const double ez = static_cast<double>(to.z) - static_cast<double>(from.z);
    return (ez * ez + static_cast<double>(ey) * ey) + static_cast<double>(ex) * ex;
}

float& axis(Vec4& v, int a) {
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}
float axis(const Vec4& v, int a) {
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// The cells per axis of the grid over n targets (target_grid.cpp), which the layouts need to put
// targets on cell borders. Were that choice to change, these layouts would still have to agree
// with the scan; they would only stop landing on the borders.
int gridCells(size_t n) {
    return std::clamp(static_cast<int>(std::lround(std::cbrt(static_cast<double>(n) * 8.0))), 1,
                      16);
}

// Counts on both sides of the grid's threshold (300), up past the saver's largest.
size_t pickCount(Random& r) {
    static const size_t few[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 17, 64, 298, 299};
    switch (r.below(5)) {
    case 0:
        return few[r.below(sizeof few / sizeof few[0])];
    case 1:
        return 300 + r.below(8);
    case 2:
        return 308 + r.below(158);
    default:
        return 466 + r.below(60);
    }
}

// Targets put in a random order among the first `count`: ties are decided by index.
void shuffle(std::vector<Vec4>& targets, Random& r) {
    for (size_t i = targets.size(); i > 1; --i) {
        std::swap(targets[i - 1], targets[r.below(static_cast<uint32_t>(i))]);
    }
}

// Fills up to n with targets drawn from the box [lo, hi] that lie at least `clear` from every
// origin, so that they never decide an answer and stay out of the cells near the origins.
void fill(TargetLayout& layout, size_t n, const Vec4& lo, const Vec4& hi, double clear, Random& r) {
    for (int tries = 0; layout.targets.size() < n && tries < 100000; ++tries) {
        const Vec4 p(r.between(lo.x, hi.x), r.between(lo.y, hi.y), r.between(lo.z, hi.z), 0);
        bool far = true;
        for (const Vec4& o : layout.origins) {
            far = far && distance(p, o) > clear * clear;
        }
        if (far) {
            layout.targets.push_back(p);
        }
    }
}

// Targets on the points of a lattice of half cells, so on cell borders and cell middles, a few
// one ulp off; origins on the lattice too, some outside the box. Ties everywhere.
void bordersLayout(TargetLayout& layout, size_t n, Random& r) {
    const int k = n >= 300 ? gridCells(n) : 1 + static_cast<int>(r.below(16));
    const float w = std::ldexp(1.0f, static_cast<int>(r.below(7)) - 3);
    float lo[3];
    for (float& l : lo) {
        l = -static_cast<float>(r.below(static_cast<uint32_t>(k) + 1)) * w;
    }
    auto point = [&](int outside) {
        Vec4 p(0, 0, 0, 0);
        for (int a = 0; a < 3; ++a) {
            const int steps =
                static_cast<int>(r.below(static_cast<uint32_t>(2 * (k + outside) + 1)));
            float v = lo[a] + static_cast<float>(steps - outside) * (w / 2);
            if (r.oneIn(4)) {
                const float nudged = ulpsAway(v, r.oneIn(2) ? 1 : -1);
                v = nudged >= lo[a] && nudged <= lo[a] + static_cast<float>(k) * w ? nudged : v;
            }
            axis(p, a) = v;
        }
        return p;
    };
    layout.targets.emplace_back(lo[0], lo[1], lo[2], 0);
    layout.targets.emplace_back(lo[0] + static_cast<float>(k) * w,
                                lo[1] + static_cast<float>(k) * w,
                                lo[2] + static_cast<float>(k) * w, 0);
    while (layout.targets.size() < n) {
        layout.targets.push_back(point(0));
    }
    layout.targets.resize(n);
    shuffle(layout.targets, r);
    for (int i = 0; i < 16; ++i) {
        layout.origins.push_back(point(2));
    }
}

// Along one single-precision axis, a target T exactly on a cell border, 1.25 * 2^q from an origin
// just across 0, where the difference in single precision rounds down to 1.25 * 2^q; a hint H on
// another axis at exactly that distance. T comes first, so T is the answer. T's true distance is
// past the reach that H's distance gives by about 1e-8 of it: only the grid's margin brings T's
// cell into the search.
void reachLayout(TargetLayout& layout, size_t n, Random& r) {
    const int k = n >= 300 ? gridCells(n) : 16;
    const int q = static_cast<int>(r.below(6)) - 2;
    const float w = std::ldexp(1.0f, q - 2); // a cell
    const float b = 5 * w;                   // 1.25 * 2^q, from the origin to T
    // Just under half an ulp of b, so that b + delta rounds to b.
    const float delta = std::ldexp(0.99609375f, q - 24);
    const int p = static_cast<int>(r.below(2));                                // T's axis: x or y
    const int h = (p + 1 + static_cast<int>(r.below(2))) % 3;                  // H's axis
    const int j = 5 + static_cast<int>(r.below(static_cast<uint32_t>(k - 5))); // T's border
    Vec4 lo(0, 0, 0, 0);
    Vec4 hi(0, 0, 0, 0);
    for (int a = 0; a < 3; ++a) {
        // On T's axis the border j lies at b; elsewhere the box holds 0, at least 6 cells from
        // its high end.
        const float l = a == p ? -static_cast<float>(j - 5) * w
                               : -static_cast<float>(r.below(static_cast<uint32_t>(k - 5))) * w;
        axis(lo, a) = l;
        axis(hi, a) = l + static_cast<float>(k) * w;
    }
    Vec4 origin(0, 0, 0, 0);
    axis(origin, p) = -delta;
    Vec4 t = origin;
    axis(t, p) = b;
    Vec4 hint = origin;
    axis(hint, h) = b;
    layout.origins.push_back(origin);
    // Corners that fix the box, far from the origin.
    Vec4 c1 = hi;
    axis(c1, p) = axis(lo, p);
    Vec4 c2 = lo;
    axis(c2, p) = axis(hi, p);
    layout.targets = {t, hint, c1, c2};
    // Fillers beyond T on its axis: farther than T and outside the cells the search looks at.
    Vec4 fillLo = lo;
    axis(fillLo, p) = b + w;
    fill(layout, std::max<size_t>(n, 4), fillLo, hi, 0, r);
    // T before H, and the rest in any order around them.
    std::vector<Vec4> rest(layout.targets.begin() + 2, layout.targets.end());
    shuffle(rest, r);
    const size_t at = r.below(static_cast<uint32_t>(rest.size() + 1));
    const size_t at2 = at + r.below(static_cast<uint32_t>(rest.size() - at + 1));
    layout.targets.clear();
    layout.targets.insert(layout.targets.end(), rest.begin(), rest.begin() + at);
    layout.targets.push_back(t);
    layout.targets.insert(layout.targets.end(), rest.begin() + at, rest.begin() + at2);
    layout.targets.push_back(hint);
    layout.targets.insert(layout.targets.end(), rest.begin() + at2, rest.end());
    for (int i = 0; i < 4; ++i) {
        layout.origins.emplace_back(r.between(lo.x, hi.x), r.between(lo.y, hi.y),
                                    r.between(lo.z, hi.z), 0);
    }
}

// Targets at exactly 5 s from the origin in the directions of (5,0,0) and (3,4,0) with their
// permutations and signs, so in many cells 2 s wide; some one ulp off that sphere, some given
// twice.
void sphereLayout(TargetLayout& layout, size_t n, Random& r) {
    const int k = n >= 300 ? gridCells(n) : 16;
    const float s = std::ldexp(1.0f, static_cast<int>(r.below(7)) - 3);
    const float w = 2 * s;
    Vec4 origin(static_cast<float>(static_cast<int>(r.below(9)) - 4) * s,
                static_cast<float>(static_cast<int>(r.below(9)) - 4) * s,
                static_cast<float>(static_cast<int>(r.below(9)) - 4) * s, 0);
    Vec4 lo;
    Vec4 hi;
    for (int a = 0; a < 3; ++a) {
        axis(lo, a) =
            axis(origin, a) - static_cast<float>(3 + r.below(static_cast<uint32_t>(k - 5))) * w;
        axis(hi, a) = axis(lo, a) + static_cast<float>(k) * w;
    }
    std::vector<Vec4> sphere;
    const int shapes[][3] = {{5, 0, 0}, {0, 5, 0}, {0, 0, 5}, {3, 4, 0}, {4, 3, 0},
                             {3, 0, 4}, {4, 0, 3}, {0, 3, 4}, {0, 4, 3}};
    for (const auto& d : shapes) {
        for (int signs = 0; signs < 8; ++signs) {
            Vec4 p = origin;
            for (int a = 0; a < 3; ++a) {
                axis(p, a) += static_cast<float>((signs >> a & 1) ? -d[a] : d[a]) * s;
            }
            if (r.oneIn(4)) {
                const int a = static_cast<int>(r.below(3));
                axis(p, a) = ulpsAway(axis(p, a), r.oneIn(2) ? 1 : -1);
            }
            sphere.push_back(p);
            if (r.oneIn(8)) {
                sphere.push_back(p);
            }
        }
    }
    shuffle(sphere, r);
    sphere.resize(8 + r.below(24));
    layout.targets = sphere;
    layout.targets.push_back(lo);
    layout.targets.push_back(hi);
    if (r.oneIn(3)) {
        float& v = axis(origin, static_cast<int>(r.below(3)));
        v = ulpsAway(v, r.oneIn(2) ? 1 : -1);
    }
    layout.origins.push_back(origin);
    fill(layout, n, lo, hi, 8.0 * s, r);
    shuffle(layout.targets, r);
    layout.origins.emplace_back(r.between(lo.x, hi.x), r.between(lo.y, hi.y), r.between(lo.z, hi.z),
                                0);
}

// Around an origin, with f = (1.5 * 2^q)^2, a float: targets whose distance is exactly f, whose
// distance is below f and rounds up to it, above f and rounds down to it, and rounds to the float
// after f, along different axes and so in different cells, in a random order.
void roundingLayout(TargetLayout& layout, size_t n, Random& r) {
    const int k = n >= 300 ? gridCells(n) : 16;
    const int q = static_cast<int>(r.below(6)) - 2;
    const float s = 1.5f * std::ldexp(1.0f, q);
    const double f = static_cast<double>(s) * s;
    const float w = std::ldexp(1.0f, q);
    const Vec4 origin(static_cast<float>(static_cast<int>(r.below(5)) - 2) * w,
                      static_cast<float>(static_cast<int>(r.below(5)) - 2) * w,
                      static_cast<float>(static_cast<int>(r.below(5)) - 2) * w, 0);
    layout.origins.push_back(origin);
    // A target at s along a float axis, one ulp in or not, with a small z offset searched for
    // until its distance has the asked-for relation to f.
    auto along = [&](int ulps, auto wanted) {
        for (int tries = 0; tries < 200; ++tries) {
            const int a = static_cast<int>(r.below(2));
            Vec4 p = origin;
            axis(p, a) += r.sign() * ulpsAway(s, ulps);
            if (tries > 0) {
                const float dz =
                    std::ldexp(r.between(1.0f, 2.0f), q - 13 + static_cast<int>(r.below(3)));
                p.z = origin.z + r.sign() * dz;
            }
            const double d = distance(p, origin);
            if (wanted(d)) {
                return p;
            }
        }
        return origin; // not found: a target on the origin, which is a hostile case too
    };
    const float fs = static_cast<float>(f);
    const float next = ulpsAway(fs, 1);
    std::vector<Vec4> special = {
        along(0, [&](double d) { return d == f; }),
        along(0, [&](double d) { return d == f; }),
        along(-1, [&](double d) { return d < f && static_cast<float>(d) == fs; }),
        along(0, [&](double d) { return d > f && static_cast<float>(d) == fs; }),
        along(0, [&](double d) { return static_cast<float>(d) == next; }),
        along(-1, [&](double d) { return static_cast<float>(d) < fs; }),
    };
    shuffle(special, r);
    special.resize(2 + r.below(5));
    Vec4 lo;
    Vec4 hi;
    for (int a = 0; a < 3; ++a) {
        axis(lo, a) =
            axis(origin, a) - static_cast<float>(3 + r.below(static_cast<uint32_t>(k - 5))) * w;
        axis(hi, a) = axis(lo, a) + static_cast<float>(k) * w;
    }
    layout.targets = special;
    layout.targets.push_back(lo);
    layout.targets.push_back(hi);
    fill(layout, n, lo, hi, 3.0 * s, r);
    shuffle(layout.targets, r);
}

// Coordinates from subnormal to the largest float, some infinite: distances past single
// precision, whose rounded best is infinite, and sums that lose every small term.
void extremesLayout(TargetLayout& layout, size_t n, Random& r) {
    static const float magnitudes[] = {0.0f,
                                       std::numeric_limits<float>::denorm_min(),
                                       1e-40f,
                                       std::numeric_limits<float>::min(),
                                       1e-20f,
                                       1.5f,
                                       1e19f,
                                       1.9e19f,
                                       1e20f,
                                       3e38f,
                                       std::numeric_limits<float>::max()};
    const bool infinite = r.oneIn(6);
    auto coordinate = [&]() {
        if (infinite && r.oneIn(50)) {
            return r.sign() * std::numeric_limits<float>::infinity();
        }
        const float m = magnitudes[r.below(sizeof magnitudes / sizeof magnitudes[0])];
        // An ulp either way, but never past the largest float: infinity is for a few layouts.
        const float v = ulpsAway(m, static_cast<int>(r.below(3)) - 1 + (m == 0.0f));
        return r.sign() * (std::isfinite(v) ? v : m);
    };
    while (layout.targets.size() < n) {
        layout.targets.emplace_back(coordinate(), coordinate(), coordinate(), 0);
        if (r.oneIn(5)) {
            layout.targets.push_back(layout.targets.back());
        }
    }
    layout.targets.resize(n);
    for (int i = 0; i < 8; ++i) {
        layout.origins.emplace_back(coordinate(), coordinate(), coordinate(), 0);
    }
    layout.origins.push_back(layout.targets[r.below(static_cast<uint32_t>(n))]);
}

// Tight clusters a few ulps wide around a few points, so many distances nearly tie.
void clustersLayout(TargetLayout& layout, size_t n, Random& r) {
    std::vector<Vec4> centres(1 + r.below(12));
    for (Vec4& c : centres) {
        c.set(r.between(-6, 6), r.between(-6, 6), r.between(-6, 6), 0);
    }
    auto nudged = [&](const Vec4& c) {
        return Vec4(ulpsAway(c.x, static_cast<int>(r.below(7)) - 3),
                    ulpsAway(c.y, static_cast<int>(r.below(7)) - 3),
                    ulpsAway(c.z, static_cast<int>(r.below(7)) - 3), 0);
    };
    while (layout.targets.size() < n) {
        layout.targets.push_back(nudged(centres[r.below(static_cast<uint32_t>(centres.size()))]));
    }
    for (int i = 0; i < 8; ++i) {
        const Vec4& a = centres[r.below(static_cast<uint32_t>(centres.size()))];
        const Vec4& b = centres[r.below(static_cast<uint32_t>(centres.size()))];
        // Halfway between two clusters, where the two are nearly equally near.
        layout.origins.push_back(
            nudged(Vec4((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, 0)));
    }
}

std::string describe(const Vec4& v) {
    char text[128];
    std::snprintf(text, sizeof text, "(%a, %a, %a)", static_cast<double>(v.x),
                  static_cast<double>(v.y), static_cast<double>(v.z));
    return text;
}

} // namespace

const char* layoutKindName(LayoutKind kind) {
    switch (kind) {
    case LayoutKind::borders:
        return "borders";
    case LayoutKind::reach:
        return "reach";
    case LayoutKind::sphere:
        return "sphere";
    case LayoutKind::rounding:
        return "rounding";
    case LayoutKind::extremes:
        return "extremes";
    case LayoutKind::clusters:
        return "clusters";
    }
    return "?";
}

LayoutKind layoutKindOf(uint32_t seed) {
    return static_cast<LayoutKind>(seed % layoutKinds);
}

TargetLayout hostileLayout(uint32_t seed) {
    Random r(seed);
    TargetLayout layout;
    const LayoutKind kind = layoutKindOf(seed);
    const size_t n = pickCount(r);
    layout.what = std::string(layoutKindName(kind)) + " layout of seed " + std::to_string(seed);
    switch (kind) {
    case LayoutKind::borders:
        bordersLayout(layout, n, r);
        break;
    case LayoutKind::reach:
        reachLayout(layout, n, r);
        break;
    case LayoutKind::sphere:
        sphereLayout(layout, n, r);
        break;
    case LayoutKind::rounding:
        roundingLayout(layout, n, r);
        break;
    case LayoutKind::extremes:
        extremesLayout(layout, n, r);
        break;
    case LayoutKind::clusters:
        clustersLayout(layout, n, r);
        break;
    }
    layout.what += ", " + std::to_string(layout.targets.size()) + " targets";
    return layout;
}

int32_t scanNearest(const std::vector<Vec4>& targets, const Vec4& from) {
    if (targets.empty()) {
        return -1;
    }
    int32_t best = 0;
    float bestDistance = static_cast<float>(distance(targets[0], from));
    for (size_t i = 1; i < targets.size(); ++i) {
        const double d = distance(targets[i], from);
        if (d < static_cast<double>(bestDistance)) {
            bestDistance = static_cast<float>(d);
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

void LayoutChecker::Figures::add(const Figures& other) {
    layouts += other.layouts;
    searches += other.searches;
    gridQuestions += other.gridQuestions;
    gridAnswers += other.gridAnswers;
    roundingMatters += other.roundingMatters;
}

LayoutChecker::Figures LayoutChecker::figures() const {
    Figures all;
    for (const Figures& f : figures_) {
        all.add(f);
    }
    return all;
}

void LayoutChecker::compare(int32_t found, int32_t expected, const TargetLayout& layout,
                            size_t origin, const std::string& path) {
    ++kindFigures_->searches;
    if (found == expected) {
        return;
    }
    ++disagreementCount_;
    if (disagreements_.size() < 10) {
        disagreements_.push_back(layout.what + ", origin " + std::to_string(origin) + " " +
                                 describe(layout.origins[origin]) + ", " + path + ": " +
                                 std::to_string(found) + " where the scan gives " +
                                 std::to_string(expected));
    }
}

void LayoutChecker::check(const TargetLayout& layout, LayoutKind kind) {
    kindFigures_ = &figures_[static_cast<int>(kind)];
    const std::vector<Vec4>& targets = layout.targets;
    const size_t n = targets.size();
    movers_.resize(n);
    x_.resize(n);
    y_.resize(n);
    z_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        movers_[i].position = targets[i];
        x_[i] = targets[i].x;
        y_[i] = targets[i].y;
        z_[i] = targets[i].z;
    }
    for (TargetPositions& p : bySearch_) {
        p.assign(movers_);
    }
    byDefault_.assign(movers_);
    byHint_.assign(movers_);
    grid_.build(x_.data(), y_.data(), z_.data(), n);

    using Search = TargetPositions::Search;
    const Search searches[] = {Search::scalar, Search::vector, Search::wideVector};
    const char* const searchNames[] = {"the scalar search", "the SSE2 search", "the AVX search"};
    const int32_t count = static_cast<int32_t>(n);
    std::vector<int32_t> answers;
    for (size_t o = 0; o < layout.origins.size(); ++o) {
        const Vec4& from = layout.origins[o];
        const int32_t expected = scanNearest(targets, from);
        int32_t exact = -1;
        double exactDistance = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < n; ++i) {
            const double d = distance(targets[i], from);
            if (d < exactDistance) {
                exactDistance = d;
                exact = static_cast<int32_t>(i);
            }
        }
        kindFigures_->roundingMatters += exact != expected && exact >= 0;
        for (int s = 0; s < 3; ++s) {
            if (TargetPositions::available(searches[s])) {
                compare(bySearch_[s].nearest(from, searches[s]), expected, layout, o,
                        searchNames[s]);
            }
        }
        compare(byDefault_.nearest(from), expected, layout, o, "the fastest search");
        const int32_t stale = lastAnswers_.empty() ? count : lastAnswers_[o % lastAnswers_.size()];
        const int32_t hints[] = {
            expected, stale, 0, count - 1, static_cast<int32_t>(o * 7) % std::max(count, 1),
            -1,       count};
        for (const int32_t hint : hints) {
            compare(byHint_.nearest(from, hint), expected, layout, o,
                    "the search with hint " + std::to_string(hint));
            if (!grid_.empty()) {
                ++kindFigures_->gridQuestions;
                const int32_t found =
                    grid_.nearest(from.x, from.y, from.z, x_.data(), y_.data(), z_.data(), hint);
                if (found != TargetGrid::noAnswer) {
                    ++kindFigures_->gridAnswers;
                    compare(found, expected, layout, o,
                            "the grid with hint " + std::to_string(hint));
                }
            }
        }
        answers.push_back(expected);
    }
    lastAnswers_ = answers;
    ++kindFigures_->layouts;
}
