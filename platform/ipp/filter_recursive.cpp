// The column recursion of the recursive (Young - van Vliet) Gaussian: a
// third-order causal pass down every column and an anti-causal pass back up,
// in place, vectors across neighbouring columns. Strips of columns are split
// over threads; every column is computed the same way whatever the split.
#include <algorithm>

#include "platform/ipp/filter_rows.h"
#include "platform/ipp/ipp_filter.h"
#include "platform/ipp/parallel.h"

namespace {

using namespace zo_ipp_internal;

IppStatus CheckRegion(const Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize, const Ipp32f* coefficients) {
  if (!pSrcDst || !coefficients) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (srcDstStep < roiSize.width * 4 || srcDstStep % 4) return ippStsStepErr;
  return ippStsNoErr;
}

// fn(x0, cols) over strips of 512 columns (each row of a strip read whole,
// 2 KB at a time) split over threads, rows samples in each column.
template <class Fn>
void ForStrips(int width, int64_t rows, const Fn& fn) {
  constexpr int64_t kStrip = 512;
  const int64_t strips = (width + kStrip - 1) / kStrip;
  zo::ForRanges(strips, kStrip * rows * 4, [&](int64_t s0, int64_t s1) {
    for (int64_t s = s0; s < s1; ++s) {
      const int64_t x0 = s * kStrip;
      fn(x0, static_cast<int>(std::min<int64_t>(kStrip, width - x0)));
    }
  });
}

// The steps every entry point shares: the region checks, then
// run(ops, column pointer, step in floats, cols, coefficients) over strips of
// `rows` rows each.
template <class Run>
IppStatus RecurseStrips(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize, const Ipp32f* coefficients, int64_t rows,
                        const Run& run) {
  if (IppStatus st = CheckRegion(pSrcDst, srcDstStep, roiSize, coefficients)) return st;
  const RecursionCoefficients c{coefficients[0], coefficients[1], coefficients[2], coefficients[3]};
  const FilterRowOps& ops = FilterRows();
  ForStrips(roiSize.width, rows, [&](int64_t x0, int cols) { run(ops, pSrcDst + x0, srcDstStep / 4, cols, c); });
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiFilterRecursiveColumns_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize,
                                              const Ipp32f coefficients[4]) {
  return RecurseStrips(pSrcDst, srcDstStep, roiSize, coefficients, roiSize.height,
                       [&](const FilterRowOps& ops, float* col, int64_t step, int cols, RecursionCoefficients c) {
                         ops.recurseColumns(col, step, roiSize.height, cols, c);
                       });
}

IppStatus ippiFilterRecursiveColumnsDown_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize, int firstRow,
                                                  int rowCount, const Ipp32f coefficients[4]) {
  if (IppStatus st = CheckRegion(pSrcDst, srcDstStep, roiSize, coefficients)) return st;
  if (firstRow < 0 || (firstRow > 0 && firstRow < 3) || rowCount < 0 || rowCount > roiSize.height - firstRow)
    return ippStsBadArgErr;
  return RecurseStrips(pSrcDst, srcDstStep, roiSize, coefficients, rowCount,
                       [&](const FilterRowOps& ops, float* col, int64_t step, int cols, RecursionCoefficients c) {
                         ops.recurseDown(col, step, firstRow, firstRow + rowCount, cols, c);
                       });
}

IppStatus ippiFilterRecursiveColumnsUp_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize,
                                                const Ipp32f coefficients[4]) {
  return RecurseStrips(pSrcDst, srcDstStep, roiSize, coefficients, roiSize.height,
                       [&](const FilterRowOps& ops, float* col, int64_t step, int cols, RecursionCoefficients c) {
                         ops.recurseUp(col, step, roiSize.height, cols, c);
                       });
}

}  // extern "C"
