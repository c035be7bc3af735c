#include "core/yuv/simd.hpp"

#include "core/yuv/kernels.hpp"

namespace norvale::yuv {

bool simd_supported(SimdLevel level) {
    switch (level) {
        case SimdLevel::scalar: return true;
        case SimdLevel::sse2: return __builtin_cpu_supports("sse2");
        case SimdLevel::avx2: return __builtin_cpu_supports("avx2");
    }
    return false;
}

SimdLevel best_simd_level() {
    static const SimdLevel best = simd_supported(SimdLevel::avx2)   ? SimdLevel::avx2
                                  : simd_supported(SimdLevel::sse2) ? SimdLevel::sse2
                                                                    : SimdLevel::scalar;
    return best;
}

namespace detail {

const RowKernels& kernels_for(SimdLevel level) {
    // A level the processor lacks falls back to the best one it has.
    if (!simd_supported(level)) level = best_simd_level();
    switch (level) {
        case SimdLevel::avx2: return avx2_kernels;
        case SimdLevel::sse2: return sse2_kernels;
        case SimdLevel::scalar: break;
    }
    return scalar_kernels;
}

}  // namespace detail
}  // namespace norvale::yuv
