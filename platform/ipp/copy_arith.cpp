// Whole-plane copies and per-sample arithmetic of the primitives layer:
// ippiCopy_32f_C1R, plane op constant (AddC, SubC, MulC, DivC) and plane op
// plane (Add, Sub, Mul, Div), each from a source and in place.
//
// Arguments: planes of 32-bit floats given by their first sample and a row
// step in bytes, and the region (width x height samples). Operand order of the
// two-plane forms: Sub writes pSrc2 - pSrc1 and Div pSrc2 / pSrc1; the in-place
// forms write pSrcDst = pSrcDst op pSrc. DivC multiplies by the single-precision
// reciprocal 1.0f / value.
//
// Each call is one pass over the region: rows are plain loops the compiler
// vectorises (unaligned rows are fine), split over the OpenMP team when the
// region is large. A destination may be one of the sources (same first sample
// and step). Refusals leave the destination untouched:
//   null pointer ippStsNullPtrErr; width or height <= 0 ippStsSizeErr;
//   a step that is not a whole number of samples or is shorter than a row
//   ippStsStepErr; a plane pointer not aligned to a float ippStsBadArgErr;
//   DivC by 0 ippStsDivByZeroErr.
#include "platform/ipp/ipp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ipp/plane_rows.h"

namespace {

using namespace zo_ipp_internal;

// d = op(a, b) sample by sample; d may be a or b.
template <class Op>
void ZipRows(const Ipp32f* pA, int aStep, const Ipp32f* pB, int bStep, Ipp32f* pDst, int dstStep, IppiSize roi,
             Op op) {
  const int w = roi.width;
  ForEachRow(roi, [=](int y) {
    const Ipp32f* a = RowAt(pA, aStep, y);
    const Ipp32f* b = RowAt(pB, bStep, y);
    Ipp32f* d = RowAt(pDst, dstStep, y);
#pragma omp simd
    for (int x = 0; x < w; ++x) d[x] = op(a[x], b[x]);
  });
}

// The two-plane primitives: d = op(first source, second source).
template <class Op>
IppStatus ZipPlane(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst, int dstStep,
                   IppiSize roi, Op op) {
  if (IppStatus st = CheckPlanes(roi, {{pSrc1, src1Step}, {pSrc2, src2Step}, {pDst, dstStep}})) return st;
  ZipRows(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roi, op);
  return ippStsNoErr;
}

// The in-place forms pSrcDst = pSrcDst op pSrc are the two-plane forms with
// pSrc first and pSrcDst second.
template <class Op>
IppStatus ZipInPlace(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep, IppiSize roi, Op op) {
  return ZipPlane(pSrc, srcStep, pSrcDst, srcDstStep, pSrcDst, srcDstStep, roi, op);
}

// Byte span [first, last) that a plane's region covers.
struct Span {
  uintptr_t first, last;
};
Span SpanOf(const void* p, int stepBytes, IppiSize roi) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(p);
  return {first, first + static_cast<uintptr_t>(stepBytes) * static_cast<uintptr_t>(roi.height - 1) +
                     static_cast<uintptr_t>(roi.width) * sizeof(Ipp32f)};
}

const auto kAdd = [](Ipp32f a, Ipp32f b) { return a + b; };
const auto kSubSecondMinusFirst = [](Ipp32f a, Ipp32f b) { return b - a; };
const auto kMul = [](Ipp32f a, Ipp32f b) { return a * b; };
const auto kDivSecondByFirst = [](Ipp32f a, Ipp32f b) { return b / a; };

}  // namespace

extern "C" {

// ---- copies ----------------------------------------------------------------

IppStatus ippiCopy_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  if (IppStatus st = CheckPlanes(roiSize, {{pSrc, srcStep}, {pDst, dstStep}})) return st;
  if (pSrc == pDst && srcStep == dstStep) return ippStsNoErr;  // the plane onto itself
  const size_t rowBytes = static_cast<size_t>(roiSize.width) * sizeof(Ipp32f);
  const Span s = SpanOf(pSrc, srcStep, roiSize);
  const Span d = SpanOf(pDst, dstStep, roiSize);
  if (s.first < d.last && d.first < s.last) {
    // Regions of one buffer that overlap: move row by row on this thread, in
    // the direction that reads every source row before it is overwritten
    // (exact whenever both steps are equal, as for two views of one image).
    if (d.first <= s.first) {
      for (int y = 0; y < roiSize.height; ++y)
        std::memmove(RowAt(pDst, dstStep, y), RowAt(pSrc, srcStep, y), rowBytes);
    } else {
      for (int y = roiSize.height - 1; y >= 0; --y)
        std::memmove(RowAt(pDst, dstStep, y), RowAt(pSrc, srcStep, y), rowBytes);
    }
    return ippStsNoErr;
  }
  ForEachRow(roiSize, [=](int y) { std::memcpy(RowAt(pDst, dstStep, y), RowAt(pSrc, srcStep, y), rowBytes); });
  return ippStsNoErr;
}

// ---- arithmetic with a constant ---------------------------------------------

IppStatus ippiAddC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst, int dstStep,
                           IppiSize roiSize) {
  return MapPlane(pSrc, srcStep, pDst, dstStep, roiSize, [value](Ipp32f v) { return v + value; });
}

IppStatus ippiSubC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst, int dstStep,
                           IppiSize roiSize) {
  return MapPlane(pSrc, srcStep, pDst, dstStep, roiSize, [value](Ipp32f v) { return v - value; });
}

IppStatus ippiMulC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst, int dstStep,
                           IppiSize roiSize) {
  return MapPlane(pSrc, srcStep, pDst, dstStep, roiSize, [value](Ipp32f v) { return v * value; });
}

IppStatus ippiDivC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst, int dstStep,
                           IppiSize roiSize) {
  if (IppStatus st = CheckPlanes(roiSize, {{pSrc, srcStep}, {pDst, dstStep}})) return st;
  if (value == 0.0f) return ippStsDivByZeroErr;
  const Ipp32f reciprocal = 1.0f / value;
  MapRows(pSrc, srcStep, pDst, dstStep, roiSize, [reciprocal](Ipp32f v) { return v * reciprocal; });
  return ippStsNoErr;
}

IppStatus ippiAddC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ippiAddC_32f_C1R(pSrcDst, srcDstStep, value, pSrcDst, srcDstStep, roiSize);
}

IppStatus ippiSubC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ippiSubC_32f_C1R(pSrcDst, srcDstStep, value, pSrcDst, srcDstStep, roiSize);
}

IppStatus ippiMulC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ippiMulC_32f_C1R(pSrcDst, srcDstStep, value, pSrcDst, srcDstStep, roiSize);
}

IppStatus ippiDivC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ippiDivC_32f_C1R(pSrcDst, srcDstStep, value, pSrcDst, srcDstStep, roiSize);
}

// ---- arithmetic of two images ------------------------------------------------

IppStatus ippiAdd_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst,
                          int dstStep, IppiSize roiSize) {
  return ZipPlane(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, kAdd);
}

IppStatus ippiSub_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst,
                          int dstStep, IppiSize roiSize) {
  return ZipPlane(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, kSubSecondMinusFirst);
}

IppStatus ippiMul_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst,
                          int dstStep, IppiSize roiSize) {
  return ZipPlane(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, kMul);
}

IppStatus ippiDiv_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst,
                          int dstStep, IppiSize roiSize) {
  return ZipPlane(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, kDivSecondByFirst);
}

IppStatus ippiAdd_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ZipInPlace(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, kAdd);
}

IppStatus ippiSub_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ZipInPlace(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, kSubSecondMinusFirst);
}

IppStatus ippiMul_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ZipInPlace(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, kMul);
}

IppStatus ippiDiv_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return ZipInPlace(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, kDivSecondByFirst);
}

}  // extern "C"
