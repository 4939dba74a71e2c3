// Performance primitives the image library runs on: aligned image allocation,
// whole-plane copies, arithmetic, mathematics, thresholds, statistics,
// geometry (transpose, border replication, bilinear resize) and colour
// (3x4 twist, RGB <-> CIE L*a*b*, planar <-> interleaved copies).
//
// Every image call takes a region (IppiSize) and row steps in bytes. A call
// returns ippStsNoErr (0) on success; a refusal returns a non-zero status and
// leaves its destination exactly as it was.
#pragma once

#include <cstdint>

typedef unsigned char Ipp8u;
typedef unsigned short Ipp16u;
typedef signed short Ipp16s;
typedef signed int Ipp32s;
typedef unsigned int Ipp32u;
typedef float Ipp32f;
typedef double Ipp64f;

typedef int IppStatus;

struct IppiSize {
  int width;
  int height;
};

struct IppiPoint {
  int x;
  int y;
};

enum : int {
  ippStsNoErr = 0,
  ippStsSizeErr = -6,
  ippStsBadArgErr = -5,
  ippStsNullPtrErr = -8,
  ippStsNoMemErr = -9,
  ippStsDivByZeroErr = -10,
  ippStsThresholdErr = -11,
  ippStsStepErr = -14,
  ippStsInterpolationErr = -22,
  ippStsBorderErr = -225,
  ippStsNotSupportedModeErr = -9999,
};

enum IppiInterpolationType : int {
  ippNearest = 1,
  ippLinear = 2,
};

enum IppiBorderType : int {
  ippBorderConst = 0,
  ippBorderRepl = 1,
};

// Opaque spec of a prepared bilinear resize (lives in an ippsMalloc_8u buffer).
struct IppiResizeSpec_32f;

extern "C" {

// ---- start-up and memory ---------------------------------------------------
IppStatus ippInit(void);

// A 64-byte-aligned block of widthPixels x heightPixels floats whose rows are
// 4 x widthPixels bytes rounded up to a multiple of 64 (*pStepBytes). No block
// (null) for a width or height of 0 or less, or when step x height exceeds
// 2^31 - 1 bytes.
Ipp32f* ippiMalloc_32f_C1(int widthPixels, int heightPixels, int* pStepBytes);
// The same for pixel triples: rows of 12 x widthPixels bytes rounded up to 64.
Ipp32f* ippiMalloc_32f_C3(int widthPixels, int heightPixels, int* pStepBytes);
void ippiFree(void* ptr);

// 64-byte-aligned raw blocks; null for a length of 0 or less.
void* ippMalloc(int length);
void ippFree(void* ptr);
Ipp8u* ippsMalloc_8u(int len);
void ippsFree(void* ptr);

IppStatus ippsSet_8u(Ipp8u val, Ipp8u* pDst, int len);
// pSrcDst[i] = val / pSrcDst[i]
IppStatus ippsDivCRev_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len);

// ---- copies ----------------------------------------------------------------
IppStatus ippiCopy_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);

// ---- arithmetic with a constant ---------------------------------------------
IppStatus ippiAddC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiSubC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiMulC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst, int dstStep, IppiSize roiSize);
// Multiplies by the single-precision reciprocal of value; value 0 is refused.
IppStatus ippiDivC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiAddC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiSubC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiMulC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiDivC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);

// ---- arithmetic of two images ------------------------------------------------
// Sub gives pSrc2 - pSrc1 and Div gives pSrc2 / pSrc1 (second operand first).
IppStatus ippiAdd_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiSub_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiMul_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiDiv_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst, int dstStep, IppiSize roiSize);
// In place: pSrcDst = pSrcDst op pSrc.
IppStatus ippiAdd_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiSub_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiMul_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiDiv_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);

// ---- mathematics -------------------------------------------------------------
IppStatus ippiSqrt_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiSqrt_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiExp_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiLn_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiLn_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiAbs_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiAbs_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);

// ---- statistics -------------------------------------------------------------
IppStatus ippiMin_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMin);
IppStatus ippiMax_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMax);

// ---- thresholds (strict comparisons) ------------------------------------------
IppStatus ippiThreshold_LTValGTVal_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                           Ipp32f thresholdLT, Ipp32f valueLT, Ipp32f thresholdGT, Ipp32f valueGT);
IppStatus ippiThreshold_LTValGTVal_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp32f thresholdLT,
                                            Ipp32f valueLT, Ipp32f thresholdGT, Ipp32f valueGT);
IppStatus ippiThreshold_GT_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                   Ipp32f threshold);
IppStatus ippiThreshold_LT_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                   Ipp32f threshold);

// ---- geometry ------------------------------------------------------------------
// pDst(x, y) = pSrc(y, x); srcRoi is the source's size.
IppStatus ippiTranspose_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize srcRoi);
IppStatus ippiCopyReplicateBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize srcRoiSize, Ipp32f* pDst,
                                          int dstStep, IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth);
IppStatus ippiCopyReplicateBorder_32f_C1IR(const Ipp32f* pSrc, int srcDstStep, IppiSize srcRoiSize,
                                           IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth);

IppStatus ippiResizeGetSize_32f(IppiSize srcSize, IppiSize dstSize, IppiInterpolationType interpolation,
                                Ipp32u antialiasing, int* pSpecSize, int* pInitBufSize);
IppStatus ippiResizeLinearInit_32f(IppiSize srcSize, IppiSize dstSize, IppiResizeSpec_32f* pSpec);
IppStatus ippiResizeGetBufferSize_8u(const IppiResizeSpec_32f* pSpec, IppiSize dstSize, Ipp32u numChannels,
                                     int* pBufSize);
IppStatus ippiResizeLinear_32f_C1R(const Ipp32f* pSrc, Ipp32s srcStep, Ipp32f* pDst, Ipp32s dstStep,
                                   IppiPoint dstOffset, IppiSize dstSize, IppiBorderType border,
                                   const Ipp32f* pBorderValue, const IppiResizeSpec_32f* pSpec, Ipp8u* pBuffer);

// ---- colour --------------------------------------------------------------------
IppStatus ippiCopy_32f_P3C3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiCopy_32f_C3P3R(const Ipp32f* pSrc, int srcStep, Ipp32f* const pDst[3], int dstStep, IppiSize roiSize);
// out_k = t[k][0] in_0 + t[k][1] in_1 + t[k][2] in_2 + t[k][3]; source and destination may be the same planes.
IppStatus ippiColorTwist_32f_P3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* const pDst[3], int dstStep,
                                 IppiSize roiSize, const Ipp32f twist[3][4]);
// Linear RGB (0..1, D65) <-> CIE L*a*b* pixel triples; may run in place.
IppStatus ippiRGBToLab_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiLabToRGB_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);

}  // extern "C"
#include "platform/ipp/ipp_depth.h"
#include "platform/ipp/ipp_filter.h"
#include "platform/ipp/ipp_alpha.h"
