// Image builders shared by the tests: an image whose samples come from a
// function of (plane, x, y), and an image's visible samples as bits.
#pragma once

#include <cstdint>
#include <vector>

#include "image/zo_image.h"
#include "tests/support/floats.h"

namespace zo_test {

// A width x height image of `planes` planes with sample(p, x, y) at (p, x, y).
template <class Sample>
ZoImage MakeImage(int width, int height, int planes, Sample sample) {
  ZoImage image(width, height, planes);
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) *image.At(p, x, y) = sample(p, x, y);
  return image;
}

// The visible samples (width of every row of every plane), bit for bit.
inline std::vector<uint32_t> ImageBits(const ZoImage& image) {
  std::vector<uint32_t> bits;
  for (int p = 0; p < image.planeCount; ++p)
    for (int y = 0; y < image.size.height; ++y)
      for (int x = 0; x < image.size.width; ++x) bits.push_back(Bits(*image.At(p, x, y)));
  return bits;
}

// A target and a source over one parent block whose only shared samples are
// the target's last row of plane 0, where plane 1 of the source starts: the
// target's plane 0 is rows 0 .. height-1 of the parent's plane 1 and its
// plane 1 a block of its own (Expend); the source is rows height-1 ..
// 2 height-2 of both parent planes, so its plane 0 lies apart from the
// target. A pass that runs plane by plane writes that row (with plane 0)
// before it reads plane 1 of the source, so the source must be read as it
// was on entry. Both are filled from sample(p, x, y) (the source from the
// parent's samples, then the target's).
struct SourceInTargetsLastRow {
  template <class Sample>
  SourceInTargetsLastRow(int width, int height, Sample sample)
      : parent(MakeImage(width, 2 * height, 2, sample)),
        target(parent.Plane(1).ROI(0, 0, width, height)),
        source(parent.ROI(0, height - 1, width, height)) {
    target.Expend(parent);
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) *target.At(p, x, y) = sample(p, x, y + 2 * height);
  }
  ZoImage parent;
  ZoImage target;
  ZoImage source;
};

}  // namespace zo_test
