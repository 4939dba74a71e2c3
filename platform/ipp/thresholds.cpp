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

#include "platform/ipp/plane_rows.h"

using namespace zo_ipp_internal;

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
  return MapPlane(pSrc, srcStep, pDst, dstStep, roiSize,
                  [threshold](Ipp32f v) { return v > threshold ? threshold : v; });
}

IppStatus ippiThreshold_LT_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                   Ipp32f threshold) {
  return MapPlane(pSrc, srcStep, pDst, dstStep, roiSize,
                  [threshold](Ipp32f v) { return v < threshold ? threshold : v; });
}

}  // extern "C"
