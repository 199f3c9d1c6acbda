// How the vector target searches get the scan's answer.
//
// The chasers' target rule is a scan in index order that keeps the best distance so far rounded to
// single precision: a candidate wins when its distance (double) is below that rounded best. So a
// later candidate within the rounding of the best may still win, and the answer is not always the
// exact minimum. The vector searches get the scan's answer without its branches, in two passes
// over distances that each lane computes with exactly one scalar distance's operations and
// roundings (x and y differences in single precision, the z difference and the sums in double, no
// fused multiply-add), so every lane's distance is bit-equal to the scalar one:
//
// 1. m, the exact minimum of the distances (NaN never wins and is left out), and f = float(m).
//    Every best the scan holds is the rounding of some distance, so never below f.
// 2. If f > m, every candidate below f wins when the scan reaches it (the best is at least f) and
//    leaves the best at f, which no later candidate beats: the answer is the last one below f.
//    Otherwise no distance is below f; the first candidate whose distance rounds to f wins (the
//    best before it is a larger float, above that distance) and none after it: that is the answer.
//
// A first distance that is NaN is never beaten: the answer is 0. Neither rule needs the order in
// which the distances are seen, which is what lets the grid of target_grid.h look at only some.

#pragma once

#include <cstddef>
#include <cstdint>

// Everything below has internal linkage: each file that includes it compiles its own copy for its
// own instruction set, and no copy built for one processor can stand in for another's.
namespace target_search {

constexpr size_t lanes = 4;

// The two passes on 256-bit AVX registers, from a file of their own built for AVX: call it only
// when the processor has AVX.
int32_t nearestAvx(float fromX, float fromY, double fromZ, const float* x, const float* y,
                   const double* z, size_t count, double* scratch);

namespace {

// Candidates after the first, rounded up to whole blocks of lanes.
size_t paddedSize(size_t count) {
    return count == 0 ? 0 : 1 + (count - 1 + lanes - 1) / lanes * lanes;
}

struct Origin {
    float x;
    float y;
    double z;
};

struct Layout {
    const float* x;
    const float* y;
    const double* z;
    size_t count; // real candidates; the arrays hold whole blocks after the first
};

double squaredDistance(const Origin& from, const Layout& p, size_t i) {
    const float ex = p.x[i] - from.x;
    const float ey = p.y[i] - from.y;
    const double ez = p.z[i] - from.z;
    return (ez * ez + static_cast<double>(ey) * ey) + static_cast<double>(ex) * ex;
}

// The two passes, on a block type L of `lanes` distances that provides: distances(from, p, i)
// for candidates i..i+lanes-1; broadcast(v); load and store of a block of doubles; min(d, acc),
// which keeps acc where d is NaN; smallest(acc); and the lane bit masks below(d, limit) and
// roundsTo(d, f). The first pass keeps the distances in `scratch` (one per padded candidate) for
// the second.
template <class L>
int32_t searchTwoPass(const Origin& from, const Layout& p, double* scratch) {
    const double first = squaredDistance(from, p, 0);
    if (first != first) {
        return 0;
    }
    const size_t end = paddedSize(p.count);
    // Two running minima, so that each waits for the one before it only every other block.
    typename L::Block acc = L::broadcast(first);
    typename L::Block other = acc;
    size_t i = 1;
    for (; i + lanes < end; i += 2 * lanes) {
        const typename L::Block d = L::distances(from, p, i);
        const typename L::Block e = L::distances(from, p, i + lanes);
        L::store(scratch + i, d);
        L::store(scratch + i + lanes, e);
        acc = L::min(d, acc);
        other = L::min(e, other);
    }
    if (i < end) {
        const typename L::Block d = L::distances(from, p, i);
        L::store(scratch + i, d);
        acc = L::min(d, acc);
    }
    const double m = L::smallest(L::min(other, acc));
    const float f = static_cast<float>(m);
    if (static_cast<double>(f) > m) {
        // Block by block from the last one; block starts are 1 + a multiple of lanes.
        for (i = end; i > lanes;) {
            i -= lanes;
            if (const unsigned bits = L::below(L::load(scratch + i), static_cast<double>(f))) {
                return static_cast<int32_t>(i + static_cast<size_t>(31 - __builtin_clz(bits)));
            }
        }
        return 0;
    }
    if (static_cast<float>(first) == f) {
        return 0;
    }
    for (i = 1; i < end; i += lanes) {
        if (const unsigned bits = L::roundsTo(L::load(scratch + i), f)) {
            return static_cast<int32_t>(i + static_cast<size_t>(__builtin_ctz(bits)));
        }
    }
    return 0; // not reached: the minimum rounds to f
}

} // namespace
} // namespace target_search
