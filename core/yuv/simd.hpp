// The vector instruction sets the conversions can use, chosen at run time.
#pragma once

namespace norvale::yuv {

enum class SimdLevel { scalar, sse2, avx2 };

// The widest level this processor supports (AVX2, else SSE2, else scalar).
SimdLevel best_simd_level();

// Whether this processor can run `level`.
bool simd_supported(SimdLevel level);

}  // namespace norvale::yuv
