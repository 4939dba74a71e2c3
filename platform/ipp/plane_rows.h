// Row access, argument checks and the row runner that the plane primitives of
// this layer share. Internal to platform/ipp: callers outside this folder use
// ipp.h only.
//
//  - RowAt: row y of a plane whose rows lie `step` bytes apart (y may be
//    negative, for a row above the given one);
//  - StepHolds: whether a row step holds a row of samples and keeps every row
//    float-aligned;
//  - CheckPlanes: the refusals of the one-channel whole-plane calls, decided
//    before anything is written;
//  - ForEachRow / MapRows / MapPlane: rows run on the calling thread or split
//    over the OpenMP team when the region is large enough to pay for it.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "platform/ipp/ipp.h"

namespace zo_ipp_internal {

template <class T>
inline T* RowAt(T* base, int step, int64_t y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + y * step);
}

// A row step must hold the row's samples and keep every row float-aligned.
inline bool StepHolds(int stepBytes, int64_t samples) {
  return stepBytes >= samples * 4 && stepBytes % 4 == 0;
}

// Rows are split over the OpenMP team only when every thread gets at least this
// many samples (some 20 microseconds of the cheapest operation); below that,
// starting the team costs about what it saves, and it stalls badly when the
// cores are busy with other work.
constexpr int64_t kSamplesPerThread = int64_t{1} << 17;

// Threads worth using for a region: 1 means run on the calling thread.
inline int ThreadsFor(IppiSize roi) {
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
inline IppStatus CheckPlanes(IppiSize roi, std::initializer_list<PlaneArg> planes) {
  for (const PlaneArg& p : planes)
    if (!p.data) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  for (const PlaneArg& p : planes)
    if (!StepHolds(p.stepBytes, roi.width)) return ippStsStepErr;
  for (const PlaneArg& p : planes)
    if (reinterpret_cast<uintptr_t>(p.data) % alignof(Ipp32f) != 0) return ippStsBadArgErr;
  return ippStsNoErr;
}

// Runs rowFn(y) for every row of the region; rows are independent.
template <class RowFn>
inline void ForEachRow(IppiSize roi, const RowFn& rowFn) {
  const int threads = ThreadsFor(roi);
  if (threads > 1) {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < roi.height; ++y) rowFn(y);
  } else {
    for (int y = 0; y < roi.height; ++y) rowFn(y);
  }
}

// d = op(s) sample by sample, for a per-sample op on single floats that the
// compiler vectorises; s may be d. The planes are taken as checked.
template <class Op>
inline void MapRows(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi, Op op) {
  const int w = roi.width;
  ForEachRow(roi, [=](int y) {
    const Ipp32f* s = RowAt(pSrc, srcStep, y);
    Ipp32f* d = RowAt(pDst, dstStep, y);
#pragma omp simd
    for (int x = 0; x < w; ++x) d[x] = op(s[x]);
  });
}

// MapRows after the plane checks.
template <class Op>
inline IppStatus MapPlane(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi, Op op) {
  if (IppStatus st = CheckPlanes(roi, {{pSrc, srcStep}, {pDst, dstStep}})) return st;
  MapRows(pSrc, srcStep, pDst, dstStep, roi, op);
  return ippStsNoErr;
}

}  // namespace zo_ipp_internal
