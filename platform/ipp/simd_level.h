// The one place that chooses the instruction set at run time. Algorithms are
// written once as templates over xsimd's batch<float, Arch> and instantiated
// for each architecture (the AVX2 instantiations in sources compiled with
// -mavx2); callers ask ActiveSimdLevel() which form to run. Tests force the
// baseline with LimitSimdLevelForTesting so both forms run on any machine.
#pragma once

namespace zo {

enum class SimdLevel : int {
  kBaseline = 0,  // x86-64 baseline (SSE2)
  kAvx2 = 1,
};

// The widest level the processor has, lowered by any test limit.
SimdLevel ActiveSimdLevel();

// Caps ActiveSimdLevel() at `limit` (kAvx2 lifts the cap); returns whether
// the processor has the level asked for.
bool LimitSimdLevelForTesting(SimdLevel limit);

}  // namespace zo
