// Local auto levels and local contrast on images whose levels can be worked
// out by hand: a constant plane stays constant; a pattern whose every window
// holds both its extremes a and b has the levels b and a everywhere, so each
// sample becomes (1 - (b - a)) s + (s - a) (the source itself for a 0/1
// pattern), also for a step edge inside one window; on a ramp the levels are the
// ramp shifted by the radius, and the detail step changes nothing away from
// the borders. The older form's crop by radius + 4, one and two passes of
// local contrast, the refusals and allocation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"
#include "tests/support/filter_reference.h"
#include "tests/tone/tone_test_support.h"

namespace {

using namespace tone_test;

// Samples from lo to hi along a cycle of five columns (shifted by row): every
// window of half-width 2 or more holds both lo and hi.
float Cycle(int x, int y, float lo, float hi) {
  return lo + (hi - lo) * static_cast<float>((x * 3 + y * 7) % 5) / 4.0f;
}

ZoImage CycleImage(int w, int h, int planes, float lo, float hi) {
  return MakeImage(w, h, planes, [=](int p, int x, int y) { return Cycle(x + p, y, lo, hi); });
}

double Levelled(double s, double lo, double hi) { return (1 - (hi - lo)) * s + (s - lo); }

TEST(LocalAutoLevels, AConstantPlaneStaysConstant) {
  for (bool detail : {false, true}) {
    const ZoImage src = Filled(64, 48, 1, 0.37f);
    ZoImage got;
    got.LocalAutoLevels(src, 6, detail);
    ExpectNear(
        got, [](int, int, int) { return 0.37; }, 2e-6, detail ? "detail" : "plain");
  }
}

TEST(LocalAutoLevels, FixedLevelsStretchEverySample) {
  struct Case {
    float lo, hi;
    int radius;
  };
  for (Case c : {Case{0.2f, 0.6f, 3}, Case{0.0f, 1.0f, 4}, Case{0.4f, 0.5f, 2}})
    for (bool detail : {false, true}) {
      const ZoImage src = CycleImage(40, 30, 1, c.lo, c.hi);
      ZoImage got;
      got.LocalAutoLevels(src, c.radius, detail);
      ExpectNear(
          got, [&](int, int x, int y) { return Levelled(Cycle(x, y, c.lo, c.hi), c.lo, c.hi); }, 3e-6,
          std::to_string(c.lo) + " " + std::to_string(c.hi) + (detail ? " detail" : ""));
    }
}

TEST(LocalAutoLevels, AStepEdgeInsideOneWindowIsStretched) {
  // Every window of radius 12 covers the whole 12-pixel-wide image, so the
  // levels are the step's two sides a and b everywhere: the dark side becomes
  // (1 - (b - a)) a and the bright side (1 - (b - a)) b + (b - a).
  const float a = 0.3f, b = 0.7f;
  const ZoImage src = MakeImage(12, 8, 1, [=](int, int x, int) { return x < 6 ? a : b; });
  for (bool detail : {false, true}) {
    ZoImage got;
    got.LocalAutoLevels(src, 12, detail);
    ExpectNear(
        got, [=](int, int x, int) { return x < 6 ? 0.6 * a : 0.6 * b + 0.4; }, 3e-6, detail ? "detail" : "plain");
  }
}

TEST(LocalAutoLevels, OnARampTheDetailStepChangesNothingAwayFromTheBorders) {
  const int radius = 4, w = 160, h = 24;
  const double g = 1.0 / 400;  // the ramp's slope per pixel
  const ZoImage src = MakeImage(w, h, 1, [&](int, int x, int) { return static_cast<float>(0.3 + g * x); });
  ZoImage plain, detailed;
  plain.LocalAutoLevels(src, radius, false);
  detailed.LocalAutoLevels(src, radius, true);
  const int margin = radius + 4 * radius + 4;  // the window and the blur's reach
  for (int x = margin; x < w - margin; ++x) {
    const double s = 0.3 + g * x;
    // U = s + g r and V = s - g r: the levels are the ramp shifted by the radius.
    EXPECT_NEAR(*plain.At(0, x, 10), (1 - 2 * g * radius) * s + g * radius, 2e-6) << x;
    EXPECT_NEAR(*detailed.At(0, x, 10), *plain.At(0, x, 10), 2e-6) << x;
  }
}

// Levels that vary non-linearly, which a Gaussian changes: the reference takes
// the window's part inside the plane for the dilation and the erosion, blurs
// both by a Gaussian of sigma 0.7 radius over 4 sigma each side with
// replicated edges, and levels in double precision.
TEST(LocalAutoLevels, NonLinearLevelsAgainstADoublePrecisionReference) {
  const int radius = 5, w = 90, h = 70;
  const ZoImage src = MakeImage(w, h, 1, [](int, int x, int y) {
    return static_cast<float>(0.5 + 0.3 * std::sin(0.11 * x) * std::cos(0.13 * y) + 0.05 * ((x * 7 + y * 3) % 5) / 4.0);
  });
  const filter_ref::Grid s = filter_ref::FromPlane(src, 0);
  const float sigma = 0.7f * static_cast<float>(radius);
  const int reach = static_cast<int>(std::ceil(4.0f * sigma));
  const filter_ref::Grid upper =
      filter_ref::GaussianReplicate(filter_ref::WindowExtreme(s, radius, true), sigma, reach);
  const filter_ref::Grid lower =
      filter_ref::GaussianReplicate(filter_ref::WindowExtreme(s, radius, false), sigma, reach);
  ZoImage got;
  got.LocalAutoLevels(src, radius, false);
  ExpectNear(
      got,
      [&](int, int x, int y) {
        const double v = s.at(x, y), u = upper.at(x, y), l = lower.at(x, y);
        return (1 - (u - l)) * v + (v - l);
      },
      5e-6);
}

TEST(LocalAutoLevels, RefusesWhatItCannotRead) {
  ZoImage target = Filled(20, 10, 1, 0.5f);
  EXPECT_THROW(target.LocalAutoLevels(Filled(20, 10, 1, 0.1f), -1, false), std::invalid_argument);
  EXPECT_THROW(target.LocalAutoLevels(Filled(19, 10, 1, 0.1f), 2, false), std::invalid_argument);
  EXPECT_THROW(target.LocalAutoLevels(ZoImage(), 2, false), std::invalid_argument);
  ZoImage wide = Filled(40, 10, 1, 0.1f);
  EXPECT_THROW(target.LocalAutoLevels(wide.ROI(0, 0, 20, 10), 2, false), std::invalid_argument);  // row step
  ExpectSameImage(target, Filled(20, 10, 1, 0.5f));
}

// ---- the older form ----

TEST(LocalAutoLevelsOld, CropsByRadiusPlusFourAndLevelsEveryPlane) {
  const ZoImage src = CycleImage(100, 80, 3, 0.2f, 0.6f);
  for (bool detail : {false, true}) {
    ZoImage got;
    got.LocalAutoLevelsOld(src, 5, detail);
    ASSERT_EQ(got.planeCount, 3);
    ASSERT_EQ(got.size.width, 82);
    ASSERT_EQ(got.size.height, 62);
    // Pixel (0, 0) is the source's (9, 9).
    ExpectNear(
        got, [](int p, int x, int y) { return Levelled(Cycle(x + 9 + p, y + 9, 0.2f, 0.6f), 0.2, 0.6); }, 3e-6,
        detail ? "detail" : "plain");
  }
}

TEST(LocalAutoLevelsOld, RefusesSourcesTooSmallAndTargetsOfAnotherShape) {
  const ZoImage src = CycleImage(30, 24, 2, 0.2f, 0.6f);
  ZoImage target;
  EXPECT_THROW(target.LocalAutoLevelsOld(src, 8, false), std::invalid_argument);  // 24 <= 2*8 + 8
  ZoImage wrong = Filled(30 - 14, 24 - 14, 1, 0.5f);
  EXPECT_THROW(wrong.LocalAutoLevelsOld(src, 3, false), std::invalid_argument);  // one plane, not two
  ExpectSameImage(wrong, Filled(16, 10, 1, 0.5f));
  ZoImage right = Filled(16, 10, 2, 0.5f);
  EXPECT_NO_THROW(right.LocalAutoLevelsOld(src, 3, false));
}

// ---- local contrast ----

TEST(ApplyLocalContrast, OnePassMixesTheLevelledPlaneIn) {
  const ZoImage src = CycleImage(48, 36, 2, 0.2f, 0.6f);
  for (float amount : {1.0f, 0.0f, 0.3f}) {
    ZoImage got;
    got.ApplyLocalContrast(src, 3.7f, amount, 0.0f, 0.5f);  // radius 3
    ZoImage plane0 = got.Plane(0);
    ExpectNear(
        plane0,
        [&](int, int x, int y) {
          const double s = Cycle(x, y, 0.2f, 0.6f);
          return amount * Levelled(s, 0.2, 0.6) + (1 - amount) * s;
        },
        3e-6, "amount " + std::to_string(amount));
  }
  ZoImage levelled, once;
  levelled.LocalAutoLevels(src, 3, true);
  once.ApplyLocalContrast(src, 3.7f, 1.0f, -1.0f, 1.0f);
  ExpectSameImage(once.Plane(0), levelled.Plane(0));
}

TEST(ApplyLocalContrast, TwoPassesLevelTheFirstPasssResult) {
  const ZoImage src = CycleImage(48, 36, 1, 0.2f, 0.6f);
  ZoImage got;
  got.ApplyLocalContrast(src, 3.0f, 0.5f, 2.0f, 0.25f);
  // After the first pass the samples run from lo1 to hi1, again in every window.
  const double lo1 = 0.5 * Levelled(0.2, 0.2, 0.6) + 0.5 * 0.2, hi1 = 0.5 * Levelled(0.6, 0.2, 0.6) + 0.5 * 0.6;
  ExpectNear(
      got,
      [&](int, int x, int y) {
        const double s = Cycle(x, y, 0.2f, 0.6f);
        const double t = 0.5 * Levelled(s, 0.2, 0.6) + 0.5 * s;
        return 0.25 * Levelled(t, lo1, hi1) + 0.75 * t;
      },
      5e-6);
}

TEST(ApplyLocalContrast, WithoutAPassTheTargetIsACopy) {
  const ZoImage src = SpecialImage(12, 9, 3);
  for (float r : {0.0f, -2.0f, kNaN}) {
    ZoImage got;
    got.ApplyLocalContrast(src, r, 0.5f, r, 0.5f);
    ExpectSameImage(got, src);
  }
}

TEST(LocalAutoLevels, AllocationFailureThrowsAndLeaksNothing) {
  const long live = ippTestLiveBlocks();
  {
    const ZoImage src = CycleImage(40, 30, 2, 0.2f, 0.6f);
    struct Case {
      const char* name;
      std::function<void(ZoImage&)> call;
    };
    const Case cases[] = {
        {"LocalAutoLevels", [&](ZoImage& t) { t.LocalAutoLevels(src, 3, true); }},
        {"LocalAutoLevelsOld", [&](ZoImage& t) { t.LocalAutoLevelsOld(src, 3, true); }},
        {"ApplyLocalContrast", [&](ZoImage& t) { t.ApplyLocalContrast(src, 3, 0.5f, 2, 0.5f); }},
    };
    for (const Case& c : cases)
      for (long n = 1; n <= 12; ++n) {
        ZoImage target;
        ippTestFailAllocation(n);
        try {
          c.call(target);
        } catch (const NO_MEMORY_ERROR&) {
        }
        ippTestFailAllocation(0);
      }
  }
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

}  // namespace
