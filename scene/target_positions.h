// TargetPositions: the zephyls' positions laid out coordinate by coordinate, and the search that
// picks a chaser's target among them.
#pragma once

#include "scene/target_grid.h"
#include "scene/vec4.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct Mover;

class TargetPositions {
  public:
    // Ways to run the search. Each gives the same index for the same positions; the fastest one
    // that the processor runs is used unless one is named (an unavailable one runs as scalar).
    enum class Search { scalar, vector, wideVector };
    static bool available(Search search);

    // Copies the movers' positions; storage is kept, so this allocates only when they grew.
    void assign(const std::vector<Mover>& movers);
    size_t size() const { return count_; }

    // The index of the position nearest to `from` as the chasers measure it (the first of equal
    // ones); -1 when there is none.
    int32_t nearest(const Vec4& from) const;
    int32_t nearest(const Vec4& from, Search search) const;
    // The same answer, found from the targets about as near as `hint` when there are enough of
    // them to be worth a grid; `hint` is best the last answer, for a chaser that moved a little.
    int32_t nearest(const Vec4& from, int32_t hint) const;

  private:
    // Runs `search`, which must be available.
    int32_t run(Search search, const Vec4& from) const;

    size_t count_ = 0;
    // Padded past count_ with NaN, which is never nearer, to a whole number of vector lanes.
    std::vector<float> x_;
    std::vector<float> y_;
    std::vector<double> z_; // widened once here rather than in every distance
    // The vector searches' distances from one origin, kept for their second pass. So a search is
    // not reentrant; the scene is stepped on one thread.
    mutable std::vector<double> distances_;
    TargetGrid grid_;
};
