// Planar <-> interleaved copies, the 3x4 colour twist and the RGB <-> CIE
// L*a*b* conversions, checked against worked values and double-precision
// evaluations of their formulas.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/ipp/ipp.h"
#include "tests/support/floats.h"
#include "tests/support/threads.h"

namespace {

using Rgb = std::array<double, 3>;

// Pixel triples with a padded row step (in floats) and a guard value.
struct Triples {
  // stride counts floats per row: 3 * width samples followed by pad floats that no call may touch.
  int width, height, stride;
  std::vector<float> data;
  Triples(int w, int h, int pad = 2, float fill = -777.0f)
      : width(w), height(h), stride(3 * w + pad), data(static_cast<size_t>(stride) * h, fill) {}
  float* px(int x, int y) { return &data[static_cast<size_t>(y) * stride + 3 * x]; }
  const float* px(int x, int y) const { return &data[static_cast<size_t>(y) * stride + 3 * x]; }
  float* ptr() { return data.data(); }
  // The IPP calls take steps in bytes, so this is stride floats times 4 bytes.
  int step() const { return stride * 4; }
  IppiSize size() const { return {width, height}; }
};

// Three planes sharing one row step (in floats).
struct Planes {
  int width, height, stride;
  std::vector<float> data[3];
  // Each plane row holds w samples followed by pad guard floats set to -777.
  Planes(int w, int h, int pad = 3) : width(w), height(h), stride(w + pad) {
    for (auto& d : data) d.assign(static_cast<size_t>(stride) * h, -777.0f);
  }
  float& at(int k, int x, int y) { return data[k][static_cast<size_t>(y) * stride + x]; }
  // The pointer array is rebuilt on every call. After a Planes is copied, its stored pointers
  // still address the original's vectors, so src() and dst() must be called on the copy to reach
  // its own data. This is also why srcPtrs is mutable.
  const Ipp32f* const* src() const {
    srcPtrs = {data[0].data(), data[1].data(), data[2].data()};
    return srcPtrs.data();
  }
  Ipp32f* const* dst() {
    dstPtrs = {data[0].data(), data[1].data(), data[2].data()};
    return dstPtrs.data();
  }
  int step() const { return stride * 4; }
  // The arrays live in the object, so the pointer returned by src() or dst() stays valid as long
  // as the Planes exists.
  mutable std::array<const Ipp32f*, 3> srcPtrs{};
  std::array<Ipp32f*, 3> dstPtrs{};
};

// sin in [-1, 1] times 0.6 plus 0.45 gives values from -0.15 to 1.05, a little past [0, 1] on both
// sides. Each plane k is phase-shifted by 2.1 * k.
float Sample(int k, int x, int y) { return static_cast<float>(std::sin(0.7 * x + 1.3 * y + 2.1 * k) * 0.6 + 0.45); }

Planes RampPlanes(int w, int h) {
  Planes p(w, h);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.at(k, x, y) = Sample(k, x, y);
  return p;
}

// ---- reference formulas ----------------------------------------------------------

constexpr double kXn = 0.950456, kZn = 1.0887539, kThr = 0.008856;

// Above kThr F takes a cube root; at or below it F uses the linear segment. For example, F(1) = 1
// and F(0) = 16/116.
double F(double t) { return t > kThr ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

// RefLab works in double. It applies an RGB-to-XYZ matrix, takes L from Y alone, and forms a* and
// b* as scaled differences of F. White (1,1,1) gives Y = 0.212671 + 0.71516 + 0.072169 = 1, so L =
// 116 - 16 = 100.
Rgb RefLab(Rgb c) {
  const double X = 0.412453 * c[0] + 0.35758 * c[1] + 0.180423 * c[2];
  const double Y = 0.212671 * c[0] + 0.71516 * c[1] + 0.072169 * c[2];
  const double Z = 0.019334 * c[0] + 0.119193 * c[1] + 0.950227 * c[2];
  const double L = Y > kThr ? 116.0 * std::cbrt(Y) - 16.0 : 903.3 * Y;
  return {L, 500.0 * (F(X / kXn) - F(Y)), 200.0 * (F(Y) - F(Z / kZn))};
}

// The inverse cubes fx, fy and fz with no threshold test. So L = 0 gives fy = 16/116 and Y =
// (16/116)^3 ≈ 0.002624, the black value WorkedValues expects.
Rgb RefRgb(Rgb lab) {
  const double fy = (lab[0] + 16.0) / 116.0, fx = fy + lab[1] / 500.0, fz = fy - lab[2] / 200.0;
  const double X = kXn * fx * fx * fx, Y = fy * fy * fy, Z = kZn * fz * fz * fz;
  return {3.240479 * X - 1.53715 * Y - 0.498535 * Z, -0.969256 * X + 1.875991 * Y + 0.041556 * Z,
          0.055648 * X - 0.204043 * Y + 1.057311 * Z};
}

// Converts a list of colours laid out as one row of triples.
std::vector<Rgb> Convert(const std::vector<Rgb>& in, bool toLab) {
  // The n colours form one row of width n and height 1. Each input is rounded to float on the way
  // in, and each output is widened back to double.
  const int n = static_cast<int>(in.size());
  Triples src(n, 1), dst(n, 1);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) src.px(i, 0)[k] = static_cast<float>(in[i][k]);
  const IppStatus st = toLab ? ippiRGBToLab_32f_C3R(src.ptr(), src.step(), dst.ptr(), dst.step(), src.size())
                             : ippiLabToRGB_32f_C3R(src.ptr(), src.step(), dst.ptr(), dst.step(), src.size());
  // EXPECT is used because gtest's ASSERT can only return from void functions. A bad status is
  // reported, and the output is still returned for the caller's checks.
  EXPECT_EQ(st, ippStsNoErr);
  std::vector<Rgb> out(in.size());
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) out[i][k] = dst.px(i, 0)[k];
  return out;
}

// ---- interleave and split ------------------------------------------------------

TEST(IppPlanarCopy, InterleavesAndSplitsAtOddWidths) {
  for (int w : {1, 3, 4, 5, 11, 300}) {
    // The small widths use three rows each.
    const int h = w == 300 ? 250 : 3;  // the last size is split over threads
    Planes p = RampPlanes(w, h);
    Triples t(w, h);
    ASSERT_EQ(ippiCopy_32f_P3C3R(p.src(), p.step(), t.ptr(), t.step(), {w, h}), ippStsNoErr);
    int bad = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) bad += t.px(x, y)[k] != p.at(k, x, y);
      // px(w, y) is the first float past the row's last pixel, which lies inside the 2-float
      // padding.
      bad += t.px(w, y)[0] != -777.0f;  // row padding untouched
    }
    EXPECT_EQ(bad, 0) << "interleave, width " << w;

    Planes back(w, h);
    ASSERT_EQ(ippiCopy_32f_C3P3R(t.ptr(), t.step(), back.dst(), back.step(), {w, h}), ippStsNoErr);
    // Whole vectors are compared, padding included. back's padding must stay at -777, like the
    // padding RampPlanes left in p.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(back.data[k], p.data[k]) << "split, width " << w << ", plane " << k;
  }
}

// ---- colour twist --------------------------------------------------------------

const float kTwist[3][4] = {{0.299f, 0.587f, 0.114f, 0.0f}, {-0.169f, -0.331f, 0.5f, 0.25f}, {0.5f, -0.419f, -0.081f, -1.5f}};

TEST(IppColorTwist, MatchesTheMatrixAndRunsInPlace) {
  for (int w : {3, 7, 333}) {
    const int h = w == 333 ? 211 : 2;
    Planes src = RampPlanes(w, h);
    Planes out(w, h);
    ASSERT_EQ(ippiColorTwist_32f_P3R(src.src(), src.step(), out.dst(), out.step(), {w, h}, kTwist), ippStsNoErr);
    double worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          // Output plane k is row k of the matrix applied to the three source planes, with column
          // 3 added as an offset. The reference is computed in double from the float sources.
          const double ref = double{kTwist[k][0]} * src.at(0, x, y) + double{kTwist[k][1]} * src.at(1, x, y) +
                             double{kTwist[k][2]} * src.at(2, x, y) + kTwist[k][3];
          worst = std::max(worst, std::abs(out.at(k, x, y) - ref));
        }
    EXPECT_LT(worst, 1e-6) << w;

    // Source planes as destination: all three outputs of a pixel come from
    // its original inputs.
    Planes inPlace = src;
    // The copy's src() and dst() rebuild their pointers to the copy's own vectors, so source and
    // destination are the same three planes.
    ASSERT_EQ(ippiColorTwist_32f_P3R(inPlace.src(), inPlace.step(), inPlace.dst(), inPlace.step(), {w, h}, kTwist),
              ippStsNoErr);
    // Equality is exact, so the in-place run must reproduce the out-of-place results bit for bit.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(inPlace.data[k], out.data[k]) << w << ", plane " << k;
  }
}

TEST(IppColorTwist, IdentityWithOffsetsAddsTheOffsets) {
  // The identity rows leave each plane as it was and add offsets of 0.5, -2 and 8.
  const float shift[3][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, -2}, {0, 0, 1, 8}};
  Planes p = RampPlanes(6, 2);
  Planes q = p;
  ASSERT_EQ(ippiColorTwist_32f_P3R(q.src(), q.step(), q.dst(), q.step(), {6, 2}, shift), ippStsNoErr);
  for (int k = 0; k < 3; ++k)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(q.at(k, x, 1), p.at(k, x, 1) + shift[k][3]);
}

// ---- L*a*b* ------------------------------------------------------------------

TEST(IppLab, WorkedValues) {
  struct Case {
    Rgb rgb, lab;
    double tol;
  };
  // Black is expected exactly, with zero tolerance. The others allow for the rounding of the
  // tabulated values.
  const Case cases[] = {
      {{1, 1, 1}, {100, 0, 0}, 2e-4},
      {{0.5, 0.5, 0.5}, {76.07, 0, 0}, 2e-3},
      {{1, 0, 0}, {53.24, 80.09, 67.20}, 5e-3},
      {{0, 0, 0}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    const Rgb lab = Convert({c.rgb}, true)[0];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(lab[k], c.lab[k], c.tol) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
  }
  // Black comes back as the cube of 16/116 in each component: the inverse has
  // no linear segment.
  const Rgb black = Convert({{0, 0, 0}}, false)[0];
  // The tolerance of 2e-6 leaves room only for float rounding around 0.002624.
  for (double v : black) EXPECT_NEAR(v, 0.002624, 2e-6);
  // Nothing clamps colours outside the RGB cube.
  const Rgb vivid = Convert({{50, 100, 0}}, false)[0];
  // L = 50, a* = 100, b* = 0 lies outside the cube, so red comes out above 1 and green below 0.
  EXPECT_GT(vivid[0], 1.0);
  EXPECT_LT(vivid[1], 0.0);
}

// A grid over and beyond the RGB cube: negative and above-one values follow
// the formulas as they stand (linear segment at and below the threshold, real
// cube root above it), so every result is finite.
TEST(IppLab, RgbToLabMatchesDoublePrecisionFormulas) {
  std::vector<Rgb> grid;
  for (int r = 0; r <= 16; ++r)
    for (int g = 0; g <= 16; ++g)
      for (int b = 0; b <= 16; ++b) grid.push_back({-0.25 + r * 0.09375, -0.25 + g * 0.09375, -0.25 + b * 0.09375});
  // For a grey t the matrix gives Y = t, so these greys sit on both sides of the 0.008856 switch.
  // The larger ones reach toward the float range.
  for (double t : {0.0, 1e-6, 0.0088, 0.00885, 0.008856, 0.00886, 0.009, 0.02, 3.0, 1e3, 1e20, 1e31, 1e35})
    grid.push_back({t, t, t});
  // Single-channel extremes stay below float's maximum of about 3.4e38 after the matrix.
  grid.push_back({1e36, 0, 0});
  grid.push_back({0, 0, 2e34});
  for (Rgb& c : grid)
    for (double& v : c) v = static_cast<float>(v);  // the reference sees the float inputs
  const std::vector<Rgb> lab = Convert(grid, true);
  int bad = 0;
  for (size_t i = 0; i < grid.size(); ++i) {
    const Rgb ref = RefLab(grid[i]);
    // A few float ulps of the largest component (a* and b* are differences of
    // values of that size).
    const double tol = 1e-3 + 4e-6 * std::max({std::abs(ref[0]), std::abs(ref[1]), std::abs(ref[2])});
    for (int k = 0; k < 3; ++k) {
      // The test is written as !(<=) so that a NaN result also counts as bad.
      if (!(std::abs(lab[i][k] - ref[k]) <= tol)) {
        // Only the first nine mismatches are printed, but every one is counted.
        if (++bad < 10)
          ADD_FAILURE() << "rgb (" << grid[i][0] << ", " << grid[i][1] << ", " << grid[i][2] << ") component " << k
                        << ": " << lab[i][k] << " vs " << ref[k];
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST(IppLab, LabToRgbMatchesFormulasAndRoundTrips) {
  std::vector<Rgb> labs;
  for (int l = 0; l <= 10; ++l)
    for (int a = -4; a <= 4; ++a)
      for (int b = -4; b <= 4; ++b) labs.push_back({l * 10.0, a * 25.0, b * 25.0});
  const std::vector<Rgb> rgb = Convert(labs, false);
  double worst = 0;
  for (size_t i = 0; i < labs.size(); ++i) {
    const Rgb ref = RefRgb(labs[i]);
    // Components larger than 1 in magnitude are measured by relative error, the rest by absolute
    // error.
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(rgb[i][k] - ref[k]) / std::max(1.0, std::abs(ref[k])));
  }
  EXPECT_LT(worst, 2e-6);

  // Ordinary colours (X/Xn, Y, Z/Zn all above the threshold) come back.
  std::vector<Rgb> colours;
  for (int r = 1; r <= 8; ++r)
    for (int g = 1; g <= 8; ++g)
      for (int b = 1; b <= 8; ++b) colours.push_back({r / 8.0, g / 8.0, b / 8.0});
  // The round trip passes through float Lab values in between, so the bound includes two
  // conversions' rounding.
  const std::vector<Rgb> back = Convert(Convert(colours, true), false);
  double worstTrip = 0;
  for (size_t i = 0; i < colours.size(); ++i)
    for (int k = 0; k < 3; ++k) worstTrip = std::max(worstTrip, std::abs(back[i][k] - colours[i][k]));
  EXPECT_LT(worstTrip, 2e-5);
}

TEST(IppLab, InPlaceAndThreadCountGiveTheSameBits) {
  const int w = 301, h = 230;  // enough pixels to split rows over threads
  Triples src(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) src.px(x, y)[k] = Sample(k, x, y);
  zo_test::ScopedThreads restore;
  // This is read once, before any Set, so it is the starting maximum.
  const int threads = omp_get_max_threads();
  for (bool toLab : {true, false}) {
    auto run = [&](const Ipp32f* s, int ss, Ipp32f* d, int ds) {
      return toLab ? ippiRGBToLab_32f_C3R(s, ss, d, ds, {w, h}) : ippiLabToRGB_32f_C3R(s, ss, d, ds, {w, h});
    };
    // The reference runs on one thread, out of place. It is compared with an in-place run on at
    // least three threads.
    restore.Set(1);
    Triples one(w, h);
    ASSERT_EQ(run(src.ptr(), src.step(), one.ptr(), one.step()), ippStsNoErr);
    restore.Set(std::max(threads, 3));
    Triples inPlace = src;
    ASSERT_EQ(run(inPlace.ptr(), inPlace.step(), inPlace.ptr(), inPlace.step()), ippStsNoErr);
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) bad += std::memcmp(one.px(x, y) + k, inPlace.px(x, y) + k, 4) != 0;
    EXPECT_EQ(bad, 0) << (toLab ? "RGB to Lab" : "Lab to RGB");
  }
}

TEST(IppLab, NotANumberStaysNotANumber) {
  const float nan = zo_test::kNaN;
  const Rgb lab = Convert({{nan, 0.5, 0.5}}, true)[0];
  // NaN in red enters X, Y and Z through the matrix, and the test checks only a*.
  EXPECT_TRUE(std::isnan(lab[1]));
  // A NaN a* makes fx NaN, and with it X and the red output.
  EXPECT_TRUE(std::isnan(Convert({{50, nan, 0}}, false)[0][0]));
}

// ---- refusals ---------------------------------------------------------------------

TEST(IppColourRefusals, LeaveTheDestinationAsItWas) {
  Planes p = RampPlanes(4, 2);
  Triples t(4, 2);
  const std::vector<float> before = t.data;
  // The middle plane pointer is null.
  const Ipp32f* const noPlane[3] = {p.data[0].data(), nullptr, p.data[2].data()};
  EXPECT_NE(ippiCopy_32f_P3C3R(noPlane, p.step(), t.ptr(), t.step(), {4, 2}), ippStsNoErr);
  EXPECT_NE(ippiCopy_32f_P3C3R(p.src(), p.step(), t.ptr(), t.step(), {0, 2}), ippStsNoErr);
  // The interleaved destination row is 4 * 3 * 4 = 48 bytes, and 8 is far shorter.
  EXPECT_NE(ippiCopy_32f_P3C3R(p.src(), p.step(), t.ptr(), 8, {4, 2}), ippStsNoErr);  // step shorter than a row
  EXPECT_NE(ippiRGBToLab_32f_C3R(nullptr, t.step(), t.ptr(), t.step(), {4, 2}), ippStsNoErr);
  EXPECT_NE(ippiRGBToLab_32f_C3R(t.ptr(), t.step(), t.ptr(), t.step(), {4, -2}), ippStsNoErr);
  EXPECT_NE(ippiLabToRGB_32f_C3R(t.ptr(), t.step(), nullptr, t.step(), {4, 2}), ippStsNoErr);
  // A 47-byte source step is shorter than the 48-byte row.
  EXPECT_NE(ippiLabToRGB_32f_C3R(t.ptr(), 47, t.ptr(), t.step(), {4, 2}), ippStsNoErr);
  // None of the refused calls may write anything, padding included.
  EXPECT_EQ(t.data, before);

  Planes q(4, 2);
  const std::vector<float> q0 = q.data[0];
  EXPECT_NE(ippiCopy_32f_C3P3R(t.ptr(), t.step(), q.dst(), q.step(), {4, 0}), ippStsNoErr);
  EXPECT_NE(ippiColorTwist_32f_P3R(p.src(), p.step(), q.dst(), q.step(), {4, 2}, nullptr), ippStsNoErr);
  EXPECT_NE(ippiColorTwist_32f_P3R(p.src(), p.step(), q.dst(), q.step(), {-1, 2}, kTwist), ippStsNoErr);
  // Only plane 0 is compared, against the copy taken before the calls.
  EXPECT_EQ(q.data[0], q0);
}

}  // namespace
