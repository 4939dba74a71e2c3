// The separable filter core that the Gaussian and the kernel filter share.
// Internal to platform/ipp.
#pragma once

#include <cstdint>

#include "platform/ipp/ipp.h"

namespace zo_ipp_internal {

struct SeparableTaps {
  const float* row;  // 2 rowRadius + 1 taps along each row
  int rowRadius;
  bool rowSymmetric;
  const float* col;  // 2 colRadius + 1 taps down each column
  int colRadius;
  bool colSymmetric;
};

// Floats of scratch one thread needs for rows of `width` samples.
int64_t SeparableScratchFloats(int64_t width, int rowRadius, int colRadius);

// dst = the column sums of src (border rows by the border type) and then the
// row sums of each widened result row. `given` (may be null) holds the
// calling thread's scratch; other threads get theirs per call. Source and
// destination may overlap.
IppStatus FilterSeparable(const float* src, int64_t srcStep, float* dst, int64_t dstStep, int64_t width, int64_t height,
                          int border, const SeparableTaps& taps, float* given);

}  // namespace zo_ipp_internal
