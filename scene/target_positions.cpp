// The target search: the scan in index order, and the same answer from the vector searches of
// target_passes.h (SSE2 here, AVX in target_positions_avx.cpp).
#include "scene/target_positions.h"

#include "scene/mover.h"
#include "scene/target_passes.h"

#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

using namespace target_search;

namespace {

// The scan itself, one candidate after the other.
int32_t searchScalar(const Origin& from, const Layout& p) {
    // Index 0 becomes the first best without any comparison, so the layout must hold at least one
    // position; run() returns -1 for an empty one before it gets here.
    int32_t best = 0;
    float bestDistance = static_cast<float>(squaredDistance(from, p, 0));
    for (size_t i = 1; i < p.count; ++i) {
        const double d = squaredDistance(from, p, i);
        // The best is kept rounded to float while candidates are compared in double. With a best
        // of 1 + 2^-30, kept as 1.0f, a later distance of 1 + 2^-31 does not win although it is
        // smaller. The strict comparison keeps the first of equal ones.
        if (d < static_cast<double>(bestDistance)) {
            bestDistance = static_cast<float>(d);
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

#if defined(__SSE2__)
#define ZEPHYLS_VECTOR_SEARCH 1

// Four distances as two registers of two doubles: every x86-64 processor has them.
struct Sse2Lanes {
    struct Block {
        __m128d low;
        __m128d high;
    };

    // Reads four positions from i on, so the arrays must reach i + 3. The x and y differences are
    // rounded to float before they are widened, but z is subtracted in double, as in AvxLanes.
    static Block distances(const Origin& from, const Layout& p, size_t i) {
        const __m128 ex = _mm_sub_ps(_mm_loadu_ps(p.x + i), _mm_set1_ps(from.x));
        const __m128 ey = _mm_sub_ps(_mm_loadu_ps(p.y + i), _mm_set1_ps(from.y));
        const __m128d fz = _mm_set1_pd(from.z);
        // _mm_cvtps_pd widens just the two lower floats, so _mm_movehl_ps first brings lanes 2 and
        // 3 down for the high half.
        return {sum(_mm_cvtps_pd(ex), _mm_cvtps_pd(ey), _mm_sub_pd(_mm_loadu_pd(p.z + i), fz)),
                sum(_mm_cvtps_pd(_mm_movehl_ps(ex, ex)), _mm_cvtps_pd(_mm_movehl_ps(ey, ey)),
                    _mm_sub_pd(_mm_loadu_pd(p.z + i + 2), fz))};
    }
    // The order z, y, x matters: floating-point addition is not associative, and another order
    // could change the last bit and with it the index found.
    static __m128d sum(__m128d ex, __m128d ey, __m128d ez) {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(ez, ez), _mm_mul_pd(ey, ey)), _mm_mul_pd(ex, ex));
    }
    static Block broadcast(double v) { return {_mm_set1_pd(v), _mm_set1_pd(v)}; }
    static Block load(const double* v) { return {_mm_loadu_pd(v), _mm_loadu_pd(v + 2)}; }
    static void store(double* v, Block d) {
        _mm_storeu_pd(v, d.low);
        _mm_storeu_pd(v + 2, d.high);
    }
    // _mm_min_pd returns its second operand when either is NaN, so acc has to come second: a NaN
    // distance from the padding then leaves the running minimum as it was.
    static Block min(Block d, Block acc) {
        return {_mm_min_pd(d.low, acc.low), _mm_min_pd(d.high, acc.high)};
    }
    static double smallest(Block acc) {
        const __m128d m = _mm_min_pd(acc.low, acc.high);
        return _mm_cvtsd_f64(_mm_min_sd(m, _mm_unpackhi_pd(m, m)));
    }
    static unsigned below(Block d, double limit) {
        const __m128d l = _mm_set1_pd(limit);
        return bits(_mm_cmplt_pd(d.low, l), _mm_cmplt_pd(d.high, l));
    }
    static unsigned roundsTo(Block d, float f) {
        const __m128 r = _mm_movelh_ps(_mm_cvtpd_ps(d.low), _mm_cvtpd_ps(d.high));
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(r, _mm_set1_ps(f))));
    }
    static unsigned bits(__m128d low, __m128d high) {
        // Bit k stands for lane k: lane 0 in low and lane 3 in high give 1 | (2 << 2) = 9.
        return static_cast<unsigned>(_mm_movemask_pd(low) | (_mm_movemask_pd(high) << 2));
    }
};

int32_t searchVector(const Origin& from, const Layout& p, double* scratch) {
    return searchTwoPass<Sse2Lanes>(from, p, scratch);
}

#endif

TargetPositions::Search fastestSearch() {
    for (const auto s : {TargetPositions::Search::wideVector, TargetPositions::Search::vector}) {
        if (TargetPositions::available(s)) {
            return s;
        }
    }
    return TargetPositions::Search::scalar;
}

} // namespace

bool TargetPositions::available(Search search) {
    switch (search) {
    case Search::scalar:
        return true;
    case Search::vector:
#if defined(ZEPHYLS_VECTOR_SEARCH)
        return true;
#else
        return false;
#endif
    case Search::wideVector:
#if defined(ZEPHYLS_AVX_SEARCH)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx");
#else
        return false;
#endif
    }
    return false;
}

void TargetPositions::assign(const std::vector<Mover>& movers) {
    count_ = movers.size();
    const size_t padded = paddedSize(count_);
    // A vector search loads and stores whole blocks of four, so the scratch distances need the
    // padded size as well.
    x_.resize(padded);
    y_.resize(padded);
    z_.resize(padded);
    distances_.resize(padded);
    for (size_t i = 0; i < count_; ++i) {
        const Vec4& p = movers[i].position;
        x_[i] = p.x;
        y_[i] = p.y;
        z_[i] = static_cast<double>(p.z);
    }
    // The padding is rewritten on each call because resize() keeps old elements: after a drop from
    // 10 movers to 9, slot 9 could otherwise still hold the tenth mover's position.
    for (size_t i = count_; i < padded; ++i) {
        x_[i] = std::numeric_limits<float>::quiet_NaN();
        y_[i] = std::numeric_limits<float>::quiet_NaN();
        z_[i] = std::numeric_limits<double>::quiet_NaN();
    }
    grid_.build(x_.data(), y_.data(), z_.data(), count_);
}

int32_t TargetPositions::nearest(const Vec4& from) const {
    // The processor is asked once, on the first call, and the choice is kept for the rest of the
    // program.
    static const Search fastest = fastestSearch();
    return run(fastest, from);
}

int32_t TargetPositions::nearest(const Vec4& from, Search search) const {
    return run(available(search) ? search : Search::scalar, from);
}

int32_t TargetPositions::nearest(const Vec4& from, int32_t hint) const {
    if (grid_.empty()) {
        return nearest(from);
    }
    const int32_t found = grid_.nearest(from.x, from.y, static_cast<double>(from.z), x_.data(),
                                        y_.data(), z_.data(), hint);
    // The grid may decline to answer; the full search then decides, so the caller gets an index
    // either way.
    return found != TargetGrid::noAnswer ? found : nearest(from);
}

int32_t TargetPositions::run(Search search, const Vec4& from) const {
    if (count_ == 0) {
        return -1;
    }
    const Origin o{from.x, from.y, static_cast<double>(from.z)};
    const Layout p{x_.data(), y_.data(), z_.data(), count_};
    switch (search) {
#if defined(ZEPHYLS_AVX_SEARCH)
    case Search::wideVector:
        return nearestAvx(o.x, o.y, o.z, p.x, p.y, p.z, p.count, distances_.data());
#endif
#if defined(ZEPHYLS_VECTOR_SEARCH)
    case Search::vector:
        return searchVector(o, p, distances_.data());
#endif
    default:
        return searchScalar(o, p);
    }
}
