// Filters that lease one scratch area per thread give the bits of their
// one-thread result whatever team came before: a call sized for two threads,
// straight after calls of eight, never has a third thread in its bodies
// sharing (or overrunning) the scratch of another.
#include <gtest/gtest.h>
#include <omp.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "image/zo_image.h"
#include "platform/ipp/parallel.h"
#include "tests/support/filter_reference.h"
#include "tests/support/images.h"
#include "tests/support/threads.h"

namespace {

TEST(ScratchLeasingFilters, BitIdenticalToOneThreadAfterAChangeOfTeam) {
  zo_test::ScopedThreads threads(1);
  const ZoImage src = filter_ref::NoiseImage(2000, 256, 1, 7);
  std::vector<unsigned char> element(25 * 25, 1);
  struct Case {
    std::string name;
    std::function<void(ZoImage&)> run;
  };
  const std::vector<Case> cases = {
      {"Gaussian_IIR_Blur", [&](ZoImage& t) { t.Gaussian_IIR_Blur(src, 4.0); }},
      {"GaussBlurFast", [&](ZoImage& t) { t.GaussBlurFast(src, 2.0f, 3); }},
      {"Gauss_Blur", [&](ZoImage& t) { t.Gauss_Blur(src, 2.0f, 3, true); }},
      {"ApplyBoxFilter", [&](ZoImage& t) { t.ApplyBoxFilter(src, 5, ZoImage::BORDER_REPLICATE, 0.0f, true); }},
      {"Dilate", [&](ZoImage& t) { t.Dilate(src, element.data(), 12, false); }},
  };
  for (const Case& c : cases) {
    threads.Set(1);
    ZoImage expected;
    c.run(expected);
    const std::vector<uint32_t> want = zo_test::ImageBits(expected);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    int differ = 0, calls = 0;
    ZoImage got(src.size.width, src.size.height, 1);
    for (; calls < 200 && std::chrono::steady_clock::now() < until; ++calls) {
      // The call of eight goes straight before the filter's first parallel
      // step (the target is already allocated).
      threads.Set(8);
      zo::ForEach(8, 1 << 20, [](int64_t) {
        for (volatile int k = 0; k < 100; k = k + 1) {
        }
      });
      threads.Set(2);
      c.run(got);
      if (zo_test::ImageBits(got) != want) ++differ;
    }
    EXPECT_EQ(differ, 0) << c.name << ": of " << calls << " calls";
  }
}

}  // namespace
