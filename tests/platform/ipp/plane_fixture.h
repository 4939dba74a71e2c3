// Shared fixture of the whole-plane primitive tests: a float plane with padded,
// optionally unaligned rows and guard values around its region (bit-exact
// float comparison and the thread-count guard come from tests/support).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/ipp/ipp.h"
#include "tests/support/floats.h"
#include "tests/support/threads.h"

namespace ipp_test {

using zo_test::Bits;
using zo_test::kInf;
using zo_test::kNaN;
using zo_test::SameFloat;
using ThreadCount = zo_test::ScopedThreads;

inline constexpr float kGuard = -12345.25f;

// A width x height region inside a buffer whose rows are `stride` floats
// apart, starting `offset` floats in (offset 1 leaves every row unaligned);
// every float outside the region holds `guard`.
struct Plane {
  int width, height, stride, offset;
  float guard;
  std::vector<float> buf;
  Plane(int w, int h, int padding = 3, int off = 1, float g = kGuard)
      : width(w), height(h), stride(w + padding), offset(off), guard(g), buf(size_t(off) + size_t(stride) * h + 4, g) {}
  float* data() { return buf.data() + offset; }
  int step() const { return stride * 4; }
  IppiSize size() const { return {width, height}; }
  float& at(int x, int y) { return buf[size_t(offset) + size_t(y) * stride + x]; }
  template <class F>
  void Fill(F f) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) at(x, y) = f(x, y);
  }
  bool GuardsIntact() const {
    for (size_t i = 0; i < buf.size(); ++i) {
      const long rel = long(i) - offset;
      const bool inside = rel >= 0 && rel / stride < height && rel % stride < width;
      if (!inside && std::memcmp(&buf[i], &guard, 4) != 0) return false;
    }
    return true;
  }
};

}  // namespace ipp_test
