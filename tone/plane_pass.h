// Shared machinery of the tone and blending operations:
//
//  - RequireOperand / RequireKernelPlane: the refusals of an operand that
//    could not supply what an operation reads, decided before anything is
//    written;
//  - Unaliased: an operand safe to read while the target is written (the
//    library's one overlap rule, zo_image::AsOnEntry);
//  - PlaneFor: the plane of a one-plane or full operand serving a target plane;
//  - RowOf: row y of a plane;
//  - ReciprocalRowFloats: the samples of each row that the whole-row
//    reciprocal step of the logistic curves covers;
//  - ForEachPlaneRow / MapSamples / MapSampleBlocks / MapSamplesOneAtATime /
//    ZipSamples: the fused sample pass. A curve defined as a
//    chain of whole-plane steps runs as one pass over the rows (threaded by the
//    library's row runner) applying the same single-precision operations, in
//    the same order, to each sample; the result is the chain's, bit for bit
//    (a NaN stays a NaN; its payload and sign are not part of the contract);
//  - DivideByConstant: x / c as the platform's divide-by-constant does it.
#pragma once

#include <cstdint>

#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "platform/ipp/parallel.h"

namespace zo_tone {

// Refuses an operand that has fewer than `planes` planes or does not cover
// `size`; `what` names the operation and the operand ("OverlayBlend blend").
void RequireOperand(const ZoImage& operand, int planes, IppiSize size, const char* what);

// Refuses an image whose planes do not suit the 4-lane raw-buffer kernels at
// the given row step: the row step must be `stepBytes`, plane 0 must start on
// a 16-byte boundary, and the whole groups of 4 samples that the kernels read
// (and, when `written`, write) of each row of `size.width` samples must stay
// within the rows of the image that holds the samples and, when written, hold
// no sample outside the image (image/kernel_rows.h).
void RequireKernelPlane(const ZoImage& image, int stepBytes, IppiSize size, bool written, const char* what);

// The plane of an operand that serves plane i of the target: its only plane
// when it has one, else plane i.
inline int PlaneFor(const ZoImage& operand, int i) { return operand.planeCount == 1 ? 0 : i; }

// An operand the fused pass may read while it writes the target: the operand
// itself when it shares no sample with the target or when each plane of it
// that does is the very plane it serves (in place), else a copy of the
// target's region of it made in `holder`, so the result is as if the operand
// had been read whole first. The operand covers the target.
inline const ZoImage& Unaliased(const ZoImage& operand, const ZoImage& target, ZoImage& holder) {
  return zo_image::AsOnEntry(operand, target, target.size, zo_image::Reads::kSampleBySample, holder);
}

// Samples of every row that a reciprocal over the plane's whole row run
// covers: the full row step for an image that owns its block or wraps a packed
// buffer (the run is then exactly the plane's storage), the region's width for
// a view, which shares its parent's rows.
int ReciprocalRowFloats(const ZoImage& image);

inline float* RowOf(const ZoImage& image, int plane, int64_t y) {
  return reinterpret_cast<float*>(reinterpret_cast<char*>(image.planes[plane]) + y * image.stepBytes);
}

// rowFn(plane, y) for every row of every plane of target, split over threads
// by the row runner; costPerSample weighs a sample against a plain copy.
template <class RowFn>
void ForEachPlaneRow(const ZoImage& target, int64_t costPerSample, RowFn rowFn) {
  const int64_t height = target.size.height;
  const int64_t rows = int64_t{target.planeCount} * height;
  if (height <= 0 || target.size.width <= 0) return;
  zo::ForRanges(rows, target.size.width * costPerSample, [&](int64_t begin, int64_t end) {
    for (int64_t r = begin; r < end; ++r) rowFn(static_cast<int>(r / height), r % height);
  });
}

// dst plane i = op(src plane i), sample by sample over dst's region; src may
// be dst (each sample is read before it is written, so the loop runs on
// vectors; per-sample C library calls stay scalar calls). With reciprocalTail, the samples of each dst row past the width that
// the whole-row reciprocal covers become 1 / sample, as that step leaves them.
template <class Op>
void MapSamples(ZoImage& dst, const ZoImage& src, int64_t costPerSample, Op op, bool reciprocalTail = false) {
  const int w = dst.size.width;
  const int run = reciprocalTail ? ReciprocalRowFloats(dst) : w;
  ForEachPlaneRow(dst, costPerSample, [&](int plane, int64_t y) {
    const float* s = RowOf(src, plane, y);
    float* d = RowOf(dst, plane, y);
#pragma omp simd
    for (int x = 0; x < w; ++x) d[x] = op(s[x]);
    for (int x = w; x < run; ++x) d[x] = 1.0f / d[x];
  });
}

// dst plane i = stages(src plane i) over dst's region, the stages run block by
// block of a row: blockFn(s, d, n) writes d[0..n) from s[0..n) (s may be d)
// and may go through whole-block steps such as zo::ExpRow in place on d, the
// block staying in cache between steps. With reciprocalTail, as MapSamples.
template <class BlockFn>
void MapSampleBlocks(ZoImage& dst, const ZoImage& src, int64_t costPerSample, BlockFn blockFn,
                     bool reciprocalTail = false) {
  constexpr int kBlock = 512;
  const int w = dst.size.width;
  const int run = reciprocalTail ? ReciprocalRowFloats(dst) : w;
  ForEachPlaneRow(dst, costPerSample, [&](int plane, int64_t y) {
    const float* s = RowOf(src, plane, y);
    float* d = RowOf(dst, plane, y);
    for (int x0 = 0; x0 < w; x0 += kBlock) blockFn(s + x0, d + x0, w - x0 < kBlock ? w - x0 : kBlock);
    for (int x = w; x < run; ++x) d[x] = 1.0f / d[x];
  });
}

// As MapSamples (without reciprocalTail), for an op that cannot run on
// vectors, such as a search through a table per sample: the same pass, with no
// request for vectors that a compiler would have to report as refused.
template <class Op>
void MapSamplesOneAtATime(ZoImage& dst, const ZoImage& src, int64_t costPerSample, Op op) {
  MapSampleBlocks(dst, src, costPerSample, [&op](const float* s, float* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = op(s[i]);
  });
}

// d[i] = op(s[i]) for i < n, s may be d: one plain step of a block.
template <class Op>
inline void EachSample(const float* s, float* d, int n, Op op) {
#pragma omp simd
  for (int i = 0; i < n; ++i) d[i] = op(s[i]);
}

// dst plane i = op(a's plane for i, b's plane for i), sample by sample over
// dst's region (a one-plane operand serves every plane).
template <class Op>
void ZipSamples(ZoImage& dst, const ZoImage& a, const ZoImage& b, int64_t costPerSample, Op op) {
  const int w = dst.size.width;
  ForEachPlaneRow(dst, costPerSample, [&](int plane, int64_t y) {
    const float* pa = RowOf(a, PlaneFor(a, plane), y);
    const float* pb = RowOf(b, PlaneFor(b, plane), y);
    float* d = RowOf(dst, plane, y);
#pragma omp simd
    for (int x = 0; x < w; ++x) d[x] = op(pa[x], pb[x]);
  });
}

// x / c as the platform's divide-by-constant does it: a multiplication by the
// single-precision reciprocal, and no change at all when c is exactly zero
// (the primitive refuses that division and leaves the plane as it was).
struct DivideByConstant {
  explicit DivideByConstant(float c) : apply(c != 0.0f), reciprocal(apply ? 1.0f / c : 1.0f) {}
  float operator()(float x) const { return apply ? x * reciprocal : x; }
  bool apply;
  float reciprocal;
};

}  // namespace zo_tone
