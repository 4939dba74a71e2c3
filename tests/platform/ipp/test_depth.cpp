// 8-bit / 16-bit <-> float conversions, scaling, the interleaved 8-bit and
// 16-bit triple copies and their allocators, checked against double-precision
// evaluations of their formulas at both SIMD levels and several thread counts.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/ipp/ipp.h"
#include "platform/ipp/ipp_testing.h"
#include "platform/ipp/simd_level.h"
#include "tests/platform/ipp/plane_fixture.h"

namespace {

using ipp_test::kInf;
using ipp_test::kNaN;
using ipp_test::SameFloat;
using ipp_test::ThreadCount;

// A width x height region of T, `channels` samples a pixel, in a buffer whose
// rows are padded by `pad` samples; every sample outside the region holds
// `guard`.
template <class T>
struct Samples {
  int width, height, channels, stride;
  T guard;
  std::vector<T> buf;
  Samples(int w, int h, int ch = 1, int pad = 5, T g = T(77))
      : width(w), height(h), channels(ch), stride(w * ch + pad), guard(g), buf(size_t(stride) * h + 8, g) {}
  T* data() { return buf.data(); }
  int step() const { return stride * int(sizeof(T)); }
  IppiSize size() const { return {width, height}; }
  T& at(int x, int y, int c = 0) { return buf[size_t(y) * stride + size_t(x) * channels + c]; }
  // Each index maps to row i / stride and column i % stride. Inside means a row below height and a
  // column below width * channels, so padding and the 8 trailing samples (row == height) count as
  // outside. memcmp compares the bytes, so a float guard must match bit for bit.
  bool GuardsIntact() const {
    for (size_t i = 0; i < buf.size(); ++i) {
      const size_t y = i / stride, x = i % stride;
      const bool inside = y < size_t(height) && x < size_t(width) * channels;
      if (!inside && std::memcmp(&buf[i], &guard, sizeof(T)) != 0) return false;
    }
    return true;
  }
};

// Deterministic sample values.
struct Lcg {
  uint32_t state = 12345;
  uint32_t Next() {
    // The seed is fixed, so every run sees the same sequence. The low 8 bits are dropped because
    // the low bits of this power-of-two-modulus recurrence repeat quickly.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// Runs `check` at the baseline SIMD level and at the widest one, each with one
// thread and with the whole team.
template <class Check>
void AtEveryLevelAndTeam(Check check) {
  ThreadCount restore;
  const int all = omp_get_max_threads();
  // Two levels times two team sizes gives four runs of check.
  for (zo::SimdLevel level : {zo::SimdLevel::kBaseline, zo::SimdLevel::kAvx2}) {
    zo::LimitSimdLevelForTesting(level);
    for (int threads : {1, all}) {
      omp_set_num_threads(threads);
      SCOPED_TRACE(::testing::Message() << "level " << int(level) << ", threads " << threads);
      check();
    }
  }
  // After the loops the level limit stays at kAvx2.
  zo::LimitSimdLevelForTesting(zo::SimdLevel::kAvx2);
}

// Widths that cover whole vectors, the tails and rows long enough to go
// parallel at the given height.
struct Shape {
  int width, height;
};
// Only the last shape, 1029 x 400, is tall and wide enough to go parallel. The others have one to
// five rows.
const Shape kShapes[] = {{1, 1}, {3, 2}, {15, 3}, {16, 2}, {33, 4}, {67, 5}, {1029, 400}};

TEST(IppDepth, WideningIsExact) {
  AtEveryLevelAndTeam([] {
    for (const Shape& sh : kShapes) {
      Samples<Ipp8u> s8(sh.width, sh.height);
      Samples<Ipp16u> s16(sh.width, sh.height);
      for (int y = 0; y < sh.height; ++y)
        for (int x = 0; x < sh.width; ++x) {
          // Masking with 255 and 65535 keeps the pattern within each type's range.
          s8.at(x, y) = Ipp8u((x * 7 + y * 13) & 255);
          s16.at(x, y) = Ipp16u((x * 977 + y * 6151) & 65535);
        }
      // 65535 fits float's 24-bit mantissa, so even the largest 16-bit value must widen exactly.
      s16.at(0, 0) = 65535;
      Samples<Ipp32f> d8(sh.width, sh.height, 1, 3, -5.0f), d16(sh.width, sh.height, 1, 3, -5.0f);
      ASSERT_EQ(ippiConvert_8u32f_C1R(s8.data(), s8.step(), d8.data(), d8.step(), s8.size()), ippStsNoErr);
      ASSERT_EQ(ippiConvert_16u32f_C1R(s16.data(), s16.step(), d16.data(), d16.step(), s16.size()), ippStsNoErr);
      for (int y = 0; y < sh.height; ++y)
        for (int x = 0; x < sh.width; ++x) {
          // The comparison is done in double, so widening must be exact.
          ASSERT_EQ(double(d8.at(x, y)), double(s8.at(x, y))) << x << "," << y;
          ASSERT_EQ(double(d16.at(x, y)), double(s16.at(x, y))) << x << "," << y;
        }
      EXPECT_TRUE(d8.GuardsIntact());
      EXPECT_TRUE(d16.GuardsIntact());
    }
  });
}

TEST(IppDepth, ScaleFrom8BitMapsOntoTheRange) {
  AtEveryLevelAndTeam([] {
    // The 256 columns hold one of each 8-bit value.
    Samples<Ipp8u> src(256, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 256; ++x) src.at(x, y) = Ipp8u(x);
    struct Range {
      float vMin, vMax;
    };
    for (const Range r : {Range{0.0f, 1.0f}, Range{-1.0f, 3.0f}, Range{10.0f, 12.5f}}) {
      Samples<Ipp32f> dst(256, 3, 1, 3, -5.0f);
      ASSERT_EQ(ippiScale_8u32f_C1R(src.data(), src.step(), dst.data(), dst.step(), src.size(), r.vMin, r.vMax),
                ippStsNoErr);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x) {
          // For example, in the range -1..3, x = 51 gives -1 + 51 * 4 / 255 = -0.2, and x = 255
          // gives 3.
          const double want = r.vMin + double(x) * (double(r.vMax) - r.vMin) / 255.0;
          // Only the 0..1 range is held to bit equality; the other ranges allow a relative error
          // of 2e-6 plus 1e-7.
          if (r.vMin == 0.0f && r.vMax == 1.0f)
            ASSERT_TRUE(SameFloat(dst.at(x, y), float(want))) << x;  // correctly rounded x / 255
          else
            ASSERT_NEAR(dst.at(x, y), want, 2e-6 * std::fabs(want) + 1e-7) << x;
        }
      EXPECT_TRUE(dst.GuardsIntact());
    }
  });
}

// Reference narrowing in double: NaN to 0, clamp, then truncate or round to
// nearest with ties to even.
double NarrowReference(float v, double hi, bool nearest) {
  // NaN is handled first because fmax would otherwise turn it into 0 anyway. Clamping makes
  // infinities saturate. nearbyint follows the current rounding mode, round to nearest with ties
  // to even by default: 2.5 goes to 2 and 3.5 to 4.
  if (std::isnan(v)) return 0.0;
  double c = std::fmin(std::fmax(double(v), 0.0), hi);
  return nearest ? std::nearbyint(c) : std::trunc(c);
}

// The values sit on both sides of the .5 ties and of the 255 and 65535 limits, and include signed
// zero, infinities and NaN.
const float kNarrowValues[] = {0.0f,    -0.0f,    -0.2f,    -1e9f,    0.4999f,  0.5f,     1.5f,     2.5f,
                               3.49f,   127.5f,   128.5f,   254.5f,   254.51f,  255.0f,   255.49f,  255.5f,
                               256.0f,  1e9f,     kInf,     -kInf,    kNaN,     1000.5f,  1001.5f,  32767.5f,
                               65534.5f, 65535.0f, 65535.4f, 65535.5f, 65536.0f, 70000.0f, 12345.67f, 0.99f};

template <class T>
void CheckNarrow(IppRoundMode mode) {
  const int n = int(sizeof kNarrowValues / sizeof kNarrowValues[0]);
  const double hi = double(std::numeric_limits<T>::max());
  // With n = 32 the widths are 32 and 97, the second leaving a tail after whole vectors.
  for (int width : {n, 3 * n + 1}) {
    Samples<Ipp32f> src(width, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < width; ++x) src.at(x, y) = kNarrowValues[(x + y) % n];
    Samples<T> dst(width, 2);
    IppStatus st;
    // if constexpr picks the 8-bit or 16-bit call at compile time.
    if constexpr (sizeof(T) == 1)
      st = ippiConvert_32f8u_C1R(src.data(), src.step(), dst.data(), dst.step(), src.size(), mode);
    else
      st = ippiConvert_32f16u_C1R(src.data(), src.step(), dst.data(), dst.step(), src.size(), mode);
    ASSERT_EQ(st, ippStsNoErr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < width; ++x) {
        const float v = src.at(x, y);
        ASSERT_EQ(double(dst.at(x, y)), NarrowReference(v, hi, mode == ippRndNear))
            << "value " << v << " mode " << int(mode) << " at " << x;
      }
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

TEST(IppDepth, NarrowingSaturatesAndRoundsByTheMode) {
  AtEveryLevelAndTeam([] {
    for (IppRoundMode mode : {ippRndZero, ippRndNear}) {
      CheckNarrow<Ipp8u>(mode);
      CheckNarrow<Ipp16u>(mode);
    }
  });
}

TEST(IppDepth, NarrowingWorkedValues) {
  struct Case {
    float v;
    IppRoundMode mode;
    int want8, want16;
  };
  // 300.6 rounds to 301 in 16 bits but saturates to 255 in 8 bits. 65535.9 truncates to 65535. 2.5
  // rounds to the even 2.
  const Case cases[] = {{2.5f, ippRndNear, 2, 2},          {3.5f, ippRndNear, 4, 4},
                        {3.7f, ippRndZero, 3, 3},          {300.6f, ippRndNear, 255, 301},
                        {65535.9f, ippRndZero, 255, 65535}, {kNaN, ippRndNear, 0, 0},
                        {-3.0f, ippRndNear, 0, 0}};
  for (const Case& c : cases) {
    Ipp8u d8 = 99;
    Ipp16u d16 = 99;
    // The steps 4, 1 and 2 are exactly one sample's width for a single 1 x 1 pixel.
    ASSERT_EQ(ippiConvert_32f8u_C1R(&c.v, 4, &d8, 1, {1, 1}, c.mode), ippStsNoErr);
    ASSERT_EQ(ippiConvert_32f16u_C1R(&c.v, 4, &d16, 2, {1, 1}, c.mode), ippStsNoErr);
    EXPECT_EQ(int(d8), c.want8) << c.v;
    EXPECT_EQ(int(d16), c.want16) << c.v;
  }
}

TEST(IppDepth, ScaleC16BitMultipliesAndAddsInDoublePrecision) {
  AtEveryLevelAndTeam([] {
    Samples<Ipp16u> src(4096, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 4096; ++x) src.at(x, y) = Ipp16u(y * 4096 + x);
    struct Params {
      double m, a;
    };
    for (const Params p : {Params{1.0 / 32768.0, 0.0}, Params{0.001, -3.0}}) {
      Samples<Ipp32f> dst(4096, 16, 1, 3, -5.0f);
      ASSERT_EQ(ippiScaleC_16u32f_C1R(src.data(), src.step(), p.m, p.a, dst.data(), dst.step(), src.size()),
                ippStsNoErr);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 4096; ++x) {
          const double v = src.at(x, y);
          // 2^-15 scales exactly: every sample is v / 32768 to the bit.
          const float want = p.a == 0.0 ? float(v / 32768.0) : float(v * p.m + p.a);
          ASSERT_TRUE(SameFloat(dst.at(x, y), want)) << v;
        }
      EXPECT_TRUE(dst.GuardsIntact());
    }
  });
}

TEST(IppDepth, ScaleCTo16BitScalesThenSaturatesAndRounds) {
  AtEveryLevelAndTeam([] {
    const int n = int(sizeof kNarrowValues / sizeof kNarrowValues[0]);
    Samples<Ipp32f> src(n, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < n; ++x) src.at(x, y) = kNarrowValues[(x + y) % n] / 32768.0f;
    for (IppRoundMode mode : {ippRndZero, ippRndNear}) {
      Samples<Ipp16u> dst(n, 3);
      ASSERT_EQ(ippiScaleC_32f16u_C1R(src.data(), src.step(), 32768.0, 0.0, dst.data(), dst.step(), src.size(), mode),
                ippStsNoErr);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < n; ++x) {
          const float scaled = src.at(x, y) * 32768.0f;
          ASSERT_EQ(double(dst.at(x, y)), NarrowReference(scaled, 65535.0, mode == ippRndNear))
              << "value " << scaled << " mode " << int(mode);
        }
      EXPECT_TRUE(dst.GuardsIntact());
    }
  });
}

TEST(IppDepth, ScaleTo8BitClampsScalesAndRoundsToNearest) {
  struct Case {
    float v, vMin, vMax;
    int want;
  };
  // The value is (v - vMin) * 255 / (vMax - vMin): 0.0 in -1..1 gives 127.5, expected as 128.
  // Infinity clamps to 255, and NaN gives 0.
  const Case cases[] = {{-0.2f, 0, 1, 0},  {0.5f, 0, 1, 128},   {1.3f, 0, 1, 255},     {0.0f, 0, 1, 0},
                        {1.0f, 0, 1, 255}, {kNaN, 0, 1, 0},     {kInf, 0, 1, 255},     {-kInf, 0, 1, 0},
                        {0.0f, -1, 1, 128}, {-1.0f, -1, 1, 0},  {0.25f, 0, 0.5f, 128}, {3.0f / 255, 0, 1, 3},
                        {2.5f / 255, 0, 1, 2}};
  AtEveryLevelAndTeam([&] {
    for (const Case& c : cases) {
      // Each case fills a row long enough to take the vector loop and its tail.
      Samples<Ipp32f> src(37, 2);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 37; ++x) src.at(x, y) = c.v;
      Samples<Ipp8u> dst(37, 2);
      ASSERT_EQ(ippiScale_32f8u_C1R(src.data(), src.step(), dst.data(), dst.step(), src.size(), c.vMin, c.vMax),
                ippStsNoErr);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(int(dst.at(x, y)), c.want) << c.v << " in " << c.vMin << ".." << c.vMax;
      EXPECT_TRUE(dst.GuardsIntact());
    }
  });
}

template <class T>
void CheckTriples() {
  // One generator serves every shape, so each shape gets fresh values. T(rng.Next()) keeps the low
  // 8 or 16 bits.
  Lcg rng;
  for (const Shape& sh : kShapes) {
    Samples<T> packed(sh.width, sh.height, 3);
    for (int y = 0; y < sh.height; ++y)
      for (int x = 0; x < sh.width; ++x)
        for (int c = 0; c < 3; ++c) packed.at(x, y, c) = T(rng.Next());
    Samples<T> p0(sh.width, sh.height), p1(sh.width, sh.height), p2(sh.width, sh.height);
    // The three planes are separate buffers, but the call takes one step, p0.step(). This works
    // because all three have the same shape and padding.
    T* const planes[3] = {p0.data(), p1.data(), p2.data()};
    IppStatus st;
    if constexpr (sizeof(T) == 1)
      st = ippiCopy_8u_C3P3R(packed.data(), packed.step(), planes, p0.step(), packed.size());
    else
      st = ippiCopy_16u_C3P3R(packed.data(), packed.step(), planes, p0.step(), packed.size());
    ASSERT_EQ(st, ippStsNoErr);
    Samples<T>* split[3] = {&p0, &p1, &p2};
    for (int y = 0; y < sh.height; ++y)
      for (int x = 0; x < sh.width; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(split[c]->at(x, y), packed.at(x, y, c)) << x << "," << y << "," << c;
    for (Samples<T>* p : split) EXPECT_TRUE(p->GuardsIntact());

    Samples<T> back(sh.width, sh.height, 3);
    const T* const sources[3] = {p0.data(), p1.data(), p2.data()};
    if constexpr (sizeof(T) == 1)
      st = ippiCopy_8u_P3C3R(sources, p0.step(), back.data(), back.step(), back.size());
    else
      st = ippiCopy_16u_P3C3R(sources, p0.step(), back.data(), back.step(), back.size());
    ASSERT_EQ(st, ippStsNoErr);
    // Whole buffers are compared, so back's padding must still hold the same guard 77 as packed's.
    EXPECT_EQ(back.buf, packed.buf) << sh.width << "x" << sh.height;
  }
}

TEST(IppDepth, TriplesSplitIntoPlanesAndInterleaveBack) {
  AtEveryLevelAndTeam([] {
    CheckTriples<Ipp8u>();
    CheckTriples<Ipp16u>();
  });
}

TEST(IppDepth, RefusalsLeaveTheDestinationUnchanged) {
  Samples<Ipp32f> f(8, 2);
  Samples<Ipp8u> b(8, 2, 3);
  Samples<Ipp16u> w(8, 2, 3);
  for (float& v : f.buf) v = 0.75f;
  const std::vector<Ipp8u> b0 = b.buf;
  const std::vector<Ipp16u> w0 = w.buf;
  const std::vector<Ipp32f> f0 = f.buf;
  // The third plane is null.
  Ipp8u* const bPlanes[3] = {b.data(), b.data() + 8, nullptr};
  Ipp16u* const wPlanes[3] = {w.data(), w.data() + 8, w.data() + 16};
  const Ipp16u* const wSources[3] = {w.data(), w.data() + 8, w.data() + 16};
  struct Case {
    const char* what;
    IppStatus got, want;
  };
  // Every call runs while the array is built, before any check. Each must return its specific
  // status. "short 8-bit step" gives 7 bytes for 8 samples; "odd 16-bit step" 33 is not a multiple
  // of 2; "odd 16-bit address" is one byte off; "short float step" gives 28 bytes for 32; "short
  // ScaleC step" 15 for 16; "short triple step" 46 for 48; "short plane step" 14 for 16.
  const Case cases[] = {
      {"null source", ippiConvert_8u32f_C1R(nullptr, 8, f.data(), f.step(), {8, 2}), ippStsNullPtrErr},
      {"empty region", ippiConvert_32f8u_C1R(f.data(), f.step(), b.data(), b.step(), {0, 2}, ippRndNear),
       ippStsSizeErr},
      {"negative height", ippiConvert_32f16u_C1R(f.data(), f.step(), w.data(), w.step(), {8, -1}, ippRndZero),
       ippStsSizeErr},
      {"short 8-bit step", ippiConvert_32f8u_C1R(f.data(), f.step(), b.data(), 7, {8, 2}, ippRndZero),
       ippStsStepErr},
      {"odd 16-bit step", ippiConvert_32f16u_C1R(f.data(), f.step(), w.data(), 33, {8, 2}, ippRndZero),
       ippStsStepErr},
      {"odd 16-bit address",
       ippiConvert_32f16u_C1R(f.data(), f.step(), reinterpret_cast<Ipp16u*>(b.data() + 1), 32, {8, 2}, ippRndZero),
       ippStsBadArgErr},
      {"short float step", ippiConvert_16u32f_C1R(w.data(), w.step(), f.data(), 28, {8, 2}), ippStsStepErr},
      {"unknown rounding", ippiConvert_32f8u_C1R(f.data(), f.step(), b.data(), b.step(), {8, 2}, IppRoundMode(2)),
       ippStsRoundModeNotSupportedErr},
      {"unknown rounding of ScaleC",
       ippiScaleC_32f16u_C1R(f.data(), f.step(), 1.0, 0.0, w.data(), w.step(), {8, 2}, IppRoundMode(7)),
       ippStsRoundModeNotSupportedErr},
      {"short ScaleC step", ippiScaleC_16u32f_C1R(w.data(), 15, 1.0, 0.0, f.data(), f.step(), {8, 2}), ippStsStepErr},
      {"empty range", ippiScale_32f8u_C1R(f.data(), f.step(), b.data(), b.step(), {8, 2}, 1.0f, 1.0f),
       ippStsScaleRangeErr},
      {"reversed range", ippiScale_8u32f_C1R(b.data(), b.step(), f.data(), f.step(), {8, 2}, 1.0f, 0.0f),
       ippStsScaleRangeErr},
      {"NaN range", ippiScale_8u32f_C1R(b.data(), b.step(), f.data(), f.step(), {8, 2}, kNaN, 1.0f),
       ippStsScaleRangeErr},
      {"infinite range", ippiScale_32f8u_C1R(f.data(), f.step(), b.data(), b.step(), {8, 2}, 0.0f, kInf),
       ippStsScaleRangeErr},
      {"null plane", ippiCopy_8u_C3P3R(b.data(), b.step(), bPlanes, 8, {2, 2}), ippStsNullPtrErr},
      {"short triple step", ippiCopy_16u_P3C3R(wSources, 16, w.data(), 46, {8, 2}), ippStsStepErr},
      {"short plane step", ippiCopy_16u_C3P3R(w.data(), w.step(), wPlanes, 14, {8, 2}), ippStsStepErr},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(b.buf, b0);
  EXPECT_EQ(w.buf, w0);
  // Floats are compared byte by byte, so the check does not depend on float equality.
  EXPECT_EQ(0, std::memcmp(f.buf.data(), f0.data(), f0.size() * 4));
}

TEST(IppDepth, SampleBlocksRoundRowsUpTo64Bytes) {
  struct Case {
    int width, height, step8, step16;
  };
  // Each row is rounded up to a multiple of 64 bytes. Width 33 needs 33 bytes (step 64) at 8 bits
  // and 66 (step 128) at 16 bits. Width 6000 needs 6000 and 12000 bytes, giving 94 * 64 = 6016 and
  // 188 * 64 = 12032.
  const Case cases[] = {{1, 1, 64, 64}, {32, 2, 64, 64}, {33, 2, 64, 128}, {64, 3, 64, 128}, {65, 1, 128, 192},
                        {6000, 10, 6016, 12032}};
  for (const Case& c : cases) {
    int step8 = -1, step16 = -1;
    Ipp8u* p8 = ippiMalloc_8u_C1(c.width, c.height, &step8);
    Ipp16u* p16 = ippiMalloc_16u_C1(c.width, c.height, &step16);
    ASSERT_NE(p8, nullptr);
    ASSERT_NE(p16, nullptr);
    EXPECT_EQ(step8, c.step8) << c.width;
    EXPECT_EQ(step16, c.step16) << c.width;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p8) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p16) % 64, 0u);
    // Writing step * height bytes checks that the block really holds every padded row.
    std::memset(p8, 1, size_t(step8) * c.height);
    std::memset(p16, 1, size_t(step16) * c.height);
    ippiFree(p8);
    ippiFree(p16);
  }
}

TEST(IppDepth, SampleBlocksRefuseEmptyAndOversizedRequests) {
  struct Case {
    int width, height;
  };
  // 64-byte rows: 2^25 rows is 2^31 bytes, one past the limit.
  const Case cases[] = {{0, 4}, {4, 0}, {-3, 4}, {4, -1}, {64, 33554432}, {2147483647, 2}, {65536, 65536}};
  for (const Case& c : cases) {
    int step = 4321;
    EXPECT_EQ(ippiMalloc_8u_C1(c.width, c.height, &step), nullptr) << c.width << "x" << c.height;
    EXPECT_EQ(ippiMalloc_16u_C1(c.width, c.height, &step), nullptr) << c.width << "x" << c.height;
    // A refused request leaves *step as it was.
    EXPECT_EQ(step, 4321);
  }
}

TEST(IppDepth, SampleBlocksFollowTheAllocationHooks) {
  const long live = ippTestLiveBlocks();
  ippTestFailAllocation(1);
  int step = 0;
  // With the hook armed the first request fails. The second request, at the next line, still
  // succeeds, so the hook is expected to fail only one allocation.
  EXPECT_EQ(ippiMalloc_16u_C1(10, 10, &step), nullptr);
  Ipp8u* a = ippiMalloc_8u_C1(10, 10, &step);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ippTestLiveBlocks(), live + 1);
  ippiFree(a);
  EXPECT_EQ(ippTestLiveBlocks(), live);
  // The hook is cleared so later tests allocate normally.
  ippTestFailAllocation(0);
}

}  // namespace
