// Float look-up table: the index rule trunc(v * (count - 0.001) + 0.5) worked
// out in double for chosen samples, the clamping of indices outside the
// table, every plane looked up, and the refusals of a null table or a count
// below 1; ApplyLut's curve through control points against a double-precision
// evaluation, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "image/zo_image.h"
#include "tests/tone/tone_test_support.h"

namespace {

using namespace tone_test;

// A table whose entry i is 1000 + i, so the index read shows in the sample.
std::vector<float> IndexTable(int count) {
  // The table has count + 1 entries because a sample of 1 reaches index count (1 × 255.999 + 0.5 =
  // 256.499 truncates to 256), so entries 0 through count are all readable.
  std::vector<float> t(static_cast<size_t>(count) + 1);
  for (size_t i = 0; i < t.size(); ++i) t[i] = 1000.0f + static_cast<float>(i);
  return t;
}

// Runs the rule on a single one-plane sample and subtracts the 1000 offset, leaving the index that
// was read; 1000 + i is exact in float for every count used here.
float LookedUp(float v, int count) {
  std::vector<float> table = IndexTable(count);
  ZoImage img = Filled(1, 1, 1, v);
  img.Apply_Lut(table.data(), count);
  return *img.At(0, 0, 0) - 1000.0f;
}

TEST(ApplyLut, IndexRuleOnChosenSamples) {
  struct Case {
    float v;
    int count;
    int index;
  };
  // 255.5 / scale256 is the smallest sample whose product plus 0.5 reaches 256, so it reads entry
  // 256 and the next float below it reads 255.
  const float scale256 = static_cast<float>(256 - 0.001);  // 255.99899291992188
  // Traces: 0.5 × 255.999 + 0.5 = 128.4995 gives 128; 0.25 × 1023.999 + 0.5 = 256.49975 gives 256;
  // 0.4 × 4.999 + 0.5 = 2.4996 gives 2; -0.005 × 255.999 + 0.5 = -0.78 truncates to 0; with count
  // 1, 1 × 0.999 + 0.5 = 1.499 gives 1.
  const Case cases[] = {
      {0.0f, 256, 0},
      {0.5f, 256, 128},
      {1.0f, 256, 256},
      {-0.005f, 256, 0},  // truncation toward zero
      {255.5f / scale256, 256, 256},
      {std::nextafter(255.5f / scale256, 0.0f), 256, 255},
      {0.25f, 1024, 256},
      {0.3f, 5, 1},  // 0.3 x 4.999 + 0.5 = 1.9997
      {0.4f, 5, 2},
      {0.0f, 1, 0},
      {1.0f, 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(LookedUp(c.v, c.count), c.index) << c.v << " of " << c.count;
}

// The index rule in double precision, clamped to the table.
int IndexByRule(float v, int count) {
  // The product is taken in float and only then widened, so the +0.5 and the truncation are exact.
  // NaN and anything at or below 0 read entry 0, and anything at or above count reads the last
  // entry: -1 at 256 gives -255.5, so 0.
  const double d = static_cast<double>(v * static_cast<float>(count - 0.001)) + 0.5;
  if (std::isnan(d) || d <= 0) return 0;
  return d >= count ? count : static_cast<int>(d);
}

TEST(ApplyLut, EveryIndexBoundaryOfLargeAndSmallTables) {
  // Samples on both sides of every rounding boundary (k + 0.5) / scale.
  for (int count : {1, 2, 7, 256, 1000, (1 << 22) - 1, 1 << 22, (1 << 22) + 3}) {
    const float scale = static_cast<float>(count - 0.001);
    std::vector<float> samples;
    // Tables above 5000 entries test about 2000 evenly spaced boundaries (4194304 / 2000 = 2097);
    // smaller ones test every boundary. k from -2 to count + 1 also covers boundaries outside the
    // table, where clamping applies.
    const int step = count > 5000 ? count / 2000 : 1;
    for (int k = -2; k <= count + 1; k += step) {
      // The edge is rounded to float, so it may fall on either side of the true boundary; its two
      // float neighbours make sure both sides are sampled.
      const float edge = static_cast<float>((k + 0.5) / scale);
      for (float v : {edge, std::nextafter(edge, -kInf), std::nextafter(edge, kInf)}) samples.push_back(v);
    }
    std::vector<float> table(static_cast<size_t>(count) + 1);
    // Entry i holds i, which is exact in float for every count here (all below 2^24), so the value
    // read is the index itself.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i);
    ZoImage img = MakeImage(static_cast<int>(samples.size()), 1, 1, [&](int, int x, int) { return samples[x]; });
    img.Apply_Lut(table.data(), count);
    // ASSERT stops the test at the first wrong sample instead of reporting thousands.
    for (size_t x = 0; x < samples.size(); ++x)
      ASSERT_EQ(*img.At(0, static_cast<int>(x), 0), static_cast<float>(IndexByRule(samples[x], count)))
          << "count " << count << " sample " << samples[x];
  }
}

TEST(ApplyLut, SamplesOutsideTheTableReadItsEnds) {
  struct Case {
    float v;
    int index;
  };
  // 1.01 × 255.999 + 0.5 ≈ 259 clamps to 256; 3.4e38 × 255.999 overflows float to infinity and
  // also reads 256; NaN reads entry 0, like every negative sample.
  const Case cases[] = {{1.01f, 256}, {2.0f, 256}, {1e30f, 256}, {kInf, 256}, {-0.01f, 0},
                        {-1.0f, 0},   {-kInf, 0},  {kNaN, 0},    {-1e30f, 0}, {3.4e38f, 256}};
  for (const Case& c : cases) EXPECT_EQ(LookedUp(c.v, 256), c.index) << c.v;
}

TEST(ApplyLut, EveryPlaneIsLookedUpAsPlaneZero) {
  const int count = 10;
  std::vector<float> table = IndexTable(count);
  // Samples 0.1 × (x + y + p) span 0 to 0.7 across three planes, which checks that planes 1 and 2
  // follow plane 0's rule.
  ZoImage img = MakeImage(5, 2, 3, [](int p, int x, int y) { return 0.1f * static_cast<float>(x + y + p); });
  img.Apply_Lut(table.data(), count);
  const float scale = static_cast<float>(count - 0.001);
  ExpectNear(
      img,
      [&](int p, int x, int y) {
        // Example: p = 2, x = 4, y = 1 gives 0.7 × 9.999 + 0.5 = 7.4993, so entry 1007.
        const double v = static_cast<double>(0.1f * static_cast<float>(x + y + p) * scale) + 0.5;
        return 1000.0 + std::min(count, static_cast<int>(v));
      },
      0.0);
}

TEST(ApplyLut, RefusesANullTableOrACountBelowOne) {
  std::vector<float> table = IndexTable(4);
  ZoImage img = Filled(3, 2, 1, 0.5f);
  EXPECT_THROW(img.Apply_Lut(nullptr, 4), std::invalid_argument);
  EXPECT_THROW(img.Apply_Lut(table.data(), 0), std::invalid_argument);
  EXPECT_THROW(img.Apply_Lut(table.data(), -3), std::invalid_argument);
  // None of the refused calls changed the image.
  ExpectSameImage(img, Filled(3, 2, 1, 0.5f));
  ZoImage empty;
  // An image with no planes accepts a valid table and stays empty.
  EXPECT_NO_THROW(empty.Apply_Lut(table.data(), 4));
  EXPECT_EQ(empty.planeCount, 0);
}

// ---- ApplyLut: a curve through control points ----

double Curve(const std::vector<float>& xs, const std::vector<float>& ys, double v) {
  // NaN and samples at or below the first x give the first y, and samples at or beyond the last x
  // give the last y. Otherwise the loop stops at the first x above v and interpolates in double:
  // 0.3 lies between 0.25 and 0.5, giving 0.2 + 0.05 / 0.25 × 0.6 = 0.32.
  if (std::isnan(v) || v <= xs.front()) return ys.front();
  if (v >= xs.back()) return ys.back();
  size_t i = 1;
  while (xs[i] <= v) ++i;
  return ys[i - 1] + (v - xs[i - 1]) / (double(xs[i]) - xs[i - 1]) * (double(ys[i]) - ys[i - 1]);
}

TEST(ApplyLutCurve, FollowsTheControlPoints) {
  std::vector<float> xs = {0.0f, 0.25f, 0.5f, 1.0f}, ys = {0.1f, 0.2f, 0.8f, 0.9f};
  // Out-of-range and non-finite samples are included; plane 1 holds the same samples in reverse
  // order.
  const std::vector<float> samples = {0.0f, 0.1f, 0.25f, 0.3f, 0.5f, 0.75f, 1.0f, -1.0f, 2.0f, kNaN, kInf, -kInf};
  const ZoImage src = MakeImage(12, 1, 2, [&](int p, int x, int) { return p == 0 ? samples[x] : samples[11 - x]; });
  ZoImage src2 = src;
  ZoImage got;
  got.ApplyLut(src2, xs.data(), ys.data(), 4);
  ExpectNear(
      got, [&](int p, int x, int) { return Curve(xs, ys, p == 0 ? samples[x] : samples[11 - x]); }, 1e-7);
  // In place, and a single point makes a constant.
  src2.ApplyLut(src2, xs.data(), ys.data(), 4);
  ExpectSameImage(src2, got);
  float one = 0.0f, value = 0.6f;
  ZoImage flat;
  // With one control point, every sample is either at or below it or at or above it, so all of
  // them, NaN included, map exactly to 0.6.
  flat.ApplyLut(src2, &one, &value, 1);
  ExpectNear(
      flat, [](int, int, int) { return double(0.6f); }, 0.0);
}

TEST(ApplyLutCurve, RefusesBadControlPointsBeforeAnyWrite) {
  // flatX repeats an x, nanX has a NaN among its x values, and small is narrower than target, so
  // each of these is refused.
  std::vector<float> up = {0.0f, 0.5f, 1.0f}, flatX = {0.0f, 0.5f, 0.5f}, nanX = {0.0f, kNaN, 1.0f}, ys = {0, 1, 0};
  ZoImage src = Filled(3, 2, 1, 0.5f), target = Filled(3, 2, 1, 0.25f), small = Filled(2, 2, 1, 0.5f);
  EXPECT_THROW(target.ApplyLut(src, nullptr, ys.data(), 3), std::invalid_argument);
  EXPECT_THROW(target.ApplyLut(src, up.data(), nullptr, 3), std::invalid_argument);
  EXPECT_THROW(target.ApplyLut(src, up.data(), ys.data(), 0), std::invalid_argument);
  EXPECT_THROW(target.ApplyLut(src, flatX.data(), ys.data(), 3), std::invalid_argument);
  EXPECT_THROW(target.ApplyLut(src, nanX.data(), ys.data(), 3), std::invalid_argument);
  EXPECT_THROW(target.ApplyLut(small, up.data(), ys.data(), 3), std::invalid_argument);
  // Every refusal left the target as it was.
  ExpectSameImage(target, Filled(3, 2, 1, 0.25f));
}

}  // namespace
