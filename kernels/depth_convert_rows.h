// The depth conversions' row algorithm, written once over xsimd's
// batch<float, Arch> and included by one source per instruction set
// (depth_convert.cpp for the x86-64 baseline, depth_convert_avx2.cpp built
// with -mavx2).
//
// A step converts V vectors of samples: widen exactly and multiply once
// (into float), or multiply once, round to nearest even and saturate (out of
// float; NaN, infinities and |v| >= 2^31 round to INT32_MIN and so give 0).
// Every sample goes through the same operations whatever the vector width,
// so each instruction set gives the same bits.
//
// Below the algorithm, the lane primitives xsimd does not offer (exact
// widening of 8 and 16-bit units, saturating narrowing), one overload per
// instruction set and step size. Everything here has internal linkage: each
// source compiled for its own instruction set keeps its own copies, and none
// can stand in for another's at link time.
#pragma once

#include <xsimd/xsimd.hpp>

#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace zo_depth {
namespace {

template <class A>
using Floats = xsimd::batch<float, A>;
template <class A>
using Ints = xsimd::batch<int32_t, A>;

// ---- lane primitives: the x86-64 baseline -------------------------------------------

using Sse2 = xsimd::sse2;

// Exact widening of 16 or 4 bytes / 16-bit units (read unaligned) to floats.
inline void LoadWidened(const uint8_t* p, Floats<Sse2> (&v)[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
  const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
  v[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
  v[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
  v[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
  v[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
}
inline void LoadWidened(const uint8_t* p, Floats<Sse2> (&v)[1]) {
  int32_t bits;
  std::memcpy(&bits, p, sizeof bits);
  const __m128i zero = _mm_setzero_si128();
  v[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero));
}
inline void LoadWidened(const uint16_t* p, Floats<Sse2> (&v)[4]) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int h = 0; h < 2; ++h) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * h));
    v[2 * h] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
    v[2 * h + 1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero));
  }
}
inline void LoadWidened(const uint16_t* p, Floats<Sse2> (&v)[1]) {
  const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  v[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w, _mm_setzero_si128()));
}

// int32 lanes saturated to 0..255: the signed 16-bit pack, then the unsigned
// 8-bit pack, so INT32_MIN and every negative value give 0.
inline void StoreSaturated(uint8_t* d, const Ints<Sse2> (&v)[4]) {
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), bytes);
}
inline void StoreSaturated(uint8_t* d, const Ints<Sse2> (&v)[1]) {
  const __m128i w = _mm_packs_epi32(v[0], v[0]);
  const int32_t bits = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
  std::memcpy(d, &bits, sizeof bits);
}

// int32 lanes saturated to 0..65535. Negatives are zeroed first; SSE2 has
// only the signed 16-bit pack, so the lanes are shifted down by 32768 (no
// wrap-around once they are non-negative), packed with signed saturation and
// shifted back by flipping the top bit.
inline __m128i PackUint16(__m128i lo, __m128i hi) {
  const __m128i bias32 = _mm_set1_epi32(32768);
  lo = _mm_sub_epi32(_mm_andnot_si128(_mm_srai_epi32(lo, 31), lo), bias32);
  hi = _mm_sub_epi32(_mm_andnot_si128(_mm_srai_epi32(hi, 31), hi), bias32);
  return _mm_xor_si128(_mm_packs_epi32(lo, hi), _mm_set1_epi16(static_cast<short>(0x8000)));
}
inline void StoreSaturated(uint16_t* d, const Ints<Sse2> (&v)[4]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), PackUint16(v[0], v[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), PackUint16(v[2], v[3]));
}
inline void StoreSaturated(uint16_t* d, const Ints<Sse2> (&v)[1]) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), PackUint16(v[0], v[0]));
}

// ---- lane primitives: AVX2 ----------------------------------------------------------

#ifdef __AVX2__
using Avx2 = xsimd::avx2;

inline void LoadWidened(const uint8_t* p, Floats<Avx2> (&v)[4]) {
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i)
    v[i] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * i))));
}
inline void LoadWidened(const uint16_t* p, Floats<Avx2> (&v)[4]) {
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i)
    v[i] = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * i))));
}

// The same saturations as the baseline's: the in-lane packs leave the 4-byte
// groups in the order a0 b0 c0 d0 a1 b1 c1 d1 (a0 = samples 0..3, a1 = 4..7,
// ...), which the permutation puts back in order. packusdw gives 0 for every
// negative value and 65535 above it, as the baseline's biased signed pack.
inline void StoreSaturated(uint8_t* d, const Ints<Avx2> (&v)[4]) {
  const __m256i ab = _mm256_packs_epi32(v[0], v[1]);
  const __m256i cd = _mm256_packs_epi32(v[2], v[3]);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order));
}
inline void StoreSaturated(uint16_t* d, const Ints<Avx2> (&v)[4]) {
#pragma GCC unroll 4
  for (int h = 0; h < 2; ++h) {
    const __m256i ab = _mm256_packus_epi32(v[2 * h], v[2 * h + 1]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16 * h), _mm256_permute4x64_epi64(ab, _MM_SHUFFLE(3, 1, 2, 0)));
  }
}
#endif

// ---- the algorithm ------------------------------------------------------------------

// One step of V vectors: samples at p into d.
struct FromInteger {
  template <class A, int V, class Src>
  static void Step(float* d, const Src* p, const Floats<A>& scale) {
    Floats<A> v[V];
    LoadWidened(p, v);
  #pragma GCC unroll 4
    for (int i = 0; i < V; ++i) (v[i] * scale).store_unaligned(d + i * Floats<A>::size);
  }
};

struct ToInteger {
  template <class A, int V, class Dst>
  static void Step(Dst* d, const float* p, const Floats<A>& scale) {
    Ints<A> v[V];
  #pragma GCC unroll 4
    for (int i = 0; i < V; ++i)
      v[i] = xsimd::nearbyint_as_int(Floats<A>::load_unaligned(p + i * Floats<A>::size) * scale);
    StoreSaturated(d, v);
  }
};

// Columns [0, end) of one row in steps of V vectors; end is a multiple of the
// step.
template <class A, int V, class Conversion, class Dst, class Src>
void ConvertColumns(Dst* d, const Src* p, int end, float scale) {
  constexpr int kStep = V * static_cast<int>(Floats<A>::size);
  const Floats<A> s(scale);
  for (int x = 0; x < end; x += kStep) Conversion::template Step<A, V>(d + x, p + x, s);
}

// The columns of a row of `width` that whole steps of four vectors of A cover
// within the largest multiple of 16 not above width.
template <class A>
int WholeStepColumns(int width) {
  constexpr int kStep = 4 * static_cast<int>(Floats<A>::size);
  return width > 0 ? width / 16 * 16 / kStep * kStep : 0;
}

}  // namespace
}  // namespace zo_depth
