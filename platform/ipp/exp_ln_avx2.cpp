// The AVX2 instantiation of the exp and ln rows; this file alone is compiled
// with -mavx2 (no FMA) and is only called when the processor has AVX2.
#include "platform/ipp/exp_ln.h"

namespace zo_ipp_internal {

#if defined(__AVX2__)
const ExpLnRows* Avx2ExpLnRows() { return &ExpLnLoops<xsimd::avx2>::kTable; }
#else
const ExpLnRows* Avx2ExpLnRows() { return nullptr; }
#endif

}  // namespace zo_ipp_internal
