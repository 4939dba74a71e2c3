// Depth conversions between float planes and 8-bit or 16-bit sample planes.
//
// Each takes the destination, the source, height, width, the destination's
// stride and the source's stride (each counted in elements of its own buffer)
// and a scale:
//   into float:  dst = float(src) * scale        (one rounding)
//   out of float: dst = saturate(round_even(src * scale)), where NaN, infinity
//                 and |v| >= 2^31 count as -2^31 and so give 0.
// Rows run in parallel; every row is processed in whole groups of 4 samples
// (roundup(width, 4) elements of every row are read and written), float
// destination rows must start on 16-byte boundaries.
//
// With the scales 1/255 (0x3B808081) and 255, or 1/32768 and 32768, every 8-bit
// and 16-bit value survives a round trip unchanged.
#pragma once

#include <cstdint>

void ConvertFromUint8Zo(float* dst, const uint8_t* src, int height, int width, int dstStride, int srcStride,
                        float scale);
void ConvertFromUint16Zo(float* dst, const uint16_t* src, int height, int width, int dstStride, int srcStride,
                         float scale);
void ConvertToUint8Zo(uint8_t* dst, const float* src, int height, int width, int dstStride, int srcStride,
                      float scale);
void ConvertToUint16Zo(uint16_t* dst, const float* src, int height, int width, int dstStride, int srcStride,
                       float scale);
