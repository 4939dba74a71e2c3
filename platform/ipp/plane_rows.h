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
//  - ForEachRow / MapRows / MapPlane: rows run through the library's runner
//    (platform/ipp/parallel.h), which decides whether the region is large
//    enough to pay for threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "platform/ipp/ipp.h"
#include "platform/ipp/parallel.h"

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

// Runs rowFn(y) for y in [0, height), rows being independent and each costing
// about workPerRow samples of the cheapest operation.
template <class RowFn>
inline void ForEachRow(int height, int64_t workPerRow, const RowFn& rowFn) {
  zo::ForRanges(height, workPerRow, [&](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y) rowFn(static_cast<int>(y));
  });
}

// Runs rowFn(y) for every row of the region, a row costing its width.
template <class RowFn>
inline void ForEachRow(IppiSize roi, const RowFn& rowFn) {
  ForEachRow(roi.height, roi.width, rowFn);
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
