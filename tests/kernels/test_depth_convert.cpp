// Depth conversions between float planes and 8-bit / 16-bit planes, checked
// against a double-precision reference of "scale, round half to even,
// saturate" and the worked examples of the conversion rules. Every case runs
// with the baseline (SSE2) row loops and with the AVX2 ones (skipped on a
// processor without AVX2).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/depth_convert.h"
#include "platform/ipp/simd_level.h"
#include "tests/kernels/kernel_test_support.h"
#include "tests/support/floats.h"

namespace {

// Runs a test once per form of the row loops: the parameter says whether the
// AVX2 form may run (the run-time level is capped at the baseline otherwise).
class DepthConvertForms : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const zo::SimdLevel level = GetParam() ? zo::SimdLevel::kAvx2 : zo::SimdLevel::kBaseline;
    if (!zo::LimitSimdLevelForTesting(level)) GTEST_SKIP() << "the processor has no AVX2";
  }
  void TearDown() override { zo::LimitSimdLevelForTesting(zo::SimdLevel::kAvx2); }
};

std::string FormName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Avx2" : "Sse2"; }

#define ZO_BOTH_FORMS(Suite)                         \
  class Suite : public DepthConvertForms {};         \
  INSTANTIATE_TEST_SUITE_P(, Suite, ::testing::Bool(), FormName)

ZO_BOTH_FORMS(DepthConvertOut);
ZO_BOTH_FORMS(DepthConvertRoundTrip);
ZO_BOTH_FORMS(DepthConvert);

using zo_test::FloatFromBits;
using zo_test::kInf;
using zo_test::kNaN;

// The product of two floats is exact in double; one rounding to float gives
// the single-precision product.
float ScaledSample(double v, float scale) { return static_cast<float>(v * static_cast<double>(scale)); }

// Round half to even, written out without the floating-point environment;
// NaN, infinities and |v| >= 2^31 give INT32_MIN.
int64_t ReferenceRound(float v) {
  if (std::isnan(v) || std::isinf(v) || std::fabs(static_cast<double>(v)) >= 2147483648.0) return INT32_MIN;
  const double d = v;
  const double f = std::floor(d);
  const double frac = d - f;
  if (frac > 0.5) return static_cast<int64_t>(f) + 1;
  if (frac < 0.5) return static_cast<int64_t>(f);
  const int64_t lo = static_cast<int64_t>(f);
  return (lo % 2 == 0) ? lo : lo + 1;
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint8_t ReferenceToUint8(float src, float scale) {
  return static_cast<uint8_t>(Clamp(Clamp(ReferenceRound(ScaledSample(src, scale)), -32768, 32767), 0, 255));
}

uint16_t ReferenceToUint16(float src, float scale) {
  return static_cast<uint16_t>(Clamp(ReferenceRound(ScaledSample(src, scale)), 0, 65535));
}

const float kScaleIn8 = FloatFromBits(0x3B808081u);
const float kScaleIn16 = 1.0f / 32768.0f;

struct OutCase {
  float src;
  float scale;
  int expected;
};

std::string Describe(const OutCase& c) {
  return "src " + std::to_string(c.src) + " scale " + std::to_string(c.scale);
}

// Runs the cases of each scale once as one row (16-sample steps and the
// 4-sample tail), once repeated over a row of 83 (two 32-sample steps, one of
// 16 and a tail of 4, with every case in several lanes), and every case alone
// in a row of width 1 (one group of 4).
template <class Out, class Convert>
void CheckOutCases(const std::vector<OutCase>& cases, Convert convert) {
  std::vector<float> scales;
  for (const OutCase& c : cases)
    if (std::find(scales.begin(), scales.end(), c.scale) == scales.end()) scales.push_back(c.scale);
  for (float scale : scales) {
    std::vector<OutCase> row;
    for (const OutCase& c : cases)
      if (c.scale == scale) row.push_back(c);
    const int n = static_cast<int>(row.size());
    TestPlane<float> src(1, RoundUp4(n), 0.0f);
    TestPlane<Out> dst(1, RoundUp4(n), 0);
    for (int i = 0; i < n; ++i) src.at(i, 0) = row[i].src;
    convert(dst.data(), src.data(), 1, n, dst.stride(), src.stride(), scale);
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(static_cast<int>(dst.at(i, 0)), row[i].expected) << "row of " << n << ", " << Describe(row[i]);

    const int wide = 83;
    TestPlane<float> wideSrc(1, RoundUp4(wide), 0.0f);
    TestPlane<Out> wideDst(1, RoundUp4(wide), 0);
    for (int x = 0; x < RoundUp4(wide); ++x) wideSrc.at(x, 0) = row[x % n].src;
    convert(wideDst.data(), wideSrc.data(), 1, wide, wideDst.stride(), wideSrc.stride(), scale);
    for (int x = 0; x < RoundUp4(wide); ++x)
      EXPECT_EQ(static_cast<int>(wideDst.at(x, 0)), row[x % n].expected)
          << "row of " << wide << " at " << x << ", " << Describe(row[x % n]);
  }
  const int n = static_cast<int>(cases.size());
  TestPlane<float> src(n, 4, 0.0f);
  TestPlane<Out> dst(n, 4, 0);
  for (int i = 0; i < n; ++i) {
    src.at(0, i) = cases[i].src;
    convert(dst.row(i), src.row(i), 1, 1, 4, 4, cases[i].scale);
    EXPECT_EQ(static_cast<int>(dst.at(0, i)), cases[i].expected) << "single sample, " << Describe(cases[i]);
  }
}

TEST_P(DepthConvertOut, Uint8RoundsHalfToEvenAndSaturates) {
  const std::vector<OutCase> cases = {
      {0.5f, 255.0f, 128},  // 127.5 -> 128 (even)
      {0.498f, 255.0f, 127},
      {-0.2f, 255.0f, 0},
      {1.2f, 255.0f, 255},
      {1.0f, 255.0f, 255},
      {0.0f, 255.0f, 0},
      {kNaN, 255.0f, 0},
      {kInf, 255.0f, 0},
      {-kInf, 255.0f, 0},
      {1e10f, 255.0f, 0},  // out of int32 range: INT32_MIN, then 0
      {-1e10f, 255.0f, 0},
      {2.5f, 1.0f, 2},
      {3.5f, 1.0f, 4},
      {-0.5f, 1.0f, 0},
      {254.5f, 1.0f, 254},
      {255.5f, 1.0f, 255},
      {40000.0f, 1.0f, 255},
      {-40000.0f, 1.0f, 0},
      {2147483520.0f, 1.0f, 255},  // the largest float below 2^31 still saturates up
      {2147483648.0f, 1.0f, 0},    // 2^31 is out of range
  };
  for (const OutCase& c : cases) ASSERT_EQ(ReferenceToUint8(c.src, c.scale), c.expected) << Describe(c);
  CheckOutCases<uint8_t>(cases, ConvertToUint8Zo);
}

TEST_P(DepthConvertOut, Uint16RoundsHalfToEvenAndSaturates) {
  const std::vector<OutCase> cases = {
      {1.0f, 32768.0f, 32768},
      {1.5f, 32768.0f, 49152},
      {2.0f, 32768.0f, 65535},  // 65536 saturates
      {-0.1f, 32768.0f, 0},
      {kNaN, 32768.0f, 0},
      {kInf, 32768.0f, 0},
      {-kInf, 32768.0f, 0},
      {1e10f, 32768.0f, 0},
      {0.5f, 1.0f, 0},
      {1.5f, 1.0f, 2},
      {65534.5f, 1.0f, 65534},
      {65535.5f, 1.0f, 65535},
      {70000.0f, 1.0f, 65535},
      {2147483520.0f, 1.0f, 65535},
      {2147483648.0f, 1.0f, 0},
      {-2147483648.0f, 1.0f, 0},
      {-2147483520.0f, 1.0f, 0},
      {-40000.0f, 1.0f, 0},
      {-1.0f, 1.0f, 0},
  };
  for (const OutCase& c : cases) ASSERT_EQ(ReferenceToUint16(c.src, c.scale), c.expected) << Describe(c);
  CheckOutCases<uint16_t>(cases, ConvertToUint16Zo);
}

TEST_P(DepthConvertRoundTrip, Every8BitValueSurvives) {
  ASSERT_EQ(kScaleIn8, static_cast<float>(1.0 / 255.0));
  // Two rows of 128 so the split over rows is exercised.
  TestPlane<uint8_t> bytes(2, 128, 0);
  for (int v = 0; v < 256; ++v) bytes.at(v % 128, v / 128) = static_cast<uint8_t>(v);
  TestPlane<float> plane(2, 128, -1.0f);
  ConvertFromUint8Zo(plane.data(), bytes.data(), 2, 128, plane.stride(), bytes.stride(), kScaleIn8);
  for (int v = 0; v < 256; ++v)
    ASSERT_EQ(plane.at(v % 128, v / 128), ScaledSample(v, kScaleIn8)) << "value " << v;
  EXPECT_EQ(plane.at(0, 0), 0.0f);
  EXPECT_EQ(plane.at(127, 1), 1.0f);

  TestPlane<uint8_t> back(2, 128, 7);
  ConvertToUint8Zo(back.data(), plane.data(), 2, 128, back.stride(), plane.stride(), 255.0f);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(back.at(v % 128, v / 128), v) << "value " << v;
}

TEST_P(DepthConvertRoundTrip, Every16BitValueSurvives) {
  TestPlane<uint16_t> words(256, 256, 0);
  for (int v = 0; v < 65536; ++v) words.at(v % 256, v / 256) = static_cast<uint16_t>(v);
  TestPlane<float> plane(256, 256, -1.0f);
  ConvertFromUint16Zo(plane.data(), words.data(), 256, 256, plane.stride(), words.stride(), kScaleIn16);
  for (int v = 0; v < 65536; ++v) ASSERT_EQ(plane.at(v % 256, v / 256), v / 32768.0) << "value " << v;
  EXPECT_EQ(plane.at(0, 128), 1.0f);
  EXPECT_EQ(plane.at(255, 255), 65535.0f / 32768.0f);

  TestPlane<uint16_t> back(256, 256, 7);
  ConvertToUint16Zo(back.data(), plane.data(), 256, 256, back.stride(), plane.stride(), 32768.0f);
  for (int v = 0; v < 65536; ++v) ASSERT_EQ(back.at(v % 256, v / 256), v) << "value " << v;
}

// Every kernel must write exactly roundup(width, 4) elements of each row
// (reading the source's padding columns too) and nothing beyond, with the
// destination and source strides each applied to their own buffer.
const int kTailWidths[] = {1, 3, 4, 10, 15, 16, 17, 20, 33, 47, 48, 50, 64, 71};
const int kTailHeight = 37;

template <class Dst, class Src, class Kernel, class Reference>
void CheckWholeGroups(const char* name, Kernel kernel, float scale, Dst sentinel, Src (*sourceValue)(int x, int y),
                      Reference reference) {
  for (int width : kTailWidths) {
    const int covered = RoundUp4(width);
    TestPlane<Src> src(kTailHeight, covered + 20, 0);
    TestPlane<Dst> dst(kTailHeight, covered + 12, sentinel);
    for (int y = 0; y < kTailHeight; ++y)
      for (int x = 0; x < src.stride(); ++x) src.at(x, y) = sourceValue(x, y);
    kernel(dst.data(), src.data(), kTailHeight, width, dst.stride(), src.stride(), scale);
    for (int y = 0; y < kTailHeight; ++y) {
      for (int x = 0; x < covered; ++x)
        ASSERT_EQ(dst.at(x, y), reference(src.at(x, y))) << name << " width " << width << " at " << x << "," << y;
      for (int x = covered; x < dst.stride(); ++x)
        ASSERT_EQ(dst.at(x, y), sentinel) << name << " wrote past the group, width " << width << " at " << x << ","
                                          << y;
    }
    for (int x = 0; x < dst.stride(); ++x)
      ASSERT_EQ(dst.at(x, kTailHeight), sentinel) << name << " wrote below the last row, width " << width;
  }
}

uint8_t ByteSource(int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13) % 256); }
uint16_t WordSource(int x, int y) { return static_cast<uint16_t>((x * 1031 + y * 4099) % 65536); }
float FloatSource(int x, int y) { return static_cast<float>((x * 37 + y * 11) % 300) / 256.0f - 0.05f; }

TEST_P(DepthConvert, WritesWholeGroupsOfFourAndNothingBeyond) {
  CheckWholeGroups<float, uint8_t>("ConvertFromUint8Zo", ConvertFromUint8Zo, kScaleIn8, -7.0f, ByteSource,
                                   [](uint8_t v) { return ScaledSample(v, kScaleIn8); });
  CheckWholeGroups<float, uint16_t>("ConvertFromUint16Zo", ConvertFromUint16Zo, kScaleIn16, -7.0f, WordSource,
                                    [](uint16_t v) { return ScaledSample(v, kScaleIn16); });
  // Sentinels outside the reachable outputs of the float pattern (0..~1.12 -> 0..255 / 0..36700).
  CheckWholeGroups<uint8_t, float>("ConvertToUint8Zo", ConvertToUint8Zo, 200.0f, uint8_t{251}, FloatSource,
                                   [](float v) { return ReferenceToUint8(v, 200.0f); });
  CheckWholeGroups<uint16_t, float>("ConvertToUint16Zo", ConvertToUint16Zo, 32768.0f, uint16_t{60001}, FloatSource,
                                    [](float v) { return ReferenceToUint16(v, 32768.0f); });
}

// Random bit patterns (every exponent, NaNs, infinities, denormals) over
// several scales, in rows that take every step size, against the reference.
TEST_P(DepthConvert, RandomBitPatternsMatchTheReference) {
  const int width = 83, height = 5;
  std::mt19937 rng(20261214u);
  TestPlane<float> src(height, RoundUp4(width), 0.0f);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < src.stride(); ++x) {
      // Half the samples near the output range, half from every bit pattern.
      const uint32_t bits = rng();
      src.at(x, y) = (x + y) % 2 ? FloatFromBits(bits)
                                 : static_cast<float>(static_cast<int32_t>(bits) % 140000) / 1024.0f - 20.0f;
    }
  for (float scale : {1.0f, 255.0f, 32768.0f, 1.0f / 3.0f}) {
    TestPlane<uint8_t> bytes(height, src.stride(), 0);
    TestPlane<uint16_t> words(height, src.stride(), 0);
    ConvertToUint8Zo(bytes.data(), src.data(), height, width, bytes.stride(), src.stride(), scale);
    ConvertToUint16Zo(words.data(), src.data(), height, width, words.stride(), src.stride(), scale);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < src.stride(); ++x) {
        ASSERT_EQ(bytes.at(x, y), ReferenceToUint8(src.at(x, y), scale))
            << "8-bit, src " << src.at(x, y) << " scale " << scale << " at " << x << "," << y;
        ASSERT_EQ(words.at(x, y), ReferenceToUint16(src.at(x, y), scale))
            << "16-bit, src " << src.at(x, y) << " scale " << scale << " at " << x << "," << y;
      }
  }
}

TEST_P(DepthConvert, EmptyRegionsTouchNothing) {
  // A height below 1 reads nothing: null sources must not be touched.
  ConvertFromUint8Zo(nullptr, nullptr, 0, 16, 16, 16, 1.0f);
  ConvertFromUint16Zo(nullptr, nullptr, -1, 16, 16, 16, 1.0f);
  ConvertToUint8Zo(nullptr, nullptr, 0, 16, 16, 16, 1.0f);
  ConvertToUint16Zo(nullptr, nullptr, -3, 16, 16, 16, 1.0f);

  struct Size {
    int height, width;
  };
  for (Size s : {Size{0, 8}, Size{-2, 8}, Size{4, 0}, Size{4, -5}}) {
    TestPlane<float> fsrc(4, 8, 0.5f);
    TestPlane<uint8_t> bsrc(4, 8, 100);
    TestPlane<uint16_t> wsrc(4, 8, 100);
    TestPlane<float> fdst(4, 8, -7.0f);
    TestPlane<uint8_t> bdst(4, 8, 3);
    TestPlane<uint16_t> wdst(4, 8, 3);
    ConvertFromUint8Zo(fdst.data(), bsrc.data(), s.height, s.width, 8, 8, 1.0f);
    ConvertFromUint16Zo(fdst.data(), wsrc.data(), s.height, s.width, 8, 8, 1.0f);
    ConvertToUint8Zo(bdst.data(), fsrc.data(), s.height, s.width, 8, 8, 255.0f);
    ConvertToUint16Zo(wdst.data(), fsrc.data(), s.height, s.width, 8, 8, 255.0f);
    for (int i = 0; i < fdst.total(); ++i) {
      ASSERT_EQ(fdst.data()[i], -7.0f) << "height " << s.height << " width " << s.width;
      ASSERT_EQ(bdst.data()[i], 3) << "height " << s.height << " width " << s.width;
      ASSERT_EQ(wdst.data()[i], 3) << "height " << s.height << " width " << s.width;
    }
  }
}

}  // namespace
