// Tiled and whole-plane Gaussian blurs against a double-precision direct
// convolution with replicated edges; tiles bit-identical to one whole-plane
// call at any thread count and instruction set; the shrink path against its
// worked example; refusals and thrown statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"
#include "platform/ipp/simd_level.h"
#include "tests/support/filter_reference.h"

namespace {

using filter_ref::FillPlane;
using filter_ref::FromPlane;
using filter_ref::Noise;

ZoImage NoiseImage(int w, int h, int planes, int seed = 1) { return filter_ref::NoiseImage(w, h, planes, seed); }

// Radius the tests expect for a kernel extent in sigmas: ceil(4 x 1.75) = 7, ceil(4 x 3.75) = 15,
// ceil(3 x 0.6) = ceil(1.8) = 2.
int Radius(int extent, float sigma) { return int(std::ceil(float(extent) * sigma)); }

struct BlurCase {
  int w, h;
  float sigma;
  int extent;
};

// Tile layouts of the tiled blur: H = 100 with r = 7 (eight tiles), r = 15
// (the last tile takes 25 rows), a plane lower than the radius, a wide kernel.
const BlurCase kTiledCases[] = {
    {23, 100, 1.75f, 4}, {17, 100, 3.75f, 4}, {31, 10, 3.25f, 4}, {9, 7, 0.6f, 3},
    {40, 33, 2.0f, 2},   {1, 30, 2.0f, 4},    {30, 1, 2.0f, 4},
};

// Each tile layout is checked against the double-precision direct convolution with replicated
// edges at that radius, within 2e-6.
TEST(GaussBlurFast, MatchesDirectConvolutionForEveryTileLayout) {
  for (const BlurCase& c : kTiledCases) {
    ZoImage src = NoiseImage(c.w, c.h, 1);
    ZoImage out;
    out.GaussBlurFast(src, c.sigma, c.extent);
    const auto ref = filter_ref::GaussianReplicate(FromPlane(src, 0), c.sigma, Radius(c.extent, c.sigma));
    EXPECT_LT(filter_ref::MaxError(out, 0, ref), 2e-6) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
}

TEST(GaussBlurFast, TilesEqualOneWholePlaneCallAtAnyThreadCount) {
  filter_ref::ThreadsGuard guard;
  for (const BlurCase& c : kTiledCases) {
    // The image is 20 times wider and 3 times taller than the case, for example 460 x 300 for the
    // first case.
    ZoImage src = NoiseImage(c.w * 20, c.h * 3, 1);  // large enough to run on several threads
    ZoImage whole;
    omp_set_num_threads(1);
    // The whole-plane reference is made once, on one thread. Every tiled run must then give
    // identical bits at 1, 2, 4 and 8 threads, so neither tiling nor scheduling may change the
    // order of any sum.
    whole.Gauss_Blur(src, c.sigma, c.extent, true);
    for (int threads : {1, 2, 4, 8}) {
      omp_set_num_threads(threads);
      ZoImage tiled;
      tiled.GaussBlurFast(src, c.sigma, c.extent);
      EXPECT_TRUE(filter_ref::SameBits(tiled, 0, whole, 0)) << threads << " threads, sigma " << c.sigma;
    }
  }
}

TEST(GaussBlurFast, BaselineAndWideVectorsGiveTheSameBits) {
  ZoImage src = NoiseImage(301, 67, 1);
  ZoImage wide, base;
  wide.GaussBlurFast(src, 2.5f, 4);
  zo::LimitSimdLevelForTesting(zo::SimdLevel::kBaseline);
  base.GaussBlurFast(src, 2.5f, 4);
  zo::LimitSimdLevelForTesting(zo::SimdLevel::kAvx2);
  EXPECT_TRUE(filter_ref::SameBits(wide, 0, base, 0));
}

TEST(GaussBlurFast, RadiusZeroOrLessCopiesPlaneZero) {
  // Sigma 0 gives radius 0 and sigma -2 gives ceil(-8) = -8, so both take the copy.
  for (float sigma : {0.0f, -2.0f}) {
    ZoImage src = NoiseImage(12, 9, 1);
    ZoImage out;
    out.GaussBlurFast(src, sigma, 4);
    EXPECT_TRUE(filter_ref::SameBits(out, 0, src, 0)) << sigma;
  }
}

TEST(GaussBlurFast, InPlaceEqualsBlurringACopy) {
  ZoImage src = NoiseImage(50, 120, 1);
  ZoImage fromCopy;
  fromCopy.GaussBlurFast(src, 2.0f, 4);
  src.GaussBlurFast(src, 2.0f, 4);
  EXPECT_TRUE(filter_ref::SameBits(src, 0, fromCopy, 0));
}

TEST(GaussBlurFast, WritesPlaneZeroOnly) {
  ZoImage src = NoiseImage(20, 20, 3);
  // Planes 1 and 2 of the target are filled first, and their 7 and 8 must survive the blur.
  ZoImage out(20, 20, 3);
  FillPlane(out, 1, [](int, int) { return 7.0f; });
  FillPlane(out, 2, [](int, int) { return 8.0f; });
  out.GaussBlurFast(src, 1.0f, 4);
  EXPECT_EQ(*out.At(1, 5, 5), 7.0f);
  EXPECT_EQ(*out.At(2, 19, 19), 8.0f);
}

TEST(GaussBlurFast, RefusesBadInputBeforeWriting) {
  ZoImage src = NoiseImage(20, 20, 1);
  ZoImage small(10, 20, 1);
  FillPlane(small, 0, [](int, int) { return 3.0f; });
  // A 10 x 20 target against a 20 x 20 source is refused, and the target's 3.0 is still there
  // afterwards.
  EXPECT_THROW(small.GaussBlurFast(src, 1.0f, 4), std::invalid_argument);
  EXPECT_EQ(*small.At(0, 0, 0), 3.0f);
  ZoImage out;
  EXPECT_THROW(out.GaussBlurFast(src, NAN, 4), std::invalid_argument);
  EXPECT_THROW(out.GaussBlurFast(src, INFINITY, 4), std::invalid_argument);
  ZoImage empty, target;
  // An empty source throws NO_MEMORY_ERROR rather than invalid_argument.
  EXPECT_THROW(target.GaussBlurFast(empty, 1.0f, 4), NO_MEMORY_ERROR);
}

TEST(GaussBlurDecimate, WithoutShrinkingEqualsTheDirectForm) {
  ZoImage src = NoiseImage(500, 450, 1);
  ZoImage a, b;
  // Shrinking needs sigma above 3 and a smaller side above 400. Each call sits exactly on one of
  // these boundaries and must match GaussBlurFast bit for bit.
  a.GaussBlurDecimate(src, 3.0f, 4);  // exactly 3 is not above 3: no shrinking
  b.GaussBlurFast(src, 3.0f, 4);
  EXPECT_TRUE(filter_ref::SameBits(a, 0, b, 0));
  ZoImage c, d;
  c.GaussBlurDecimate(NoiseImage(400, 900, 1), 9.0f, 4);  // smaller side exactly 400: no shrinking
  d.GaussBlurFast(NoiseImage(400, 900, 1), 9.0f, 4);
  EXPECT_TRUE(filter_ref::SameBits(c, 0, d, 0));
}

// The worked example: 960 x 840, sigma 16 -> L = 4, sigma 4, shrunk to 240 x 210.
TEST(GaussBlurDecimate, ShrinkPathFollowsTheWorkedExample) {
  ZoImage src = NoiseImage(960, 840, 3);
  ZoImage out;
  out.GaussBlurDecimate(src, 16.0f, 4);

  // Expected result: the whole three-plane image is shrunk, plane 0 alone is blurred at sigma 4,
  // copied into a copy of the shrunk image, and the result grown back. Planes 1 and 2 therefore
  // come out shrunk and regrown but not blurred.
  ZoImage small;
  small.Resize(src, 240, 210);
  ZoImage blurred;
  blurred.GaussBlurFast(small, 4.0f, 4);
  ZoImage expectSmall(small);
  ippiCopy_32f_C1R(blurred.planes[0], blurred.stepBytes, expectSmall.planes[0], expectSmall.stepBytes, small.size);
  ZoImage expect;
  expect.Resize(expectSmall, 960, 840);
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(filter_ref::SameBits(out, p, expect, p)) << "plane " << p;
}

TEST(GaussBlurDecimate, InPlaceShrinkEqualsBlurringACopy) {
  ZoImage src = NoiseImage(820, 830, 2);
  ZoImage fromCopy;
  fromCopy.GaussBlurDecimate(src, 7.0f, 4);
  src.GaussBlurDecimate(src, 7.0f, 4);
  for (int p = 0; p < 2; ++p) EXPECT_TRUE(filter_ref::SameBits(src, p, fromCopy, p));
}

TEST(Gauss_Blur, BlursEveryPlaneAgainstDirectConvolution) {
  ZoImage src = NoiseImage(41, 37, 3);
  ZoImage out;
  out.Gauss_Blur(src, 1.5f, 5, true);
  for (int p = 0; p < 3; ++p) {
    // Radius 8 is ceil(5 x 1.5) = ceil(7.5).
    const auto ref = filter_ref::GaussianReplicate(FromPlane(src, p), 1.5, 8);
    EXPECT_LT(filter_ref::MaxError(out, p, ref), 2e-6) << p;
  }
}

TEST(Gauss_Blur, ConstantPlaneStaysConstantAtTheEdges) {
  ZoImage src(30, 20, 1);
  FillPlane(src, 0, [](int, int) { return 0.625f; });
  ZoImage out;
  out.Gauss_Blur(src, 3.0f, 4, true);
  // This holds at the edges only if the kernel weights sum to one and the replicated border feeds
  // in the same constant.
  EXPECT_LT(filter_ref::MaxError(out, 0, filter_ref::Grid(30, 20, 0.625)), 1e-6);
}

TEST(Gauss_Blur, InMemoryBorderReadsAroundAView) {
  ZoImage parent = NoiseImage(40, 36, 1);
  // The radius is also the view's margin, so with the in-memory border (false) every tap stays
  // inside the parent, and the parent's cropped replicate convolution serves as the reference.
  const int r = 6;  // ceil(3 x 2)
  ZoImage view = parent.Sub_Section(r);
  ZoImage out;
  out.Gauss_Blur(view, 2.0f, 3, false);
  const auto full = filter_ref::GaussianReplicate(FromPlane(parent, 0), 2.0, r);
  filter_ref::Grid inner(view.size.width, view.size.height);
  for (int y = 0; y < inner.h; ++y)
    for (int x = 0; x < inner.w; ++x) inner.at(x, y) = full.at(x + r, y + r);
  EXPECT_LT(filter_ref::MaxError(out, 0, inner), 2e-6);
}

TEST(Gauss_Blur, InPlaceEqualsBlurringACopy) {
  ZoImage src = NoiseImage(64, 300, 2);
  ZoImage fromCopy;
  fromCopy.Gauss_Blur(src, 2.0f, 5, true);
  src.Gauss_Blur(src, 2.0f, 5, true);
  for (int p = 0; p < 2; ++p) EXPECT_TRUE(filter_ref::SameBits(src, p, fromCopy, p));
}

TEST(Gauss_Blur, KernelBelowThreeTapsThrowsTheStatus) {
  ZoImage src = NoiseImage(8, 8, 1);
  ZoImage out(8, 8, 1);
  // Sigma 0 and -1 give fewer than three taps, and the status is thrown as an int, not as a
  // standard exception.
  EXPECT_THROW(out.Gauss_Blur(src, 0.0f, 5, true), int);
  EXPECT_THROW(out.Gauss_Blur(src, -1.0f, 5, true), int);
}

TEST(Gauss_Blur, InMemoryBorderNeedsAView) {
  ZoImage src = NoiseImage(8, 8, 1);
  ZoImage out;
  EXPECT_THROW(out.Gauss_Blur(src, 1.0f, 3, false), std::invalid_argument);
}

TEST(Gauss_Blur, AllocationFailureLeaksNothing) {
  ZoImage src = NoiseImage(30, 30, 2);
  const long before = ippTestLiveBlocks();
  // Rounds 1 to 4 fail each allocation in turn. A thrown NO_MEMORY_ERROR is swallowed, and a call
  // that completes is accepted.
  for (long n = 1; n <= 4; ++n) {
    ZoImage out;
    ippTestFailAllocation(n);
    try {
      out.Gauss_Blur(src, 1.0f, 4, true);
    } catch (const NO_MEMORY_ERROR&) {
    }
    ippTestFailAllocation(0);
  }
  EXPECT_EQ(ippTestLiveBlocks(), before);
}

TEST(GaussBlurSSE, AllocatesBothAndBlurs) {
  ZoImage src = NoiseImage(25, 19, 2);
  ZoImage out, work, expect;
  // GaussBlurSSE sizes work to the source's plane count and width, and its result matches
  // Gauss_Blur with replicated edges bit for bit.
  out.GaussBlurSSE(src, work, 1.2f, 4);
  expect.Gauss_Blur(src, 1.2f, 4, true);
  EXPECT_EQ(work.planeCount, 2);
  EXPECT_EQ(work.size.width, 25);
  for (int p = 0; p < 2; ++p) EXPECT_TRUE(filter_ref::SameBits(out, p, expect, p));
}

}  // namespace

namespace {

// The 16-bit and 8-bit round trips: the temporary holds the samples
// truncated and saturated; the result is the integer Gaussian rounded.
TEST(GaussBlurInteger, SixteenBitWholeNumbersAgainstTheReference) {
  ZoImage src(33, 21, 2);
  for (int p = 0; p < 2; ++p)
    FillPlane(src, p, [&](int x, int y) { return std::floor(Noise(x, y, p) * 65535.0f) + 0.9f; });
  *src.At(0, 3, 3) = 70000.0f;
  *src.At(1, 4, 4) = -5.0f;
  ZoImage out;
  out.GaussBlur16(src, 1.3f, 3, true);
  for (int p = 0; p < 2; ++p) {
    filter_ref::Grid entered = FromPlane(src, p);
    // The reference enters each sample the same way: truncated, then clamped to [0, 65535].
    for (double& v : entered.v) v = std::min(65535.0, std::max(0.0, std::trunc(v)));
    // Radius 4 is ceil(3 x 1.3) = ceil(3.9).
    const auto ref = filter_ref::GaussianReplicate(entered, 1.3, 4);
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 33; ++x) {
        const float got = *out.At(p, x, y);
        EXPECT_EQ(got, std::floor(got));
        // Each output must be a whole number within 0.51 of the double reference, which allows 0.5
        // from rounding plus a little float error.
        EXPECT_LE(std::fabs(got - ref.at(x, y)), 0.51) << x << "," << y;
      }
  }
}

TEST(GaussBlurInteger, EightBitOfSamplesBelowOneIsZero) {
  ZoImage src = NoiseImage(20, 14, 1);
  ZoImage out;
  out.GaussBlur8(src, 2.0f, 3, true);
  // The noise samples truncate to 0 as 8-bit values, so every output must be exactly 0.
  EXPECT_EQ(filter_ref::MaxError(out, 0, filter_ref::Grid(20, 14, 0.0)), 0.0);
}

TEST(GaussBlurInteger, InMemoryBorderReadsTheConvertedSurroundings) {
  ZoImage parent(30, 26, 1);
  // The samples are whole numbers, so truncation on entry leaves them unchanged.
  FillPlane(parent, 0, [](int x, int y) { return std::floor(Noise(x, y, 4) * 255.0f); });
  const int r = 4;
  ZoImage view = parent.Sub_Section(r);
  ZoImage out;
  // Radius ceil(4 x 1.0) = 4 equals the view's margin.
  out.GaussBlur8(view, 1.0f, 4, false);
  const auto full = filter_ref::GaussianReplicate(FromPlane(parent, 0), 1.0, r);
  for (int y = 0; y < view.size.height; ++y)
    for (int x = 0; x < view.size.width; ++x)
      EXPECT_LE(std::fabs(*out.At(0, x, y) - full.at(x + r, y + r)), 0.51) << x << "," << y;
  ZoImage owning = NoiseImage(8, 8, 1), other;
  // An owning image with the in-memory border is refused, and sigma 0 with replicated edges throws
  // the int status, as Gauss_Blur does.
  EXPECT_THROW(other.GaussBlur16(owning, 1.0f, 3, false), std::invalid_argument);
  EXPECT_THROW(other.GaussBlur16(owning, 0.0f, 3, true), int);
}

}  // namespace
