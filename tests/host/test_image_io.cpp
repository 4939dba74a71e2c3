// Image files of zo-host: PNG and TIFF round trips, the 16-bit mapping to the
// host's 0..32768 range and back, and the selection mask threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include "host/files.h"
#include "host/image_io.h"
#include "host/tiff_file.h"
#include "tests/support/errors.h"
#include "tests/support/files.h"
#include "tests/support/image_files.h"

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

TEST(ImageIo, ADocumentReadFromAFileIsWrittenBackAsTheFileWas) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  struct Case {
    const char* in;
    const char* out;
    int32_t channels, bits;
  };
  const Case cases[] = {{"a.png", "b.png", 4, 16}, {"a.tif", "b.tif", 2, 16}, {"a.png", "b.tif", 3, 8},
                        {"a.tif", "b.tif", 3, 32}, {"a.tif", "b.png", 1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " -> " + c.out + ", " + std::to_string(c.channels) + " x " + std::to_string(c.bits));
    const ImageFile im = Pattern(9, 4, c.channels, c.bits);
    zohost::WriteImage(folder.File(c.in), im);
    zohost::DocumentFile read = zohost::ReadDocument(folder.File(c.in));
    EXPECT_TRUE(read.document.SameSamples(zohost::DocumentFromImage(im)));
    {
      zohost::ReplacementFile out(folder.File(c.out));
      zohost::WriteDocumentFile(out, read.document, read.source);
      out.Commit();
    }
    EXPECT_TRUE(zohost::ReadImage(folder.File(c.out)).samples == im.samples);
    if (c.bits != 16) continue;
    // A changed sample maps back; the file changed since it was read is refused.
    read.document.SetSample(0, 0, 0, 16384);
    {
      zohost::ReplacementFile out(folder.File(c.out));
      zohost::WriteDocumentFile(out, read.document, read.source);
      out.Commit();
    }
    const ImageFile back = zohost::ReadImage(folder.File(c.out));
    uint16_t v;
    std::memcpy(&v, back.samples.data(), 2);
    EXPECT_EQ(v, 32768);  // round(16384 * 65535 / 32768)
    EXPECT_TRUE(std::equal(back.samples.begin() + 2, back.samples.end(), im.samples.begin() + 2));
    // One sample of the file rewritten in place (the descriptor kept open sees it).
    ImageFile changed = im;
    changed.samples[3] ^= 1;
    zohost::WriteImage(folder.File(std::string("changed") + c.in), changed);
    zo_test::WriteBytes(folder.File(c.in), zo_test::ReadBytes(folder.File(std::string("changed") + c.in)));
    zohost::ReplacementFile out(folder.File(c.out));
    EXPECT_THROW(zohost::WriteDocumentFile(out, read.document, read.source), zohost::ImageIoError);
  }
}

// What may happen to a 16-bit input while the filter runs: the write-back
// reads it again, and refuses exactly when the samples it reads differ from
// those read first (or it no longer reads); then the old output stays as it
// was and no new file is left beside it. Each case runs in a child process
// with a time limit: a file cut short under a reader can end or hang it.
TEST(ImageIo, ASixteenBitSourceIsWrittenBackUnlessItsSamplesChanged) {
  struct Change {
    const char* name;
    std::function<void(const std::string& in, const zo_test::TempFolder& folder, const std::string& changedBytes)> make;
    bool kept;
  };
  const Change changes[] = {
      {"permissions", [](const std::string& in, const zo_test::TempFolder&, const std::string&) { chmod(in.c_str(), 0600); },
       true},
      {"times",
       [](const std::string& in, const zo_test::TempFolder&, const std::string&) {
         const struct timespec times[2] = {{1, 0}, {1, 0}};
         utimensat(AT_FDCWD, in.c_str(), times, 0);
       },
       true},
      {"a hard link",
       [](const std::string& in, const zo_test::TempFolder& f, const std::string&) { link(in.c_str(), f.File("link").c_str()); },
       true},
      {"bytes after the image",
       [](const std::string& in, const zo_test::TempFolder&, const std::string&) {
         zo_test::WriteBytes(in, zo_test::ReadBytes(in) + std::string(100, 'x'));
       },
       true},
      {"another file renamed into its place",
       [](const std::string& in, const zo_test::TempFolder& f, const std::string& changedBytes) {
         zo_test::WriteBytes(f.File("other"), changedBytes);
         rename(f.File("other").c_str(), in.c_str());
       },
       true},
      {"a sample rewritten in place",
       [](const std::string& in, const zo_test::TempFolder&, const std::string& changedBytes) {
         zo_test::WriteBytes(in, changedBytes);
       },
       false},
      {"cut short", [](const std::string& in, const zo_test::TempFolder&, const std::string&) { truncate(in.c_str(), 300); },
       false},
      {"cut to its header",
       [](const std::string& in, const zo_test::TempFolder&, const std::string&) { truncate(in.c_str(), 8); }, false},
  };
  for (const char* ext : {".png", ".tif"}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(ext) + ", " + change.name);
      zo_test::TempFolder folder;
      ASSERT_TRUE(folder.ok());
      const std::string in = folder.File(std::string("in") + ext), out = folder.File(std::string("out") + ext);
      const ImageFile im = Pattern(40, 30, 4, 16);
      ImageFile changed = im;
      changed.samples[2 * 701 + 1] ^= 0x10;  // one sample, in the middle
      zohost::WriteImage(in, changed);
      const std::string changedBytes = zo_test::ReadBytes(in);
      zohost::WriteImage(in, im);
      zo_test::WriteBytes(out, "the old output");
      // 0: as expected; 1: refused; 2: written; 3: another message; 4: the old output
      // changed; 5: a new file left; 6: written with other samples.
      const int outcome = zo_test::InChildWithin(20, [&] {
        zohost::DocumentFile read = zohost::ReadDocument(in);
        change.make(in, folder, changedBytes);
        std::string message;
        try {
          zohost::ReplacementFile file(out);
          zohost::WriteDocumentFile(file, read.document, read.source);
          file.Commit();
        } catch (const zohost::ImageIoError& e) {
          message = e.what();
        }
        if (change.kept) {
          if (!message.empty()) return 1;
          return zohost::ReadImage(out).samples == im.samples ? 0 : 6;
        }
        if (message.empty()) return 2;
        if (message != in + ": the file changed while the filter ran; its samples cannot be kept") return 3;
        if (zo_test::ReadBytes(out) != "the old output") return 4;
        for (const std::string& name : folder.Entries())
          if (name != "in.png" && name != "in.tif" && name != "out.png" && name != "out.tif") return 5;
        return 0;
      });
      EXPECT_EQ(outcome, 0) << "-1: died or hung; 1: refused; 2: written; 3: another message; 4: old output changed; "
                               "5: a new file left; 6: other samples written";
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

std::string Ihdr(uint32_t w, uint32_t h, int bitDepth, int colourType, bool interlaced) {
  std::string ihdr;
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += char((v >> shift) & 0xFF);
  ihdr += char(bitDepth);
  ihdr += char(colourType);
  ihdr += std::string(2, '\0');
  ihdr += char(interlaced ? 1 : 0);
  return PngChunk("IHDR", ihdr);
}

// A PNG of the given header and chunks (which hold the image data).
std::string Png(uint32_t w, uint32_t h, int bitDepth, int colourType, bool interlaced, const std::string& chunks) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + Ihdr(w, h, bitDepth, colourType, interlaced) + chunks +
         PngChunk("IEND", "");
}

std::string Deflated(const std::string& raw) {
  std::string packed(compressBound(uLong(raw.size())), '\0');
  uLongf packedSize = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  packed.resize(packedSize);
  return packed;
}

// `rows` filtered rows of `rowBytes` sample bytes each (filter byte 0), noise
// that does not compress, or zeros.
std::string RawRows(uint32_t rows, size_t rowBytes, bool noise) {
  std::string raw(size_t(rows) * (rowBytes + 1), '\0');
  uint32_t state = 7;
  for (size_t i = 0; noise && i < raw.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    if (i % (rowBytes + 1) != 0) raw[i] = char(state >> 24);
  }
  return raw;
}

// A PNG that declares a size and holds `rows` rows of samples (noise that
// does not compress, or zeros).
std::string DeclaringPng(uint32_t w, uint32_t h, int bitDepth, int colourType, int channels, uint32_t rows,
                         bool noise = false) {
  const size_t rowBytes = size_t(w) * size_t(channels) * size_t(bitDepth / 8);
  return Png(w, h, bitDepth, colourType, false, PngChunk("IDAT", Deflated(RawRows(rows, rowBytes, noise))));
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
      // libtiff would read it by making up the strip's size from the image's.
      {"TIFF that ends early", "", 13000, 13000, "StripByteCounts"},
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

// How reading a file fails: the message (empty when it reads), and the most
// memory the read took, in MB, measured in a fresh process.
struct ReadOutcome {
  std::string message;
  int peakMegabytes = 0;
};

ReadOutcome ReadInChild(const std::string& path) {
  ReadOutcome out;
  try {
    zohost::ReadImage(path);
  } catch (const zohost::ImageIoError& e) {
    out.message = e.what();
  }
  out.peakMegabytes = zo_test::InChild([&] {
    const long before = zo_test::PeakMemoryBytes();
    try {
      zohost::ReadImage(path);
    } catch (const zohost::ImageIoError&) {
    }
    return int(std::min(255L, (zo_test::PeakMemoryBytes() - before) >> 20));
  });
  return out;
}

TEST(ImageIo, InterlacedPngTakesMemoryOnlyForTheDataItHolds) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // Pass 1 of Adam7 holds every 8th row and column; its rows come first.
  auto passOneRows = [](uint32_t w, int bytesPerPixel, uint32_t rows, bool noise) {
    return RawRows(rows, size_t((w + 7) / 8) * size_t(bytesPerPixel), noise);
  };
  const std::string palette = PngChunk("PLTE", std::string("\x00\x00\x00\xff\xff\xff", 6)) +
                              PngChunk("tRNS", std::string("\x00\xff", 2));
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      // 1.43 GB of samples declared; a padding chunk makes the file large
      // enough for them, its 1 KB of image data cannot be.
      {"RGBA16, padded, 1 KB of image data",
       Png(32767, 5461, 16, 6, true,
           PngChunk("zzPd", std::string(1400000, 'p')) +
               PngChunk("IDAT", Deflated(passOneRows(32767, 8, 250, false)).substr(0, 1000))),
       "damaged or truncated"},
      // 1-bit palette with transparency: 22 MB of packed samples, 716 MB as
      // the RGBA the host keeps.
      {"1-bit palette with tRNS, padded, 1 KB of image data",
       Png(32767, 5461, 1, 3, true,
           palette + PngChunk("zzPd", std::string(22000, 'p')) +
               PngChunk("IDAT", Deflated(passOneRows(32767 / 8, 1, 250, false)).substr(0, 1000))),
       "damaged or truncated"},
      // Enough image data for the declared size, but it decodes to 75 rows
      // of the first pass only (300 KB of the 256 MB declared).
      {"RGBA8 whose data ends early", Png(8000, 8000, 8, 6, true, PngChunk("IDAT", Deflated(passOneRows(8000, 4, 75, true)))),
       "not a readable PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File("interlaced.png");
    zo_test::WriteBytes(path, c.bytes);
    const ReadOutcome r = ReadInChild(path);
    EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
    EXPECT_LT(r.peakMegabytes, 64);
  }
}

// libpng writes `rows` (packed samples at the file's bit depth) as a PNG.
std::string EncodePng(uint32_t w, uint32_t h, int bitDepth, int colourType, bool interlaced,
                      const std::vector<std::string>& rows, const std::string& plte, const std::string& trns) {
  struct Sink {
    static void Write(png_structp png, png_bytep data, png_size_t n) {
      static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
    }
    static void Flush(png_structp) {}
  };
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(png, &out, &Sink::Write, &Sink::Flush);
  png_set_IHDR(png, info, w, h, bitDepth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  for (size_t i = 0; i + 2 < plte.size(); i += 3)
    colours.push_back(png_color{png_byte(plte[i]), png_byte(plte[i + 1]), png_byte(plte[i + 2])});
  if (!colours.empty()) png_set_PLTE(png, info, colours.data(), int(colours.size()));
  png_color_16 key{};
  if (!trns.empty()) {
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(trns.data()), int(trns.size()), nullptr);
    } else {
      key.gray = key.red = uint16_t(uint8_t(trns[0]) & ((1 << bitDepth) - 1));
      key.green = key.blue = 0;
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  for (int p = 0; p < passes; ++p)
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, reinterpret_cast<png_const_bytep>(rows[y].data()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(ImageIo, InterlacedPngDecodesAsItsPlainTwin) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  struct Layout {
    int colourType, bitDepth, samples;
    bool trns;
  };
  const Layout layouts[] = {
      {0, 1, 1, false}, {0, 2, 1, true}, {0, 4, 1, false}, {0, 8, 1, true}, {0, 16, 1, true},
      {3, 1, 1, true},  {3, 2, 1, false}, {3, 4, 1, true}, {3, 8, 1, true},
      {2, 8, 3, true},  {2, 16, 3, false}, {4, 8, 2, false}, {4, 16, 2, false}, {6, 8, 4, false}, {6, 16, 4, false},
  };
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {5, 7}, {33, 17}, {3000, 1}, {1, 3000}};
  const std::string plte = [] {
    std::string p;
    for (int i = 0; i < 256; ++i) p += {char(i), char(255 - i), char(i * 7)};
    return p;
  }();
  uint32_t state = 99;
  for (const Layout& l : layouts) {
    for (const auto& size : sizes) {
      const uint32_t w = size.first, h = size.second;
      SCOPED_TRACE("colour type " + std::to_string(l.colourType) + ", " + std::to_string(l.bitDepth) + " bits, " +
                   std::to_string(w) + " x " + std::to_string(h) + (l.trns ? ", tRNS" : ""));
      std::vector<std::string> rows(h);
      for (std::string& row : rows) {
        row.resize((size_t(w) * size_t(l.samples) * size_t(l.bitDepth) + 7) / 8);
        for (char& b : row) {
          state = state * 1664525u + 1013904223u;
          b = char(state >> 24);
        }
        if (l.trns) {  // the first pixel takes the transparent key (or palette entry 0)
          std::fill_n(row.begin(), (size_t(l.samples) * size_t(l.bitDepth) + 7) / 8, '\0');
        }
      }
      const std::string palette = l.colourType == 3 ? plte.substr(0, 3 * (size_t(1) << l.bitDepth)) : "";
      const std::string trns = !l.trns ? "" : l.colourType == 3 ? std::string("\x00\x80", 2) : std::string(1, '\0');
      const std::string plain = EncodePng(w, h, l.bitDepth, l.colourType, false, rows, palette, trns);
      const std::string interlaced = EncodePng(w, h, l.bitDepth, l.colourType, true, rows, palette, trns);
      ASSERT_FALSE(plain.empty() || interlaced.empty());
      zo_test::WriteBytes(folder.File("plain.png"), plain);
      zo_test::WriteBytes(folder.File("interlaced.png"), interlaced);
      const ImageFile a = zohost::ReadImage(folder.File("plain.png"));
      const ImageFile b = zohost::ReadImage(folder.File("interlaced.png"));
      EXPECT_EQ(b.width, int32_t(w));
      EXPECT_EQ(b.height, int32_t(h));
      EXPECT_EQ(b.channels, a.channels);
      EXPECT_EQ(b.bits, a.bits);
      EXPECT_TRUE(a.samples == b.samples);
      // The first pixel, worked by hand: transparent where the key or entry 0 says so.
      const int expectedChannels = l.colourType == 3 ? (l.trns ? 4 : 3) : l.samples + (l.trns ? 1 : 0);
      EXPECT_EQ(b.channels, expectedChannels);
      if (l.trns && l.bitDepth == 8) {
        EXPECT_EQ(b.samples[size_t(b.channels - 1)], 0);
      }
    }
  }
}

TEST(ImageIo, AChunkLongerThanTheFileIsRefusedAtOnce) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string good = DeclaringPng(4, 4, 8, 2, 3, 4);
  const size_t afterHeader = 8 + 25;  // signature and IHDR
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT"}) {
    for (uint32_t length : {0x7FFFFFFFu, 0x10000000u}) {
      SCOPED_TRACE(std::string(type) + " declaring " + std::to_string(length) + " bytes");
      std::string header;
      for (int shift = 24; shift >= 0; shift -= 8) header += char((length >> shift) & 0xFF);
      header += type;
      const std::string bytes = good.substr(0, afterHeader) + header + std::string(5800, 'k') + good.substr(afterHeader);
      const std::string path = folder.File("chunk.png");
      zo_test::WriteBytes(path, bytes);
      const ReadOutcome r = ReadInChild(path);
      EXPECT_NE(r.message.find("cut short or damaged"), std::string::npos) << r.message;
      EXPECT_NE(r.message.find(type), std::string::npos) << r.message;
      EXPECT_LT(r.peakMegabytes, 16);
    }
  }
}

// A file cut 1 to 4 bytes short of a chunk's end (into the CRC that closes
// every chunk) is refused by the chunk walk, which says where the file ends
// counted from the chunk's start.
TEST(ImageIo, AFileCutIntoAChunksCrcIsRefusedByTheChunkWalk) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string good = DeclaringPng(4, 4, 8, 2, 3, 4);
  const size_t idat = 8 + 25;  // after the signature and IHDR
  uint32_t idatLength = 0;
  for (size_t i = 0; i < 4; ++i) idatLength = idatLength << 8 | uint8_t(good[idat + i]);
  ASSERT_EQ(good.substr(idat + 4, 4), "IDAT");
  const size_t iend = idat + 12 + idatLength;
  ASSERT_EQ(good.size(), iend + 12);
  struct Case {
    const char* name;
    size_t start, length;  // of the chunk cut
  };
  const Case cases[] = {{"IEND", iend, 0}, {"IDAT", idat, idatLength}};
  for (const Case& c : cases) {
    for (size_t cut = 1; cut <= 4; ++cut) {
      SCOPED_TRACE(std::string(c.name) + " cut " + std::to_string(cut) + " bytes short");
      const std::string path = folder.File("cut.png");
      zo_test::WriteBytes(path, good.substr(0, c.start + 12 + c.length - cut));
      const std::string expected = path + ": the file is cut short or damaged: its " + c.name + " chunk at byte " +
                                   std::to_string(c.start) + " declares " + std::to_string(c.length) +
                                   " bytes of data, but the file ends " + std::to_string(12 + c.length - cut) +
                                   " bytes after the chunk's start";
      try {
        zohost::ReadImage(path);
        ADD_FAILURE() << "read";
      } catch (const zohost::ImageIoError& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
    }
  }
}

// An image data chunk that declares more bytes than the file holds, under a
// header that declares a large image, is refused at once by the chunk walk,
// before the decoder takes memory for the rows the data it holds makes.
TEST(ImageIo, AnImageDataChunkLongerThanTheFileIsRefusedAtOnce) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // 13000 x 13000 RGBA at 16 bits: 1.35 GB of samples declared; the data
  // held decodes to 1000 rows of zeros (104 MB).
  const std::string data = Deflated(RawRows(1000, size_t(13000) * 8, false));
  std::string chunk = PngChunk("IDAT", data).substr(0, 8 + data.size());  // the file ends inside it
  const uint32_t declared = 0x7FFF0000u;
  for (int i = 0; i < 4; ++i) chunk[size_t(i)] = char((declared >> (24 - 8 * i)) & 0xFF);
  const std::string path = folder.File("long.png");
  zo_test::WriteBytes(path, std::string("\x89PNG\r\n\x1a\n", 8) + Ihdr(13000, 13000, 16, 6, false) + chunk);
  const ReadOutcome r = ReadInChild(path);
  EXPECT_NE(r.message.find("cut short or damaged: its IDAT chunk at byte 33 declares 2147418112 bytes of data"),
            std::string::npos)
      << r.message;
  EXPECT_LT(r.peakMegabytes, 16);
}

// A chunk whose CRC is not that of its type and data.
std::string DamagedChunk(const char* type, const std::string& data) {
  std::string chunk = PngChunk(type, data);
  chunk.back() = char(chunk.back() ^ 0x5A);
  return chunk;
}

// The samples of `rows` filtered rows (RawRows) without their filter bytes.
std::vector<uint8_t> Unfiltered(const std::string& rows, size_t rowBytes) {
  std::vector<uint8_t> samples;
  for (size_t at = 0; at < rows.size(); at += rowBytes + 1)
    samples.insert(samples.end(), rows.begin() + long(at + 1), rows.begin() + long(at + 1 + rowBytes));
  return samples;
}

// The tRNS chunk is the one ancillary chunk that makes samples (an alpha
// channel); one that libpng would drop with a warning (damaged, of a length
// the image does not allow, misplaced, a second) is refused, so the alpha is
// never lost without a word. Other damaged ancillary chunks make no samples
// and are read past.
TEST(ImageIo, ATransparencyChunkThatCannotBeUsedIsRefused) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string plte = PngChunk("PLTE", std::string(12, '\x40'));  // 4 entries
  // 4 x 2 images of zeros, so a key (or entry 0) of zero makes every pixel transparent.
  struct Kind {
    const char* name;
    int bitDepth, colourType;
    size_t rowBytes;
    std::string key, tooLong, tooShort;
    int32_t channels;  // read with the key's alpha
  };
  const Kind kinds[] = {
      {"16-bit grey", 16, 0, 8, std::string(2, '\0'), std::string(3, '\0'), std::string(1, '\0'), 2},
      {"8-bit RGB", 8, 2, 12, std::string(6, '\0'), std::string(7, '\0'), std::string(5, '\0'), 4},
      {"8-bit palette", 8, 3, 4, std::string("\x00\x80", 2), std::string(5, '\0'), "", 4},
  };
  struct Fault {
    const char* name;
    std::function<std::string(const Kind& k, const std::string& palette, const std::string& idat)> chunks;
    const char* reason;  // null: read, with the alpha
  };
  const Fault faults[] = {
      {"intact", [](const Kind& k, const std::string& p, const std::string& idat) { return p + PngChunk("tRNS", k.key) + idat; },
       nullptr},
      {"other ancillary chunks damaged",
       [](const Kind& k, const std::string& p, const std::string& idat) {
         return DamagedChunk("gAMA", std::string("\0\0\xb1\x8f", 4)) + p + DamagedChunk("zoPr", "x") +
                PngChunk("tRNS", k.key) + DamagedChunk("tEXt", std::string("Comment\0x", 9)) + idat +
                DamagedChunk("tIME", std::string(7, '\1'));
       },
       nullptr},
      {"a wrong CRC", [](const Kind& k, const std::string& p, const std::string& idat) { return p + DamagedChunk("tRNS", k.key) + idat; },
       "has a CRC that does not match its data"},
      {"too long", [](const Kind& k, const std::string& p, const std::string& idat) { return p + PngChunk("tRNS", k.tooLong) + idat; },
       "holds "},
      {"too short",
       [](const Kind& k, const std::string& p, const std::string& idat) { return p + PngChunk("tRNS", k.tooShort) + idat; },
       "holds "},
      {"after the image data",
       [](const Kind& k, const std::string& p, const std::string& idat) { return p + idat + PngChunk("tRNS", k.key); },
       "comes after the image data"},
      {"a second one",
       [](const Kind& k, const std::string& p, const std::string& idat) {
         return p + PngChunk("tRNS", k.key) + PngChunk("tRNS", k.key) + idat;
       },
       "is a second one"},
      {"before the palette",
       [&](const Kind& k, const std::string&, const std::string& idat) { return PngChunk("tRNS", k.key) + plte + idat; },
       "before the palette"},
  };
  for (const Kind& k : kinds) {
    const std::string rows = RawRows(2, k.rowBytes, false);
    const std::string idat = PngChunk("IDAT", Deflated(rows));
    for (const Fault& f : faults) {
      if (k.colourType == 0 && std::string(f.name) == "before the palette") continue;  // grey has no palette
      SCOPED_TRACE(std::string(k.name) + ", tRNS " + f.name);
      const std::string path = folder.File("t.png");
      zo_test::WriteBytes(path, Png(4, 2, k.bitDepth, k.colourType, false, f.chunks(k, k.colourType == 3 ? plte : "", idat)));
      const std::string message = zo_test::MessageOf([&] {
        const ImageFile im = zohost::ReadImage(path);
        EXPECT_EQ(im.channels, k.channels);
        // Every pixel matches the key: alpha 0 throughout.
        for (size_t i = 0; i < 8; ++i)
          EXPECT_EQ(im.samples[(i * size_t(im.channels) + size_t(im.channels - 1)) * size_t(im.bits / 8)], 0) << i;
      });
      if (f.reason == nullptr) {
        EXPECT_EQ(message, "(no error)");
      } else {
        EXPECT_EQ(message.rfind(path + ": the tRNS (transparency) chunk at byte ", 0), 0u) << message;
        EXPECT_NE(message.find(f.reason), std::string::npos) << message;
      }
    }
  }
  // An image with an alpha channel of its own has no place for a tRNS chunk.
  for (int colourType : {4, 6}) {
    SCOPED_TRACE("colour type " + std::to_string(colourType));
    const std::string path = folder.File("t.png");
    const std::string idat = PngChunk("IDAT", Deflated(RawRows(2, colourType == 4 ? 8 : 16, false)));
    zo_test::WriteBytes(path, Png(4, 2, 8, colourType, false, PngChunk("tRNS", std::string(2, '\0')) + idat));
    EXPECT_EQ(zo_test::MessageOf([&] { zohost::ReadImage(path); }),
              path + ": the tRNS (transparency) chunk at byte 33 is in an image with an alpha channel of its own, "
                     "which cannot have one");
  }
}

// Image data split over many IDAT chunks, the last one short: the chunk walk
// sums them all, so the declared size is not taken for more than the data
// can hold.
TEST(ImageIo, ImageDataSplitOverManyChunksIsRead) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // 64 x 64 grey noise: 4160 bytes of filtered rows, which need at least
  // 4160 / 1032 = 4 bytes of data.
  const std::string rows = RawRows(64, 64, true);
  const std::string data = Deflated(rows);
  struct Case {
    size_t chunkBytes, lastBytes;
  };
  const Case cases[] = {{1000, 1}, {64, 3}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chunkBytes) + "-byte chunks, the last " + std::to_string(c.lastBytes));
    ASSERT_GT(data.size(), c.chunkBytes + c.lastBytes);
    std::string chunks;
    const size_t body = data.size() - c.lastBytes;
    for (size_t at = 0; at < body; at += c.chunkBytes)
      chunks += PngChunk("IDAT", data.substr(at, std::min(c.chunkBytes, body - at)));
    chunks += PngChunk("IDAT", data.substr(body));
    const std::string path = folder.File("split.png");
    zo_test::WriteBytes(path, Png(64, 64, 8, 0, false, chunks));
    ImageFile im;
    EXPECT_EQ(zo_test::MessageOf([&] { im = zohost::ReadImage(path); }), "(no error)");
    EXPECT_TRUE(im.samples == Unfiltered(rows, 64));
  }
}

// The chunk walk reads chunk headers through a 64 KB block from byte 8; a
// header that lies across the block's end (byte 65544) is read whole.
TEST(ImageIo, AChunkHeaderAcrossTheChunkWalksBlockIsRead) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string rows = RawRows(64, 64, true);
  const std::string idat = PngChunk("IDAT", Deflated(rows));
  const size_t blockEnd = 8 + 65536, afterHeader = 8 + 25;
  for (size_t idatAt = blockEnd - 7; idatAt < blockEnd; ++idatAt) {
    SCOPED_TRACE("the IDAT header at byte " + std::to_string(idatAt));
    // An ancillary chunk of our own places the image data's header.
    const std::string path = folder.File("across.png");
    zo_test::WriteBytes(path, Png(64, 64, 8, 0, false, PngChunk("zoPd", std::string(idatAt - afterHeader - 12, 'p')) + idat));
    // Run apart: a header read past the block would read past its memory.
    const int outcome = zo_test::InChildWithin(20, [&] {
      try {
        return zohost::ReadImage(path).samples == Unfiltered(rows, 64) ? 0 : 2;
      } catch (const zohost::ImageIoError&) {
        return 1;
      }
    });
    EXPECT_EQ(outcome, 0) << "-1: died or hung; 1: refused; 2: other samples";
  }
}

// The write-back's digest deals a plane's 64-bit words to four lanes in turn
// and takes what is left over as a tail; a changed sample is seen in each.
TEST(ImageIo, AChangedSampleIsSeenInEveryPartOfTheDigest) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // 16-bit grey, 22 x 1: a plane of 44 bytes, words 0 to 3 (lanes 0 to 3),
  // then a tail of a whole word and 4 bytes.
  struct Case {
    const char* part;
    int sample;  // changed; -1 none
  };
  const Case cases[] = {{"nothing", -1},  {"lane 0", 0},         {"lane 1", 5},        {"lane 2", 10},
                        {"lane 3", 15}, {"the tail's word", 17}, {"the tail's bytes", 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    const std::string in = folder.File("in.png"), out = folder.File("out.png");
    const ImageFile im = Pattern(22, 1, 1, 16);
    zohost::WriteImage(in, im);
    const zohost::DocumentFile read = zohost::ReadDocument(in);
    if (c.sample >= 0) {
      ImageFile changed = im;
      changed.samples[2 * size_t(c.sample)] ^= 1;
      zohost::WriteImage(folder.File("changed.png"), changed);
      zo_test::WriteBytes(in, zo_test::ReadBytes(folder.File("changed.png")));  // in place, as another program would
    }
    const std::string message = zo_test::MessageOf([&] {
      zohost::ReplacementFile file(out);
      zohost::WriteDocumentFile(file, read.document, read.source);
      file.Commit();
    });
    EXPECT_EQ(message, c.sample < 0 ? "(no error)" : in + ": the file changed while the filter ran; its samples cannot be kept");
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define ZO_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZO_TEST_ADDRESS_SANITIZER 1
#endif
#endif

TEST(ImageIo, RunningOutOfMemoryWhileDecodingNamesTheMemory) {
#ifdef ZO_TEST_ADDRESS_SANITIZER
  GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer's shadow memory";
#endif
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // 4000 x 4000 RGB: 48 MB of samples from a file of 50 KB of zeros; the
  // reading process may take 16 MB more than it holds.
  const std::string png = folder.File("zeros.png"), tif = folder.File("zeros.tif");
  zo_test::WriteBytes(png, DeclaringPng(4000, 4000, 8, 2, 3, 4000));
  ImageFile zeros;
  zeros.width = zeros.height = 4000;
  zeros.channels = 3;
  zeros.samples.assign(zeros.SampleCount(), 0);
  zohost::WriteImage(tif, zeros);
  zeros.samples = std::vector<uint8_t>();
  for (const std::string& path : {png, tif}) {
    SCOPED_TRACE(path);
    const int named = zo_test::InChild([&] {
      long pages = 0;
      if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = rlim_t(pages * sysconf(_SC_PAGESIZE) + (16L << 20));
      setrlimit(RLIMIT_AS, &limit);
      try {
        zohost::ReadImage(path);
        return 2;
      } catch (const zohost::ImageIoError& e) {
        const std::string m = e.what();
        return m.find("out of memory while decoding") != std::string::npos && m.find("4000 x 4000") != std::string::npos &&
                       m.find("not a readable") == std::string::npos
                   ? 0
                   : 1;
      } catch (...) {
        return 3;
      }
    });
    EXPECT_EQ(named, 0) << "0: the message names the memory, 1: it blames the file, 2: read, 3: another error";
  }
}

// A TIFF written by libtiff with these tags (0 or -1: not written).
void WriteTaggedTiff(const std::string& path, const ImageFile& im, int orientation, int extraSample,
                     uint32_t rowsPerStrip = 0, const char* mode = "w") {
  TIFF* t = TIFFOpen(path.c_str(), mode);
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(im.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(im.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(im.channels));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(im.bits));
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(im.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(im.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip != 0 ? rowsPerStrip : uint32_t(im.height));
  if (orientation > 0) TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(orientation));
  if (extraSample >= 0) {
    const uint16_t extra[] = {uint16_t(extraSample)};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
  }
  const size_t rowBytes = size_t(im.width) * size_t(im.channels) * size_t(im.bits / 8);
  std::vector<uint8_t> row(rowBytes);
  for (int32_t y = 0; y < im.height; ++y) {
    std::memcpy(row.data(), im.samples.data() + size_t(y) * rowBytes, rowBytes);
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
}

// The Orientation and first ExtraSamples value of a TIFF (0 and -1 when absent).
std::pair<int, int> TiffTags(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return {-9, -9};
  uint16_t orientation = 0, count = 0;
  uint16_t* extra = nullptr;
  std::pair<int, int> tags{0, -1};
  if (TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation)) tags.first = orientation;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &extra) && count >= 1) tags.second = extra[0];
  TIFFClose(t);
  return tags;
}

// The warnings libtiff gives while it opens a TIFF, one a line.
std::string TiffWarnings(const std::string& path) {
  struct Sink {
    static int Warn(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
      char buf[512];
      std::vsnprintf(buf, sizeof buf, fmt, ap);
      *static_cast<std::string*>(user) += std::string(buf) + "\n";
      return 1;
    }
  };
  std::string warnings;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetWarningHandlerExtR(opts, &Sink::Warn, &warnings);
  TIFF* t = TIFFOpenExt(path.c_str(), "r", opts);
  TIFFOpenOptionsFree(opts);
  if (t == nullptr) return "cannot open";
  TIFFClose(t);
  return warnings;
}

TEST(ImageIo, TiffOutputKeepsOrientationAndExtraSamples) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  struct Case {
    int32_t channels, bits;
    int orientation, extraSample;  // as written in the input; 0 / -1 absent
  };
  const Case cases[] = {
      {3, 8, 6, -1}, {3, 8, 8, -1}, {1, 16, 5, -1}, {3, 32, 1, -1},
      {4, 8, 0, 0},  {4, 8, 0, 1},  {4, 8, 0, 2},   {2, 16, 3, 1}, {4, 16, 7, 0}, {2, 8, 6, 2},
      // Alpha that no tag describes (libtiff warns when it reads such a file).
      {4, 8, 0, -1}, {4, 16, 1, -1}, {2, 8, 0, -1}, {2, 32, 6, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits) + " bits, orientation " +
                 std::to_string(c.orientation) + ", extra samples " + std::to_string(c.extraSample));
    const ImageFile im = Pattern(7, 5, c.channels, c.bits);
    WriteTaggedTiff(folder.File("in.tif"), im, c.orientation, c.extraSample);
    const ImageFile read = zohost::ReadImage(folder.File("in.tif"));
    EXPECT_TRUE(read.samples == im.samples);
    zohost::WriteImage(folder.File("out.tif"), read);
    // An alpha the input leaves undescribed is written as unassociated, so
    // that readers take it as the host did, without a warning.
    const bool alpha = c.channels == 2 || c.channels == 4;
    const int extraOut = alpha && c.extraSample < 0 ? 2 : c.extraSample;
    EXPECT_EQ(TiffTags(folder.File("out.tif")), std::make_pair(c.orientation, extraOut));
    EXPECT_EQ(TiffWarnings(folder.File("out.tif")), "");
    EXPECT_TRUE(zohost::ReadImage(folder.File("out.tif")).samples == im.samples);

    // PNG has no such tags: it stores unassociated alpha and the rows as they display.
    std::string why;
    const bool pngKeepsIt = (c.orientation <= 1) && (c.extraSample < 0 || c.extraSample == 2) && c.bits != 32;
    EXPECT_EQ(zohost::CanWriteImage(folder.File("out.png"), read, &why), pngKeepsIt) << why;
    // The TIFF written gives the same answer: its alpha has the meaning the input's was given.
    EXPECT_EQ(zohost::CanWriteImage(folder.File("out.png"), zohost::ReadImage(folder.File("out.tif")), &why), pngKeepsIt)
        << why;
    if (c.orientation > 1 && c.bits != 32) {
      EXPECT_NE(why.find("orientation"), std::string::npos) << why;
    }
    if (!pngKeepsIt) {
      EXPECT_THROW(zohost::WriteImage(folder.File("out.png"), read), zohost::ImageIoError);
    }
  }
}

// A TIFF cut short after it was opened, while its rows are read (another
// program truncating it between the reader's open and its reads, as at the
// first read or the write-back's second): a refusal naming the file, not a
// signal that ends the process.
TEST(ImageIo, ATiffCutShortWhileItsRowsAreReadIsRefused) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.File("in.tif");
  // 16-bit RGB, uncompressed, in strips of 16 rows: 768 KB after the header.
  WriteTaggedTiff(path, zo_test::NoiseImageFile(512, 256, 3, 16, 5), 0, -1, 16);
  const int outcome = zo_test::InChildWithin(20, [&] {
    zohost::TiffReader reader(path, zohost::OpenRegularFile(path));
    if (truncate(path.c_str(), 1000) != 0) return 3;
    zohost::Planes planes;
    try {
      reader.ReadPlanes(planes);
      return 1;
    } catch (const zohost::ImageIoError& e) {
      return std::string(e.what()).rfind(path + ": cannot read row 0", 0) == 0 ? 0 : 2;
    }
  });
  EXPECT_EQ(outcome, 0) << "-1: ended by a signal or hung; 1: read; 2: another message; 3: not cut";
}

TEST(ImageIo, ATiffWhoseStripTableLibtiffMustRepairIsRefused) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const ImageFile im = Pattern(5, 48, 1, 8);
  // Little-endian classic TIFF, 6 strips of 8 rows; the count of one table
  // entry is cut to 2 where 6 are needed.
  struct Case {
    uint16_t tag;
    const char* name;
  };
  const Case cases[] = {{TIFFTAG_STRIPOFFSETS, "StripOffsets"}, {TIFFTAG_STRIPBYTECOUNTS, "StripByteCounts"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File("damaged.tif");
    WriteTaggedTiff(path, im, 0, -1, 8);
    std::string bytes = zo_test::ReadBytes(path);
    ASSERT_EQ(bytes.substr(0, 2), "II");
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t ifd = u32(4);
    bool patched = false;
    for (uint32_t i = 0; i < u16(ifd); ++i) {
      const size_t entry = ifd + 2 + 12 * size_t(i);
      if (u16(entry) != c.tag) continue;
      ASSERT_EQ(u32(entry + 4), 6u);
      bytes[entry + 4] = 2;
      patched = true;
    }
    ASSERT_TRUE(patched);
    zo_test::WriteBytes(path, bytes);
    try {
      zohost::ReadImage(path);
      ADD_FAILURE() << "read";
    } catch (const zohost::ImageIoError& e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

TEST(ImageIo, ABigTiffIsRefusedByName) {
  zo_test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const ImageFile im = Pattern(5, 3, 3, 8);
  struct Case {
    const char* mode;  // libtiff's: 8 for BigTIFF, b for big-endian
    bool big;
  };
  const Case cases[] = {{"w", false}, {"wb", false}, {"w8", true}, {"wb8", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = folder.File("in.tif");
    WriteTaggedTiff(path, im, 0, -1, 0, c.mode);
    const std::string message = zo_test::MessageOf([&] { EXPECT_TRUE(zohost::ReadImage(path).samples == im.samples); });
    EXPECT_EQ(message, c.big ? path + ": a BigTIFF file, which zo-host does not read" : "(no error)");
  }
}

}  // namespace
