// Refusals of bad operands: each message names the operand and the operation,
// the rule and the value given, and nothing is written before it.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "image/zo_image.h"
#include "tests/support/errors.h"
#include "tests/support/images.h"

namespace {

// Each case runs one operation that must be refused; the test compares its exact message text and
// checks that `three` is bit-for-bit unchanged afterwards.
TEST(ImageRefusals, MessagesNameTheOperandTheRuleAndTheValue) {
  // Each operand breaks one rule: `two` and `one` have too few planes, and `small` covers only 2 x
  // 2 of a 4 x 3 target.
  ZoImage two(4, 3, 2), three(4, 3, 3), small(2, 2, 3), one(4, 3, 1);
  // The matrix values play no part in the expected message; only the plane count of the source
  // does.
  const float twist[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  // These only give Delta_E its arguments; its case is refused for the plane count of `two`.
  float ref[3] = {50, 0, 0}, w[3] = {1, 1, 1};
  struct Case {
    const char* name;
    std::function<void()> step;
    const char* expected;
  };
  // The lambdas capture the images by reference, so the transpose-in-place case acts on `three`
  // itself, which the bit check below then guards.
  const Case cases[] = {
      {"twist of two planes", [&] { ZoImage t; t.Color_Twist(two, twist); },
       "the source of ZoImage::Color_Twist must have at least 3 planes (given 2)"},
      {"Lab of a smaller source", [&] { ZoImage t(4, 3, 3); t.Convert_RGB_to_LAB(small); },
       "the source of ZoImage::Convert_RGB_to_LAB must cover the target's 4 x 3 (given 2 x 2)"},
      {"pad from fewer planes", [&] { ZoImage t(6, 5, 3); t.Pad(two, 1); },
       "the source of ZoImage::Pad must have at least 3 planes (given 2)"},
      {"transpose into a short target", [&] { ZoImage t(3, 3, 3); t.Transpose(three); },
       "the target of ZoImage::Transpose must be at least the transposed source's 3 x 4 (given 3 x 3)"},
      {"transpose in place", [&] { three.Transpose(three); },
       "the source of ZoImage::Transpose must not be the target itself (given the target)"},
      {"resize of a one-column source", [&] { ZoImage t; t.Resize(ZoImage(1, 5, 1), 3, 3); },
       "the sizes of ZoImage::Resize must be at least 2 x 2 for the source and 1 x 1 for the target "
       "(given 1 x 5 to 3 x 3)"},
      {"resize into a small target", [&] { ZoImage t(2, 2, 3); t.Resize(three, 3, 3); },
       "the target of ZoImage::Resize must hold a resized plane of 3 x 3 (given 2 x 2)"},
      {"sum into fewer planes", [&] { one += three; },
       "the target of ZoImage += must have at least 3 planes (given 1)"},
      {"expression of unequal operands", [&] { ZoImage t(4, 3, 3); t = three + one; },
       "the right operand of a ZoImage expression must have at least 3 planes (given 1)"},
      {"copy from fewer planes", [&] { ZoImage t(4, 3, 3); t = two; },
       "the source of a ZoImage copy must have at least 3 planes (given 2)"},
      {"difference of two planes", [&] { ZoImage t; t.Delta_E(two, ref, w); },
       "the L*a*b* source of ZoImage::Delta_E must have at least 3 planes (given 2)"},
      {"write of an empty image", [&] { ZoImage().Write("unused.txt"); },
       "the image of ZoImage::Write must have a plane to write (given no planes)"},
  };
  for (const Case& c : cases) {
    // A fresh snapshot per case means a partial write by any one case is reported under that
    // case's name.
    const auto before = zo_test::ImageBits(three);
    EXPECT_EQ(zo_test::MessageOf<std::invalid_argument>(c.step), c.expected) << c.name;
    // Covers the cases that read `three` as a source and the one that passes it as its own target.
    EXPECT_EQ(zo_test::ImageBits(three), before) << c.name;
  }
}

}  // namespace
