// Overlay blends of ZoImage: the target becomes the overlay of a blend image
// keyed on a base image, k the base sample and b the blend sample:
//   k < 0.5: 2 k b;  k > 0.5: 1 - 2 (1 - k)(1 - b);  k = 0.5: b.
//
//  - OverlayBlend(base, blend) and the assignment of an OverlayBlend_R record
//    are defined by chains of whole-plane steps that mix the two expressions
//    by a threshold mask of the base (0 or 1, 0.5 where k is 0.5). Both chains
//    give the same values, and they run here as one fused pass that applies
//    the same single-precision operations per sample. The target and the blend
//    have the same plane count; a one-plane base keys every plane.
//  - OverlayBlendSSE(base, blend): plane 0 only, through the raw-buffer kernel
//    BlendModeOverlayZo (which keys on its third argument).
#include <xsimd/xsimd.hpp>

#include <cstdint>

#include "image/kernel_rows.h"
#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "kernels/blend_kernels.h"
#include "platform/ipp/refusal.h"
#include "tone/blend_records.h"
#include "tone/plane_pass.h"

namespace {

using Vec = xsimd::batch<float, xsimd::sse2>;
constexpr int kLanes = static_cast<int>(Vec::size);

inline float Select(bool m, float a, float b) { return m ? a : b; }
inline Vec Select(const Vec::batch_bool_type& m, const Vec& a, const Vec& b) { return xsimd::select(m, a, b); }

// The overlay of b keyed on k, in the order of the whole-plane steps:
// t = (2 b) k; s = -(((1 - b)(1 - k)) 2) + 1; with the mask M = 1 below 0.5,
// 0 above, k at 0.5, the result is t M + s (1 - M). 1 - x is formed as
// x * -1 + 1, as the chain forms it. Written once for a float and for a
// vector of floats (the same IEEE operations lane by lane).
template <class V>
inline V OverlaySample(V k, V b) {
  const V minusOne(-1.0f), one(1.0f), two(2.0f), half(0.5f), zero(0.0f);
  V t = b * two;
  t = t * k;
  V s = b * minusOne;
  s = s + one;
  V c = k * minusOne;
  c = c + one;
  s = s * c;
  s = s * two;
  s = s * minusOne;
  s = s + one;
  V keepProduct = Select(k < half, one, k);
  keepProduct = Select(k > half, zero, keepProduct);
  t = t * keepProduct;
  keepProduct = keepProduct * minusOne;
  keepProduct = keepProduct + one;
  s = s * keepProduct;
  return t + s;
}

// Shape checks of the arithmetic overlays, before the target is touched: the
// target (allocated like the base when empty) and the blend have one plane
// count, the base that count or one plane, and both cover the target.
void RequireOverlayOperands(const ZoImage& target, const ZoImage& base, const ZoImage& blend, const char* baseWhat,
                            const char* blendWhat) {
  zo::Require(base.planeCount >= 1, baseWhat, "have at least one plane", base.planeCount);
  const int planes = target.planeCount > 0 ? target.planeCount : base.planeCount;
  const IppiSize size = target.planeCount > 0 ? target.size : base.size;
  zo::Require(base.planeCount == 1 || base.planeCount == planes, baseWhat, "have one plane or the target's plane count",
              base.planeCount);
  zo::Require(blend.planeCount == planes, blendWhat, "have the target's plane count", blend.planeCount);
  zo_tone::RequireOperand(base, 1, size, baseWhat);
  zo_tone::RequireOperand(blend, planes, size, blendWhat);
}

// The fused pass: whole vectors of each row, then the last samples one by one.
void RunOverlay(ZoImage& target, const ZoImage& base, const ZoImage& blend) {
  using zo_tone::PlaneFor;
  using zo_tone::RowOf;
  const int w = target.size.width;
  zo_tone::ForEachPlaneRow(target, 1, [&](int plane, int64_t y) {
    const float* k = RowOf(base, PlaneFor(base, plane), y);
    const float* b = RowOf(blend, plane, y);
    float* d = RowOf(target, plane, y);
    int x = 0;
    for (; x + kLanes <= w; x += kLanes)
      OverlaySample(Vec::load_unaligned(k + x), Vec::load_unaligned(b + x)).store_unaligned(d + x);
    for (; x < w; ++x) d[x] = OverlaySample(k[x], b[x]);
  });
}

}  // namespace

void ZoImage::OverlayBlend(const ZoImage& base, const ZoImage& blend) {
  zo_image::RequireSourcePlanes(*this, base, "OverlayBlend base");
  RequireOverlayOperands(*this, base, blend, "OverlayBlend base", "OverlayBlend blend");
  zo::Require(!zo_image::SharesSamples(blend, *this), "OverlayBlend blend", "not be the target", "the target");
  // The base may be the target: it is read as it was before the call.
  ZoImage baseCopy;
  const ZoImage& key = zo_tone::Unaliased(base, *this, baseCopy);
  AllocateLike(base);
  RunOverlay(*this, key, blend);
}

void ZoImage::operator=(const ImageOverlayBlendParameters& p) {
  zo::Require(p.baseImage && p.blendImage, "overlay record", "hold a base and a blend image", "a null image");
  RequireOverlayOperands(*this, *p.baseImage, *p.blendImage, "overlay record base", "overlay record blend");
  zo::Require(!zo_image::SharesSamples(*p.baseImage, *this), "overlay record base", "not be the target", "the target");
  zo::Require(!zo_image::SharesSamples(*p.blendImage, *this), "overlay record blend", "not be the target", "the target");
  AllocateLike(*p.baseImage);
  RunOverlay(*this, *p.baseImage, *p.blendImage);
}

void ZoImage::OverlayBlendSSE(const ZoImage& base, const ZoImage& blend) {
  zo::Require(base.planeCount >= 1, "OverlayBlendSSE base", "have at least one plane", base.planeCount);
  zo::Require(blend.planeCount >= 1, "OverlayBlendSSE blend", "have at least one plane", blend.planeCount);
  // An empty target is allocated aside and taken over only once the operands
  // suit its layout, so a refusal leaves it empty.
  ZoImage allocated;
  ZoImage& target = planeCount > 0 ? *this : allocated;
  target.AllocateLike(base);
  zo_tone::RequireKernelPlane(target, target.stepBytes, target.size, true, "OverlayBlendSSE target");
  zo_tone::RequireKernelPlane(base, target.stepBytes, target.size, false, "OverlayBlendSSE base");
  zo_tone::RequireKernelPlane(blend, target.stepBytes, target.size, false, "OverlayBlendSSE blend");
  if (&target == &allocated) *this = &allocated;

  // The kernel runs sample by sample over plane 0, threaded by rows. An
  // operand that overlaps plane 0 of the target other than in place is read
  // as it was on entry: both operands are then copied whole into planes of a
  // layout of their own, where the kernel runs, and plane 0 takes the result.
  const ZoImage written = Plane(0), key = base.Plane(0), top = blend.Plane(0);
  constexpr zo_image::Reads kReads = zo_image::Reads::kSampleBySample;
  if (zo_image::ReadableAsItIs(key, written, kReads) && zo_image::ReadableAsItIs(top, written, kReads)) {
    BlendModeOverlayZo(planes[0], blend.planes[0], base.planes[0], size.height, size.width, stepBytes / 4);
    return;
  }
  zo_image::KernelThroughOwnPlanes(*this, {&top, &key}, [&](ZoImage& out, const ZoImage& in) {
    BlendModeOverlayZo(out.planes[0], in.planes[0], in.planes[1], size.height, size.width, out.stepBytes / 4);
  });
}
