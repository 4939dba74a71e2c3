// Pre / Post and the strip converters on interleaved host buffers with padded
// rows: band and strip boundaries (heights 199, 200, 201), worked values at
// every depth, the blend and the YCbCr twist against double-precision
// references, refusals and allocation failures that leave every buffer as it
// was.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "clustering/cluster_image_colors.h"
#include "platform/ipp/ipp_testing.h"
#include "plugin/host_buffer_convert.h"
#include "tests/support/floats.h"

namespace {

using zo_test::kInf;
using zo_test::kNaN;

// A host buffer of height rows, `channels` samples of T a pixel, rows padded
// by `pad` samples that hold a guard value.
template <class T>
struct HostBuffer {
  // stride counts samples, not bytes: each row holds width × channels samples followed by the
  // padding.
  int width, height, channels, stride;
  std::vector<T> data;
  // The whole buffer starts as the guard value, so padding and any sample not written keep 77. For
  // example, w = 13, ch = 3 and pad = 3 give a stride of 42 samples.
  HostBuffer(int w, int h, int ch, int pad = 3, T guard = T(77))
      : width(w), height(h), channels(ch), stride(w * ch + pad), data(size_t(stride) * h, guard) {}
  // Interleaved layout: row y starts at y × stride, and pixel x starts x × channels samples into
  // it.
  T& at(int x, int y, int c) { return data[size_t(y) * stride + size_t(x) * channels + c]; }
  // Converts the sample stride to bytes, as the database expects; a float buffer with stride 42
  // gives 168.
  int rowBytes() const { return stride * int(sizeof(T)); }
};

// The sample size picks the depth kind: one byte is 8-bit, two bytes are 16-bit, and any other
// size is float.
int DepthKindOf(size_t bytes) { return bytes == 1 ? kDepthKind8Bit : bytes == 2 ? kDepthKind16Bit : kDepthKindFloat; }

template <class T>
PS_Database DatabaseFor(HostBuffer<T>& in, HostBuffer<T>& out) {
  // Value-initialised, so fields not set below are zero. Channels, width and height come from the
  // input buffer alone, so both buffers must share that shape.
  PS_Database db{};
  db.inData = in.data.data();
  db.outData = out.data.data();
  db.channels = in.channels;
  db.inRowBytes = in.rowBytes();
  db.outRowBytes = out.rowBytes();
  db.width = in.width;
  db.height = in.height;
  db.depthKind = DepthKindOf(sizeof(T));
  return db;
}

// Compares bit patterns, so 0.0 and -0.0 differ, while any two NaNs count as equal whatever their
// payload.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b)); }

// Distinct samples for every row, column and channel.
template <class T>
T Pattern(int x, int y, int c) {
  // v lies in 0..255; for x = 1, y = 1, c = 1 it is 7 + 131 + 53 = 191.
  const int v = (x * 7 + y * 131 + c * 53) % 256;
  // v / 64 - 1 spans -1 .. 2.984375 in steps of 1/64, so every value is exact in float.
  if (sizeof(T) == 4) return T(float(v) / 64.0f - 1.0f);  // exact, outside [0, 1] too
  // High byte from the pattern, low byte from the row, so samples reach above 32768 up to 65535.
  if (sizeof(T) == 2) return T(v * 256 + (y % 256));
  return T(v);
}

// The float an 8-bit, 16-bit or float host sample comes in as.
template <class T>
float Incoming(T v) {
  // 8-bit samples divide by 255 in double and then round to float; 16-bit samples divide by 32768,
  // so 32768 comes in as exactly 1.0.
  if (sizeof(T) == 1) return float(double(v) / 255.0);
  if (sizeof(T) == 2) return float(double(v) / 32768.0);
  return float(v);
}

template <class T>
void CheckRoundTripOverBands() {
  for (int channels : {1, 3}) {
    // Heights on either side of 200 rows cross the band and strip boundaries named in the file's
    // heading.
    for (int height : {1, 9, 48, 199, 200, 201, 213}) {
      const int width = 13;
      HostBuffer<T> in(width, height, channels), out(width, height, channels);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < channels; ++c) in.at(x, y, c) = Pattern<T>(x, y, c);
      PS_Database db = DatabaseFor(in, out);
      ZoImage image(width, height, channels);
      Pre(image.ROI(0, 0, width, height), false, db);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < channels; ++c)
            ASSERT_TRUE(SameBits(*image.At(c, x, y), Incoming(in.at(x, y, c))))
                << "height " << height << " channels " << channels << " at " << x << "," << y << "," << c;
      // Post writes the effect back against an identical source at opacity 1 without the twist.
      // Both buffers carry the same guard in their padding, so full equality also shows Post
      // writes no padding sample.
      ZoImage source(image);
      Post(image.ROI(0, 0, width, height), source.ROI(0, 0, width, height), 1.0f, false, db, false);
      EXPECT_EQ(out.data, in.data) << "height " << height << " channels " << channels;
    }
  }
}

TEST(HostBufferConvert, EveryRowOfEveryBandAndStripRoundTrips) {
  // Each depth runs once on one thread and once on all threads; the count is restored afterwards
  // so later tests run with the usual number.
  const int all = omp_get_max_threads();
  for (int threads : {1, all}) {
    omp_set_num_threads(threads);
    CheckRoundTripOverBands<uint8_t>();
    CheckRoundTripOverBands<uint16_t>();
    CheckRoundTripOverBands<float>();
  }
  omp_set_num_threads(all);
}

// Pre of one pixel of each channel count at a depth.
template <class T>
std::vector<float> PreOne(const std::vector<T>& samples, int channels) {
  // One sample per channel: with 3 samples, 3 channels give one pixel and 1 channel gives three
  // pixels.
  const int width = int(samples.size()) / channels;
  HostBuffer<T> in(width, 1, channels), out(width, 1, channels);
  in.data.assign(samples.begin(), samples.end());
  // Pads the row out to the stride with zeros, so the buffer is exactly one row.
  in.data.resize(size_t(in.stride), T(0));
  PS_Database db = DatabaseFor(in, out);
  ZoImage image(width, 1, channels);
  Pre(image.ROI(0, 0, width, 1), false, db);
  std::vector<float> got;
  for (int x = 0; x < width; ++x)
    for (int c = 0; c < channels; ++c) got.push_back(*image.At(c, x, 0));
  return got;
}

template <class T>
std::vector<T> PostOne(const std::vector<float>& values, int channels) {
  const int width = int(values.size()) / channels;
  HostBuffer<T> in(width, 1, channels), out(width, 1, channels);
  PS_Database db = DatabaseFor(in, out);
  ZoImage image(width, 1, channels);
  for (int x = 0; x < width; ++x)
    for (int c = 0; c < channels; ++c) *image.At(c, x, 0) = values[size_t(x * channels + c)];
  ZoImage source(image);
  Post(image.ROI(0, 0, width, 1), source.ROI(0, 0, width, 1), 1.0f, false, db, false);
  // Only the first width × channels samples come back; the padding is dropped.
  return std::vector<T>(out.data.begin(), out.data.begin() + width * channels);
}

TEST(HostBufferConvert, EightBitWorkedValues) {
  for (int channels : {1, 3}) {
    const std::vector<float> in = PreOne<uint8_t>({0, 128, 255}, channels);
    EXPECT_EQ(in, (std::vector<float>{0.0f, float(128.0 / 255.0), 1.0f})) << channels;
    // -0.2 clamps to 0 and 1.3 to 255; 0.5 × 255 = 127.5 comes out as 128.
    EXPECT_EQ(PostOne<uint8_t>({-0.2f, 0.5f, 1.3f}, channels), (std::vector<uint8_t>{0, 128, 255})) << channels;
  }
}

TEST(HostBufferConvert, SixteenBitRoundsForOnePlaneAndTruncatesForThree) {
  for (int channels : {1, 3}) {
    // 65535 comes in as 65535 / 32768 ≈ 1.99997, above 1.0, with no clamp on the way in.
    const std::vector<float> in = PreOne<uint16_t>({32768, 65535, 0}, channels);
    EXPECT_EQ(in, (std::vector<float>{1.0f, float(65535.0 / 32768.0), 0.0f})) << channels;
  }
  // 1000.75 / 32768 and 7.5 / 32768 are exact; 2.5 saturates.
  const std::vector<float> values = {1000.75f / 32768.0f, 7.5f / 32768.0f, 2.5f};
  // One plane rounds: 1000.75 becomes 1001 and 7.5 becomes 8. Then 2.5 × 32768 = 81920 saturates
  // to 65535.
  EXPECT_EQ(PostOne<uint16_t>(values, 1), (std::vector<uint16_t>{1001, 8, 65535}));
  // Three planes truncate the same values to 1000 and 7.
  EXPECT_EQ(PostOne<uint16_t>(values, 3), (std::vector<uint16_t>{1000, 7, 65535}));

  // The scaling to 32768 happens in the conversion: the effect keeps its samples.
  HostBuffer<uint16_t> in(3, 1, 1), out(3, 1, 1);
  PS_Database db = DatabaseFor(in, out);
  ZoImage effect(3, 1, 1);
  for (int x = 0; x < 3; ++x) *effect.At(0, x, 0) = values[size_t(x)];
  ZoImage source(effect);
  Post(effect.ROI(0, 0, 3, 1), source.ROI(0, 0, 3, 1), 1.0f, false, db, false);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(*effect.At(0, x, 0), values[size_t(x)]);
}

TEST(HostBufferConvert, FloatSamplesPassUnchangedBothWays) {
  const std::vector<float> values = {-3.5f, 0.25f, 7.0f, kNaN, kInf, -0.0f};
  for (int channels : {1, 3}) {
    const std::vector<float> in = PreOne<float>(values, channels);
    const std::vector<float> out = PostOne<float>(values, channels);
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_TRUE(SameBits(in[i], values[i])) << i;
      EXPECT_TRUE(SameBits(out[i], values[i])) << i;
    }
  }
}

// Post of float planes with a blend and, optionally, the twist; checked
// against the formula in double precision.
struct BlendCase {
  float opacity;
  bool yuv;
};

TEST(HostBufferConvert, PostBlendsTheClampedEffectOverTheSource) {
  // A NaN opacity fails the test opacity < 1, so that case expects the plain effect, as at opacity
  // 1.
  const BlendCase cases[] = {{0.25f, false}, {1.0f, false}, {0.25f, true}, {1.0f, true}, {kNaN, false}};
  for (const BlendCase& bc : cases) {
    const int width = 7, height = 203;  // four bands
    HostBuffer<float> in(width, height, 3), out(width, height, 3);
    PS_Database db = DatabaseFor(in, out);
    ZoImage effect(width, height, 3), source(width, height, 3);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          *effect.At(c, x, y) = float((x + 2 * y + 3 * c) % 11) / 5.0f - 0.5f;  // -0.5 .. 1.5
          *source.At(c, x, y) = float((3 * x + y + c) % 7) / 6.0f;
        }
    const ZoImage effectBefore(effect), sourceBefore(source);
    Post(effect.ROI(0, 0, width, height), source.ROI(0, 0, width, height), bc.opacity, bc.yuv, db, true);
    // Without a blend the effect passes through unclamped (here -0.5 .. 1.5 at float depth); only
    // blending clamps it to [0, 1].
    const bool blends = bc.opacity < 1.0f;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double e[3], s[3];
        for (int c = 0; c < 3; ++c) {
          e[c] = *effectBefore.At(c, x, y);
          s[c] = *sourceBefore.At(c, x, y);
        }
        double twisted[3];
        for (int c = 0; c < 3; ++c)
          twisted[c] = bc.yuv ? YUVtoRGB[c][0] * e[0] + YUVtoRGB[c][1] * e[1] + YUVtoRGB[c][2] * e[2] + YUVtoRGB[c][3]
                              : e[c];
        for (int c = 0; c < 3; ++c) {
          const double want =
              blends ? std::min(1.0, std::max(0.0, twisted[c])) * bc.opacity + s[c] * (1.0 - bc.opacity) : twisted[c];
          ASSERT_NEAR(out.at(x, y, c), want, 2e-6) << "opacity " << bc.opacity << " yuv " << bc.yuv << " at " << x
                                                   << "," << y << "," << c;
          const double sourceNow = *source.At(c, x, y);
          // When blending, Post scales the source in place by 1 - opacity; otherwise the source
          // stays as it was.
          ASSERT_NEAR(sourceNow, blends ? s[c] * (1.0 - bc.opacity) : s[c], 1e-7);
        }
      }
  }
}

TEST(HostBufferConvert, RefusesBadDescriptionsBeforeTouchingEitherBuffer) {
  const int width = 6, height = 4;
  HostBuffer<uint8_t> in(width, height, 3), out(width, height, 3);
  // Every input byte differs from its neighbour, so any sample read into the image would show up
  // in the check below.
  for (size_t i = 0; i < in.data.size(); ++i) in.data[i] = uint8_t(i);
  const std::vector<uint8_t> outBefore = out.data;
  // oneOnly has a single plane and small is one row short; image is reused as the source, so a
  // refusal must not scale it either.
  ZoImage image(width, height, 3), oneOnly(width, height, 1), small(width, height - 1, 3);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) *image.At(c, x, y) = 0.5f;
  const ZoImage imageBefore(image);
  struct Case {
    const char* what;
    int depthKind, channels, inRowBytes, outRowBytes;
    ZoImage* effect;
    ZoImage* source;
    bool yuv;
  };
  // rb is 6 × 3 + 3 = 21 bytes. The short-rows case gives 17, below the 18 bytes a row's samples
  // need.
  const int rb = in.rowBytes();
  Case cases[] = {
      {"depth kind 3", 3, 3, rb, rb, &image, &image, false},
      {"depth kind -1", -1, 3, rb, rb, &image, &image, false},
      {"channels 2", kDepthKind8Bit, 2, rb, rb, &image, &image, false},
      {"one plane for three channels", kDepthKind8Bit, 3, rb, rb, &oneOnly, &oneOnly, false},
      {"short host rows", kDepthKind8Bit, 3, 17, 17, &image, &image, false},
      {"source of another size", kDepthKind8Bit, 3, rb, rb, &image, &small, false},
      {"twist of one plane", kDepthKind8Bit, 1, rb, rb, &oneOnly, &oneOnly, true},
  };
  for (Case& c : cases) {
    PS_Database db = DatabaseFor(in, out);
    db.depthKind = c.depthKind;
    db.channels = c.channels;
    db.inRowBytes = c.inRowBytes;
    db.outRowBytes = c.outRowBytes;
    // Pre takes no source and no twist, so only the cases whose fault lies in the description or
    // the image are also tried on Pre.
    if (c.source == c.effect && !c.yuv) {
      EXPECT_THROW(Pre(c.effect->ROI(0, 0, c.effect->size.width, c.effect->size.height), false, db),
                   std::invalid_argument)
          << c.what;
    }
    // Post works on a copy of the effect, so a partial write shows up in out or in image (the
    // source), not in the effect copy.
    ZoImage copy(*c.effect);
    EXPECT_THROW(Post(copy.ROI(0, 0, copy.size.width, copy.size.height),
                      c.source->ROI(0, 0, c.source->size.width, c.source->size.height), 0.5f, c.yuv, db, true),
                 std::invalid_argument)
        << c.what;
    EXPECT_EQ(out.data, outBefore) << c.what;
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(*image.At(p, x, y), *imageBefore.At(p, x, y)) << c.what;
  }
}

// Every temporary is made before a sample moves: a failure of any of them
// (one band of 3 at 199 rows, four bands of 3 at 200) leaves the host output,
// the effect and the source as they were and releases what was made.
TEST(HostBufferConvert, FailedTemporaryLeavesEverythingAsItWas) {
  struct Case {
    int height, temporaries;
  };
  // Per the comment above, 199 rows make 3 temporaries and 200 rows make 12.
  for (const Case c : {Case{199, 3}, Case{200, 12}}) {
    const int width = 5;
    HostBuffer<uint16_t> in(width, c.height, 3), out(width, c.height, 3);
    PS_Database db = DatabaseFor(in, out);
    ZoImage effect(width, c.height, 3), source(width, c.height, 3);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < width; ++x) {
          *effect.At(p, x, y) = 0.75f;
          *source.At(p, x, y) = 0.5f;
        }
    const std::vector<uint16_t> outBefore = out.data;
    const long live = ippTestLiveBlocks();
    // The last pass sets n one past the temporaries, so no allocation fails and the run completes.
    for (int n = 1; n <= c.temporaries + 1; ++n) {
      ippTestFailAllocation(n);
      const bool shouldFail = n <= c.temporaries;
      if (shouldFail) {
        EXPECT_THROW(Post(effect.ROI(0, 0, width, c.height), source.ROI(0, 0, width, c.height), 0.5f, false, db, true),
                     NO_MEMORY_ERROR)
            << "allocation " << n;
        // Armed again so Pre also meets its nth allocation failing.
        ippTestFailAllocation(n);
        EXPECT_THROW(Pre(effect.ROI(0, 0, width, c.height), false, db), NO_MEMORY_ERROR);
        EXPECT_EQ(out.data, outBefore) << "allocation " << n;
        // Corner samples of the effect and the source show that neither was scaled before the
        // failure.
        EXPECT_EQ(*effect.At(2, width - 1, c.height - 1), 0.75f);
        EXPECT_EQ(*source.At(0, 0, 0), 0.5f);
      } else {
        ippTestFailAllocation(0);
        Post(effect.ROI(0, 0, width, c.height), source.ROI(0, 0, width, c.height), 0.5f, false, db, true);
        // 0.5 x 0.75 + 0.5 x 0.5 = 0.625, times 32768, truncated for three planes.
        EXPECT_EQ(out.at(width - 1, c.height - 1, 2), 20480);
      }
      // Whether the run failed or succeeded, every block it made is released again.
      EXPECT_EQ(ippTestLiveBlocks(), live) << "allocation " << n;
    }
    // Cleared so later tests allocate normally.
    ippTestFailAllocation(0);
  }
}

TEST(HostBufferConvert, StripConvertersRefuseImagesTheyCannotConvert) {
  // Images with two and three planes; the host rows are all zero and the plane pointers all null.
  ZoImage two(4, 2, 2), three(4, 2, 3);
  uint8_t host[64] = {};
  void* none[3] = {nullptr, nullptr, nullptr};
  // Each pairing of image and counts below is refused with invalid_argument.
  EXPECT_THROW(FromPS8(two, none, 64, host, 12, 3), std::invalid_argument);
  EXPECT_THROW(ToPS16(three, none, 64, host, 24, 3), std::invalid_argument);
  EXPECT_THROW(FromPS16(three, none, 64, host, 24, 2), std::invalid_argument);
}

}  // namespace
