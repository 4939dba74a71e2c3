// Depth conversions: 8-bit / 16-bit sample planes <-> float planes.
//
// Each row goes 16 samples per step up to the last multiple of 16 not above
// width, then in groups of 4 until the group start reaches width.
#include "kernels/depth_convert.h"

#include <cstddef>

#include "kernels/vec4f.h"

namespace {

using zo_vec::StoreAligned;

// The largest multiple of 16 not above width (0 for an empty row).
inline int WholeSixteens(int width) { return width > 0 ? width / 16 * 16 : 0; }

inline __m128i ScaledToInt32(const float* p, const Vec4f& scale) {
  return zo_vec::RoundToInt32(zo_vec::Load(p) * scale);
}

}  // namespace

void ConvertFromUint8Zo(float* dst, const uint8_t* src, int height, int width, int dstStride, int srcStride,
                        float scale) {
  const Vec4f s(scale);
  const int width16 = WholeSixteens(width);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    float* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    const uint8_t* p = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x < width16; x += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
      const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
      const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
      StoreAligned(d + x, Vec4f(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero))) * s);
      StoreAligned(d + x + 4, Vec4f(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero))) * s);
      StoreAligned(d + x + 8, Vec4f(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero))) * s);
      StoreAligned(d + x + 12, Vec4f(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))) * s);
    }
    for (; x < width; x += 4) StoreAligned(d + x, zo_vec::LoadUint8x4(p + x) * s);
  }
}

void ConvertFromUint16Zo(float* dst, const uint16_t* src, int height, int width, int dstStride, int srcStride,
                         float scale) {
  const Vec4f s(scale);
  const int width16 = WholeSixteens(width);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    float* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    const uint16_t* p = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x < width16; x += 16) {
      const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
      const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + 8));
      StoreAligned(d + x, Vec4f(_mm_cvtepi32_ps(_mm_unpacklo_epi16(w0, zero))) * s);
      StoreAligned(d + x + 4, Vec4f(_mm_cvtepi32_ps(_mm_unpackhi_epi16(w0, zero))) * s);
      StoreAligned(d + x + 8, Vec4f(_mm_cvtepi32_ps(_mm_unpacklo_epi16(w1, zero))) * s);
      StoreAligned(d + x + 12, Vec4f(_mm_cvtepi32_ps(_mm_unpackhi_epi16(w1, zero))) * s);
    }
    for (; x < width; x += 4) StoreAligned(d + x, zo_vec::LoadUint16x4(p + x) * s);
  }
}

void ConvertToUint8Zo(uint8_t* dst, const float* src, int height, int width, int dstStride, int srcStride,
                      float scale) {
  const Vec4f s(scale);
  const int width16 = WholeSixteens(width);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    const float* p = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    int x = 0;
    for (; x < width16; x += 16) {
      const __m128i bytes = zo_vec::PackUint8(ScaledToInt32(p + x, s), ScaledToInt32(p + x + 4, s),
                                              ScaledToInt32(p + x + 8, s), ScaledToInt32(p + x + 12, s));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), bytes);
    }
    for (; x < width; x += 4) {
      const __m128i v = ScaledToInt32(p + x, s);
      zo_vec::StoreLow4Bytes(d + x, zo_vec::PackUint8(v, v, v, v));
    }
  }
}

void ConvertToUint16Zo(uint16_t* dst, const float* src, int height, int width, int dstStride, int srcStride,
                       float scale) {
  const Vec4f s(scale);
  const int width16 = WholeSixteens(width);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    uint16_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    const float* p = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    using zo_vec::SaturateToUint16Range;
    int x = 0;
    for (; x < width16; x += 16) {
      const __m128i w0 = zo_vec::PackUint16(SaturateToUint16Range(ScaledToInt32(p + x, s)),
                                            SaturateToUint16Range(ScaledToInt32(p + x + 4, s)));
      const __m128i w1 = zo_vec::PackUint16(SaturateToUint16Range(ScaledToInt32(p + x + 8, s)),
                                            SaturateToUint16Range(ScaledToInt32(p + x + 12, s)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), w0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 8), w1);
    }
    for (; x < width; x += 4) {
      const __m128i v = SaturateToUint16Range(ScaledToInt32(p + x, s));
      zo_vec::StoreLow4Uint16(d + x, zo_vec::PackUint16(v, v));
    }
  }
}
