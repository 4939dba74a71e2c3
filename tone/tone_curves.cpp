// Tone curves of ZoImage: the power (gamma) curve, the logistic curve around a
// midpoint rescaled at 0 and 1 (SigmoidalCurve), the logistic curve around 0
// rescaled so that low and high map onto themselves (SigmoidalCurve2), the
// sigmoidal contrast curve that raises or lowers contrast around 0.5, and the
// linear range stretch.
//
// Each curve is defined as a chain of whole-plane steps (ln, x*c, e^x, x+c,
// the reciprocal over whole rows, x/c as a multiplication by the reciprocal
// of c, x-c, plane / plane), every step finished before the next. The chain
// runs here as one fused pass over the rows, block by block of a row: each
// sample goes through the same single-precision operations in the same order,
// with the library's own exp and ln rows (platform/ipp/exp_ln.h) that the
// platform's Exp and Ln use, so the result is the chain's bit for bit. The
// scalar end points use the C library's expf.
//
// Source forms allocate an empty target like src and read src's plane of the
// same index, from a copy when src overlaps the target only partly; in-place
// forms run on the image's own planes.
#include <math.h>

#include <cmath>
#include <cstdint>

#include "image/zo_image.h"
#include "platform/ipp/exp_ln.h"
#include "tone/plane_pass.h"

using zo_tone::DivideByConstant;
using zo_tone::EachSample;
using zo_tone::MapSampleBlocks;
using zo_tone::MapSamples;

namespace {

// A sample through e^x and ln costs some ten plain copies.
constexpr int64_t kTranscendentalCost = 10;

// 1e-6 as the float the logistic curve widens its end points by.
constexpr float kWidening = 1e-6f;

void RequireSource(const ZoImage& target, const ZoImage& src, const char* what) {
  zo_tone::RequireOperand(src, target.planeCount, target.size, what);
}

// The source the fused pass reads: src, or a copy of it in `holder` when it
// overlaps the target only partly (the pass would read samples it has
// already written).
const ZoImage& SourceFor(ZoImage& target, const ZoImage& src, const char* what, ZoImage& holder) {
  target.AllocateLike(src);
  RequireSource(target, src, what);
  return zo_tone::Unaliased(src, target, holder);
}

// ---- the curves, block by block ----

void Gamma(ZoImage& dst, const ZoImage& src, float gamma) {
  MapSampleBlocks(dst, src, 2 * kTranscendentalCost, [gamma](const float* s, float* d, int n) {
    zo::LnRow(s, d, n);
    EachSample(d, d, n, [gamma](float x) { return x * gamma; });
    zo::ExpRow(d, d, n);
  });
}

// (1/(1 + e^(-gain (v - midpoint))) - lo) / (hi - lo), lo and hi the curve at 0
// and 1 widened by 1e-6.
void Sigmoid(ZoImage& dst, const ZoImage& src, float gain, float midpoint) {
  const float lo = 1.0f / (1.0f + expf(gain * midpoint)) - kWidening;
  const float hi = kWidening + 1.0f / (1.0f + expf(-(gain * (1.0f - midpoint))));
  const float minusGain = -gain;
  const DivideByConstant divide(hi - lo);
  MapSampleBlocks(
      dst, src, kTranscendentalCost,
      [=](const float* s, float* d, int n) {
        EachSample(s, d, n, [=](float v) {
          float x = v - midpoint;
          return x * minusGain;
        });
        zo::ExpRow(d, d, n);
        EachSample(d, d, n, [=](float x) {
          x = x + 1.0f;
          x = 1.0f / x;
          x = x - lo;
          return divide(x);
        });
      },
      true);
}

// ((1/(1 + e^(-gain v)) - t_lo) / (t_hi - t_lo)) (high - low) + low.
void SigmoidAroundZero(ZoImage& dst, const ZoImage& src, float gain, float low, float high) {
  const float minusGain = -gain;
  const float tLo = 1.0f / (expf(-(gain * low)) + 1.0f);
  const float tHi = 1.0f / (1.0f + expf(-(gain * high)));
  const DivideByConstant divide(tHi - tLo);
  const float range = high - low;
  MapSampleBlocks(
      dst, src, kTranscendentalCost,
      [=](const float* s, float* d, int n) {
        EachSample(s, d, n, [=](float v) { return v * minusGain; });
        zo::ExpRow(d, d, n);
        EachSample(d, d, n, [=](float x) {
          x = x + 1.0f;
          x = 1.0f / x;
          x = x - tLo;
          x = divide(x);
          x = x * range;
          return x + low;
        });
      },
      true);
}

// The logistic curve of slope k around 0.5 at 1 (plus) and at 0 (minus).
struct ContrastEnds {
  explicit ContrastEnds(float k)
      : plus(1.0f / (1.0f + expf(-(0.5f * k)))), minus(1.0f / (1.0f + expf((-k) * (-0.5f)))) {}
  float plus, minus;
};

// Raising: (1/(1 + e^(-k (v - 0.5))) - s-) / (s+ - s-), the reciprocal taken
// as e^(-ln x).
void RaiseContrast(ZoImage& dst, const ZoImage& src, float k) {
  const ContrastEnds ends(k);
  const float minusK = -k;
  const float minusOne = -1.0f;
  const DivideByConstant divide(ends.plus - ends.minus);
  MapSampleBlocks(dst, src, 3 * kTranscendentalCost, [=](const float* s, float* d, int n) {
    EachSample(s, d, n, [=](float v) {
      float x = v - 0.5f;
      return x * minusK;
    });
    zo::ExpRow(d, d, n);
    EachSample(d, d, n, [](float x) { return x + 1.0f; });
    zo::LnRow(d, d, n);
    EachSample(d, d, n, [=](float x) { return x * minusOne; });
    zo::ExpRow(d, d, n);
    EachSample(d, d, n, [=](float x) {
      x = x - ends.minus;
      return divide(x);
    });
  });
}

// Lowering, the inverse of raising: t = v (s+ - s-) + s-, then
// ln(t / (1 - t)) / k + 0.5 with 1/k formed once.
void LowerContrast(ZoImage& dst, const ZoImage& src, float k) {
  const ContrastEnds ends(k);
  const float spread = ends.plus - ends.minus;
  const float inverseK = 1.0f / k;
  const float minusOne = -1.0f;
  MapSampleBlocks(dst, src, kTranscendentalCost, [=](const float* s, float* d, int n) {
    EachSample(s, d, n, [=](float v) {
      float t = v * spread;
      t = t + ends.minus;
      float x = t * minusOne;
      x = x + 1.0f;
      return t / x;
    });
    zo::LnRow(d, d, n);
    EachSample(d, d, n, [=](float x) {
      x = x * inverseK;
      return x + 0.5f;
    });
  });
}

void StretchPlanes(ZoImage& image, float low, float high) {
  const DivideByConstant divide(high - low);
  MapSamples(image, image, 1, [=](float v) { return divide(v - low); });
}

}  // namespace

// ---- gamma ----

void ZoImage::ApplyGammaCurve(const ZoImage& src, float gamma) {
  if (gamma == 1.0f) {
    Copy(src);
    return;
  }
  ZoImage holder;
  Gamma(*this, SourceFor(*this, src, "ApplyGammaCurve source", holder), gamma);
}

void ZoImage::ApplyGammaCurve(float gamma) {
  if (gamma == 1.0f) return;
  AllocateLike(*this);  // an image without planes asks for zero planes and throws
  Gamma(*this, *this, gamma);
}

// ---- logistic curves ----

void ZoImage::SigmoidalCurve(const ZoImage& src, float gain, float midpoint) {
  ZoImage holder;
  Sigmoid(*this, SourceFor(*this, src, "SigmoidalCurve source", holder), gain, midpoint);
}

void ZoImage::SigmoidalCurve(float gain, float midpoint) {
  AllocateLike(*this);
  Sigmoid(*this, *this, gain, midpoint);
}

void ZoImage::SigmoidalCurve2(const ZoImage& src, float gain, float low, float high) {
  ZoImage holder;
  SigmoidAroundZero(*this, SourceFor(*this, src, "SigmoidalCurve2 source", holder), gain, low, high);
}

void ZoImage::SigmoidalCurve2(float gain, float low, float high) { SigmoidAroundZero(*this, *this, gain, low, high); }

// ---- sigmoidal contrast ----

void ZoImage::Sigmoidal_Contrast(const ZoImage& src, float contrast) {
  const float k = std::fabs(contrast);
  if (k <= 0.5f) {
    Copy(src);
    return;
  }
  ZoImage holder;
  const ZoImage& from = SourceFor(*this, src, "Sigmoidal_Contrast source", holder);
  if (contrast > 0.0f)
    RaiseContrast(*this, from, k);
  else
    LowerContrast(*this, from, k);
}

void ZoImage::Sigmoidal_Contrast(float contrast) {
  AllocateLike(*this);
  const float k = std::fabs(contrast);
  if (k <= 0.5f) return;
  if (contrast > 0.0f)
    RaiseContrast(*this, *this, k);
  else
    LowerContrast(*this, *this, k);
}

// ---- range stretch ----

void ZoImage::Stretch_Range(float low, float high) { StretchPlanes(*this, low, high); }

void ZoImage::Stretch_Range() {
  if (planeCount == 0) return;
  StretchPlanes(*this, Min(), Max());
}
