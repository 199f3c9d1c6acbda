// TargetGrid: the targets sorted into the cells of a uniform grid over their bounding box, so that
// a chaser that knows the distance of its last target looks only at the cells that may hold one
// at least as near, and gets the scan's answer from those alone (target_grid.cpp says why).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TargetGrid {
  public:
    // What nearest() returns when the grid cannot answer and the full search must.
    static constexpr int32_t noAnswer = -2;

    // Sorts the `count` positions into cells; storage is kept. Too few targets, or a coordinate
    // that is not finite, leaves the grid empty, and nearest() then never answers.
    void build(const float* x, const float* y, const double* z, size_t count);
    bool empty() const { return cellsPerAxis_ == 0; }

    // The scan's answer for the origin (fromX, fromY, fromZ) among the positions given to build(),
    // found from the targets near enough to matter, with `hint`'s distance as the bound; noAnswer
    // when there is no grid, the hint names none, the origin or the hint's distance is not finite,
    // or the cells to look at hold too many targets to be worth it.
    int32_t nearest(float fromX, float fromY, double fromZ, const float* x, const float* y,
                    const double* z, int32_t hint) const;

  private:
    int cellOf(int axis, double v) const;

    size_t count_ = 0;
    int cellsPerAxis_ = 0; // 0: no grid
    double origin_[3] = {0, 0, 0};
    double scale_[3] = {0, 0, 0};     // cells per unit along each axis; 0 for a flat axis
    std::vector<uint32_t> cellStart_; // per cell, where its targets begin; then one past the last
    std::vector<uint32_t> order_;     // while building, each target's cell
    // The targets cell by cell, each cell's in index order: their indices and positions.
    std::vector<uint32_t> index_;
    std::vector<float> x_;
    std::vector<float> y_;
    std::vector<double> z_;
    // The distances of the targets that a search looked at, and their indices.
    mutable std::vector<double> distances_;
    mutable std::vector<uint32_t> seen_;
    // The runs of targets that the rows of cells in a search's range hold.
    mutable std::vector<uint32_t> rowBegin_;
    mutable std::vector<uint32_t> rowEnd_;
};
