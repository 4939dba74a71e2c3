// Constant-alpha composition: the over composition against its formula in
// double precision (rounded products and sum, no fused multiply-add), the
// destination as either source, the padding and guards left alone, the
// refusals, and the same bits at any thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "platform/ipp/ipp.h"
#include "tests/platform/ipp/plane_fixture.h"

namespace {

using namespace ipp_test;

// The table mixes ordinary values with a denormal, both infinities and NaN, so products such as
// infinity times a zero weight give NaN; that is why results go through SameFloat rather than ==.
// Its 13 entries set the period of First and Second.
const float kValues[] = {0.0f, 1.0f, 0.5f, -0.25f, 0.3f, 7.0f, 1e-40f, kInf, -kInf, kNaN, 0.7f, 2.0f, -3.5f};
constexpr int kCount = sizeof(kValues) / sizeof(kValues[0]);

// First and Second walk the same table with different strides and offsets, so neighbouring samples
// meet many different pairs. The checks rebuild the inputs from (x, y) instead of reading the
// planes back.
float First(int x, int y) { return kValues[(x + 2 * y) % kCount]; }
float Second(int x, int y) { return kValues[(3 * x + y + 5) % kCount]; }

// Each product rounded to float, then the sum rounded: what the primitive
// computes without a fused multiply-add.
float Over(float a, float alpha1, float b, float alpha2) {
  // k2 is rounded to float before it weights b, as a float expression would be. For alpha1 = 1 it
  // is 0, so an infinite b still turns that sample into NaN.
  const float k2 = (1.0f - alpha1) * alpha2;
  // A product of two floats is exact in double, so one cast gives the bits of a float multiply.
  // The sum is handled the same way, which keeps any fused multiply-add out of the reference.
  const float p1 = static_cast<float>(double(a) * alpha1);
  const float p2 = static_cast<float>(double(b) * k2);
  return static_cast<float>(double(p1) + p2);
}

TEST(IppAlphaComp, OverCompositionSampleBySample) {
  struct Case {
    float alpha1, alpha2;
  };
  // The pairs cover a partial first weight, both extremes, a second alpha below 1, and a negative
  // alpha1 that makes k2 = 1.5; the reference clamps neither weight.
  for (Case c : {Case{0.3f, 1.0f}, Case{1.0f, 1.0f}, Case{0.0f, 1.0f}, Case{0.6f, 0.5f}, Case{-0.5f, 1.0f}}) {
    for (int width : {1, 5, 16, 19}) {
      // The three planes differ in padding and offset (b has no padding and starts at offset 0),
      // so each pointer must advance by its own step. Only d's guards are checked afterwards.
      Plane a(width, 4, 2, 1), b(width, 4, 0, 0), d(width, 4, 3, 1);
      a.Fill(First);
      b.Fill(Second);
      ASSERT_EQ(ippiAlphaCompC_32f_C1R(a.data(), a.step(), c.alpha1, b.data(), b.step(), c.alpha2, d.data(), d.step(),
                                       d.size(), ippAlphaOver),
                ippStsNoErr);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < width; ++x)
          ASSERT_TRUE(SameFloat(d.at(x, y), Over(First(x, y), c.alpha1, Second(x, y), c.alpha2)))
              << c.alpha1 << " " << c.alpha2 << " at " << x << "," << y;
      EXPECT_TRUE(d.GuardsIntact());
    }
  }
  // With alpha 1 and alpha 0 the result is the first and the second source.
  Plane a(6, 2), b(6, 2), d(6, 2);
  a.Fill([](int x, int) { return 0.1f * x; });
  b.Fill([](int x, int) { return 5.0f - x; });
  // With finite samples exact == is enough. Alpha1 = 1 makes k2 = 0 and p1 = a, and alpha1 = 0
  // makes p1 = 0 and k2 = 1, so the output equals a, then b, bit for bit. Only row 1 is compared.
  ippiAlphaCompC_32f_C1R(a.data(), a.step(), 1.0f, b.data(), b.step(), 1.0f, d.data(), d.step(), d.size(),
                         ippAlphaOver);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(d.at(x, 1), a.at(x, 1));
  ippiAlphaCompC_32f_C1R(a.data(), a.step(), 0.0f, b.data(), b.step(), 1.0f, d.data(), d.step(), d.size(),
                         ippAlphaOver);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(d.at(x, 1), b.at(x, 1));
}

TEST(IppAlphaComp, DestinationMayBeEitherSource) {
  for (int which : {1, 2}) {
    Plane a(9, 3), b(9, 3);
    a.Fill(First);
    b.Fill(Second);
    // d is a reference to a or b, so the call reads and writes one buffer. The expected values
    // come from First and Second because the aliased input has been overwritten.
    Plane& d = which == 1 ? a : b;
    ASSERT_EQ(ippiAlphaCompC_32f_C1R(a.data(), a.step(), 0.4f, b.data(), b.step(), 1.0f, d.data(), d.step(), d.size(),
                                     ippAlphaOver),
              ippStsNoErr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x) EXPECT_TRUE(SameFloat(d.at(x, y), Over(First(x, y), 0.4f, Second(x, y), 1.0f)));
  }
}

TEST(IppAlphaComp, RefusalsLeaveTheDestinationAsItWas) {
  Plane a(4, 2), b(4, 2), d(4, 2);
  a.Fill(First);
  b.Fill(Second);
  // Each case changes one argument of an otherwise valid call. The 9.0f fill is rechecked after
  // every case, so a refusal that wrote any region sample fails at that case.
  d.Fill([](int, int) { return 9.0f; });
  struct Case {
    const float* a;
    int aStep;
    IppiSize size;
    int type;
    IppStatus want;
  };
  // a.step() is 4 * (4 + 3) = 28 bytes. A step of 8 is shorter than a 16-byte row of 4 floats, 30
  // bytes is not a whole number of floats, and type 3 is cast into an alpha type the call refuses.
  const Case cases[] = {
      {nullptr, a.step(), {4, 2}, ippAlphaOver, ippStsNullPtrErr},
      {a.data(), a.step(), {0, 2}, ippAlphaOver, ippStsSizeErr},
      {a.data(), a.step(), {4, -1}, ippAlphaOver, ippStsSizeErr},
      {a.data(), 8, {4, 2}, ippAlphaOver, ippStsStepErr},
      {a.data(), a.step() + 2, {4, 2}, ippAlphaOver, ippStsStepErr},
      {a.data(), a.step(), {4, 2}, 3, ippStsNotSupportedModeErr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ippiAlphaCompC_32f_C1R(c.a, c.aStep, 0.5f, b.data(), b.step(), 1.0f, d.data(), d.step(), c.size,
                                     static_cast<IppiAlphaType>(c.type)),
              c.want);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(d.at(x, y), 9.0f);
  }
}

TEST(IppAlphaComp, SameBitsAtAnyThreadCount) {
  // With only one thread available the second run asks for 4, so the two runs still use different
  // counts.
  const int team = omp_get_max_threads() > 1 ? omp_get_max_threads() : 4;
  ThreadCount restore;
  // The planes are 1500 x 400 with no padding and offset 0. one and many start with the same guard
  // fill, so comparing whole buffers covers the region and the four trailing guards.
  Plane a(1500, 400, 0, 0), b(1500, 400, 0, 0), one(1500, 400, 0, 0), many(1500, 400, 0, 0);
  a.Fill([](int x, int y) { return std::sin(0.01f * x + y); });
  b.Fill([](int x, int y) { return std::cos(0.02f * y - x); });
  restore.Set(1);
  ippiAlphaCompC_32f_C1R(a.data(), a.step(), 0.37f, b.data(), b.step(), 1.0f, one.data(), one.step(), one.size(),
                         ippAlphaOver);
  restore.Set(team);
  ippiAlphaCompC_32f_C1R(a.data(), a.step(), 0.37f, b.data(), b.step(), 1.0f, many.data(), many.step(), many.size(),
                         ippAlphaOver);
  EXPECT_EQ(one.buf, many.buf);
}

}  // namespace
