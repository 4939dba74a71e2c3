// Blend, detail and tone kernels against double-precision formulas, the worked
// examples of each operation, and the whole-group / aliasing rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kernels/blend_kernels.h"
#include "tests/kernels/kernel_test_support.h"
#include "tests/support/floats.h"

namespace {

using zo_test::kNaN;

// Clamps to [0, 1] for the double-precision references. A NaN input comes back as NaN, because
// both comparisons are false, so NaN samples are kept out of the table cases.
double Clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }

// A two-source kernel with its parameters bound, and its exact formula.
using TwoSourceKernel = std::function<void(float* dst, float* a, float* b, int height, int width, int stride)>;

// One entry of the formula table. run binds any extra parameters so every kernel fits one
// signature. reference is the exact formula in double, and tolerance is the absolute error allowed
// per element.
struct TwoSourceCase {
  std::string name;
  TwoSourceKernel run;
  std::function<double(double a, double b)> reference;
  double tolerance;
};

// These parameters are bound into the tonal-mask, unsharp and linear-light kernels in the table,
// and the references read the same names, so both sides always agree on the values.
const double kShadows = 0.2, kMidtones = 0.6, kHighlights = 0.9;
const double kAmount = 0.8, kThreshold = 0.05, kOffset = 0.1;

// x is the source and e the other plane. The shadow weight ws falls from 1 at x = 0 to 0 at x =
// 0.5, and the highlight weight wh rises from 0 at 0.5 to 1 at x = 1. Midtones take what is left.
// For x = 0.25: ws = 0.5, wh = 0, w = 0.5*0.2 + 0.5*0.6 = 0.4, so the result is 0.4e + 0.6*0.25.
// Below 0, ws exceeds 1 and the midtone share goes negative, which extrapolates.
double TonalMaskReference(double x, double e) {
  const double ws = std::max(1 - 2 * x, 0.0), wh = std::max(2 * x - 1, 0.0);
  const double w = Clamp01(ws * kShadows + (1 - ws - wh) * kMidtones + wh * kHighlights);
  return e * w + x * (1 - w);
}

// The difference s - blurred is clamped to [-1, 1] before scaling, and only the final sum is
// clamped to [0, 1]. With amount 0.25, s 0.5 and blurred -1.5, the difference 2 becomes 1 and the
// result is 0.5 + 0.25 = 0.75.
double UnsharpReference(double s, double blurred) {
  return Clamp01(s + kAmount * std::min(std::max(s - blurred, -1.0), 1.0));
}

// Kernels without extra parameters already match TwoSourceKernel and go in directly. The Photoshop
// reference leaves s unclamped whenever |s - blurred| is at or below the threshold, and uses the
// plain unsharp formula above it.
std::vector<TwoSourceCase> TwoSourceCases() {
  return {
      {"ApplyTonalMaskZo",
       [](float* d, float* a, float* b, int h, int w, int s) {
         ApplyTonalMaskZo(d, a, b, h, w, s, kShadows, kMidtones, kHighlights);
       },
       TonalMaskReference, 1e-6},
      {"ApplyUnsharpMaskZo",
       [](float* d, float* a, float* b, int h, int w, int s) { ApplyUnsharpMaskZo(d, a, b, h, w, s, kAmount); },
       UnsharpReference, 1e-6},
      {"ApplyUnsharpMaskPhotoshopZo",
       [](float* d, float* a, float* b, int h, int w, int s) {
         ApplyUnsharpMaskPhotoshopZo(d, a, b, h, w, s, kAmount, kThreshold);
       },
       [](double s, double blurred) { return std::fabs(s - blurred) > kThreshold ? UnsharpReference(s, blurred) : s; },
       1e-6},
      {"BlendModeLinearBurnZo", BlendModeLinearBurnZo, [](double a, double b) { return Clamp01(a + b - 1); }, 1e-6},
      {"BlendModeLinearDodgeZo", BlendModeLinearDodgeZo, [](double a, double b) { return Clamp01(a + b); }, 1e-6},
      {"BlendModeOverlayZo", BlendModeOverlayZo,
       [](double a, double b) { return b < 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b); }, 1e-6},
      {"HighPassFilterPsAuxZo", HighPassFilterPsAuxZo, [](double a, double b) { return a - b + 0.5; }, 1e-6},
      {"CalcDetailsLayerMergeGrain", CalcDetailsLayerMergeGrain, [](double a, double b) { return a - b + 0.5; },
       1e-6},
      {"CalcDetailsLayerLinearLight",
       [](float* d, float* a, float* b, int h, int w, int s) { CalcDetailsLayerLinearLight(d, a, b, h, w, s, kOffset); },
       [](double a, double b) { return (a - b) / 2 + kOffset + 0.5; }, 1e-6},
  };
}

// Sample values: inside, on and outside [0, 1]; every two differ by at least
// 0.1, so no difference lies near the Photoshop-mask threshold.
const float kValues[] = {-0.25f, 0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f, 1.3f};
// Must equal the length of kValues. The fixture builds kValueCount squared, that is 81, (a, b)
// pairs from it.
const int kValueCount = 9;

// Width 9 rounds up to whole groups of 4, giving 12 processed columns. 9 rows of 12 give 108
// positions, enough for all 81 pairs. Columns 12 to 15 and the guard row keep the sentinel in
// every plane.
struct Fixture {
  // width 9 (so 12 columns are processed), stride 16, 9 rows: every pair of
  // values appears in the processed columns, padding included.
  static constexpr int kWidth = 9, kHeight = 9, kStride = 16, kCovered = 12;
  // No reference result for the sample values comes near -99, so a sentinel still present in dst
  // means the element was not written.
  static constexpr float kSentinel = -99.0f;
  TestPlane<float> a{kHeight, kStride, kSentinel}, b{kHeight, kStride, kSentinel};
  TestPlane<float> dst{kHeight, kStride, kSentinel};
  Fixture() {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kCovered; ++x) {
        // k counts positions row by row and wraps at 81. a takes the high base-9 digit and b the
        // low one; at row 1, column 1, k = 13 gives a = 0.0 and b = 0.5.
        const int k = (y * kCovered + x) % (kValueCount * kValueCount);
        a.at(x, y) = kValues[k / kValueCount];
        b.at(x, y) = kValues[k % kValueCount];
      }
  }
};

// The kernel must write every column of the last partial group (columns 9 to 11 hold values too),
// and nothing in columns 12 to 15 or in the guard row.
TEST(BlendKernels, MatchFormulaOverWholeGroupsAndNothingBeyond) {
  for (const TwoSourceCase& c : TwoSourceCases()) {
    Fixture f;
    c.run(f.dst.data(), f.a.data(), f.b.data(), Fixture::kHeight, Fixture::kWidth, Fixture::kStride);
    // The inclusive bound also visits the guard row that TestPlane allocates after the last row.
    for (int y = 0; y <= Fixture::kHeight; ++y)
      for (int x = 0; x < Fixture::kStride; ++x) {
        if (y < Fixture::kHeight && x < Fixture::kCovered) {
          // The float inputs are widened to double, so the tolerance measures only the kernel's
          // single-precision rounding against exact arithmetic.
          const double expected = c.reference(f.a.at(x, y), f.b.at(x, y));
          ASSERT_NEAR(f.dst.at(x, y), expected, c.tolerance)
              << c.name << " a " << f.a.at(x, y) << " b " << f.b.at(x, y) << " at " << x << "," << y;
        } else {
          // ASSERT stops at the first stray write, so one bad case does not flood the log.
          ASSERT_EQ(f.dst.at(x, y), Fixture::kSentinel) << c.name << " wrote outside the groups at " << x << "," << y;
        }
      }
  }
}

// The output written over a or b must be bit-equal to the output written to a separate plane, over
// all processed columns.
TEST(BlendKernels, DestinationMayBeEitherSource) {
  for (const TwoSourceCase& c : TwoSourceCases()) {
    Fixture f;
    c.run(f.dst.data(), f.a.data(), f.b.data(), Fixture::kHeight, Fixture::kWidth, Fixture::kStride);
    for (int which = 0; which < 2; ++which) {
      // A fresh fixture is needed for each alias, because the run overwrites one of its sources.
      Fixture g;
      // which 0 makes dst alias a, and which 1 makes it alias b.
      TestPlane<float>& alias = which == 0 ? g.a : g.b;
      c.run(alias.data(), g.a.data(), g.b.data(), Fixture::kHeight, Fixture::kWidth, Fixture::kStride);
      for (int y = 0; y < Fixture::kHeight; ++y)
        for (int x = 0; x < Fixture::kCovered; ++x)
          ASSERT_EQ(alias.at(x, y), f.dst.at(x, y)) << c.name << " with dst == source " << which << " at " << x << ","
                                                    << y;
    }
  }
}

// A zero height with null pointers must not touch memory. Widths 0 and -4 on real planes must
// leave every dst element at the sentinel, guard row included.
TEST(BlendKernels, EmptyRegionsTouchNothing) {
  for (const TwoSourceCase& c : TwoSourceCases()) {
    c.run(nullptr, nullptr, nullptr, 0, 8, 8);
    for (int width : {0, -4}) {
      Fixture f;
      c.run(f.dst.data(), f.a.data(), f.b.data(), Fixture::kHeight, width, Fixture::kStride);
      for (int i = 0; i < f.dst.total(); ++i) ASSERT_EQ(f.dst.data()[i], Fixture::kSentinel) << c.name;
    }
  }
}

// Runs a kernel on one sample (a group of 4 with the sample in lane 0).
float RunOne(const TwoSourceKernel& kernel, float a, float b) {
  // Each plane is one row of one full group of 4, and its fill sets every lane and the guard row
  // to the sample. The kernel runs with width 1, which still covers the group, and only lane 0 is
  // returned.
  TestPlane<float> pa(1, 4, a), pb(1, 4, b), dst(1, 4, 0.0f);
  kernel(dst.data(), pa.data(), pb.data(), 1, 1, 4);
  return dst.at(0, 0);
}

// expected is worked out by hand in double; the loop below allows 1e-6 of error.
struct Example {
  const char* what;
  TwoSourceKernel kernel;
  float a, b;
  double expected;
};

// The factories bind float parameters so each example can pick its own. [=] copies them into the
// closure, so it stays valid after the factory returns.
TwoSourceKernel TonalMask(float s, float m, float h) {
  return [=](float* d, float* a, float* b, int ht, int w, int st) { ApplyTonalMaskZo(d, a, b, ht, w, st, s, m, h); };
}
TwoSourceKernel Unsharp(float amount) {
  return [=](float* d, float* a, float* b, int h, int w, int s) { ApplyUnsharpMaskZo(d, a, b, h, w, s, amount); };
}
TwoSourceKernel UnsharpPs(float amount, float threshold) {
  return [=](float* d, float* a, float* b, int h, int w, int s) {
    ApplyUnsharpMaskPhotoshopZo(d, a, b, h, w, s, amount, threshold);
  };
}
TwoSourceKernel LinearLight(float offset) {
  return [=](float* d, float* a, float* b, int h, int w, int s) { CalcDetailsLayerLinearLight(d, a, b, h, w, s, offset); };
}

TEST(BlendKernels, WorkedExamples) {
  // As a trace, "tonal src 0.5" has ws = wh = 0 and w = 0.6, so dst = 0.8*0.6 + 0.5*0.4 = 0.68.
  // Both linear modes are expected to turn NaN into 1, which Clamp01 in the table references would
  // not produce.
  const std::vector<Example> examples = {
      // Tonal mask: (src, other); 0, 0.5 and 1 take the three weights.
      {"tonal src 0 takes shadows", TonalMask(0.3f, 0.6f, 0.9f), 0.0f, 0.8f, 0.8 * 0.3},
      {"tonal src 0.5 takes midtones", TonalMask(0.3f, 0.6f, 0.9f), 0.5f, 0.8f, 0.8 * 0.6 + 0.5 * 0.4},
      {"tonal src 1 takes highlights", TonalMask(0.3f, 0.6f, 0.9f), 1.0f, 0.2f, 0.2 * 0.9 + 1.0 * 0.1},
      {"tonal weight above 1 clamps: dst = other", TonalMask(2.0f, 0.6f, 0.9f), 0.0f, 0.8f, 0.8},
      {"tonal weight below 0 clamps: dst = src", TonalMask(0.3f, -1.0f, 0.9f), 0.5f, 0.8f, 0.5},
      {"tonal src -0.5 extrapolates: w = 2s - m", TonalMask(0.4f, 0.3f, 0.9f), -0.5f, 0.8f, 0.8 * 0.5 - 0.5 * 0.5},
      {"tonal zero weights keep src", TonalMask(0.0f, 0.0f, 0.0f), 0.37f, 0.9f, 0.37f},
      // Unsharp masks: (src, blurred).
      {"usm blurred == src clamps src below", Unsharp(0.8f), -0.3f, -0.3f, 0.0},
      {"usm blurred == src keeps src inside", Unsharp(0.8f), 0.4f, 0.4f, 0.4f},
      {"usm blurred == src clamps src above", Unsharp(0.8f), 1.7f, 1.7f, 1.0},
      {"usm negative difference", Unsharp(2.0f), 0.4f, 0.5f, 0.2},
      {"usm difference clamped to 1", Unsharp(0.25f), 0.5f, -1.5f, 0.75},
      {"usm-ps difference equal to threshold is left", UnsharpPs(1.0f, 0.25f), 0.75f, 0.5f, 0.75},
      {"usm-ps difference equal to -threshold is left", UnsharpPs(1.0f, 0.25f), 0.5f, 0.75f, 0.5},
      {"usm-ps difference above threshold sharpens", UnsharpPs(1.0f, 0.2499f), 0.75f, 0.5f, 1.0},
      {"usm-ps unsharpened keeps values above 1", UnsharpPs(1.0f, 0.1f), 1.5f, 1.5f, 1.5},
      {"usm-ps unsharpened keeps values below 0", UnsharpPs(1.0f, 0.1f), -0.2f, -0.2f, -0.2f},
      {"usm-ps negative threshold sharpens (and clamps) all", UnsharpPs(1.0f, -0.1f), 1.5f, 1.5f, 1.0},
      // Blend modes: (a, b).
      {"burn a + b = 1 gives 0", BlendModeLinearBurnZo, 0.3f, 0.7f, 0.0},
      {"burn a + b < 1 gives 0", BlendModeLinearBurnZo, 0.2f, 0.3f, 0.0},
      {"burn", BlendModeLinearBurnZo, 0.8f, 0.7f, 0.5},
      {"burn NaN becomes 1", BlendModeLinearBurnZo, kNaN, 0.7f, 1.0},
      {"dodge a + b = 1 gives 1", BlendModeLinearDodgeZo, 0.3f, 0.7f, 1.0},
      {"dodge a + b > 1 gives 1", BlendModeLinearDodgeZo, 0.6f, 0.9f, 1.0},
      {"dodge", BlendModeLinearDodgeZo, 0.2f, 0.3f, 0.5},
      {"dodge NaN becomes 1", BlendModeLinearDodgeZo, 0.2f, kNaN, 1.0},
      {"overlay b < 0.5 multiplies", BlendModeOverlayZo, 0.5f, 0.25f, 0.25},
      {"overlay b > 0.5 screens", BlendModeOverlayZo, 0.5f, 0.75f, 0.75},
      {"overlay b = 0.5 gives a", BlendModeOverlayZo, 0.3f, 0.5f, 0.3},
      {"overlay b = 0.5 gives a (1)", BlendModeOverlayZo, 1.0f, 0.5f, 1.0},
      {"overlay just below 0.5 is continuous", BlendModeOverlayZo, 0.3f, std::nextafter(0.5f, 0.0f), 0.3},
      {"overlay no clamp", BlendModeOverlayZo, 1.5f, 0.25f, 0.75},
      // Detail layers.
      {"high-pass difference 0.7 gives 1.2", HighPassFilterPsAuxZo, 0.9f, 0.2f, 1.2},
      {"merge grain difference 0.7 gives 1.2", CalcDetailsLayerMergeGrain, 0.9f, 0.2f, 1.2},
      {"linear light offset 0", LinearLight(0.0f), 0.9f, 0.2f, 0.85},
      {"linear light offset 0.25", LinearLight(0.25f), 0.9f, 0.2f, 1.1},
  };
  // EXPECT rather than ASSERT, so every failing example is reported with its label.
  for (const Example& e : examples) EXPECT_NEAR(RunOne(e.kernel, e.a, e.b), e.expected, 1e-6) << e.what;

  // b = 0.5 takes the screen form: for a tiny a, 1 - (1 - a) rounds to 0,
  // where the multiply form would give a itself.
  EXPECT_EQ(RunOne(BlendModeOverlayZo, 0x1p-30f, 0.5f), 0.0f);
  // Just below 0.5 the multiply form 2ab applies. Every factor is a power of two times that float,
  // so the float product is exact and can be required bit for bit.
  EXPECT_EQ(RunOne(BlendModeOverlayZo, 0x1p-30f, std::nextafter(0.5f, 0.0f)), 0x1p-30f * 2 * std::nextafter(0.5f, 0.0f));
}

// ---- local auto levels: three contiguous sources, destination fourth ----

double AutoLevelsReference(double a, double b, double c) { return (1 - (c - b)) * a + (a - b); }

// The kernel takes no stride: the planes are contiguous height*width arrays. dst is a TestPlane
// with stride equal to width, so its guard row must stay at -99. For b 0 and c 1 the formula gives
// (1 - 1)a + a = a, and for b = c it gives a + a - b.
TEST(LocalAutoLevels, MatchesFormulaAndWorkedExamples) {
  struct Case {
    const char* what;
    float b, c;                 // constant planes
    double (*expected)(double a, double b);  // worked-example form
  };
  const Case cases[] = {
      {"b 0, c 1 returns a", 0.0f, 1.0f, [](double a, double) { return a; }},
      {"b = c returns 2a - b", 0.3f, 0.3f, [](double a, double b) { return 2 * a - b; }},
      {"general", 0.2f, 0.9f, [](double a, double b) { return AutoLevelsReference(a, b, 0.9); }},
  };
  const int width = 8, height = 5;
  for (const Case& c : cases) {
    // cc holds the c plane; the name c is already taken by the case.
    std::vector<float> a(width * height), b(width * height, c.b), cc(width * height, c.c);
    TestPlane<float> dst(height, width, -99.0f);
    for (int i = 0; i < width * height; ++i) a[i] = kValues[i % kValueCount];
    LocalAutoLevelsZo(a.data(), b.data(), cc.data(), dst.data(), height, width);
    for (int i = 0; i < width * height; ++i) ASSERT_NEAR(dst.data()[i], c.expected(a[i], c.b), 1e-6) << c.what;
    // The guard row is exactly width elements past height*width.
    for (int i = width * height; i < dst.total(); ++i) ASSERT_EQ(dst.data()[i], -99.0f) << c.what;
  }
}

// Widths that are not a multiple of 4: every row is processed exactly, in
// place too, and nothing past height*width is read or written (the buffers
// below are exactly that long, so AddressSanitizer sees any overrun).
TEST(LocalAutoLevels, WidthNotMultipleOfFourStaysInsideRowsInPlace) {
  // Height 23 is odd, so n = 23, 115, 161 or 230 is not a multiple of 4 for any of these widths.
  for (int width : {1, 5, 7, 10}) {
    const int height = 23, n = width * height;
    std::vector<float> a(n), b(n), c(n), expected(n);
    for (int i = 0; i < n; ++i) {
      a[i] = kValues[i % kValueCount];
      // The multipliers 5 and 7 share no factor with 9, so b and c each cycle through all nine
      // values in a different order from a.
      b[i] = kValues[(i * 5 + 2) % kValueCount];
      c[i] = kValues[(i * 7 + 1) % kValueCount];
      // Computed before the call, which overwrites a in place.
      expected[i] = static_cast<float>(AutoLevelsReference(a[i], b[i], c[i]));
    }
    LocalAutoLevelsZo(a.data(), b.data(), c.data(), a.data(), height, width);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(a[i], expected[i], 1e-6) << "width " << width << " sample " << i;
  }
}

// Each of the three sources in turn serves as dst, and every result must be bit-equal to the run
// into a separate plane.
TEST(LocalAutoLevels, AliasingAndEmptyRegions) {
  const int width = 12, height = 6, n = width * height;
  std::vector<float> a(n), b(n), c(n);
  for (int i = 0; i < n; ++i) {
    a[i] = kValues[i % kValueCount];
    b[i] = kValues[(i * 5 + 2) % kValueCount];
    c[i] = kValues[(i * 7 + 1) % kValueCount];
  }
  // Its row stride equals width, so the first n elements line up with the plain vectors.
  TestPlane<float> reference(height, width, 0.0f);
  LocalAutoLevelsZo(a.data(), b.data(), c.data(), reference.data(), height, width);
  for (int which = 0; which < 3; ++which) {
    TestPlane<float> pa(height, width, 0.0f), pb(height, width, 0.0f), pc(height, width, 0.0f);
    std::copy(a.begin(), a.end(), pa.data());
    std::copy(b.begin(), b.end(), pb.data());
    std::copy(c.begin(), c.end(), pc.data());
    float* dst = which == 0 ? pa.data() : which == 1 ? pb.data() : pc.data();
    LocalAutoLevelsZo(pa.data(), pb.data(), pc.data(), dst, height, width);
    for (int i = 0; i < n; ++i) ASSERT_EQ(dst[i], reference.data()[i]) << "dst == source " << which << " at " << i;
  }
  // Height 0 with null pointers, then width 0 on a real plane; neither may write anything.
  LocalAutoLevelsZo(nullptr, nullptr, nullptr, nullptr, 0, 8);
  TestPlane<float> dst(2, 8, -99.0f);
  LocalAutoLevelsZo(a.data(), b.data(), c.data(), dst.data(), 2, 0);
  for (int i = 0; i < dst.total(); ++i) ASSERT_EQ(dst.data()[i], -99.0f);
}

// ---- sigmoidal curve ----

struct Curve {
  // low and high are both the input range and the output range.
  float gain, low, high;
  double S(double v) const { return 1.0 / (1.0 + std::exp(-gain * v)); }
  // The logistic S is rescaled linearly so that S(low) maps to low and S(high) to high. For gain
  // 10 on [0, 1], x = 0.5 gives (0.99331 - 0.5) / (0.99995 - 0.5), about 0.987.
  double Exact(double x) const { return (S(x) - S(low)) / (S(high) - S(low)) * (high - low) + low; }
  // The approximate reciprocal gives y about 12 bits: the stated error bound,
  // plus a little for the single-precision steps around it.
  double Bound(double x) const {
    // The relative error on S(x) is carried through the same factor (high - low) / (S(high) -
    // S(low)) that maps S to the output. fabs keeps the bound positive for a negative gain, where
    // S decreases.
    return 3.7e-4 * S(x) * std::fabs(high - low) / std::fabs(S(high) - S(low)) + 2e-6 * (1 + std::fabs(Exact(x)));
  }
};

TEST(SigmoidalCurve, FollowsTheRescaledLogisticWithinTheStatedError) {
  // The set covers a negative gain and a range reaching outside [0, 1].
  const Curve curves[] = {{10.0f, 0.0f, 1.0f}, {5.0f, 0.2f, 0.8f}, {-4.0f, 0.0f, 1.0f}, {20.0f, -0.5f, 1.5f}};
  // width 13 -> one group of 8 and two of 4: columns 0..15.
  const int width = 13, covered = 16, height = 7, stride = 20;
  for (const Curve& c : curves) {
    TestPlane<float> src(height, stride, 0.0f), dst(height, stride, -99.0f);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < stride; ++x) src.at(x, y) = -0.5f + (y * stride + x) * (2.0f / (height * stride));
    // The end points go through the kernel too, so the checks after the loop can test them.
    src.at(0, 0) = c.low;
    src.at(1, 0) = c.high;
    ApplySigmoidalCurveZo(dst.data(), src.data(), height, width, stride, c.gain, c.low, c.high);
    for (int y = 0; y <= height; ++y)
      for (int x = 0; x < stride; ++x) {
        if (y < height && x < covered) {
          const double v = src.at(x, y);
          ASSERT_NEAR(dst.at(x, y), c.Exact(v), c.Bound(v))
              << "gain " << c.gain << " low " << c.low << " high " << c.high << " x " << v;
        } else {
          ASSERT_EQ(dst.at(x, y), -99.0f) << "wrote outside the groups at " << x << "," << y;
        }
      }
    // End points map to themselves within the error; no clamp outside them.
    EXPECT_NEAR(dst.at(0, 0), c.low, c.Bound(c.low));
    EXPECT_NEAR(dst.at(1, 0), c.high, c.Bound(c.high));
  }
}

// Width 13 covers all 16 columns of a row, so every compared element is written by both the
// separate and the in-place call.
TEST(SigmoidalCurve, InPlaceAndDegenerateRanges) {
  const int width = 13, height = 3, stride = 16;
  TestPlane<float> src(height, stride, 0.0f), dst(height, stride, 0.0f);
  for (int i = 0; i < height * stride; ++i) src.data()[i] = kValues[i % kValueCount];
  ApplySigmoidalCurveZo(dst.data(), src.data(), height, width, stride, 8.0f, 0.1f, 0.9f);
  ApplySigmoidalCurveZo(src.data(), src.data(), height, width, stride, 8.0f, 0.1f, 0.9f);
  for (int i = 0; i < height * stride; ++i) ASSERT_EQ(src.data()[i], dst.data()[i]) << "sample " << i;

  // low == high or gain 0 leave s(high) - s(low) zero: nothing guards it.
  struct Degenerate {
    float gain, low, high;
  };
  // In exact arithmetic, low == high gives a nonzero value over 0 times zero, and gain 0 makes S
  // constant, giving 0/0. The test expects a non-finite value in every lane.
  for (Degenerate d : {Degenerate{10.0f, 0.5f, 0.5f}, Degenerate{0.0f, 0.0f, 1.0f}}) {
    TestPlane<float> s(1, 4, 0.3f), o(1, 4, 0.0f);
    ApplySigmoidalCurveZo(o.data(), s.data(), 1, 4, 4, d.gain, d.low, d.high);
    for (int x = 0; x < 4; ++x) EXPECT_FALSE(std::isfinite(o.at(x, 0))) << "gain " << d.gain << " low " << d.low;
  }

  // A zero height with null pointers must not touch memory. Width -3 on a real plane must leave
  // all of it, guard row included, at -99.
  ApplySigmoidalCurveZo(nullptr, nullptr, 0, 8, 8, 10.0f, 0.0f, 1.0f);
  TestPlane<float> untouched(2, 8, -99.0f);
  ApplySigmoidalCurveZo(untouched.data(), src.data(), 2, -3, 8, 10.0f, 0.0f, 1.0f);
  for (int i = 0; i < untouched.total(); ++i) ASSERT_EQ(untouched.data()[i], -99.0f);
}

}  // namespace
