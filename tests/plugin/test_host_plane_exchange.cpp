// ConvertFromPs / ConvertToPs on host buffers of exactly rows x rowBytes:
// values against a double-precision reference, padded host rows, every width
// remainder modulo 4, and nothing read or written past a host row's width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/ipp/ipp_testing.h"
#include "plugin/host_plane_exchange.h"
#include "tests/support/floats.h"

namespace {

// 8-bit and 16-bit in: v times the scale, one rounding to float.
float ReferenceIn(double v, int kind) {
  return kind == kDepthKind8Bit ? float(v * double(float(1.0 / 255.0))) : float(v / 32768.0);
}

// Out: round half to even of the single-precision product, saturated; NaN and
// out-of-range values give 0.
double ReferenceOut(float f, int kind) {
  const float scaled = f * (kind == kDepthKind8Bit ? 255.0f : 32768.0f);
  if (!(std::fabs(double(scaled)) < 2147483648.0)) return 0;
  const double r = std::nearbyint(double(scaled));
  return std::min(kind == kDepthKind8Bit ? 255.0 : 65535.0, std::max(0.0, r));
}

struct Shape {
  int width, height, padBytes;
};

class PlaneExchangeTest : public ::testing::TestWithParam<int> {};  // the depth kind

TEST_P(PlaneExchangeTest, RoundTripAndReferenceValues) {
  const int kind = GetParam();
  const int bytes = HostSampleBytes(kind);
  const Shape shapes[] = {{1, 1, 0}, {2, 3, 0}, {3, 2, 0}, {4, 3, 0}, {5, 4, 0},
                          {7, 3, 2 * bytes}, {9, 5, 5 * bytes}, {33, 4, bytes}, {64, 2, 0}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " pad " << s.padBytes);
    const int rowBytes = s.width * bytes + s.padBytes;
    // Exactly rows x rowBytes, so any overrun shows under AddressSanitizer.
    std::vector<uint8_t> in(size_t(rowBytes) * size_t(s.height));
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 + 11);
    if (kind == kDepthKindFloat) {
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
          const float v = float(x - 2) * 0.37f + float(y) * 1.5f;
          std::memcpy(&in[size_t(y) * size_t(rowBytes) + size_t(x) * 4], &v, 4);
        }
    }
    ZoImage image(s.width, s.height, 2);
    ZoImage plane = image.Plane(1);
    PS_Database db{};
    db.inData = in.data();
    db.inRowBytes = rowBytes;
    db.channels = 1;
    db.depthKind = kind;
    ConvertFromPs(plane, db);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const uint8_t* p = &in[size_t(y) * size_t(rowBytes) + size_t(x) * size_t(bytes)];
        float expected;
        if (kind == kDepthKind8Bit) {
          expected = ReferenceIn(*p, kDepthKind8Bit);
        } else if (kind == kDepthKind16Bit) {
          uint16_t v;
          std::memcpy(&v, p, 2);
          expected = ReferenceIn(v, kDepthKind16Bit);
        } else {
          std::memcpy(&expected, p, 4);
        }
        ASSERT_EQ(*plane.At(0, x, y), expected) << x << "," << y;
      }

    // Back out into a buffer whose padding holds a sentinel that must survive.
    std::vector<uint8_t> out(in.size(), 0xA5);
    db.outData = out.data();
    db.outRowBytes = rowBytes;
    ConvertToPs(plane, db);
    for (int y = 0; y < s.height; ++y) {
      const uint8_t* rowIn = &in[size_t(y) * size_t(rowBytes)];
      const uint8_t* rowOut = &out[size_t(y) * size_t(rowBytes)];
      ASSERT_EQ(std::memcmp(rowIn, rowOut, size_t(s.width * bytes)), 0) << "row " << y;
      for (int b = s.width * bytes; b < rowBytes; ++b) ASSERT_EQ(rowOut[b], 0xA5) << "padding of row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DepthKinds, PlaneExchangeTest, ::testing::Values(kDepthKind8Bit, kDepthKind16Bit, kDepthKindFloat));

// Values outside 0..1 and the special floats, at 8 and 16 bits, every width
// remainder: round half to even, saturation, NaN and infinities to 0.
TEST(PlaneExchangeOutTest, RoundingAndSaturationMatchTheReference) {
  const float nan = zo_test::kNaN;
  const float inf = zo_test::kInf;
  const std::vector<float> values = {0.5f, 0.498f, -0.2f, 1.2f, 1.0f, 1.5f, 2.0f, -0.1f, nan, inf, -inf, 1e10f,
                                     0.5f / 255.0f, 1.5f / 255.0f, 0.5f / 32768.0f, 2.5f / 32768.0f};
  for (int kind : {kDepthKind8Bit, kDepthKind16Bit}) {
    const int bytes = HostSampleBytes(kind);
    for (int width : {1, 2, 3, 5, 6, 7, 16, 17}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " width " << width);
      const int height = int((values.size() + size_t(width) - 1) / size_t(width));
      ZoImage image(width, height, 1);
      for (int i = 0; i < width * height; ++i) *image.At(0, i % width, i / width) = values[size_t(i) % values.size()];
      std::vector<uint8_t> out(size_t(width * bytes * height));
      PS_Database db{};
      db.outData = out.data();
      db.outRowBytes = width * bytes;
      db.depthKind = kind;
      ConvertToPs(image, db);
      for (int i = 0; i < width * height; ++i) {
        double got;
        if (kind == kDepthKind8Bit) {
          got = out[size_t(i)];
        } else {
          uint16_t v;
          std::memcpy(&v, &out[size_t(i) * 2], 2);
          got = v;
        }
        ASSERT_EQ(got, ReferenceOut(values[size_t(i) % values.size()], kind)) << "sample " << i;
      }
    }
  }
  // The worked values.
  EXPECT_EQ(ReferenceOut(0.5f, kDepthKind8Bit), 128);
  EXPECT_EQ(ReferenceOut(0.498f, kDepthKind8Bit), 127);
  EXPECT_EQ(ReferenceOut(1.5f, kDepthKind16Bit), 49152);
  EXPECT_EQ(ReferenceOut(2.0f, kDepthKind16Bit), 65535);
}

TEST(PlaneExchangeTest2, UnknownDepthKindConvertsNothing) {
  ZoImage image(5, 2, 1);
  *image.At(0, 0, 0) = 0.25f;
  std::vector<uint8_t> host(10, 7);
  PS_Database db{host.data(), host.data(), 1, 5, 5, 5, 2, kDepthKindFloat + 1};
  ConvertFromPs(image, db);
  ConvertToPs(image, db);
  EXPECT_EQ(*image.At(0, 0, 0), 0.25f);
  EXPECT_EQ(host, std::vector<uint8_t>(10, 7));
}

// The last partial group of each row passes through a buffer of the
// exchange's own that needs no allocation: with every block allocation
// failing, both directions still convert, tails included, and every row
// (more rows than the buffer holds at once) gets its own values.
TEST(PlaneExchangeTest2, PartialGroupsNeedNoAllocation) {
  for (int kind : {kDepthKind8Bit, kDepthKind16Bit}) {
    SCOPED_TRACE(testing::Message() << "depth kind " << kind);
    const int width = 6, height = 600;
    ZoImage image(width, height, 1);
    const int rowBytes = width * HostSampleBytes(kind);
    std::vector<uint8_t> in(size_t(rowBytes) * height), out(in.size(), 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int v = (x * 7 + y * 13) % 256;
        if (kind == kDepthKind8Bit) {
          in[size_t(y) * rowBytes + x] = uint8_t(v);
        } else {
          const uint16_t w = uint16_t(v * 128);
          std::memcpy(&in[size_t(y) * rowBytes + size_t(x) * 2], &w, 2);
        }
      }
    PS_Database db{};
    db.inData = in.data();
    db.outData = out.data();
    db.inRowBytes = db.outRowBytes = rowBytes;
    db.channels = 1;
    db.depthKind = kind;
    const long live = ippTestLiveBlocks();
    ippTestFailAllocation(1);
    ConvertFromPs(image, db);
    ippTestFailAllocation(1);
    ConvertToPs(image, db);
    ippTestFailAllocation(0);
    EXPECT_EQ(ippTestLiveBlocks(), live);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int v = (x * 7 + y * 13) % 256;
        const double raw = kind == kDepthKind8Bit ? v : v * 128.0;
        ASSERT_EQ(*image.At(0, x, y), ReferenceIn(raw, kind)) << x << "," << y;
      }
    EXPECT_EQ(out, in);  // every value survives the round trip
  }
}

}  // namespace
