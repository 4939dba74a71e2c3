// An empty target is allocated like the operation's first source; when that
// source is empty too the rule asks for a block of zero planes, which is
// NO_MEMORY_ERROR, whatever the operation, and the target stays empty. An
// operation that checks its operands against the layout the target will have
// refuses before the target is allocated.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "image/zo_image.h"

namespace {

TEST(AllocateLikeSource, AnEmptySourceIntoAnEmptyTargetIsNoMemory) {
  struct Case {
    const char* name;
    std::function<void(ZoImage& target, const ZoImage& empty)> run;
  };
  const Case cases[] = {
      {"HighPassPS", [](ZoImage& t, const ZoImage& e) { t.HighPassPS(e, 2.0f, 4); }},
      {"OverlayBlend", [](ZoImage& t, const ZoImage& e) { t.OverlayBlend(e, e); }},
      {"LocalAutoLevels", [](ZoImage& t, const ZoImage& e) { t.LocalAutoLevels(e, 3, false); }},
      {"LocalAutoLevels with detail", [](ZoImage& t, const ZoImage& e) { t.LocalAutoLevels(e, 3, true); }},
      {"ApplyLocalContrast", [](ZoImage& t, const ZoImage& e) { t.ApplyLocalContrast(e, 3.0f, 0.5f, 0.0f, 0.0f); }},
      {"ApplyTonalMask", [](ZoImage& t, const ZoImage& e) { t.ApplyTonalMask(e, e, 0.2f, 0.5f, 0.8f); }},
  };
  for (const Case& c : cases) {
    const ZoImage empty;
    ZoImage target;
    EXPECT_THROW(c.run(target, empty), NO_MEMORY_ERROR) << c.name;
    EXPECT_EQ(target.planeCount, 0) << c.name;
  }
}

TEST(AllocateLikeSource, OverlayKernelRefusesOperandsForTheirRowStepBeforeAllocating) {
  // Views of a wider image: their row step is not that of an image of their size.
  const ZoImage wide(64, 5, 1), fitting(16, 5, 1);
  const ZoImage view = wide.ROI(0, 0, 16, 5);
  struct Case {
    const char* name;
    const ZoImage& base;
    const ZoImage& blend;
  };
  const Case cases[] = {{"a view as the base", view, fitting}, {"a view as the blend", fitting, view}};
  for (const Case& c : cases) {
    ZoImage target;
    EXPECT_THROW(target.OverlayBlendSSE(c.base, c.blend), std::invalid_argument) << c.name;
    EXPECT_EQ(target.planeCount, 0) << c.name;
  }
}

}  // namespace
