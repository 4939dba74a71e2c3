// Unsharp mask and high-pass filters against their formulas, with the blur
// from the double-precision reference Gaussian.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "image/zo_image.h"
#include "tests/support/files.h"
#include "tests/support/filter_reference.h"
#include "tests/support/guarded_memory.h"

namespace {

using filter_ref::FillPlane;
using filter_ref::FromPlane;
using filter_ref::Grid;
using filter_ref::Noise;

ZoImage NoiseImage(int w, int h, int planes, int seed = 9) { return filter_ref::NoiseImage(w, h, planes, seed); }

double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

TEST(UsmPS, AmountZeroOrHighThresholdReturnsTheSource) {
  ZoImage src = NoiseImage(30, 25, 3);
  for (auto [amount, threshold] : {std::pair{0.0f, 0.05f}, std::pair{150.0f, 1.5f}}) {
    ZoImage out;
    out.UsmPS(src, amount, 1.5f, threshold);
    for (int p = 0; p < 3; ++p) EXPECT_LT(filter_ref::MaxError(out, p, FromPlane(src, p)), 1e-6) << amount;
  }
}

TEST(UsmPS, NegativeThresholdSharpensEverywhere) {
  const float amount = 80.0f, radius = 1.2f;
  ZoImage src = NoiseImage(28, 24, 2);
  ZoImage out;
  out.UsmPS(src, amount, radius, -1.0f);
  const int r = int(std::ceil(5.0f * radius));
  for (int p = 0; p < 2; ++p) {
    const Grid s = FromPlane(src, p), blur = filter_ref::GaussianReplicate(s, radius, r);
    Grid expect(s.w, s.h);
    for (size_t i = 0; i < s.v.size(); ++i)
      expect.v[i] = Clamp01(s.v[i] + 0.8 * (Clamp01(s.v[i] - blur.v[i]) - Clamp01(blur.v[i] - s.v[i])));
    EXPECT_LT(filter_ref::MaxError(out, p, expect), 1e-5);
  }
}

TEST(UsmPS, APlaneThatDoesNotPassMasksEveryPlane) {
  // Planes 0 and 1 have light spikes, plane 2 is flat: the combined mask is 0.
  ZoImage src(20, 20, 3);
  for (int p = 0; p < 2; ++p) FillPlane(src, p, [](int x, int y) { return (x + y) % 5 == 0 ? 0.9f : 0.2f; });
  FillPlane(src, 2, [](int, int) { return 0.4f; });
  ZoImage out;
  out.UsmPS(src, 100.0f, 1.0f, 0.1f);
  for (int p = 0; p < 3; ++p) EXPECT_LT(filter_ref::MaxError(out, p, FromPlane(src, p)), 1e-6);
}

TEST(UsmPS, InPlaceEqualsACopy) {
  ZoImage src = NoiseImage(26, 22, 2);
  ZoImage fromCopy;
  fromCopy.UsmPS(src, 120.0f, 1.0f, 0.02f);
  src.UsmPS(src, 120.0f, 1.0f, 0.02f);
  for (int p = 0; p < 2; ++p) EXPECT_TRUE(filter_ref::SameBits(src, p, fromCopy, p));
}

TEST(UsmPS, RadiusZeroThrowsTheStatus) {
  ZoImage src = NoiseImage(8, 8, 1), out;
  EXPECT_THROW(out.UsmPS(src, 50.0f, 0.0f, 0.0f), int);
}

TEST(HighPassFilter, FormulaAndConstantPlane) {
  ZoImage src = NoiseImage(40, 30, 1);
  ZoImage out;
  out.HighPassFilter(src, 1.5f, false);
  const Grid s = FromPlane(src, 0), blur = filter_ref::GaussianReplicate(s, 1.5, 6);
  Grid expect(s.w, s.h);
  for (size_t i = 0; i < s.v.size(); ++i) expect.v[i] = 0.5 + 0.5 * (s.v[i] - blur.v[i]);
  EXPECT_LT(filter_ref::MaxError(out, 0, expect), 1e-6);

  ZoImage flat(16, 12, 1);
  FillPlane(flat, 0, [](int, int) { return 0.3f; });
  ZoImage flatOut;
  flatOut.HighPassFilter(flat, 2.0f, true);
  EXPECT_LT(filter_ref::MaxError(flatOut, 0, Grid(16, 12, 0.5)), 1e-6);
  ZoImage inPlace(src);
  inPlace.HighPassFilter(inPlace, 1.5f, false);
  EXPECT_TRUE(filter_ref::SameBits(inPlace, 0, out, 0));
}

TEST(HighPassPS, IsTwiceHighPassFilterLessAHalf) {
  ZoImage src = NoiseImage(40, 30, 1);
  ZoImage ps, hp;
  ps.HighPassPS(src, 2.0f, 4);
  hp.HighPassFilter(src, 2.0f, false);
  Grid expect = FromPlane(hp, 0);
  for (double& v : expect.v) v = 2.0 * v - 0.5;
  EXPECT_LT(filter_ref::MaxError(ps, 0, expect), 1e-6);

  ZoImage flat(16, 12, 1);
  FillPlane(flat, 0, [](int, int) { return 0.8f; });
  ZoImage flatOut;
  flatOut.HighPassPS(flat, 2.0f, 4);
  EXPECT_LT(filter_ref::MaxError(flatOut, 0, Grid(16, 12, 0.5)), 1e-6);
}

TEST(HighPassPS, RefusesATargetSharingPlaneZero) {
  ZoImage src = NoiseImage(16, 12, 1);
  ZoImage keep(src);
  EXPECT_THROW(src.HighPassPS(src, 2.0f, 4), std::invalid_argument);
  EXPECT_TRUE(filter_ref::SameBits(src, 0, keep, 0));
}

// The kernel writes whole groups of 4 samples of the target and reads whole
// groups of the source. A target view whose last group would cover its
// parent's samples beside it is refused, the parent unchanged; so is a source
// view whose last group would reach past its parent's block (in guarded
// memory, where that read stops the program: run in a child process, whose
// result is 0 when the call is refused).
TEST(HighPassPS, RefusesViewsWhoseGroupsOfFourLeaveThem) {
  ZoImage parent = NoiseImage(13, 4, 1);
  const ZoImage before(parent);
  ZoImage target = parent.ROI(4, 0, 2, 4);  // on a 16-byte boundary; its group covers columns 6 and 7
  EXPECT_THROW(target.HighPassPS(NoiseImage(2, 4, 1), 1.0f, 4), std::invalid_argument);
  EXPECT_TRUE(filter_ref::SameBits(parent, 0, before, 0));

  const int outcome = zo_test::InChild([] {
    zo_test::GuardedFloats block(16 * 2);
    ZoImage wrapped(block.data(), IppiSize{16, 2}, 1);  // rows of 64 bytes, as an image of 3 x 2 has
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 16; ++x) *wrapped.At(0, x, y) = 0.5f;
    ZoImage out(3, 2, 1);
    try {
      out.HighPassPS(wrapped.ROI(13, 0, 3, 2), 1.0f, 4);
    } catch (const std::invalid_argument&) {
      return 0;
    }
    return 1;
  });
  EXPECT_EQ(outcome, 0);
}

}  // namespace
