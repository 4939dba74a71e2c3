// Separable filtering of a float plane with two tap lists (rows, columns),
// the core of the Gaussians and of ippiFilterSeparable_32f_C1R.
//
// Output row y: the column sums of source rows y - rc .. y + rc over the
// columns the row filter needs (the region's, plus the rr columns beyond an
// in-memory side), the widened row completed by the border rule on the other
// sides, then the row sums. Rows are independent, so the rows are split over
// threads freely and a tile gives the same rows as the whole plane.
#include "platform/ipp/filter_separable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/ipp/filter_planes.h"
#include "platform/ipp/filter_rows.h"

namespace zo_ipp_internal {

int64_t SeparableScratchFloats(int64_t width, int rowRadius, int colRadius) {
  return width + 2 * int64_t{rowRadius} + 2 * (2 * int64_t{colRadius} + 1) + 32;
}

IppStatus FilterSeparable(const float* src, int64_t srcStep, float* dst, int64_t dstStep, int64_t width, int64_t height,
                          int border, const SeparableTaps& taps, float* given) {
  BorderRule rule;
  if (!ParseBorder(border, 0.0f, {kBaseReplicate}, &rule)) return ippStsBorderErr;
  const int rr = taps.rowRadius, rc = taps.colRadius;
  SourcePlane plane;
  std::unique_ptr<float[], zo::IppFreeRelease> copy;
  if (IppStatus st = PrepareSource(src, srcStep, dst, dstStep, width, height, rr, rc, rule, &plane, &copy)) return st;

  const FilterRowOps& ops = FilterRows();
  const int64_t left = rule.memLeft ? rr : 0;
  const int64_t span = width + left + (rule.memRight ? rr : 0);
  const int kc = 2 * rc + 1;
  return RunWithScratch(height, width * (2 * (rr + rc) + 2), SeparableScratchFloats(width, rr, rc), given,
                        [&](int64_t y0, int64_t y1, float* ext) {
                          // The row pointers follow the widened row, 16-byte aligned.
                          const float** rows =
                              reinterpret_cast<const float**>(ext + (width + 2 * int64_t{rr} + 3) / 4 * 4);
                          for (int64_t y = y0; y < y1; ++y) {
                            for (int j = 0; j < kc; ++j) rows[j] = plane.Row(y - rc + j) - left;
                            float* mid = ext + rr;
                            ops.convolveRows(rows, taps.col, rc, taps.colSymmetric, mid - left, span);
                            plane.FillSides(mid, rr, ext);
                            float* out = reinterpret_cast<float*>(reinterpret_cast<char*>(dst) + y * dstStep);
                            ops.convolveRow(ext, taps.row, rr, taps.rowSymmetric, out, width);
                          }
                        });
}

}  // namespace zo_ipp_internal

extern "C" IppStatus ippiFilterSeparable_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                                 IppiSize roiSize, const Ipp32f* pRowTaps, int rowRadius,
                                                 const Ipp32f* pColumnTaps, int columnRadius, IppiBorderType border) {
  using namespace zo_ipp_internal;
  if (!pSrc || !pDst || !pRowTaps || !pColumnTaps) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (rowRadius < 0 || columnRadius < 0) return ippStsBadArgErr;
  if (srcStep < roiSize.width * 4 || dstStep < roiSize.width * 4 || srcStep % 4 || dstStep % 4) return ippStsStepErr;
  auto symmetric = [](const float* w, int r) {
    for (int j = 0; j < r; ++j)
      if (!(w[j] == w[2 * r - j]) || std::signbit(w[j]) != std::signbit(w[2 * r - j])) return false;
    return true;
  };
  const SeparableTaps taps{pRowTaps,    rowRadius,    symmetric(pRowTaps, rowRadius),
                           pColumnTaps, columnRadius, symmetric(pColumnTaps, columnRadius)};
  return FilterSeparable(pSrc, srcStep, pDst, dstStep, roiSize.width, roiSize.height, border, taps, nullptr);
}
