// ClusterImageColors: bands, palette file, output kinds, mask rule, resize
// rule, colour spaces, determinism over thread counts, bad input, and the
// palette file's safe replacement.
#include "clustering/cluster_image_colors.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "clustering/cluster_image_colors_testing.h"
#include "platform/ipp/ipp_testing.h"
#include "tests/support/files.h"
#include "tests/support/floats.h"
#include "tests/support/images.h"
#include "tests/support/palette_folder.h"
#include "tests/support/threads.h"

// This program's fsync passes every call on to the C library's and, when
// armed with a signal, raises it on the calling thread right after, as if it
// had landed while the palette's new file was flushed. When armed to note
// them, it also keeps the platform's live blocks at the first flush: what a
// run holds once its clustering passes are done, before it paints.
std::atomic<int> gRaiseAfterFlush{0};
std::atomic<bool> gNoteBlocksAtFlush{false};
std::atomic<long> gBlocksAtFlush{-1};

extern "C" int fsync(int fd) {
  static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  if (gNoteBlocksAtFlush.exchange(false)) gBlocksAtFlush = ippTestLiveBlocks();
  const int result = next(fd);
  if (const int sig = gRaiseAfterFlush.exchange(0)) raise(sig);
  return result;
}

namespace {

using Colour = std::array<float, 3>;
using zo_test::kInf;
using zo_test::kNaN;
using zo_test::SameFloat;
// How the plug-in turns a mask byte into a sample.
const float kByteScale = 1.0f / 255.0f;

// Plane p of pixel (x, y) holds component p mod 3 of colour(x, y).
ZoImage MakeImage(int w, int h, const std::function<Colour(int, int)>& colour, int planes = 3) {
  return zo_test::MakeImage(w, h, planes, [&](int p, int x, int y) { return colour(x, y)[p % 3]; });
}

ZoImage MakeMask(int w, int h, const std::function<float(int, int)>& value) {
  return zo_test::MakeImage(w, h, 1, [&](int, int x, int y) { return value(x, y); });
}

ZoImage NoiseImage(int w, int h, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  ZoImage image(w, h, 3);
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < h; ++y) {
      float* row = image.At(p, 0, y);
      for (int x = 0; x < w; ++x) row[x] = u(gen);
    }
  }
  return image;
}

using zo_test::ReadBytes;
using zo_test::WriteBytes;

// The palette file's lines as numbers; each line must be three "%f," fields.
std::vector<std::array<double, 3>> ParsePalette(const std::string& text) {
  std::vector<std::array<double, 3>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::array<double, 3> v{};
    int used = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%n", &v[0], &v[1], &v[2], &used), 3) << line;
    EXPECT_EQ(used, static_cast<int>(line.size())) << "line " << line;
    lines.push_back(v);
  }
  return lines;
}

void Cluster(ZoImage& image, ZoImage& mask, int mode, int outputMode, int k) {
  PS_Database db{};
  ClusterImageColorsParams params{mode, outputMode, 1, k};
  ClusterImageColors(db, params, image, mask);
}

// The selected pixels are clustered in L*a*b* exactly as if the whole image
// had been converted first: clustering the converted image as it is, then
// converting its bands back, gives the same bits. (Heights that end in a
// part of the row bands the conversion works in, masks that select whole
// rows, parts of rows and nothing of some rows.)
TEST(ClusterImageColorsSelection, LabOfTheSelectionEqualsLabOfTheWholeImage) {
  struct Case {
    int w, h;
  };
  for (const Case& c : {Case{37, 53}, Case{300, 16}, Case{129, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const ZoImage source = NoiseImage(c.w, c.h, 11);
    ZoImage mask = MakeMask(c.w, c.h, [](int x, int y) { return (y % 3 == 0 || (x * 5 + y) % 7 < 3) && y % 4 != 1 ? 1.0f : 0.0f; });
    ZoImage inLab(source);
    Cluster(inLab, mask, kColourSpaceLab, kOutputBands, 5);

    ZoImage converted;
    converted.Convert_RGB_to_LAB(source);
    Cluster(converted, mask, kColourSpaceAsIs, kOutputBands, 5);
    converted.Convert_LAB_To_RGB();
    EXPECT_EQ(zo_test::ImageBits(inLab), zo_test::ImageBits(converted));
  }
}

class ClusterImageColorsTest : public zo_test::PaletteFolderTest {
 protected:
  void SetUp() override {
    PaletteFolderTest::SetUp();
    path_ = PalettePath();
  }
  std::string Palette() const { return ReadBytes(path_); }
  // Files in the folder other than the palette file (left-over temporaries).
  int StrayFiles() const {
    const std::string cmd = "ls -A '" + folder_ + "' | grep -v '^TarvoClusterImageColors.txt$' | wc -l";
    FILE* p = popen(cmd.c_str(), "r");
    int count = -1;
    if (p) {
      if (std::fscanf(p, "%d", &count) != 1) count = -1;
      pclose(p);
    }
    return count;
  }

  std::string path_;
};

TEST_F(ClusterImageColorsTest, PaletteFileHoldsOneExactLinePerCluster) {
  struct Case {
    Colour colour;
    int k;
    std::string expected;
  };
  const Case cases[] = {
      {{0.5f, 0.25f, 1.0f}, 1, "0.500000,0.250000,1.000000,\n"},
      // One colour, two clusters: the second seed falls back to point 0.
      {{0.5f, 0.25f, 1.0f}, 2, "0.500000,0.250000,1.000000,\n0.500000,0.250000,1.000000,\n"},
      // Mode 0 clusters the planes as they are, out-of-range values included.
      {{-0.125f, 2.5f, 0.0f}, 1, "-0.125000,2.500000,0.000000,\n"},
  };
  for (const Case& c : cases) {
    ZoImage image = MakeImage(6, 4, [&](int, int) { return c.colour; });
    ZoImage mask;
    const auto before = zo_test::ImageBits(image);
    Cluster(image, mask, kColourSpaceAsIs, kOutputPaletteFile, c.k);
    EXPECT_EQ(Palette(), c.expected);
    EXPECT_EQ(zo_test::ImageBits(image), before) << "output kind 2 changed the image";
  }
  EXPECT_EQ(StrayFiles(), 0);
}

// Band g ends on column min(roundf(Wout (g + 1) / k), Wout - 1); each band
// is painted in the colour of the file's line g.
TEST_F(ClusterImageColorsTest, BandsFollowTheWorkedExamples) {
  struct Case {
    int width, k;
    std::vector<int> bandOfColumn;
  };
  const Case cases[] = {
      {10, 5, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4}},
      {7, 2, {0, 0, 0, 0, 0, 1, 1}},
      {3, 8, {0, 1, 3}},  // bands 2, 4, 5, 6, 7 have width 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " k " << c.k);
    const int h = 4;
    // Every pixel a different colour, so the clusters differ.
    ZoImage image = MakeImage(c.width, h, [&](int x, int y) {
      return Colour{0.1f * x, 0.2f * y, 0.05f * (x + y)};
    });
    ZoImage mask;
    Cluster(image, mask, kColourSpaceAsIs, kOutputBandsAndFile, c.k);
    const auto palette = ParsePalette(Palette());
    ASSERT_EQ(static_cast<int>(palette.size()), c.k);
    for (int a = 0; a < c.k; ++a) {
      for (int b = a + 1; b < c.k; ++b) ASSERT_NE(palette[a], palette[b]) << "clusters " << a << ", " << b;
    }
    for (int x = 0; x < c.width; ++x) {
      for (int y = 0; y < h; ++y) {
        for (int p = 0; p < 3; ++p) {
          EXPECT_NEAR(*image.At(p, x, y), palette[c.bandOfColumn[x]][p], 5e-7)
              << "column " << x << " row " << y << " plane " << p;
        }
      }
    }
  }
}

// Left half red, right half blue; the mask selects the red half only.
TEST_F(ClusterImageColorsTest, OutputKindsInBothPaths) {
  const Colour red{1, 0, 0}, blue{0, 0, 1};
  const int w = 8, h = 3;
  struct Case {
    bool masked;
    int kind;
  };
  const Case cases[] = {{false, kOutputBands}, {false, kOutputPaletteFile}, {false, kOutputBandsAndFile},
                        {true, kOutputBands},  {true, kOutputPaletteFile},  {true, kOutputBandsAndFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.masked ? "masked" : "whole image") << ", kind " << c.kind);
    WriteBytes(path_, "old\n");
    ZoImage image = MakeImage(w, h, [&](int x, int) { return x < w / 2 ? red : blue; });
    ZoImage mask;
    if (c.masked) mask = MakeMask(w, h, [&](int x, int) { return x < w / 2 ? 1.0f : 0.0f; });
    const auto before = zo_test::ImageBits(image);
    Cluster(image, mask, kColourSpaceAsIs, c.kind, 2);

    // Two clusters of the whole image are red and blue; of the red half, red twice.
    const std::vector<Colour> expectedBands = c.masked ? std::vector<Colour>{red, red} : std::vector<Colour>{};
    if (c.kind == kOutputBands) {
      EXPECT_EQ(Palette(), "old\n") << "kind 1 wrote the file";
    } else {
      const auto palette = ParsePalette(Palette());
      ASSERT_EQ(palette.size(), 2u);
      if (c.masked) {
        for (const auto& line : palette) EXPECT_EQ(line, (std::array<double, 3>{1, 0, 0}));
      } else {
        const bool redFirst = palette[0][0] == 1.0;
        EXPECT_EQ(palette[redFirst ? 0 : 1], (std::array<double, 3>{1, 0, 0}));
        EXPECT_EQ(palette[redFirst ? 1 : 0], (std::array<double, 3>{0, 0, 1}));
      }
    }
    if (c.kind == kOutputPaletteFile) {
      EXPECT_EQ(zo_test::ImageBits(image), before);
      continue;
    }
    // Bands over columns 0-4 and 5-7 (8 * 0.5 = 4 is the first band's last
    // column) in the two cluster colours, red first or second by the draw;
    // in the masked run both are red.
    Colour left, right;
    for (int p = 0; p < 3; ++p) {
      left[p] = *image.At(p, 0, 0);
      right[p] = *image.At(p, w - 1, 0);
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int p = 0; p < 3; ++p) EXPECT_EQ(*image.At(p, x, y), x <= 4 ? left[p] : right[p]) << x << "," << y;
      }
    }
    if (c.masked) {
      EXPECT_EQ(left, red);
      EXPECT_EQ(right, red);
    } else {
      EXPECT_TRUE((left == red && right == blue) || (left == blue && right == red));
    }
  }
}

TEST_F(ClusterImageColorsTest, SameResultOnOneTwoAndEightThreads) {
  zo_test::ScopedThreads threads;
  const ZoImage source = NoiseImage(300, 200, 4);
  ZoImage mask = MakeMask(300, 200, [](int x, int y) { return ((x * 7 + y * 3) % 5) < 3 ? 1.0f : 0.0f; });
  for (int mode : {kColourSpaceAsIs, kColourSpaceLab}) {
    for (bool masked : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (masked ? " masked" : " whole image"));
      std::vector<std::vector<uint32_t>> images;
      std::vector<std::string> files;
      for (int count : {1, 2, 8}) {
        threads.Set(count);
        ZoImage image(source);
        ZoImage none;
        Cluster(image, masked ? mask : none, mode, kOutputBandsAndFile, 6);
        images.push_back(zo_test::ImageBits(image));
        files.push_back(Palette());
      }
      EXPECT_EQ(images[0], images[1]);
      EXPECT_EQ(images[0], images[2]);
      EXPECT_EQ(files[0], files[1]);
      EXPECT_EQ(files[0], files[2]);
    }
  }
}

// Taken: mask strictly above 0.5. A byte of 128 gives about 0.502 and is
// taken; 127, exactly 0.5 and NaN are not. The mask may be larger than the
// image; the part outside is not read.
TEST_F(ClusterImageColorsTest, MaskTakesValuesStrictlyAboveOneHalf) {
  const Colour taken{0.25f, 0.75f, 0.5f};
  const float notTaken[] = {127 * kByteScale, 0.5f, kNaN, 0.0f};
  const int w = 8, h = 4;
  ZoImage image = MakeImage(w, h, [&](int x, int y) {
    return (x + y) % 2 == 0 ? taken : Colour{0.9f, 0.1f * x, 0.1f * y};
  });
  ZoImage mask = MakeMask(w + 2, h + 1, [&](int x, int y) {
    if (x >= w || y >= h) return 1.0f;
    return (x + y) % 2 == 0 ? 128 * kByteScale : notTaken[(x / 2 + y) % 4];
  });
  Cluster(image, mask, kColourSpaceAsIs, kOutputPaletteFile, 1);
  EXPECT_EQ(Palette(), "0.250000,0.750000,0.500000,\n");
}

// Sides above 1500 are cut to 1500 each on its own by Resize; 1500 itself is
// kept. A masked run with a full mask samples exactly the image it is given,
// so it shows which work image the unmasked run sampled.
TEST_F(ClusterImageColorsTest, WholeImageRunResizesSidesAbove1500) {
  struct Case {
    int w, h;
    int workW, workH;
  };
  const Case cases[] = {{1500, 3000, 1500, 1500}, {1501, 1000, 1500, 1000}, {1500, 1500, 1500, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    ZoImage input = NoiseImage(c.w, c.h, 11);
    ZoImage none;
    Cluster(input, none, kColourSpaceAsIs, kOutputPaletteFile, 3);
    const std::string unmasked = Palette();

    ZoImage expectedWork;
    if (c.workW != c.w || c.workH != c.h) {
      expectedWork.Resize(input, c.workW, c.workH);
    } else {
      expectedWork = input;
    }
    ZoImage full = MakeMask(c.workW, c.workH, [](int, int) { return 1.0f; });
    Cluster(expectedWork, full, kColourSpaceAsIs, kOutputPaletteFile, 3);
    EXPECT_EQ(unmasked, Palette());

    if (c.workW != c.w || c.workH != c.h) {
      ZoImage fullInput = MakeMask(c.w, c.h, [](int, int) { return 1.0f; });
      Cluster(input, fullInput, kColourSpaceAsIs, kOutputPaletteFile, 3);
      EXPECT_NE(unmasked, Palette()) << "the whole-image run was not resized";
    }
  }
}

// An image one pixel wide or high and longer than 1500 is reduced along its
// long side alone: its points are the linear interpolation of the single
// column (or row) at 1500 positions, worked out here from the resize's
// sampling rule (position (d + 0.5) * long / 1500 - 0.5, clamped to the ends,
// float weights 1 - f and f, a zero weight taking the other sample as it is).
TEST_F(ClusterImageColorsTest, OnePixelWideOrHighImagesReduceAlongTheLongSide) {
  struct Case {
    int w, h;
  };
  const Case cases[] = {{1, 5000}, {5000, 1}, {1, 1501}, {2000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    ZoImage input = NoiseImage(c.w, c.h, 5);
    ZoImage none;
    Cluster(input, none, kColourSpaceAsIs, kOutputPaletteFile, 4);
    const std::string unmasked = Palette();

    const int length = std::max(c.w, c.h);
    const double scale = static_cast<double>(length) / MAX_NUM_PIXELS_PER_DIM;
    ZoImage expectedWork(c.w == 1 ? 1 : MAX_NUM_PIXELS_PER_DIM, c.h == 1 ? 1 : MAX_NUM_PIXELS_PER_DIM, 3);
    for (int d = 0; d < MAX_NUM_PIXELS_PER_DIM; ++d) {
      const double s = scale * (d + 0.5) - 0.5;
      int i = 0;
      double f = 0.0;
      if (s >= length - 1) {
        i = length - 2;
        f = 1.0;
      } else if (s > 0.0) {
        i = static_cast<int>(std::floor(s));
        f = s - i;
      }
      const float w0 = static_cast<float>(1.0 - f), w1 = static_cast<float>(f);
      for (int p = 0; p < 3; ++p) {
        const float a = c.w == 1 ? *input.At(p, 0, i) : *input.At(p, i, 0);
        const float b = c.w == 1 ? *input.At(p, 0, i + 1) : *input.At(p, i + 1, 0);
        const float v = w1 == 0.0f ? a : w0 == 0.0f ? b : w0 * a + w1 * b;
        *(c.w == 1 ? expectedWork.At(p, 0, d) : expectedWork.At(p, d, 0)) = v;
      }
    }
    ZoImage full = MakeMask(expectedWork.size.width, expectedWork.size.height, [](int, int) { return 1.0f; });
    Cluster(expectedWork, full, kColourSpaceAsIs, kOutputPaletteFile, 4);
    EXPECT_EQ(unmasked, Palette());
    EXPECT_EQ(ParsePalette(unmasked).size(), 4u);

    // The bands cover such an image too: at most 4 colours, none of them the noise.
    Cluster(input, none, kColourSpaceAsIs, kOutputBands, 4);
    for (int p = 0; p < 3; ++p) {
      std::set<float> values;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) values.insert(*input.At(p, x, y));
      EXPECT_LE(values.size(), 4u);
    }
  }
}

// Output kind 2 in L*a*b* or YCbCr leaves the image as it was and writes the
// clusters converted back to RGB.
TEST_F(ClusterImageColorsTest, ConvertedClusteringWritesRgbAndKeepsTheImage) {
  const Colour colour{0.2f, 0.4f, 0.6f};
  struct Case {
    int colorSpace;
    bool masked;
    double tolerance;  // the YCbCr tables are inverse to about 1e-3 only
  };
  const Case cases[] = {{kColourSpaceLab, false, 1e-4},
                        {kColourSpaceLab, true, 1e-4},
                        {kColourSpaceYCbCr, false, 2e-3},
                        {kColourSpaceYCbCr, true, 2e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour space " << c.colorSpace << (c.masked ? " masked" : ""));
    ZoImage image = MakeImage(5, 5, [&](int, int) { return colour; });
    ZoImage mask = MakeMask(5, 5, [](int x, int) { return x < 3 ? 1.0f : 0.0f; });
    const auto before = zo_test::ImageBits(image);
    ClusterImageColorsWrapperParams p{&image, &image, c.masked ? &mask : nullptr, c.masked, c.colorSpace, kOutputPaletteFile, 1};
    ClusterImageColorsWrapper(p);
    EXPECT_EQ(zo_test::ImageBits(image), before);
    const auto palette = ParsePalette(Palette());
    ASSERT_EQ(palette.size(), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(palette[0][i], colour[i], c.tolerance) << "component " << i;
  }
  // The filter's entry clusters in L*a*b* for mode 2.
  ZoImage image = MakeImage(4, 4, [&](int, int) { return colour; });
  ZoImage none;
  Cluster(image, none, kColourSpaceLab, kOutputBands, 1);
  for (int p = 0; p < 3; ++p) EXPECT_NEAR(*image.At(p, 3, 3), colour[p], 1e-4);
}

TEST_F(ClusterImageColorsTest, NaNAndInfinityInTheOutputBecomeNaN) {
  ZoImage image = MakeImage(4, 2, [](int, int) { return Colour{0.5f, 0.5f, 0.5f}; });
  *image.At(0, 0, 0) = kNaN;
  *image.At(1, 1, 0) = kInf;
  ZoImage mask = MakeMask(4, 2, [](int, int y) { return y == 1 ? 1.0f : 0.0f; });
  Cluster(image, mask, kColourSpaceAsIs, kOutputBands, 1);
  EXPECT_TRUE(std::isnan(*image.At(0, 0, 0)));
  EXPECT_TRUE(std::isnan(*image.At(1, 1, 0)));
  EXPECT_EQ(*image.At(0, 1, 0), 0.5f);
  EXPECT_EQ(*image.At(1, 0, 1), 0.5f);
}

// Wide bands (whole groups of four and odd ends at any column): every sample
// becomes sample * 0 + its band's colour, so finite samples take the colour
// exactly and NaN or infinite ones become NaN, on every plane.
TEST_F(ClusterImageColorsTest, WideBandsAreSampleTimesZeroPlusTheColour) {
  const int w = 53, h = 5, k = 3;
  ZoImage image = NoiseImage(w, h, 77);
  // Unusual samples away from column 0, where each band's colour is read.
  *image.At(0, 7, 1) = kNaN;
  *image.At(1, 30, 2) = kInf;
  *image.At(2, 44, 4) = -kInf;
  *image.At(0, 20, 3) = -0.75f;
  *image.At(1, 52, 0) = 3.0f;
  const std::vector<uint32_t> before = zo_test::ImageBits(image);
  ZoImage original = image;
  ZoImage mask;
  Cluster(image, mask, kColourSpaceAsIs, kOutputBands, k);
  // Ends min(roundf(53 * (g + 1) / 3), 52): 18, 35, 52.
  const int firstColumn[k] = {0, 19, 36};
  for (int p = 0; p < 3; ++p) {
    for (int x = 0; x < w; ++x) {
      const int band = x <= 18 ? 0 : x <= 35 ? 1 : 2;
      const float colour = *image.At(p, firstColumn[band], 0);
      for (int y = 0; y < h; ++y) {
        const float expected = *original.At(p, x, y) * 0.0f + colour;
        EXPECT_TRUE(SameFloat(*image.At(p, x, y), expected))
            << "plane " << p << " column " << x << " row " << y << ": " << *image.At(p, x, y) << " expected "
            << expected;
      }
    }
  }
  EXPECT_NE(zo_test::ImageBits(image), before);
}

// The masked path packs the selected pixels row by row: whole selected rows,
// partly selected rows and empty rows give the same clusters as an image made
// of just those pixels in that order.
TEST_F(ClusterImageColorsTest, MaskedPointsAreTheSelectedPixelsInRowOrder) {
  const int w = 37, h = 9;
  ZoImage image = NoiseImage(w, h, 3);
  auto selected = [](int x, int y) { return y == 0 || y == 5 || (y % 3 == 1 && x % 4 != 2) || (y == 8 && x > 30); };
  ZoImage mask = MakeMask(w, h, [&](int x, int y) { return selected(x, y) ? 1.0f : 0.0f; });
  std::vector<Colour> picked;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (selected(x, y)) picked.push_back(Colour{*image.At(0, x, y), *image.At(1, x, y), *image.At(2, x, y)});
  ZoImage row = MakeImage(static_cast<int>(picked.size()), 1, [&](int x, int) { return picked[static_cast<size_t>(x)]; });
  for (int mode : {kColourSpaceAsIs, kColourSpaceLab}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    ZoImage masked = image;
    Cluster(masked, mask, mode, kOutputPaletteFile, 4);
    const std::string fromMask = Palette();
    ZoImage none;
    ZoImage packed = row;
    Cluster(packed, none, mode, kOutputPaletteFile, 4);
    EXPECT_EQ(fromMask, Palette());
  }
}

// The entry that takes the mask over gives the same bands and palette as the
// one that leaves it with the caller, and leaves the mask handed to it empty:
// a mask of its own, a plane view of a larger image (whose samples stay) and
// no mask at all.
TEST_F(ClusterImageColorsTest, AHandedOverMaskGivesTheSameResultAndIsLeftEmpty) {
  const int w = 41, h = 23;
  const ZoImage source = NoiseImage(w, h, 8);
  auto selected = [](int x, int y) { return (x * 3 + y * 5) % 7 < 4 || y == 2 ? 1.0f : 0.0f; };
  ZoImage holder = zo_test::MakeImage(w + 3, h + 2, 2, [&](int p, int x, int y) { return p == 1 ? selected(x, y) : 0.25f; });
  const auto holderBefore = zo_test::ImageBits(holder);
  enum Kind { kOwnMask, kPlaneView, kNoMask };
  for (int mode : {kColourSpaceAsIs, kColourSpaceLab}) {
    for (Kind kind : {kOwnMask, kPlaneView, kNoMask}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", mask kind " << kind);
      auto makeMask = [&]() {
        if (kind == kOwnMask) return MakeMask(w, h, selected);
        if (kind == kPlaneView) return holder.Plane(1);
        return ZoImage();
      };
      ZoImage kept = makeMask();
      ZoImage keptImage(source);
      Cluster(keptImage, kept, mode, kOutputBandsAndFile, 5);
      const std::string keptPalette = Palette();

      ZoImage handed = makeMask();
      ZoImage handedImage(source);
      PS_Database db{};
      ClusterImageColorsParams params{mode, kOutputBandsAndFile, 1, 5};
      ClusterImageColors(db, params, handedImage, std::move(handed));
      EXPECT_EQ(zo_test::ImageBits(handedImage), zo_test::ImageBits(keptImage));
      EXPECT_EQ(Palette(), keptPalette);
      EXPECT_EQ(handed.planeCount, 0);
      EXPECT_EQ(handed.planes, nullptr);
    }
  }
  EXPECT_EQ(zo_test::ImageBits(holder), holderBefore);
}

// A mask handed over is no longer held once its points are packed: while the
// run flushes its palette file (after the clustering passes) one block fewer
// is alive than in the same run whose caller keeps its mask.
TEST_F(ClusterImageColorsTest, AHandedOverMaskIsNotHeldThroughTheClustering) {
  const int w = 41, h = 23;
  const ZoImage source = NoiseImage(w, h, 8);
  auto selected = [](int x, int y) { return (x * 3 + y * 5) % 7 < 4 ? 1.0f : 0.0f; };
  for (int mode : {kColourSpaceAsIs, kColourSpaceLab}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    auto blocksAtFlush = [&](bool handOver) {
      ZoImage image(source);
      ZoImage mask = MakeMask(w, h, selected);
      gBlocksAtFlush = -1;
      gNoteBlocksAtFlush = true;
      if (handOver) {
        PS_Database db{};
        ClusterImageColorsParams params{mode, kOutputBandsAndFile, 1, 5};
        ClusterImageColors(db, params, image, std::move(mask));
      } else {
        Cluster(image, mask, mode, kOutputBandsAndFile, 5);
      }
      gNoteBlocksAtFlush = false;
      return gBlocksAtFlush.load();
    };
    const long kept = blocksAtFlush(false);
    ASSERT_GT(kept, 0) << "no flush seen";
    EXPECT_EQ(blocksAtFlush(true), kept - 1);
  }
}

TEST_F(ClusterImageColorsTest, BadInputIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* name;
    int mode, kind, k;
    int planes;        // of the input
    int maskW, maskH;  // 0: no mask
    float maskValue;
  };
  const Case cases[] = {
      {"mode -1", -1, kOutputBands, 2, 3, 0, 0, 0},
      {"mode 3", kColourSpaceYCbCr, kOutputBands, 2, 3, 0, 0, 0},
      {"kind 0", kColourSpaceAsIs, 0, 2, 3, 0, 0, 0},
      {"kind 4", kColourSpaceAsIs, 4, 2, 3, 0, 0, 0},
      {"k 0", kColourSpaceAsIs, kOutputBandsAndFile, 0, 3, 0, 0, 0},
      {"k -3", kColourSpaceLab, kOutputBands, -3, 3, 0, 0, 0},
      {"k 257", kColourSpaceAsIs, kOutputBandsAndFile, 257, 3, 0, 0, 0},
      {"k 2^28", kColourSpaceAsIs, kOutputBands, 1 << 28, 3, 6, 4, 1.0f},
      {"two planes", kColourSpaceAsIs, kOutputBandsAndFile, 2, 2, 0, 0, 0},
      {"mask narrower", 0, 3, 2, 3, 5, 4, 1.0f},
      {"mask shorter", 0, 3, 2, 3, 6, 3, 1.0f},
      {"empty selection", 0, 3, 2, 3, 6, 4, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path_, "old\n");
    ZoImage image = MakeImage(6, 4, [](int x, int y) { return Colour{0.1f * x, 0.2f * y, 0.3f}; }, c.planes);
    ZoImage mask;
    if (c.maskW > 0) mask = MakeMask(c.maskW, c.maskH, [&](int, int) { return c.maskValue; });
    const auto before = zo_test::ImageBits(image);
    EXPECT_THROW(Cluster(image, mask, c.mode, c.kind, c.k), std::invalid_argument);
    EXPECT_EQ(zo_test::ImageBits(image), before);
    EXPECT_EQ(Palette(), "old\n");
  }

  ZoImage image = NoiseImage(4, 4, 1);
  ZoImage fourPlanes(4, 4, 4);
  const auto before = zo_test::ImageBits(image);
  ClusterImageColorsWrapperParams noMask{&image, &image, nullptr, true, kColourSpaceAsIs, kOutputBands, 2};
  EXPECT_THROW(ClusterImageColorsWrapper(noMask), std::invalid_argument);
  ClusterImageColorsWrapperParams wideOutput{&image, &fourPlanes, nullptr, false, kColourSpaceAsIs, kOutputBands, 2};
  EXPECT_THROW(ClusterImageColorsWrapper(wideOutput), std::invalid_argument);
  EXPECT_EQ(zo_test::ImageBits(image), before);
}

TEST_F(ClusterImageColorsTest, PlantedSymlinkIsReplacedNotFollowed) {
  const std::string victim = folder_ + "/victim";
  WriteBytes(victim, "keep\n");
  ASSERT_EQ(symlink(victim.c_str(), path_.c_str()), 0);
  ZoImage image = MakeImage(3, 3, [](int, int) { return Colour{0.5f, 0.25f, 1.0f}; });
  ZoImage none;
  Cluster(image, none, kColourSpaceAsIs, kOutputPaletteFile, 1);
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadBytes(victim), "keep\n");
  EXPECT_EQ(Palette(), "0.500000,0.250000,1.000000,\n");
}

TEST_F(ClusterImageColorsTest, UnwritablePaletteFileIsAnErrorAndLeavesTheImage) {
  // A folder that does not exist, a "folder" that is a file, and a directory
  // standing at the palette file's name.
  WriteBytes(folder_ + "/plain", "x");
  const std::string folders[] = {folder_ + "/missing/deeper", folder_ + "/plain", folder_};
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    ClusterImageColorsSetPaletteFolderForTesting(folder.c_str());
    for (int kind : {kOutputPaletteFile, kOutputBandsAndFile}) {
      ZoImage image = NoiseImage(6, 5, 3);
      ZoImage none;
      const auto before = zo_test::ImageBits(image);
      try {
        Cluster(image, none, kColourSpaceAsIs, kind, 2);
        ADD_FAILURE() << "no error for kind " << kind;
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("TarvoClusterImageColors.txt"), std::string::npos) << e.what();
      }
      EXPECT_EQ(zo_test::ImageBits(image), before);
    }
  }
  // No temporary file was left beside the palette name.
  EXPECT_EQ(StrayFiles(), 1);  // "plain"
}

// A signal that lands while the palette's new file is written waits until the
// file is removed: the shared folder never keeps one, whatever the signal does
// to the process. The file-size limit stops the write part-way and raises
// SIGXFSZ at that very moment.
TEST_F(ClusterImageColorsTest, ASignalDuringTheWriteLeavesNoNewFile) {
  constexpr int kEnded = 99;  // the exit status of a process the signal ended
  struct Case {
    const char* name;
    void (*onLimit)(int);  // SIGXFSZ's handler
    int outcome;           // of the child: kEnded, or 0 for a reported failure
  };
  const Case cases[] = {
      {"SIGTERM sent meanwhile", [](int) { kill(getpid(), SIGTERM); }, kEnded},
      {"SIGXFSZ that ends the process", [](int) { _exit(kEnded); }, kEnded},
      {"SIGXFSZ ignored", SIG_IGN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path_, "old\n");
    const int outcome = zo_test::InChild(
        [&] {
          signal(SIGTERM, [](int) { _exit(kEnded); });
          signal(SIGXFSZ, c.onLimit);
          ZoImage image = MakeImage(3, 3, [](int, int) { return Colour{0.5f, 0.25f, 1.0f}; });
          ZoImage none;
          try {
            Cluster(image, none, kColourSpaceAsIs, kOutputPaletteFile, 1);
          } catch (const std::runtime_error& e) {
            return std::string(e.what()).find(std::strerror(EFBIG)) != std::string::npos ? 0 : 1;
          }
          return 2;
        },
        8);  // the palette line takes 28 bytes
    EXPECT_EQ(outcome, c.outcome) << "0: refused naming the cause, 1: refused without it, 2: no error";
    EXPECT_EQ(Palette(), "old\n");
    EXPECT_EQ(StrayFiles(), 0);
  }
}

// Every signal that would end the process waits while the new file exists,
// hang-up, quit and the user's own as well as termination: the process ends
// once the new palette is in place, whole, and no new file is left.
TEST_F(ClusterImageColorsTest, AnySignalDuringTheWriteWaitsForThePaletteInPlace) {
  constexpr int kEnded = 99;  // the exit status of a process the signal ended
  ZoImage image = MakeImage(3, 3, [](int, int) { return Colour{0.5f, 0.25f, 1.0f}; });
  ZoImage none;
  Cluster(image, none, kColourSpaceAsIs, kOutputPaletteFile, 1);
  const std::string newPalette = Palette();
  for (int sig : {SIGHUP, SIGQUIT, SIGUSR1, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    WriteBytes(path_, "old\n");
    const int outcome = zo_test::InChild([&] {
      signal(sig, [](int) { _exit(kEnded); });
      gRaiseAfterFlush = sig;
      Cluster(image, none, kColourSpaceAsIs, kOutputPaletteFile, 1);
      return 0;
    });
    EXPECT_EQ(outcome, kEnded) << "0: the signal was lost";
    EXPECT_EQ(Palette(), newPalette);
    EXPECT_EQ(StrayFiles(), 0);
  }
}

// The report names the palette file a run put in place, so a host can tell
// it from one another process has put there since.
TEST_F(ClusterImageColorsTest, TheReportNamesThePlacedPaletteFile) {
  PaletteFileReport before{};
  ZoPaletteFileReport(&before);
  ZoImage image = MakeImage(3, 3, [](int, int) { return Colour{0.5f, 0.25f, 1.0f}; });
  ZoImage none;
  Cluster(image, none, kColourSpaceAsIs, kOutputBands, 1);
  PaletteFileReport report{};
  ZoPaletteFileReport(&report);
  EXPECT_EQ(report.placed, before.placed) << "bands only write no palette";

  for (uint64_t run = 1; run <= 2; ++run) {
    Cluster(image, none, kColourSpaceAsIs, kOutputBandsAndFile, 1);
    ZoPaletteFileReport(&report);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(report.placed, before.placed + run);
    EXPECT_EQ(report.device, uint64_t(st.st_dev));
    EXPECT_EQ(report.inode, uint64_t(st.st_ino));
  }
}

// Every image block made in a run is released when a later one fails.
TEST_F(ClusterImageColorsTest, AllocationFailureReleasesEverything) {
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "whole image");
    bool completed = false;
    int failures = 0;
    for (long failAt = 1; failAt < 20 && !completed; ++failAt) {
      ZoImage image = NoiseImage(20, 10, 5);
      ZoImage mask = masked ? MakeMask(20, 10, [](int x, int) { return x % 2 ? 1.0f : 0.0f; }) : ZoImage();
      const auto before = zo_test::ImageBits(image);
      const long live = ippTestLiveBlocks();
      ippTestFailAllocation(failAt);
      try {
        Cluster(image, mask, kColourSpaceLab, kOutputBandsAndFile, 3);
        completed = true;
      } catch (const NO_MEMORY_ERROR&) {
        ++failures;
        EXPECT_EQ(ippTestLiveBlocks(), live) << "failing allocation " << failAt;
        EXPECT_EQ(zo_test::ImageBits(image), before) << "failing allocation " << failAt;
      }
      ippTestFailAllocation(0);
    }
    EXPECT_TRUE(completed);
    EXPECT_GE(failures, 2) << "the run should allocate a work image and the palette";
  }
}

}  // namespace
