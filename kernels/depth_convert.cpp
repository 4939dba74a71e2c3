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

// d[0..15] = v * scale, as four aligned stores.
inline void StoreScaled16(float* d, const Vec4f (&v)[4], const Vec4f& scale) {
  StoreAligned(d, v[0] * scale);
  StoreAligned(d + 4, v[1] * scale);
  StoreAligned(d + 8, v[2] * scale);
  StoreAligned(d + 12, v[3] * scale);
}

inline __m128i ScaledToInt32(const float* p, const Vec4f& scale) {
  return zo_vec::RoundToInt32(zo_vec::Load(p) * scale);
}

// The row loop all four conversions share: rows in parallel, each row through
// sixteens(d + x, s + x) up to WholeSixteens(width), then fours(d + x, s + x)
// until the group start reaches width.
template <class Dst, class Src, class Sixteens, class Fours>
inline void ConvertRows(Dst* dst, const Src* src, int height, int width, int dstStride, int srcStride,
                        Sixteens sixteens, Fours fours) {
  const int width16 = WholeSixteens(width);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    Dst* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    const Src* p = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    int x = 0;
    for (; x < width16; x += 16) sixteens(d + x, p + x);
    for (; x < width; x += 4) fours(d + x, p + x);
  }
}

}  // namespace

void ConvertFromUint8Zo(float* dst, const uint8_t* src, int height, int width, int dstStride, int srcStride,
                        float scale) {
  const Vec4f s(scale);
  ConvertRows(
      dst, src, height, width, dstStride, srcStride,
      [s](float* d, const uint8_t* p) {
        Vec4f v[4];
        zo_vec::LoadUint8x16(p, v);
        StoreScaled16(d, v, s);
      },
      [s](float* d, const uint8_t* p) { StoreAligned(d, zo_vec::LoadUint8x4(p) * s); });
}

void ConvertFromUint16Zo(float* dst, const uint16_t* src, int height, int width, int dstStride, int srcStride,
                         float scale) {
  const Vec4f s(scale);
  ConvertRows(
      dst, src, height, width, dstStride, srcStride,
      [s](float* d, const uint16_t* p) {
        Vec4f v[4];
        zo_vec::LoadUint16x8(p, v[0], v[1]);
        zo_vec::LoadUint16x8(p + 8, v[2], v[3]);
        StoreScaled16(d, v, s);
      },
      [s](float* d, const uint16_t* p) { StoreAligned(d, zo_vec::LoadUint16x4(p) * s); });
}

void ConvertToUint8Zo(uint8_t* dst, const float* src, int height, int width, int dstStride, int srcStride,
                      float scale) {
  const Vec4f s(scale);
  ConvertRows(
      dst, src, height, width, dstStride, srcStride,
      [s](uint8_t* d, const float* p) {
        zo_vec::Store16Bytes(d, zo_vec::PackUint8(ScaledToInt32(p, s), ScaledToInt32(p + 4, s),
                                                  ScaledToInt32(p + 8, s), ScaledToInt32(p + 12, s)));
      },
      [s](uint8_t* d, const float* p) {
        const __m128i v = ScaledToInt32(p, s);
        zo_vec::StoreLow4Bytes(d, zo_vec::PackUint8(v, v, v, v));
      });
}

void ConvertToUint16Zo(uint16_t* dst, const float* src, int height, int width, int dstStride, int srcStride,
                       float scale) {
  const Vec4f s(scale);
  ConvertRows(
      dst, src, height, width, dstStride, srcStride,
      [s](uint16_t* d, const float* p) {
        const __m128i w0 = zo_vec::PackUint16(ScaledToInt32(p, s), ScaledToInt32(p + 4, s));
        const __m128i w1 = zo_vec::PackUint16(ScaledToInt32(p + 8, s), ScaledToInt32(p + 12, s));
        zo_vec::Store8Uint16(d, w0);
        zo_vec::Store8Uint16(d + 8, w1);
      },
      [s](uint16_t* d, const float* p) {
        const __m128i v = ScaledToInt32(p, s);
        zo_vec::StoreLow4Uint16(d, zo_vec::PackUint16(v, v));
      });
}
