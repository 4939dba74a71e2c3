// Tonal-range mask blend: against the chain of whole-plane image steps that
// defines it (same bits on the special values), against the weight formula in
// double precision (0 0 0 gives src, 1 1 1 gives other, the weights at tones
// 0, 0.5, 1 and beyond, clamping), the luma of a three-plane src, one-plane
// operands, other as the target, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"
#include "tests/tone/tone_test_support.h"

namespace {

using namespace tone_test;

// Builds the reference from whole-image steps. The luma y (or plane 0) gives d = max(1 − 2y, 0) in
// p and c = max(2y − 1, 0) in highlights, then u = m(1 − (d + c)). The weight s·d + h·c + u is
// clamped to [0, 1] in plane 0 of t and copied to the other planes. Finally t = w·other + (1 −
// w)·src.
void TonalMaskChain(ZoImage& t, const ZoImage& src, const ZoImage& other, float s, float m, float h) {
  ZoImage f;
  // other is copied before t is reallocated like src.
  f = other;
  t.AllocateLike(src);
  ZoImage y;
  if (src.planeCount == 3) {
    ZoImage term;
    y = src.Plane(0) * 0.299f;
    term = src.Plane(1) * 0.587f;
    y += term;
    term = src.Plane(2) * 0.114f;
    y += term;
  } else {
    y = src.Plane(0);
  }
  // p is plane 0 of t, so the weight is written into t itself before the later loop copies it to
  // the remaining planes.
  ZoImage p = t.Plane(0), highlights, u, term;
  p = y * 2.0f;
  highlights = p;
  p *= -1.0f;
  p += 1.0f;
  p.Threshold_LT(p, 0.0f);
  highlights -= 1.0f;
  highlights.Threshold_LT(highlights, 0.0f);
  u = p + highlights;
  u -= 1.0f;
  u *= -m;
  p *= s;
  term = highlights * h;
  p += term;
  p += u;
  p.Threshold(0.0f, 0.0f, 1.0f, 1.0f);
  for (int i = 1; i < t.planeCount; ++i) {
    ZoImage plane = t.Plane(i);
    plane = p;
  }
  ZoImage v;
  // v holds (1 − w)·src; adding it to w·f gives the mix.
  v = t * -1.0f;
  v += 1.0f;
  v *= src;
  t *= f;
  t += v;
}

struct Weights {
  float s, m, h;
};
// The all-zero and all-one triples give the exact ends; the others go negative or above 1 to test
// the clamp.
const Weights kWeights[] = {{0, 0, 0}, {1, 1, 1}, {2, 0.5f, -1}, {0.3f, 0.8f, 0.1f}, {-0.5f, 1.5f, 0.6f}};

TEST(TonalMask, GivesItsChainsBits) {
  struct Shape {
    int target, src, other;
  };
  // Each shape lists the plane counts of target, src and other.
  for (Shape shape : {Shape{3, 3, 3}, Shape{3, 1, 3}, Shape{3, 3, 1}, Shape{1, 1, 1}, Shape{2, 2, 1}})
    for (Weights w : kWeights) {
      const ZoImage src = SpecialImage(11, 5, shape.src), other = SpecialImage(11, 5, shape.other, 9);
      ZoImage got = Filled(11, 5, shape.target, 0.0f), want = Filled(11, 5, shape.target, 0.0f);
      got.ApplyTonalMask(src, other, w.s, w.m, w.h);
      TonalMaskChain(want, src, other, w.s, w.m, w.h);
      ExpectSameImage(got, want, false,
                      "planes " + std::to_string(shape.target) + std::to_string(shape.src) +
                          std::to_string(shape.other) + " weights " + std::to_string(w.s) + " " + std::to_string(w.m) +
                          " " + std::to_string(w.h));
    }
}

// Example: tone 0.25 gives d = 0.5 and c = 0, so the weight is 0.5s + 0.5m, which is 0.55 for
// {0.3, 0.8, 0.1}. Tone -0.5 gives d = 2, so the weight is 2s − m: 3.5 for {2, 0.5, -1}, clamped
// to 1.
double Weight(double tone, Weights w) {
  const double d = std::max(1 - 2 * tone, 0.0), c = std::max(2 * tone - 1, 0.0);
  return std::clamp(w.s * d + w.h * c + w.m * (1 - (d + c)), 0.0, 1.0);
}

const float kTones[] = {0.0f, 0.5f, 1.0f, -0.5f, 1.5f, 0.25f, 0.8f};

TEST(TonalMask, WeightsFollowTheTone) {
  const ZoImage src = MakeImage(7, 1, 1, [](int, int x, int) { return kTones[x]; });
  // other, at 10 + x, is far from every tone, so any error in the weight shows in the mix.
  const ZoImage other = MakeImage(7, 1, 1, [](int, int x, int) { return 10.0f + x; });
  for (Weights w : kWeights) {
    ZoImage got;
    got.ApplyTonalMask(src, other, w.s, w.m, w.h);
    ExpectNear(
        got,
        [&](int, int x, int) {
          const double wt = Weight(kTones[x], w);
          return wt * (10.0 + x) + (1 - wt) * kTones[x];
        },
        2e-6, "weights " + std::to_string(w.s) + " " + std::to_string(w.m) + " " + std::to_string(w.h));
  }
  // All weights 0 give src, all 1 give other, exactly.
  ZoImage none, all;
  // A weight of 0 gives 0 × other + 1 × src, and a weight of 1 gives other, so both must match bit
  // for bit even for tones outside [0, 1].
  none.ApplyTonalMask(src, other, 0, 0, 0);
  all.ApplyTonalMask(src, other, 1, 1, 1);
  ExpectSameImage(none, src);
  ExpectSameImage(all, other);
}

TEST(TonalMask, AThreePlaneSourceGivesOneWeightFromItsLuma) {
  const float rgb[3] = {0.9f, 0.2f, 0.4f};
  const ZoImage src = MakeImage(4, 2, 3, [&](int p, int, int) { return rgb[p]; });
  const ZoImage other = Filled(4, 2, 3, 1.0f);
  ZoImage got;
  got.ApplyTonalMask(src, other, 0.0f, 1.0f, 0.0f);
  // Luma is 0.2691 + 0.1174 + 0.0456 = 0.4321, so d = 0.1358 and the weight with m = 1 is 0.8642.
  // Each plane is 0.8642 + 0.1358 × rgb[p].
  const double luma = 0.299 * 0.9 + 0.587 * 0.2 + 0.114 * 0.4;
  const double w = Weight(luma, {0, 1, 0});
  ExpectNear(
      got, [&](int p, int, int) { return w + (1 - w) * rgb[p]; }, 2e-6);
}

TEST(TonalMask, AOnePlaneSourceServesEveryPlaneOfAnAllocatedTarget) {
  const ZoImage src = MakeImage(7, 1, 1, [](int, int x, int) { return kTones[x]; });
  const ZoImage other = MakeImage(7, 1, 3, [](int p, int x, int) { return float(p) + 0.1f * x; });
  // The target already has three planes; the weight from src's single plane mixes src's value into
  // each of other's three planes.
  ZoImage target = Filled(7, 1, 3, 5.0f);
  target.ApplyTonalMask(src, other, 0.2f, 0.6f, 0.9f);
  ExpectNear(
      target,
      [&](int p, int x, int) {
        const double w = Weight(kTones[x], {0.2f, 0.6f, 0.9f});
        return w * (p + double(0.1f * x)) + (1 - w) * kTones[x];
      },
      2e-6);
}

TEST(TonalMask, OtherMayBeTheTargetButSrcMayNot) {
  const ZoImage src = SpecialImage(9, 3, 3);
  ZoImage img = SpecialImage(9, 3, 3, 5), want;
  want.ApplyTonalMask(src, SpecialImage(9, 3, 3, 5), 0.1f, 0.7f, 0.4f);
  // The same image is used as other and as target, and must give the bits of a call on a separate
  // copy.
  img.ApplyTonalMask(src, img, 0.1f, 0.7f, 0.4f);
  ExpectSameImage(img, want);
  // A one-plane view of the target as other.
  ZoImage viewed = SpecialImage(9, 3, 3, 5), wantViewed = SpecialImage(9, 3, 3, 5);
  // A one-plane view of the target's plane 1 as other must also match a call on a separate copy.
  viewed.ApplyTonalMask(src, viewed.Plane(1), 0.1f, 0.7f, 0.4f);
  wantViewed.ApplyTonalMask(src, SpecialImage(9, 3, 3, 5).Plane(1), 0.1f, 0.7f, 0.4f);
  ExpectSameImage(viewed, wantViewed);

  ZoImage target = Filled(9, 3, 3, 0.5f);
  // Refused cases: src is the target itself, src has two planes, other has a different height, and
  // src is empty. The target stays unchanged after all of them.
  EXPECT_THROW(target.ApplyTonalMask(target, src, 1, 1, 1), std::invalid_argument);
  EXPECT_THROW(target.ApplyTonalMask(SpecialImage(9, 3, 2), src, 1, 1, 1), std::invalid_argument);
  EXPECT_THROW(target.ApplyTonalMask(src, SpecialImage(9, 2, 3), 1, 1, 1), std::invalid_argument);
  EXPECT_THROW(target.ApplyTonalMask(ZoImage(), src, 1, 1, 1), std::invalid_argument);
  ExpectSameImage(target, Filled(9, 3, 3, 0.5f));
}

TEST(TonalMask, AllocationFailureThrowsAndLeaksNothing) {
  // The inner scope destroys src and target before the live blocks are counted again, so any leak
  // shows as a higher count.
  const long live = ippTestLiveBlocks();
  {
    const ZoImage src = SpecialImage(5, 2, 3);
    ZoImage target;
    // Allocation failure is switched on with 1 and off again with 0 before the checks; the failed
    // call leaves the target with no planes.
    ippTestFailAllocation(1);
    EXPECT_THROW(target.ApplyTonalMask(src, src, 0.5f, 0.5f, 0.5f), NO_MEMORY_ERROR);
    ippTestFailAllocation(0);
    EXPECT_EQ(target.planeCount, 0);
  }
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

}  // namespace
