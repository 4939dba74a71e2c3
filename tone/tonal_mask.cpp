// Tonal-range mask blend of ZoImage (ApplyTonalMask): every plane of the
// target becomes W other + (1 - W) src, with a weight W taken from the tone Y
// of src (the luma (0.299 R + 0.587 G) + 0.114 B of a three-plane src, plane 0
// of any other) and interpolated between the shadows, midtones and highlights
// weights:
//   d = max(1 - 2Y, 0), c = max(2Y - 1, 0),
//   W = clamp((shadows d + highlights c) + midtones (1 - (d + c)), 0, 1).
// A one-plane src or other serves every plane of the target.
//
// The definition is a chain of whole-plane image steps; it runs here as one
// pass over the rows: for a run of samples of a row the weight is formed
// once, with the chain's single-precision operations in the chain's order,
// and then mixed into every plane. The clamps are the platform's thresholds
// (strict comparisons, so a NaN stays NaN).
#include <algorithm>
#include <cstdint>

#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/refusal.h"
#include "tone/plane_pass.h"

namespace {

using zo_tone::PlaneFor;
using zo_tone::RowOf;

// Samples of a row whose weights are formed together (on the stack).
constexpr int kRun = 256;

struct ToneWeights {
  float shadows, midtones, highlights;

  // W from the tone y, step for step as the whole-plane chain forms it.
  float operator()(float y) const {
    const float minusOne = -1.0f;
    const float minusMidtones = -midtones;
    float d = y * 2.0f;
    float c = d;
    d = d * minusOne;
    d = d + 1.0f;
    d = d < 0.0f ? 0.0f : d;
    c = c - 1.0f;
    c = c < 0.0f ? 0.0f : c;
    float u = d + c;
    u = u - 1.0f;
    u = u * minusMidtones;
    float w = d * shadows;
    w = w + c * highlights;
    w = w + u;
    return w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
  }
};

void RequireMaskOperand(const ZoImage& operand, int planes, IppiSize size, const char* what) {
  zo::Require(operand.planeCount == 1 || operand.planeCount == planes, what,
              "have one plane or the target's plane count", operand.planeCount);
  zo_tone::RequireOperand(operand, 1, size, what);
}

}  // namespace

void ZoImage::ApplyTonalMask(const ZoImage& src, const ZoImage& other, float shadows, float midtones,
                             float highlights) {
  zo_image::RequireSourcePlanes(*this, src, "ApplyTonalMask src");
  const int targetPlanes = planeCount > 0 ? planeCount : src.planeCount;
  const IppiSize region = planeCount > 0 ? size : src.size;
  RequireMaskOperand(src, targetPlanes, region, "ApplyTonalMask src");
  RequireMaskOperand(other, targetPlanes, region, "ApplyTonalMask other");
  zo::Require(!zo_image::SharesSamples(src, *this), "ApplyTonalMask src", "not be the target", "the target");
  // other may be the target: it is read as it was before the call.
  ZoImage otherCopy;
  const ZoImage& mix = zo_tone::Unaliased(other, *this, otherCopy);
  AllocateLike(src);

  const ToneWeights weightOf{shadows, midtones, highlights};
  const bool luma = src.planeCount == 3;
  const int width = size.width;
  const int count = planeCount;
  zo::ForRanges(size.height, int64_t{width} * (count + 2), [&](int64_t begin, int64_t end) {
    float w[kRun];
    for (int64_t y = begin; y < end; ++y) {
      for (int x0 = 0; x0 < width; x0 += kRun) {
        const int n = std::min(kRun, width - x0);
        const float* r = RowOf(src, 0, y) + x0;
        if (luma) {
          const float* g = RowOf(src, 1, y) + x0;
          const float* b = RowOf(src, 2, y) + x0;
#pragma omp simd
          for (int x = 0; x < n; ++x) {
            float tone = r[x] * 0.299f;
            tone = tone + g[x] * 0.587f;
            tone = tone + b[x] * 0.114f;
            w[x] = weightOf(tone);
          }
        } else {
#pragma omp simd
          for (int x = 0; x < n; ++x) w[x] = weightOf(r[x]);
        }
        for (int i = 0; i < count; ++i) {
          const float* s = RowOf(src, PlaneFor(src, i), y) + x0;
          const float* f = RowOf(mix, PlaneFor(mix, i), y) + x0;
          float* d = RowOf(*this, i, y) + x0;
#pragma omp simd
          for (int x = 0; x < n; ++x) {
            float rest = w[x] * -1.0f;
            rest = rest + 1.0f;
            rest = rest * s[x];
            d[x] = w[x] * f[x] + rest;
          }
        }
      }
    }
  });
}
