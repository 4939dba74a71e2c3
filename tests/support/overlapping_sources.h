// The layouts of a source and a target in one parent that the overlap tests of
// the filters and the tone operations run every operation over, and the check
// they share: the call on views of the parent against the same call reading
// its source from an untouched copy of the parent (into the target's place in
// another copy), bit for bit over the whole parent, at 1 and 8 threads. An
// operation that refuses a shared operand must refuse before writing.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "tests/support/filter_reference.h"
#include "tests/support/images.h"
#include "tests/support/threads.h"

namespace zo_test {

struct OverlapLayout {
  const char* name;
  IppiSize parent;
  ZoRect source;
  ZoRect target;
};

// The target a row below and above the source, the source's last row as the
// target's first, a target that meets only the one-pixel frame around the
// source, and parents tall enough for several bands and tiles.
inline const std::vector<OverlapLayout>& OverlapLayouts() {
  static const std::vector<OverlapLayout> layouts = {
      {"target one row below", {8, 6}, {0, 0, 8, 5}, {0, 1, 8, 5}},
      {"target one row above", {8, 6}, {0, 1, 8, 5}, {0, 0, 8, 5}},
      {"source's last row is the target's first", {8, 8}, {1, 1, 6, 3}, {1, 3, 6, 3}},
      {"target's first row is the source's last", {8, 8}, {1, 3, 6, 3}, {1, 1, 6, 3}},
      {"target meets only the frame below", {8, 8}, {1, 1, 6, 3}, {1, 4, 6, 3}},
      {"target meets only the frame above", {8, 8}, {1, 4, 6, 3}, {1, 1, 6, 3}},
      {"tall, target one row below", {8, 70}, {0, 0, 8, 69}, {0, 1, 8, 69}},
      {"tall with a frame, target three rows below", {40, 150}, {2, 2, 36, 140}, {2, 5, 36, 140}},
      {"tall with a frame, target three rows above", {40, 150}, {2, 5, 36, 140}, {2, 2, 36, 140}},
  };
  return layouts;
}

// One operation: t the target, s the source (the operand that overlaps), o an
// operand of the target's shape that overlaps nothing.
struct OverlapOperation {
  const char* name;
  int reach;        // pixels the operation reads around its source (an in-memory border)
  float scale;      // samples are noise in [0, scale)
  bool refusesShared;  // documented: a source sharing samples with the target is refused
  std::function<void(ZoImage& t, const ZoImage& s, const ZoImage& o)> run;
};

inline bool FrameHolds(const ZoImage& view, int reach) {
  const ZoFrame f = view.Frame();
  return f.left >= reach && f.top >= reach && f.right >= reach && f.bottom >= reach;
}

// Runs `op` over `layout` at the current thread count.
inline void CheckOverlapping(const OverlapOperation& op, const OverlapLayout& layout) {
  ZoImage parent(layout.parent, 1);
  filter_ref::FillPlane(parent, 0, [&](int x, int y) { return op.scale * filter_ref::Noise(x, y, 26); });
  ZoImage others(layout.parent, 1);
  filter_ref::FillPlane(others, 0, [&](int x, int y) { return filter_ref::Noise(x, y, 62); });
  const ZoImage untouched(parent);
  ZoImage expected(parent);

  ZoImage s = parent.ROI(layout.source), t = parent.ROI(layout.target);
  const ZoImage o = others.ROI(layout.target);
  if (!FrameHolds(s, op.reach)) return;  // refused by the surroundings rule, tested elsewhere
  // A refusal (of a shared source, or of the layout itself, as the same call
  // on the untouched copy shows) comes before anything is written.
  bool refused = op.refusesShared && zo_image::SharesSamples(s, t);
  ZoImage wantTarget = expected.ROI(layout.target);
  try {
    if (!refused) op.run(wantTarget, untouched.ROI(layout.source), o);
  } catch (const std::invalid_argument&) {
    refused = true;
  }
  if (refused) {
    EXPECT_THROW(op.run(t, s, o), std::invalid_argument);
    EXPECT_EQ(ImageBits(parent), ImageBits(untouched)) << "a refusal wrote";
    return;
  }
  op.run(t, s, o);
  const std::vector<uint32_t> got = ImageBits(parent), want = ImageBits(expected);
  ASSERT_EQ(got.size(), want.size());
  int wrong = 0;
  size_t first = 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (!SameFloat(FloatFromBits(got[i]), FloatFromBits(want[i])) && wrong++ == 0) first = i;
  EXPECT_EQ(wrong, 0) << "samples of the parent differ, the first at (" << first % layout.parent.width << ", "
                      << first / layout.parent.width << ")";
}

// Every layout at 1 and 8 threads.
inline void CheckOverlappingEverywhere(const OverlapOperation& op) {
  ScopedThreads threads;
  for (const int n : {1, 8}) {
    threads.Set(n);
    for (const OverlapLayout& layout : OverlapLayouts()) {
      SCOPED_TRACE(std::string(op.name) + ", " + layout.name + ", " + std::to_string(n) + " threads");
      CheckOverlapping(op, layout);
    }
  }
}

// Test names from operation names: letters and digits kept, anything else '_'.
inline std::string OperationTestName(const char* name) {
  std::string out;
  for (const char* c = name; *c; ++c) out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return out;
}

}  // namespace zo_test
