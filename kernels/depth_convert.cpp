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
    int x = 0;
    for (; x < width16; x += 16) {
      Vec4f v[4];
      zo_vec::LoadUint8x16(p + x, v);
      StoreAligned(d + x, v[0] * s);
      StoreAligned(d + x + 4, v[1] * s);
      StoreAligned(d + x + 8, v[2] * s);
      StoreAligned(d + x + 12, v[3] * s);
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
    int x = 0;
    for (; x < width16; x += 16) {
      Vec4f v0, v1, v2, v3;
      zo_vec::LoadUint16x8(p + x, v0, v1);
      zo_vec::LoadUint16x8(p + x + 8, v2, v3);
      StoreAligned(d + x, v0 * s);
      StoreAligned(d + x + 4, v1 * s);
      StoreAligned(d + x + 8, v2 * s);
      StoreAligned(d + x + 12, v3 * s);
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
      zo_vec::Store16Bytes(d + x, bytes);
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
    int x = 0;
    for (; x < width16; x += 16) {
      const __m128i w0 = zo_vec::PackUint16(ScaledToInt32(p + x, s), ScaledToInt32(p + x + 4, s));
      const __m128i w1 = zo_vec::PackUint16(ScaledToInt32(p + x + 8, s), ScaledToInt32(p + x + 12, s));
      zo_vec::Store8Uint16(d + x, w0);
      zo_vec::Store8Uint16(d + x + 8, w1);
    }
    for (; x < width; x += 4) {
      const __m128i v = ScaledToInt32(p + x, s);
      zo_vec::StoreLow4Uint16(d + x, zo_vec::PackUint16(v, v));
    }
  }
}
