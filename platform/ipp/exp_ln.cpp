// The exp and ln rows at the level the run-time SIMD choice allows.
#include "platform/ipp/exp_ln.h"

#include "platform/ipp/simd_level.h"

namespace zo_ipp_internal {
namespace {

const ExpLnRows& ActiveExpLnRows() {
  static const ExpLnRows* const avx2 = Avx2ExpLnRows();
  if (avx2 && zo::ActiveSimdLevel() == zo::SimdLevel::kAvx2) return *avx2;
  return ExpLnLoops<xsimd::default_arch>::kTable;
}

}  // namespace
}  // namespace zo_ipp_internal

namespace zo {

void ExpRow(const float* s, float* d, int n) { zo_ipp_internal::ActiveExpLnRows().exp(s, d, n); }

void LnRow(const float* s, float* d, int n) { zo_ipp_internal::ActiveExpLnRows().ln(s, d, n); }

}  // namespace zo
