// Whole-plane thresholds of the primitives layer, all with strict comparisons:
//   LTValGTVal: a sample below thresholdLT becomes valueLT, one above
//               thresholdGT becomes valueGT, any other stays (from a source
//               and in place);
//   GT:         a sample above threshold becomes threshold;
//   LT:         a sample below threshold becomes threshold.
// A sample equal to a threshold is kept, and so is a NaN sample (it is neither
// below nor above anything).
//
// Arguments: planes of 32-bit floats given by their first sample and a row
// step in bytes, the region (width x height samples), then the thresholds.
// Each call is one pass over the region, split over the OpenMP team when the
// region is large; the destination may be the source (same first sample and
// step). Refusals leave the destination untouched:
//   null pointer ippStsNullPtrErr; width or height <= 0 ippStsSizeErr;
//   a step that is not a whole number of samples or is shorter than a row
//   ippStsStepErr; a plane pointer not aligned to a float ippStsBadArgErr;
//   thresholdLT > thresholdGT ippStsThresholdErr.
#include "platform/ipp/ipp.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

}  // namespace

extern "C" {

IppStatus ippiThreshold_LTValGTVal_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                           IppiSize roiSize, Ipp32f thresholdLT, Ipp32f valueLT, Ipp32f thresholdGT,
                                           Ipp32f valueGT) {
  if (IppStatus st = CheckPlanes(roiSize, {{pSrc, srcStep}, {pDst, dstStep}})) return st;
  if (thresholdLT > thresholdGT) return ippStsThresholdErr;
  MapRows(pSrc, srcStep, pDst, dstStep, roiSize, [=](Ipp32f v) {
    return v < thresholdLT ? valueLT : (v > thresholdGT ? valueGT : v);
  });
  return ippStsNoErr;
}

IppStatus ippiThreshold_LTValGTVal_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp32f thresholdLT,
                                            Ipp32f valueLT, Ipp32f thresholdGT, Ipp32f valueGT) {
  return ippiThreshold_LTValGTVal_32f_C1R(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, thresholdLT, valueLT,
                                          thresholdGT, valueGT);
}

IppStatus ippiThreshold_GT_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                   Ipp32f threshold) {
  if (IppStatus st = CheckPlanes(roiSize, {{pSrc, srcStep}, {pDst, dstStep}})) return st;
  MapRows(pSrc, srcStep, pDst, dstStep, roiSize, [threshold](Ipp32f v) { return v > threshold ? threshold : v; });
  return ippStsNoErr;
}

IppStatus ippiThreshold_LT_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                   Ipp32f threshold) {
  if (IppStatus st = CheckPlanes(roiSize, {{pSrc, srcStep}, {pDst, dstStep}})) return st;
  MapRows(pSrc, srcStep, pDst, dstStep, roiSize, [threshold](Ipp32f v) { return v < threshold ? threshold : v; });
  return ippStsNoErr;
}

}  // extern "C"
