// Constant-alpha composition of two float planes.
//
// ippiAlphaCompC_32f_C1R composes pSrc1 (alpha1) over pSrc2 (alpha2) into
// pDst. For the over composition (ippAlphaOver) each sample is
//   dst = src1 * alpha1 + src2 * k2,  k2 = (1 - alpha1) * alpha2
// with k2 formed once per call in single precision and no fused
// multiply-add, so with alpha2 = 1 the result is
// alpha1 * src1 + (1 - alpha1) * src2, the same bits at any thread count.
// Nothing is clamped; NaN and infinities propagate as IEEE arithmetic does.
//
// Planes are given by their first sample and a row step in bytes; the
// destination may be either source (same first sample and step). Refusals
// leave the destination untouched: null pointer ippStsNullPtrErr; width or
// height <= 0 ippStsSizeErr; a step that is not a whole number of samples or
// is shorter than a row ippStsStepErr; a plane pointer not aligned to a float
// ippStsBadArgErr; an alpha type other than ippAlphaOver
// ippStsNotSupportedModeErr.
#pragma once

#include "platform/ipp/ipp.h"

enum IppiAlphaType : int {
  ippAlphaOver = 0,
};

extern "C" {

IppStatus ippiAlphaCompC_32f_C1R(const Ipp32f* pSrc1, int src1Step, Ipp32f alpha1, const Ipp32f* pSrc2, int src2Step,
                                 Ipp32f alpha2, Ipp32f* pDst, int dstStep, IppiSize roiSize, IppiAlphaType alphaType);

}  // extern "C"
