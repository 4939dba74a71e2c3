// Neighbourhood filters of the primitives layer: the Gaussian (64-bit-size
// tile form and the bordered whole-plane form for 32-bit float, 16-bit and
// 8-bit planes), the box mean with its border modes, the maximum and minimum
// over a square window, and the recursive Gaussian's column recursion.
//
// Borders. A border type is a base mode in the low bits and in-memory flags
// for single sides: ippBorderInMemTop (0x10), ippBorderInMemBottom (0x20),
// ippBorderInMemLeft (0x40), ippBorderInMemRight (0x80); ippBorderInMem
// (0xF0) reads every side from the memory around the region. A side with its
// flag set reads the samples beyond the region's edge from memory (the caller
// guarantees they exist); the other sides use the base mode: replicate (the
// nearest edge sample), mirror (the region reflected about its edge sample,
// which is not repeated) or constant (the border value).
//
// Gaussian weights are the normalised sampled exp(-i^2 / (2 sigma^2)),
// i = -r..r, for a kernel size k = 2r + 1 of at least 3. The filters are
// separable (the column sums first, then the row sums) and every output row is
// computed the same way whichever call or tile produces it, so tiles of a
// plane give exactly the whole plane's result. Source and destination may be
// the same plane.
#pragma once

#include <cstdint>

#include "platform/ipp/ipp.h"

typedef unsigned long long Ipp64u;
typedef int64_t IppSizeL;

struct IppiSizeL {
  IppSizeL width;
  IppSizeL height;
};

enum IppDataType : int {
  ipp8u = 1,
  ipp16u = 5,
  ipp32f = 13,
};

// Border modes beyond ipp.h's constant (0) and replicate (1).
constexpr IppiBorderType ippBorderMirror = static_cast<IppiBorderType>(3);
// The constant border as the box filter's callers pass it.
constexpr IppiBorderType ippBorderConstValue = static_cast<IppiBorderType>(6);
constexpr IppiBorderType ippBorderInMemTop = static_cast<IppiBorderType>(0x10);
constexpr IppiBorderType ippBorderInMemBottom = static_cast<IppiBorderType>(0x20);
constexpr IppiBorderType ippBorderInMemLeft = static_cast<IppiBorderType>(0x40);
constexpr IppiBorderType ippBorderInMemRight = static_cast<IppiBorderType>(0x80);
constexpr IppiBorderType ippBorderInMem = static_cast<IppiBorderType>(0xF0);

// Opaque prepared Gaussian (weights, region, border), in a caller's block.
struct IppFilterGaussianSpec;

extern "C" {

// ---- Gaussian, 64-bit sizes (tiles of a plane) ------------------------------
// Kernel sizes below 3 or even are refused (ippStsSizeErr / ippStsBadArgErr),
// data types other than 32-bit float and channel counts other than 1 too.
IppStatus ippiFilterGaussianGetSpecSize_L(int kernelSize, IppDataType dataType, int numChannels, IppSizeL* pSpecSize,
                                          IppSizeL* pInitBufferSize);
// roiSize is the whole plane the tiles belong to; border is replicate.
IppStatus ippiFilterGaussianInit_L(IppiSizeL roiSize, int kernelSize, Ipp32f sigma, IppiBorderType borderType,
                                   IppDataType dataType, int numChannels, IppFilterGaussianSpec* pSpec,
                                   Ipp8u* pInitBuffer);
// Work buffer of one call over a region of up to maxRoiSize.
IppStatus ippiFilterGaussianGetBufferSize_L(IppiSizeL maxRoiSize, int kernelSize, IppDataType dataType,
                                            IppiBorderType borderType, int numChannels, IppSizeL* pBufferSize);
// Filters the region (a tile) with the border flags of the tile: replicate
// for the sides without an in-memory flag. A call runs on the calling thread
// when made from inside a parallel region, else it may split its rows.
IppStatus ippiFilterGaussian_32f_C1R_L(const Ipp32f* pSrc, IppSizeL srcStep, Ipp32f* pDst, IppSizeL dstStep,
                                       IppiSizeL roiSize, IppiBorderType border, const Ipp32f* pBorderValue,
                                       const IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer);

// ---- Gaussian, bordered, whole planes ------------------------------------------
IppStatus ippiFilterGaussianGetBufferSize(IppiSize maxRoiSize, Ipp32u kernelSize, IppDataType dataType, int numChannels,
                                          int* pSpecSize, int* pBufferSize);
// borderType: replicate (1) or in memory (0xF0), with or without side flags.
IppStatus ippiFilterGaussianInit(IppiSize roiSize, Ipp32u kernelSize, Ipp32f sigma, IppiBorderType borderType,
                                 IppDataType dataType, int numChannels, IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer);
// The integer forms round the filtered value to the nearest whole number
// (ties to even) and saturate it to the type's range.
IppStatus ippiFilterGaussianBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                           Ipp32f borderValue, IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer);
IppStatus ippiFilterGaussianBorder_16u_C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize,
                                           Ipp16u borderValue, IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer);
IppStatus ippiFilterGaussianBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                          Ipp8u borderValue, IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer);

// ---- separable kernel ------------------------------------------------------------
// dst = src filtered down the columns with the 2 columnRadius + 1 column taps
// and then along the rows with the 2 rowRadius + 1 row taps (tap j weighs the
// sample j - radius away); borders replicate (1) or in memory (0xF0 or side
// flags). Work memory is the call's own; src may be dst.
IppStatus ippiFilterSeparable_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                      const Ipp32f* pRowTaps, int rowRadius, const Ipp32f* pColumnTaps,
                                      int columnRadius, IppiBorderType border);

// ---- box mean ------------------------------------------------------------------
// Every destination sample becomes the mean of the maskSize window centred on
// it (odd sizes, at least 1). Borders: replicate (1), mirror (3), constant
// (0 or 6, *borderValue), in memory (0xF0 or side flags). The cost per sample
// does not grow with the window (windows wider than 21 samples take a
// constant-cost block method). The rows the filter works on are its own
// memory; pBuffer (of the size asked) only has to be given.
IppStatus ippiFilterBoxBorderGetBufferSize(IppiSize roiSize, IppiSize maskSize, IppDataType dataType, int numChannels,
                                           int* pBufferSize);
IppStatus ippiFilterBoxBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                      IppiSize maskSize, IppiBorderType border, const Ipp32f* pBorderValue,
                                      Ipp8u* pBuffer);

// ---- maximum and minimum over a square -------------------------------------------
// Every destination sample becomes the maximum (minimum) of the
// (2 radius + 1)^2 window centred on it; a NaN in the window gives NaN. With
// replicate (1) the window holds only the positions inside the region; with
// in-memory borders (0xF0 or side flags) it reads the memory around it. The
// cost per sample does not depend on the radius. Work memory is the call's own.
IppStatus ippiFilterMaxSquare_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                      int radius, IppiBorderType border);
IppStatus ippiFilterMinSquare_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                      int radius, IppiBorderType border);

// ---- recursive Gaussian ------------------------------------------------------------
// Runs w[n] = b x[n] - (a1 w[n-1] + a2 w[n-2] + a3 w[n-3]) down every column
// of the region and then the same recursion back up, in place; before the
// first and after the last row the recursion starts from the edge sample's
// steady state. coefficients = {b, a1, a2, a3}.
IppStatus ippiFilterRecursiveColumns_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize,
                                              const Ipp32f coefficients[4]);
// The same two passes apart, so that a caller can run the pass down on rows
// as they are made: the pass down on rows [firstRow, firstRow + rowCount) of
// the region (firstRow 0, or at least 3 with the rows above holding the pass's
// results), and the pass back up over the whole region. Down over every row
// and then up equals ippiFilterRecursiveColumns_32f_C1IR, bit for bit.
IppStatus ippiFilterRecursiveColumnsDown_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize, int firstRow,
                                                  int rowCount, const Ipp32f coefficients[4]);
IppStatus ippiFilterRecursiveColumnsUp_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize,
                                                const Ipp32f coefficients[4]);

}  // extern "C"
