// Vec4f, the 4-lane single-precision vector of the pixel kernels, and the few
// helpers the kernels share: loads and stores, clamping and the approximate
// reciprocal.
//
// The helpers that need a precise SSE instruction (minps/maxps NaN handling,
// rcpps) wrap that instruction here, so the kernels themselves are written on
// Vec4f. (The depth conversions' widening and saturating packs live with
// their row algorithm, kernels/depth_convert_rows.h.)
#pragma once

#include <xsimd/xsimd.hpp>

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

using Vec4f = xsimd::batch<float, xsimd::sse2>;

namespace zo_vec {

// Unaligned load of 4 floats.
inline Vec4f Load(const float* p) { return Vec4f(_mm_loadu_ps(p)); }

// Aligned 16-byte store: destination rows of the float kernels start on
// 16-byte boundaries.
inline void StoreAligned(float* p, const Vec4f& v) { _mm_store_ps(p, v); }

// Lane-wise minimum and maximum that return the bound (the second operand)
// when the sample is NaN.
inline Vec4f MinBound(const Vec4f& v, const Vec4f& bound) { return Vec4f(_mm_min_ps(v, bound)); }
inline Vec4f MaxBound(const Vec4f& v, const Vec4f& bound) { return Vec4f(_mm_max_ps(v, bound)); }

// Clamp to [0, 1]: minimum with 1, then maximum with 0, so a NaN becomes 1.
inline Vec4f Clamp01(const Vec4f& v) { return MaxBound(MinBound(v, Vec4f(1.0f)), Vec4f(0.0f)); }

// Approximate reciprocal (rcpps): relative error at most 1.5 * 2^-12.
inline Vec4f ApproxReciprocal(const Vec4f& v) { return Vec4f(_mm_rcp_ps(v)); }

}  // namespace zo_vec
