// Local auto levels and local contrast on images whose levels can be worked
// out by hand: a constant plane stays constant; a pattern whose every window
// holds both its extremes a and b has the levels b and a everywhere, so each
// sample becomes (1 - (b - a)) s + (s - a) (the source itself for a 0/1
// pattern), also for a step edge inside one window; on a ramp the levels are the
// ramp shifted by the radius, and the detail step changes nothing away from
// the borders; windows wider than the plane level by the plane's extremes at
// any accepted radius. Views anywhere in their parent level as their samples
// do in an image of their own. The older form's crop by radius + 4, one and
// two passes of local contrast, the refusals (before anything is written) and
// allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"
#include "tests/support/files.h"
#include "tests/support/filter_reference.h"
#include "tests/support/guarded_memory.h"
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

// A window of half-width at least the plane's larger side covers the whole
// plane from every pixel, so the levels are the plane's maximum and minimum
// everywhere, whatever the radius beyond that: up to the largest accepted.
TEST(LocalAutoLevels, WindowsWiderThanThePlaneLevelByItsExtremes) {
  struct Case {
    int w, h;
  };
  for (Case c : {Case{2, 21}, Case{13, 1}, Case{1, 1}, Case{9, 6}})
    for (int radius : {std::max(c.w, c.h), 2000, 23169})
      for (bool detail : {false, true}) {
        const ZoImage src = MakeImage(c.w, c.h, 1, [](int, int x, int y) {
          return static_cast<float>(0.25 + 0.5 * (((x * 7 + y * 5) % 11) / 10.0));
        });
        float lo = *src.At(0, 0, 0), hi = lo;
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) lo = std::min(lo, *src.At(0, x, y)), hi = std::max(hi, *src.At(0, x, y));
        ZoImage got;
        got.LocalAutoLevels(src, radius, detail);
        ExpectNear(
            got, [&](int, int x, int y) { return Levelled(*src.At(0, x, y), lo, hi); }, 2e-5,
            std::to_string(c.w) + " x " + std::to_string(c.h) + " radius " + std::to_string(radius) +
                (detail ? " detail" : ""));
      }
}

// Only plane 0 of the target is written, also when the blurs shrink the
// levels first (sigma above 3 on a plane whose smaller side is above 400).
TEST(LocalAutoLevels, WritesPlaneZeroOnly) {
  const ZoImage src = CycleImage(600, 450, 3, 0.2f, 0.6f);
  for (bool detail : {false, true}) {
    ZoImage target = Filled(600, 450, 3, 0.25f);
    target.LocalAutoLevels(src, 8, detail);
    for (int p = 1; p < 3; ++p) ExpectSameImage(target.Plane(p), Filled(600, 450, 1, 0.25f), false, "plane " + std::to_string(p));
    ZoImage one;
    one.LocalAutoLevels(src.Plane(0), 8, detail);
    ExpectSameImage(target.Plane(0), one, false, detail ? "detail" : "plain");
  }
}

// Bit for bit the same samples, NaN for NaN.
bool SameSamples(const ZoImage& a, const ZoImage& b) {
  if (a.size.width != b.size.width || a.size.height != b.size.height) return false;
  for (int y = 0; y < a.size.height; ++y)
    for (int x = 0; x < a.size.width; ++x)
      if (!SameFloat(*a.At(0, x, y), *b.At(0, x, y))) return false;
  return true;
}

// Whether parent's samples outside `inside` (x, y, width, height) are those of `before`.
bool SameAround(const ZoImage& parent, const ZoImage& before, int x0, int y0, int w, int h) {
  for (int y = 0; y < parent.size.height; ++y)
    for (int x = 0; x < parent.size.width; ++x) {
      const bool in = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
      if (!in && !SameFloat(*parent.At(0, x, y), *before.At(0, x, y))) return false;
    }
  return true;
}

float ViewSample(int x, int y) { return static_cast<float>(0.1 + 0.8 * (((x * 13 + y * 7) % 17) / 16.0)); }

// Views at columns 0 to 3 of parents wider and narrower than their own row
// step, widths that are not whole groups of 4: levelled into an image of
// their own, into a view of another parent with the same row step, and in
// place, each gives bit for bit what the same samples give in an image of
// their own, and no sample of the parents outside the views changes. Before,
// a view's rows were walked as whole row steps from its first sample (reading
// past the parent's block) and stored with aligned stores (a crash for a view
// off a 16-byte boundary), so the cases run in a child process; its result is
// 0, or 1 + the index of the first case that differs.
TEST(LocalAutoLevels, AViewLevelsAsItsSamplesDoInAnImageOfTheirOwn) {
  struct Case {
    int x, w, h, parentWidth;
  };
  const Case cases[] = {{6, 2, 1, 13}, {1, 5, 7, 9},  {2, 3, 4, 16}, {3, 6, 5, 40},
                        {1, 13, 9, 17}, {0, 7, 6, 30}, {3, 1, 3, 4},  {2, 18, 5, 21}};
  const int outcome = zo_test::InChild([&] {
    int index = 0;
    for (const Case& c : cases)
      for (int radius : {1, 3})
        for (bool detail : {false, true}) {
          ++index;
          const auto fill = [](int, int x, int y) { return ViewSample(x, y); };
          ZoImage parent = MakeImage(c.parentWidth, c.h + 2, 1, fill);
          const ZoImage before(parent);
          ZoImage view = parent.ROI(c.x, 1, c.w, c.h);
          const ZoImage own(view);
          ZoImage want;
          want.LocalAutoLevels(own, radius, detail);

          if (view.stepBytes == want.stepBytes) {
            ZoImage out;
            out.LocalAutoLevels(view, radius, detail);
            if (!SameSamples(out, want)) return index;
          }
          ZoImage otherParent = Filled(c.parentWidth, c.h + 2, 1, 0.75f);
          const ZoImage otherBefore(otherParent);
          const int ox = (c.x + 1) % (c.parentWidth - c.w + 1);
          ZoImage otherView = otherParent.ROI(ox, 1, c.w, c.h);
          otherView.LocalAutoLevels(view, radius, detail);
          if (!SameSamples(otherView, want) || !SameAround(otherParent, otherBefore, ox, 1, c.w, c.h)) return index;

          view.LocalAutoLevels(view, radius, detail);
          if (!SameSamples(view, want) || !SameAround(parent, before, c.x, 1, c.w, c.h)) return index;
        }
    return 0;
  });
  EXPECT_EQ(outcome, 0) << "first case that differs (1-based), -1 if the child did not finish";
}

// The view's rows end where its parent's block ends, in memory followed by an
// inaccessible page: a read past them stops the child.
TEST(LocalAutoLevels, AViewAtTheEndOfItsParentsBlockReadsNothingPastIt) {
  const int outcome = zo_test::InChild([] {
    zo_test::GuardedFloats block(16 * 3);
    ZoImage parent(block.data(), IppiSize{16, 3}, 1);  // rows of 64 bytes, as an image of 3 x 3 has
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 16; ++x) *parent.At(0, x, y) = ViewSample(x, y);
    ZoImage view = parent.ROI(13, 0, 3, 3);
    const ZoImage own(view);
    for (bool detail : {false, true}) {
      ZoImage want, out;
      want.LocalAutoLevels(own, 2, detail);
      out.LocalAutoLevels(view, 2, detail);
      if (!SameSamples(out, want)) return 1;
    }
    ZoImage want;
    want.LocalAutoLevels(own, 2, true);
    view.LocalAutoLevels(view, 2, true);
    return SameSamples(view, want) ? 0 : 2;
  });
  EXPECT_EQ(outcome, 0);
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

// Every refusal of either pass comes before anything is written: a second
// pass whose source (the target after the first) differs from the first
// pass's levels in size or row step, or whose radius is out of range.
TEST(ApplyLocalContrast, RefusesBeforeWritingAnything) {
  const ZoImage src = CycleImage(48, 50, 1, 0.2f, 0.6f), small = CycleImage(7, 34, 1, 0.2f, 0.6f);
  ZoImage wide = Filled(64, 40, 1, 0.5f);  // rows of 256 bytes; an image of 20 x 30 has 128
  const ZoImage wideBefore(wide);
  struct Case {
    const char* name;
    std::function<void(ZoImage&)> call;
  };
  const Case cases[] = {
      {"smaller target", [&](ZoImage& t) { t.ApplyLocalContrast(src, 1, .5f, 2, .5f); }},
      {"second radius too large", [&](ZoImage& t) { t.ApplyLocalContrast(small, 1, .5f, 30000, .5f); }},
      {"first radius too large", [&](ZoImage& t) { t.ApplyLocalContrast(small, 23170, .5f, 0, .5f); }},
  };
  for (const Case& c : cases) {
    ZoImage target = Filled(7, 34, 1, 0.25f);
    EXPECT_THROW(c.call(target), std::invalid_argument) << c.name;
    ExpectSameImage(target, Filled(7, 34, 1, 0.25f), false, c.name);
  }
  // A target inside a wider image, levelled from a source of its own whose
  // levels have the row step of an image of the target's size.
  const ZoImage own = CycleImage(20, 30, 1, 0.2f, 0.6f);
  ZoImage view = wide.ROI(0, 1, 20, 30);
  EXPECT_THROW(view.ApplyLocalContrast(own, 2, .5f, 3, .5f), std::invalid_argument);
  ExpectSameImage(wide, wideBefore, false, "row step");
}

TEST(ApplyLocalContrast, AViewWithAnImagesRowStepGivesWhatAnImageOfItsOwnGives) {
  const int outcome = zo_test::InChild([] {
    // Rows of 64 bytes, as an image of 9 x 7 has; the view's last row is the
    // last of its parent's block.
    ZoImage parent = MakeImage(15, 9, 1, [](int, int x, int y) { return ViewSample(x, y); });
    ZoImage view = parent.ROI(6, 2, 9, 7);
    const ZoImage own(view);
    ZoImage want = own, got;
    want.ApplyLocalContrast(own, 2.5f, 0.7f, 1.0f, 0.4f);
    got.ApplyLocalContrast(view, 2.5f, 0.7f, 1.0f, 0.4f);
    if (!SameSamples(got, want)) return 1;
    view.ApplyLocalContrast(view, 2.5f, 0.7f, 1.0f, 0.4f);
    return SameSamples(view, want) ? 0 : 2;
  });
  EXPECT_EQ(outcome, 0);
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

// A 9-wide view at column 0 of a 16-wide image, levelled from a source of
// the same row step: the levels kernel walks whole row steps, which run over
// the parent's columns 9 to 15, so it may not write the view directly. The
// view levels as an untouched copy of the source does in an image of its own,
// and no other sample of the parent changes.
TEST(LocalAutoLevels, AViewTargetOfTheSourcesRowStepChangesNothingOutsideIt) {
  const ZoImage srcParent = MakeImage(16, 6, 1, [](int, int x, int y) { return ViewSample(x, y); });
  const ZoImage src = srcParent.ROI(0, 0, 9, 6);
  const ZoImage own(src);
  for (bool detail : {false, true}) {
    ZoImage parent = Filled(16, 8, 1, 0.75f);
    const ZoImage before(parent);
    ZoImage view = parent.ROI(0, 1, 9, 6);
    ASSERT_EQ(view.stepBytes, src.stepBytes);
    ZoImage want;
    want.LocalAutoLevels(own, 2, detail);
    ASSERT_EQ(want.stepBytes, view.stepBytes);
    view.LocalAutoLevels(src, 2, detail);
    EXPECT_TRUE(SameSamples(view, want)) << (detail ? "detail" : "plain");
    EXPECT_TRUE(SameAround(parent, before, 0, 1, 9, 6)) << (detail ? "detail" : "plain");
  }
}

// Source and target views of one parent that overlap partly (rows or columns
// apart) level as the same call from an untouched copy of the source does,
// and no sample of the parent outside the target changes.
TEST(LocalAutoLevels, APartlyOverlappingSourceLevelsAsAnUntouchedCopy) {
  struct Case {
    int srcX, srcY, tgtX, tgtY;
  };
  const Case cases[] = {{0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 0, 3}, {0, 3, 0, 0}, {0, 0, 4, 0}, {4, 2, 0, 0}};
  const int w = 12, h = 10;
  for (const Case& c : cases)
    for (bool detail : {false, true}) {
      SCOPED_TRACE(testing::Message() << "source at (" << c.srcX << ", " << c.srcY << "), target at (" << c.tgtX
                                      << ", " << c.tgtY << ")" << (detail ? ", detail" : ""));
      ZoImage parent = MakeImage(16, 14, 1, [](int, int x, int y) { return ViewSample(x, y); });
      const ZoImage before(parent);
      const ZoImage src = parent.ROI(c.srcX, c.srcY, c.srcX == c.tgtX ? 16 : w, h);
      ZoImage target = parent.ROI(c.tgtX, c.tgtY, c.srcX == c.tgtX ? 16 : w, h);
      const ZoImage own(src);
      ZoImage want;
      want.LocalAutoLevels(own, 2, detail);
      target.LocalAutoLevels(src, 2, detail);
      EXPECT_TRUE(SameSamples(target, want));
      EXPECT_TRUE(SameAround(parent, before, c.tgtX, c.tgtY, target.size.width, h));
    }
}

}  // namespace
