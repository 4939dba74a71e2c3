// Blend, detail and tone kernels: one pass over the rows, four samples per
// step, every source group read before the destination group is written (so
// the destination may alias a source).
#include "kernels/blend_kernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kernels/vec4f.h"
#include "platform/ipp/parallel.h"

namespace {

// The sigmoid costs about as much per sample as this many samples of the
// cheapest per-sample operation (the runner's unit of work).
constexpr int64_t kCurveWorkPerSample = 16;

using zo_vec::Clamp01;
using zo_vec::Load;
using zo_vec::MaxBound;
using zo_vec::StoreAligned;

// Runs groupOp(i) for every group of 4 samples of every row, i being the
// element offset of the group, and stores its result at dst + i.
template <class GroupOp>
inline void ForEachGroup(float* dst, int height, int width, int stride, const GroupOp& groupOp) {
  zo::ForEach(height, 3 * int64_t{width}, [&](int64_t y) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; x += 4) StoreAligned(dst + row + x, groupOp(row + x));
  });
}

}  // namespace

void ApplyTonalMaskZo(float* dst, float* src, float* other, int height, int width, int stride, float shadows,
                      float midtones, float highlights) {
  const Vec4f one(1.0f), two(2.0f), zero(0.0f);
  const Vec4f vs(shadows), vm(midtones), vh(highlights);
  ForEachGroup(dst, height, width, stride, [=](std::ptrdiff_t i) {
    const Vec4f x = Load(src + i);
    const Vec4f e = Load(other + i);
    const Vec4f ws = MaxBound(one - two * x, zero);
    const Vec4f wh = MaxBound(two * x - one, zero);
    const Vec4f w = Clamp01(ws * vs + ((one - (ws + wh)) * vm + wh * vh));
    return e * w + x * (one - w);
  });
}

namespace {

// clamp01(src + amount*(P - N)) with the difference's positive part
// P = clamp01(src - blurred) and negative part N = 1 - clamp01(src + (1 - blurred)).
inline Vec4f Sharpened(const Vec4f& s, const Vec4f& blurred, const Vec4f& amount) {
  const Vec4f one(1.0f);
  const Vec4f p = Clamp01(s - blurred);
  const Vec4f n = one - Clamp01(s + (one - blurred));
  return Clamp01(s + amount * (p - n));
}

}  // namespace

void ApplyUnsharpMaskZo(float* dst, float* src, float* blurred, int height, int width, int stride, float amount) {
  const Vec4f va(amount);
  ForEachGroup(dst, height, width, stride,
               [=](std::ptrdiff_t i) { return Sharpened(Load(src + i), Load(blurred + i), va); });
}

void ApplyUnsharpMaskPhotoshopZo(float* dst, float* src, float* blurred, int height, int width, int stride,
                                 float amount, float threshold) {
  const Vec4f va(amount), above(threshold), below(-threshold);
  ForEachGroup(dst, height, width, stride, [=](std::ptrdiff_t i) {
    const Vec4f s = Load(src + i);
    const Vec4f bl = Load(blurred + i);
    const Vec4f d = s - bl;
    return xsimd::select((d > above) || (d < below), Sharpened(s, bl, va), s);
  });
}

void BlendModeLinearBurnZo(float* dst, float* a, float* b, int height, int width, int stride) {
  const Vec4f one(1.0f);
  ForEachGroup(dst, height, width, stride,
               [=](std::ptrdiff_t i) { return Clamp01((Load(a + i) + Load(b + i)) - one); });
}

void BlendModeLinearDodgeZo(float* dst, float* a, float* b, int height, int width, int stride) {
  ForEachGroup(dst, height, width, stride, [=](std::ptrdiff_t i) { return Clamp01(Load(a + i) + Load(b + i)); });
}

void BlendModeOverlayZo(float* dst, float* a, float* b, int height, int width, int stride) {
  const Vec4f one(1.0f), two(2.0f), half(0.5f), zero(0.0f);
  ForEachGroup(dst, height, width, stride, [=](std::ptrdiff_t i) {
    const Vec4f va = Load(a + i);
    const Vec4f vb = Load(b + i);
    // The two forms are mixed by a 0-or-1 factor rather than picked.
    const Vec4f m = xsimd::select(vb < half, one, zero);
    return m * (two * (va * vb)) + (one - m) * (one - two * ((one - va) * (one - vb)));
  });
}

void LocalAutoLevelsZo(float* a, float* b, float* c, float* dst, int height, int width) {
  const Vec4f one(1.0f);
  if (width % 4 == 0) {
    ForEachGroup(dst, height, width, width, [=](std::ptrdiff_t i) {
      const Vec4f va = Load(a + i);
      const Vec4f vb = Load(b + i);
      const Vec4f vc = Load(c + i);
      return (one - (vc - vb)) * va + (va - vb);
    });
    return;
  }
  // Rows that are not whole groups of 4: a group must not spill into the next
  // row (which may already have been written in place, or belong to another
  // thread) nor past the end of the buffers, so the last samples of each row
  // are done one by one, and rows no longer start 16-byte aligned.
  zo::ForEach(height, 4 * int64_t{width}, [&](int64_t y) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * width;
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      const std::ptrdiff_t i = row + x;
      const Vec4f va = Load(a + i);
      const Vec4f vb = Load(b + i);
      const Vec4f vc = Load(c + i);
      _mm_storeu_ps(dst + i, (one - (vc - vb)) * va + (va - vb));
    }
    for (; x < width; ++x) {
      const std::ptrdiff_t i = row + x;
      const float va = a[i], vb = b[i], vc = c[i];
      dst[i] = (1.0f - (vc - vb)) * va + (va - vb);
    }
  });
}

void HighPassFilterPsAuxZo(float* dst, float* src, float* blurred, int height, int width, int stride) {
  const Vec4f half(0.5f);
  ForEachGroup(dst, height, width, stride,
               [=](std::ptrdiff_t i) { return (Load(src + i) - Load(blurred + i)) + half; });
}

void CalcDetailsLayerMergeGrain(float* dst, float* a, float* b, int height, int width, int stride) {
  HighPassFilterPsAuxZo(dst, a, b, height, width, stride);
}

void CalcDetailsLayerLinearLight(float* dst, float* a, float* b, int height, int width, int stride, float offset) {
  const Vec4f half(0.5f);
  const Vec4f k(offset + 0.5f);
  ForEachGroup(dst, height, width, stride,
               [=](std::ptrdiff_t i) { return (Load(a + i) - Load(b + i)) * half + k; });
}

void ApplySigmoidalCurveZo(float* dst, float* src, int height, int width, int stride, float gain, float low,
                           float high) {
  // End points once per call, in scalar single precision with true divisions.
  const float sH = 1.0f / (1.0f + std::exp(-(gain * high)));
  const float sL = 1.0f / (1.0f + std::exp(-(gain * low)));
  const float inv = 1.0f / (sH - sL);
  const float range = high - low;

  const Vec4f one(1.0f), negGain(-gain), vsL(sL), vinv(inv), vrange(range), vlow(low);
  auto curve = [=](const Vec4f& x) {
    const Vec4f y = zo_vec::ApproxReciprocal(one + xsimd::exp(negGain * x));
    return ((y - vsL) * vinv) * vrange + vlow;
  };
  const int width8 = width - width % 8;
  zo::ForEach(height, kCurveWorkPerSample * width, [&](int64_t y) {
    float* s = src + static_cast<std::ptrdiff_t>(y) * stride;
    float* d = dst + static_cast<std::ptrdiff_t>(y) * stride;
    int x = 0;
    for (; x < width8; x += 8) {
      const Vec4f x0 = Load(s + x);
      const Vec4f x1 = Load(s + x + 4);
      StoreAligned(d + x, curve(x0));
      StoreAligned(d + x + 4, curve(x1));
    }
    for (; x < width; x += 4) StoreAligned(d + x, curve(Load(s + x)));
  });
}
