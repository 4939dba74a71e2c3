// Colour members of ZoImage: Color_Twist, ColorToGraySSE, ConvertRgbToLSSE,
// Convert_RGB_to_LAB and Convert_LAB_To_RGB, against double-precision
// evaluations of their formulas and the worked values of white, grey, red and
// black.
#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Triple = std::array<double, 3>;

// ---- double-precision references ------------------------------------------------------

double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

// Linear RGB to XYZ through the matrix, X and Z divided by the white point (Y's is 1), then L from
// the cube root above 0.008856 or 903.3Y below. White: Y = 0.212671 + 0.71516 + 0.072169 = 1, so L
// = 116 - 16 = 100.
Triple RgbToLabReference(Triple c) {
  const double R = c[0], G = c[1], B = c[2];
  const double X = 0.412453 * R + 0.35758 * G + 0.180423 * B;
  const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
  const double Z = 0.019334 * R + 0.119193 * G + 0.950227 * B;
  const double L = Y > 0.008856 ? 116.0 * std::cbrt(Y) - 16.0 : 903.3 * Y;
  return {L, 500.0 * (LabF(X / 0.950456) - LabF(Y)), 200.0 * (LabF(Y) - LabF(Z / 1.0887539))};
}

// Inverts with plain cubes and no linear segment, then the inverse matrix. Black: L = 0 gives fy =
// fx = fz = 16/116, cubes of 0.002624, and each inverse row maps that white-scaled grey back to
// about 0.002624, which is why black does not return as 0.
Triple LabToRgbReference(Triple lab) {
  const double fy = (lab[0] + 16.0) / 116.0;
  const double fx = fy + lab[1] / 500.0;
  const double fz = fy - lab[2] / 200.0;
  const double X = 0.950456 * fx * fx * fx, Y = fy * fy * fy, Z = 1.0887539 * fz * fz * fz;
  return {3.240479 * X - 1.53715 * Y - 0.498535 * Z, -0.969256 * X + 1.875991 * Y + 0.041556 * Z,
          0.055648 * X - 0.204043 * Y + 1.057311 * Z};
}

// L*/100 of sRGB-encoded values, D50 luminance row.
double LightnessReference(Triple c) {
  double lin[3];
  for (int k = 0; k < 3; ++k)
    lin[k] = c[k] < 0.04045 ? c[k] / 12.92 : std::pow((c[k] + 0.055) / 1.055, 2.4);
  // The row sums to 1, so a grey's Y is its linear value. Grey 0.5: ((0.5 + 0.055)/1.055)^2.4 =
  // 0.214, cube root 0.598, L = 116 x 0.598 - 16 = 53.4, returned as 0.534.
  const double Y = 0.2225045 * lin[0] + 0.7168786 * lin[1] + 0.0606169 * lin[2];
  const double L = Y > 0.008856 ? 116.0 * std::cbrt(Y) - 16.0 : 903.3 * Y;
  return L / 100.0;
}

// ---- image helpers -----------------------------------------------------------------------------

// One pixel per colour, in a row of `width` pixels (the last row may be short;
// its remaining pixels repeat the last colour).
ZoImage ImageOfColours(const std::vector<Triple>& colours, int width, int planes = 3) {
  const int n = static_cast<int>(colours.size());
  // Rows round up: 3 colours at width 2 make 2 rows, and the fourth pixel repeats the third
  // colour. Only planes 0 to 2 are written; further planes are left as allocated.
  const int height = (n + width - 1) / width;
  ZoImage img(width, height, planes);
  for (int i = 0; i < width * height; ++i) {
    const Triple& c = colours[i < n ? i : n - 1];
    for (int k = 0; k < 3; ++k) *img.At(k, i % width, i / width) = static_cast<float>(c[k]);
  }
  return img;
}

// The i-th pixel in the same row-major order ImageOfColours fills, so colours[i] and PixelAt(img,
// i) pair up.
Triple PixelAt(const ZoImage& img, int i) {
  const int w = img.size.width;
  return {*img.At(0, i % w, i / w), *img.At(1, i % w, i / w), *img.At(2, i % w, i / w)};
}

void FillPlane(ZoImage& img, int plane, float value) {
  for (int y = 0; y < img.size.height; ++y)
    for (int x = 0; x < img.size.width; ++x) *img.At(plane, x, y) = value;
}

void FillRandom(ZoImage& img, int plane, std::mt19937& rng, float lo, float hi) {
  std::uniform_real_distribution<float> dist(lo, hi);
  for (int y = 0; y < img.size.height; ++y)
    for (int x = 0; x < img.size.width; ++x) *img.At(plane, x, y) = dist(rng);
}

// steps^3 colours with channels at k/(steps - 1): RgbGrid(11) gives 1331 colours at 0, 0.1, ...,
// 1. steps must be at least 2.
std::vector<Triple> RgbGrid(int steps) {
  std::vector<Triple> grid;
  for (int r = 0; r < steps; ++r)
    for (int g = 0; g < steps; ++g)
      for (int b = 0; b < steps; ++b)
        grid.push_back({r / double(steps - 1), g / double(steps - 1), b / double(steps - 1)});
  return grid;
}

// ---- RGB <-> L*a*b* --------------------------------------------------------------------------

TEST(ConvertRgbToLab, WorkedColours) {
  struct Case {
    const char* name;
    Triple rgb;
    Triple lab;
    double tolerance;
  };
  // Mid grey: Y = 0.5, cube root 0.7937, L = 116 x 0.7937 - 16 = 76.07, with a and b 0 since X/Xn,
  // Y and Z/Zn are all 0.5. Black takes the linear branch, exactly 0, hence the tighter tolerance.
  const Case cases[] = {
      {"white", {1, 1, 1}, {100, 0, 0}, 1e-2},
      {"mid grey", {0.5, 0.5, 0.5}, {76.07, 0, 0}, 1e-2},
      {"red", {1, 0, 0}, {53.24, 80.09, 67.20}, 1e-2},
      {"black", {0, 0, 0}, {0, 0, 0}, 1e-4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoImage img = ImageOfColours({c.rgb}, 1);
    img.Convert_RGB_to_LAB();
    const Triple got = PixelAt(img, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.lab[k], c.tolerance) << "channel " << k;
  }
}

TEST(ConvertRgbToLab, MatchesDoublePrecisionFormulasOverAGrid) {
  std::vector<Triple> colours = RgbGrid(11);
  // dark colours on both sides of the linear segment of f
  for (double v : {0.001, 0.005, 0.008, 0.0089, 0.009, 0.02}) colours.push_back({v, v * 0.5, v * 2});
  // 1331 grid colours plus 6 dark ones are 1337 pixels; at width 37 that is 37 rows with a short
  // last row.
  ZoImage src = ImageOfColours(colours, 37);
  ZoImage lab;
  lab.Convert_RGB_to_LAB(src);
  ASSERT_EQ(lab.planeCount, 3);
  for (int i = 0; i < static_cast<int>(colours.size()); ++i) {
    const Triple expected = RgbToLabReference(colours[i]);
    const Triple got = PixelAt(lab, i);
    for (int k = 0; k < 3; ++k)
      ASSERT_NEAR(got[k], expected[k], 2e-3) << "rgb " << colours[i][0] << "," << colours[i][1] << ","
                                              << colours[i][2] << " channel " << k;
  }
}

TEST(ConvertLabToRgb, MatchesDoublePrecisionFormulasAndDoesNotClamp) {
  std::vector<Triple> labs;
  // 6 x 5 x 4 = 120 L*a*b* triples, including a and b far outside what RGB in [0, 1] can produce.
  for (double L : {0.0, 5.0, 30.0, 50.0, 75.0, 100.0})
    for (double a : {-80.0, -20.0, 0.0, 40.0, 100.0})
      for (double b : {-100.0, -10.0, 0.0, 60.0}) labs.push_back({L, a, b});
  // Width 16 gives 8 rows of 128 pixels; the last 8 repeat the final triple.
  ZoImage src = ImageOfColours(labs, 16);
  ZoImage rgb;
  rgb.Convert_LAB_To_RGB(src);
  for (int i = 0; i < static_cast<int>(labs.size()); ++i) {
    const Triple expected = LabToRgbReference(labs[i]);
    const Triple got = PixelAt(rgb, i);
    // Tolerance relative to the expected size once it passes 1, as out-of-range channels can be
    // large.
    for (int k = 0; k < 3; ++k)
      ASSERT_NEAR(got[k], expected[k], 1e-4 * std::max(1.0, std::fabs(expected[k])))
          << "lab " << labs[i][0] << "," << labs[i][1] << "," << labs[i][2] << " channel " << k;
  }
  // L 50, a 100, b 0 lies outside the RGB cube: red above 1 and green below 0 come back as they
  // are, not clamped.
  ZoImage outside = ImageOfColours({{50, 100, 0}}, 1);
  outside.Convert_LAB_To_RGB();
  EXPECT_GT(*outside.At(0, 0, 0), 1.0f);
  EXPECT_LT(*outside.At(1, 0, 0), 0.0f);
}

TEST(ConvertLabToRgb, RoundTripKeepsAllButDarkColours) {
  // Black comes back as the cube of 16/116 through the inverse matrix.
  ZoImage black = ImageOfColours({{0, 0, 0}}, 1);
  black.Convert_RGB_to_LAB();
  black.Convert_LAB_To_RGB();
  // 0.002624 = (16/116)^3, as traced in LabToRgbReference.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(*black.At(k, 0, 0), 0.002624, 2e-6) << "channel " << k;

  // Keeps only grid colours whose X/Xn, Y and Z/Zn all exceed 0.01, above the 0.008856 break,
  // where the forward linear segment and the plain inverse cubes do not disagree.
  std::vector<Triple> colours;
  for (const Triple& c : RgbGrid(6)) {
    const double Y = 0.212671 * c[0] + 0.71516 * c[1] + 0.072169 * c[2];
    const double X = (0.412453 * c[0] + 0.35758 * c[1] + 0.180423 * c[2]) / 0.950456;
    const double Z = (0.019334 * c[0] + 0.119193 * c[1] + 0.950227 * c[2]) / 1.0887539;
    if (Y > 0.01 && X > 0.01 && Z > 0.01) colours.push_back(c);
  }
  // Of RgbGrid(6)'s 216 colours more than 100 must pass the filter, so the round trip is checked
  // on a real share of the grid.
  ASSERT_GT(colours.size(), 100u);
  ZoImage img = ImageOfColours(colours, 20);
  img.Convert_RGB_to_LAB();
  img.Convert_LAB_To_RGB();
  for (int i = 0; i < static_cast<int>(colours.size()); ++i) {
    const Triple got = PixelAt(img, i);
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], colours[i][k], 2e-4) << "colour " << i << " channel " << k;
  }
}

TEST(ConvertLab, SourceAndInPlaceFormsAgreeAndLeaveOtherPlanes) {
  std::mt19937 rng(3);
  // Four planes: plane 3 is filled with 7 to show the conversion touches only planes 0 to 2.
  ZoImage src(13, 5, 4);
  for (int k = 0; k < 3; ++k) FillRandom(src, k, rng, 0.1f, 1.0f);  // no dark colours: they come back changed
  FillPlane(src, 3, 7.0f);

  ZoImage fromSource;
  fromSource.Convert_RGB_to_LAB(src);
  EXPECT_EQ(fromSource.planeCount, 4);  // allocated like the source

  ZoImage inPlace(13, 5, 4);
  // Copies src's samples in, so src keeps its RGB values for the final comparison.
  inPlace = src;
  inPlace.Convert_RGB_to_LAB();
  // Source and in-place forms must agree bit for bit on planes 0 to 2.
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(*fromSource.At(k, x, y), *inPlace.At(k, x, y));
  EXPECT_EQ(*inPlace.At(3, 12, 4), 7.0f);

  // into a non-empty target whose fourth plane must survive
  ZoImage back(13, 5, 4);
  FillPlane(back, 3, -1.0f);
  // Converting into a target that already has planes keeps its fourth plane at -1 and returns RGB
  // within 1e-3 of the start.
  back.Convert_LAB_To_RGB(inPlace);
  EXPECT_EQ(*back.At(3, 6, 2), -1.0f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(*back.At(k, 6, 2), *src.At(k, 6, 2), 1e-3);
}

TEST(ConvertLab, InPlaceOnEmptyImageThrowsNoMemory) {
  ZoImage empty;
  // Without planes the in-place forms throw NO_MEMORY_ERROR and leave the image as it was.
  EXPECT_THROW(empty.Convert_RGB_to_LAB(), NO_MEMORY_ERROR);
  EXPECT_THROW(empty.Convert_LAB_To_RGB(), NO_MEMORY_ERROR);
  EXPECT_EQ(empty.planeCount, 0);
}

TEST(ConvertLab, RefusesImagesWithoutThreePlanes) {
  ZoImage two(4, 4, 2);
  ZoImage target;
  // A two-plane source is refused and the empty target is not allocated.
  EXPECT_THROW(target.Convert_RGB_to_LAB(two), std::invalid_argument);
  EXPECT_EQ(target.planeCount, 0);
  EXPECT_THROW(two.Convert_LAB_To_RGB(), std::invalid_argument);

  ZoImage three(4, 4, 3);
  ZoImage twoTarget(4, 4, 2);
  // A two-plane target is refused even with a good source.
  EXPECT_THROW(twoTarget.Convert_RGB_to_LAB(three), std::invalid_argument);
  ZoImage larger(5, 4, 3);
  EXPECT_THROW(larger.Convert_RGB_to_LAB(three), std::invalid_argument);  // source does not cover it
}

TEST(ConvertLab, FailedWorkBufferThrowsAndReleasesEverything) {
  const long live = ippTestLiveBlocks();
  {
    ZoImage img = ImageOfColours({{0.2, 0.4, 0.6}, {1, 0, 0}}, 2);
    // Failing the next allocation, the work buffer, throws before any sample changes: plane 2
    // still holds 0.6.
    ippTestFailAllocation(1);
    EXPECT_THROW(img.Convert_RGB_to_LAB(), NO_MEMORY_ERROR);
    ippTestFailAllocation(0);
    EXPECT_FLOAT_EQ(*img.At(2, 0, 0), 0.6f);  // nothing converted

    for (int n = 1; n <= 2; ++n) {  // the work buffer, then the target
      SCOPED_TRACE(n);
      ZoImage target;
      ippTestFailAllocation(n);
      EXPECT_THROW(target.Convert_LAB_To_RGB(img), NO_MEMORY_ERROR);
      ippTestFailAllocation(0);
      // Whichever allocation fails, the target is left empty.
      EXPECT_EQ(target.planeCount, 0);
    }
  }
  // No block is left behind by any of the failed conversions.
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

// ---- L* ------------------------------------------------------------------------------------

TEST(ConvertRgbToL, GreysAndAGridAgainstTheSrgbFormula) {
  struct Case {
    double grey, expected;
  };
  // Grey 0.5 gives 0.5339 as traced in LightnessReference; white gives 1 and black 0.
  for (const Case c : {Case{0.5, 0.5339}, Case{1.0, 1.0}, Case{0.0, 0.0}}) {
    ZoImage src = ImageOfColours({{c.grey, c.grey, c.grey}}, 1);
    ZoImage l;
    l.ConvertRgbToLSSE(src);
    ASSERT_EQ(l.planeCount, 1);
    EXPECT_NEAR(*l.At(0, 0, 0), c.expected, 1e-4) << "grey " << c.grey;
  }

  std::vector<Triple> colours = RgbGrid(9);
  // 0.04045 takes the power branch, since the test is strictly below; 0.04 takes the 12.92 one.
  colours.push_back({0.04045, 0.04, 0.05});  // on and around the sRGB threshold
  // 730 colours at width 23 fill 32 rows, the last short.
  ZoImage src = ImageOfColours(colours, 23);
  ZoImage l;
  l.ConvertRgbToLSSE(src);
  for (int i = 0; i < static_cast<int>(colours.size()); ++i)
    ASSERT_NEAR(*l.At(0, i % 23, i / 23), LightnessReference(colours[i]), 2e-5) << "colour " << i;
}

TEST(ConvertRgbToL, ThreePlaneTargetKeepsPlanesOneAndTwo) {
  ZoImage src = ImageOfColours({{0.5, 0.5, 0.5}, {1, 1, 1}, {0, 0, 0}}, 3);
  ZoImage target(3, 1, 3);
  FillPlane(target, 1, 11.0f);
  FillPlane(target, 2, 22.0f);
  // L goes into plane 0 of the existing three-plane target; planes 1 and 2 keep their 11s and 22s.
  target.ConvertRgbToLSSE(src);
  EXPECT_NEAR(*target.At(0, 0, 0), 0.5339, 1e-4);
  EXPECT_NEAR(*target.At(0, 1, 0), 1.0, 1e-5);
  EXPECT_NEAR(*target.At(0, 2, 0), 0.0, 1e-7);
  EXPECT_EQ(*target.At(1, 1, 0), 11.0f);
  EXPECT_EQ(*target.At(2, 2, 0), 22.0f);
}

// ---- grey ------------------------------------------------------------------------------------

TEST(ColorToGray, BothFormsGiveTheWeightedSum) {
  ZoImage red = ImageOfColours({{1, 0, 0}}, 1);
  ZoImage big(9, 7, 3);
  // All red: the grey is 1 x 0.299 plus zeros, exactly 0.299 in float, so equality is exact.
  for (int k = 0; k < 3; ++k) FillPlane(big, k, k == 0 ? 1.0f : 0.0f);
  ZoImage g1;
  g1.ColorToGraySSE(big, 0.299f, 0.587f, 0.114f);
  ASSERT_EQ(g1.planeCount, 1);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(*g1.At(0, x, y), 0.299f);

  std::mt19937 rng(11);
  ZoImage src(13, 6, 4);
  // Plane 3 is filled as well and must have no effect; samples run from -1 to 2.
  for (int k = 0; k < 4; ++k) FillRandom(src, k, rng, -1.0f, 2.0f);
  // A negative weight is allowed; the array form must equal the three-value form bit for bit.
  float w[3] = {0.2f, -0.7f, 1.3f};
  ZoImage byValues, byPointer;
  byValues.ColorToGraySSE(src, w[0], w[1], w[2]);
  byPointer.ColorToGraySSE(src, w);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 13; ++x) {
      const double expected = double(w[0]) * *src.At(0, x, y) + double(w[1]) * *src.At(1, x, y) +
                              double(w[2]) * *src.At(2, x, y);
      ASSERT_NEAR(*byValues.At(0, x, y), expected, 1e-5) << x << "," << y;
      ASSERT_EQ(*byValues.At(0, x, y), *byPointer.At(0, x, y));
    }
}

// The kernels store whole groups of 4 samples; a view target must still get
// exactly its own samples, and a view source with another row step must be
// read through its own step.
TEST(ColorToGray, ViewsAreReadAndWrittenWithinTheirRegion) {
  std::mt19937 rng(5);
  ZoImage wideSrc(40, 6, 3);
  for (int k = 0; k < 3; ++k) FillRandom(wideSrc, k, rng, 0.0f, 1.0f);
  // A 5 x 4 view at (3, 1) of a 40-wide image, so its row step is that of 40 floats.
  const ZoImage srcView = wideSrc.ROI(3, 1, 5, 4);

  ZoImage canvas(9, 6, 2);
  FillPlane(canvas, 0, -5.0f);
  FillPlane(canvas, 1, -6.0f);
  // The target view sits at (1, 1) in a 9-wide canvas, so its row step differs from the source's.
  ZoImage targetView = canvas.ROI(1, 1, 5, 4);
  targetView.ColorToGraySSE(srcView, 0.25f, 0.5f, 0.25f);
  // Plane(1) first picks the second plane as a one-plane view, then the same 5 x 4 region of it
  // takes L.
  ZoImage lightView = canvas.Plane(1).ROI(1, 1, 5, 4);
  lightView.ConvertRgbToLSSE(srcView);

  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
      if (!inside) {
        ASSERT_EQ(*canvas.At(0, x, y), -5.0f) << x << "," << y;
        ASSERT_EQ(*canvas.At(1, x, y), -6.0f) << x << "," << y;
        continue;
      }
      // Canvas (x, y) is view pixel (x - 1, y - 1), which is wideSrc (x - 1 + 3, y - 1 + 1) = (x +
      // 2, y).
      const Triple c = {*wideSrc.At(0, x + 2, y), *wideSrc.At(1, x + 2, y), *wideSrc.At(2, x + 2, y)};
      ASSERT_NEAR(*canvas.At(0, x, y), 0.25 * c[0] + 0.5 * c[1] + 0.25 * c[2], 1e-6) << x << "," << y;
      ASSERT_NEAR(*canvas.At(1, x, y), LightnessReference(c), 2e-5) << x << "," << y;
    }
}

TEST(ColorToGray, EveryFailedAllocationLeavesAnEmptyTargetEmpty) {
  ZoImage wide(30, 4, 3);
  for (int k = 0; k < 3; ++k) FillPlane(wide, k, 0.5f);
  const ZoImage view = wide.ROI(1, 1, 6, 3);  // read through allocated copies
  const long live = ippTestLiveBlocks();
  int failures = 0;
  // Fails the 1st, 2nd, ... allocation in turn until a run completes; every failure must leave the
  // target empty and no block live.
  for (int n = 1; n < 8; ++n) {
    SCOPED_TRACE(n);
    ZoImage grey;
    ippTestFailAllocation(n);
    bool threw = false;
    try {
      grey.ColorToGraySSE(view, 1.0f, 1.0f, 1.0f);
    } catch (const NO_MEMORY_ERROR&) {
      threw = true;
    }
    ippTestFailAllocation(0);
    if (!threw) {
      ASSERT_EQ(grey.planeCount, 1);
      // Weights of 1 on three channels of 0.5 give 1.5.
      EXPECT_FLOAT_EQ(*grey.At(0, 5, 2), 1.5f);
      break;
    }
    ++failures;
    EXPECT_EQ(grey.planeCount, 0);
    EXPECT_EQ(ippTestLiveBlocks(), live);
  }
  EXPECT_EQ(failures, 3);  // the target, the copied source planes, the result plane
}

TEST(ColorToGray, RefusesASourceWithoutThreePlanes) {
  ZoImage two(4, 4, 2);
  ZoImage target;
  EXPECT_THROW(target.ColorToGraySSE(two, 1.0f, 1.0f, 1.0f), std::invalid_argument);
  EXPECT_THROW(target.ConvertRgbToLSSE(two), std::invalid_argument);
  EXPECT_EQ(target.planeCount, 0);
}

// ---- Color_Twist -----------------------------------------------------------------------------

const float kTwist[3][4] = {{0.5f, -0.25f, 0.125f, 0.1f}, {0.3f, 0.6f, 0.1f, -0.2f}, {-1.0f, 0.0f, 2.0f, 0.05f}};

// Row k of the 3 x 4 matrix: weights on planes 0 to 2 plus the offset in column 3, summed in
// double.
double TwistReference(const float (&m)[3][4], int k, const ZoImage& src, int x, int y) {
  return double(m[k][0]) * *src.At(0, x, y) + double(m[k][1]) * *src.At(1, x, y) +
         double(m[k][2]) * *src.At(2, x, y) + m[k][3];
}

TEST(ColorTwist, GrowsAOnePlaneTargetKeepingPlaneZeroInPlace) {
  const long live = ippTestLiveBlocks();
  {
    std::mt19937 rng(9);
    ZoImage src(6, 5, 3);
    for (int k = 0; k < 3; ++k) FillRandom(src, k, rng, 0.0f, 1.0f);
    ZoImage target(6, 5, 1);
    FillPlane(target, 0, 3.0f);
    float* plane0 = target.planes[0];
    const int step = target.stepBytes;
    // earlierView copies plane 0's address now; if growth moved plane 0, the check at the end
    // would read old samples.
    ZoImage earlierView = target.ROI(0, 0, 6, 5);  // holds plane 0's address in its own array

    target.Color_Twist(src, kTwist);
    ASSERT_EQ(target.planeCount, 3);
    // Growing to three planes keeps plane 0 at its address and the row step unchanged.
    EXPECT_EQ(target.planes[0], plane0);
    EXPECT_EQ(target.stepBytes, step);
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_NEAR(*target.At(k, x, y), TwistReference(kTwist, k, src, x, y), 1e-6);
    EXPECT_EQ(*earlierView.At(0, 2, 3), *target.At(0, 2, 3));
  }
  EXPECT_EQ(ippTestLiveBlocks(), live);  // the growth block went with the image
}

TEST(ColorTwist, FromItselfEqualsInPlaceAndLeavesPlanesAfterTheThird) {
  // Identity weights with offsets: planes 0 to 2 become the original plus 0.5, -0.25 and 2,
  // compared exactly; plane 3 stays.
  const float offsets[3][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, -0.25f}, {0, 0, 1, 2.0f}};
  std::mt19937 rng(2);
  ZoImage a(7, 3, 4);
  for (int k = 0; k < 4; ++k) FillRandom(a, k, rng, -1.0f, 1.0f);
  ZoImage original(7, 3, 4);
  original = a;
  ZoImage b(7, 3, 4);
  b = a;

  a.Color_Twist(offsets);
  // b is both source and target; it must give what the in-place form gives.
  b.Color_Twist(b, offsets);
  for (int k = 0; k < 4; ++k)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) {
        const float expected = k < 3 ? *original.At(k, x, y) + offsets[k][3] : *original.At(k, x, y);
        ASSERT_EQ(*a.At(k, x, y), expected) << "plane " << k;
        ASSERT_EQ(*b.At(k, x, y), *a.At(k, x, y)) << "plane " << k;
      }
}

TEST(ColorTwist, FourPlaneSourceIntoEmptyTarget) {
  std::mt19937 rng(4);
  ZoImage src(5, 4, 4);
  for (int k = 0; k < 4; ++k) FillRandom(src, k, rng, 0.0f, 1.0f);
  ZoImage target;
  target.Color_Twist(src, kTwist);
  // The empty target takes all four of the source's planes; only the first three are checked.
  ASSERT_EQ(target.planeCount, 4);
  EXPECT_EQ(target.size.width, 5);
  EXPECT_EQ(target.size.height, 4);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_NEAR(*target.At(k, x, y), TwistReference(kTwist, k, src, x, y), 1e-6);
}

TEST(ColorTwist, EmptyAndBadImages) {
  ZoImage empty;
  // Both forms on an image without planes throw NO_MEMORY_ERROR.
  EXPECT_THROW(empty.Color_Twist(kTwist), NO_MEMORY_ERROR);
  EXPECT_THROW(empty.Color_Twist(empty, kTwist), NO_MEMORY_ERROR);
  EXPECT_EQ(empty.planeCount, 0);

  ZoImage two(3, 3, 2);
  EXPECT_THROW(two.Color_Twist(kTwist), std::invalid_argument);
  ZoImage target(3, 3, 1);
  // A two-plane source is refused and the one-plane target is not grown.
  EXPECT_THROW(target.Color_Twist(two, kTwist), std::invalid_argument);
  EXPECT_EQ(target.planeCount, 1);
  ZoImage small(2, 3, 3);
  ZoImage big(3, 3, 1);
  // The source, 2 wide, does not cover the 3-wide target.
  EXPECT_THROW(big.Color_Twist(small, kTwist), std::invalid_argument);
  EXPECT_EQ(big.planeCount, 1);  // refused before growing
}

TEST(ColorTwist, FailedGrowthLeavesTheTargetAsItWas) {
  ZoImage src(4, 4, 3);
  for (int k = 0; k < 3; ++k) FillPlane(src, k, 0.5f);
  ZoImage target(4, 4, 1);
  FillPlane(target, 0, 8.0f);
  float* plane0 = target.planes[0];
  const long live = ippTestLiveBlocks();
  // The next allocation is the growth; when it fails the target keeps one plane at the same
  // address, its 8s and no extra block.
  ippTestFailAllocation(1);
  EXPECT_THROW(target.Color_Twist(src, kTwist), NO_MEMORY_ERROR);
  ippTestFailAllocation(0);
  EXPECT_EQ(ippTestLiveBlocks(), live);
  EXPECT_EQ(target.planeCount, 1);
  EXPECT_EQ(target.planes[0], plane0);
  EXPECT_EQ(*target.At(0, 3, 3), 8.0f);

  ZoImage empty;
  ippTestFailAllocation(1);
  // An empty target whose first allocation fails stays empty.
  EXPECT_THROW(empty.Color_Twist(src, kTwist), NO_MEMORY_ERROR);
  ippTestFailAllocation(0);
  EXPECT_EQ(empty.planeCount, 0);
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

// A view target whose parent has the source's row step is written only
// within its width: the kernels' whole groups of 4 run past column 5 of a
// 16-wide canvas, so they may not write the view directly. Each sample of the
// view against the formula, the canvas around it unchanged.
TEST(ColorToGray, AViewTargetOfTheSourcesRowStepIsWrittenOnlyWithinItsWidth) {
  struct Case {
    const char* name;
    void (*run)(ZoImage& target, const ZoImage& src);
    double (*reference)(Triple c);
    double tolerance;
  };
  const Case cases[] = {
      {"ColorToGraySSE", [](ZoImage& t, const ZoImage& s) { t.ColorToGraySSE(s, 0.25f, 0.5f, 0.25f); },
       [](Triple c) { return 0.25 * c[0] + 0.5 * c[1] + 0.25 * c[2]; }, 1e-6},
      {"ConvertRgbToLSSE", [](ZoImage& t, const ZoImage& s) { t.ConvertRgbToLSSE(s); }, LightnessReference, 2e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(7);
    ZoImage src(16, 4, 3);
    for (int k = 0; k < 3; ++k) FillRandom(src, k, rng, 0.0f, 1.0f);
    // The 16-wide canvas has the same row step as the 16-wide source, so the 5-wide view at row 1
    // could be addressed like the source.
    ZoImage canvas(16, 6, 1);
    FillPlane(canvas, 0, -5.0f);
    ZoImage target = canvas.ROI(0, 1, 5, 4);
    ASSERT_EQ(target.stepBytes, src.stepBytes);
    c.run(target, src);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 16; ++x) {
        // Columns 5 to 15 and rows 0 and 5 must keep their -5, though a group of 4 starting at
        // column 4 would reach column 7.
        if (x >= 5 || y < 1 || y >= 5) {
          ASSERT_EQ(*canvas.At(0, x, y), -5.0f) << x << "," << y;
          continue;
        }
        // Canvas row y is view row y - 1, which reads source row y - 1 at the same column.
        const Triple rgb = {*src.At(0, x, y - 1), *src.At(1, x, y - 1), *src.At(2, x, y - 1)};
        ASSERT_NEAR(*canvas.At(0, x, y), c.reference(rgb), c.tolerance) << x << "," << y;
      }
  }
}

}  // namespace
