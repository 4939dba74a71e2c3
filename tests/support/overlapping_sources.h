// The layouts of a source and a target in one parent that the overlap tests of
// the filters and the tone operations run every operation over, and the check
// they share: the call on views of the parent against the same call reading
// its source from an untouched copy of the parent (into the target's place in
// another copy), bit for bit over the whole parent, at 1 and 8 threads. An
// operation that refuses a shared operand must refuse before writing. Layouts
// of several planes put a plane of the target over a different plane of the
// source (planes of the parent in another order, or moved by rows).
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

// Where a plane of a source or target view lies: plane `plane` of the parent,
// the view's rectangle moved down by `down` rows.
struct PlacedPlane {
  int plane;
  int down;
};

struct OverlapLayout {
  const char* name;
  IppiSize parent;
  ZoRect source;
  ZoRect target;
  int parentPlanes = 1;
  // The planes of the source and the target, in order; none: plane 0 of the
  // parent in the rectangle.
  std::vector<PlacedPlane> sourcePlanes = {};
  std::vector<PlacedPlane> targetPlanes = {};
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
      {"two planes, the target's in the other order", {8, 6}, {0, 0, 8, 6}, {0, 0, 8, 6}, 2,
       {{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}},
      {"three planes, the target's in reverse order", {8, 6}, {0, 0, 8, 6}, {0, 0, 8, 6}, 3,
       {{0, 0}, {1, 0}, {2, 0}}, {{2, 0}, {1, 0}, {0, 0}}},
      {"target's plane 1 is the source's plane 0", {8, 6}, {0, 0, 8, 6}, {0, 0, 8, 6}, 3,
       {{0, 0}, {1, 0}}, {{2, 0}, {0, 0}}},
      {"a one-plane source, the target's plane 1", {8, 6}, {0, 0, 8, 6}, {0, 0, 8, 6}, 2, {{0, 0}},
       {{1, 0}, {0, 0}}},
      {"target's plane 1 is the source's plane 0 a row lower", {8, 7}, {0, 0, 8, 6}, {0, 0, 8, 6}, 3,
       {{0, 0}, {1, 0}}, {{2, 0}, {0, 1}}},
      {"target's plane 1 is the source's plane 0 a row higher", {8, 7}, {0, 1, 8, 6}, {0, 1, 8, 6}, 3,
       {{0, 0}, {1, 0}}, {{2, 0}, {0, -1}}},
      {"two planes, the target's in the other order a row lower", {8, 8}, {1, 1, 6, 5}, {1, 1, 6, 5}, 2,
       {{0, 0}, {1, 0}}, {{1, 1}, {0, 1}}},
      {"tall with a frame, three planes rotated three rows lower", {40, 150}, {2, 2, 36, 140}, {2, 2, 36, 140}, 3,
       {{0, 0}, {1, 0}, {2, 0}}, {{1, 3}, {2, 3}, {0, 3}}},
      // Both sides above 400: the decimating path of the high-pass filters.
      {"large, target's plane 1 is the source's plane 0 a row lower", {404, 405}, {0, 0, 404, 404},
       {0, 0, 404, 404}, 3, {{0, 0}, {1, 0}}, {{2, 0}, {0, 1}}},
  };
  return layouts;
}

// What an operation documents for a source that shares samples with the target.
enum class SharedSource {
  kRead,                // read as it was on entry
  kRefused,             // refused when any plane of it shares a sample with the target
  kRefusedInPlaneZero,  // refused when its plane 0 shares a sample with the target's plane 0
};

// One operation: t the target, s the source (the operand that overlaps), o an
// operand of the target's shape that overlaps nothing.
struct OverlapOperation {
  const char* name;
  int reach;    // pixels the operation reads around its source (an in-memory border)
  float scale;  // samples are noise in [0, scale)
  SharedSource shared;
  std::function<void(ZoImage& t, const ZoImage& s, const ZoImage& o)> run;
};

// The view of `parent` over `rect` whose planes lie where `places` puts them
// (none: the parent's planes in the rectangle).
inline ZoImage PlacedView(const ZoImage& parent, const ZoRect& rect, const std::vector<PlacedPlane>& places) {
  ZoImage view = parent.ROI(rect);
  if (places.empty()) return view;
  for (size_t i = 0; i < places.size(); ++i)
    view.planes[i] = parent.At(places[i].plane, rect.x, rect.y + places[i].down);
  view.planeCount = static_cast<int>(places.size());  // the view's own pointer array holds the parent's count
  return view;
}

// Whether every plane of the source, moved as placed, has a frame of `reach`
// pixels of the parent around it.
inline bool FrameHolds(const OverlapLayout& layout, int reach) {
  const ZoRect& r = layout.source;
  std::vector<PlacedPlane> places = layout.sourcePlanes;
  if (places.empty()) places.push_back({0, 0});
  for (const PlacedPlane& p : places) {
    const int top = r.y + p.down;
    if (r.x < reach || top < reach || r.x + r.width + reach > layout.parent.width ||
        top + r.height + reach > layout.parent.height)
      return false;
  }
  return true;
}

// Whether the operation documents that it refuses source s over target t.
inline bool RefusesShared(SharedSource shared, const ZoImage& t, const ZoImage& s) {
  switch (shared) {
    case SharedSource::kRefused:
      return zo_image::SharesSamples(s, t);
    case SharedSource::kRefusedInPlaneZero:
      return zo_image::SharesSamples(s.Plane(0), t.Plane(0));
    default:
      return false;
  }
}

// Runs `op` over `layout` at the current thread count.
inline void CheckOverlapping(const OverlapOperation& op, const OverlapLayout& layout) {
  if (!FrameHolds(layout, op.reach)) return;  // refused by the surroundings rule, tested elsewhere
  ZoImage parent(layout.parent, layout.parentPlanes), others(layout.parent, layout.parentPlanes);
  for (int p = 0; p < layout.parentPlanes; ++p) {
    filter_ref::FillPlane(parent, p, [&](int x, int y) { return op.scale * filter_ref::Noise(x, y, 26 + p); });
    filter_ref::FillPlane(others, p, [&](int x, int y) { return filter_ref::Noise(x, y, 62 + p); });
  }
  const ZoImage untouched(parent);
  ZoImage expected(parent);

  ZoImage s = PlacedView(parent, layout.source, layout.sourcePlanes);
  ZoImage t = PlacedView(parent, layout.target, layout.targetPlanes);
  const ZoImage o = PlacedView(others, layout.target, layout.targetPlanes);
  // A refusal (of a shared source, or of the layout itself, as the same call
  // on the untouched copy shows) comes before anything is written.
  bool refused = RefusesShared(op.shared, t, s);
  ZoImage wantTarget = PlacedView(expected, layout.target, layout.targetPlanes);
  try {
    if (!refused) op.run(wantTarget, PlacedView(untouched, layout.source, layout.sourcePlanes), o);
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
  const size_t area = size_t(layout.parent.width) * layout.parent.height;
  EXPECT_EQ(wrong, 0) << "samples of the parent differ, the first at (" << first % area % layout.parent.width << ", "
                      << first % area / layout.parent.width << ") of plane " << first / area;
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
