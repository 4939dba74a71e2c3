// Image files of zo-host: PNG and TIFF round trips, the 16-bit mapping to the
// host's 0..32768 range and back, and the selection mask threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>

#include "host/image_io.h"
#include "tests/support/files.h"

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

// A PNG chunk: length, type, data, CRC of type and data.
std::string PngChunk(const char* type, const std::string& data) {
  std::string chunk;
  const uint32_t n = uint32_t(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char((n >> shift) & 0xFF);
  chunk += std::string(type, 4) + data;
  const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4)));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char((crc >> shift) & 0xFF);
  return chunk;
}

// A PNG that declares a size and holds `rows` rows of samples (noise that
// does not compress, or zeros).
std::string DeclaringPng(uint32_t w, uint32_t h, int bitDepth, int colourType, int channels, uint32_t rows,
                         bool noise = false) {
  std::string ihdr;
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += char((v >> shift) & 0xFF);
  ihdr += char(bitDepth);
  ihdr += char(colourType);
  ihdr += std::string(3, '\0');
  const size_t raw = size_t(rows) * (1 + size_t(w) * size_t(channels) * size_t(bitDepth / 8));
  std::string packed(compressBound(uLong(raw)), '\0');
  uLongf packedSize = uLongf(packed.size());
  std::string samples(raw, '\0');
  uint32_t state = 7;
  const size_t row = raw / std::max<uint32_t>(rows, 1);
  for (size_t i = 0; noise && i < raw; ++i) {
    state = state * 1664525u + 1013904223u;
    if (i % row != 0) samples[i] = char(state >> 24);  // each row's filter byte stays 0
  }
  compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(samples.data()), uLong(raw));
  packed.resize(packedSize);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

// A TIFF that declares a size (8-bit grey, uncompressed) and holds no rows.
void WriteDeclaringTiff(const std::string& path, uint32_t w, uint32_t h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  std::vector<uint8_t> row(w, 0);
  TIFFWriteScanline(t, row.data(), 0, 0);  // one row of the declared many
  TIFFClose(t);
}

TEST(ImageIo, HostLimitsAreTheFiltersWorkingCopy) {
  // 3 planes x height x (width x 4 rounded up to 64) bytes must stay within 2^31 - 1.
  struct Case {
    int64_t w, h;
    const char* problem;  // "" when accepted
  };
  const Case cases[] = {
      {32767, 5461, ""},          // 3 * 5461 * 131072 = 2147352576
      {32767, 5462, "at this width allows 5461 rows"},  // 2147745792
      {13000, 13000, ""},         // 3 * 13000 * 52032 = 2029248000
      {13400, 13400, "about 179 million pixels"},      // 3 * 13400 * 53632 = 2156006400
      {1, 32767, ""},
      {32768, 1, "at most 32767 pixels a side"},
      {1, 32768, "at most 32767 pixels a side"},
      {0, 5, "no pixels"},
  };
  for (const Case& c : cases) {
    const std::string problem = zohost::ImageSizeProblem(c.w, c.h);
    if (c.problem[0] == 0) {
      EXPECT_EQ(problem, "") << c.w << " x " << c.h;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.w << " x " << c.h << ": " << problem;
    }
  }
}

TEST(ImageIo, ADeclaredSizeIsCheckedBeforeMemoryIsTaken) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  struct Case {
    const char* name;
    std::string bytes;  // a PNG, or empty for a TIFF of the size below
    uint32_t w, h;
    const char* reason;
  };
  const Case cases[] = {
      {"PNG of the largest sides", DeclaringPng(32767, 32767, 16, 6, 4, 1), 0, 0, "more than the filter can take"},
      {"PNG beyond the working copy", DeclaringPng(20000, 20000, 8, 0, 1, 1), 0, 0, "more than the filter can take"},
      {"PNG larger than its file", DeclaringPng(13000, 13000, 16, 6, 4, 1), 0, 0,
       "bytes can hold; it is damaged or truncated"},
      {"PNG that ends early", DeclaringPng(13000, 13000, 8, 0, 1, 400, true), 0, 0, "not a readable PNG"},
      {"TIFF of the largest sides", "", 32767, 32767, "more than the filter can take"},
      {"TIFF that ends early", "", 13000, 13000, "cannot read row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(c.bytes.empty() ? "declaring.tif" : "declaring.png");
    if (c.bytes.empty()) {
      WriteDeclaringTiff(path, c.w, c.h);
    } else {
      zo_test::WriteBytes(path, c.bytes);
    }
    try {
      zohost::ReadImage(path);
      ADD_FAILURE() << "read";
    } catch (const zohost::ImageIoError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    // The failure comes before the memory the file declares (169 MB and
    // more) is taken: the read in a fresh process stays well below it.
    const int peakMegabytes = zo_test::InChild([&] {
      const long before = zo_test::PeakMemoryBytes();
      try {
        zohost::ReadImage(path);
      } catch (const zohost::ImageIoError&) {
      }
      return int(std::min(255L, (zo_test::PeakMemoryBytes() - before) >> 20));
    });
    EXPECT_LT(peakMegabytes, 64);
    std::remove(path.c_str());
  }
}

}  // namespace
