// Refusals into an empty target come before it is allocated: the target stays
// empty, and the message says what was wrong. An image expression whose right
// operand could not serve the target the left one would make, and the local
// levels operations from a view whose row step is not that of an image of its
// own size.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "image/zo_image.h"
#include "tests/support/errors.h"
#include "tests/tone/tone_test_support.h"

namespace {

using namespace tone_test;

TEST(EmptyTargetRefusals, LeaveTheTargetEmptyAndSayWhatWasWrong) {
  const ZoImage two = Filled(8, 6, 2, 0.5f), one = Filled(8, 6, 1, 0.25f), narrow = Filled(4, 6, 2, 0.25f);
  const ZoImage wide = Filled(40, 12, 1, 0.5f);  // rows of 192 bytes; an image 20 wide has 128
  const ZoImage view = wide.ROI(2, 1, 20, 10);
  struct Case {
    const char* name;
    std::function<void(ZoImage& t)> call;
    const char* message;
  };
  const Case cases[] = {
      {"two planes + one plane", [&](ZoImage& t) { t = two + one; },
       "the right operand of a ZoImage expression must have at least 2 planes (given 1)"},
      {"a wider + a narrower", [&](ZoImage& t) { t = two - narrow; },
       "the right operand of a ZoImage expression must cover the target's 8 x 6 (given 4 x 6)"},
      {"LocalAutoLevels from a view", [&](ZoImage& t) { t.LocalAutoLevels(view, 2, false); },
       "LocalAutoLevels source must have the target's row step (given 192)"},
      {"LocalAutoLevels with detail from a view", [&](ZoImage& t) { t.LocalAutoLevels(view, 2, true); },
       "LocalAutoLevels source must have the target's row step (given 192)"},
      {"ApplyLocalContrast from a view", [&](ZoImage& t) { t.ApplyLocalContrast(view, 2.0f, 0.5f, 0.0f, 0.0f); },
       "ApplyLocalContrast source must have the target's row step (given 192)"},
      {"ApplyLocalContrast of two passes from a view",
       [&](ZoImage& t) { t.ApplyLocalContrast(view, 2.0f, 0.5f, 3.0f, 0.5f); },
       "ApplyLocalContrast source must have the target's row step (given 192)"},
  };
  for (const Case& c : cases) {
    ZoImage target;
    EXPECT_EQ(zo_test::MessageOf<std::invalid_argument>([&] { c.call(target); }), c.message) << c.name;
    EXPECT_EQ(target.planeCount, 0) << c.name;
  }
}

}  // namespace
