// Every filter operation, with each of its block allocations failing in
// turn: NO_MEMORY_ERROR (or a completed call) and no block left behind.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "filters/kernel.h"
#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"
#include "tests/support/filter_reference.h"

namespace {

// Each case runs twelve times, with allocation n, from 1 to 12, made to fail. A round passes if
// the call throws NO_MEMORY_ERROR, or if it simply completes because it makes fewer than n
// allocations. The live block count after all twelve rounds must equal the count before them.
TEST(FilterAllocation, EveryFailureThrowsNoMemoryAndLeaksNothing) {
  // With sigma 8 above 3 and the smaller side 820 above 400, GaussBlurDecimate takes its shrink
  // path, so those allocations are covered too.
  const ZoImage src = filter_ref::NoiseImage(900, 820, 2, 7);
  // square is the 25 ones of a 5 x 5 element for radius 2, and cross is the 9 entries of a 3 x 3
  // element for radius 1.
  std::vector<unsigned char> square(25, 1), cross = {0, 1, 0, 1, 1, 1, 0, 1, 0};
  Kernel kernel(Kernel::KERNEL_GAUSSIAN, 2, 1);
  struct Case {
    const char* name;
    std::function<void(ZoImage&)> run;
  };
  const Case cases[] = {
      {"GaussBlurDecimate", [&](ZoImage& t) { t.GaussBlurDecimate(src, 8.0f, 4); }},
      {"GaussBlurFast", [&](ZoImage& t) { t.GaussBlurFast(src, 2.0f, 4); }},
      {"Gauss_Blur", [&](ZoImage& t) { t.Gauss_Blur(src, 1.0f, 4, true); }},
      {"GaussBlur16", [&](ZoImage& t) { t.GaussBlur16(src, 1.0f, 4, true); }},
      {"UsmPS", [&](ZoImage& t) { t.UsmPS(src, 50.0f, 1.0f, 0.01f); }},
      {"HighPassFilter", [&](ZoImage& t) { t.HighPassFilter(src, 5.0f, false); }},
      {"Box_Blur", [&](ZoImage& t) { t.Box_Blur(src, 12); }},
      {"Gaussian_Box_Blur", [&](ZoImage& t) { t.Gaussian_Box_Blur(src, 3.0f, 3); }},
      {"ApplyLocalLinearFilter", [&](ZoImage& t) { t.ApplyLocalLinearFilter(src, 2, 0.01f); }},
      {"Gaussian_IIR_Blur", [&](ZoImage& t) { t.Gaussian_IIR_Blur(src, 2.0); }},
      {"Filter_With_Pad", [&](ZoImage& t) { t.Filter_With_Pad(src, kernel); }},
      {"Dilate", [&](ZoImage& t) { t.Dilate(src, square.data(), 2, false); }},
      {"Erode", [&](ZoImage& t) { t.Erode(src, cross.data(), 1, false); }},
  };
  for (const Case& c : cases) {
    const long before = ippTestLiveBlocks();
    for (long n = 1; n <= 12; ++n) {
      // A fresh target each round, so no round starts from a half-built result.
      ZoImage target;
      ippTestFailAllocation(n);
      try {
        c.run(target);
      } catch (const NO_MEMORY_ERROR&) {
      } catch (...) {
        ippTestFailAllocation(0);
        ADD_FAILURE() << c.name << ": not NO_MEMORY_ERROR at allocation " << n;
      }
      ippTestFailAllocation(0);
    }
    EXPECT_EQ(ippTestLiveBlocks(), before) << c.name;
  }
}

}  // namespace
