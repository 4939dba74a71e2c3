// Channel kernels: weighted sums of r, g and b, luma output and L* extraction,
// four samples per step over rows in parallel.
#include "kernels/channel_kernels.h"

#include <cstddef>
#include <cstdint>

#include "kernels/vec4f.h"
#include "platform/ipp/parallel.h"

namespace {

// L* costs about as much per sample as this many samples of the cheapest
// per-sample operation (the runner's unit of work).
constexpr int64_t kLStarWorkPerSample = 32;

using zo_vec::Load;
using zo_vec::StoreAligned;

// (wr*r + wg*g) + wb*b over every group of every row.
void WeightedSum(float* dst, const float* r, const float* g, const float* b, int height, int width, int stride,
                 float wr, float wg, float wb) {
  const Vec4f vr(wr), vg(wg), vb(wb);
  zo::ForEach(height, 4 * int64_t{width}, [&](int64_t y) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; x += 4) {
      const std::ptrdiff_t i = row + x;
      StoreAligned(dst + i, (Load(r + i) * vr + Load(g + i) * vg) + Load(b + i) * vb);
    }
  });
}

// sRGB transfer decoding: c/12.92 below 0.04045 (strict), else
// ((c + 0.055)/1.055)^2.4. The power is evaluated for every lane and each lane
// then takes its segment.
inline Vec4f DecodeSrgb(const Vec4f& c) {
  const Vec4f linear = c * Vec4f(0.07739938f);
  const Vec4f power = xsimd::pow((c + Vec4f(0.055f)) * Vec4f(0.94786727f), Vec4f(2.4f));
  return xsimd::select(c < Vec4f(0.04045f), linear, power);
}

}  // namespace

void ConvertColorToGrayZo(float* dst, float* r, float* g, float* b, int height, int width, int stride,
                          float* weights) {
  WeightedSum(dst, r, g, b, height, width, stride, weights[0], weights[1], weights[2]);
}

void ExtractYChannelZo(float* dst, float* r, float* g, float* b, int height, int width, int stride, int method) {
  float wr = 0.25f, wg = 0.5f, wb = 0.25f;
  switch (method) {
    case 2:
    case 4:
      wr = 0.299f, wg = 0.587f, wb = 0.114f;
      break;
    case 3:
      wr = 0.213f, wg = 0.715f, wb = 0.072f;
      break;
    default:
      break;
  }
  WeightedSum(dst, r, g, b, height, width, stride, wr, wg, wb);
}

void SetYChannelOutputZo(float* r, float* g, float* b, float* yOld, float* yNew, int height, int width,
                         int stride, float amount) {
  const Vec4f va(amount);
  zo::ForEach(height, 6 * int64_t{width}, [&](int64_t y) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; x += 4) {
      const std::ptrdiff_t i = row + x;
      const Vec4f t = (Load(yNew + i) - Load(yOld + i)) * va;
      StoreAligned(r + i, Load(r + i) + t);
      StoreAligned(g + i, Load(g + i) + t);
      StoreAligned(b + i, Load(b + i) + t);
    }
  });
}

void ExtractLChannelZo(float* dst, float* r, float* g, float* b, int height, int width, int stride, int linearize,
                       int whitepoint) {
  const bool decode = linearize == 1;
  const bool d65 = whitepoint == 1;
  const Vec4f yr(d65 ? 0.2126729f : 0.2225045f);
  const Vec4f yg(d65 ? 0.7151522f : 0.7168786f);
  const Vec4f yb(d65 ? 0.0721750f : 0.0606169f);
  const Vec4f threshold(0.008856f), slope(903.3f), scale116(116.0f), offset16(16.0f), percent(0.01f);
  const int groups = (width + 3) / 4;
  zo::ForEach(height, kLStarWorkPerSample * width, [&](int64_t y) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * stride;
    for (int k = 0; k < groups; ++k) {
      const std::ptrdiff_t i = row + 4 * k;
      Vec4f vr = Load(r + i), vg = Load(g + i), vb = Load(b + i);
      if (decode) {
        vr = DecodeSrgb(vr);
        vg = DecodeSrgb(vg);
        vb = DecodeSrgb(vb);
      }
      const Vec4f lum = (vr * yr + vg * yg) + vb * yb;
      const Vec4f lstar =
          xsimd::select(lum > threshold, scale116 * xsimd::cbrt(lum) - offset16, slope * lum);
      StoreAligned(dst + i, lstar * percent);
    }
  });
}
