// Image files of zo-host: PNG and TIFF round trips, the 16-bit mapping to the
// host's 0..32768 range and back, and the selection mask threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "host/image_io.h"

namespace {

using zohost::ImageFile;

ImageFile Pattern(int32_t w, int32_t h, int32_t channels, int32_t bits) {
  ImageFile im;
  im.width = w;
  im.height = h;
  im.channels = channels;
  im.bits = bits;
  im.samples.resize(im.SampleCount() * size_t(bits / 8));
  for (size_t i = 0; i < im.SampleCount(); ++i) {
    if (bits == 8) {
      im.samples[i] = uint8_t(i * 37 + 11);
    } else if (bits == 16) {
      const uint16_t v = uint16_t(i * 2741 + 65535 * (i % 7 == 0));
      std::memcpy(&im.samples[i * 2], &v, 2);
    } else {
      const float v = i % 5 == 0 ? -0.25f : float(i) / 7.0f;
      std::memcpy(&im.samples[i * 4], &v, 4);
    }
  }
  return im;
}

TEST(ImageIo, RoundTripsEveryLayoutAndDepth) {
  struct Case {
    const char* ext;
    int32_t channels, bits;
  };
  const Case cases[] = {
      {".png", 1, 8},  {".png", 2, 8},  {".png", 3, 8},  {".png", 4, 8},  {".png", 3, 16}, {".png", 4, 16},
      {".tif", 1, 8},  {".tif", 3, 8},  {".tiff", 4, 16}, {".tif", 1, 16}, {".tif", 3, 32}, {".tif", 2, 32},
  };
  for (const Case& c : cases) {
    const std::string path = testing::TempDir() + "zo_host_io" + std::to_string(c.channels) + "_" +
                             std::to_string(c.bits) + c.ext;
    const ImageFile im = Pattern(13, 5, c.channels, c.bits);
    zohost::WriteImage(path, im);
    const ImageFile back = zohost::ReadImage(path);
    std::remove(path.c_str());
    SCOPED_TRACE(path);
    EXPECT_EQ(back.width, 13);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.channels, c.channels);
    EXPECT_EQ(back.bits, c.bits);
    EXPECT_TRUE(back.samples == im.samples);
  }
}

TEST(ImageIo, RefusesWhatItCannotReadOrWrite) {
  const std::string text = testing::TempDir() + "zo_host_not_an_image.png";
  std::ofstream(text) << "hello";
  EXPECT_THROW(zohost::ReadImage(text), zohost::ImageIoError);
  std::remove(text.c_str());
  EXPECT_THROW(zohost::ReadImage(testing::TempDir() + "zo_host_missing.png"), zohost::ImageIoError);

  std::string why;
  EXPECT_FALSE(zohost::CanWriteImage("out.png", 32, &why));
  EXPECT_NE(why.find("TIFF"), std::string::npos);
  EXPECT_FALSE(zohost::CanWriteImage("out.jpg", 8, &why));
  EXPECT_TRUE(zohost::CanWriteImage("OUT.TIFF", 32, &why));
  EXPECT_THROW(zohost::WriteImage(testing::TempDir() + "x.png", Pattern(2, 2, 3, 32)), zohost::ImageIoError);
}

TEST(ImageIo, SixteenBitSamplesMapToTheHostRangeAndBack) {
  for (uint32_t v = 0; v <= 65535; ++v) {
    const long expected = std::lround(v * 32768.0 / 65535.0);
    ASSERT_EQ(zohost::To15Bit(uint16_t(v)), expected) << v;
  }
  for (uint32_t s = 0; s <= 65535; ++s) {
    const long expected = std::min(65535L, std::lround(s * 65535.0 / 32768.0));
    ASSERT_EQ(zohost::From15Bit(uint16_t(s)), expected) << s;
  }
}

TEST(ImageIo, AnUnchangedDocumentGivesBackTheFileBitForBit) {
  for (int32_t bits : {8, 16, 32}) {
    const ImageFile im = Pattern(17, 3, 3, bits);
    zohost::Document doc = zohost::DocumentFromImage(im);
    EXPECT_TRUE(zohost::ImageFromDocument(doc, im).samples == im.samples) << bits;
    if (bits == 16) {
      EXPECT_EQ(doc.Sample(0, 0, 0), zohost::To15Bit(65535));  // sample 0 is 65535 in the pattern
      doc.SetSample(0, 0, 0, 16384);                            // the plug-in changed it
      const ImageFile out = zohost::ImageFromDocument(doc, im);
      uint16_t v;
      std::memcpy(&v, out.samples.data(), 2);
      EXPECT_EQ(v, 32768);  // round(16384 * 65535 / 32768)
    }
  }
}

TEST(ImageIo, MaskSelectsFromHalfScaleUp) {
  struct Case {
    int32_t bits;
    double below, at;  // the largest unselected and the smallest selected sample
  };
  const Case cases[] = {{8, 127, 128}, {16, 32767, 32768}, {32, 0.49999997, 0.5}};
  for (const Case& c : cases) {
    ImageFile m = Pattern(2, 1, 1, c.bits);
    for (int i = 0; i < 2; ++i) {
      const double v = i == 0 ? c.below : c.at;
      uint8_t* p = &m.samples[size_t(i) * size_t(c.bits / 8)];
      if (c.bits == 8) {
        *p = uint8_t(v);
      } else if (c.bits == 16) {
        const uint16_t s = uint16_t(v);
        std::memcpy(p, &s, 2);
      } else {
        const float f = float(v);
        std::memcpy(p, &f, 4);
      }
    }
    EXPECT_EQ(zohost::SelectionFromMask(m, 2, 1), (std::vector<uint8_t>{0, 255})) << c.bits;
  }
  EXPECT_THROW(zohost::SelectionFromMask(Pattern(2, 1, 3, 8), 2, 1), zohost::ImageIoError) << "not grey";
  EXPECT_THROW(zohost::SelectionFromMask(Pattern(2, 1, 1, 8), 3, 1), zohost::ImageIoError) << "wrong size";
}

}  // namespace
