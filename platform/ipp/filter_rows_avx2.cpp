// The AVX2 form of the filter row loops (this file is compiled with -mavx2;
// it is only called when the processor has AVX2).
#define ZO_FILTER_ROWS_DEFINE
#include "platform/ipp/filter_rows.h"

namespace zo_ipp_internal {

const FilterRowOps& FilterRowsAvx2() { return FilterRowsFor<xsimd::avx2>::Ops(); }

}  // namespace zo_ipp_internal
