// ippiAlphaCompC_32f_C1R: constant-alpha composition of two planes (the over
// composition), one pass over the rows through the library's row runner.
// See ipp_alpha.h for the formula and the refusals.
#include "platform/ipp/ipp_alpha.h"

#include <cstdint>

#include "platform/ipp/parallel.h"
#include "platform/ipp/plane_rows.h"

using namespace zo_ipp_internal;

extern "C" {

IppStatus ippiAlphaCompC_32f_C1R(const Ipp32f* pSrc1, int src1Step, Ipp32f alpha1, const Ipp32f* pSrc2, int src2Step,
                                 Ipp32f alpha2, Ipp32f* pDst, int dstStep, IppiSize roiSize, IppiAlphaType alphaType) {
  if (IppStatus st = CheckPlanes(roiSize, {{pSrc1, src1Step}, {pSrc2, src2Step}, {pDst, dstStep}})) return st;
  if (alphaType != ippAlphaOver) return ippStsNotSupportedModeErr;
  const Ipp32f k1 = alpha1;
  const Ipp32f k2 = (1.0f - alpha1) * alpha2;
  const int w = roiSize.width;
  zo::ForRanges(roiSize.height, w, [=](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y) {
      const Ipp32f* a = RowAt(pSrc1, src1Step, y);
      const Ipp32f* b = RowAt(pSrc2, src2Step, y);
      Ipp32f* d = RowAt(pDst, dstStep, y);
#pragma omp simd
      for (int x = 0; x < w; ++x) d[x] = a[x] * k1 + b[x] * k2;
    }
  });
  return ippStsNoErr;
}

}  // extern "C"
