// Images for the tone and blending tests: small owning images filled from a
// function or from a table of values that exercise every step of a curve
// (0, 1, negatives, NaN, infinities, denormals), and comparisons that accept
// only the same bits (or NaN for NaN).
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/zo_image.h"
#include "tests/support/floats.h"
#include "tests/support/images.h"
#include "tests/support/threads.h"

namespace tone_test {

using zo_test::Bits;
using zo_test::kInf;
using zo_test::kNaN;
using zo_test::SameFloat;
using zo_test::ScopedThreads;

// Values every fused pass is checked on against its chain of whole-plane steps.
inline const std::vector<float>& SpecialValues() {
  static const std::vector<float> values = {
      0.0f,  -0.0f, 1.0f,      -1.0f,   0.5f,   0.25f,  0.75f,  0.1f,  0.9f,  0.499999f, 0.500001f, 2.0f,
      -0.5f, 1.5f,  1e-40f,    -1e-40f, 1e-30f, 1e30f,  -1e30f, kInf,  -kInf, kNaN,      3.4e38f,   -3.4e38f,
      100.f, -88.f, 1.17e-38f, 0.3f,    0.7f,   0.001f, 0.999f, 16.0f, 0.2f,  0.6f,      -2.5f,     5.0f};
  return values;
}

// An owning image whose sample (x, y) of plane p is f(p, x, y).
inline ZoImage MakeImage(int width, int height, int planes, const std::function<float(int, int, int)>& f) {
  return zo_test::MakeImage(width, height, planes, f);
}

inline ZoImage Filled(int width, int height, int planes, float value) {
  return MakeImage(width, height, planes, [=](int, int, int) { return value; });
}

// The special values laid over the image, shifted by plane and row.
inline ZoImage SpecialImage(int width, int height, int planes, int shift = 0) {
  const auto& v = SpecialValues();
  return MakeImage(width, height, planes,
                   [&](int p, int x, int y) { return v[static_cast<size_t>(x + 5 * y + 7 * p + shift) % v.size()]; });
}

// Every sample of every plane the same bits (NaN for NaN); with padding, the
// whole row step of each row is compared.
inline void ExpectSameImage(const ZoImage& got, const ZoImage& want, bool padding = false,
                            const std::string& what = "") {
  ASSERT_EQ(got.planeCount, want.planeCount) << what;
  ASSERT_EQ(got.size.width, want.size.width) << what;
  ASSERT_EQ(got.size.height, want.size.height) << what;
  const int run = padding ? got.stepBytes / 4 : got.size.width;
  for (int p = 0; p < got.planeCount; ++p)
    for (int y = 0; y < got.size.height; ++y)
      for (int x = 0; x < run; ++x) {
        const float g = got.At(p, 0, y)[x];
        const float w = want.At(p, 0, y)[x];
        ASSERT_TRUE(SameFloat(g, w)) << what << " plane " << p << " (" << x << ", " << y << "): got " << g << " want "
                                     << w;
      }
}

// Every sample within tol of expect(p, x, y) (NaN only where NaN is expected).
inline void ExpectNear(const ZoImage& got, const std::function<double(int, int, int)>& expect, double tol,
                       const std::string& what = "") {
  for (int p = 0; p < got.planeCount; ++p)
    for (int y = 0; y < got.size.height; ++y)
      for (int x = 0; x < got.size.width; ++x) {
        const double want = expect(p, x, y);
        const float g = *got.At(p, x, y);
        if (std::isnan(want)) {
          ASSERT_TRUE(std::isnan(g)) << what << " plane " << p << " (" << x << ", " << y << ")";
        } else if (std::isinf(want)) {
          ASSERT_EQ(double(g), want) << what << " plane " << p << " (" << x << ", " << y << ")";
        } else {
          ASSERT_NEAR(g, want, tol) << what << " plane " << p << " (" << x << ", " << y << ")";
        }
      }
}

// The team the thread-count tests compare one thread with: every thread, or 4
// on a one-core machine.
inline int ManyThreads() { return omp_get_max_threads() > 1 ? omp_get_max_threads() : 4; }

}  // namespace tone_test
