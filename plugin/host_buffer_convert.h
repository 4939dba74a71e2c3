// Whole host sample buffers with one or three interleaved samples a pixel
// (8-bit, 16-bit or 32-bit float, as PS_Database describes them) into the
// float planes of a ZoImage and back.
//
//  - Pre: the host input (inData, inRowBytes) into an image of the host's
//    plane count: 8-bit v -> v / 255, 16-bit v -> v / 32768, float unchanged.
//  - Post: an image into the host output (outData, outRowBytes), after an
//    optional YCbCr -> RGB twist and an optional blend over `source`,
//    clamp(effect) x opacity + source x (1 - opacity) (source keeps the scaled
//    samples); 8-bit out as 255 x clamped to [0, 1] rounded to nearest,
//    16-bit out as 32768 x saturated to 0..65535, rounded to nearest for one
//    plane but toward zero for three planes, float unchanged. `effect` is
//    changed by the twist and the blend only (the 16-bit scaling is part of
//    the conversion).
//
// Both cut the image into 4 bands (1 below 200 rows) worked on by a fixed team
// of threads, and every band into strips of 10 rows, so the one-channel
// temporaries of the 8-bit and 16-bit three-plane paths hold 10 rows each.
//
// Refused before either buffer is touched (std::invalid_argument through the
// refusal helper): a depth kind other than 0, 1 and 2; a channel count other
// than 1 or 3 or one that differs from the image's planes; a null host buffer;
// host rows too short for the image's width or not aligned to whole samples;
// a blend source of another size or plane count; the YCbCr twist of one
// plane. Every temporary is made before any sample is written, so a failed
// allocation throws NO_MEMORY_ERROR with the image, `source` and the host
// buffer as they were and nothing leaked.
#pragma once

#include "clustering/ps_database.h"
#include "image/zo_image.h"

// ---- one-call wrappers over the primitives (steps in bytes) ----

// dst = src / 255.
IppStatus IppiConvert(const unsigned char* src, int srcStep, float* dst, int dstStep, IppiSize roi);
// Exact widening, no scaling.
IppStatus IppiConvert(const unsigned short* src, int srcStep, float* dst, int dstStep, IppiSize roi);
IppStatus IppiConvert(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi);
// Clamped to [0, 1], times 255, rounded to nearest; the rounding mode is not used.
IppStatus IppiConvert(const float* src, int srcStep, unsigned char* dst, int dstStep, IppiSize roi, IppRoundMode);
// Saturated to 0..65535, rounded by roundMode (0 toward zero, 1 to nearest), no scaling.
IppStatus IppiConvert(const float* src, int srcStep, unsigned short* dst, int dstStep, IppiSize roi,
                      IppRoundMode roundMode);
IppStatus IppiConvert(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi, IppRoundMode);

IppStatus IppiCopyC3P3(unsigned char* src, int srcStep, unsigned char** dst, int dstStep, IppiSize roi);
IppStatus IppiCopyC3P3(unsigned short* src, int srcStep, unsigned short** dst, int dstStep, IppiSize roi);
IppStatus IppiCopyC3P3(float* src, int srcStep, float** dst, int dstStep, IppiSize roi);
IppStatus IppiCopyP3C3(const unsigned char* const* src, int srcStep, unsigned char* dst, int dstStep, IppiSize roi);
IppStatus IppiCopyP3C3(const unsigned short* const* src, int srcStep, unsigned short* dst, int dstStep,
                       IppiSize roi);
IppStatus IppiCopyP3C3(const float* const* src, int srcStep, float* dst, int dstStep, IppiSize roi);

// Blocks of width x height samples; the row step in bytes goes to *step. Released with ippiFree.
unsigned char* IppiMalloc8(int width, int height, int* step);
unsigned short* IppiMalloc16(int width, int height, int* step);
float* IppiMalloc32(int width, int height, int* step);

// ---- strip converters ----
// Host samples at src (rows srcStep bytes apart) into the planes of `image`
// (1 or 3), or the planes into host samples at dst, over the image's size.
// The 8-bit and 16-bit three-plane paths go through tmp[0..2] (nTmp buffers
// of tmpStep bytes a row); the float paths and one plane use no temporary.
void FromPS8(ZoImage& image, void** tmp, int tmpStep, void* src, int srcStep, int nTmp);
void FromPS16(ZoImage& image, void** tmp, int tmpStep, void* src, int srcStep, int nTmp);
void FromPS32(ZoImage& image, void** tmp, int tmpStep, void* src, int srcStep, int nTmp);
void ToPS8(ZoImage& image, void** tmp, int tmpStep, void* dst, int dstStep, int nTmp);
void ToPS16(ZoImage& image, void** tmp, int tmpStep, void* dst, int dstStep, int nTmp);
void ToPS32(ZoImage& image, void** tmp, int tmpStep, void* dst, int dstStep, int nTmp);

// ---- whole buffers ----
// `image` is allocated with the host's size and plane count (a view will do);
// the bool is not read.
void Pre(ZoImage&& image, bool, PS_Database& db);
void Post(ZoImage&& effect, ZoImage&& source, float opacity, bool yuvToRgb, PS_Database& db, bool blend);
