// An empty target is allocated like the operation's first source; when that
// source is empty too the rule asks for a block of zero planes, which is
// NO_MEMORY_ERROR, whatever the operation, and the target stays empty.
#include <gtest/gtest.h>

#include <functional>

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

}  // namespace
