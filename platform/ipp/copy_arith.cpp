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

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

// Rows are split over the OpenMP team only when every thread gets at least this
// many samples (some 20 microseconds of the cheapest operation); below that,
// starting the team costs about what it saves, and it stalls badly when the
// cores are busy with other work.
constexpr int64_t kSamplesPerThread = int64_t{1} << 17;

// Threads worth using for a region: 1 means run on the calling thread.
int ThreadsFor(IppiSize roi) {
  const int64_t byWork = int64_t{roi.width} * roi.height / kSamplesPerThread;
  const int64_t most = std::min<int64_t>(omp_get_max_threads(), roi.height);
  return static_cast<int>(std::max<int64_t>(1, std::min(byWork, most)));
}

struct PlaneArg {
  const void* data;
  int stepBytes;
};

// Validates the planes of one call, in the order null pointers, region, steps,
// alignment, so every refusal is decided before anything is written.
IppStatus CheckPlanes(IppiSize roi, std::initializer_list<PlaneArg> planes) {
  for (const PlaneArg& p : planes)
    if (!p.data) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  const int64_t rowBytes = int64_t{roi.width} * static_cast<int64_t>(sizeof(Ipp32f));
  for (const PlaneArg& p : planes)
    if (p.stepBytes % static_cast<int>(sizeof(Ipp32f)) != 0 || p.stepBytes < rowBytes) return ippStsStepErr;
  for (const PlaneArg& p : planes)
    if (reinterpret_cast<uintptr_t>(p.data) % alignof(Ipp32f) != 0) return ippStsBadArgErr;
  return ippStsNoErr;
}

inline const Ipp32f* RowAt(const Ipp32f* base, int stepBytes, int y) {
  return reinterpret_cast<const Ipp32f*>(reinterpret_cast<const char*>(base) + static_cast<std::ptrdiff_t>(stepBytes) * y);
}
inline Ipp32f* RowAt(Ipp32f* base, int stepBytes, int y) {
  return reinterpret_cast<Ipp32f*>(reinterpret_cast<char*>(base) + static_cast<std::ptrdiff_t>(stepBytes) * y);
}

// Runs rowFn(y) for every row of the region; rows are independent.
template <class RowFn>
void ForEachRow(IppiSize roi, const RowFn& rowFn) {
  const int threads = ThreadsFor(roi);
  if (threads > 1) {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < roi.height; ++y) rowFn(y);
  } else {
    for (int y = 0; y < roi.height; ++y) rowFn(y);
  }
}

// d = op(s) sample by sample; s may be d.
template <class Op>
void MapRows(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi, Op op) {
  const int w = roi.width;
  ForEachRow(roi, [=](int y) {
    const Ipp32f* s = RowAt(pSrc, srcStep, y);
    Ipp32f* d = RowAt(pDst, dstStep, y);
#pragma omp simd
    for (int x = 0; x < w; ++x) d[x] = op(s[x]);
  });
}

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

template <class Op>
IppStatus MapPlane(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi, Op op) {
  if (IppStatus st = CheckPlanes(roi, {{pSrc, srcStep}, {pDst, dstStep}})) return st;
  MapRows(pSrc, srcStep, pDst, dstStep, roi, op);
  return ippStsNoErr;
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
