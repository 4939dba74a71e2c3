// Document builders shared by the host's and the plug-in's tests.
#pragma once

#include <cstdint>

#include "host/document.h"

namespace zo_test {

// The sample that stands for 1.0 at a depth: 255, 32768 or 1.0.
inline double FullScale(int32_t depth) { return depth == 8 ? 255.0 : depth == 16 ? 32768.0 : 1.0; }

// A width x height document of `planes` planes of `depth`-bit samples with
// sample(p, x, y) at plane p, column x, row y.
template <class Sample>
zohost::Document MakeDocument(int32_t width, int32_t height, int32_t planes, int32_t depth, Sample sample) {
  zohost::Document doc(width, height, planes, depth);
  for (int32_t p = 0; p < planes; ++p)
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) doc.SetSample(p, x, y, sample(p, x, y));
  return doc;
}

}  // namespace zo_test
