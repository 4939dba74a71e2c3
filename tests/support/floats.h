// Float helpers shared by the tests: NaN and infinity, a float's bits, and a
// bit-exact comparison that counts any two NaNs as equal.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zo_test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

inline uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline float FloatFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Same bits, or both NaN.
inline ::testing::AssertionResult SameFloat(float got, float want) {
  if (std::isnan(want) ? std::isnan(got) : Bits(got) == Bits(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << " want " << want;
}

}  // namespace zo_test
