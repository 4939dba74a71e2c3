// Channel kernels (grey and luma sums, luma output, L* extraction) against
// double-precision formulas with the stated constants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "kernels/channel_kernels.h"
#include "tests/kernels/kernel_test_support.h"

namespace {

// The samples include negatives, zero and the float 0.04045 where the sRGB decoding switches
// segment.
const float kValues[] = {-0.1f, 0.0f, 0.01f, 0.04045f, 0.05f, 0.2f, 0.5f, 0.8f, 1.0f};
const int kValueCount = 9;

// Three colour planes holding every (r, g, b) triple of kValues in their
// processed columns (width 10 -> 12 columns), stride 16, plus a destination.
struct Rgb {
  static constexpr int kWidth = 10, kCovered = 12, kStride = 16;
  // Rows needed to hold all 729 triples, 12 per row, rounded up: 61.
  static constexpr int kHeight = (kValueCount * kValueCount * kValueCount + kCovered - 1) / kCovered;
  static constexpr float kSentinel = -99.0f;
  TestPlane<float> r{kHeight, kStride, kSentinel}, g{kHeight, kStride, kSentinel}, b{kHeight, kStride, kSentinel};
  TestPlane<float> dst{kHeight, kStride, kSentinel};
  Rgb() {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kCovered; ++x) {
        // k's three base-9 digits pick r, g and b. For k = 100 that gives r = 0.0, g = 0.01 and b
        // = 0.0.
        const int k = (y * kCovered + x) % (kValueCount * kValueCount * kValueCount);
        r.at(x, y) = kValues[k / (kValueCount * kValueCount)];
        g.at(x, y) = kValues[k / kValueCount % kValueCount];
        b.at(x, y) = kValues[k % kValueCount];
      }
  }
  // Checks dst against reference(r, g, b) over the processed columns and that
  // nothing else was written.
  void Check(const std::string& what, const std::function<double(double, double, double)>& reference,
             double tolerance) {
    // As in the blend fixture, the inclusive bound visits the guard row, and columns past kCovered
    // must keep the sentinel.
    for (int y = 0; y <= kHeight; ++y)
      for (int x = 0; x < kStride; ++x) {
        if (y < kHeight && x < kCovered) {
          const double rv = r.at(x, y), gv = g.at(x, y), bv = b.at(x, y);
          ASSERT_NEAR(dst.at(x, y), reference(rv, gv, bv), tolerance)
              << what << " rgb " << rv << " " << gv << " " << bv;
        } else {
          ASSERT_EQ(dst.at(x, y), kSentinel) << what << " wrote outside the groups at " << x << "," << y;
        }
      }
  }
};

// Compares bits, so -0 and +0 differ and equal NaNs match. It loops over p's size only, and every
// call here passes planes of one shape.
bool SamePlanes(TestPlane<float>& p, TestPlane<float>& q) {
  for (int i = 0; i < p.total(); ++i)
    if (std::memcmp(&p.data()[i], &q.data()[i], sizeof(float)) != 0) return false;
  return true;
}

TEST(GrayAndLuma, ConvertColorToGrayUsesTheGivenWeights) {
  // The sets include single-channel weights and a negative and above-1 weight, so no clamping or
  // normalising may happen.
  const float weightSets[][3] = {{0.3f, 0.59f, 0.11f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {-0.5f, 2.0f, 0.25f}};
  for (const auto& w : weightSets) {
    Rgb f;
    float weights[3] = {w[0], w[1], w[2]};
    ConvertColorToGrayZo(f.dst.data(), f.r.data(), f.g.data(), f.b.data(), Rgb::kHeight, Rgb::kWidth, Rgb::kStride,
                         weights);
    f.Check("grey " + std::to_string(w[0]) + "," + std::to_string(w[1]) + "," + std::to_string(w[2]),
            [&](double r, double g, double b) { return w[0] * r + w[1] * g + w[2] * b; }, 2e-7);
  }
}

TEST(GrayAndLuma, ExtractYChannelMethodTable) {
  struct Case {
    int method;
    double wr, wg, wb;
  };
  // Methods 1, 0, 5 and -1 are all expected to use the 0.25/0.5/0.25 weights; methods 2 and 4
  // share one set, and 3 has its own.
  const Case cases[] = {
      {1, 0.25, 0.5, 0.25},    {2, 0.299, 0.587, 0.114}, {3, 0.213, 0.715, 0.072}, {4, 0.299, 0.587, 0.114},
      {0, 0.25, 0.5, 0.25},    {5, 0.25, 0.5, 0.25},     {-1, 0.25, 0.5, 0.25},
  };
  // Reference outputs for methods 1 and 2, which the other methods with the same weights must
  // match bit for bit.
  Rgb method1, method2;
  ExtractYChannelZo(method1.dst.data(), method1.r.data(), method1.g.data(), method1.b.data(), Rgb::kHeight,
                    Rgb::kWidth, Rgb::kStride, 1);
  ExtractYChannelZo(method2.dst.data(), method2.r.data(), method2.g.data(), method2.b.data(), Rgb::kHeight,
                    Rgb::kWidth, Rgb::kStride, 2);
  for (const Case& c : cases) {
    Rgb f;
    ExtractYChannelZo(f.dst.data(), f.r.data(), f.g.data(), f.b.data(), Rgb::kHeight, Rgb::kWidth, Rgb::kStride,
                      c.method);
    f.Check("method " + std::to_string(c.method),
            [&](double r, double g, double b) { return c.wr * r + c.wg * g + c.wb * b; }, 2e-7);
    // Methods with the same weights give the same bits.
    if (c.wr == 0.25) {
      // Exact double comparison is reliable here because wr comes straight from the literals in
      // the table.
      EXPECT_TRUE(SamePlanes(f.dst, method1.dst)) << "method " << c.method;
    }
    if (c.wr == 0.299) {
      EXPECT_TRUE(SamePlanes(f.dst, method2.dst)) << "method " << c.method;
    }
  }
}

// Sums and L* may write into one of their sources.
TEST(GrayAndLuma, DestinationMayBeASource) {
  using Kernel = std::function<void(float*, float*, float*, float*)>;
  // Captured by reference by the grey lambda, so it must outlive the kernels array.
  float weights[3] = {0.3f, 0.59f, 0.11f};
  const std::pair<const char*, Kernel> kernels[] = {
      {"grey", [&](float* d, float* r, float* g, float* b) {
         ConvertColorToGrayZo(d, r, g, b, Rgb::kHeight, Rgb::kWidth, Rgb::kStride, weights);
       }},
      {"luma", [](float* d, float* r, float* g, float* b) {
         ExtractYChannelZo(d, r, g, b, Rgb::kHeight, Rgb::kWidth, Rgb::kStride, 3);
       }},
      {"L*", [](float* d, float* r, float* g, float* b) {
         ExtractLChannelZo(d, r, g, b, Rgb::kHeight, Rgb::kWidth, Rgb::kStride, 1, 2);
       }},
  };
  for (const auto& [name, kernel] : kernels) {
    Rgb separate;
    kernel(separate.dst.data(), separate.r.data(), separate.g.data(), separate.b.data());
    for (int which = 0; which < 3; ++which) {
      Rgb f;
      // Each of r, g and b in turn serves as the destination.
      TestPlane<float>& alias = which == 0 ? f.r : which == 1 ? f.g : f.b;
      kernel(alias.data(), f.r.data(), f.g.data(), f.b.data());
      for (int y = 0; y < Rgb::kHeight; ++y)
        for (int x = 0; x < Rgb::kCovered; ++x)
          ASSERT_EQ(alias.at(x, y), separate.dst.at(x, y)) << name << " dst == plane " << which;
    }
  }
}

// Each plane gains (yNew - yOld)*amount over the processed columns. Padding and the guard row must
// stay unchanged, and amount 0 or equal Y planes must leave every bit as it was.
TEST(LumaOutput, AddsTheScaledChangeToEveryPlaneInPlace) {
  struct Case {
    float amount;
    bool sameY;  // yNew equal to yOld
  };
  for (Case c : {Case{0.7f, false}, Case{-1.5f, false}, Case{0.0f, false}, Case{0.7f, true}}) {
    Rgb f, original;
    TestPlane<float> yOld(Rgb::kHeight, Rgb::kStride, 0.0f), yNew(Rgb::kHeight, Rgb::kStride, 0.0f);
    for (int i = 0; i < yOld.total(); ++i) {
      yOld.data()[i] = kValues[i % kValueCount];
      // The multiplier 4 shares no factor with 9, so yNew differs from yOld at most positions.
      yNew.data()[i] = c.sameY ? yOld.data()[i] : kValues[(i * 4 + 3) % kValueCount];
    }
    SetYChannelOutputZo(f.r.data(), f.g.data(), f.b.data(), yOld.data(), yNew.data(), Rgb::kHeight, Rgb::kWidth,
                        Rgb::kStride, c.amount);
    TestPlane<float>* planes[] = {&f.r, &f.g, &f.b};
    TestPlane<float>* before[] = {&original.r, &original.g, &original.b};
    for (int p = 0; p < 3; ++p) {
      if (c.amount == 0.0f || c.sameY) {
        EXPECT_TRUE(SamePlanes(*planes[p], *before[p])) << "amount " << c.amount << " plane " << p;
        continue;
      }
      for (int y = 0; y <= Rgb::kHeight; ++y)
        for (int x = 0; x < Rgb::kStride; ++x) {
          const double old = before[p]->at(x, y);
          // Worked in double from the untouched copy in original.
          const double expected = (y < Rgb::kHeight && x < Rgb::kCovered)
                                      ? old + (static_cast<double>(yNew.at(x, y)) - yOld.at(x, y)) * c.amount
                                      : old;  // outside the groups: untouched
          ASSERT_NEAR(planes[p]->at(x, y), expected, 1e-6) << "amount " << c.amount << " plane " << p << " at " << x
                                                           << "," << y;
        }
    }
  }
}

// ---- L* extraction ----

double DecodeSrgb(double c) { return c < 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Only linearize 1 decodes. whitepoint 1 picks the first row, and any other value the second, as
// the next test requires. The threshold is the float literal, matching the single-precision
// boundary. White with Y = 1 gives 116 - 16 = 100, which scales to 1.
double LStarReference(double r, double g, double b, int linearize, int whitepoint) {
  if (linearize == 1) r = DecodeSrgb(r), g = DecodeSrgb(g), b = DecodeSrgb(b);
  const double y = whitepoint == 1 ? 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
                                   : 0.2225045 * r + 0.7168786 * g + 0.0606169 * b;
  const double l = y > 0.008856f ? 116 * std::cbrt(y) - 16 : 903.3 * y;
  return l / 100;
}

// As RunOne in the blend tests: one group of 4, width 1, lane 0 returned.
float RunL(float r, float g, float b, int linearize, int whitepoint) {
  TestPlane<float> pr(1, 4, r), pg(1, 4, g), pb(1, 4, b), dst(1, 4, 0.0f);
  ExtractLChannelZo(dst.data(), pr.data(), pg.data(), pb.data(), 1, 1, 4, linearize, whitepoint);
  return dst.at(0, 0);
}

TEST(LStar, MatchesTheFormulaForEachDecodingAndWhitePoint) {
  struct Case {
    int linearize, whitepoint;
  };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{0, 2}, Case{1, 2}}) {
    Rgb f;
    ExtractLChannelZo(f.dst.data(), f.r.data(), f.g.data(), f.b.data(), Rgb::kHeight, Rgb::kWidth, Rgb::kStride,
                      c.linearize, c.whitepoint);
    f.Check("linearize " + std::to_string(c.linearize) + " whitepoint " + std::to_string(c.whitepoint),
            [&](double r, double g, double b) { return LStarReference(r, g, b, c.linearize, c.whitepoint); }, 1e-6);
  }
}

TEST(LStar, OnlyOneSelectsDecodingAndD65) {
  // Returns the fixture so its dst can be compared after the call.
  auto run = [](int linearize, int whitepoint) {
    auto f = std::make_unique<Rgb>();
    ExtractLChannelZo(f->dst.data(), f->r.data(), f->g.data(), f->b.data(), Rgb::kHeight, Rgb::kWidth, Rgb::kStride,
                      linearize, whitepoint);
    return f;
  };
  auto d50 = run(0, 2), d65 = run(0, 1);
  EXPECT_FALSE(SamePlanes(d50->dst, d65->dst));
  EXPECT_TRUE(SamePlanes(run(0, 0)->dst, d50->dst)) << "whitepoint 0 is D50";
  EXPECT_TRUE(SamePlanes(run(0, -3)->dst, d50->dst)) << "whitepoint -3 is D50";
  auto decoded = run(1, 2);
  EXPECT_FALSE(SamePlanes(decoded->dst, d50->dst));
  EXPECT_TRUE(SamePlanes(run(2, 2)->dst, d50->dst)) << "linearize 2 does not decode";
}

TEST(LStar, SegmentBoundariesAndSigns) {
  // A sample of exactly 0.04045 takes the power segment. The two segments
  // nearly meet there, so check the result lies nearer the power form.
  {
    const float c = 0.04045f;
    const double power = std::pow((c + 0.055) / 1.055, 2.4), linear = c / 12.92;
    // The two segments must differ enough here for the "nearer to" test below to tell them apart.
    ASSERT_GT(std::fabs(power - linear), 1e-9);
    const double out = RunL(c, 0.0f, 0.0f, 1, 1);
    // Y is about 0.00067 here, below the L* threshold, so both candidates use the 903.3 Y segment
    // and differ only in the decoding.
    const double viaPower = 903.3 * 0.2126729 * power / 100, viaLinear = 903.3 * 0.2126729 * linear / 100;
    EXPECT_LT(std::fabs(out - viaPower), std::fabs(out - viaLinear)) << out;
  }
  // Y equal to the single-precision 0.008856 takes 903.3 Y. With r = g = b = v
  // and the D50 row, find v whose Y is exactly that float.
  {
    const float threshold = 0.008856f;
    // lumD50 sums in single precision, adding r and g before b. Stepping up one float at a time
    // from just below the threshold finds the first v whose Y reaches it; the ASSERT below stops
    // the test if a step jumps past it.
    float v = threshold * 0.999f;
    auto lumD50 = [](float s) { return (s * 0.2225045f + s * 0.7168786f) + s * 0.0606169f; };
    while (lumD50(v) < threshold) v = std::nextafter(v, 1.0f);
    ASSERT_EQ(lumD50(v), threshold);
    const double linear = 903.3 * threshold / 100, cubeRoot = (116 * std::cbrt(threshold) - 16) / 100;
    // Whitepoint 0 selects the same row as 2, and linearize 0 skips decoding.
    const double out = RunL(v, v, v, 0, 0);
    EXPECT_LT(std::fabs(out - linear), std::fabs(out - cubeRoot)) << out;
    // The first sample whose Y lies above the threshold takes the cube root.
    float above = v;
    while (lumD50(above) <= threshold) above = std::nextafter(above, 1.0f);
    const double outAbove = RunL(above, above, above, 0, 0);
    const double yAbove = lumD50(above);
    EXPECT_LT(std::fabs(outAbove - (116 * std::cbrt(yAbove) - 16) / 100), std::fabs(outAbove - 903.3 * yAbove / 100))
        << outAbove;
  }
  // Black gives 903.3*0/100, which is exactly 0 with either decoding.
  EXPECT_EQ(RunL(0.0f, 0.0f, 0.0f, 1, 1), 0.0f);
  EXPECT_EQ(RunL(0.0f, 0.0f, 0.0f, 0, 2), 0.0f);
  // Negative samples take the linear segments and stay negative.
  EXPECT_NEAR(RunL(-0.1f, -0.1f, -0.1f, 1, 1), LStarReference(-0.1, -0.1, -0.1, 1, 1), 1e-6);
  EXPECT_LT(RunL(-0.1f, -0.1f, -0.1f, 1, 1), 0.0f);
  // Without decoding, Y = -0.1 times the row sum, and the linear segment gives 903.3*Y/100.
  EXPECT_NEAR(RunL(-0.1f, -0.1f, -0.1f, 0, 2), -0.9033 * (0.2225045 + 0.7168786 + 0.0606169), 1e-6);
  // White without decoding is about 1 with either row.
  EXPECT_NEAR(RunL(1.0f, 1.0f, 1.0f, 0, 1), 1.0, 1e-6);
  EXPECT_NEAR(RunL(1.0f, 1.0f, 1.0f, 0, 2), 1.0, 1e-6);
  EXPECT_NEAR(RunL(1.0f, 1.0f, 1.0f, 1, 1), 1.0, 1e-6);
}

// Null pointers with height 0, and -1 for the luma kernel, must not touch memory. Widths 0 and -3
// must change nothing. SetYChannelOutputZo here takes dst as yOld and b as yNew, and only dst, r
// and g are compared afterwards.
TEST(ChannelKernels, EmptyRegionsTouchNothing) {
  float weights[3] = {0.3f, 0.59f, 0.11f};
  ConvertColorToGrayZo(nullptr, nullptr, nullptr, nullptr, 0, 8, 8, weights);
  ExtractYChannelZo(nullptr, nullptr, nullptr, nullptr, -1, 8, 8, 1);
  SetYChannelOutputZo(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 8, 8, 1.0f);
  ExtractLChannelZo(nullptr, nullptr, nullptr, nullptr, 0, 8, 8, 1, 1);
  for (int width : {0, -3}) {
    Rgb f, original;
    ConvertColorToGrayZo(f.dst.data(), f.r.data(), f.g.data(), f.b.data(), Rgb::kHeight, width, Rgb::kStride,
                         weights);
    ExtractYChannelZo(f.dst.data(), f.r.data(), f.g.data(), f.b.data(), Rgb::kHeight, width, Rgb::kStride, 2);
    ExtractLChannelZo(f.dst.data(), f.r.data(), f.g.data(), f.b.data(), Rgb::kHeight, width, Rgb::kStride, 1, 1);
    SetYChannelOutputZo(f.r.data(), f.g.data(), f.b.data(), f.dst.data(), f.b.data(), Rgb::kHeight, width,
                        Rgb::kStride, 1.0f);
    EXPECT_TRUE(SamePlanes(f.dst, original.dst)) << "width " << width;
    EXPECT_TRUE(SamePlanes(f.r, original.r)) << "width " << width;
    EXPECT_TRUE(SamePlanes(f.g, original.g)) << "width " << width;
  }
}

}  // namespace
