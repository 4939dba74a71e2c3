// The column recursion of the recursive (Young - van Vliet) Gaussian: a
// third-order causal pass down every column and an anti-causal pass back up,
// in place, vectors across neighbouring columns. Strips of columns are split
// over threads; every column is computed the same way whatever the split.
#include "platform/ipp/filter_rows.h"
#include "platform/ipp/ipp_filter.h"
#include "platform/ipp/parallel.h"

extern "C" IppStatus ippiFilterRecursiveColumns_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize,
                                                         const Ipp32f coefficients[4]) {
  using namespace zo_ipp_internal;
  if (!pSrcDst || !coefficients) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (srcDstStep < roiSize.width * 4 || srcDstStep % 4) return ippStsStepErr;
  const RecursionCoefficients c{coefficients[0], coefficients[1], coefficients[2], coefficients[3]};
  const FilterRowOps& ops = FilterRows();
  // Strips of 512 columns, each row of a strip read whole (2 KB at a time),
  // split over threads.
  constexpr int64_t kStrip = 512;
  const int64_t strips = (roiSize.width + kStrip - 1) / kStrip;
  const int64_t stepFloats = srcDstStep / 4;
  zo::ForRanges(strips, kStrip * roiSize.height * 4, [&](int64_t s0, int64_t s1) {
    for (int64_t s = s0; s < s1; ++s) {
      const int64_t x0 = s * kStrip;
      const int cols = static_cast<int>(std::min<int64_t>(kStrip, roiSize.width - x0));
      ops.recurseColumns(pSrcDst + x0, stepFloats, roiSize.height, cols, c);
    }
  });
  return ippStsNoErr;
}
