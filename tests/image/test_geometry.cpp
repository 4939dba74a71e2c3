// Pad, Transpose, FftShift/IfftShift and Resize of ZoImage, against worked
// examples and independent double-precision references.
#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<float>>;

// Copies `rows` into one plane, with row y, column x going to `At(plane, x, y)`. Only the samples
// the rows cover are written, so a shorter `rows` leaves the rest of the plane as it was.
void Fill(ZoImage& img, int plane, const Rows& rows) {
  for (int y = 0; y < static_cast<int>(rows.size()); ++y)
    for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) *img.At(plane, x, y) = rows[y][x];
}

// Width comes from the first row and height from the row count. Every plane gets the same values,
// so tests that must tell planes apart overwrite one plane afterwards.
ZoImage FromRows(const Rows& rows, int planes = 1) {
  ZoImage img(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), planes);
  for (int p = 0; p < planes; ++p) Fill(img, p, rows);
  return img;
}

// Reads one plane back into nested vectors so whole planes compare with a single `EXPECT_EQ`.
Rows ReadRows(const ZoImage& img, int plane) {
  Rows rows(img.size.height, std::vector<float>(img.size.width));
  for (int y = 0; y < img.size.height; ++y)
    for (int x = 0; x < img.size.width; ++x) rows[y][x] = *img.At(plane, x, y);
  return rows;
}

// Distinct values per plane, so a plane mixed up with another shows.
Rows Numbered(int w, int h, float base) {
  // Samples count up from `base` in row-major order. For example, w = 3 and base = 1000 give row 1
  // as 1003, 1004, 1005.
  Rows rows(h, std::vector<float>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[y][x] = base + static_cast<float>(y * w + x);
  return rows;
}

// new(x, y) = old((x - c) mod w, (y - r) mod h)
Rows CyclicShiftReference(const Rows& old, int r, int c) {
  // Adding the length before the second `%` keeps the index non-negative, because C++ `%` of a
  // negative operand is negative. For h = 3, y = 0, r = 1: (0 - 1) % 3 = -1, and (-1 + 3) % 3 = 2,
  // so row 0 takes old row 2.
  const int h = static_cast<int>(old.size());
  const int w = static_cast<int>(old[0].size());
  Rows out(h, std::vector<float>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[y][x] = old[((y - r) % h + h) % h][((x - c) % w + w) % w];
  return out;
}

// Bilinear sample with pixel centres aligned and edges replicated.
double BilinearReference(const Rows& src, double xs, double ys) {
  const int h = static_cast<int>(src.size());
  const int w = static_cast<int>(src[0].size());
  // Clamps each coordinate into the image, which gives edge replication for neighbours outside it.
  auto at = [&](int x, int y) {
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    return static_cast<double>(src[y][x]);
  };
  // Uses `floor` rather than truncation, so xs = -0.25 gives x0 = -1 and fx = 0.75. The clamp then
  // maps both columns to 0, and the result is the edge value.
  const int x0 = static_cast<int>(std::floor(xs));
  const int y0 = static_cast<int>(std::floor(ys));
  const double fx = xs - x0;
  const double fy = ys - y0;
  const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
  const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}

// ---- FftShift / IfftShift ----------------------------------------------------------

struct ShiftCase {
  const char* name;
  Rows input;
  Rows fft;
  Rows ifft;
};

// Each case gives the input, the expected FftShift result and the expected IfftShift result. In
// "5x1", FftShift moves index 3 to 0, a shift of 5 / 2 = 2. IfftShift moves index 2 to 0, a shift
// of 3. The two results differ only for odd sizes; in "4x2" they are equal.
TEST(FftShift, WorkedExamples) {
  const std::vector<ShiftCase> cases = {
      {"3x3", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{9, 7, 8}, {3, 1, 2}, {6, 4, 5}}, {{5, 6, 4}, {8, 9, 7}, {2, 3, 1}}},
      {"5x1", {{1, 2, 3, 4, 5}}, {{4, 5, 1, 2, 3}}, {{3, 4, 5, 1, 2}}},
      {"4x2", {{1, 2, 3, 4}, {5, 6, 7, 8}}, {{7, 8, 5, 6}, {3, 4, 1, 2}}, {{7, 8, 5, 6}, {3, 4, 1, 2}}},
      {"1x1", {{42}}, {{42}}, {{42}}},
      {"1x3 column", {{1}, {2}, {3}}, {{3}, {1}, {2}}, {{2}, {3}, {1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoImage a = FromRows(c.input);
    // Shifts `a` and then unshifts the same image, so the round trip is checked as well as the
    // single shift.
    a.FftShift();
    EXPECT_EQ(ReadRows(a, 0), c.fft);
    a.IfftShift();
    EXPECT_EQ(ReadRows(a, 0), c.input);  // IfftShift undoes FftShift

    // A fresh image is used, so the IfftShift result does not depend on the round trip above.
    ZoImage b = FromRows(c.input);
    b.IfftShift();
    EXPECT_EQ(ReadRows(b, 0), c.ifft);
  }
}

TEST(FftShift, EveryPlaneShiftsLikePlaneZeroAtOddAndEvenSizes) {
  // Covers odd by odd, even by even, mixed sizes, and a single-column image.
  const IppiSize sizes[] = {{7, 5}, {6, 4}, {8, 3}, {1, 6}};
  for (const IppiSize s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    ZoImage img(s, 3);
    Rows planes[3];
    for (int p = 0; p < 3; ++p) {
      // The largest offset here is 7 * 5 - 1 = 34. With bases 1000 apart, no value can occur in
      // two planes.
      planes[p] = Numbered(s.width, s.height, 1000.0f * p);
      Fill(img, p, planes[p]);
    }
    img.FftShift();
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(ReadRows(img, p), CyclicShiftReference(planes[p], s.height / 2, s.width / 2)) << "plane " << p;
    img.IfftShift();
    for (int p = 0; p < 3; ++p) EXPECT_EQ(ReadRows(img, p), planes[p]) << "plane " << p;
  }
}

TEST(FftShift, ShiftsAViewOnlyWithinItsRegion) {
  ZoImage img = FromRows(Numbered(6, 5, 0.0f));
  const Rows before = ReadRows(img, 0);
  {
    // The view covers x 1..3 and y 1..3 of the parent and shares its samples. The scope ends
    // before the parent is read.
    ZoImage view = img.ROI(1, 1, 3, 3);
    view.FftShift();
  }
  // Every sample outside the 3x3 window must keep its value. The inner block is expected to be
  // shifted by 3 / 2 = 1 in both directions.
  Rows expected = before;
  const Rows inner = {{before[1][1], before[1][2], before[1][3]},
                      {before[2][1], before[2][2], before[2][3]},
                      {before[3][1], before[3][2], before[3][3]}};
  const Rows shifted = CyclicShiftReference(inner, 1, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) expected[y + 1][x + 1] = shifted[y][x];
  EXPECT_EQ(ReadRows(img, 0), expected);
}

TEST(FftShift, FailedWorkPlaneLeavesTheImageUnchanged) {
  ZoImage img = FromRows(Numbered(5, 4, 0.0f), 2);
  const Rows before = ReadRows(img, 0);
  // The count of live blocks is taken first, so that a block leaked by the failed call would show
  // as a difference. `ippTestFailAllocation(1)` arms the first allocation to fail, and 0 disarms
  // it.
  const long live = ippTestLiveBlocks();
  ippTestFailAllocation(1);
  EXPECT_THROW(img.FftShift(), NO_MEMORY_ERROR);
  // The failure is armed again, so IfftShift meets its own failed allocation.
  ippTestFailAllocation(1);
  EXPECT_THROW(img.IfftShift(), NO_MEMORY_ERROR);
  ippTestFailAllocation(0);
  EXPECT_EQ(ippTestLiveBlocks(), live);
  EXPECT_EQ(ReadRows(img, 0), before);
  EXPECT_EQ(ReadRows(img, 1), before);
}

TEST(FftShift, EmptyImageIsLeftAlone) {
  // A default image has no planes; both shifts must return without throwing.
  ZoImage empty;
  EXPECT_NO_THROW(empty.FftShift());
  EXPECT_NO_THROW(empty.IfftShift());
  EXPECT_EQ(empty.planeCount, 0);
}

// ---- Pad ---------------------------------------------------------------------------------

TEST(Pad, FromSourceReplicatesTheEdgesAroundTheCopy) {
  // `target` is the size of the padded image, and `border` is where the 2x2 source copy starts in
  // both directions.
  struct Case {
    const char* name;
    IppiSize target;
    int border;
    Rows expected;
  };
  const Rows src = {{1, 2}, {3, 4}};
  // The copy sits at (border, border). The left and top frames repeat the first column and row,
  // and the right and bottom frames repeat the last. In "5x5, border 1", the copy fills x 1..2, so
  // x 3..4 repeat column 1 of the source.
  const std::vector<Case> cases = {
      {"normal 4x4, border 1", {4, 4}, 1, {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}}},
      // wider and taller than normal: the right and bottom frames take what remains
      {"5x5, border 1", {5, 5}, 1,
       {{1, 1, 2, 2, 2}, {1, 1, 2, 2, 2}, {3, 3, 4, 4, 4}, {3, 3, 4, 4, 4}, {3, 3, 4, 4, 4}}},
      {"border 0 into 3x2", {3, 2}, 0, {{1, 2, 2}, {3, 4, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoImage source = FromRows(src, 2);
    *source.At(1, 0, 0) = 10;  // plane 1 differs from plane 0
    ZoImage target(c.target, 2);
    target.Pad(source, c.border);
    EXPECT_EQ(ReadRows(target, 0), c.expected);
    EXPECT_EQ(*target.At(1, c.border, c.border), 10.0f);
  }
}

TEST(Pad, FromSourceAllocatesNothingAndRefusesMorePlanesThanTheSource) {
  ZoImage src = FromRows({{1, 2}, {3, 4}});
  ZoImage empty;
  // Pad into an empty target must not allocate one.
  empty.Pad(src, 1);
  EXPECT_EQ(empty.planeCount, 0);

  ZoImage target = FromRows(Numbered(4, 4, 0.0f), 2);
  const Rows before = ReadRows(target, 0);
  // A two-plane target with a one-plane source throws before anything is written.
  EXPECT_THROW(target.Pad(src, 1), std::invalid_argument);
  EXPECT_EQ(ReadRows(target, 0), before);

  // A target too small for source plus border is left as it was.
  ZoImage small = FromRows(Numbered(2, 2, 50.0f));
  small.Pad(src, 1);
  EXPECT_EQ(ReadRows(small, 0), Numbered(2, 2, 50.0f));
  // Into itself only a border of 0 fits: nothing changes.
  small.Pad(small, 0);
  EXPECT_EQ(ReadRows(small, 0), Numbered(2, 2, 50.0f));
}

TEST(Pad, InPlaceRefillsTheFrameFromTheInterior) {
  // The rows given to `FromRows` are overwritten at once in both planes; only the 4x4 two-plane
  // shape is kept.
  ZoImage img = FromRows({{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}}, 2);
  for (int p = 0; p < 2; ++p) Fill(img, p, {{9, 9, 9, 9}, {9, 5, 6, 9}, {9, 7, 8, 9}, {9, 9, 9, 9}});
  // The interior at x 1..2, y 1..2 (5, 6, 7, 8) is kept, and the frame of width 1 is refilled by
  // replicating it outward.
  img.Pad(1);
  const Rows expected = {{5, 5, 6, 6}, {5, 5, 6, 6}, {7, 7, 8, 8}, {7, 7, 8, 8}};
  EXPECT_EQ(ReadRows(img, 0), expected);
  EXPECT_EQ(ReadRows(img, 1), expected);

  // No interior left (2 x border reaches the size), or a negative border: no change.
  for (int border : {2, 3, -1}) {
    SCOPED_TRACE(border);
    ZoImage other = FromRows(Numbered(4, 4, 0.0f));
    other.Pad(border);
    EXPECT_EQ(ReadRows(other, 0), Numbered(4, 4, 0.0f));
  }
  ZoImage empty;
  EXPECT_NO_THROW(empty.Pad(1));
}

TEST(Pad, InPlaceOnARectangularImage) {
  // Height 3 with border 1 leaves one interior row, so all three rows become copies of it,
  // extended at both ends.
  ZoImage img = FromRows(Numbered(5, 3, 0.0f));
  img.Pad(1);
  // interior is the single row 6, 7, 8 at y = 1
  const Rows expected = {{6, 6, 7, 8, 8}, {6, 6, 7, 8, 8}, {6, 6, 7, 8, 8}};
  EXPECT_EQ(ReadRows(img, 0), expected);
}

// ---- Transpose ------------------------------------------------------------------------

TEST(Transpose, IntoEmptyTargetAllocatesExchangedSize) {
  // Planes 0 and 1 share the `FromRows` values, while plane 2 is refilled, so a swapped plane
  // would show.
  ZoImage src = FromRows({{1, 2, 3}, {4, 5, 6}}, 3);
  Fill(src, 2, {{10, 20, 30}, {40, 50, 60}});
  ZoImage t;
  // An empty target is allocated with width and height exchanged, 2 x 3 here, and owns its block.
  t.Transpose(src);
  ASSERT_EQ(t.planeCount, 3);
  EXPECT_EQ(t.size.width, 2);
  EXPECT_EQ(t.size.height, 3);
  EXPECT_EQ(t.ownership, OWNS_BLOCK);
  EXPECT_EQ(ReadRows(t, 0), (Rows{{1, 4}, {2, 5}, {3, 6}}));
  EXPECT_EQ(ReadRows(t, 1), (Rows{{1, 4}, {2, 5}, {3, 6}}));
  EXPECT_EQ(ReadRows(t, 2), (Rows{{10, 40}, {20, 50}, {30, 60}}));
}

TEST(Transpose, IntoAllocatedTargetAndPlaneViews) {
  ZoImage src = FromRows(Numbered(5, 3, 0.0f), 2);
  ZoImage t(3, 5, 1);  // fewer planes than the source: only plane 0
  t.Transpose(src);
  const Rows s = Numbered(5, 3, 0.0f);
  // Target sample (x, y) must equal source row x, column y.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(*t.At(0, x, y), s[x][y]);

  // Round trip through plane views, as the recursive Gaussian does.
  ZoImage back(5, 3, 2);
  // The plane view writes through to plane 1 of `back`, so reading `back` checks the round trip.
  ZoImage plane1 = back.Plane(1);
  plane1.Transpose(t);
  EXPECT_EQ(ReadRows(back, 1), s);
}

TEST(Transpose, RefusesBadTargets) {
  // The 3x2 source needs a 2x3 target. The first target lacks a row, the second has more planes
  // than the source, and the third is the source itself; all three are refused.
  ZoImage src = FromRows(Numbered(3, 2, 0.0f));
  ZoImage tooSmall(2, 2, 1);
  EXPECT_THROW(tooSmall.Transpose(src), std::invalid_argument);
  ZoImage tooManyPlanes(2, 3, 2);
  EXPECT_THROW(tooManyPlanes.Transpose(src), std::invalid_argument);
  EXPECT_THROW(src.Transpose(src), std::invalid_argument);
}

TEST(Transpose, FailedAllocationLeavesTargetEmpty) {
  ZoImage src = FromRows(Numbered(3, 2, 0.0f));
  ZoImage t;
  const long live = ippTestLiveBlocks();
  ippTestFailAllocation(1);
  EXPECT_THROW(t.Transpose(src), NO_MEMORY_ERROR);
  ippTestFailAllocation(0);
  EXPECT_EQ(t.planeCount, 0);
  EXPECT_EQ(ippTestLiveBlocks(), live);
  t.Transpose(src);  // and it can still be used
  // `Numbered(3, 2, 0)` is {0, 1, 2} over {3, 4, 5}, whose transpose is this.
  EXPECT_EQ(ReadRows(t, 0), (Rows{{0, 3}, {1, 4}, {2, 5}}));
}

// ---- Resize ------------------------------------------------------------------------------

TEST(Resize, WorkedExamples) {
  {
    SCOPED_TRACE("4x4 -> 2x2: block means");
    // The last sample is 17 rather than 16, so the means are not a uniform progression. The
    // lower-right mean is (11 + 12 + 15 + 17) / 4 = 13.75.
    const Rows src = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 17}};
    ZoImage s = FromRows(src);
    ZoImage d;
    d.Resize(s, 2, 2);
    ASSERT_EQ(d.planeCount, 1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        // Halving puts each output centre at xs = 2x + 0.5, exactly between four source samples,
        // so bilinear sampling gives their plain mean.
        const double mean =
            (src[2 * y][2 * x] + src[2 * y][2 * x + 1] + src[2 * y + 1][2 * x] + src[2 * y + 1][2 * x + 1]) / 4.0;
        EXPECT_NEAR(*d.At(0, x, y), mean, 1e-5) << x << "," << y;
      }
  }
  {
    SCOPED_TRACE("2x2 -> 4x2: rows interpolated");
    // Here sx = 0.5, so xs = 0.5(x + 0.5) - 0.5 gives -0.25, 0.25, 0.75 and 1.25. The two ends
    // clamp to a and b, and the middle two give the 0.75 / 0.25 blends.
    const float a = 1, b = 5, c = -2, e = 10;
    ZoImage s = FromRows({{a, b}, {c, e}});
    ZoImage d;
    d.Resize(s, IppiSize{4, 2});
    ASSERT_EQ(d.size.width, 4);
    ASSERT_EQ(d.size.height, 2);
    const Rows expected = {{a, 0.75f * a + 0.25f * b, 0.25f * a + 0.75f * b, b},
                           {c, 0.75f * c + 0.25f * e, 0.25f * c + 0.75f * e, e}};
    const Rows got = ReadRows(d, 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_NEAR(got[y][x], expected[y][x], 1e-5) << x << "," << y;
  }
}

TEST(Resize, MatchesBilinearReferenceAtOtherRatios) {
  struct Case {
    IppiSize src, dst;
  };
  // Includes both up- and down-scaling on each axis, and an identity size where xs = x exactly.
  const Case cases[] = {{{5, 3}, {3, 7}}, {{7, 6}, {4, 4}}, {{3, 9}, {8, 2}}, {{6, 2}, {6, 2}}};
  // The fixed seed makes the random samples the same on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.src.width) + "x" + std::to_string(c.src.height) + " -> " +
                 std::to_string(c.dst.width) + "x" + std::to_string(c.dst.height));
    Rows src(c.src.height, std::vector<float>(c.src.width));
    for (auto& row : src)
      for (auto& v : row) v = dist(rng);
    ZoImage s = FromRows(src, 2);
    ZoImage d;
    d.Resize(s, c.dst);
    ASSERT_EQ(d.planeCount, 2);
    // Centre-aligned mapping: output centre x + 0.5 scales to source centre sx(x + 0.5), minus 0.5
    // to get a sample index.
    const double sx = static_cast<double>(c.src.width) / c.dst.width;
    const double sy = static_cast<double>(c.src.height) / c.dst.height;
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < c.dst.height; ++y)
        for (int x = 0; x < c.dst.width; ++x)
          EXPECT_NEAR(*d.At(p, x, y), BilinearReference(src, sx * (x + 0.5) - 0.5, sy * (y + 0.5) - 0.5), 1e-5)
              << "plane " << p << " at " << x << "," << y;
  }
}

TEST(Resize, LargeThreePlaneImageIntoEmptyTarget) {
  ZoImage src(3000, 2000, 3);
  // A plane that is linear in x and y is reproduced exactly by bilinear
  // sampling away from the edges.
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 2000; ++y)
      for (int x = 0; x < 3000; ++x) *src.At(p, x, y) = 0.001f * x + 0.002f * y + p;
  ZoImage d;
  d.Resize(src, 1500, 1500);
  ASSERT_EQ(d.planeCount, 3);
  EXPECT_EQ(d.size.width, 1500);
  EXPECT_EQ(d.size.height, 1500);
  for (int p = 0; p < 3; ++p)
    for (const IppiPoint q : {IppiPoint{1, 1}, IppiPoint{700, 900}, IppiPoint{1498, 1498}}) {
      // Scales are 2 and 4/3. At (1498, 1498), xs = 2996.5 and ys = 1997.5, so every neighbour
      // lies inside the source and no clamping bends the linear ramp.
      const double xs = 2.0 * (q.x + 0.5) - 0.5;
      const double ys = (2000.0 / 1500.0) * (q.y + 0.5) - 0.5;
      EXPECT_NEAR(*d.At(p, q.x, q.y), 0.001 * xs + 0.002 * ys + p, 1e-3) << "plane " << p;
    }
}

TEST(Resize, NonEmptyTargetKeepsSamplesOutsideTheRequestedRegion) {
  ZoImage src = FromRows({{1, 1}, {1, 1}});
  // The source has one plane of ones, so only plane 0 within the requested 3x2 region can change.
  // Any blend of ones is 1.
  ZoImage d = FromRows(Numbered(5, 4, 100.0f), 2);
  d.Resize(src, 3, 2);
  const Rows before = Numbered(5, 4, 100.0f);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const float expected = (x < 3 && y < 2) ? 1.0f : before[y][x];
      EXPECT_EQ(*d.At(0, x, y), expected) << x << "," << y;
      EXPECT_EQ(*d.At(1, x, y), before[y][x]);  // the source has one plane
    }
}

TEST(Resize, RefusesBadArguments) {
  ZoImage src = FromRows(Numbered(4, 4, 0.0f), 2);
  ZoImage small(2, 2, 2);
  // The target is too small, has fewer planes than the source, or is the source itself. A
  // non-empty Resize target may have more planes than the source, as the test above shows, but not
  // fewer.
  EXPECT_THROW(small.Resize(src, 3, 3), std::invalid_argument);
  ZoImage onePlane(3, 3, 1);
  EXPECT_THROW(onePlane.Resize(src, 3, 3), std::invalid_argument);
  EXPECT_THROW(src.Resize(src, 2, 2), std::invalid_argument);
  ZoImage empty;
  // A zero width is refused, and the empty target is not allocated.
  EXPECT_THROW(empty.Resize(src, 0, 3), std::invalid_argument);
  EXPECT_EQ(empty.planeCount, 0);
}

TEST(Resize, EveryFailedAllocationThrowsAndReleasesEverything) {
  ZoImage src = FromRows(Numbered(6, 5, 0.0f), 2);
  const long live = ippTestLiveBlocks();
  int failures = 0;
  // The n-th allocation fails on each pass. The first n at which Resize succeeds means every
  // allocation got through, so the loop stops.
  for (int n = 1; n < 10; ++n) {
    SCOPED_TRACE(n);
    ZoImage d;
    ippTestFailAllocation(n);
    bool threw = false;
    try {
      d.Resize(src, 3, 4);
    } catch (const NO_MEMORY_ERROR&) {
      threw = true;
    }
    ippTestFailAllocation(0);
    if (!threw) {
      EXPECT_EQ(d.planeCount, 2);
      break;
    }
    ++failures;
    // Each failed attempt must leave the target empty and return every block it took.
    EXPECT_EQ(d.planeCount, 0);
    EXPECT_EQ(ippTestLiveBlocks(), live);
  }
  // the prepared resize and the target at least
  EXPECT_GE(failures, 2);
  // The successful target has been destroyed at the end of its pass, so the live count is back to
  // its start.
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

}  // namespace
