// Colour primitives on three float planes or on pixel triples:
//  - ippiCopy_32f_P3C3R / ippiCopy_32f_C3P3R: interleave three planes into
//    triples and split triples back into planes;
//  - ippiColorTwist_32f_P3R: out_k = t[k][0] in_0 + t[k][1] in_1 +
//    t[k][2] in_2 + t[k][3], all three inputs of a pixel read before any
//    output is stored, so the source planes may be the destination planes;
//  - ippiRGBToLab_32f_C3R / ippiLabToRGB_32f_C3R: linear RGB (sRGB primaries,
//    D65 white) to CIE L*a*b* and back, in place or between buffers.
//
// Four pixels are processed at a time in SIMD registers, with the pixels at
// the end of a row run through the same code in a padded group, so every
// pixel gets the same arithmetic wherever it lies. Rows are split over
// threads when a call covers at least kParallelPixels pixels.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <xsimd/xsimd.hpp>

#include "platform/ipp/ipp.h"

namespace {

using Vec = xsimd::batch<float, xsimd::sse2>;
using IVec = xsimd::batch<int32_t, xsimd::sse2>;
constexpr int kLanes = 4;
constexpr int64_t kParallelPixels = int64_t{1} << 16;

template <class T>
T* RowAt(T* base, int step, int64_t y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + y * step);
}

// A row step must hold the row's samples and keep every row float-aligned.
bool StepHolds(int stepBytes, int64_t samples) { return stepBytes >= samples * 4 && stepBytes % 4 == 0; }

bool RoiValid(IppiSize roi) { return roi.width > 0 && roi.height > 0; }

bool Parallel(IppiSize roi) { return int64_t{roi.width} * roi.height >= kParallelPixels; }

// ---- four triples <-> three planes of four ----------------------------------------

struct Triple {
  Vec c0, c1, c2;
};

// The per-pixel steps are forced inline so their constants stay in registers
// across the row loop.
#define ZO_INLINE inline __attribute__((always_inline))

// 12 floats (c0 c1 c2 c0 | c1 c2 c0 c1 | c2 c0 c1 c2) into the four c0, c1, c2.
ZO_INLINE Triple LoadTriples(const float* p) {
  const __m128 v0 = _mm_loadu_ps(p);      // a0 b0 c0 a1
  const __m128 v1 = _mm_loadu_ps(p + 4);  // b1 c1 a2 b2
  const __m128 v2 = _mm_loadu_ps(p + 8);  // c2 a3 b3 c3
  const __m128 a03 = _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(3, 3, 3, 0));  // a0 a1 . .
  const __m128 a12 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 1, 2, 2));  // a2 . a3 .
  const __m128 b01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1));  // b0 . b1 .
  const __m128 b23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3));  // b2 . b3 .
  const __m128 c01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 1, 2, 2));  // c0 . c1 .
  const __m128 c23 = _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 3, 0, 0));  // c2 . c3 .
  return {Vec(_mm_shuffle_ps(a03, a12, _MM_SHUFFLE(2, 0, 1, 0))),
          Vec(_mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0))),
          Vec(_mm_shuffle_ps(c01, c23, _MM_SHUFFLE(2, 0, 2, 0)))};
}

ZO_INLINE void StoreTriples(const Triple& t, float* p) {
  const __m128 a = t.c0, b = t.c1, c = t.c2;
  const __m128 ab01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));  // a0 a1 b0 b1
  const __m128 ca02 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(1, 1, 0, 0));  // c0 . a1 .
  const __m128 bc1 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 1, 1));   // b1 . c1 .
  const __m128 ab2 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 2, 2));   // a2 . b2 .
  const __m128 ca3 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(3, 3, 2, 2));   // c2 . a3 .
  const __m128 bc3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(3, 3, 3, 3));   // b3 . c3 .
  _mm_storeu_ps(p, _mm_shuffle_ps(ab01, ca02, _MM_SHUFFLE(2, 0, 2, 0)));    // a0 b0 c0 a1
  _mm_storeu_ps(p + 4, _mm_shuffle_ps(bc1, ab2, _MM_SHUFFLE(2, 0, 2, 0)));  // b1 c1 a2 b2
  _mm_storeu_ps(p + 8, _mm_shuffle_ps(ca3, bc3, _MM_SHUFFLE(2, 0, 2, 0)));  // c2 a3 b3 c3
}

// Two groups of four pixels side by side. The conversions are long chains of
// dependent operations (the cube roots above all); written on this pair, each
// step is issued for both groups together, so the two chains overlap.
struct Vec2 {
  Vec lo, hi;
};
struct Mask2 {
  xsimd::batch_bool<float, xsimd::sse2> lo, hi;
};
ZO_INLINE Vec2 operator+(const Vec2& a, const Vec2& b) { return {a.lo + b.lo, a.hi + b.hi}; }
ZO_INLINE Vec2 operator-(const Vec2& a, const Vec2& b) { return {a.lo - b.lo, a.hi - b.hi}; }
ZO_INLINE Vec2 operator*(const Vec2& a, const Vec2& b) { return {a.lo * b.lo, a.hi * b.hi}; }
ZO_INLINE Vec2 operator/(const Vec2& a, const Vec2& b) { return {a.lo / b.lo, a.hi / b.hi}; }
ZO_INLINE Mask2 operator>(const Vec2& a, const Vec2& b) { return {a.lo > b.lo, a.hi > b.hi}; }
ZO_INLINE Vec2 Select(const Mask2& m, const Vec2& a, const Vec2& b) {
  return {xsimd::select(m.lo, a.lo, b.lo), xsimd::select(m.hi, a.hi, b.hi)};
}
ZO_INLINE Vec2 Splat(float v) { return {Vec(v), Vec(v)}; }

struct Triple2 {
  Vec2 c0, c1, c2;
};

ZO_INLINE Triple2 LoadTriples2(const float* p) {
  const Triple lo = LoadTriples(p), hi = LoadTriples(p + 3 * kLanes);
  return {{lo.c0, hi.c0}, {lo.c1, hi.c1}, {lo.c2, hi.c2}};
}

ZO_INLINE void StoreTriples2(const Triple2& t, float* p) {
  StoreTriples({t.c0.lo, t.c1.lo, t.c2.lo}, p);
  StoreTriples({t.c0.hi, t.c1.hi, t.c2.hi}, p + 3 * kLanes);
}

constexpr int kGroupPixels = 2 * kLanes;

// Runs `convert` (Triple2 -> Triple2) over one row of `width` triples; the
// last, partial group goes through a zero-padded copy, so every pixel gets the
// same arithmetic.
template <class Convert>
inline void ConvertTripleRow(const float* s, float* d, int width, Convert convert) {
  int x = 0;
  for (; x + kGroupPixels <= width; x += kGroupPixels) StoreTriples2(convert(LoadTriples2(s + 3 * x)), d + 3 * x);
  if (x < width) {
    float tmp[3 * kGroupPixels] = {};
    const size_t bytes = sizeof(float) * 3 * static_cast<size_t>(width - x);
    std::memcpy(tmp, s + 3 * x, bytes);
    StoreTriples2(convert(LoadTriples2(tmp)), tmp);
    std::memcpy(d + 3 * x, tmp, bytes);
  }
}

template <class Convert>
IppStatus ConvertTriples(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi, Convert convert) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (!RoiValid(roi)) return ippStsSizeErr;
  if (!StepHolds(srcStep, 3 * int64_t{roi.width}) || !StepHolds(dstStep, 3 * int64_t{roi.width})) return ippStsStepErr;
#pragma omp parallel for schedule(static) if (Parallel(roi))
  for (int y = 0; y < roi.height; ++y) ConvertTripleRow(RowAt(pSrc, srcStep, y), RowAt(pDst, dstStep, y), roi.width, convert);
  return ippStsNoErr;
}

// ---- CIE L*a*b* ----------------------------------------------------------------

// RGB -> XYZ rows; the X and Z rows are divided by the white point (Xn, Zn)
// here, once, in double precision.
constexpr double kXn = 0.950456, kZn = 1.0887539;
constexpr float kRgbToXn[3] = {static_cast<float>(0.412453 / kXn), static_cast<float>(0.35758 / kXn),
                               static_cast<float>(0.180423 / kXn)};
constexpr float kRgbToY[3] = {0.212671f, 0.71516f, 0.072169f};
constexpr float kRgbToZn[3] = {static_cast<float>(0.019334 / kZn), static_cast<float>(0.119193 / kZn),
                               static_cast<float>(0.950227 / kZn)};
constexpr float kXyzToR[3] = {3.240479f, -1.53715f, -0.498535f};
constexpr float kXyzToG[3] = {-0.969256f, 1.875991f, 0.041556f};
constexpr float kXyzToB[3] = {0.055648f, -0.204043f, 1.057311f};
constexpr float kLabThreshold = 0.008856f;
constexpr float kLinearSlope = 7.787f;
constexpr float kLinearOffset = static_cast<float>(16.0 / 116.0);
constexpr float kLinearL = 903.3f;

// Cube root of t for 1e-30 < t < 1e30: an estimate from the exponent bits
// (within 4%) refined by two Halley steps, y <- y + y (t - y^3) / (2y^3 + t),
// each of which cubes the relative error; written as a correction the result
// is within 1 ulp.
ZO_INLINE Vec CubeRootEstimate(const Vec& t) {
  const IVec bits = xsimd::bitwise_cast<IVec>(t);
  return xsimd::bitwise_cast<Vec>(xsimd::to_int(xsimd::to_float(bits) * Vec(1.0f / 3.0f)) + IVec(709921077));
}

ZO_INLINE Vec2 CubeRootInRange(const Vec2& t) {
  Vec2 y{CubeRootEstimate(t.lo), CubeRootEstimate(t.hi)};
  for (int step = 0; step < 2; ++step) {
    const Vec2 y3 = y * y * y;
    y = y + y * (t - y3) / (y3 + y3 + t);
  }
  return y;
}

// Lanes of 1e30 and more (infinities included) take the library cube root,
// exact there but seven times slower.
ZO_INLINE void CubeRootOfHuge(const Vec& t, Vec& c) {
  const auto huge = t > Vec(1e30f);
  if (xsimd::any(huge)) c = xsimd::select(huge, xsimd::cbrt(t), c);
}

// f(t) of the L*a*b* definition: the cube root above the threshold, the
// linear segment at and below it (negative values included).
ZO_INLINE Vec2 LabF(const Vec2& t) {
  Vec2 c = CubeRootInRange(t);
  CubeRootOfHuge(t.lo, c.lo);
  CubeRootOfHuge(t.hi, c.hi);
  return Select(t > Splat(kLabThreshold), c, Splat(kLinearSlope) * t + Splat(kLinearOffset));
}

ZO_INLINE Vec2 Row3(const float (&m)[3], const Triple2& p) {
  return Splat(m[0]) * p.c0 + Splat(m[1]) * p.c1 + Splat(m[2]) * p.c2;
}

ZO_INLINE Triple2 RgbToLab(const Triple2& rgb) {
  const Vec2 y = Row3(kRgbToY, rgb);
  const Vec2 fx = LabF(Row3(kRgbToXn, rgb)), fy = LabF(y), fz = LabF(Row3(kRgbToZn, rgb));
  const Vec2 l = Select(y > Splat(kLabThreshold), Splat(116.0f) * fy - Splat(16.0f), Splat(kLinearL) * y);
  return {l, Splat(500.0f) * (fx - fy), Splat(200.0f) * (fy - fz)};
}

ZO_INLINE Triple2 LabToRgb(const Triple2& lab) {
  const Vec2 fy = (lab.c0 + Splat(16.0f)) * Splat(1.0f / 116.0f);
  const Vec2 fx = fy + lab.c1 * Splat(1.0f / 500.0f);
  const Vec2 fz = fy - lab.c2 * Splat(1.0f / 200.0f);
  const Triple2 xyz{Splat(static_cast<float>(kXn)) * (fx * fx * fx), fy * fy * fy,
                    Splat(static_cast<float>(kZn)) * (fz * fz * fz)};
  return {Row3(kXyzToR, xyz), Row3(kXyzToG, xyz), Row3(kXyzToB, xyz)};
}

struct RgbToLabOp {
  ZO_INLINE Triple2 operator()(const Triple2& p) const { return RgbToLab(p); }
};
struct LabToRgbOp {
  ZO_INLINE Triple2 operator()(const Triple2& p) const { return LabToRgb(p); }
};

}  // namespace

extern "C" {

IppStatus ippiCopy_32f_P3C3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  if (!pSrc || !pSrc[0] || !pSrc[1] || !pSrc[2] || !pDst) return ippStsNullPtrErr;
  if (!RoiValid(roiSize)) return ippStsSizeErr;
  if (!StepHolds(srcStep, roiSize.width) || !StepHolds(dstStep, 3 * int64_t{roiSize.width})) return ippStsStepErr;
  const int w = roiSize.width;
#pragma omp parallel for schedule(static) if (Parallel(roiSize))
  for (int y = 0; y < roiSize.height; ++y) {
    const float* s0 = RowAt(pSrc[0], srcStep, y);
    const float* s1 = RowAt(pSrc[1], srcStep, y);
    const float* s2 = RowAt(pSrc[2], srcStep, y);
    float* d = RowAt(pDst, dstStep, y);
    int x = 0;
    for (; x + kLanes <= w; x += kLanes)
      StoreTriples({Vec::load_unaligned(s0 + x), Vec::load_unaligned(s1 + x), Vec::load_unaligned(s2 + x)}, d + 3 * x);
    for (; x < w; ++x) {
      d[3 * x] = s0[x];
      d[3 * x + 1] = s1[x];
      d[3 * x + 2] = s2[x];
    }
  }
  return ippStsNoErr;
}

IppStatus ippiCopy_32f_C3P3R(const Ipp32f* pSrc, int srcStep, Ipp32f* const pDst[3], int dstStep, IppiSize roiSize) {
  if (!pSrc || !pDst || !pDst[0] || !pDst[1] || !pDst[2]) return ippStsNullPtrErr;
  if (!RoiValid(roiSize)) return ippStsSizeErr;
  if (!StepHolds(srcStep, 3 * int64_t{roiSize.width}) || !StepHolds(dstStep, roiSize.width)) return ippStsStepErr;
  const int w = roiSize.width;
#pragma omp parallel for schedule(static) if (Parallel(roiSize))
  for (int y = 0; y < roiSize.height; ++y) {
    const float* s = RowAt(pSrc, srcStep, y);
    float* d0 = RowAt(pDst[0], dstStep, y);
    float* d1 = RowAt(pDst[1], dstStep, y);
    float* d2 = RowAt(pDst[2], dstStep, y);
    int x = 0;
    for (; x + kLanes <= w; x += kLanes) {
      const Triple t = LoadTriples(s + 3 * x);
      t.c0.store_unaligned(d0 + x);
      t.c1.store_unaligned(d1 + x);
      t.c2.store_unaligned(d2 + x);
    }
    for (; x < w; ++x) {
      d0[x] = s[3 * x];
      d1[x] = s[3 * x + 1];
      d2[x] = s[3 * x + 2];
    }
  }
  return ippStsNoErr;
}

IppStatus ippiColorTwist_32f_P3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* const pDst[3], int dstStep,
                                 IppiSize roiSize, const Ipp32f twist[3][4]) {
  if (!pSrc || !pSrc[0] || !pSrc[1] || !pSrc[2] || !pDst || !pDst[0] || !pDst[1] || !pDst[2] || !twist)
    return ippStsNullPtrErr;
  if (!RoiValid(roiSize)) return ippStsSizeErr;
  if (!StepHolds(srcStep, roiSize.width) || !StepHolds(dstStep, roiSize.width)) return ippStsStepErr;
  float t[3][4];
  std::memcpy(t, twist, sizeof t);
  const int w = roiSize.width;
#pragma omp parallel for schedule(static) if (Parallel(roiSize))
  for (int y = 0; y < roiSize.height; ++y) {
    const float* s0 = RowAt(pSrc[0], srcStep, y);
    const float* s1 = RowAt(pSrc[1], srcStep, y);
    const float* s2 = RowAt(pSrc[2], srcStep, y);
    float* d0 = RowAt(pDst[0], dstStep, y);
    float* d1 = RowAt(pDst[1], dstStep, y);
    float* d2 = RowAt(pDst[2], dstStep, y);
    int x = 0;
    for (; x + kLanes <= w; x += kLanes) {
      const Vec i0 = Vec::load_unaligned(s0 + x), i1 = Vec::load_unaligned(s1 + x), i2 = Vec::load_unaligned(s2 + x);
      const Vec o0 = Vec(t[0][0]) * i0 + Vec(t[0][1]) * i1 + Vec(t[0][2]) * i2 + Vec(t[0][3]);
      const Vec o1 = Vec(t[1][0]) * i0 + Vec(t[1][1]) * i1 + Vec(t[1][2]) * i2 + Vec(t[1][3]);
      const Vec o2 = Vec(t[2][0]) * i0 + Vec(t[2][1]) * i1 + Vec(t[2][2]) * i2 + Vec(t[2][3]);
      o0.store_unaligned(d0 + x);
      o1.store_unaligned(d1 + x);
      o2.store_unaligned(d2 + x);
    }
    for (; x < w; ++x) {
      const float i0 = s0[x], i1 = s1[x], i2 = s2[x];
      const float o0 = t[0][0] * i0 + t[0][1] * i1 + t[0][2] * i2 + t[0][3];
      const float o1 = t[1][0] * i0 + t[1][1] * i1 + t[1][2] * i2 + t[1][3];
      const float o2 = t[2][0] * i0 + t[2][1] * i1 + t[2][2] * i2 + t[2][3];
      d0[x] = o0;
      d1[x] = o1;
      d2[x] = o2;
    }
  }
  return ippStsNoErr;
}

IppStatus ippiRGBToLab_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return ConvertTriples(pSrc, srcStep, pDst, dstStep, roiSize, RgbToLabOp{});
}

IppStatus ippiLabToRGB_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return ConvertTriples(pSrc, srcStep, pDst, dstStep, roiSize, LabToRgbOp{});
}

}  // extern "C"
