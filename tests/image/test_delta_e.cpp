// CIE94 colour difference (ZoImage::Delta_E) against a double-precision
// evaluation of the formula, with the weights multiplying the hue, chroma and
// lightness terms in that order.
#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/floats.h"

namespace {

using Lab = std::array<float, 3>;

// Cie94Reference evaluates CIE94 in double precision. It takes the pixel chroma C and the
// reference chroma with hypot, then forms the squared hue difference as the squared a,b distance
// minus dC squared. The chroma and hue terms are divided by 1+0.045C and 1+0.015C, using the
// pixel's chroma rather than the reference's. Example: pixel (50,30,40), reference (50,0,0), all
// weights 1 gives C=50, dC=50, dH2=2500-2500=0 and a result of 50/3.25≈15.38.
double Cie94Reference(const Lab& p, const float* ref, const float* w) {
  const double L = p[0], a = p[1], b = p[2];
  const double C = std::hypot(a, b);
  const double cRef = std::hypot(double(ref[1]), double(ref[2]));
  const double dL = L - ref[0];
  const double dC = C - cRef;
  // Rounding can leave the difference of squares slightly below zero when the hue difference is
  // near zero, and sqrt of that would give NaN, so it is clamped.
  const double dH2 = std::max(0.0, (a - ref[1]) * (a - ref[1]) + (b - ref[2]) * (b - ref[2]) - dC * dC);
  const double lightness = w[2] * dL;
  const double chroma = w[1] * dC / (1.0 + 0.045 * C);
  const double hue = w[0] * std::sqrt(dH2) / (1.0 + 0.015 * C);
  return std::sqrt(lightness * lightness + chroma * chroma + hue * hue);
}

// Height is the ceiling of n/width. For the 84 test pixels at width 11 that is 8 rows, or 88
// samples, and the 4 surplus samples repeat the last pixel. Planes past the third hold 1e6, a
// value that would distort the result if the operation read them.
ZoImage ImageOf(const std::vector<Lab>& pixels, int width, int planes = 3) {
  const int n = static_cast<int>(pixels.size());
  const int height = (n + width - 1) / width;
  ZoImage img(width, height, planes);
  for (int i = 0; i < width * height; ++i)
    for (int k = 0; k < 3; ++k) *img.At(k, i % width, i / width) = pixels[i < n ? i : n - 1][k];
  for (int k = 3; k < planes; ++k)
    for (int i = 0; i < width * height; ++i) *img.At(k, i % width, i / width) = 1e6f;
  return img;
}

// Uses the same row-major index as ImageOf, so index i here is pixels[i] there.
float Pixel(const ZoImage& img, int plane, int i) { return *img.At(plane, i % img.size.width, i / img.size.width); }

// The grid gives 4*5*4=80 pixels, so the reference lands at index 80, which is size-4. The last
// three scale a and b, keeping the reference's hue angle. Their hue difference is zero in exact
// arithmetic, which is where the float difference of squares loses most.
std::vector<Lab> TestPixels(const float* ref) {
  std::vector<Lab> pixels;
  for (float L : {0.0f, 30.0f, 70.0f, 100.0f})
    for (float a : {-60.0f, -20.0f, 0.0f, 15.0f, 60.0f})
      for (float b : {-60.0f, 0.0f, 25.0f, 60.0f}) pixels.push_back({L, a, b});
  pixels.push_back({ref[0], ref[1], ref[2]});  // the reference itself
  for (float k : {0.5f, 2.0f, 3.0f}) pixels.push_back({ref[0] + 5, k * ref[1], k * ref[2]});  // its hue
  return pixels;
}

// Images equal sample by sample (NaN included).
void ExpectSamePlane(const ZoImage& a, const ZoImage& b) {
  ASSERT_EQ(a.size.width, b.size.width);
  ASSERT_EQ(a.size.height, b.size.height);
  for (int y = 0; y < a.size.height; ++y)
    for (int x = 0; x < a.size.width; ++x) {
      ASSERT_TRUE(zo_test::SameFloat(*a.At(0, x, y), *b.At(0, x, y))) << x << "," << y;
    }
}

TEST(DeltaE, MatchesTheCie94FormulaForSeveralReferencesAndWeights) {
  const float refs[][3] = {{50, 20, -30}, {60, 0, 0}, {30, -45, 10}};
  const float weights[][3] = {{1, 1, 1}, {2, 0.5f, 3}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  for (const auto& ref : refs)
    for (const auto& w : weights) {
      SCOPED_TRACE("ref " + std::to_string(ref[0]) + "," + std::to_string(ref[1]) + "," + std::to_string(ref[2]) +
                   " w " + std::to_string(w[0]) + "," + std::to_string(w[1]) + "," + std::to_string(w[2]));
      const std::vector<Lab> pixels = TestPixels(ref);
      ZoImage lab = ImageOf(pixels, 11);
      ZoImage dE;
      // const_cast is needed because Delta_E takes non-const float pointers and these arrays are
      // const.
      dE.Delta_E(lab, const_cast<float*>(ref), const_cast<float*>(w));
      ASSERT_EQ(dE.planeCount, 1);
      ASSERT_EQ(dE.size.width, lab.size.width);
      ASSERT_EQ(dE.size.height, lab.size.height);
      for (int i = 0; i < static_cast<int>(pixels.size()); ++i) {
        const double expected = Cie94Reference(pixels[i], ref, w);
        const double got = Pixel(dE, 0, i);
        ASSERT_FALSE(std::isnan(got)) << "pixel " << i;
        // Compared as squares: a hue difference near zero loses digits to the
        // difference of squares it is formed from.
        const double tolerance = 1e-4 * expected * expected + 0.01 * (1 + w[0] * w[0]);
        ASSERT_NEAR(got * got, expected * expected, tolerance)
            << "pixel " << i << " (" << pixels[i][0] << "," << pixels[i][1] << "," << pixels[i][2] << ")";
      }
      EXPECT_EQ(Pixel(dE, 0, static_cast<int>(pixels.size()) - 4), 0.0f);  // the reference itself
    }
}

// Every weight multiplies a term that is squared before the sum, so any sign pattern must give
// bit-identical output.
TEST(DeltaE, NegativeWeightsEqualTheirAbsoluteValues) {
  float ref[3] = {40, 10, 35};
  float positive[3] = {1.5f, 0.75f, 2};
  float negative[3] = {-1.5f, -0.75f, -2};
  float mixed[3] = {1.5f, -0.75f, -2};
  ZoImage lab = ImageOf(TestPixels(ref), 9);
  ZoImage a, b, c;
  a.Delta_E(lab, ref, positive);
  b.Delta_E(lab, ref, negative);
  c.Delta_E(lab, ref, mixed);
  ExpectSamePlane(a, b);
  ExpectSamePlane(a, c);
}

// With reference chroma 0, dC equals the pixel chroma C and the hue difference is zero in exact
// arithmetic. A chroma-only weight must therefore give C/(1+0.045C), and the full formula must
// stay free of NaN.
TEST(DeltaE, AchromaticReferenceGivesChromaDifferenceEqualToChromaAndNoNaN) {
  float ref[3] = {50, 0, 0};
  // The fixed seed makes the pixel set, and with it the count of negative float hue differences,
  // the same on every run.
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
  std::vector<Lab> pixels;
  int negativeHue = 0;
  for (int i = 0; i < 2000; ++i) {
    const float a = dist(rng), b = dist(rng);
    // Lightness steps by 0.01 per pixel, so no two pixels are identical.
    pixels.push_back({50.0f + 0.01f * i, a, b});
    // The hue difference as the operation forms it, in float: for an
    // achromatic reference it is zero in exact arithmetic.
    const float C = std::sqrt(a * a + b * b);
    const float dH2 = (b * b + a * a) - C * C;
    if (dH2 < 0) ++negativeHue;
  }
  ASSERT_GT(negativeHue, 0) << "the fixture must reach the rounding that goes below zero";
  ZoImage lab = ImageOf(pixels, 50);

  float chromaOnly[3] = {0, 1, 0};
  ZoImage dC;
  dC.Delta_E(lab, ref, chromaOnly);
  float all[3] = {1, 1, 1};
  ZoImage dE;
  dE.Delta_E(lab, ref, all);
  for (int i = 0; i < static_cast<int>(pixels.size()); ++i) {
    const double C = std::hypot(double(pixels[i][1]), double(pixels[i][2]));
    // The tolerance grows with C, because the float chroma carries relative error.
    ASSERT_NEAR(Pixel(dC, 0, i), C / (1 + 0.045 * C), 1e-5 * (1 + C)) << "pixel " << i;
    ASSERT_FALSE(std::isnan(Pixel(dE, 0, i))) << "pixel " << i;
    ASSERT_NEAR(Pixel(dE, 0, i), Cie94Reference(pixels[i], ref, all), 1e-3) << "pixel " << i;
  }
}

TEST(DeltaE, InPlaceEqualsTheSourceFormAndLeavesOnePlane) {
  float ref[3] = {55, -12, 40};
  float w[3] = {1, 2, 0.5f};
  // The live-block count is taken outside the scope and checked after it, so every image created
  // inside must have released its block.
  const long live = ippTestLiveBlocks();
  {
    const std::vector<Lab> pixels = TestPixels(ref);
    ZoImage lab3 = ImageOf(pixels, 13);
    ZoImage lab4 = ImageOf(pixels, 13, 4);  // planes beyond the third are ignored
    ZoImage fromSource;
    fromSource.Delta_E(lab3, ref, w);
    ZoImage fromFour;
    fromFour.Delta_E(lab4, ref, w);
    ExpectSamePlane(fromSource, fromFour);

    // The in-place form must reduce the four-plane image to one plane and still own its block.
    lab4.Delta_E(ref, w);
    ASSERT_EQ(lab4.planeCount, 1);
    EXPECT_EQ(lab4.ownership, OWNS_BLOCK);
    ExpectSamePlane(lab4, fromSource);

    lab3.Delta_E(lab3, ref, w);  // the source form on itself is the in-place form
    ASSERT_EQ(lab3.planeCount, 1);
    ExpectSamePlane(lab3, fromSource);
  }
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

TEST(DeltaE, AllocatedTargetsReceiveTheDifferenceInPlaneZero) {
  float ref[3] = {50, 20, -30};
  float w[3] = {1, 1, 1};
  ZoImage lab = ImageOf(TestPixels(ref), 9);
  ZoImage expected;
  expected.Delta_E(lab, ref, w);

  // The target's second plane is filled with -3 so the check on it proves only plane 0 is written.
  ZoImage two(lab.size, 2);
  for (int y = 0; y < lab.size.height; ++y)
    for (int x = 0; x < lab.size.width; ++x) *two.At(1, x, y) = -3.0f;
  two.Delta_E(lab, ref, w);
  ExpectSamePlane(two, expected);
  EXPECT_EQ(*two.At(1, 4, 2), -3.0f);

  // a smaller target takes the top-left region
  ZoImage part(4, 3, 1);
  part.Delta_E(lab, ref, w);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(*part.At(0, x, y), *expected.At(0, x, y));
}

// An empty image fails the in-place form with NO_MEMORY_ERROR and keeps zero planes. A two-plane
// source is refused in both forms and left at two planes, and a target wider than the source is
// refused.
TEST(DeltaE, EmptyAndBadImages) {
  float ref[3] = {50, 0, 0};
  float w[3] = {1, 1, 1};
  ZoImage empty;
  EXPECT_THROW(empty.Delta_E(ref, w), NO_MEMORY_ERROR);
  EXPECT_EQ(empty.planeCount, 0);

  ZoImage two(3, 3, 2);
  ZoImage target;
  EXPECT_THROW(target.Delta_E(two, ref, w), std::invalid_argument);
  EXPECT_THROW(two.Delta_E(ref, w), std::invalid_argument);
  EXPECT_EQ(two.planeCount, 2);
  ZoImage lab(3, 3, 3);
  ZoImage larger(4, 3, 1);
  EXPECT_THROW(larger.Delta_E(lab, ref, w), std::invalid_argument);
}

// For n=1..11 the n-th allocation is made to fail. The loop stops at the first call that completes
// without throwing. Each failure must leave the live-block count, the plane count and the samples
// as they were.
TEST(DeltaE, EveryFailedAllocationThrowsAndLeavesTheImagesAsTheyWere) {
  float ref[3] = {50, 20, -30};
  float w[3] = {1, 1, 1};
  ZoImage lab = ImageOf(TestPixels(ref), 9);
  const long live = ippTestLiveBlocks();

  struct Form {
    const char* name;
    bool inPlace;
    bool emptyTarget;
  };
  for (const Form form : {Form{"into empty", false, true}, Form{"into allocated", false, false},
                          Form{"in place", true, false}}) {
    SCOPED_TRACE(form.name);
    int failures = 0;
    for (int n = 1; n < 12; ++n) {
      SCOPED_TRACE(n);
      ZoImage target;
      if (form.inPlace) {
        // In place, the target starts as lab, so its plane 2 must still match lab's after a
        // failure.
        target = lab;
      } else if (!form.emptyTarget) {
        target.Init(lab.size, 1);
        for (int y = 0; y < lab.size.height; ++y)
          for (int x = 0; x < lab.size.width; ++x) *target.At(0, x, y) = 9.0f;
      }
      const int planesBefore = target.planeCount;
      const long liveBefore = ippTestLiveBlocks();
      ippTestFailAllocation(n);
      bool threw = false;
      try {
        if (form.inPlace)
          target.Delta_E(ref, w);
        else
          target.Delta_E(lab, ref, w);
      } catch (const NO_MEMORY_ERROR&) {
        threw = true;
      }
      // The injected failure is cleared before the checks so they run with working allocation.
      ippTestFailAllocation(0);
      if (!threw) break;
      ++failures;
      EXPECT_EQ(ippTestLiveBlocks(), liveBefore);
      EXPECT_EQ(target.planeCount, planesBefore);
      if (form.inPlace) {
        EXPECT_EQ(*target.At(2, 3, 1), *lab.At(2, 3, 1));
      } else if (!form.emptyTarget) {
        EXPECT_EQ(*target.At(0, 3, 1), 9.0f);
      }
    }
    EXPECT_GE(failures, 4);  // four work images at least
  }
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

}  // namespace
