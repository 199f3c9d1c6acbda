// Layouts of zephyls made to break the chasers' target search, and a check of every search path
// against the plain scan on them. The scene test runs a few thousand; bench/target_layouts runs as
// many as it is asked for and prints what it found.
#pragma once

#include "scene/mover.h"
#include "scene/target_grid.h"
#include "scene/target_positions.h"
#include "scene/vec4.h"

#include <cstdint>
#include <string>
#include <vector>

struct TargetLayout {
    std::string what; // the kind of layout and its seed, for a message
    std::vector<Vec4> targets;
    std::vector<Vec4> origins; // where chasers search from
};

// The kinds of layout, one of which each seed makes:
// - borders: targets and origins on the grid's cell borders, a few one ulp off them;
// - reach: a target that decides the answer just past the reach that the hint's distance alone
//   gives, on a cell border (only the grid's margin brings it in);
// - sphere: exact ties on one sphere around the origin, in different cells, some one ulp off;
// - rounding: a distance equal to the single-precision rounding of the minimum, and distances
//   that round to it from above and from below, in every order;
// - extremes: huge, tiny, subnormal and infinite coordinates, distances past single precision;
// - clusters: tight clusters of near ties around random points.
// The count crosses the grid's threshold from one seed to the next.
enum class LayoutKind { borders, reach, sphere, rounding, extremes, clusters };
constexpr int layoutKinds = 6;
const char* layoutKindName(LayoutKind kind);

// Every choice follows from the seed, on every platform.
TargetLayout hostileLayout(uint32_t seed);
LayoutKind layoutKindOf(uint32_t seed);

// The scan in index order, which keeps the best distance so far rounded to single precision:
// the answer every search must give; -1 for no targets.
int32_t scanNearest(const std::vector<Vec4>& targets, const Vec4& from);

// Checks layouts one after the other on the same search objects, so that what a layout leaves
// behind (a grid, scratch distances, a last answer now past the end) meets the next one.
class LayoutChecker {
  public:
    struct Figures {
        uint64_t layouts = 0;
        uint64_t searches = 0;        // answers compared with the scan's
        uint64_t gridQuestions = 0;   // hinted searches of a layout with a grid
        uint64_t gridAnswers = 0;     // of those, the ones the grid answered itself
        uint64_t roundingMatters = 0; // origins where the scan's answer is not the exact minimum
        void add(const Figures& other);
    };

    void check(const TargetLayout& layout, LayoutKind kind);
    // Of one kind of layout, or of all.
    const Figures& figures(LayoutKind kind) const { return figures_[static_cast<int>(kind)]; }
    Figures figures() const;
    // The first disagreements, each with the layout, origin, path and both answers.
    const std::vector<std::string>& disagreements() const { return disagreements_; }
    uint64_t disagreementCount() const { return disagreementCount_; }

  private:
    void compare(int32_t found, int32_t expected, const TargetLayout& layout, size_t origin,
                 const std::string& path);

    std::vector<Mover> movers_;
    // One search object per path, so that no path reads what another left in its scratch.
    TargetPositions bySearch_[3];
    TargetPositions byDefault_;
    TargetPositions byHint_;
    TargetGrid grid_;
    std::vector<float> x_;
    std::vector<float> y_;
    std::vector<double> z_;
    std::vector<int32_t> lastAnswers_; // the previous layout's answers: stale hints
    Figures figures_[layoutKinds];
    Figures* kindFigures_ = figures_; // of the layout being checked
    std::vector<std::string> disagreements_;
    uint64_t disagreementCount_ = 0;
};
