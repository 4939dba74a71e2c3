// The x86-64 baseline (SSE2) form of the filter row loops, and the run-time
// choice between it and the AVX2 form.
#define ZO_FILTER_ROWS_DEFINE
#include "platform/ipp/filter_rows.h"
#include "platform/ipp/simd_level.h"

namespace zo_ipp_internal {

const FilterRowOps& FilterRowsBaseline() { return FilterRowsFor<xsimd::sse2>::Ops(); }

const FilterRowOps& FilterRows() {
  return zo::ActiveSimdLevel() == zo::SimdLevel::kAvx2 ? FilterRowsAvx2() : FilterRowsBaseline();
}

}  // namespace zo_ipp_internal
