// Depth primitives: 8-bit and 16-bit unsigned sample planes <-> float planes,
// with and without scaling, interleaved 8-bit / 16-bit triples <-> three
// planes, and the aligned allocators of 8-bit and 16-bit planes.
//
//  - ippiConvert_8u32f_C1R / ippiConvert_16u32f_C1R: exact widening.
//  - ippiConvert_32f8u_C1R / ippiConvert_32f16u_C1R: saturation to 0..255 or
//    0..65535, then rounding by the mode: ippRndZero toward zero, ippRndNear
//    to nearest with ties to even. NaN gives 0.
//  - ippiScale_8u32f_C1R: dst = vMin + src * (vMax - vMin) / 255, evaluated
//    in double precision and rounded once (the range 0..1 gives the correctly
//    rounded src / 255).
//  - ippiScaleC_16u32f_C1R: dst = src * mVal + aVal, evaluated in double
//    precision and rounded once (mVal 2^-15 gives src / 32768 exactly).
//  - ippiScaleC_32f16u_C1R: src x mVal + aVal in single precision (mVal and
//    aVal taken as floats; product, then sum), then saturated and rounded
//    as ippiConvert_32f16u_C1R does; mVal 32768 gives the samples of a
//    plane multiplied by 32768 and then converted.
//  - ippiScale_32f8u_C1R: src clamped to [vMin, vMax] (NaN to vMin), then
//    (src - vMin) * 255 / (vMax - vMin) rounded to nearest, ties to even.
//    The scaling calls refuse a range that is not finite with vMin < vMax.
//  - ippiCopy_8u_C3P3R / ippiCopy_16u_C3P3R split pixel triples into three
//    planes that share one row step; ippiCopy_8u_P3C3R / ippiCopy_16u_P3C3R
//    interleave them back.
//  - ippiMalloc_8u_C1 / ippiMalloc_16u_C1: 64-byte-aligned blocks whose rows
//    are width x 1 or 2 bytes rounded up to a multiple of 64 (*pStepBytes);
//    null for a width or height of 0 or less or more than 2^31 - 1 bytes in
//    all. Released with ippiFree; counted by the test hooks of ipp_testing.h.
//
// Row steps are in bytes; a 16-bit plane's step and address must be even and
// a float plane's a multiple of 4. A refused call (null pointer, empty
// region, short or misaligned step, unknown rounding mode, bad range) leaves
// its destination unchanged.
#pragma once

#include "platform/ipp/ipp.h"

enum IppRoundMode : int {
  ippRndZero = 0,
  ippRndNear = 1,
};

enum : int {
  ippStsScaleRangeErr = -13,
  ippStsRoundModeNotSupportedErr = -213,
};

extern "C" {

Ipp8u* ippiMalloc_8u_C1(int widthPixels, int heightPixels, int* pStepBytes);
Ipp16u* ippiMalloc_16u_C1(int widthPixels, int heightPixels, int* pStepBytes);

IppStatus ippiConvert_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiConvert_16u32f_C1R(const Ipp16u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiConvert_32f8u_C1R(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                IppRoundMode roundMode);
IppStatus ippiConvert_32f16u_C1R(const Ipp32f* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize,
                                 IppRoundMode roundMode);

IppStatus ippiScale_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize, Ipp32f vMin,
                              Ipp32f vMax);
IppStatus ippiScaleC_16u32f_C1R(const Ipp16u* pSrc, int srcStep, Ipp64f mVal, Ipp64f aVal, Ipp32f* pDst, int dstStep,
                                IppiSize roiSize);
IppStatus ippiScaleC_32f16u_C1R(const Ipp32f* pSrc, int srcStep, Ipp64f mVal, Ipp64f aVal, Ipp16u* pDst, int dstStep,
                                IppiSize roiSize, IppRoundMode roundMode);
IppStatus ippiScale_32f8u_C1R(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize, Ipp32f vMin,
                              Ipp32f vMax);

IppStatus ippiCopy_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* const pDst[3], int dstStep, IppiSize roiSize);
IppStatus ippiCopy_16u_C3P3R(const Ipp16u* pSrc, int srcStep, Ipp16u* const pDst[3], int dstStep, IppiSize roiSize);
IppStatus ippiCopy_8u_P3C3R(const Ipp8u* const pSrc[3], int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiCopy_16u_P3C3R(const Ipp16u* const pSrc[3], int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize);

}  // extern "C"
