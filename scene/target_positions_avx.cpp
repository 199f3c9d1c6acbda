// The vector target search on 256-bit AVX registers: four distances in one register. This file
// alone is built for AVX, and only on x86-64 outside Windows (GCC there does not realign the stack
// for spilled 256-bit registers); the caller checks that the processor has AVX.
#include "scene/target_passes.h"

#include <immintrin.h>

namespace target_search {
namespace {

struct AvxLanes {
    using Block = __m256d;

    static Block distances(const Origin& from, const Layout& p, size_t i) {
        const __m256d ex = _mm256_cvtps_pd(_mm_sub_ps(_mm_loadu_ps(p.x + i), _mm_set1_ps(from.x)));
        const __m256d ey = _mm256_cvtps_pd(_mm_sub_ps(_mm_loadu_ps(p.y + i), _mm_set1_ps(from.y)));
        const __m256d ez = _mm256_sub_pd(_mm256_loadu_pd(p.z + i), _mm256_set1_pd(from.z));
        return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ez, ez), _mm256_mul_pd(ey, ey)),
                             _mm256_mul_pd(ex, ex));
    }
    static Block broadcast(double v) { return _mm256_set1_pd(v); }
    static Block load(const double* v) { return _mm256_loadu_pd(v); }
    static void store(double* v, Block d) { _mm256_storeu_pd(v, d); }
    static Block min(Block d, Block acc) { return _mm256_min_pd(d, acc); }
    static double smallest(Block acc) {
        const __m128d m = _mm_min_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
        return _mm_cvtsd_f64(_mm_min_sd(m, _mm_unpackhi_pd(m, m)));
    }
    static unsigned below(Block d, double limit) {
        return static_cast<unsigned>(
            _mm256_movemask_pd(_mm256_cmp_pd(d, _mm256_set1_pd(limit), _CMP_LT_OQ)));
    }
    static unsigned roundsTo(Block d, float f) {
        return static_cast<unsigned>(
            _mm_movemask_ps(_mm_cmpeq_ps(_mm256_cvtpd_ps(d), _mm_set1_ps(f))));
    }
};

} // namespace

int32_t nearestAvx(float fromX, float fromY, double fromZ, const float* x, const float* y,
                   const double* z, size_t count, double* scratch) {
    return searchTwoPass<AvxLanes>({fromX, fromY, fromZ}, {x, y, z, count}, scratch);
}

} // namespace target_search
