// The grid search, and why it gives the scan's answer.
//
// target_passes.h gives the scan's answer from the distances alone, with m their minimum and
// f = float(m): the last candidate after the first below f when f > m (the first candidate when
// there is none), otherwise the first one (the first candidate included) whose distance rounds to
// f. Neither needs the order in which the distances are seen, and neither looks at a distance
// above the float that follows f. The hint's distance h is at least m, so f is at most float(h),
// and every distance that can decide the answer is at most `bound`, the float after float(h). A
// search that sees every target whose computed distance is at most `bound` therefore has the
// scan's answer; the first candidate is among them whenever it decides.
//
// A target is left out only when it is certainly farther: a computed distance is the true one
// within a relative 1.2e-7 (single-precision differences, then double squares and sums), so a
// target whose true distance is above sqrt(bound) * (1 + margin) computes above `bound`. Cells
// outside the range of cell indices around the origin are that far along one axis (the cell of a
// coordinate never decreases as the coordinate grows, and the range's ends are widened past their
// own rounding); every target of the cells inside it is looked at.
#include "scene/target_grid.h"

#include "scene/target_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace target_search;

namespace {

// Fewer targets than this are scanned whole: their grid would cost more than it saves.
constexpr size_t minTargets = 300;
// How far past the rounding of a computed distance the bounds reach.
constexpr double margin = 1e-6;
// The most cells per axis: 16 is the fastest for the saver's 500 zephyls, which cluster.
constexpr int maxCellsPerAxis = 16;

} // namespace

int TargetGrid::cellOf(int axis, double v) const {
    // Truncation is the floor here: what is not above 0 is cell 0.
    const double c = (v - origin_[axis]) * scale_[axis];
    if (!(c > 0)) {
        return 0;
    }
    return c >= cellsPerAxis_ - 1 ? cellsPerAxis_ - 1 : static_cast<int>(c);
}

void TargetGrid::build(const float* x, const float* y, const double* z, size_t count) {
    count_ = count;
    cellsPerAxis_ = 0;
    if (count < minTargets) {
        return;
    }
    double lo[3];
    double hi[3];
    for (size_t i = 0; i < count; ++i) {
        const double v[3] = {x[i], y[i], z[i]};
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(v[a])) {
                return;
            }
            lo[a] = i == 0 ? v[a] : std::min(lo[a], v[a]);
            hi[a] = i == 0 ? v[a] : std::max(hi[a], v[a]);
        }
    }
    const int k =
        std::clamp(static_cast<int>(std::lround(std::cbrt(static_cast<double>(count) * 8.0))), 1,
                   maxCellsPerAxis);
    for (int a = 0; a < 3; ++a) {
        origin_[a] = lo[a];
        const double scale = k / (hi[a] - lo[a]);
        scale_[a] = std::isfinite(scale) ? scale : 0.0; // a flat axis is one cell thick
    }
    cellsPerAxis_ = k;

    // A counting sort by cell, which keeps index order within a cell; the positions are copied
    // into that order, so that a row of cells is one run of them.
    const size_t cells = static_cast<size_t>(k) * k * k;
    cellStart_.assign(cells + 1, 0);
    order_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c =
            static_cast<uint32_t>((cellOf(2, z[i]) * k + cellOf(1, y[i])) * k + cellOf(0, x[i]));
        order_[i] = c;
        ++cellStart_[c];
    }
    for (size_t c = 1; c < cells; ++c) {
        cellStart_[c] += cellStart_[c - 1];
    }
    cellStart_[cells] = static_cast<uint32_t>(count);
    index_.resize(count);
    x_.resize(count);
    y_.resize(count);
    z_.resize(count);
    for (size_t i = count; i-- > 0;) {
        const uint32_t at = --cellStart_[order_[i]];
        index_[at] = static_cast<uint32_t>(i);
        x_[at] = x[i];
        y_[at] = y[i];
        z_[at] = z[i];
    }
    distances_.resize(count);
    seen_.resize(count);
    rowBegin_.resize(static_cast<size_t>(k) * k);
    rowEnd_.resize(static_cast<size_t>(k) * k);
}

int32_t TargetGrid::nearest(float fromX, float fromY, double fromZ, const float* x, const float* y,
                            const double* z, int32_t hint) const {
    if (cellsPerAxis_ == 0 || hint < 0 || static_cast<size_t>(hint) >= count_ ||
        !std::isfinite(fromX) || !std::isfinite(fromY) || !std::isfinite(fromZ)) {
        return noAnswer;
    }
    const Origin from{fromX, fromY, fromZ};
    const Layout p{x, y, z, count_};
    const float hinted = static_cast<float>(squaredDistance(from, p, static_cast<size_t>(hint)));
    if (!(hinted < std::numeric_limits<float>::max())) {
        return noAnswer;
    }
    // The float after one that is not negative is the next bit pattern.
    uint32_t bits;
    std::memcpy(&bits, &hinted, sizeof bits);
    ++bits;
    float after;
    std::memcpy(&after, &bits, sizeof after);
    const double bound = static_cast<double>(after);
    const double reach = std::sqrt(bound) * (1 + margin);
    const double o[3] = {fromX, fromY, fromZ};
    const int k = cellsPerAxis_;
    int lo[3];
    int hi[3];
    for (int a = 0; a < 3; ++a) {
        const double slack = (reach + std::fabs(o[a])) * 1e-9;
        lo[a] = cellOf(a, o[a] - reach - slack);
        hi[a] = cellOf(a, o[a] + reach + slack);
    }

    // The rows of cells in the range are runs of the sorted targets; too many targets in them
    // and the full search, which does four at a time, is faster.
    size_t rows = 0;
    size_t targets = 0;
    for (int cz = lo[2]; cz <= hi[2]; ++cz) {
        for (int cy = lo[1]; cy <= hi[1]; ++cy, ++rows) {
            const size_t row = (static_cast<size_t>(cz) * k + cy) * k;
            rowBegin_[rows] = cellStart_[row + lo[0]];
            rowEnd_[rows] = cellStart_[row + hi[0] + 1];
            targets += rowEnd_[rows] - rowBegin_[rows];
        }
    }
    if (targets * 4 > count_) {
        return noAnswer;
    }

    double m = std::numeric_limits<double>::infinity();
    const Layout sorted{x_.data(), y_.data(), z_.data(), count_};
    size_t n = 0;
    for (size_t r = 0; r < rows; ++r) {
        for (uint32_t j = rowBegin_[r]; j < rowEnd_[r]; ++j, ++n) {
            const double d = squaredDistance(from, sorted, j);
            distances_[n] = d;
            seen_[n] = index_[j];
            m = std::min(m, d);
        }
    }

    const float f = static_cast<float>(m);
    if (static_cast<double>(f) > m) {
        uint32_t last = 0;
        for (size_t j = 0; j < n; ++j) {
            if (distances_[j] < static_cast<double>(f)) {
                last = std::max(last, seen_[j]);
            }
        }
        return static_cast<int32_t>(last);
    }
    uint32_t earliest = std::numeric_limits<uint32_t>::max();
    for (size_t j = 0; j < n; ++j) {
        if (static_cast<float>(distances_[j]) == f) {
            earliest = std::min(earliest, seen_[j]);
        }
    }
    return static_cast<int32_t>(earliest); // the minimum was looked at, and it rounds to f
}
