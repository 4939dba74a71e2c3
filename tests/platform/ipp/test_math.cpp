// Whole-plane mathematics and statistics: square root, Exp, Ln and Abs against
// double-precision references (accuracy in ulps over wide sweeps, IEEE special
// values), and Min/Max: position of the extreme, NaN and signed-zero rules,
// samples outside the region ignored, threaded path, refusals.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/ipp/exp_ln.h"
#include "platform/ipp/ipp.h"
#include "platform/ipp/simd_level.h"
#include "tests/platform/ipp/plane_fixture.h"

namespace {

using namespace ipp_test;

float FromBits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, 4);
  return v;
}

// Distance of a float result from the exact (double) value, in units of the
// float spacing at that value (subnormal spacing below the normal range).
double UlpError(float got, double exact) {
  int e;
  std::frexp(exact, &e);
  const double ulp = std::ldexp(1.0, std::max(e - 24, -149));
  return std::fabs(double(got) - exact) / ulp;
}

// Every `stride`-th float bit pattern from lo to hi (both positive, or both
// negative), the end points included.
std::vector<float> Sweep(float lo, float hi, uint32_t stride) {
  std::vector<float> v;
  uint32_t a = Bits(lo), b = Bits(hi);
  if (a > b) std::swap(a, b);
  for (uint64_t bits = a; bits <= b; bits += stride) v.push_back(FromBits(uint32_t(bits)));
  v.push_back(FromBits(b));
  return v;
}

// A plane of width 997 holding the values row after row (the last row padded
// with repeats of the first value).
Plane PlaneOf(const std::vector<float>& values) {
  const int w = 997;
  const int h = int((values.size() + w - 1) / w);
  Plane p(w, h);
  p.Fill([&](int x, int y) {
    const size_t i = size_t(y) * w + x;
    return i < values.size() ? values[i] : values[0];
  });
  return p;
}

// ---- square root and absolute value ----

using UnaryR = IppStatus (*)(const Ipp32f*, int, Ipp32f*, int, IppiSize);
using UnaryIR = IppStatus (*)(Ipp32f*, int, IppiSize);

struct UnaryCase {
  const char* name;
  UnaryR r;
  UnaryIR ir;
  double (*exact)(double);
  bool correctlyRounded;  // else within one ulp
};

// One square root in double rounded to float is the correctly rounded float root.
const UnaryCase kUnaryCases[] = {
    {"Sqrt", ippiSqrt_32f_C1R, ippiSqrt_32f_C1IR, [](double v) { return std::sqrt(v); }, true},
    {"Abs", ippiAbs_32f_C1R, ippiAbs_32f_C1IR, [](double v) { return std::fabs(v); }, true},
    {"Ln", ippiLn_32f_C1R, ippiLn_32f_C1IR, [](double v) { return std::log(v); }, false},
};

// The float result agrees with the exact value: same bits when correctly
// rounded, else within one ulp; NaN and infinities must match exactly.
::testing::AssertionResult Agrees(float got, double exact, bool correctlyRounded) {
  if (correctlyRounded || std::isnan(exact) || std::isinf(exact)) return SameFloat(got, float(exact));
  if (UlpError(got, exact) <= 1.0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << " want " << exact;
}

const float kUnarySamples[] = {0.0f,  -0.0f, 4.0f,  2.0f,    0.5f, 1e-40f, 3.4e38f, kInf,
                               -kInf, -1.0f, -4.0f, kNaN,    10.0f, 1.0f,  7e-3f,  123456.7f};
constexpr int kUnaryCount = sizeof(kUnarySamples) / sizeof(kUnarySamples[0]);

TEST(IppMath, SqrtAbsAndLnMatchDoubleReferenceFromSourceInPlaceAndSourceEqualToDestination) {
  for (const UnaryCase& k : kUnaryCases) {
    for (int width : {1, 3, 4, 11}) {
      auto fill = [](int x, int y) { return kUnarySamples[(x + 5 * y) % kUnaryCount]; };
      Plane src(width, 6), dst(width, 6, 5, 0), inPlace(width, 6), viaR(width, 6, 2, 2);
      for (Plane* p : {&src, &inPlace, &viaR}) p->Fill(fill);
      const std::string what = std::string(k.name) + " w=" + std::to_string(width);
      ASSERT_EQ(k.r(src.data(), src.step(), dst.data(), dst.step(), src.size()), ippStsNoErr) << what;
      ASSERT_EQ(k.ir(inPlace.data(), inPlace.step(), inPlace.size()), ippStsNoErr) << what;
      ASSERT_EQ(k.r(viaR.data(), viaR.step(), viaR.data(), viaR.step(), viaR.size()), ippStsNoErr) << what;
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < width; ++x) {
          const double want = k.exact(src.at(x, y));
          const std::string of = what + " of " + std::to_string(src.at(x, y));
          EXPECT_TRUE(Agrees(dst.at(x, y), want, k.correctlyRounded)) << of;
          EXPECT_TRUE(Agrees(inPlace.at(x, y), want, k.correctlyRounded)) << of << " in place";
          EXPECT_TRUE(Agrees(viaR.at(x, y), want, k.correctlyRounded)) << of << " src == dst";
        }
      EXPECT_TRUE(dst.GuardsIntact()) << what;
      EXPECT_TRUE(inPlace.GuardsIntact()) << what;
      EXPECT_TRUE(viaR.GuardsIntact()) << what;
    }
  }
}

TEST(IppMath, SpecialValuesOfSqrtAbsExpAndLn) {
  struct Case {
    const char* name;
    float in, out;
  };
  const Case cases[] = {
      {"Sqrt", -1.0f, kNaN},   {"Sqrt", -kInf, kNaN},   {"Sqrt", -0.0f, -0.0f}, {"Sqrt", kInf, kInf},
      {"Sqrt", kNaN, kNaN},    {"Abs", -0.0f, 0.0f},    {"Abs", -kInf, kInf},   {"Abs", kNaN, kNaN},
      {"Exp", 0.0f, 1.0f},     {"Exp", -0.0f, 1.0f},    {"Exp", -kInf, 0.0f},   {"Exp", kInf, kInf},
      {"Exp", kNaN, kNaN},     {"Exp", 88.8f, kInf},    {"Exp", 1000.0f, kInf}, {"Exp", -110.0f, 0.0f},
      {"Ln", 0.0f, -kInf},     {"Ln", -0.0f, -kInf},    {"Ln", -1.0f, kNaN},    {"Ln", -kInf, kNaN},
      {"Ln", -1e-40f, kNaN},   {"Ln", kInf, kInf},      {"Ln", 1.0f, 0.0f},     {"Ln", kNaN, kNaN},
  };
  for (const Case& c : cases) {
    float v[5] = {c.in, c.in, c.in, c.in, c.in};  // a vector group and a tail
    const std::string n = c.name;
    const IppiSize roi{5, 1};
    IppStatus st = n == "Sqrt" ? ippiSqrt_32f_C1IR(v, 20, roi)
                   : n == "Abs" ? ippiAbs_32f_C1IR(v, 20, roi)
                   : n == "Exp" ? ippiExp_32f_C1IR(v, 20, roi)
                                : ippiLn_32f_C1IR(v, 20, roi);
    ASSERT_EQ(st, ippStsNoErr);
    for (float got : v) EXPECT_TRUE(SameFloat(got, c.out)) << c.name << "(" << c.in << ")";
  }
}

// ---- accuracy of Exp and Ln ----

TEST(IppMath, ExpIsWithinOneUlpOverTheWholeFiniteRange) {
  // From where e^x underflows past the smallest subnormal up to just below
  // overflow (ln FLT_MAX = 88.7228...), through the subnormal results.
  std::vector<float> xs = Sweep(-103.9f, -1e-30f, 997);
  const std::vector<float> pos = Sweep(1e-30f, 88.72f, 997);
  xs.insert(xs.end(), pos.begin(), pos.end());
  Plane p = PlaneOf(xs);
  Plane in = p;
  ASSERT_EQ(ippiExp_32f_C1IR(p.data(), p.step(), p.size()), ippStsNoErr);
  double worst = 0;
  float worstAt = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double err = UlpError(p.at(x, y), std::exp(double(in.at(x, y))));
      if (err > worst) worst = err, worstAt = in.at(x, y);
    }
  EXPECT_LE(worst, 1.0) << "at " << worstAt;
  EXPECT_TRUE(std::isfinite(std::exp(88.72f)));
}

TEST(IppMath, LnIsWithinOneUlpFromTheSmallestSubnormalToTheLargestFloat) {
  const std::vector<float> xs = Sweep(FromBits(1), std::numeric_limits<float>::max(), 4099);
  Plane src = PlaneOf(xs), dst(src.width, src.height, 1, 0);
  ASSERT_EQ(ippiLn_32f_C1R(src.data(), src.step(), dst.data(), dst.step(), src.size()), ippStsNoErr);
  double worst = 0;
  float worstAt = 0;
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      const double err = UlpError(dst.at(x, y), std::log(double(src.at(x, y))));
      if (err > worst) worst = err, worstAt = src.at(x, y);
    }
  EXPECT_LE(worst, 1.0) << "at " << worstAt;
  EXPECT_TRUE(dst.GuardsIntact());
}

// The exp and ln rows at both instruction-set levels: within one ulp of the
// double reference (dense over the subnormal results of e^x and around the
// overflow threshold, spread over the subnormal inputs of ln, random bit
// patterns everywhere), special values exact, and each sample's bits the same
// at both levels and whether it is computed alone or inside a row.
struct RowFunction {
  const char* name;
  void (*row)(const float*, float*, int);
  double (*exact)(double);
};
const RowFunction kRowFunctions[] = {
    {"exp", zo::ExpRow, [](double v) { return std::exp(v); }},
    {"ln", zo::LnRow, [](double v) { return std::log(v); }},
};

// Within one ulp of the exact value; NaN where it is NaN; an infinity (or
// overflow of the rounded value) matched exactly.
::testing::AssertionResult WithinOneUlp(float got, double exact) {
  if (std::isnan(exact)) {
    if (std::isnan(got)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << " want NaN";
  }
  if (std::isinf(float(exact)) || std::isinf(got)) return SameFloat(got, float(exact));
  if (UlpError(got, exact) <= 1.0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << " want " << exact;
}

TEST(IppMath, ExpAndLnRowsAreWithinOneUlpAndAgreeAtBothLevelsAndAnyPosition) {
  std::vector<float> xs = Sweep(-103.98f, -87.33f, 3);      // e^x subnormal
  const std::vector<float> top = Sweep(88.70f, 88.73f, 1);  // across overflow
  const std::vector<float> tiny = Sweep(FromBits(1), FromBits(0x00800000u), 97);  // subnormal inputs
  xs.insert(xs.end(), top.begin(), top.end());
  xs.insert(xs.end(), tiny.begin(), tiny.end());
  std::mt19937 rng(20261214);
  for (int i = 0; i < 300000; ++i) xs.push_back(FromBits(uint32_t(rng())));
  for (float v : {0.0f, -0.0f, 1.0f, -1.0f, kInf, -kInf, kNaN, -kNaN, 1e-45f, -1e-45f,
                  std::numeric_limits<float>::max(), std::numeric_limits<float>::min()})
    xs.push_back(v);
  const int n = int(xs.size());
  for (const RowFunction& f : kRowFunctions) {
    std::vector<float> at[2];
    for (zo::SimdLevel level : {zo::SimdLevel::kBaseline, zo::SimdLevel::kAvx2}) {
      zo::LimitSimdLevelForTesting(level);
      std::vector<float>& out = at[int(level)];
      out.assign(n, 0.0f);
      f.row(xs.data(), out.data(), n);
      std::vector<float> inPlace = xs;
      f.row(inPlace.data(), inPlace.data(), n);
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(WithinOneUlp(out[i], f.exact(double(xs[i])))) << f.name << "(" << xs[i] << ") level " << int(level);
        ASSERT_TRUE(SameFloat(inPlace[i], out[i])) << f.name << "(" << xs[i] << ") in place";
      }
      // Alone and at an odd offset, the bits do not change.
      for (int i = 0; i < n; i += 4099) {
        float alone = 0;
        f.row(&xs[i], &alone, 1);
        ASSERT_TRUE(SameFloat(alone, out[i])) << f.name << "(" << xs[i] << ") alone";
      }
      std::vector<float> shifted(n - 3);
      f.row(xs.data() + 3, shifted.data(), n - 3);
      for (int i = 3; i < n; ++i) ASSERT_TRUE(SameFloat(shifted[i - 3], out[i])) << f.name << "(" << xs[i] << ") shifted";
    }
    zo::LimitSimdLevelForTesting(zo::SimdLevel::kAvx2);
    for (int i = 0; i < n; ++i)
      if (!std::isnan(at[0][i])) {
        ASSERT_TRUE(SameFloat(at[0][i], at[1][i])) << f.name << "(" << xs[i] << ") levels";
      }
  }
}

TEST(IppMath, ExpOverflowsExactlyWhereTheValueRoundsPastTheLargestFloat) {
  // (2 - 2^-24) 2^127, where rounding to float goes to +inf.
  const double threshold = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  float last = 88.7f;
  while (std::exp(double(std::nextafter(last, 89.0f))) < threshold) last = std::nextafter(last, 89.0f);
  const float first = std::nextafter(last, 89.0f);
  for (zo::SimdLevel level : {zo::SimdLevel::kBaseline, zo::SimdLevel::kAvx2}) {
    zo::LimitSimdLevelForTesting(level);
    float in[2] = {last, first}, out[2];
    zo::ExpRow(in, out, 2);
    EXPECT_TRUE(std::isfinite(out[0])) << last;
    EXPECT_LE(UlpError(out[0], std::exp(double(last))), 1.0);
    EXPECT_TRUE(SameFloat(out[1], kInf)) << first;
  }
  zo::LimitSimdLevelForTesting(zo::SimdLevel::kAvx2);
}

// ---- Min and Max ----

struct Extremes {
  float min, max;
};

Extremes MinMaxOf(Plane& p) {
  Extremes e{-777.0f, -777.0f};
  EXPECT_EQ(ippiMin_32f_C1R(p.data(), p.step(), p.size(), &e.min), ippStsNoErr);
  EXPECT_EQ(ippiMax_32f_C1R(p.data(), p.step(), p.size(), &e.max), ippStsNoErr);
  return e;
}

TEST(IppStats, FindsTheExtremeWhereverItSitsAndIgnoresSamplesOutsideTheRegion) {
  // The padding between rows holds values beyond every sample, so reading
  // outside the region would show.
  for (int width : {1, 4, 7, 9}) {
    const int h = 4;
    for (int at = 0; at < width * h; ++at) {
      auto fill = [&](int x, int y) { return float((x * 7 + y * 3) % 10) + 0.5f; };  // 0.5 .. 9.5
      Plane low(width, h, 3, 1, -1e30f), high(width, h, 3, 1, 1e30f);
      low.Fill(fill);
      high.Fill(fill);
      low.at(at % width, at / width) = -20.0f;
      high.at(at % width, at / width) = 40.0f;
      float gotMin = 0, gotMax = 0;
      ASSERT_EQ(ippiMin_32f_C1R(low.data(), low.step(), low.size(), &gotMin), ippStsNoErr);
      ASSERT_EQ(ippiMax_32f_C1R(high.data(), high.step(), high.size(), &gotMax), ippStsNoErr);
      EXPECT_EQ(gotMin, -20.0f) << "w=" << width << " at " << at;
      EXPECT_EQ(gotMax, 40.0f) << "w=" << width << " at " << at;
    }
  }
}

TEST(IppStats, NaNSamplesAreSkippedUnlessAllAreNaNAndMinusZeroIsBelowPlusZero) {
  struct Case {
    std::vector<float> values;
    float min, max;
  };
  const Case cases[] = {
      {{kNaN, 2.0f, 1.0f}, 1.0f, 2.0f},
      {{3.0f, kNaN}, 3.0f, 3.0f},
      {{kNaN}, kNaN, kNaN},
      {{kInf, kNaN}, kInf, kInf},
      {{-kInf, kNaN, kInf}, -kInf, kInf},
      {{-0.0f, 0.0f}, -0.0f, 0.0f},
      {{0.0f, -0.0f}, -0.0f, 0.0f},
      {{0.0f}, 0.0f, 0.0f},
      {{-0.0f, kNaN}, -0.0f, -0.0f},
      {{1e-45f, -1e-45f}, -1e-45f, 1e-45f},
  };
  // Each value list repeated over regions of several shapes, so every value
  // lands both in whole vector groups and in partial ones.
  const IppiSize shapes[] = {{1, 1}, {3, 1}, {4, 2}, {9, 3}, {13, 2}};
  for (const Case& c : cases) {
    for (const IppiSize& s : shapes) {
      for (int shift = 0; shift < int(c.values.size()); ++shift) {
        Plane p(s.width, s.height, 2, 1, 5.0f);
        p.Fill([&](int x, int y) { return c.values[(y * s.width + x + shift) % c.values.size()]; });
        if (s.width * s.height < int(c.values.size())) continue;  // not every value present
        const Extremes e = MinMaxOf(p);
        EXPECT_TRUE(SameFloat(e.min, c.min)) << "min, case starting " << c.values[0] << " shape " << s.width << "x"
                                             << s.height << " shift " << shift;
        EXPECT_TRUE(SameFloat(e.max, c.max)) << "max, case starting " << c.values[0] << " shape " << s.width << "x"
                                             << s.height << " shift " << shift;
      }
    }
  }
}

TEST(IppStats, ThreadedRegionsGiveTheSameBitsAsOneThread) {
  ThreadCount restore;
  const int w = 1103, h = 401;  // 442303 samples: rows split over up to three threads
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  Plane p(w, h);
  p.Fill([&](int, int) { return dist(gen); });
  // Extremes that only differ in the sign of zero, spread over many rows,
  // and NaNs everywhere.
  for (int y = 0; y < h; y += 3) p.at((y * 13) % w, y) = (y % 2) ? -0.0f : 0.0f;
  for (int y = 0; y < h; y += 2) p.at((y * 29) % w, y) = kNaN;
  // Planes of zeros of one sign with a few of the other sign late in the
  // rows: Min must find the -0 and Max the +0, however the rows are shared.
  Plane plusZeros = p, minusZeros = p;
  plusZeros.Fill([&](int x, int y) { return std::isnan(p.at(x, y)) ? kNaN : (y > 200 && x % 97 == 5) ? -0.0f : 0.0f; });
  minusZeros.Fill([&](int x, int y) { return std::isnan(p.at(x, y)) ? kNaN : (y > 200 && x % 97 == 5) ? 0.0f : -0.0f; });
  double refMin = 1e300, refMax = -1e300;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!std::isnan(p.at(x, y))) refMin = std::min(refMin, double(p.at(x, y))), refMax = std::max(refMax, double(p.at(x, y)));
  for (int threads : {1, 2, 3, omp_get_max_threads()}) {
    omp_set_num_threads(threads);
    const Extremes e = MinMaxOf(p);
    EXPECT_EQ(double(e.min), refMin) << threads;
    EXPECT_EQ(double(e.max), refMax) << threads;
    // A unique extreme in the first, a middle or the last row is found.
    const int places[][4] = {{0, 0, w - 1, h - 1}, {w - 1, h - 1, 0, 0}, {w / 2, h / 2, w / 2 + 1, h / 2 + 1},
                             {0, h - 1, w - 1, 0}};  // min x, y, max x, y
    for (const auto& c : places) {
      Plane q = p;
      q.at(c[0], c[1]) = -5000.0f;
      q.at(c[2], c[3]) = 5000.0f;
      const Extremes e2 = MinMaxOf(q);
      EXPECT_EQ(e2.min, -5000.0f) << threads << " at " << c[0] << "," << c[1];
      EXPECT_EQ(e2.max, 5000.0f) << threads << " at " << c[2] << "," << c[3];
    }
    EXPECT_EQ(Bits(MinMaxOf(plusZeros).min), Bits(-0.0f)) << threads;
    EXPECT_EQ(Bits(MinMaxOf(plusZeros).max), Bits(0.0f)) << threads;
    EXPECT_EQ(Bits(MinMaxOf(minusZeros).min), Bits(-0.0f)) << threads;
    EXPECT_EQ(Bits(MinMaxOf(minusZeros).max), Bits(0.0f)) << threads;
  }
}

TEST(IppStats, RefusalsLeaveTheResultUntouched) {
  Plane p(5, 3);
  p.Fill([](int x, int y) { return float(x + y); });
  struct Case {
    const float* src;
    int step;
    IppiSize roi;
    bool nullOut;
    IppStatus status;
  };
  const Case cases[] = {
      {nullptr, p.step(), p.size(), false, ippStsNullPtrErr},
      {p.data(), p.step(), p.size(), true, ippStsNullPtrErr},
      {p.data(), p.step(), {0, 3}, false, ippStsSizeErr},
      {p.data(), p.step(), {5, -2}, false, ippStsSizeErr},
      {p.data(), 16, p.size(), false, ippStsStepErr},
      {p.data(), p.step() + 1, p.size(), false, ippStsStepErr},
  };
  for (const Case& c : cases) {
    float mn = 42.0f, mx = 43.0f;
    EXPECT_EQ(ippiMin_32f_C1R(c.src, c.step, c.roi, c.nullOut ? nullptr : &mn), c.status);
    EXPECT_EQ(ippiMax_32f_C1R(c.src, c.step, c.roi, c.nullOut ? nullptr : &mx), c.status);
    EXPECT_EQ(mn, 42.0f);
    EXPECT_EQ(mx, 43.0f);
  }
}

TEST(IppMath, RefusalsLeaveTheTargetUntouched) {
  for (const UnaryCase& k : kUnaryCases) {
    Plane src(6, 3), dst(6, 3);
    src.Fill([](int x, int y) { return float(x * y + 1); });
    dst.Fill([](int x, int y) { return float(-x - y); });
    const std::vector<float> srcBefore = src.buf, dstBefore = dst.buf;
    EXPECT_EQ(k.r(nullptr, src.step(), dst.data(), dst.step(), src.size()), ippStsNullPtrErr) << k.name;
    EXPECT_EQ(k.r(src.data(), src.step(), nullptr, dst.step(), src.size()), ippStsNullPtrErr) << k.name;
    EXPECT_EQ(k.r(src.data(), src.step(), dst.data(), dst.step(), {0, 3}), ippStsSizeErr) << k.name;
    EXPECT_EQ(k.r(src.data(), src.step(), dst.data(), 20, src.size()), ippStsStepErr) << k.name;
    EXPECT_EQ(k.ir(src.data(), src.step(), {6, 0}), ippStsSizeErr) << k.name;
    EXPECT_EQ(k.ir(nullptr, src.step(), src.size()), ippStsNullPtrErr) << k.name;
    EXPECT_EQ(std::memcmp(dstBefore.data(), dst.buf.data(), dstBefore.size() * 4), 0) << k.name;
    EXPECT_EQ(std::memcmp(srcBefore.data(), src.buf.data(), srcBefore.size() * 4), 0) << k.name;
  }
  Plane p(4, 2);
  p.Fill([](int x, int) { return float(x); });
  const std::vector<float> before = p.buf;
  EXPECT_EQ(ippiExp_32f_C1IR(p.data(), p.step(), {-1, 2}), ippStsSizeErr);
  EXPECT_EQ(ippiExp_32f_C1IR(p.data(), 12, p.size()), ippStsStepErr);
  EXPECT_EQ(ippiExp_32f_C1IR(nullptr, p.step(), p.size()), ippStsNullPtrErr);
  EXPECT_EQ(std::memcmp(before.data(), p.buf.data(), before.size() * 4), 0);
}

TEST(IppMath, ThreadedRegionsAreComputedWholly) {
  ThreadCount restore;
  const int w = 701, h = 397;  // rows split over two threads where available
  for (int threads : {1, omp_get_max_threads()}) {
    omp_set_num_threads(threads);
    Plane src(w, h);
    src.Fill([](int x, int y) { return float(x - 250) * 0.01f + float(y) * 0.125f; });
    Plane sq(w, h, 2, 0), ln(w, h, 2, 0), ex = src;
    ASSERT_EQ(ippiSqrt_32f_C1R(src.data(), src.step(), sq.data(), sq.step(), src.size()), ippStsNoErr);
    ASSERT_EQ(ippiLn_32f_C1R(src.data(), src.step(), ln.data(), ln.step(), src.size()), ippStsNoErr);
    ASSERT_EQ(ippiExp_32f_C1IR(ex.data(), ex.step(), ex.size()), ippStsNoErr);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double v = src.at(x, y);
        ASSERT_TRUE(Agrees(sq.at(x, y), std::sqrt(v), true)) << x << "," << y;
        ASSERT_TRUE(Agrees(ln.at(x, y), std::log(v), false)) << x << "," << y;
        ASSERT_TRUE(Agrees(ex.at(x, y), std::exp(v), false)) << x << "," << y;
      }
    EXPECT_TRUE(sq.GuardsIntact());
    EXPECT_TRUE(ln.GuardsIntact());
    EXPECT_TRUE(ex.GuardsIntact());
  }
}

}  // namespace
