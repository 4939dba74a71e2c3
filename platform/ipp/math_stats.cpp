// Whole-plane mathematics and statistics of the primitives layer: square root,
// e to the sample, natural logarithm and absolute value (from a source and in
// place), and the minimum and maximum of a region.
//
// Arguments: planes of 32-bit floats given by their first sample and a row
// step in bytes, and the region (width x height samples).
//
// Per sample the results are IEEE: the square root of a negative is NaN, ln 0
// is -inf and ln of a negative NaN; Exp and Ln are the library's own vector
// exp and ln (platform/ipp/exp_ln.h: within one ulp of the exact value, with
// overflow to +inf and the subnormal range handled). Min and Max skip NaN
// samples and give NaN only when every sample is NaN; they order -0 below +0,
// so the result is the same bits whatever the order the samples are visited in
// and however many threads share the rows.
//
// Each call is one pass over the region, split over the OpenMP team when the
// region is large; a destination may be its source (same first sample and
// step). Refusals leave the destination (or *pMin, *pMax) untouched:
//   null pointer ippStsNullPtrErr; width or height <= 0 ippStsSizeErr;
//   a step that is not a whole number of samples or is shorter than a row
//   ippStsStepErr; a plane pointer not aligned to a float ippStsBadArgErr.
#include "platform/ipp/ipp.h"

#include <xsimd/xsimd.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/ipp/exp_ln.h"
#include "platform/ipp/plane_rows.h"

namespace {

using namespace zo_ipp_internal;

using Vec = xsimd::batch<float, xsimd::sse2>;
constexpr int kLanes = static_cast<int>(Vec::size);

// A sample through exp or ln costs some eight plain copies.
constexpr int64_t kExpLnCost = 8;

// d = row(s) for a function over whole rows costing some `cost` plain copies
// a sample; s may be d.
IppStatus MapWholeRows(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi,
                       void (*row)(const float*, float*, int), int64_t cost) {
  if (IppStatus st = CheckPlanes(roi, {{pSrc, srcStep}, {pDst, dstStep}})) return st;
  const int w = roi.width;
  ForEachRow(roi.height, int64_t{w} * cost, [=](int y) { row(RowAt(pSrc, srcStep, y), RowAt(pDst, dstStep, y), w); });
  return ippStsNoErr;
}

// d = op(s) for an op written on 4-lane vectors, for what the compiler does not
// vectorise by itself (the square root, which the C library would have to
// report through errno). The last partial group goes through a small buffer, so
// every sample sees the same instructions.
template <class VecOp>
IppStatus MapPlaneVec(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi, VecOp op) {
  if (IppStatus st = CheckPlanes(roi, {{pSrc, srcStep}, {pDst, dstStep}})) return st;
  const int w = roi.width;
  ForEachRow(roi, [=](int y) {
    const Ipp32f* s = RowAt(pSrc, srcStep, y);
    Ipp32f* d = RowAt(pDst, dstStep, y);
    int x = 0;
    for (; x + kLanes <= w; x += kLanes) op(Vec::load_unaligned(s + x)).store_unaligned(d + x);
    if (x < w) {
      alignas(16) float tail[kLanes] = {};
      const size_t bytes = static_cast<size_t>(w - x) * sizeof(float);
      std::memcpy(tail, s + x, bytes);
      op(Vec::load_aligned(tail)).store_aligned(tail);
      std::memcpy(d + x, tail, bytes);
    }
  });
  return ippStsNoErr;
}

// ---- minimum and maximum ----

// Keeps the smaller (kMin) or larger of m and v. A NaN v never replaces m, and
// of two equal samples the sign bits are merged so -0 counts below +0; the
// order is then total over non-NaN samples and any visiting order gives the
// same bits.
template <bool kMin>
inline float Pick(float m, float v) {
  if (kMin ? v < m : v > m) return v;
  if (v == m) {
    uint32_t a, b;
    std::memcpy(&a, &m, sizeof a);
    std::memcpy(&b, &v, sizeof b);
    const uint32_t merged = kMin ? (a | b) : (a & b);
    std::memcpy(&m, &merged, sizeof m);
  }
  return m;
}

template <bool kMin>
inline Vec Pick(const Vec& m, const Vec& v) {
  const Vec merged = kMin ? (m | v) : (m & v);  // equal lanes differ at most in the sign bit
  return xsimd::select(kMin ? v < m : v > m, v, xsimd::select(v == m, merged, m));
}

// Running extreme of a set of rows: lanes of whole groups plus the scalar
// partial groups, and whether any sample was a number.
template <bool kMin>
struct Extreme {
  static constexpr float kStart = kMin ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  Vec lanes = Vec(kStart);
  float scalar = kStart;
  bool anyNumber = false;

  void AddRow(const Ipp32f* s, int w) {
    int x = 0;
    Vec m = lanes;
    auto numbers = Vec(0.0f) != Vec(0.0f);  // all false
    for (; x + kLanes <= w; x += kLanes) {
      const Vec v = Vec::load_unaligned(s + x);
      m = Pick<kMin>(m, v);
      numbers = numbers | (v == v);
    }
    lanes = m;
    if (xsimd::any(numbers)) anyNumber = true;
    for (; x < w; ++x) {
      scalar = Pick<kMin>(scalar, s[x]);
      if (s[x] == s[x]) anyNumber = true;
    }
  }

  float Result() const {
    alignas(16) float l[kLanes];
    lanes.store_aligned(l);
    float m = scalar;
    for (int k = 0; k < kLanes; ++k) m = Pick<kMin>(m, l[k]);
    return m;
  }
};

template <bool kMin>
IppStatus ExtremeOfPlane(const Ipp32f* pSrc, int srcStep, IppiSize roi, Ipp32f* pOut) {
  if (!pOut) return ippStsNullPtrErr;
  if (IppStatus st = CheckPlanes(roi, {{pSrc, srcStep}})) return st;
  struct Part {
    float result;
    bool anyNumber;
  };
  // Fixed bands of rows, combined in band order.
  constexpr int64_t kRowsPerPart = 16;
  const Part all = zo::ReduceRanges(
      roi.height, kRowsPerPart, roi.width, Part{Extreme<kMin>::kStart, false},
      [&](int64_t begin, int64_t end) {
        Extreme<kMin> part;
        for (int64_t y = begin; y < end; ++y) part.AddRow(RowAt(pSrc, srcStep, y), roi.width);
        return Part{part.Result(), part.anyNumber};
      },
      [](const Part& a, const Part& b) { return Part{Pick<kMin>(a.result, b.result), a.anyNumber || b.anyNumber}; });
  const float result = all.result;
  const bool anyNumber = all.anyNumber;
  *pOut = anyNumber ? result : std::numeric_limits<float>::quiet_NaN();
  return ippStsNoErr;
}

}  // namespace

extern "C" {

// ---- mathematics -------------------------------------------------------------

IppStatus ippiSqrt_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return MapPlaneVec(pSrc, srcStep, pDst, dstStep, roiSize, [](const Vec& v) { return xsimd::sqrt(v); });
}

IppStatus ippiSqrt_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ippiSqrt_32f_C1R(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize);
}

IppStatus ippiExp_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return MapWholeRows(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, zo::ExpRow, kExpLnCost);
}

IppStatus ippiLn_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return MapWholeRows(pSrc, srcStep, pDst, dstStep, roiSize, zo::LnRow, kExpLnCost);
}

IppStatus ippiLn_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ippiLn_32f_C1R(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize);
}

IppStatus ippiAbs_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return MapPlane(pSrc, srcStep, pDst, dstStep, roiSize, [](Ipp32f v) { return std::fabs(v); });
}

IppStatus ippiAbs_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ippiAbs_32f_C1R(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize);
}

// ---- statistics -------------------------------------------------------------

IppStatus ippiMin_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMin) {
  return ExtremeOfPlane<true>(pSrc, srcStep, roiSize, pMin);
}

IppStatus ippiMax_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMax) {
  return ExtremeOfPlane<false>(pSrc, srcStep, roiSize, pMax);
}

}  // extern "C"
