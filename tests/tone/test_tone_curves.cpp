// Tone curves: each member against the chain of whole-plane steps that
// defines it (same bits on 0, 1, negatives, NaN, infinities and denormals,
// row padding included where the reciprocal covers whole rows), against a
// double-precision evaluation of its formula, and on its edge cases
// (gamma 1, gain 0, divisors of zero, empty images, refusals, allocation
// failure, thread counts).
#include <gtest/gtest.h>
#include <math.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/zo_image.h"
#include "platform/ipp/ipp.h"
#include "platform/ipp/ipp_testing.h"
#include "platform/ipp/simd_level.h"
#include "tests/tone/tone_test_support.h"

namespace {

using namespace tone_test;

// ---- the defining chains, written with the image arithmetic ----

// The reciprocal step: 1/x over (row step / 4) x height floats of every plane.
void ReciprocalOverWholeRows(ZoImage& img) {
  // stepBytes / 4 is the number of floats in one row step, so one call per plane runs from the
  // first sample through every row's padding. With a 13-wide image whose rows were 16 floats, 5
  // rows would cover 80 floats. On a view this also reaches past the view's width into the
  // parent's samples.
  for (int p = 0; p < img.planeCount; ++p) ippsDivCRev_32f_I(1.0f, img.planes[p], img.stepBytes / 4 * img.size.height);
}

// Raises each sample to gamma as exp(gamma * log(s)), so the special cases come from log: a
// negative sample gives NaN, and 0 gives log -inf, which exp turns into 0 for a positive gamma and
// into +inf for a negative one.
void GammaChain(ZoImage& t, const ZoImage& s, float gamma) {
  t.Log(s);
  t *= gamma;
  t.Exp();
}

// Applies the logistic 1 / (1 + exp(-gain * (s - mid))), then rescales so that its values at s = 0
// and s = 1, widened by 1e-6 on each side, map to 0 and 1. The member must reproduce this exact
// order of float steps bit for bit.
void SigmoidChain(ZoImage& t, const ZoImage& s, float gain, float mid) {
  t = s - mid;
  t *= -gain;
  t.Exp();
  t += 1.0f;
  ReciprocalOverWholeRows(t);
  // expf(gain * mid) is exp(-gain * (0 - mid)), so lo is the logistic at 0. The 1e-6 widening
  // keeps the ends strictly inside 0 and 1 and keeps hi - lo nonzero at gain 0, where both
  // logistics are 0.5.
  const float lo = 1.0f / (1.0f + expf(gain * mid)) - 1e-6f;
  t -= lo;
  const float hi = 1e-6f + 1.0f / (1.0f + expf(-(gain * (1.0f - mid))));
  t /= (hi - lo);
}

// Applies the logistic of gain * s with no midpoint, then maps tLo..tHi onto low..high. When the
// divisor is zero (gain 0, or low equal to high), the division is refused, and the final multiply
// by high - low and add of low leave every finite sample at low.
void Sigmoid2Chain(ZoImage& t, const ZoImage& s, float gain, float low, float high) {
  t = s * -gain;
  t.Exp();
  t += 1.0f;
  ReciprocalOverWholeRows(t);
  const float tLo = 1.0f / (expf(-(gain * low)) + 1.0f);
  t -= tLo;
  const float tHi = 1.0f / (1.0f + expf(-(gain * high)));
  t /= (tHi - tLo);
  t *= (high - low);
  t += low;
}

// k is |contrast|, plus is the logistic of k at 0.5 and minus the logistic at -0.5 (expf((-k) *
// (-0.5)) is exp(0.5k)). A positive contrast builds the logistic as exp(-log(1 + e)) instead of a
// reciprocal, then maps 0 to 0 and 1 to 1. A negative contrast applies the inverse, logit(s *
// (plus - minus) + minus) / k + 0.5.
void ContrastChain(ZoImage& t, const ZoImage& s, float contrast) {
  const float k = std::fabs(contrast);
  const float plus = 1.0f / (1.0f + expf(-(0.5f * k)));
  const float minus = 1.0f / (1.0f + expf((-k) * (-0.5f)));
  if (contrast > 0) {
    t = s - 0.5f;
    t *= -k;
    t.Exp();
    t += 1.0f;
    t.Log();
    t *= -1.0f;
    t.Exp();
    t -= minus;
    t /= (plus - minus);
  } else {
    // work has to outlive the next step, because the division needs both work and 1 - work.
    ZoImage work;
    work = s * (plus - minus);
    work += minus;
    t = work * -1.0f;
    t += 1.0f;
    t = work / t;
    t.Log();
    t *= (1.0f / k);
    t += 0.5f;
  }
}

// Works in place as (v - low) / (high - low). Equal bounds have their division refused and leave v
// - low, and reversed bounds flip the scale through a divisor of -1.
void StretchChain(ZoImage& t, float low, float high) {
  t -= low;
  t /= (high - low);
}

// An owning image with the special values in its region and a fixed value in
// its row padding, so that chains and members start from the same bits.
ZoImage SpecialWithPadding(int width, int height, int planes, int shift = 0) {
  // The padding gets finite values that differ by column, 0.375 + x starting at x = width. A
  // padding float the member misses or misplaces then shows up when the padding is compared.
  ZoImage img = SpecialImage(width, height, planes, shift);
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < height; ++y)
      for (int x = width; x < img.stepBytes / 4; ++x) img.At(p, 0, y)[x] = 0.375f + x;
  return img;
}

struct CurveCase {
  std::string name;
  // The member, from a source (s non-null) or in place (s null).
  std::function<void(ZoImage&, const ZoImage*)> member;
  // The chain writes t from s. The in-place check passes the same image as both arguments.
  std::function<void(ZoImage&, const ZoImage&)> chain;
};

// Builds 22 cases: 4 gamma, 4 sigmoid, 4 sigmoid2, 6 contrast and 4 stretch.
std::vector<CurveCase> CurveCases() {
  std::vector<CurveCase> cases;
  // nextafter(1, 2) is the float just above 1. It must take the full log/exp path and not the
  // exact-1 copy.
  for (float g : {2.2f, -0.7f, 0.5f, std::nextafter(1.0f, 2.0f)})
    cases.push_back({"gamma " + std::to_string(g),
                     [g](ZoImage& t, const ZoImage* s) { s ? t.ApplyGammaCurve(*s, g) : t.ApplyGammaCurve(g); },
                     [g](ZoImage& t, const ZoImage& s) { GammaChain(t, s, g); }});
  struct Sig {
    float gain, mid;
  };
  // Includes gain 0 (both ends 0.5, divisor about 2e-6), a negative gain, and a steep gain of 40.
  for (Sig c : {Sig{8, 0.4f}, Sig{0, 0.5f}, Sig{-3, 0.7f}, Sig{40, 0.5f}})
    cases.push_back({"sigmoid " + std::to_string(c.gain) + " " + std::to_string(c.mid),
                     [c](ZoImage& t, const ZoImage* s) {
                       s ? t.SigmoidalCurve(*s, c.gain, c.mid) : t.SigmoidalCurve(c.gain, c.mid);
                     },
                     [c](ZoImage& t, const ZoImage& s) { SigmoidChain(t, s, c.gain, c.mid); }});
  struct Sig2 {
    float gain, low, high;
  };
  // {4, 0.5, 0.5} gives a zero divisor through equal bounds, and {-2, -1, 2} uses a negative gain
  // and bounds outside 0..1.
  for (Sig2 c : {Sig2{6, 0.1f, 0.9f}, Sig2{0, 0.2f, 0.8f}, Sig2{4, 0.5f, 0.5f}, Sig2{-2, -1, 2}})
    cases.push_back({"sigmoid2 " + std::to_string(c.gain) + " " + std::to_string(c.low) + " " + std::to_string(c.high),
                     [c](ZoImage& t, const ZoImage* s) {
                       s ? t.SigmoidalCurve2(*s, c.gain, c.low, c.high) : t.SigmoidalCurve2(c.gain, c.low, c.high);
                     },
                     [c](ZoImage& t, const ZoImage& s) { Sigmoid2Chain(t, s, c.gain, c.low, c.high); }});
  // Both signs are covered. ±0.7 is just past the |contrast| <= 0.5 copy threshold, so the chain
  // still applies.
  for (float k : {5.0f, -5.0f, 0.7f, -0.7f, 12.0f, -12.0f})
    cases.push_back({"contrast " + std::to_string(k),
                     [k](ZoImage& t, const ZoImage* s) { s ? t.Sigmoidal_Contrast(*s, k) : t.Sigmoidal_Contrast(k); },
                     [k](ZoImage& t, const ZoImage& s) { ContrastChain(t, s, k); }});
  struct Range {
    float low, high;
  };
  for (Range r : {Range{0.2f, 0.8f}, Range{0.3f, 0.3f}, Range{-1, 3}, Range{1, 0}})
    cases.push_back({"stretch " + std::to_string(r.low) + " " + std::to_string(r.high),
                     [r](ZoImage& t, const ZoImage* s) {
                       // Stretch_Range has only an in-place form, so the source form first copies
                       // the source into the target, and the chain does the same.
                       if (s) t = *s;
                       t.Stretch_Range(r.low, r.high);
                     },
                     [r](ZoImage& t, const ZoImage& s) {
                       t = s;
                       StretchChain(t, r.low, r.high);
                     }});
  return cases;
}

TEST(ToneCurves, FusedPassGivesTheChainsBitsFromASourceAndInPlace) {
  const int w = 13, h = 5, planes = 2;  // 13: rows end in padding
  for (const CurveCase& c : CurveCases()) {
    const ZoImage src = SpecialWithPadding(w, h, planes);
    // From a source into targets that hold the same bits beforehand.
    ZoImage got = SpecialWithPadding(w, h, planes, 3), want = SpecialWithPadding(w, h, planes, 3);
    c.member(got, &src);
    c.chain(want, src);
    ExpectSameImage(got, want, true, c.name + " from a source");
    // In place.
    ZoImage gotIn = SpecialWithPadding(w, h, planes), wantIn = SpecialWithPadding(w, h, planes);
    c.member(gotIn, nullptr);
    c.chain(wantIn, wantIn);
    ExpectSameImage(gotIn, wantIn, true, c.name + " in place");
    // From a source into an empty target (region only: fresh padding is undefined).
    ZoImage fresh, freshWant;
    c.member(fresh, &src);
    c.chain(freshWant, src);
    ExpectSameImage(fresh, freshWant, false, c.name + " into an empty target");
  }
}

TEST(ToneCurves, FusedPassAtEitherLevelGivesTheChainsBitsAtTheOther) {
  // Rows longer than a block of the pass and not a whole number of vectors.
  const int w = 1101, h = 3, planes = 1;
  const zo::SimdLevel levels[] = {zo::SimdLevel::kBaseline, zo::SimdLevel::kAvx2};
  for (const CurveCase& c : CurveCases()) {
    const ZoImage src = SpecialWithPadding(w, h, planes);
    // The member runs under level l and the chain under the other level, so each fused path is
    // compared against the chain computed at the opposite level.
    for (int l = 0; l < 2; ++l) {
      zo::LimitSimdLevelForTesting(levels[l]);
      ZoImage got = SpecialWithPadding(w, h, planes, 3);
      c.member(got, &src);
      zo::LimitSimdLevelForTesting(levels[1 - l]);
      ZoImage want = SpecialWithPadding(w, h, planes, 3);
      c.chain(want, src);
      ExpectSameImage(got, want, true, c.name + " fused at level " + std::to_string(l));
    }
  }
  // Leaves the limit at kAvx2 for the tests that follow.
  zo::LimitSimdLevelForTesting(zo::SimdLevel::kAvx2);
}

TEST(ToneCurves, ViewsTakeTheirOwnRegionOnly) {
  // A section view shares its parent's rows: the reciprocal must not reach
  // past the view's width into the parent's samples.
  ZoImage parent = SpecialWithPadding(16, 6, 1), want = SpecialWithPadding(16, 6, 1);
  // The view starts at (2, 1) and is 9 wide and 4 tall, which matches the inside test below: x in
  // 2..10, y in 1..4.
  ZoImage view = parent.ROI(2, 1, 9, 4);
  view.SigmoidalCurve(6.0f, 0.5f);
  ZoImage wantView = want.ROI(2, 1, 9, 4);
  // Want's samples outside the view are changed by this call. That is why outside positions are
  // checked against a fresh original and only inside positions against want.
  SigmoidChain(wantView, wantView, 6.0f, 0.5f);  // the chain's reciprocal covers whole rows...
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x < 11 && y >= 1 && y < 5;
      const float original = *SpecialWithPadding(16, 6, 1).At(0, x, y);
      if (inside)
        EXPECT_TRUE(SameFloat(*parent.At(0, x, y), *want.At(0, x, y))) << x << "," << y;
      else
        EXPECT_TRUE(SameFloat(*parent.At(0, x, y), original)) << x << "," << y;  // ...but the view's must not
    }
}

// ---- against the formulas in double precision ----

double Logistic(double gain, double v) { return 1.0 / (1.0 + std::exp(-gain * v)); }

TEST(ToneCurves, GammaFollowsThePowerCurve) {
  const std::vector<float> samples = {0.0f, 0.25f, 0.5f, 1.0f, 2.0f, -0.5f, 1e-3f};
  for (float gamma : {2.0f, 0.45f, -1.0f, 3.0f}) {
    const ZoImage src = MakeImage(7, 1, 1, [&](int, int x, int) { return samples[x]; });
    ZoImage got;
    got.ApplyGammaCurve(src, gamma);
    ExpectNear(
        got,
        [&](int, int x, int) {
          const double v = samples[x];
          if (v < 0) return double(kNaN);
          // log(0) is -inf, so zero goes to 0 for a positive gamma and to +inf for a negative
          // gamma.
          if (v == 0) return gamma > 0 ? 0.0 : double(kInf);
          return std::pow(v, double(gamma));
        },
        3e-6 * 1000, "gamma " + std::to_string(gamma));
  }
  ZoImage half = Filled(4, 1, 1, 0.5f);
  half.ApplyGammaCurve(2.0f);
  EXPECT_NEAR(*half.At(0, 0, 0), 0.25f, 1e-7f);
}

TEST(ToneCurves, GammaOfExactlyOneCopiesOrLeavesAlone) {
  const ZoImage src = SpecialWithPadding(9, 3, 2);
  ZoImage copy;
  // The gamma-1 path copies only the region, so the copy is compared without padding. In place,
  // the padding and NaN payloads stay as they were. An empty image does not throw here, unlike
  // gamma 2 on an empty image.
  copy.ApplyGammaCurve(src, 1.0f);
  ExpectSameImage(copy, src, false, "copy");
  ZoImage same = SpecialWithPadding(9, 3, 2);
  same.ApplyGammaCurve(1.0f);
  ExpectSameImage(same, src, true, "in place");  // not even NaN payloads change
  ZoImage empty;
  EXPECT_NO_THROW(empty.ApplyGammaCurve(1.0f));
}

TEST(ToneCurves, SigmoidalCurveIsTheWidenedLogistic) {
  struct Case {
    float gain, mid;
  };
  const std::vector<float> samples = {0.0f, 0.2f, 0.5f, 0.8f, 1.0f, -0.5f, 1.5f};
  for (Case c : {Case{10, 0.5f}, Case{5, 0.3f}, Case{-4, 0.6f}, Case{0, 0.5f}, Case{0, 0.2f}}) {
    const ZoImage src = MakeImage(7, 1, 1, [&](int, int x, int) { return samples[x]; });
    ZoImage got;
    got.SigmoidalCurve(src, c.gain, c.mid);
    const double lo = Logistic(c.gain, -c.mid) - 1e-6, hi = Logistic(c.gain, 1.0 - c.mid) + 1e-6;
    ExpectNear(
        got, [&](int, int x, int) { return (Logistic(c.gain, samples[x] - c.mid) - lo) / (hi - lo); },
        2e-6 / std::fabs(hi - lo), "gain " + std::to_string(c.gain));
    if (c.gain == 0) {
      EXPECT_EQ(*got.At(0, 0, 0), 0.5f);  // exactly 0.5 everywhere
    } else if (c.gain > 0) {
      // The ends lie just inside 0 and 1.
      EXPECT_GT(*got.At(0, 0, 0), 0.0f);
      // Sample 4 is 1.0, the upper end.
      EXPECT_LT(*got.At(0, 4, 0), 1.0f);
    }
  }
}

TEST(ToneCurves, SigmoidalCurve2MapsLowAndHighOntoThemselves) {
  struct Case {
    float gain, low, high;
  };
  const std::vector<float> samples = {0.1f, 0.3f, 0.5f, 0.9f, 0.0f, -1.0f};
  for (Case c : {Case{6, 0.1f, 0.9f}, Case{2, 0.3f, 0.5f}, Case{-3, 0.0f, 1.0f}}) {
    ZoImage img = MakeImage(6, 1, 1, [&](int, int x, int) { return samples[x]; });
    img.SigmoidalCurve2(c.gain, c.low, c.high);
    const double tLo = Logistic(c.gain, c.low), tHi = Logistic(c.gain, c.high);
    ExpectNear(
        img,
        [&](int, int x, int) { return (Logistic(c.gain, samples[x]) - tLo) / (tHi - tLo) * (c.high - c.low) + c.low; },
        1e-5, "gain " + std::to_string(c.gain));
  }
  // A divisor of zero (gain 0, or low equal to high) leaves every sample at low.
  for (Case c : {Case{0, 0.2f, 0.8f}, Case{5, 0.4f, 0.4f}}) {
    ZoImage img = MakeImage(6, 1, 1, [&](int, int x, int) { return samples[x]; });
    img.SigmoidalCurve2(c.gain, c.low, c.high);
    ExpectNear(
        img, [&](int, int, int) { return double(c.low); }, 0.0);
  }
}

TEST(ToneCurves, SigmoidalContrastKeepsItsFixedPointsAndLoweringUndoesRaising) {
  const std::vector<float> samples = {0.0f, 0.5f, 1.0f, 0.2f, 0.7f, 0.95f};
  for (float k : {3.0f, 8.0f, 0.75f}) {
    const ZoImage src = MakeImage(6, 1, 1, [&](int, int x, int) { return samples[x]; });
    ZoImage raised;
    raised.Sigmoidal_Contrast(src, k);
    const double sPlus = Logistic(k, 0.5), sMinus = Logistic(k, -0.5);
    ExpectNear(
        raised, [&](int, int x, int) { return (Logistic(k, samples[x] - 0.5) - sMinus) / (sPlus - sMinus); },
        2e-6 / (sPlus - sMinus), "raise " + std::to_string(k));
    ZoImage lowered;
    lowered.Sigmoidal_Contrast(src, -k);
    ExpectNear(
        lowered,
        [&](int, int x, int) {
          const double t = samples[x] * (sPlus - sMinus) + sMinus;
          // This is the inverse of the raised curve, the logit of the value mapped back into
          // minus..plus, divided by k and shifted by 0.5.
          return std::log(t / (1 - t)) / k + 0.5;
        },
        1e-5, "lower " + std::to_string(k));
    ZoImage back;
    // Lowering the raised image must give back the samples, within a tolerance widened by the same
    // span.
    back.Sigmoidal_Contrast(raised, -k);
    ExpectNear(
        back, [&](int, int x, int) { return samples[x]; }, 1e-5 / (sPlus - sMinus), "round trip");
  }
  // |contrast| of 0.5 or less: a copy, or no change in place.
  for (float c : {0.5f, -0.5f, 0.0f, 0.3f}) {
    const ZoImage src = SpecialImage(5, 2, 1);
    ZoImage got;
    got.Sigmoidal_Contrast(src, c);
    ExpectSameImage(got, src);
    ZoImage in = SpecialImage(5, 2, 1);
    in.Sigmoidal_Contrast(c);
    ExpectSameImage(in, src);
  }
}

TEST(ToneCurves, StretchRangeMapsLowToZeroAndHighToOne) {
  ZoImage img = MakeImage(5, 1, 2, [](int p, int x, int) { return 0.2f + 0.15f * x + p; });
  img.Stretch_Range(0.2f, 0.8f);
  ExpectNear(
      img, [](int p, int x, int) { return (double(0.2f + 0.15f * x + p) - 0.2f) / 0.6; }, 2e-7 * 8);
  // Without bounds: plane 0's minimum and maximum, for every plane.
  ZoImage auto_ = MakeImage(5, 1, 2, [](int p, int x, int) { return p == 0 ? 2.0f + x : 10.0f * x; });
  auto_.Stretch_Range();
  ExpectNear(
      auto_, [](int p, int x, int) { return p == 0 ? x / 4.0 : (10.0 * x - 2.0) / 4.0; }, 1e-6);
  // Equal bounds: the division is refused and every sample ends as v - a.
  ZoImage flat = MakeImage(3, 1, 1, [](int, int x, int) { return 1.0f + x; });
  // Bounds of 0.5 and 0.5 leave the subtraction only: samples 1, 2, 3 become 0.5, 1.5, 2.5.
  flat.Stretch_Range(0.5f, 0.5f);
  ExpectNear(
      flat, [](int, int x, int) { return 0.5 + x; }, 0.0);
}

// ---- a source that overlaps the target partly ----

// Target and source as two views of one plane, one row or one column apart:
// every source form gives the curve of the source as it was on entry, at one
// thread and at eight (the fused pass would otherwise read rows, or samples,
// it has already written).
TEST(ToneCurves, ASourceOverlappingTheTargetIsReadAsItWasOnEntry) {
  // These are static so the capture-free lambdas below can read them.
  static float xs[] = {0.0f, 0.3f, 0.7f, 1.0f}, ys[] = {0.0f, 0.1f, 0.9f, 1.0f};
  const double sPlus = Logistic(4, 0.5), sMinus = Logistic(4, -0.5);
  const double lo = Logistic(6, -0.5) - 1e-6, hi = Logistic(6, 0.5) + 1e-6;
  const double tLo = Logistic(6, 0.1), tHi = Logistic(6, 0.9);
  struct Curve {
    const char* name;
    std::function<void(ZoImage&, ZoImage&)> run;
    std::function<double(double)> f;
    double tol;
  };
  const std::vector<Curve> curves = {
      {"gamma 2.2", [](ZoImage& t, ZoImage& s) { t.ApplyGammaCurve(s, 2.2f); },
       [](double v) { return std::pow(v, double(2.2f)); }, 2e-6},
      {"gamma 1", [](ZoImage& t, ZoImage& s) { t.ApplyGammaCurve(s, 1.0f); }, [](double v) { return v; }, 0.0},
      {"sigmoid", [](ZoImage& t, ZoImage& s) { t.SigmoidalCurve(s, 6.0f, 0.5f); },
       [&](double v) { return (Logistic(6, v - 0.5) - lo) / (hi - lo); }, 4e-6},
      {"sigmoid around zero", [](ZoImage& t, ZoImage& s) { t.SigmoidalCurve2(s, 6.0f, 0.1f, 0.9f); },
       [&](double v) { return (Logistic(6, v) - tLo) / (tHi - tLo) * (double(0.9f) - 0.1f) + 0.1f; }, 1e-5},
      {"raise contrast", [](ZoImage& t, ZoImage& s) { t.Sigmoidal_Contrast(s, 4.0f); },
       [&](double v) { return (Logistic(4, v - 0.5) - sMinus) / (sPlus - sMinus); }, 1e-5},
      {"lower contrast", [](ZoImage& t, ZoImage& s) { t.Sigmoidal_Contrast(s, -4.0f); },
       [&](double v) {
         const double t = v * (sPlus - sMinus) + sMinus;
         return std::log(t / (1 - t)) / 4 + 0.5;
       },
       1e-5},
      {"control-point curve", [](ZoImage& t, ZoImage& s) { t.ApplyLut(s, xs, ys, 4); },
       [](double v) {
         // i selects the segment that holds v. For v = 0.5, i = 2, giving 0.1 + (0.5 - 0.3) / 0.4
         // * 0.8 = 0.5.
         const int i = v < 0.3 ? 1 : v < 0.7 ? 2 : 3;
         return ys[i - 1] + (v - xs[i - 1]) / (double(xs[i]) - xs[i - 1]) * (double(ys[i]) - ys[i - 1]);
       },
       1e-6},
  };
  struct Overlap {
    const char* name;
    int sx, sy, tx, ty;  // the source's and the target's origin in the plane
  };
  const Overlap overlaps[] = {{"source one row above", 0, 0, 0, 1},
                              {"source one row below", 0, 1, 0, 0},
                              {"source one column left", 0, 0, 1, 0},
                              {"source one column right", 1, 0, 0, 0}};
  // Restores the thread count when the test ends.
  ScopedThreads restore;
  for (int threads : {1, 8}) {
    restore.Set(threads);
    for (const IppiSize size : {IppiSize{40, 10}, IppiSize{800, 500}})
      for (const Overlap& o : overlaps)
        for (const Curve& c : curves) {
          // The plane is one larger in each direction so both offset views fit. Values (x*37 +
          // y*101) % 997 in 0..996 map into 0.02..0.98, which keeps logs and logits finite.
          ZoImage plane = MakeImage(size.width + 1, size.height + 1, 1, [](int, int x, int y) {
            return 0.02f + 0.96f * static_cast<float>((x * 37 + y * 101) % 997) / 996.0f;
          });
          ZoImage src = plane.ROI(o.sx, o.sy, size.width, size.height);
          ZoImage target = plane.ROI(o.tx, o.ty, size.width, size.height);
          // Snapshots the source before the call, because the target's writes change the shared
          // plane.
          std::vector<double> entry;
          for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) entry.push_back(*src.At(0, x, y));
          c.run(target, src);
          ExpectNear(
              target, [&](int, int x, int y) { return c.f(entry[size_t(y) * size.width + x]); }, c.tol,
              std::string(c.name) + ", " + o.name + ", " + std::to_string(size.width) + " x " +
                  std::to_string(size.height) + ", " + std::to_string(threads) + " threads");
        }
  }
}

// ---- empty images, refusals, allocation failure, threads ----

TEST(ToneCurves, EmptyImagesInPlace) {
  // In place on an empty image, gamma 2, sigmoid and contrast throw NO_MEMORY_ERROR, while
  // sigmoid2 and stretch return quietly. Every image still has no planes afterwards.
  ZoImage a, b, c, d, e;
  EXPECT_THROW(a.ApplyGammaCurve(2.0f), NO_MEMORY_ERROR);
  EXPECT_THROW(b.SigmoidalCurve(2.0f, 0.5f), NO_MEMORY_ERROR);
  EXPECT_THROW(c.Sigmoidal_Contrast(3.0f), NO_MEMORY_ERROR);
  EXPECT_NO_THROW(d.SigmoidalCurve2(2.0f, 0.0f, 1.0f));
  EXPECT_NO_THROW(e.Stretch_Range(0.0f, 1.0f));
  EXPECT_NO_THROW(e.Stretch_Range());
  for (const ZoImage* img : {&a, &b, &c, &d, &e}) EXPECT_EQ(img->planeCount, 0);
}

TEST(ToneCurves, SourcesThatDoNotCoverTheTargetAreRefusedBeforeAnyWrite) {
  // onePlane has too few planes (1 of 3), and small is too narrow (5 of 6 columns).
  const ZoImage onePlane = SpecialImage(6, 4, 1), small = SpecialImage(5, 4, 3);
  for (const CurveCase& c : CurveCases()) {
    // The stretch member assigns the source instead of checking it, so it has nothing to refuse.
    if (c.name.rfind("stretch", 0) == 0) continue;  // in place only
    for (const ZoImage* src : {&onePlane, &small}) {
      ZoImage target = Filled(6, 4, 3, 0.25f);
      EXPECT_THROW(c.member(target, src), std::invalid_argument) << c.name;
      // A refusal must come before any sample of the target is written.
      ExpectSameImage(target, Filled(6, 4, 3, 0.25f), false, c.name);
    }
  }
}

TEST(ToneCurves, AllocationFailureThrowsAndLeaksNothing) {
  // The live block count is read before the scope, and src and the targets are destroyed inside
  // it, so a leaked block shows as a different count at the end.
  const long live = ippTestLiveBlocks();
  {
    const ZoImage src = SpecialImage(6, 3, 2);
    for (const CurveCase& c : CurveCases()) {
      ZoImage target;
      // A failure is set up around the call only. Each member must throw NO_MEMORY_ERROR and leave
      // the empty target without planes.
      ippTestFailAllocation(1);
      EXPECT_THROW(c.member(target, &src), NO_MEMORY_ERROR) << c.name;
      ippTestFailAllocation(0);
      EXPECT_EQ(target.planeCount, 0) << c.name;
    }
  }
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

TEST(ToneCurves, SameBitsAtAnyThreadCount) {
  // Uses all threads, or 4 on a one-core machine, so the split really changes.
  const int team = ManyThreads();
  ScopedThreads restore;
  const ZoImage src = MakeImage(700, 500, 1, [](int, int x, int y) { return (x * 37 + y * 11) % 1000 / 999.0f; });
  for (const CurveCase& c : CurveCases()) {
    restore.Set(1);
    ZoImage one;
    c.member(one, &src);
    restore.Set(team);
    ZoImage many;
    c.member(many, &src);
    // Only the region is compared, since the targets are fresh.
    ExpectSameImage(many, one, false, c.name);
  }
}

}  // namespace
