// Box family against brute-force window means (every border type, radius 0,
// windows wider than the plane, NaN and infinity kept to their windows),
// the box widths of the Gaussian approximation against the worked example,
// and the guided filter against a double-precision evaluation of its steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "image/zo_image.h"
#include "tests/support/filter_reference.h"
#include "tests/support/window_reference.h"

namespace {

using filter_ref::FillPlane;
using filter_ref::FromPlane;
using filter_ref::Grid;
using filter_ref::Noise;

ZoImage NoiseImage(int w, int h, int planes, int seed = 3) { return filter_ref::NoiseImage(w, h, planes, seed); }

struct BoxCase {
  int w, h, radius;
};
// Windows up to 21 wide are summed directly, wider ones by blocks: both kinds,
// and windows wider than the plane.
const BoxCase kBoxCases[] = {{13, 11, 0}, {13, 11, 1}, {29, 17, 3},  {7, 5, 6},  {3, 40, 9},
                             {1, 1, 2},   {64, 9, 4},  {90, 70, 14}, {5, 4, 30}, {1, 50, 12}};

// Each plane of a two-plane image is checked against the brute-force mean with border mode 3, the
// replicated edge of the test's name, for every entry of kBoxCases.
TEST(Box_Blur, MatchesBruteForceMeanWithReplicatedEdges) {
  for (const BoxCase& c : kBoxCases) {
    ZoImage src = NoiseImage(c.w, c.h, 2);
    ZoImage out;
    out.Box_Blur(src, c.radius);
    for (int p = 0; p < 2; ++p)
      EXPECT_LT(filter_ref::MaxError(out, p, filter_ref::BoxMean(FromPlane(src, p), c.radius, 3)), 1e-6)
          << c.w << "x" << c.h << " r " << c.radius;
  }
}

// Radius 0 must copy bit for bit. In the in-place call, source and target are the same object, and
// it must give the same bits as a separate target, so the filter may not read samples it has
// already overwritten.
TEST(Box_Blur, RadiusZeroCopiesAndInPlaceEqualsACopy) {
  ZoImage src = NoiseImage(30, 20, 1);
  ZoImage copy;
  copy.Box_Blur(src, 0);
  EXPECT_TRUE(filter_ref::SameBits(copy, 0, src, 0));
  ZoImage fromCopy;
  fromCopy.Box_Blur(src, 4);
  src.Box_Blur(src, 4);
  EXPECT_TRUE(filter_ref::SameBits(src, 0, fromCopy, 0));
}

// NaN at (10, 10) and infinity at (30, 20) with radius 2: the bound holds only if each reaches
// just the outputs whose 5 x 5 windows contain it, as in the brute-force reference.
TEST(Box_Blur, NaNAndInfinityStayInTheirWindows) {
  ZoImage src = NoiseImage(40, 30, 1);
  *src.At(0, 10, 10) = NAN;
  *src.At(0, 30, 20) = INFINITY;
  ZoImage out;
  out.Box_Blur(src, 2);
  EXPECT_LT(filter_ref::MaxError(out, 0, filter_ref::BoxMean(FromPlane(src, 0), 2, 3)), 1e-6);
}

TEST(ApplyBoxFilter, EveryBorderTypeMatchesBruteForce) {
  struct Case {
    ZoImage::ZoBorderType border;
    // Border mode of the brute-force reference: 1 constant, 3 replicate, 4 mirror.
    int refMode;
  };
  for (const Case& b :
       {Case{ZoImage::BORDER_CONSTANT, 1}, Case{ZoImage::BORDER_REPLICATE, 3}, Case{ZoImage::BORDER_MIRROR, 4}}) {
    for (const BoxCase& c : kBoxCases) {
      ZoImage src = NoiseImage(c.w, c.h, 1);
      ZoImage out;
      // 0.75 is the constant border value, and the reference is given it as well.
      out.ApplyBoxFilter(src, c.radius, b.border, 0.75f, false);
      const Grid ref = filter_ref::BoxMean(FromPlane(src, 0), c.radius, b.refMode, 0.75);
      EXPECT_LT(filter_ref::MaxError(out, 0, ref), 1e-6) << "border " << b.border << " r " << c.radius;
    }
  }
}

// Windows far wider than the plane, up to the largest radius taken: the
// border rule's samples counted as often as the window reads them (the edge
// sample, the constant, whole mirror periods), as the double-precision
// window reference counts them.
TEST(ApplyBoxFilter, WindowsFarWiderThanThePlaneFollowTheBorderRule) {
  struct Case {
    int w, h, radius;
  };
  const Case cases[] = {{2, 21, 100}, {2, 21, 8000}, {2, 21, 1 << 20}, {1, 1, 1 << 20},
                        {7, 3, 25},   {3, 50, 31},   {30, 2, 1000},    {17, 9, 12345}};
  struct Border {
    ZoImage::ZoBorderType type;
    int base;
  };
  const Border borders[] = {{ZoImage::BORDER_REPLICATE, window_ref::kReplicate},
                            {ZoImage::BORDER_MIRROR, window_ref::kMirror},
                            {ZoImage::BORDER_CONSTANT, window_ref::kConstant}};
  for (const Case& c : cases)
    for (const Border& b : borders) {
      ZoImage src = NoiseImage(c.w, c.h, 1);
      *src.At(0, 0, c.h - 1) = INFINITY;
      ZoImage out;
      // Replicated edges go through Box_Blur, so its path also meets these radii.
      if (b.type == ZoImage::BORDER_REPLICATE)
        out.Box_Blur(src, c.radius);
      else
        out.ApplyBoxFilter(src, c.radius, b.type, 0.75f, false);
      const Grid g = FromPlane(src, 0);
      const window_ref::AxisRule ax{c.w, false, false, 0, 0, b.base}, ay{c.h, false, false, 0, 0, b.base};
      // The window width is kept in double: for radius 1 << 20 it is 2097153, and k * k, about
      // 4.4e12, would overflow an int.
      const double k = 2.0 * c.radius + 1.0;
      const std::vector<double> want = window_ref::Window(g.v, ax, ay, c.radius, window_ref::kSum, 0.75, k * k);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const double got = *out.At(0, x, y), ref = want[size_t(y) * c.w + x];
          // The error is relative, but measured against at least 1.0, so values near zero get an
          // absolute bound of 2e-5.
          EXPECT_TRUE(got == ref || std::fabs(got - ref) <= 2e-5 * std::max(1.0, std::fabs(ref)))
              << c.w << "x" << c.h << " r " << c.radius << " border " << b.type << " at " << x << "," << y << ": "
              << got << " want " << ref;
        }
    }
}

// Sub_Section(5) gives a view five samples in from each parent edge, as the crop at x + 5, y + 5
// shows. With radius 5 every window stays inside the parent, so the in-memory border must equal
// the parent's replicated mean, cropped.
TEST(ApplyBoxFilter, InMemoryBorderReadsAroundAView) {
  ZoImage parent = NoiseImage(30, 26, 1);
  ZoImage view = parent.Sub_Section(5);
  ZoImage out;
  out.ApplyBoxFilter(view, 5, ZoImage::BORDER_IN_MEMORY, 0.0f, false);
  const Grid full = filter_ref::BoxMean(FromPlane(parent, 0), 5, 3);
  Grid inner(view.size.width, view.size.height);
  for (int y = 0; y < inner.h; ++y)
    for (int x = 0; x < inner.w; ++x) inner.at(x, y) = full.at(x + 5, y + 5);
  EXPECT_LT(filter_ref::MaxError(out, 0, inner), 1e-6);
}

TEST(ApplyBoxFilter, WorkedExamples) {
  ZoImage ones(6, 4, 1);
  FillPlane(ones, 0, [](int, int) { return 1.0f; });
  ZoImage divided;
  divided.ApplyBoxFilter(ones, 1, ZoImage::BORDER_REPLICATE, 0.0f, true);
  // With the last flag set, a plane of ones gives 1/9 per sample where the plain mean would be 1.
  EXPECT_LT(filter_ref::MaxError(divided, 0, Grid(6, 4, 1.0 / 9.0)), 1e-7);

  ZoImage rows(3, 2, 1);
  FillPlane(rows, 0, [](int x, int) { return float(x + 1); });
  ZoImage mirrored;
  // Rows of 1 2 3 with radius 1: 5/3 at x = 0 means the sample left of the edge is 2, so the
  // mirror leaves the edge sample out; 7/3 at x = 2 shows the same on the right. All rows are
  // equal, so the vertical mirror changes nothing.
  mirrored.ApplyBoxFilter(rows, 1, ZoImage::BORDER_MIRROR, 0.0f, false);
  for (int y = 0; y < 2; ++y) {
    EXPECT_NEAR(*mirrored.At(0, 0, y), 5.0 / 3.0, 1e-6);
    EXPECT_NEAR(*mirrored.At(0, 1, y), 2.0, 1e-6);
    EXPECT_NEAR(*mirrored.At(0, 2, y), 7.0 / 3.0, 1e-6);
  }
}

TEST(ApplyBoxFilter, RefusesBadArgumentsBeforeWriting) {
  ZoImage src = NoiseImage(8, 8, 1);
  ZoImage out(8, 8, 1);
  FillPlane(out, 0, [](int, int) { return 5.0f; });
  // Type 7 is out of range, radius -1 is negative, and BORDER_IN_MEMORY is refused on an owning
  // image. Each refusal leaves out's 5.0 in place.
  EXPECT_THROW(out.ApplyBoxFilter(src, 1, static_cast<ZoImage::ZoBorderType>(7), 0.0f, false), std::invalid_argument);
  EXPECT_THROW(out.ApplyBoxFilter(src, -1, ZoImage::BORDER_REPLICATE, 0.0f, false), std::invalid_argument);
  EXPECT_THROW(out.ApplyBoxFilter(src, 1, ZoImage::BORDER_IN_MEMORY, 0.0f, false), std::invalid_argument);
  EXPECT_EQ(*out.At(0, 3, 3), 5.0f);
  ZoImage empty, target;
  // An empty source throws NO_MEMORY_ERROR, not invalid_argument.
  EXPECT_THROW(target.Box_Blur(empty, 1), NO_MEMORY_ERROR);
}

// A box blur's variance is (w^2 - 1) / 12; the passes' widths are checked
// through the blur of a single bright pixel against the same box passes.
TEST(Gaussian_Box_Blur, WidthsFollowTheWorkedExamples) {
  struct Case {
    float sigma;
    int passes;
    std::vector<int> widths;
  };
  // For sigma 2 with one pass, width 7 has variance (49 - 1) / 12 = 4, which is sigma squared.
  // With three passes, widths 3, 3 and 5 give (8 + 8 + 24) / 12 = 3.33.
  const Case cases[] = {{2, 3, {3, 3, 5}},    {1, 3, {1, 1, 3}}, {3, 3, {5, 5, 7}}, {5, 3, {9, 9, 11}},
                        {2, 4, {3, 3, 3, 5}}, {2, 1, {7}},       {0, 3, {1, 1, 1}}, {2.44f, 3, {5, 5, 5}},
                        // s12 = 34.68, wIdeal = sqrt(12.56) = 3.54, wl = 3; numerator
                        // 34.68 - 9 - 27 - 36 = -37.32 over -16 gives mIdeal 2.33, so m = 2.
                        {1.7f, 3, {3, 3, 5}}};
  for (const Case& c : cases) {
    ZoImage src = NoiseImage(31, 29, 1);
    ZoImage out;
    out.Gaussian_Box_Blur(src, c.sigma, c.passes);
    ZoImage expect;
    // A box of width w is Box_Blur of radius w / 2, so width 5 is radius 2 and width 1 is radius
    // 0, a copy. The passes run in the listed order, and the later ones run in place.
    expect.Box_Blur(src, c.widths[0] / 2);
    for (size_t i = 1; i < c.widths.size(); ++i) expect.Box_Blur(expect, c.widths[i] / 2);
    EXPECT_TRUE(filter_ref::SameBits(out, 0, expect, 0)) << "sigma " << c.sigma << " passes " << c.passes;
  }
}

TEST(Gaussian_Box_Blur, RefusesPassesBelowOneAndNaN) {
  ZoImage src = NoiseImage(8, 8, 1);
  ZoImage out;
  EXPECT_THROW(out.Gaussian_Box_Blur(src, 2.0f, 0), std::invalid_argument);
  EXPECT_THROW(out.Gaussian_Box_Blur(src, NAN, 3), std::invalid_argument);
}

// The guided filter's steps in double precision.
Grid GuidedReference(const Grid& I, int r, double eps) {
  Grid sq(I.w, I.h);
  for (size_t i = 0; i < I.v.size(); ++i) sq.v[i] = I.v[i] * I.v[i];
  const Grid mean = filter_ref::BoxMean(I, r, 3), meanSq = filter_ref::BoxMean(sq, r, 3);
  Grid a(I.w, I.h), b(I.w, I.h);
  for (size_t i = 0; i < I.v.size(); ++i) {
    // var is the window's E[I^2] - E[I]^2. a = var / (var + eps) lies in [0, 1) for var >= 0, and
    // b keeps the rest of the mean, so a flat window gives a = 0 and b equal to the mean.
    const double var = meanSq.v[i] - mean.v[i] * mean.v[i];
    a.v[i] = var / (var + eps);
    b.v[i] = (1.0 - a.v[i]) * mean.v[i];
  }
  // The coefficients are averaged over the same windows before the output ma * I + mb is formed.
  // Every box uses replicated edges (mode 3).
  const Grid ma = filter_ref::BoxMean(a, r, 3), mb = filter_ref::BoxMean(b, r, 3);
  Grid out(I.w, I.h);
  for (size_t i = 0; i < I.v.size(); ++i) out.v[i] = ma.v[i] * I.v[i] + mb.v[i];
  return out;
}

TEST(ApplyLocalLinearFilter, MatchesDoublePrecisionSteps) {
  for (float eps : {0.01f, 0.1f, 10.0f}) {
    ZoImage src = NoiseImage(33, 27, 2);
    ZoImage out;
    out.ApplyLocalLinearFilter(src, 3, eps);
    for (int p = 0; p < 2; ++p)
      EXPECT_LT(filter_ref::MaxError(out, p, GuidedReference(FromPlane(src, p), 3, eps)), 2e-5) << eps;
  }
}

TEST(ApplyLocalLinearFilter, ConstantPlaneUnchangedAndInPlaceEqualsACopy) {
  ZoImage constant(12, 10, 1);
  FillPlane(constant, 0, [](int, int) { return 0.3f; });
  ZoImage out;
  // For a constant 0.3 plane, var is 0, so a = 0 and b = 0.3 in every window, and the output is
  // 0.3 even at the edges.
  out.ApplyLocalLinearFilter(constant, 2, 0.01f);
  EXPECT_LT(filter_ref::MaxError(out, 0, Grid(12, 10, 0.3)), 1e-6);
  ZoImage src = NoiseImage(20, 20, 1);
  ZoImage fromCopy;
  fromCopy.ApplyLocalLinearFilter(src, 2, 0.05f);
  // The second stage multiplies by the original plane, so the in-place result matches only if that
  // plane is still intact when it is read.
  src.ApplyLocalLinearFilter(src, 2, 0.05f);
  EXPECT_TRUE(filter_ref::SameBits(src, 0, fromCopy, 0));
}

}  // namespace
