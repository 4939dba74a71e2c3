// Blend modes and their records: the overlay in its three forms and the
// linear-light record against their per-sample formulas (double precision)
// and, for the arithmetic forms, against the chains of whole-plane steps that
// define them (same bits on the special values); plane pairing, the in-place
// cases allowed and refused, constant-alpha composition, the record makers,
// allocation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"
#include "tests/tone/tone_test_support.h"
#include "tone/blend_records.h"

namespace {

using namespace tone_test;

// ---- the defining chains ----

// The screen form of both chains: b = -(((1 - blend)(1 - base)) 2) + 1, each
// 1 - x formed as x * -1 + 1.
void ScreenTerm(ZoImage& b, const ZoImage& base, const ZoImage& blend) {
  // 1 - blend is built in b and 1 - base in c, then their product is doubled, negated and raised
  // by 1. For example, base 0.7 and blend 0.3 give 0.3 * 0.7 = 0.21, then 0.42, then 1 - 0.42 =
  // 0.58, which is Overlay(0.7, 0.3).
  ZoImage c;
  b = blend * -1.0f;
  b += 1.0f;
  c = base * -1.0f;
  c += 1.0f;
  b *= c;
  b *= 2.0f;
  b *= -1.0f;
  b += 1.0f;
}

// t is allocated like base before any expression writes it. The copy in a keeps base's samples
// readable after t is overwritten by the multiply term 2 * blend * base.
void OverlayBlendChain(ZoImage& t, const ZoImage& base, const ZoImage& blend) {
  t.AllocateLike(base);
  ZoImage a, b, c;
  a = base;
  t = blend * 2.0f;
  t *= a;
  ScreenTerm(b, a, blend);
  // c is the mask that weights the screen term b, and 1 - c then weights the multiply term in t,
  // so the two terms are summed under complementary weights.
  c.Threshold(a, 0.5f, 0.0f, 0.5f, 1.0f);
  b *= c;
  c *= -1.0f;
  c += 1.0f;
  t *= c;
  t += b;
}

// The mask's roles are swapped from the arithmetic chain: m weights the multiply term and 1 - m
// the screen term, with the Threshold values swapped to match, so both chains give the same result
// from different step orders.
void OverlayRecordChain(ZoImage& t, const ZoImage& base, const ZoImage& blend) {
  t.AllocateLike(base);
  t = blend * 2.0f;
  t *= base;
  ZoImage b, m;
  ScreenTerm(b, base, blend);
  m.Threshold(base, 0.5f, 1.0f, 0.5f, 0.0f);
  t *= m;
  m *= -1.0f;
  m += 1.0f;
  b *= m;
  t += b;
}

// The chain gives o(2 blend + base - 1) + (1 - o) base. With o = 0.4, blend 0.5 and base 0.2 this
// is 0.4 * 0.2 + 0.6 * 0.2 = 0.2.
void LinearLightChain(ZoImage& t, const ZoImage& blend, const ZoImage& base, float o) {
  t.AllocateLike(blend);
  t = blend * 2.0f;
  t += base;
  t -= 1.0f;
  t *= o;
  ZoImage work;
  work = base * (1.0f - o);
  t += work;
}

// At k exactly 0.5 both branches reduce to b (2 * 0.5 * b and 1 - 2 * 0.5 * (1 - b)), so the tie
// returns b directly.
double Overlay(double k, double b) {
  if (k < 0.5) return 2 * k * b;
  if (k > 0.5) return 1 - 2 * (1 - k) * (1 - b);
  return b;
}

// The keys 0.49, 0.5 and 0.51 straddle the overlay's switch point. The 7 keys index columns 0 to 6
// and the 5 tops index rows 0 to 4 of the 7 x 5 images.
const float kKeys[] = {0.0f, 0.2f, 0.49f, 0.5f, 0.51f, 0.7f, 1.0f};
const float kTops[] = {0.0f, 0.3f, 0.5f, 0.9f, 1.0f};

// Base samples vary along x, blend samples along y.
ZoImage Keys(int planes) {
  // Plane 0 reads the keys left to right and any other plane reads them right to left, so planes
  // of one image differ.
  return MakeImage(7, 5, planes, [](int p, int x, int) { return p == 0 ? kKeys[x] : kKeys[6 - x]; });
}
ZoImage Tops(int planes) {
  // Row y of plane p reads kTops[(y + p) % 5], so each plane's rows are rotated by the plane
  // index.
  return MakeImage(7, 5, planes, [](int p, int, int y) { return kTops[(y + p) % 5]; });
}

// ---- overlay ----

TEST(Overlay, ArithmeticFormsGiveTheirChainsBits) {
  // A one-plane base keys all three blend planes; a three-plane base pairs plane by plane.
  for (int basePlanes : {1, 3}) {
    const ZoImage base = SpecialImage(11, 6, basePlanes), blend = SpecialImage(11, 6, 3, 4);
    // The targets start as allocated three-plane images of zeros, so each form writes into an
    // existing target rather than allocating one.
    ZoImage got = Filled(11, 6, 3, 0.0f), want = Filled(11, 6, 3, 0.0f);
    got.OverlayBlend(base, blend);
    OverlayBlendChain(want, base, blend);
    ExpectSameImage(got, want, false, "OverlayBlend");
    ZoImage gotRecord = Filled(11, 6, 3, 0.0f), wantRecord = Filled(11, 6, 3, 0.0f);
    gotRecord = base.OverlayBlend_R(blend);
    OverlayRecordChain(wantRecord, base, blend);
    ExpectSameImage(gotRecord, wantRecord, false, "record");
    ExpectSameImage(gotRecord, got, false, "record against OverlayBlend");
  }
}

// Each form is compared with the double-precision Overlay within 1e-7.
TEST(Overlay, EveryFormFollowsTheFormula) {
  const ZoImage base = Keys(1), blend = Tops(1);
  ZoImage arithmetic, record, kernel;
  arithmetic.OverlayBlend(base, blend);
  record = base.OverlayBlend_R(blend);
  kernel.OverlayBlendSSE(base, blend);
  for (const ZoImage* img : {&arithmetic, &record, &kernel})
    ExpectNear(
        *img, [](int, int x, int y) { return Overlay(kKeys[x], kTops[y]); }, 1e-7);
  // A base of 0 gives 0 and a base of 1 gives 1 whatever the blend.
  for (int y = 0; y < 5; ++y) {
    // A base of 0 gives 2 * 0 * b = 0, and a base of 1 gives 1 - 2 * 0 * (1 - b) = 1, so both can
    // be checked for exact equality.
    EXPECT_EQ(*arithmetic.At(0, 0, y), 0.0f);
    EXPECT_EQ(*arithmetic.At(0, 6, y), 1.0f);
  }
}

// With a one-plane base, plane p of the result reads blend row (y + p) % 5. The kernel form reads
// plane 0 only, so its planes 1 and 2 keep the -7 fill.
TEST(Overlay, AOneBaseKeysEveryPlaneAndTheKernelFormWritesPlaneZeroOnly) {
  const ZoImage base = Keys(1), blend = Tops(3);
  ZoImage target = Filled(7, 5, 3, -7.0f);
  target.OverlayBlend(base, blend);
  ExpectNear(
      target, [](int p, int x, int y) { return Overlay(kKeys[x], kTops[(y + p) % 5]); }, 1e-7);
  ZoImage record = Filled(7, 5, 3, -7.0f);
  record = base.OverlayBlend_R(blend);
  ExpectSameImage(record, target);
  ZoImage kernel = Filled(7, 5, 3, -7.0f);
  kernel.OverlayBlendSSE(base, blend);
  ExpectNear(
      kernel, [](int p, int x, int y) { return p == 0 ? Overlay(kKeys[x], kTops[y]) : -7.0; }, 1e-7);
}

TEST(Overlay, TheBaseMayBeTheTarget) {
  const ZoImage blend = Tops(3);
  ZoImage img = Keys(3);
  img.OverlayBlend(img, blend);
  ZoImage want;
  want.OverlayBlend(Keys(3), blend);
  ExpectSameImage(img, want);
  // A one-plane view of the target as the base keys every plane with the
  // target's plane 0 as it was.
  ZoImage viewed = Keys(3);
  viewed.OverlayBlend(viewed.Plane(0), blend);
  ZoImage wantViewed = Keys(3);
  // Keys(1) is the same as plane 0 of Keys(3), because both read kKeys[x].
  wantViewed.OverlayBlend(Keys(1), blend);
  ExpectSameImage(viewed, wantViewed);
  // The kernel form allows either operand to be the target.
  ZoImage k1 = Keys(1), k2 = Tops(1);
  // k1 is the base aliased with the target and k2 is the blend aliased with the target. Their
  // inputs are equal, so their results must match.
  k1.OverlayBlendSSE(k1, Tops(1));
  k2.OverlayBlendSSE(Keys(1), k2);
  ExpectNear(
      k1, [](int, int x, int y) { return Overlay(kKeys[x], kTops[y]); }, 1e-7);
  ExpectSameImage(k2, k1);
}

// Every case starts from the same 7 x 5 x 3 target of 0.25, and after the throw the target must be
// unchanged. The image small is 6 wide and so cannot cover the target's 7 columns.
TEST(Overlay, MisuseIsRefusedBeforeAnyWrite) {
  const ZoImage base = Keys(3), blend = Tops(3), twoPlanes = Tops(2), small = SpecialImage(6, 5, 3),
                six = SpecialImage(6, 5, 1);
  struct Case {
    const char* name;
    std::function<void(ZoImage&)> call;
  };
  const std::vector<Case> cases = {
      {"blend is the target", [&](ZoImage& t) { t.OverlayBlend(base, t); }},
      {"blend plane count", [&](ZoImage& t) { t.OverlayBlend(base, twoPlanes); }},
      {"base plane count", [&](ZoImage& t) { t.OverlayBlend(twoPlanes, blend); }},
      {"small blend", [&](ZoImage& t) { t.OverlayBlend(base, small); }},
      {"record base is the target", [&](ZoImage& t) { t = t.OverlayBlend_R(blend); }},
      {"record blend is the target", [&](ZoImage& t) { t = base.OverlayBlend_R(t); }},
      {"record null",
       [&](ZoImage& t) {
         // The record is built directly with a null blend; the assignment is where the null
         // pointer is refused.
         t = ImageOverlayBlendParameters{&base, nullptr};
       }},
      {"kernel: unaligned target", [&](ZoImage& t) { t.ROI(1, 0, 6, 5).OverlayBlendSSE(base, blend); }},
      {"kernel: unaligned base", [&](ZoImage& t) { t.OverlayBlendSSE(SpecialImage(9, 5, 1).ROI(1, 0, 7, 5), blend); }},
      {"kernel: empty blend", [&](ZoImage& t) { t.OverlayBlendSSE(base, ZoImage()); }},
      // The target's last group of 4 samples would cover the target's column 6.
      {"kernel: group past the view", [&](ZoImage& t) { t.ROI(0, 0, 6, 5).OverlayBlendSSE(six, six); }},
  };
  for (const Case& c : cases) {
    ZoImage target = Filled(7, 5, 3, 0.25f);
    EXPECT_THROW(c.call(target), std::invalid_argument) << c.name;
    ExpectSameImage(target, Filled(7, 5, 3, 0.25f), false, c.name);
  }
}

// ---- linear light ----

TEST(LinearLight, RecordGivesItsChainsBits) {
  // The opacities include the endpoints and the out-of-range values -0.5 and 2. The chain applies
  // no clamp, so the record must match its bits at each of these.
  for (float o : {0.0f, 1.0f, 0.35f, -0.5f, 2.0f}) {
    const ZoImage blend = SpecialImage(9, 4, 2), base = SpecialImage(9, 4, 2, 11);
    ZoImage got, want;
    got = blend.Blend_R(base, o);
    LinearLightChain(want, blend, base, o);
    ExpectSameImage(got, want, false, "opacity " + std::to_string(o));
  }
}

TEST(LinearLight, FollowsTheFormula) {
  const ZoImage blend = Tops(2), base = Keys(2);
  for (float o : {0.0f, 1.0f, 0.4f}) {
    ZoImage got;
    got = blend.Blend_R(base, o);
    ExpectNear(
        got,
        [&](int p, int x, int y) {
          // k follows Keys (reversed on plane 1) and b follows Tops, matching the two sources
          // sample for sample.
          const double b = kTops[(y + p) % 5], k = p == 0 ? kKeys[x] : kKeys[6 - x];
          return o * (2 * b + k - 1) + (1 - o) * k;
        },
        3e-7);
  }
  // Blend and base of 1 at full opacity give 2 (no clamp).
  ZoImage two;
  // At o = 1 the formula gives 2 * 1 + 1 - 1 = 2.
  two = Filled(3, 1, 1, 1.0f).Blend_R(Filled(3, 1, 1, 1.0f), 1.0f);
  EXPECT_EQ(*two.At(0, 2, 0), 2.0f);
}

TEST(LinearLight, TheBlendMayBeTheTargetButTheBaseMayNot) {
  const ZoImage base = Keys(2);
  ZoImage img = Tops(2);
  img = img.Blend_R(base, 0.6f);
  ZoImage want;
  want = Tops(2).Blend_R(base, 0.6f);
  ExpectSameImage(img, want);
  ZoImage target = Tops(2);
  // The base aliased with the target is refused, and so is a one-plane base against a two-plane
  // blend. After both refusals the target still holds Tops(2).
  EXPECT_THROW(target = Tops(2).Blend_R(target, 0.5f), std::invalid_argument);
  EXPECT_THROW(target = Tops(2).Blend_R(Keys(1), 0.5f), std::invalid_argument);
  ExpectSameImage(target, Tops(2));
}

// ---- constant alpha ----

TEST(AlphaCombine, MixesPlaneZeroAndLeavesTheOthers) {
  // Alpha is applied linearly with no clamp, so the values -0.5 and 1.5 extrapolate. Plane 1 keeps
  // the -3 fill.
  const ZoImage first = Keys(2), second = Tops(2);
  for (float alpha : {0.0f, 1.0f, 0.3f, -0.5f, 1.5f}) {
    ZoImage target = Filled(7, 5, 2, -3.0f);
    target.AlphaCombine(first, second, alpha);
    ExpectNear(
        target,
        [&](int p, int x, int y) { return p == 0 ? double(alpha) * kKeys[x] + (1.0 - alpha) * kTops[y] : -3.0; }, 2e-7,
        "alpha " + std::to_string(alpha));
  }
  // At alpha 1 and alpha 0 the mix must reproduce one operand exactly, so the tolerance is 0. The
  // target has one plane, and the second call reuses it.
  ZoImage exact = Filled(7, 5, 1, 0.0f);
  exact.AlphaCombine(first, second, 1.0f);
  ExpectNear(
      exact, [](int, int x, int) { return kKeys[x]; }, 0.0);
  exact.AlphaCombine(first, second, 0.0f);
  ExpectNear(
      exact, [](int, int, int y) { return kTops[y]; }, 0.0);
}

TEST(AlphaCombine, OntoItselfAndIntoAnEmptyTarget) {
  ZoImage img = Keys(1);
  // The two-argument form uses the target itself as the first operand, weighted by alpha.
  img.AlphaCombine(Tops(1), 0.25f);
  ExpectNear(
      img, [](int, int x, int y) { return 0.25 * kKeys[x] + 0.75 * kTops[y]; }, 2e-7);
  ZoImage fresh;
  fresh.AlphaCombine(Keys(2), Tops(1), 0.5f);
  EXPECT_EQ(fresh.planeCount, 2);  // allocated like first
  EXPECT_NEAR(*fresh.At(0, 1, 2), 0.5 * kKeys[1] + 0.5 * kTops[2], 1e-7);
  ZoImage empty;
  // An empty target has nothing to act as the first operand. A first operand of 4 rows cannot
  // cover 5 rows, and an empty second operand is also refused.
  EXPECT_THROW(empty.AlphaCombine(Tops(1), 0.5f), std::invalid_argument);
  ZoImage target = Filled(7, 5, 1, 0.25f);
  EXPECT_THROW(target.AlphaCombine(SpecialImage(7, 4, 1), Tops(1), 0.5f), std::invalid_argument);
  EXPECT_THROW(target.AlphaCombine(Tops(1), ZoImage(), 0.5f), std::invalid_argument);
  ExpectSameImage(target, Filled(7, 5, 1, 0.25f));
}

// ---- records ----

TEST(BlendRecords, MakersPackTheirOperands) {
  // Blend_R packs its receiver as the blend image, while OverlayBlend_R packs its receiver as the
  // base. The extent -4 is stored as given.
  ZoImage a = Keys(1), b = Tops(1);
  unsigned char element[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const ImageBlendParameters blend = a.Blend_R(b, 0.25f);
  EXPECT_EQ(blend.blendImage, &a);
  EXPECT_EQ(blend.baseImage, &b);
  EXPECT_EQ(blend.opacity, 0.25f);
  const ImageOverlayBlendParameters overlay = a.OverlayBlend_R(b);
  EXPECT_EQ(overlay.baseImage, &a);
  EXPECT_EQ(overlay.blendImage, &b);
  const ImageDilateParameters dilate = a.Dilate_R(element, 1);
  EXPECT_EQ(dilate.sourceImage, &a);
  EXPECT_EQ(dilate.element, element);
  EXPECT_EQ(dilate.extent, 1);
  const ImageErodeParameters erode = b.Erode_R(element, -4);
  EXPECT_EQ(erode.sourceImage, &b);
  EXPECT_EQ(erode.element, element);
  EXPECT_EQ(erode.extent, -4);
}

TEST(BlendRecords, MorphologyRecordsDilateAndErode) {
  // A bright pixel on a dark plane: a 3 x 3 element with its corners left out
  // dilates it into a cross and erodes it away.
  ZoImage src = Filled(7, 7, 1, 0.1f);
  *src.At(0, 3, 3) = 0.9f;
  // The cross is the Manhattan neighbourhood of radius 1. Dilation spreads 0.9 to the four
  // neighbours, and erosion takes each window's minimum, which always includes a 0.1.
  unsigned char cross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
  ZoImage dilated, eroded;
  dilated = src.Dilate_R(cross, 1);
  eroded = src.Erode_R(cross, 1);
  ExpectNear(
      dilated, [](int, int x, int y) { return std::abs(x - 3) + std::abs(y - 3) <= 1 ? double(0.9f) : double(0.1f); },
      0.0);
  ExpectNear(
      eroded, [](int, int, int) { return double(0.1f); }, 0.0);
  // Extent 0 with its one byte set gives the source.
  unsigned char one = 1;
  ZoImage same;
  same = src.Dilate_R(&one, 0);
  ExpectSameImage(same, src);
  ZoImage target = Filled(7, 7, 1, 0.5f);
  // A null source or a null element is refused at assignment, and the target keeps its 0.5 fill.
  EXPECT_THROW(target = (ImageDilateParameters{nullptr, cross, 1}), std::invalid_argument);
  EXPECT_THROW(target = src.Erode_R(nullptr, 1), std::invalid_argument);
  ExpectSameImage(target, Filled(7, 7, 1, 0.5f));
}

TEST(BlendRecords, AllocationFailureThrowsAndLeaksNothing) {
  // The image scope closes before the final count, so every image's blocks are released by the
  // time the live count is compared.
  const long live = ippTestLiveBlocks();
  {
    const ZoImage base = Keys(1), blend = Tops(1);
    ZoImage a, b, c, d;
    // Allocation failure is armed afresh before each call, and each failed target must stay empty.
    ippTestFailAllocation(1);
    EXPECT_THROW(a.OverlayBlend(base, blend), NO_MEMORY_ERROR);
    ippTestFailAllocation(1);
    EXPECT_THROW(b = base.OverlayBlend_R(blend), NO_MEMORY_ERROR);
    ippTestFailAllocation(1);
    EXPECT_THROW(c = blend.Blend_R(base, 0.5f), NO_MEMORY_ERROR);
    ippTestFailAllocation(1);
    EXPECT_THROW(d.OverlayBlendSSE(base, blend), NO_MEMORY_ERROR);
    // The copy of a base that aliases the target.
    ZoImage self = Keys(3);
    ippTestFailAllocation(1);
    // An aliased base must be copied before it is read. When that copy fails, self must keep its
    // samples.
    EXPECT_THROW(self.OverlayBlend(self.Plane(0), Tops(3)), NO_MEMORY_ERROR);
    // Allocation failure is reset to 0 before the checks that follow.
    ippTestFailAllocation(0);
    ExpectSameImage(self, Keys(3));
    for (const ZoImage* img : {&a, &b, &c, &d}) EXPECT_EQ(img->planeCount, 0);
  }
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

TEST(Blends, SameBitsAtAnyThreadCount) {
  // Each operation is computed once on one thread and once on the team. The restore object puts
  // back the thread count that was in force before when it goes out of scope.
  const int team = ManyThreads();
  ScopedThreads restore;
  // The samples come from modular patterns scaled into [0, 1], so they are fixed without any
  // randomness.
  const ZoImage a =
      MakeImage(600, 400, 3, [](int p, int x, int y) { return ((x * 37 + y * 11 + p * 5) % 1000) / 999.0f; });
  const ZoImage b = MakeImage(600, 400, 3, [](int p, int x, int y) { return ((x * 13 + y * 29 + p) % 997) / 996.0f; });
  const std::function<void(ZoImage&)> ops[] = {
      [&](ZoImage& t) { t.OverlayBlend(a, b); },
      [&](ZoImage& t) { t = a.OverlayBlend_R(b); },
      [&](ZoImage& t) { t = a.Blend_R(b, 0.3f); },
      [&](ZoImage& t) { t.ApplyTonalMask(a, b, 0.2f, 0.9f, 0.4f); },
  };
  for (const auto& op : ops) {
    restore.Set(1);
    ZoImage one;
    op(one);
    restore.Set(team);
    ZoImage many;
    op(many);
    ExpectSameImage(many, one);
  }
}

}  // namespace
