// Transpose, replicate-border copies and the bilinear resize of the
// primitives layer, checked against worked examples and against direct
// evaluations of their definitions.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/ipp/ipp.h"
#include "platform/ipp/ipp_testing.h"
#include "tests/support/floats.h"
#include "tests/support/threads.h"

namespace {

// A plane with a padded row step (in floats) and a guard value everywhere.
struct Plane {
  int width, height, stride;
  std::vector<float> data;
  // The whole buffer, padding columns included, starts at the fill value, so any write past the
  // region stays visible. For example, Plane(2, 3) has stride 5 and holds 15 floats.
  Plane(int w, int h, int pad = 3, float fill = -777.0f)
      : width(w), height(h), stride(w + pad), data(static_cast<size_t>(stride) * h, fill) {}
  float& at(int x, int y) { return data[static_cast<size_t>(y) * stride + x]; }
  float at(int x, int y) const { return data[static_cast<size_t>(y) * stride + x]; }
  float* ptr() { return data.data(); }
  // The primitives take row steps in bytes, so the float stride is multiplied by 4. With width 3
  // and the default pad of 3, the step is 24 bytes.
  int step() const { return stride * 4; }
  IppiSize size() const { return {width, height}; }
};

// Takes the width from the first row, so all rows are expected to have that length. Padding keeps
// the guard value -777.
Plane Rows(std::initializer_list<std::initializer_list<float>> rows) {
  Plane p(static_cast<int>(rows.begin()->size()), static_cast<int>(rows.size()));
  int y = 0;
  for (const auto& r : rows) {
    int x = 0;
    for (float v : r) p.at(x++, y) = v;
    ++y;
  }
  return p;
}

// A smooth but irregular field (a sine term of about ±10 plus a small cosine term), so swapped,
// shifted or wrongly weighted samples give different values.
Plane Ramp(int w, int h, int pad = 3) {
  Plane p(w, h, pad);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = static_cast<float>(std::sin(0.37 * x + 1.1 * y) * 10.0 + std::cos(0.013 * x * y));
  return p;
}

// Compares exactly, and only the cells listed in rows; padding and any unlisted cells are not
// checked.
void ExpectRows(const Plane& p, std::initializer_list<std::initializer_list<float>> rows) {
  int y = 0;
  for (const auto& r : rows) {
    int x = 0;
    for (float v : r) {
      EXPECT_EQ(p.at(x, y), v) << "at (" << x << ", " << y << ")";
      ++x;
    }
    ++y;
  }
}

// ---- transpose ------------------------------------------------------------------

TEST(IppTranspose, ThreeByTwoBecomesTwoByThree) {
  Plane src = Rows({{1, 2, 3}, {4, 5, 6}});
  Plane dst(2, 3);
  ASSERT_EQ(ippiTranspose_32f_C1R(src.ptr(), src.step(), dst.ptr(), dst.step(), src.size()), ippStsNoErr);
  ExpectRows(dst, {{1, 4}, {2, 5}, {3, 6}});
  // The destination stride is 2 + 3, so x = 2 is the first padding column of row 0.
  EXPECT_EQ(dst.at(2, 0), -777.0f);  // row padding untouched
}

TEST(IppTranspose, MatchesDefinitionAtOddAndParallelSizes) {
  // Covers single samples, a single column, a single row and large non-square regions.
  const IppiSize sizes[] = {{1, 1}, {1, 9}, {9, 1}, {5, 7}, {37, 70}, {333, 257}};
  for (IppiSize s : sizes) {
    Plane src = Ramp(s.width, s.height);
    // A pad of 5 against the source's 3 makes the two row steps differ, so a mixed-up step would
    // misplace samples.
    Plane dst(s.height, s.width, 5);
    ASSERT_EQ(ippiTranspose_32f_C1R(src.ptr(), src.step(), dst.ptr(), dst.step(), s), ippStsNoErr);
    int bad = 0;
    for (int y = 0; y < dst.height; ++y)
      for (int x = 0; x < dst.width; ++x) bad += dst.at(x, y) != src.at(y, x);
    EXPECT_EQ(bad, 0) << s.width << "x" << s.height;
  }
}

TEST(IppTranspose, RefusesEmptyRegionsNullPointersAndShortSteps) {
  Plane src = Ramp(4, 3);
  Plane dst(3, 4);
  // A snapshot of the whole buffer, so any write by a refused call would show.
  const std::vector<float> before = dst.data;
  EXPECT_NE(ippiTranspose_32f_C1R(src.ptr(), src.step(), dst.ptr(), dst.step(), {0, 3}), ippStsNoErr);
  EXPECT_NE(ippiTranspose_32f_C1R(src.ptr(), src.step(), dst.ptr(), dst.step(), {4, -1}), ippStsNoErr);
  EXPECT_NE(ippiTranspose_32f_C1R(nullptr, src.step(), dst.ptr(), dst.step(), {4, 3}), ippStsNoErr);
  EXPECT_NE(ippiTranspose_32f_C1R(src.ptr(), src.step(), nullptr, dst.step(), {4, 3}), ippStsNoErr);
  // A step of 8 bytes is two floats, shorter than the 16 bytes of a four-sample row.
  EXPECT_NE(ippiTranspose_32f_C1R(src.ptr(), 8, dst.ptr(), dst.step(), {4, 3}), ippStsNoErr);
  EXPECT_EQ(dst.data, before);
}

// ---- replicate border ------------------------------------------------------------

TEST(IppReplicateBorder, PadByOneOfTwoByTwo) {
  Plane src = Rows({{1, 2}, {3, 4}});
  Plane dst(4, 4);
  // The region goes from 2x2 to 4x4 with top and left borders of 1. The bottom and right borders
  // are what remains: 4 - 2 - 1 = 1.
  ASSERT_EQ(ippiCopyReplicateBorder_32f_C1R(src.ptr(), src.step(), {2, 2}, dst.ptr(), dst.step(), {4, 4}, 1, 1),
            ippStsNoErr);
  // Trace: dst(0, 0) clamps to src(0, 0) = 1, and dst(3, 3) clamps to src(1, 1) = 4.
  ExpectRows(dst, {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}});
}

// Every destination sample equals the source at the clamped position.
TEST(IppReplicateBorder, UnevenBordersMatchClampedSource) {
  struct Case {
    int sw, sh, dw, dh, top, left;
  };
  // Fields are source size, destination size, top and left. The first case is a plain copy. {3, 2,
  // 8, 5, 0, 0} puts the whole frame at the right and bottom. {3, 2, 8, 5, 3, 5} puts it all at
  // the top and left, since 5 + 3 = 8 and 3 + 2 = 5.
  const Case cases[] = {{3, 2, 3, 2, 0, 0}, {3, 2, 8, 5, 0, 0}, {3, 2, 8, 5, 3, 5},
                        {1, 1, 4, 3, 1, 2}, {5, 4, 9, 9, 2, 1}, {300, 250, 310, 262, 5, 4}};
  for (const Case& c : cases) {
    Plane src = Ramp(c.sw, c.sh);
    Plane dst(c.dw, c.dh, 2);
    ASSERT_EQ(ippiCopyReplicateBorder_32f_C1R(src.ptr(), src.step(), src.size(), dst.ptr(), dst.step(), dst.size(),
                                              c.top, c.left),
              ippStsNoErr);
    int bad = 0;
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x)
        bad += dst.at(x, y) != src.at(std::clamp(x - c.left, 0, c.sw - 1), std::clamp(y - c.top, 0, c.sh - 1));
    EXPECT_EQ(bad, 0) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " top " << c.top << " left " << c.left;
    // Column c.dw is the first of the two padding floats in row 0.
    EXPECT_EQ(dst.at(c.dw, 0), -777.0f);  // nothing beyond the region
  }
}

TEST(IppReplicateBorder, InPlaceRefillsTheFrameAroundTheInterior) {
  Plane img = Rows({{0, 0, 0, 0}, {0, 5, 6, 0}, {0, 7, 8, 0}, {0, 0, 0, 0}});
  // The pointer addresses the interior's top-left sample. The frame is written in the rows above
  // it and the columns to its left, within the 4x4 image sharing the same step.
  ASSERT_EQ(ippiCopyReplicateBorder_32f_C1IR(&img.at(1, 1), img.step(), {2, 2}, {4, 4}, 1, 1), ippStsNoErr);
  ExpectRows(img, {{5, 5, 6, 6}, {5, 5, 6, 6}, {7, 7, 8, 8}, {7, 7, 8, 8}});

  // A large uneven frame, split over threads.
  Plane big = Ramp(400, 300);
  // A copy taken before the call supplies the interior values for the check.
  Plane ref = big;
  // This leaves a bottom border of 300 - 7 - 280 = 13 and a right border of 400 - 3 - 390 = 7.
  const int top = 7, left = 3, iw = 390, ih = 280;
  ASSERT_EQ(ippiCopyReplicateBorder_32f_C1IR(&big.at(left, top), big.step(), {iw, ih}, {400, 300}, top, left),
            ippStsNoErr);
  int bad = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x)
      bad += big.at(x, y) != ref.at(std::clamp(x, left, left + iw - 1), std::clamp(y, top, top + ih - 1));
  EXPECT_EQ(bad, 0);
}

TEST(IppReplicateBorder, RefusalsLeaveTheDestinationAsItWas) {
  Plane src = Rows({{1, 2}, {3, 4}});
  Plane dst(4, 4);
  const std::vector<float> before = dst.data;
  struct Case {
    IppiSize s, d;
    int top, left;
  };
  // Every case passes valid pointers, so only sizes and borders are at fault. For example, top 3 +
  // source height 2 = 5 exceeds the destination height of 4.
  const Case cases[] = {
      {{2, 2}, {4, 4}, -1, 1},  // negative border
      {{2, 2}, {4, 4}, 1, -1},  //
      {{2, 2}, {4, 4}, 3, 0},   // too short for source + top
      {{2, 2}, {4, 4}, 0, 3},   // too narrow for source + left
      {{0, 2}, {4, 4}, 0, 0},   // empty source
      {{2, 2}, {4, 0}, 0, 0},   // empty destination
  };
  for (const Case& c : cases) {
    EXPECT_NE(ippiCopyReplicateBorder_32f_C1R(src.ptr(), src.step(), c.s, dst.ptr(), dst.step(), c.d, c.top, c.left),
              ippStsNoErr);
  }
  // A null source is tried separately because the table above always passes src.ptr().
  EXPECT_NE(ippiCopyReplicateBorder_32f_C1R(nullptr, src.step(), {2, 2}, dst.ptr(), dst.step(), {4, 4}, 1, 1),
            ippStsNoErr);
  EXPECT_EQ(dst.data, before);

  // In place on a 4 x 4 image with a border of 2: the interior is empty.
  Plane img = Ramp(4, 4);
  const std::vector<float> img0 = img.data;
  // A border of 2 on each side of a 4x4 image leaves a 0x0 interior, which has no sample to
  // replicate.
  EXPECT_NE(ippiCopyReplicateBorder_32f_C1IR(&img.at(2, 2), img.step(), {0, 0}, {4, 4}, 2, 2), ippStsNoErr);
  EXPECT_NE(ippiCopyReplicateBorder_32f_C1IR(nullptr, img.step(), {2, 2}, {4, 4}, 1, 1), ippStsNoErr);
  EXPECT_EQ(img.data, img0);
}

// ---- resize ----------------------------------------------------------------------

struct ByteBufferFree {
  // Buffers come from ippsMalloc_8u, so they are released with the matching ippsFree.
  void operator()(Ipp8u* p) const { ippsFree(p); }
};
using ByteBuffer = std::unique_ptr<Ipp8u, ByteBufferFree>;

// Owns the resize spec and the work buffer together, so both are freed when it goes out of scope.
// specPtr views the raw spec bytes as the spec type.
struct PreparedResize {
  ByteBuffer spec, buffer;
  IppiResizeSpec_32f* specPtr() const { return reinterpret_cast<IppiResizeSpec_32f*>(spec.get()); }
};

// The calls must run in this order: size query, spec allocation, Init, and only then the buffer
// size query, which reads the initialized spec. initSize is not used. The buffer is sized for one
// channel.
PreparedResize Prepare(IppiSize s, IppiSize d) {
  int specSize = 0, initSize = 0, bufSize = 0;
  EXPECT_EQ(ippiResizeGetSize_32f(s, d, ippLinear, 0, &specSize, &initSize), ippStsNoErr);
  PreparedResize r;
  r.spec.reset(ippsMalloc_8u(specSize));
  EXPECT_EQ(ippiResizeLinearInit_32f(s, d, r.specPtr()), ippStsNoErr);
  EXPECT_EQ(ippiResizeGetBufferSize_8u(r.specPtr(), d, 1, &bufSize), ippStsNoErr);
  r.buffer.reset(ippsMalloc_8u(bufSize));
  return r;
}

Plane Resize(const Plane& src, IppiSize d) {
  PreparedResize r = Prepare(src.size(), d);
  Plane dst(d.width, d.height, 3);
  // An offset of {0, 0} with size d produces the whole destination. The null argument is the
  // border value, which replicate borders do not use.
  EXPECT_EQ(ippiResizeLinear_32f_C1R(src.data.data(), src.step(), dst.ptr(), dst.step(), {0, 0}, d, ippBorderRepl,
                                     nullptr, r.specPtr(), r.buffer.get()),
            ippStsNoErr);
  return dst;
}

// The resize's definition evaluated in double precision.
double ReferenceSample(const Plane& src, int w, int h, int xd, int yd) {
  // Maps a destination index to a source coordinate by aligning pixel centres: s = S/D*(d+0.5) -
  // 0.5. For S = 4, D = 2, d = 0 this gives s = 0.5, so i0 = 0, i1 = 1 and f = 0.5. For S = 2, D =
  // 4, d = 1 it gives s = 0.25, so the weights are 0.75 and 0.25.
  auto axis = [](int S, int D, int d, int& i0, int& i1, double& f) {
    const double s = static_cast<double>(S) / D * (d + 0.5) - 0.5;
    const double fl = std::floor(s);
    f = s - fl;
    // The two indices are clamped separately, so at an edge both can land on the same sample,
    // which replicates the border. For example, S = 2, D = 4, d = 0 gives floor -1, and both
    // indices become 0.
    i0 = std::clamp(static_cast<int>(fl), 0, S - 1);
    i1 = std::clamp(static_cast<int>(fl) + 1, 0, S - 1);
  };
  int x0, x1, y0, y1;
  double fx, fy;
  axis(src.width, w, xd, x0, x1, fx);
  axis(src.height, h, yd, y0, y1, fy);
  // Blends horizontally within each of the two rows, then blends the two rows vertically.
  auto row = [&](int y) { return (1 - fx) * src.at(x0, y) + fx * src.at(x1, y); };
  return (1 - fy) * row(y0) + fy * row(y1);
}

// When halving, s = 2d + 0.5, so every fraction is 0.5 and each output is the mean of its 2x2
// block.
TEST(IppResize, HalvingAveragesEachBlock) {
  Plane src = Rows({{1, 2, 3, 5}, {7, 11, 13, 17}, {19, 23, 29, 31}, {37, 41, 43, 47}});
  Plane dst = Resize(src, {2, 2});
  ExpectRows(dst, {{(1 + 2 + 7 + 11) / 4.0f, (3 + 5 + 13 + 17) / 4.0f}, {(19 + 23 + 37 + 41) / 4.0f, (29 + 31 + 43 + 47) / 4.0f}});

  // Larger halvings: every output within float rounding of its block mean.
  Plane big = Ramp(600, 402);
  // 402 rows halve to 201, so the output height is odd.
  Plane half = Resize(big, {300, 201});
  double worst = 0;
  for (int y = 0; y < 201; ++y)
    for (int x = 0; x < 300; ++x) {
      const double mean = (double{big.at(2 * x, 2 * y)} + big.at(2 * x + 1, 2 * y) + big.at(2 * x, 2 * y + 1) +
                           big.at(2 * x + 1, 2 * y + 1)) / 4;
      worst = std::max(worst, std::abs(half.at(x, y) - mean));
    }
  // An absolute tolerance; the Ramp values stay within about ±11.
  EXPECT_LT(worst, 4e-6);
}

TEST(IppResize, DoublingWidthOfTwoByTwo) {
  Plane src = Rows({{1, 5}, {-8, 4}});
  Plane dst = Resize(src, {4, 2});
  // (a, 0.75a + 0.25b, 0.25a + 0.75b, b), exact for these values.
  ExpectRows(dst, {{1, 2, 4, 5}, {-8, -5, 1, 4}});
}

TEST(IppResize, GeneralRatiosMatchTheDefinition) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // Includes 2x2 to 1x1 (s = 0.5 on both axes, the mean of all four), an identity size, and
  // shrinking on one axis while enlarging on the other.
  const Case cases[] = {{2, 2, 1, 1}, {7, 5, 3, 4}, {5, 3, 11, 7}, {2, 9, 13, 2}, {10, 10, 10, 10},
                        {13, 17, 17, 13}, {640, 480, 301, 257}, {300, 200, 711, 403}};
  for (const Case& c : cases) {
    Plane src = Ramp(c.sw, c.sh);
    Plane dst = Resize(src, {c.dw, c.dh});
    double worst = 0;
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x)
        worst = std::max(worst, std::abs(dst.at(x, y) - ReferenceSample(src, c.dw, c.dh, x, y)));
    EXPECT_LT(worst, 1e-5) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    EXPECT_EQ(dst.at(c.dw, 0), -777.0f);  // row padding untouched
  }
}

TEST(IppResize, SameSizeIsAnExactCopyAndNonFiniteSamplesStayPut) {
  Plane src = Ramp(9, 6);
  const float inf = zo_test::kInf;
  src.at(4, 2) = inf;
  src.at(8, 5) = -inf;
  src.at(0, 0) = std::nanf("");
  // At equal sizes s equals d exactly and every fraction is 0, so each output takes a single
  // source sample, and the test requires infinities and NaN to come through unchanged.
  Plane dst = Resize(src, src.size());
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) {
      // NaN never compares equal, so it is checked with isnan.
      if (std::isnan(src.at(x, y))) EXPECT_TRUE(std::isnan(dst.at(x, y)));
      else EXPECT_EQ(dst.at(x, y), src.at(x, y)) << x << "," << y;
    }

  // Enlarging: outputs that weigh the infinity keep its sign; others are finite.
  Plane up = Resize(src, {18, 12});
  // Trace: x gives s = 0.5*9.5 - 0.5 = 4.25 and y gives s = 0.5*4.5 - 0.5 = 1.75. The sample at
  // (4, 2) therefore carries weight 0.75 * 0.75, and the other three samples are finite.
  EXPECT_EQ(up.at(9, 4), inf);
  // Trace: x 1..2 and y 4..5, which avoids all three non-finite samples.
  EXPECT_TRUE(std::isfinite(up.at(3, 10)));
}

// Shrinking and enlarging take different paths; both must give the same
// samples for a tile of the destination as for the whole of it.
TEST(IppResize, TileOfTheDestinationMatchesTheWholeResize) {
  const IppiSize d{37, 29};
  // The first source is shrunk to 37x29, the second enlarged.
  for (IppiSize s : {IppiSize{50, 40}, IppiSize{20, 15}}) {
    Plane src = Ramp(s.width, s.height);
    Plane whole = Resize(src, d);
    // The spec is prepared for the full destination size. The tile at {13, 17} of size {11, 9}
    // ends at column 23 and row 25, inside 37x29.
    PreparedResize r = Prepare(src.size(), d);
    Plane tile(11, 9, 1);
    ASSERT_EQ(ippiResizeLinear_32f_C1R(src.ptr(), src.step(), tile.ptr(), tile.step(), {13, 17}, {11, 9},
                                       ippBorderRepl, nullptr, r.specPtr(), r.buffer.get()),
              ippStsNoErr);
    int bad = 0;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 11; ++x) bad += tile.at(x, y) != whole.at(13 + x, 17 + y);
    EXPECT_EQ(bad, 0) << s.width << "x" << s.height;
  }
}

TEST(IppResize, ResultDoesNotDependOnThreadCount) {
  Plane src = Ramp(1203, 907);
  zo_test::ScopedThreads restore;
  const int threads = omp_get_max_threads();
  // One shrinking size and one enlarging size.
  for (IppiSize d : {IppiSize{500, 700}, IppiSize{1900, 1400}}) {
    restore.Set(1);
    Plane one = Resize(src, d);
    // At least three threads, even where fewer are available.
    restore.Set(std::max(threads, 3));
    Plane many = Resize(src, d);
    // The vectors include the padding, which must stay -777 in both.
    EXPECT_EQ(one.data, many.data) << d.width << "x" << d.height;
  }
}

TEST(IppResize, RefusesUnusableSizesAndMissingBuffers) {
  int specSize = -1, initSize = -1;
  struct Case {
    IppiSize s, d;
  };
  // The refused sizes are a one-sample-wide source, a one-sample-tall source, an empty source, a
  // zero destination width and a negative destination height.
  const Case bad[] = {{{1, 5}, {3, 3}}, {{5, 1}, {3, 3}}, {{0, 0}, {3, 3}}, {{5, 5}, {0, 3}}, {{5, 5}, {3, -1}}};
  for (const Case& c : bad) {
    EXPECT_NE(ippiResizeGetSize_32f(c.s, c.d, ippLinear, 0, &specSize, &initSize), ippStsNoErr)
        << c.s.width << "x" << c.s.height << " -> " << c.d.width << "x" << c.d.height;
  }
  // Only linear interpolation, a zero antialiasing argument and non-null size outputs are
  // accepted.
  EXPECT_NE(ippiResizeGetSize_32f({5, 5}, {3, 3}, ippNearest, 0, &specSize, &initSize), ippStsNoErr);
  EXPECT_NE(ippiResizeGetSize_32f({5, 5}, {3, 3}, ippLinear, 1, &specSize, &initSize), ippStsNoErr);
  EXPECT_NE(ippiResizeGetSize_32f({5, 5}, {3, 3}, ippLinear, 0, nullptr, &initSize), ippStsNoErr);
  // None of the refusals above wrote to specSize.
  EXPECT_EQ(specSize, -1);
  EXPECT_NE(ippiResizeLinearInit_32f({5, 5}, {3, 3}, nullptr), ippStsNoErr);

  Plane src = Ramp(5, 5);
  Plane dst(3, 3);
  const std::vector<float> before = dst.data;
  PreparedResize r = Prepare({5, 5}, {3, 3});
  const auto call = [&](const IppiResizeSpec_32f* spec, Ipp8u* buf, IppiPoint off, IppiSize size,
                        IppiBorderType border) {
    return ippiResizeLinear_32f_C1R(src.ptr(), src.step(), dst.ptr(), dst.step(), off, size, border, nullptr, spec,
                                    buf);
  };
  EXPECT_NE(call(nullptr, r.buffer.get(), {0, 0}, {3, 3}, ippBorderRepl), ippStsNoErr);
  EXPECT_NE(call(r.specPtr(), nullptr, {0, 0}, {3, 3}, ippBorderRepl), ippStsNoErr);
  // Offset 1 with width 3 reaches destination column 3, beyond the prepared width of 3.
  EXPECT_NE(call(r.specPtr(), r.buffer.get(), {1, 0}, {3, 3}, ippBorderRepl), ippStsNoErr);  // beyond the prepared size
  EXPECT_NE(call(r.specPtr(), r.buffer.get(), {0, 0}, {4, 3}, ippBorderRepl), ippStsNoErr);
  // Only replicate borders are accepted.
  EXPECT_NE(call(r.specPtr(), r.buffer.get(), {0, 0}, {3, 3}, ippBorderConst), ippStsNoErr);
  // A spec block that was never prepared.
  ByteBuffer raw(ippsMalloc_8u(4096));
  // A zeroed block that was never passed to Init.
  std::fill(raw.get(), raw.get() + 4096, Ipp8u{0});
  EXPECT_NE(call(reinterpret_cast<IppiResizeSpec_32f*>(raw.get()), r.buffer.get(), {0, 0}, {3, 3}, ippBorderRepl),
            ippStsNoErr);
  // No refused call wrote to the destination.
  EXPECT_EQ(dst.data, before);

  int bufSize = -1;
  // Three channels, while this spec is used with a one-channel buffer.
  EXPECT_NE(ippiResizeGetBufferSize_8u(r.specPtr(), {3, 3}, 3, &bufSize), ippStsNoErr);
  EXPECT_NE(ippiResizeGetBufferSize_8u(nullptr, {3, 3}, 1, &bufSize), ippStsNoErr);
  // Neither refusal wrote to bufSize.
  EXPECT_EQ(bufSize, -1);
}

}  // namespace
