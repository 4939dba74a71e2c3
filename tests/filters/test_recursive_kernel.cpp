// The recursive Gaussian against the true Gaussian (within what Young and
// van Vliet's approximation reaches), Kernel taps against their formulas,
// and the kernel filtering against a double-precision separable convolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "filters/kernel.h"
#include "image/zo_image.h"
#include "tests/support/filter_reference.h"
#include "tests/support/threads.h"

namespace {

using filter_ref::FillPlane;
using filter_ref::FromPlane;
using filter_ref::Grid;

// A smooth image with detail at several scales.
ZoImage Waves(int w, int h, int planes) {
  ZoImage img(w, h, planes);
  for (int p = 0; p < planes; ++p)
    FillPlane(img, p, [&](int x, int y) {
      return 0.5f + 0.25f * std::sin(0.21f * x + p) * std::cos(0.13f * y) + 0.2f * filter_ref::Noise(x, y, p);
    });
  return img;
}

// Largest error away from the edges (4 sigma in).
double InteriorError(const ZoImage& out, int plane, const Grid& ref, int margin) {
  double worst = 0.0;
  for (int y = margin; y < ref.h - margin; ++y)
    for (int x = margin; x < ref.w - margin; ++x)
      worst = std::max(worst, std::fabs(double(*out.At(plane, x, y)) - ref.at(x, y)));
  return worst;
}

TEST(Gaussian_IIR_Blur, CloseToTheTrueGaussianForAnySigma) {
  for (double sigma : {1.0, 2.5, 5.0, 12.0}) {
    const int r = int(std::ceil(4 * sigma));
    ZoImage src = Waves(2 * r + 60, 2 * r + 50, 2);
    ZoImage out;
    out.Gaussian_IIR_Blur(src, sigma);
    for (int p = 0; p < 2; ++p) {
      const Grid ref = filter_ref::GaussianReplicate(FromPlane(src, p), sigma, r);
      // The third-order recursion approximates the Gaussian to about 1.5% of
      // the samples' range on this detailed image.
      EXPECT_LT(InteriorError(out, p, ref, r), 0.02) << "sigma " << sigma;
    }
  }
}

// The recursion of Young and van Vliet in double precision along one line
// (zero before and after it), for an impulse at c: the reference for the
// separable response.
std::vector<double> RecursionImpulse(double sigma, int n, int c) {
  const double q = sigma <= 2.5 ? 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma) : 0.98711 * sigma - 0.96330;
  const double b0 = ((0.422205 * q + 1.4281) * q + 2.44413) * q + 1.57825;
  const double b1 = ((1.26661 * q + 2.85619) * q + 2.44413) * q;
  const double b2 = -(1.4281 + 1.26661 * q) * q * q;
  const double b3 = 0.422205 * q * q * q;
  const double B = 1.0 - (b1 + b2 + b3) / b0;
  std::vector<double> w(size_t(n) + 6, 0.0), y(size_t(n) + 6, 0.0);
  for (int i = 0; i < n; ++i) {
    const size_t k = size_t(i) + 3;
    w[k] = B * (i == c ? 1.0 : 0.0) + (b1 * w[k - 1] + b2 * w[k - 2] + b3 * w[k - 3]) / b0;
  }
  for (int i = n - 1; i >= 0; --i) {
    const size_t k = size_t(i) + 3;
    y[k] = B * w[k] + (b1 * y[k + 1] + b2 * y[k + 2] + b3 * y[k + 3]) / b0;
  }
  return std::vector<double>(y.begin() + 3, y.begin() + 3 + n);
}

// The response to a single sample is the outer product of the recursion's
// one-dimensional responses, with mass 1 (a constant keeps its value).
TEST(Gaussian_IIR_Blur, ImpulseResponseIsTheSeparableRecursion) {
  for (double sigma : {0.8, 3.0, 8.0}) {
    const int n = int(12 * sigma) + 21, c = n / 2;
    ZoImage src(n, n, 1);
    FillPlane(src, 0, [&](int x, int y) { return x == c && y == c ? 1.0f : 0.0f; });
    ZoImage out;
    out.Gaussian_IIR_Blur(src, sigma);
    const auto h = RecursionImpulse(sigma, n, c);
    Grid expect(n, n);
    double mass = 0.0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) mass += expect.at(x, y) = h[size_t(x)] * h[size_t(y)];
    // Single-precision passes with poles near 1: within 0.3% of the peak.
    const double peak = *std::max_element(expect.v.begin(), expect.v.end());
    EXPECT_LT(filter_ref::MaxError(out, 0, expect), 3e-3 * peak) << sigma;
    EXPECT_NEAR(mass, 1.0, 1e-3) << sigma;
  }
}

// One thread runs the pass down the columns band by band, more threads after
// all bands: the same result, bit for bit, at 1, 2, 4 and 8 threads.
TEST(Gaussian_IIR_Blur, SameBitsAtAnyThreadCount) {
  const ZoImage src = Waves(700, 301, 2);
  ZoImage one;
  {
    zo_test::ScopedThreads threads(1);
    one.Gaussian_IIR_Blur(src, 3.0);
  }
  for (int n : {2, 4, 8}) {
    zo_test::ScopedThreads threads(n);
    ZoImage out;
    out.Gaussian_IIR_Blur(src, 3.0);
    for (int p = 0; p < 2; ++p) EXPECT_TRUE(filter_ref::SameBits(out, p, one, p)) << n << " threads, plane " << p;
  }
}

TEST(Gaussian_IIR_Blur, ConstantPlaneStaysConstant) {
  ZoImage src(50, 40, 1);
  FillPlane(src, 0, [](int, int) { return 0.75f; });
  ZoImage out;
  out.Gaussian_IIR_Blur(src, 3.0);
  EXPECT_LT(filter_ref::MaxError(out, 0, Grid(50, 40, 0.75)), 1e-5);
}

TEST(Gaussian_IIR_Blur, InPlaceEqualsACopyAndSourceIsKept) {
  ZoImage src = Waves(60, 45, 1);
  ZoImage keep(src), out;
  out.Gaussian_IIR_Blur(src, 2.0);
  EXPECT_TRUE(filter_ref::SameBits(src, 0, keep, 0));
  src.Gaussian_IIR_Blur(src, 2.0);
  EXPECT_TRUE(filter_ref::SameBits(src, 0, out, 0));
}

TEST(Gaussian_IIR_Blur, RefusesBadSigmaAndEmptySource) {
  ZoImage src = Waves(10, 10, 1), out;
  EXPECT_THROW(out.Gaussian_IIR_Blur(src, -1.0), std::invalid_argument);
  EXPECT_THROW(out.Gaussian_IIR_Blur(src, NAN), std::invalid_argument);
  ZoImage empty;
  EXPECT_THROW(empty.Gaussian_IIR_Blur(empty, 2.0), NO_MEMORY_ERROR);
}

TEST(Kernel, BinomialTaps) {
  struct Case {
    int radius;
    std::vector<float> taps;
  };
  for (const Case& c : {Case{0, {0.25f}}, Case{1, {0.25f, 0.5f, 0.25f}}, Case{2, {0.25f, 0, 0.5f, 0, 0.25f}}}) {
    Kernel k(Kernel::KERNEL_BINOMIAL, c.radius, 3);
    ASSERT_EQ(k.size, int(c.taps.size()));
    for (int i = 0; i < k.size; ++i) EXPECT_EQ(k.taps[i], c.taps[size_t(i)]) << c.radius << " tap " << i;
  }
}

TEST(Kernel, GaussianTaps) {
  struct Case {
    int type, radius, sigma;
    std::vector<double> taps;
  };
  const Case cases[] = {{1, 1, 1, {0.2741, 0.4519, 0.2741}},
                        {1, 2, 2, {0.1525, 0.2218, 0.2514, 0.2218, 0.1525}},
                        {7, 2, 2, {0.1525, 0.2218, 0.2514, 0.2218, 0.1525}},
                        {1, 3, 0, {0, 0, 0, 1, 0, 0, 0}}};
  for (const Case& c : cases) {
    Kernel k(static_cast<Kernel::KERNEL_TYPE>(c.type), c.radius, c.sigma);
    double sum = 0.0;
    for (int i = 0; i < k.size; ++i) {
      EXPECT_NEAR(k.taps[i], c.taps[size_t(i)], 1e-4) << "radius " << c.radius << " tap " << i;
      sum += k.taps[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
  EXPECT_THROW(Kernel(Kernel::KERNEL_GAUSSIAN, -1, 1), std::invalid_argument);
}

TEST(Kernel, AdoptsTheCallersTaps) {
  float taps[] = {1.0f, 2.0f, 3.0f};
  Kernel k(taps, 1);
  EXPECT_EQ(k.taps, taps);
  EXPECT_EQ(k.sigma, 0);
  EXPECT_FALSE(k.owns);
  EXPECT_EQ(taps[2], 3.0f);
}

TEST(Filter_With_Pad, FiltersRowsAndColumnsWithReplicatedEdges) {
  float taps[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.0f};  // not symmetric
  Kernel asym(taps, 2);
  Kernel gauss(Kernel::KERNEL_GAUSSIAN, 3, 2);
  for (const Kernel* k : {&asym, &gauss}) {
    ZoImage src = Waves(23, 17, 2);
    ZoImage out;
    out.Filter_With_Pad(src, *k);
    const std::vector<double> w(k->taps, k->taps + k->size);
    for (int p = 0; p < 2; ++p)
      EXPECT_LT(filter_ref::MaxError(out, p, filter_ref::ConvolveReplicate(FromPlane(src, p), w, w)), 2e-6);
  }
}

TEST(Filter, DirectionChoosesRowsColumnsOrBoth) {
  Kernel k(Kernel::KERNEL_GAUSSIAN, 2, 1);
  const std::vector<double> w(k.taps, k.taps + k.size), unit{1.0};
  ZoImage src = Waves(19, 21, 1);
  struct Case {
    int direction;
    const std::vector<double>& wx;
    const std::vector<double>& wy;
  };
  for (const Case& c : {Case{0, w, w}, Case{1, w, unit}, Case{2, unit, w}}) {
    ZoImage out;
    out.Filter(src, k, c.direction);
    EXPECT_LT(filter_ref::MaxError(out, 0, filter_ref::ConvolveReplicate(FromPlane(src, 0), c.wx, c.wy)), 2e-6)
        << c.direction;
  }
  ZoImage untouched;
  EXPECT_THROW(untouched.Filter(src, k, 3), std::invalid_argument);
  EXPECT_EQ(untouched.planeCount, 0);
}

}  // namespace
