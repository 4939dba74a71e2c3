/*
 * Chooses the instruction set at run time: the processor's AVX2 support, probed once, capped by a
 * limit that tests may lower or lift.
 */
#include "platform/ipp/simd_level.h"

#include <atomic>

namespace zo {
namespace {

SimdLevel DetectedLevel() {
  static const SimdLevel level = __builtin_cpu_supports("avx2") ? SimdLevel::kAvx2 : SimdLevel::kBaseline;
  return level;
}

// Starts at the widest level, so no cap applies until a test sets one.
std::atomic<int> g_limit{static_cast<int>(SimdLevel::kAvx2)};

}  // namespace

SimdLevel ActiveSimdLevel() {
  const int detected = static_cast<int>(DetectedLevel());
  const int limit = g_limit.load(std::memory_order_relaxed);
  return static_cast<SimdLevel>(detected < limit ? detected : limit);
}

bool LimitSimdLevelForTesting(SimdLevel limit) {
  g_limit.store(static_cast<int>(limit), std::memory_order_relaxed);
  return static_cast<int>(DetectedLevel()) >= static_cast<int>(limit);
}

}  // namespace zo
