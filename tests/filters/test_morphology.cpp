// Dilation, erosion, Min and Max against brute-force window maxima and
// minima: full squares and other elements, windows wider than the plane, the
// window inside the plane at its edges, views read with their surroundings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "image/zo_image.h"
#include "tests/support/filter_reference.h"
#include "tests/support/guarded_memory.h"

namespace {

using filter_ref::FillPlane;
using filter_ref::FromPlane;
using filter_ref::Grid;
using filter_ref::Noise;

ZoImage NoiseImage(int w, int h, int planes, int seed = 5) { return filter_ref::NoiseImage(w, h, planes, seed); }

std::vector<unsigned char> Square(int e) { return std::vector<unsigned char>(size_t(2 * e + 1) * (2 * e + 1), 1); }

struct Case {
  int w, h, extent;
};
const Case kCases[] = {{17, 13, 0}, {17, 13, 1}, {40, 23, 3},  {6, 5, 5},
                       {1, 9, 2},   {70, 3, 8},  {90, 60, 13}, {7, 9, 40}};

TEST(Dilate, FullSquareMatchesBruteForceInsideThePlane) {
  for (const Case& c : kCases) {
    ZoImage src = NoiseImage(c.w, c.h, 2);
    auto element = Square(c.extent);
    ZoImage up, down;
    up.Dilate(src, element.data(), c.extent, false);
    down.Erode(src, element.data(), c.extent, false);
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(filter_ref::MaxError(up, p, filter_ref::WindowExtreme(FromPlane(src, p), c.extent, true)), 0.0)
          << c.w << "x" << c.h << " e " << c.extent;
      EXPECT_EQ(filter_ref::MaxError(down, p, filter_ref::WindowExtreme(FromPlane(src, p), c.extent, false)), 0.0);
    }
  }
}

TEST(Dilate, OtherElementsMatchBruteForce) {
  // A cross and a ring without its centre.
  const std::vector<unsigned char> cross = {0, 1, 0, 1, 1, 1, 0, 1, 0};
  const std::vector<unsigned char> ring = {1, 1, 1, 1, 0, 1, 1, 1, 1};
  for (const auto& element : {cross, ring}) {
    ZoImage src = NoiseImage(15, 11, 1);
    std::vector<uint8_t> bytes(element.begin(), element.end());
    ZoImage up, down;
    up.Dilate(src, const_cast<unsigned char*>(element.data()), 1, false);
    down.Erode(src, const_cast<unsigned char*>(element.data()), 1, false);
    EXPECT_EQ(filter_ref::MaxError(up, 0, filter_ref::WindowExtreme(FromPlane(src, 0), 1, true, bytes)), 0.0);
    EXPECT_EQ(filter_ref::MaxError(down, 0, filter_ref::WindowExtreme(FromPlane(src, 0), 1, false, bytes)), 0.0);
  }
}

TEST(Dilate, SingleBrightPixelGrowsIntoASquare) {
  ZoImage src(12, 12, 1);
  FillPlane(src, 0, [](int x, int y) { return x == 5 && y == 6 ? 1.0f : 0.0f; });
  auto element = Square(2);
  ZoImage up, down;
  up.Dilate(src, element.data(), 2, false);
  down.Erode(src, element.data(), 2, false);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool inside = std::abs(x - 5) <= 2 && std::abs(y - 6) <= 2;
      EXPECT_EQ(*up.At(0, x, y), inside ? 1.0f : 0.0f) << x << "," << y;
      EXPECT_EQ(*down.At(0, x, y), 0.0f);
    }
}

TEST(Dilate, ViewReadsItsSurroundingsWithTheFlag) {
  ZoImage parent = NoiseImage(30, 24, 1);
  ZoImage view = parent.Sub_Section(4);
  auto element = Square(4);
  ZoImage up;
  up.Dilate(view, element.data(), 4, true);
  const Grid full = filter_ref::WindowExtreme(FromPlane(parent, 0), 4, true);
  Grid inner(view.size.width, view.size.height);
  for (int y = 0; y < inner.h; ++y)
    for (int x = 0; x < inner.w; ++x) inner.at(x, y) = full.at(x + 4, y + 4);
  EXPECT_EQ(filter_ref::MaxError(up, 0, inner), 0.0);
  ZoImage owning = NoiseImage(8, 8, 1), out;
  EXPECT_THROW(out.Dilate(owning, element.data(), 4, true), std::invalid_argument);
}

// Windows up to 21 wide are combined directly, wider ones by blocks (half-width
// 11 and up). A view whose frame is exactly the extent, in a parent whose
// block ends with its last row: nothing beyond the parent may be read, for
// view heights below, inside and past one block. The parent is a wrapped
// buffer followed by an inaccessible page (a read past it stops the program
// in any build) and an image with its own block (seen by the sanitizers).
TEST(Dilate, ReadsNothingBeyondTheParentOfAViewFramedByTheExtent) {
  for (int extent : {10, 11, 12, 25}) {
    const int k = 2 * extent + 1;
    for (int h : {1, 9, k + 4}) {
      const int w = 7, pw = w + 2 * extent, ph = h + 2 * extent;
      zo_test::GuardedImage guarded(pw, ph);
      ZoImage owning(pw, ph, 1);
      for (ZoImage* parent : {&guarded.image(), &owning}) {
        FillPlane(*parent, 0, [](int x, int y) { return Noise(x, y, 9); });
        const ZoImage view = parent->Sub_Section(extent);
        auto element = Square(extent);
        ZoImage up, down;
        up.Dilate(view, element.data(), extent, true);
        down.Erode(view, element.data(), extent, true);
        const Grid whole = FromPlane(*parent, 0);
        const Grid hi = filter_ref::WindowExtreme(whole, extent, true);
        const Grid lo = filter_ref::WindowExtreme(whole, extent, false);
        Grid hiInner(w, h), loInner(w, h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            hiInner.at(x, y) = hi.at(x + extent, y + extent);
            loInner.at(x, y) = lo.at(x + extent, y + extent);
          }
        const char* kind = parent == &owning ? "own block" : "guarded buffer";
        EXPECT_EQ(filter_ref::MaxError(up, 0, hiInner), 0.0) << kind << " extent " << extent << " height " << h;
        EXPECT_EQ(filter_ref::MaxError(down, 0, loInner), 0.0) << kind << " extent " << extent << " height " << h;
        // The window inside the plane, on the whole parent.
        ZoImage inside;
        inside.Dilate(*parent, element.data(), extent, false);
        EXPECT_EQ(filter_ref::MaxError(inside, 0, hi), 0.0) << kind << " extent " << extent << " height " << h;
      }
    }
  }
}

TEST(Dilate, NaNSpreadsOverItsWindowOnly) {
  ZoImage src = NoiseImage(20, 20, 1);
  *src.At(0, 9, 9) = NAN;
  auto element = Square(2);
  ZoImage up;
  up.Dilate(src, element.data(), 2, false);
  EXPECT_EQ(filter_ref::MaxError(up, 0, filter_ref::WindowExtreme(FromPlane(src, 0), 2, true)), 0.0);
}

// The extreme over the window's part inside the plane, by brute force over
// that part only (so a radius far beyond the plane costs nothing more).
Grid ClippedExtreme(const Grid& s, int r, bool maximum) {
  Grid out(s.w, s.h);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      double best = maximum ? -INFINITY : INFINITY;
      bool nan = false;
      for (int j = std::max(0, y - r); j <= std::min(s.h - 1, y + r); ++j)
        for (int i = std::max(0, x - r); i <= std::min(s.w - 1, x + r); ++i) {
          const double v = s.at(i, j);
          nan = nan || std::isnan(v);
          best = maximum ? std::max(best, v) : std::min(best, v);
        }
      out.at(x, y) = nan ? NAN : best;
    }
  return out;
}

// Windows far wider than the plane, up to the largest radius accepted: the
// extreme over the window's part inside the plane (a NaN in it gives NaN),
// with memory and time of the plane's size, not the window's.
TEST(MinMax, WindowsFarWiderThanThePlaneTakeTheirPartInsideIt) {
  struct Case {
    int w, h, radius;
  };
  const Case cases[] = {{2, 21, 20},    {2, 21, 2000}, {2, 21, 23169},  {1, 300, 5000}, {300, 1, 5000},
                        {33, 7, 16},    {33, 7, 1 << 20}, {40, 30, 12}, {1, 1, 9},      {5, 64, 40}};
  for (const Case& c : cases) {
    ZoImage src = NoiseImage(c.w, c.h, 2);
    *src.At(1, c.w / 2, c.h / 2) = NAN;
    ZoImage hi, lo;
    hi.Max(src, c.radius);
    lo.Min(src, c.radius);
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(filter_ref::MaxError(hi, p, ClippedExtreme(FromPlane(src, p), c.radius, true)), 0.0)
          << c.w << "x" << c.h << " r " << c.radius << " plane " << p;
      EXPECT_EQ(filter_ref::MaxError(lo, p, ClippedExtreme(FromPlane(src, p), c.radius, false)), 0.0)
          << c.w << "x" << c.h << " r " << c.radius << " plane " << p;
    }
  }
}

TEST(MinMax, AreErosionAndDilationByTheFullSquare) {
  ZoImage src = NoiseImage(25, 19, 1);
  ZoImage hi, lo;
  hi.Max(src, 3);
  lo.Min(src, 3);
  EXPECT_EQ(filter_ref::MaxError(hi, 0, filter_ref::WindowExtreme(FromPlane(src, 0), 3, true)), 0.0);
  EXPECT_EQ(filter_ref::MaxError(lo, 0, filter_ref::WindowExtreme(FromPlane(src, 0), 3, false)), 0.0);
  src.Max(src, 3);
  EXPECT_TRUE(filter_ref::SameBits(src, 0, hi, 0));
  ZoImage out;
  EXPECT_THROW(out.Max(src, -1), std::invalid_argument);
}

}  // namespace

#include "platform/ipp/simd_level.h"

namespace {

// The window filters give the same bits in the baseline and wide vector
// forms, NaN and infinities included.
TEST(WindowFilters, BaselineAndWideVectorsGiveTheSameBits) {
  ZoImage src = NoiseImage(83, 41, 1);
  *src.At(0, 20, 20) = NAN;
  *src.At(0, 60, 10) = -INFINITY;
  auto element = Square(3);
  ZoImage wide[3], base[3];
  for (int pass = 0; pass < 2; ++pass) {
    ZoImage* out = pass == 0 ? wide : base;
    if (pass == 1) zo::LimitSimdLevelForTesting(zo::SimdLevel::kBaseline);
    out[0].Dilate(src, element.data(), 3, false);
    out[1].Erode(src, element.data(), 3, false);
    out[2].Box_Blur(src, 3);
  }
  zo::LimitSimdLevelForTesting(zo::SimdLevel::kAvx2);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(filter_ref::SameBits(wide[i], 0, base[i], 0)) << i;
}

}  // namespace

namespace {

// The window filters' blocks sit at fixed places: any split of the rows over
// threads gives the same bits, for the direct and the block forms.
TEST(WindowFilters, SameBitsAtAnyThreadCount) {
  filter_ref::ThreadsGuard guard;
  ZoImage src = NoiseImage(700, 450, 1);
  *src.At(0, 300, 200) = NAN;
  // 3 and 25 run in the platform's square filter; 400 is wide beside the
  // plane's 450 rows and runs as the clipped row and column passes.
  for (int radius : {3, 25, 400}) {
    auto element = Square(radius);
    ZoImage one[3];
    omp_set_num_threads(1);
    one[0].Box_Blur(src, radius);
    one[1].Dilate(src, element.data(), radius, false);
    one[2].Erode(src, element.data(), radius, false);
    for (int threads : {2, 3, 8}) {
      omp_set_num_threads(threads);
      ZoImage many[3];
      many[0].Box_Blur(src, radius);
      many[1].Dilate(src, element.data(), radius, false);
      many[2].Erode(src, element.data(), radius, false);
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(filter_ref::SameBits(many[i], 0, one[i], 0)) << radius << " " << threads;
    }
  }
}

// A 3 x 3 element whose only zero is its last byte is not the full square:
// the window's bottom-right position is left out.
TEST(Dilate, AnElementWhoseOnlyZeroIsItsLastByteLeavesThatPositionOut) {
  std::vector<uint8_t> element(9, 1);
  element[8] = 0;
  const ZoImage src = NoiseImage(15, 11, 1);
  ZoImage up, down;
  up.Dilate(src, element.data(), 1, false);
  down.Erode(src, element.data(), 1, false);
  EXPECT_EQ(filter_ref::MaxError(up, 0, filter_ref::WindowExtreme(FromPlane(src, 0), 1, true, element)), 0.0);
  EXPECT_EQ(filter_ref::MaxError(down, 0, filter_ref::WindowExtreme(FromPlane(src, 0), 1, false, element)), 0.0);
}

}  // namespace
