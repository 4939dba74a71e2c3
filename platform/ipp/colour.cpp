// Colour primitives on three float planes or on pixel triples:
//  - ippiCopy_32f_P3C3R / ippiCopy_32f_C3P3R: interleave three planes into
//    triples and split triples back into planes;
//  - ippiColorTwist_32f_P3R: out_k = t[k][0] in_0 + t[k][1] in_1 +
//    t[k][2] in_2 + t[k][3], all three inputs of a pixel read before any
//    output is stored, so the source planes may be the destination planes;
//  - ippiRGBToLab_32f_C3R / ippiLabToRGB_32f_C3R: linear RGB (sRGB primaries,
//    D65 white) to CIE L*a*b* and back, in place or between buffers.
//
// Four pixels are processed at a time in SIMD registers. The pixels at the
// end of a row go through scalar code with the same operations in the same
// order (copies, twist) or through the SIMD code in a padded group (L*a*b*),
// so every pixel gets the same arithmetic wherever it lies. Rows go through
// the library's runner; the results do not depend on the thread count.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <xsimd/xsimd.hpp>

#include "platform/ipp/ipp.h"
#include "platform/ipp/plane_rows.h"

namespace {

using namespace zo_ipp_internal;

using Vec = xsimd::batch<float, xsimd::sse2>;
using IVec = xsimd::batch<int32_t, xsimd::sse2>;
constexpr int kLanes = 4;
// A pixel's L*a*b* conversion costs about as much as this many samples of the
// cheapest per-sample operation (the runner's unit of work).
constexpr int64_t kLabWorkPerPixel = 16;

bool RoiValid(IppiSize roi) { return roi.width > 0 && roi.height > 0; }

// Whether three planes are given: the array and each of its pointers.
template <class T>
bool PlanesGiven(T* const planes[3]) { return planes && planes[0] && planes[1] && planes[2]; }

// Row y of each of three planes that share one row step.
template <class T>
std::array<T*, 3> RowsAt(T* const planes[3], int step, int64_t y) {
  return {RowAt(planes[0], step, y), RowAt(planes[1], step, y), RowAt(planes[2], step, y)};
}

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

// Runs `convert` (Triple -> Triple) over one row of `width` triples; the last
// partial group goes through a zero-padded copy.
template <class Convert>
inline void ConvertTripleRow(const float* s, float* d, int width, Convert convert) {
  int x = 0;
  for (; x + kLanes <= width; x += kLanes) StoreTriples(convert(LoadTriples(s + 3 * x)), d + 3 * x);
  if (x < width) {
    float tmp[3 * kLanes] = {};
    const size_t bytes = sizeof(float) * 3 * static_cast<size_t>(width - x);
    std::memcpy(tmp, s + 3 * x, bytes);
    StoreTriples(convert(LoadTriples(tmp)), tmp);
    std::memcpy(d + 3 * x, tmp, bytes);
  }
}

template <class Convert>
IppStatus ConvertTriples(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi, Convert convert) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (!RoiValid(roi)) return ippStsSizeErr;
  if (!StepHolds(srcStep, 3 * int64_t{roi.width}) || !StepHolds(dstStep, 3 * int64_t{roi.width})) return ippStsStepErr;
  ForEachRow(roi.height, int64_t{roi.width} * kLabWorkPerPixel, [&](int y) {
    ConvertTripleRow(RowAt(pSrc, srcStep, y), RowAt(pDst, dstStep, y), roi.width, convert);
  });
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
ZO_INLINE Vec CubeRootInRange(Vec t) {
  const IVec bits = xsimd::bitwise_cast<IVec>(t);
  const IVec guess = xsimd::to_int(xsimd::to_float(bits) * Vec(1.0f / 3.0f)) + IVec(709921077);
  Vec y = xsimd::bitwise_cast<Vec>(guess);
  for (int step = 0; step < 2; ++step) {
    const Vec y3 = y * y * y;
    y = y + y * (t - y3) / (y3 + y3 + t);
  }
  return y;
}

// f(t) of the L*a*b* definition for three values: the cube root above the
// threshold, the linear segment at and below it (negative values included).
// Values of 1e30 and more (infinities included) take the library cube root,
// which is exact there but seven times slower.
ZO_INLINE void LabF(Vec& t0, Vec& t1, Vec& t2) {
  const Vec threshold(kLabThreshold), slope(kLinearSlope), offset(kLinearOffset);
  Vec c0 = CubeRootInRange(t0), c1 = CubeRootInRange(t1), c2 = CubeRootInRange(t2);
  if (xsimd::any(xsimd::max(t0, xsimd::max(t1, t2)) > Vec(1e30f))) {
    c0 = xsimd::select(t0 > Vec(1e30f), xsimd::cbrt(t0), c0);
    c1 = xsimd::select(t1 > Vec(1e30f), xsimd::cbrt(t1), c1);
    c2 = xsimd::select(t2 > Vec(1e30f), xsimd::cbrt(t2), c2);
  }
  t0 = xsimd::select(t0 > threshold, c0, slope * t0 + offset);
  t1 = xsimd::select(t1 > threshold, c1, slope * t1 + offset);
  t2 = xsimd::select(t2 > threshold, c2, slope * t2 + offset);
}

ZO_INLINE Vec Row3(const float (&m)[3], const Triple& p) { return Vec(m[0]) * p.c0 + Vec(m[1]) * p.c1 + Vec(m[2]) * p.c2; }

ZO_INLINE Triple RgbToLab(const Triple& rgb) {
  const Vec y = Row3(kRgbToY, rgb);
  Vec fx = Row3(kRgbToXn, rgb), fy = y, fz = Row3(kRgbToZn, rgb);
  LabF(fx, fy, fz);
  const Vec l = xsimd::select(y > Vec(kLabThreshold), Vec(116.0f) * fy - Vec(16.0f), Vec(kLinearL) * y);
  return {l, Vec(500.0f) * (fx - fy), Vec(200.0f) * (fy - fz)};
}

ZO_INLINE Triple LabToRgb(const Triple& lab) {
  const Vec fy = (lab.c0 + Vec(16.0f)) * Vec(1.0f / 116.0f);
  const Vec fx = fy + lab.c1 * Vec(1.0f / 500.0f);
  const Vec fz = fy - lab.c2 * Vec(1.0f / 200.0f);
  const Triple xyz{Vec(static_cast<float>(kXn)) * (fx * fx * fx), fy * fy * fy,
                   Vec(static_cast<float>(kZn)) * (fz * fz * fz)};
  return {Row3(kXyzToR, xyz), Row3(kXyzToG, xyz), Row3(kXyzToB, xyz)};
}

struct RgbToLabOp {
  ZO_INLINE Triple operator()(const Triple& p) const { return RgbToLab(p); }
};
struct LabToRgbOp {
  ZO_INLINE Triple operator()(const Triple& p) const { return LabToRgb(p); }
};

}  // namespace

extern "C" {

IppStatus ippiCopy_32f_P3C3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  if (!PlanesGiven(pSrc) || !pDst) return ippStsNullPtrErr;
  if (!RoiValid(roiSize)) return ippStsSizeErr;
  if (!StepHolds(srcStep, roiSize.width) || !StepHolds(dstStep, 3 * int64_t{roiSize.width})) return ippStsStepErr;
  const int w = roiSize.width;
  ForEachRow(roiSize.height, 3 * int64_t{w}, [&](int y) {
    const auto [s0, s1, s2] = RowsAt(pSrc, srcStep, y);
    float* d = RowAt(pDst, dstStep, y);
    int x = 0;
    for (; x + kLanes <= w; x += kLanes)
      StoreTriples({Vec::load_unaligned(s0 + x), Vec::load_unaligned(s1 + x), Vec::load_unaligned(s2 + x)}, d + 3 * x);
    for (; x < w; ++x) {
      d[3 * x] = s0[x];
      d[3 * x + 1] = s1[x];
      d[3 * x + 2] = s2[x];
    }
  });
  return ippStsNoErr;
}

IppStatus ippiCopy_32f_C3P3R(const Ipp32f* pSrc, int srcStep, Ipp32f* const pDst[3], int dstStep, IppiSize roiSize) {
  if (!pSrc || !PlanesGiven(pDst)) return ippStsNullPtrErr;
  if (!RoiValid(roiSize)) return ippStsSizeErr;
  if (!StepHolds(srcStep, 3 * int64_t{roiSize.width}) || !StepHolds(dstStep, roiSize.width)) return ippStsStepErr;
  const int w = roiSize.width;
  ForEachRow(roiSize.height, 3 * int64_t{w}, [&](int y) {
    const float* s = RowAt(pSrc, srcStep, y);
    const auto [d0, d1, d2] = RowsAt(pDst, dstStep, y);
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
  });
  return ippStsNoErr;
}

IppStatus ippiColorTwist_32f_P3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* const pDst[3], int dstStep,
                                 IppiSize roiSize, const Ipp32f twist[3][4]) {
  if (!PlanesGiven(pSrc) || !PlanesGiven(pDst) || !twist) return ippStsNullPtrErr;
  if (!RoiValid(roiSize)) return ippStsSizeErr;
  if (!StepHolds(srcStep, roiSize.width) || !StepHolds(dstStep, roiSize.width)) return ippStsStepErr;
  float t[3][4];
  std::memcpy(t, twist, sizeof t);
  const int w = roiSize.width;
  ForEachRow(roiSize.height, 6 * int64_t{w}, [&](int y) {
    const auto [s0, s1, s2] = RowsAt(pSrc, srcStep, y);
    const auto [d0, d1, d2] = RowsAt(pDst, dstStep, y);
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
  });
  return ippStsNoErr;
}

IppStatus ippiRGBToLab_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return ConvertTriples(pSrc, srcStep, pDst, dstStep, roiSize, RgbToLabOp{});
}

IppStatus ippiLabToRGB_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return ConvertTriples(pSrc, srcStep, pDst, dstStep, roiSize, LabToRgbOp{});
}

}  // extern "C"
