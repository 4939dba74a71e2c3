// Vec4f, the 4-lane single-precision vector of the pixel kernels, and the few
// helpers the kernels share: loads and stores, clamping, the approximate
// reciprocal and the float -> integer conversions with saturation.
//
// The helpers that need a precise SSE instruction (minps/maxps NaN handling,
// cvtps2dq rounding, rcpps, the saturating packs, the integer widening) wrap
// that instruction here, so the kernels themselves are written on Vec4f.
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

// Round to the nearest int32 with ties to even (the default rounding mode);
// NaN, infinities and values of magnitude 2^31 or more give INT32_MIN.
inline __m128i RoundToInt32(const Vec4f& v) { return _mm_cvtps_epi32(v); }

// Packs two vectors of int32 lanes into eight uint16 lanes saturated to
// 0..65535; INT32_MIN and every negative value give 0. Negatives are zeroed
// first; SSE2 has only the signed 16-bit pack, so the lanes are then shifted
// down by 32768 (no wrap-around once they are non-negative), packed with
// signed saturation and shifted back by flipping the top bit.
inline __m128i PackUint16(__m128i lo, __m128i hi) {
  const __m128i bias32 = _mm_set1_epi32(32768);
  lo = _mm_sub_epi32(_mm_andnot_si128(_mm_srai_epi32(lo, 31), lo), bias32);
  hi = _mm_sub_epi32(_mm_andnot_si128(_mm_srai_epi32(hi, 31), hi), bias32);
  return _mm_xor_si128(_mm_packs_epi32(lo, hi), _mm_set1_epi16(static_cast<short>(0x8000)));
}

// Packs four vectors of int32 lanes into sixteen bytes, saturating first to
// -32768..32767 (signed 16-bit pack) and then to 0..255 (unsigned 8-bit pack),
// so INT32_MIN and every negative value give 0.
inline __m128i PackUint8(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Widening of 16 bytes or 8 16-bit units (read unaligned) to floats, exact.
inline void LoadUint8x16(const uint8_t* p, Vec4f (&out)[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
  const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
  out[0] = Vec4f(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
  out[1] = Vec4f(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
  out[2] = Vec4f(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
  out[3] = Vec4f(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
}

inline void LoadUint16x8(const uint16_t* p, Vec4f& lo, Vec4f& hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  lo = Vec4f(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)));
  hi = Vec4f(_mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero)));
}

// Widening of 4 bytes or 4 16-bit units (read unaligned) to 4 floats.
inline Vec4f LoadUint8x4(const uint8_t* p) {
  int32_t bits;
  std::memcpy(&bits, p, sizeof bits);
  const __m128i zero = _mm_setzero_si128();
  const __m128i b = _mm_cvtsi32_si128(bits);
  return Vec4f(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero)));
}

inline Vec4f LoadUint16x4(const uint16_t* p) {
  const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return Vec4f(_mm_cvtepi32_ps(_mm_unpacklo_epi16(w, _mm_setzero_si128())));
}

// Unaligned stores of 16 bytes / 8 16-bit units.
inline void Store16Bytes(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8Uint16(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Stores the low 4 bytes / low 4 16-bit units of v unaligned.
inline void StoreLow4Bytes(uint8_t* p, __m128i v) {
  const int32_t bits = _mm_cvtsi128_si32(v);
  std::memcpy(p, &bits, sizeof bits);
}

inline void StoreLow4Uint16(uint16_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

}  // namespace zo_vec
