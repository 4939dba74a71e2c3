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

}  // namespace zo_test
