// Depth primitives (ipp_depth.h): the argument checks, the choice of row
// loops by the run-time SIMD level, and rows split over threads by the
// library's row runner. Every row is converted on its own, so results do not
// depend on the thread count or on the instruction set.
#include <xsimd/xsimd.hpp>

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "platform/ipp/depth_rows.h"
#include "platform/ipp/ipp.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/plane_rows.h"
#include "platform/ipp/simd_level.h"

namespace zo_ipp_internal {

// The AVX2 table is looked up once, in a function-local static, but the SIMD level is asked on
// every call; the AVX2 rows are used only when this build has them and the active level is AVX2,
// and the baseline `default_arch` table serves every other case.
const DepthRows& ActiveDepthRows() {
  static const DepthRows* const avx2 = Avx2DepthRows();
  if (avx2 && zo::ActiveSimdLevel() == zo::SimdLevel::kAvx2) return *avx2;
  return DepthRowLoops<xsimd::default_arch>::kTable;
}

}  // namespace zo_ipp_internal

namespace {

using namespace zo_ipp_internal;

// One plane of a call: its first sample, row step, the bytes a row of the
// region takes and the alignment its samples need.
struct DepthPlane {
  // First sample of the plane's region.
  const void* data;
  int stepBytes;
  // Bytes one row of the region occupies, held in 64 bits so that width x samples x sample size
  // cannot overflow.
  int64_t rowBytes;
  // Sample size in bytes; both the step and the address must be a multiple of it.
  int align;
};

// Null pointers, region, steps, then addresses, all decided before anything
// is written.
IppStatus CheckDepthPlanes(IppiSize roi, std::initializer_list<DepthPlane> planes) {
  // Each kind of check runs over all planes before the next kind starts, so the first failing kind
  // decides the status: a null destination with width 0 gives ippStsNullPtrErr, not ippStsSizeErr.
  for (const DepthPlane& p : planes)
    if (!p.data) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  // Example: a 16-bit plane of width 10 has rowBytes 20, so a step of 20 or 22 passes, while 18
  // (short) or 21 (odd) gives ippStsStepErr.
  for (const DepthPlane& p : planes)
    if (p.stepBytes < p.rowBytes || p.stepBytes % p.align != 0) return ippStsStepErr;
  for (const DepthPlane& p : planes)
    if (reinterpret_cast<uintptr_t>(p.data) % p.align != 0) return ippStsBadArgErr;
  return ippStsNoErr;
}

template <class T>
DepthPlane PlaneOf(const T* data, int stepBytes, IppiSize roi, int samplesPerPixel = 1) {
  // Example: a 16-bit plane with three samples per pixel and width 100 gives rowBytes 100 x 3 x 2
  // = 600 and align 2.
  return {data, stepBytes, int64_t{roi.width} * samplesPerPixel * static_cast<int64_t>(sizeof(T)),
          static_cast<int>(sizeof(T))};
}

template <class T>
bool PlanesGiven(T* const planes[3]) {
  // Both the array pointer and each of its three entries must be non-null.
  return planes && planes[0] && planes[1] && planes[2];
}

// row(y) for every row of the region, over the row runner.
template <class Row>
void ForRows(IppiSize roi, int samplesPerPixel, const Row& row) {
  // The second argument is the number of samples in one row, given to the row runner as the work
  // per row; within each range it hands out, rows run in increasing order.
  zo::ForRanges(roi.height, int64_t{roi.width} * samplesPerPixel, [&](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y) row(y);
  });
}

// dst = rowFn(src) row by row for one source and one destination plane.
template <class S, class D, class RowFn>
IppStatus ConvertPlane(const S* pSrc, int srcStep, D* pDst, int dstStep, IppiSize roi, RowFn rowFn) {
  // Both planes are checked with one sample per pixel; each row call gets the two row starts and
  // the region width in pixels.
  if (IppStatus st = CheckDepthPlanes(roi, {PlaneOf(pSrc, srcStep, roi), PlaneOf(pDst, dstStep, roi)})) return st;
  ForRows(roi, 1, [&](int64_t y) { rowFn(RowAt(pSrc, srcStep, y), RowAt(pDst, dstStep, y), roi.width); });
  return ippStsNoErr;
}

bool RangeValid(Ipp32f vMin, Ipp32f vMax) {
  // Rejects NaN or infinite bounds, empty or reversed ranges, and ranges whose width overflows:
  // vMin = -3e38 and vMax = 3e38 are finite, but their difference is +inf.
  return std::isfinite(vMin) && std::isfinite(vMax) && vMin < vMax && std::isfinite(vMax - vMin);
}

template <class T>
IppStatus SplitTriples(const T* pSrc, int srcStep, T* const pDst[3], int dstStep, IppiSize roi,
                       void (*rowFn)(const T*, T*, T*, T*, int)) {
  // This test must come before CheckDepthPlanes, which reads pDst[0..2] and would dereference a
  // null array.
  if (!PlanesGiven(pDst)) return ippStsNullPtrErr;
  // The interleaved source needs three samples per pixel; the three destination planes share one
  // step.
  if (IppStatus st = CheckDepthPlanes(roi, {PlaneOf(pSrc, srcStep, roi, 3), PlaneOf(pDst[0], dstStep, roi),
                                            PlaneOf(pDst[1], dstStep, roi), PlaneOf(pDst[2], dstStep, roi)}))
    return st;
  ForRows(roi, 3, [&](int64_t y) {
    rowFn(RowAt(pSrc, srcStep, y), RowAt(pDst[0], dstStep, y), RowAt(pDst[1], dstStep, y),
          RowAt(pDst[2], dstStep, y), roi.width);
  });
  return ippStsNoErr;
}

template <class T>
IppStatus MergeTriples(const T* const pSrc[3], int srcStep, T* pDst, int dstStep, IppiSize roi,
                       void (*rowFn)(const T*, const T*, const T*, T*, int)) {
  // This test must come before CheckDepthPlanes, which reads pSrc[0..2].
  if (!PlanesGiven(pSrc)) return ippStsNullPtrErr;
  if (IppStatus st = CheckDepthPlanes(roi, {PlaneOf(pSrc[0], srcStep, roi), PlaneOf(pSrc[1], srcStep, roi),
                                            PlaneOf(pSrc[2], srcStep, roi), PlaneOf(pDst, dstStep, roi, 3)}))
    return st;
  ForRows(roi, 3, [&](int64_t y) {
    rowFn(RowAt(pSrc[0], srcStep, y), RowAt(pSrc[1], srcStep, y), RowAt(pSrc[2], srcStep, y),
          RowAt(pDst, dstStep, y), roi.width);
  });
  return ippStsNoErr;
}

// Callers index two-entry row tables by the mode, so any other mode is refused before the lookup.
bool RoundModeKnown(IppRoundMode mode) { return mode == ippRndZero || mode == ippRndNear; }

// An 8-bit or 16-bit plane as a float plane of the same rows: ceil(width x
// bytes / 4) floats a row rounds up to the same multiple of 64 bytes.
template <class T>
T* SampleBlock(int widthPixels, int heightPixels, int* pStepBytes) {
  // A width of zero or less allocates nothing; the height is passed on unchecked.
  if (widthPixels <= 0) return nullptr;
  constexpr int perFloat = 4 / static_cast<int>(sizeof(T));
  // Rounds up: an 8-bit width of 10 gives 10 / 4 + 1 = 3 floats (12 bytes), and a 16-bit width of
  // 5 gives 5 / 2 + 1 = 3 floats.
  const int floats = widthPixels / perFloat + (widthPixels % perFloat != 0 ? 1 : 0);
  return reinterpret_cast<T*>(ippiMalloc_32f_C1(floats, heightPixels, pStepBytes));
}

}  // namespace

extern "C" {

Ipp8u* ippiMalloc_8u_C1(int widthPixels, int heightPixels, int* pStepBytes) {
  return SampleBlock<Ipp8u>(widthPixels, heightPixels, pStepBytes);
}

Ipp16u* ippiMalloc_16u_C1(int widthPixels, int heightPixels, int* pStepBytes) {
  return SampleBlock<Ipp16u>(widthPixels, heightPixels, pStepBytes);
}

IppStatus ippiConvert_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return ConvertPlane(pSrc, srcStep, pDst, dstStep, roiSize, ActiveDepthRows().widen8);
}

IppStatus ippiConvert_16u32f_C1R(const Ipp16u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return ConvertPlane(pSrc, srcStep, pDst, dstStep, roiSize, ActiveDepthRows().widen16);
}

// The mode is checked first, so a bad mode is reported even when pointers or the region are also
// invalid.
IppStatus ippiConvert_32f8u_C1R(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                IppRoundMode roundMode) {
  if (!RoundModeKnown(roundMode)) return ippStsRoundModeNotSupportedErr;
  return ConvertPlane(pSrc, srcStep, pDst, dstStep, roiSize, ActiveDepthRows().narrow8[roundMode]);
}

IppStatus ippiConvert_32f16u_C1R(const Ipp32f* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize,
                                 IppRoundMode roundMode) {
  if (!RoundModeKnown(roundMode)) return ippStsRoundModeNotSupportedErr;
  return ConvertPlane(pSrc, srcStep, pDst, dstStep, roiSize, ActiveDepthRows().narrow16[roundMode]);
}

// The range is checked before the planes; the row gets vMin and vMax - vMin and maps 0..255 onto
// that range in double precision.
IppStatus ippiScale_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize, Ipp32f vMin,
                              Ipp32f vMax) {
  if (!RangeValid(vMin, vMax)) return ippStsScaleRangeErr;
  const auto rowFn = ActiveDepthRows().scale8;
  const float range = vMax - vMin;
  return ConvertPlane(pSrc, srcStep, pDst, dstStep, roiSize,
                      [=](const Ipp8u* s, Ipp32f* d, int width) { rowFn(s, d, width, vMin, range); });
}

IppStatus ippiScaleC_16u32f_C1R(const Ipp16u* pSrc, int srcStep, Ipp64f mVal, Ipp64f aVal, Ipp32f* pDst, int dstStep,
                                IppiSize roiSize) {
  // There is no range check here: any mVal and aVal reach the row in double precision.
  const auto rowFn = ActiveDepthRows().scaleC16;
  return ConvertPlane(pSrc, srcStep, pDst, dstStep, roiSize,
                      [=](const Ipp16u* s, Ipp32f* d, int width) { rowFn(s, d, width, mVal, aVal); });
}

IppStatus ippiScaleC_32f16u_C1R(const Ipp32f* pSrc, int srcStep, Ipp64f mVal, Ipp64f aVal, Ipp16u* pDst, int dstStep,
                                IppiSize roiSize, IppRoundMode roundMode) {
  if (!RoundModeKnown(roundMode)) return ippStsRoundModeNotSupportedErr;
  const auto rowFn = ActiveDepthRows().scaleCTo16[roundMode];
  // Unlike the 16u-to-32f scaling, the factors are rounded to float before the row uses them.
  const float m = static_cast<float>(mVal), a = static_cast<float>(aVal);
  return ConvertPlane(pSrc, srcStep, pDst, dstStep, roiSize,
                      [=](const Ipp32f* s, Ipp16u* d, int width) { rowFn(s, d, width, m, a); });
}

IppStatus ippiScale_32f8u_C1R(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize, Ipp32f vMin,
                              Ipp32f vMax) {
  if (!RangeValid(vMin, vMax)) return ippStsScaleRangeErr;
  // This row takes vMin and vMax and computes the range itself.
  const auto rowFn = ActiveDepthRows().scaleTo8;
  return ConvertPlane(pSrc, srcStep, pDst, dstStep, roiSize,
                      [=](const Ipp32f* s, Ipp8u* d, int width) { rowFn(s, d, width, vMin, vMax); });
}

IppStatus ippiCopy_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* const pDst[3], int dstStep, IppiSize roiSize) {
  // Each source pixel holds three samples in a row; sample k of each pixel goes to plane k.
  return SplitTriples(pSrc, srcStep, pDst, dstStep, roiSize, ActiveDepthRows().split8);
}

IppStatus ippiCopy_16u_C3P3R(const Ipp16u* pSrc, int srcStep, Ipp16u* const pDst[3], int dstStep, IppiSize roiSize) {
  return SplitTriples(pSrc, srcStep, pDst, dstStep, roiSize, ActiveDepthRows().split16);
}

IppStatus ippiCopy_8u_P3C3R(const Ipp8u* const pSrc[3], int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  // This is the inverse of the split: sample k of each pixel comes from plane k.
  return MergeTriples(pSrc, srcStep, pDst, dstStep, roiSize, ActiveDepthRows().merge8);
}

IppStatus ippiCopy_16u_P3C3R(const Ipp16u* const pSrc[3], int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize) {
  return MergeTriples(pSrc, srcStep, pDst, dstStep, roiSize, ActiveDepthRows().merge16);
}

}  // extern "C"
